// The panel's side of the display folder scan.

#include "panel/KelvaneCaptureFrame.h"

#include "scan/ScanWorker.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

// Replaces the listed names with those of the folder in the edit field: a new worker scans while
// Start is disabled, and its queued result fills the list and enables Start again.
void KelvaneCaptureFrame::refresh_html_list()
{
    const QString folder = html_dir_edit->text().trimmed();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        QMessageBox::warning(this, QStringLiteral("Warning"), QStringLiteral("Directory invalid"));
        return;
    }

    if (_scan_running()) {
        scan_thread->requestInterruption();
        // Bounded, because a worker still listing the folder does not look at the interruption;
        // _retire_worker then keeps it until its thread ends.
        scan_thread->wait(500);
    }

    html_listbox->clear();
    html_listbox->addItem(tr_mgr.get(QStringLiteral("msg_scanning")));
    start_btn->setEnabled(false);

    if (scan_thread)
        _retire_worker(std::move(scan_thread));
    scan_thread = std::make_unique<ScanWorker>(folder, &desktop());
    ScanWorker *worker = scan_thread.get();
    connect(worker, &ScanWorker::log_msg, this, &KelvaneCaptureFrame::log);
    // Only the latest scan fills the list: a replaced scan that still
    // delivers could otherwise overwrite the newer folder's names.
    const QPointer<ScanWorker> guard(worker);
    connect(worker, &ScanWorker::finished, this, [this, guard](const QStringList &files) {
        // Checked at delivery, in the panel's thread: scan_thread may have been replaced since the
        // emit.
        if (guard && guard == scan_thread.get())
            on_scan_finished(files);
    });
    worker->start();
}

void KelvaneCaptureFrame::on_scan_finished(const QStringList &files)
{
    html_listbox->clear();
    // A folder that could not be listed also arrives here as an empty list, its error going to the
    // log.
    if (files.isEmpty())
        html_listbox->addItem(tr_mgr.get(QStringLiteral("msg_no_file")));
    else
        html_listbox->addItems(files);
    // During a batch Start stays disabled until on_capture_finished.
    if (!_capture_running())
        start_btn->setEnabled(true);
}
