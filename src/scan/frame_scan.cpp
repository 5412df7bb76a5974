// The panel's side of the display folder scan.

#include "panel/KelvaneCaptureFrame.h"

#include "scan/ScanWorker.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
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

namespace {

// The folder a drop names: a local folder, or the folder of a local file.
// Empty, with the reason in `refused`, for anything else.
QString dropped_folder(const QMimeData *mime, QString &refused)
{
    QList<QUrl> urls = mime ? mime->urls() : QList<QUrl>();
    // Some sources (a terminal, an address bar, an X11 drag whose URI list
    // did not come across) give the path or its file: URL as text only; a
    // text that is one such line naming what exists counts as that.
    if (urls.isEmpty() && mime && mime->hasText()) {
        const QString line = mime->text().trimmed();
        QUrl url;
        if (line.startsWith(QLatin1String("file:")))
            url = QUrl(line);
        else if (!line.contains(u'\n') && QFileInfo(line).isAbsolute())
            url = QUrl::fromLocalFile(line);
        if (url.isLocalFile() && QFileInfo::exists(url.toLocalFile()))
            urls = {url};
    }
    if (urls.isEmpty()) {
        refused = mime && mime->hasText() ? QStringLiteral("text, not a folder")
                                          : QStringLiteral("not a folder");
        return {};
    }
    if (urls.size() > 1) {
        refused = QStringLiteral("%1 items; drop one folder").arg(urls.size());
        return {};
    }
    const QUrl &url = urls.first();
    if (!url.isLocalFile()) {
        refused = QStringLiteral("%1 is not a folder on this computer").arg(url.toDisplayString());
        return {};
    }
    const QFileInfo info(url.toLocalFile());
    if (info.isDir())
        return info.absoluteFilePath();
    if (info.isFile())
        return info.absolutePath();
    refused = QStringLiteral("%1 does not exist").arg(QDir::toNativeSeparators(info.filePath()));
    return {};
}

} // namespace

bool KelvaneCaptureFrame::_folder_drop_event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Everything is let in, so a refused drop can say why in the log
        // instead of a bare "no entry" cursor.
        auto *drag = static_cast<QDragMoveEvent *>(event);
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        QString refused;
        const QString folder = dropped_folder(drop->mimeData(), refused);
        if (folder.isEmpty()) {
            drop->ignore();
            log(QStringLiteral("Drop refused: %1. Drop the folder of the display files, or one "
                               "of its files.")
                    .arg(refused));
            return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        html_dir_edit->setText(QDir::toNativeSeparators(folder));
        refresh_html_list();
        return true;
    }
    default:
        return false;
    }
}
