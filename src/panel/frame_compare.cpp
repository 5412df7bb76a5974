// The comparison with an earlier run, on the panel: the button that picks
// the baseline, and the comparison of the output folder at once with its
// progress on the bar and Stop. The batches compare as they go
// (capture/CaptureWorker.cpp).

#include "records/compare_baseline.h"
#include "capture/folder_comparison.h"
#include "panel/KelvaneCaptureFrame.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

void KelvaneCaptureFrame::choose_baseline()
{
    if (_capture_running() || _folder_comparison_running())
        return;
    const QString folder = QFileDialog::getExistingDirectory(
        this, tr_mgr.get(QStringLiteral("dlg_compare_dir")), save_dir.value_or(app_base_dir));
    if (!folder.isEmpty())
        compare_with(folder);
}

bool KelvaneCaptureFrame::_folder_comparison_running() const
{
    return _folder_comparison && _folder_comparison->isRunning();
}

bool KelvaneCaptureFrame::compare_with(const QString &folder)
{
    if (_capture_running() || _folder_comparison_running() || _start_running)
        return false;
    BaselineRefusal why = BaselineRefusal::Missing;
    std::optional<Baseline> baseline = read_baseline(folder, save_dir.value_or(QString()), why);
    if (!baseline) {
        static const std::map<BaselineRefusal, const char *> keys = {
            {BaselineRefusal::Missing, "msg_compare_not_output"},
            {BaselineRefusal::NotOutputFolder, "msg_compare_not_output"},
            {BaselineRefusal::SameFolder, "msg_compare_same_folder"},
            {BaselineRefusal::Damaged, "msg_compare_damaged"},
            {BaselineRefusal::NoPictures, "msg_compare_no_pictures"},
        };
        const QString text = tr_mgr.get(QLatin1String(keys.at(why)));
        log(QStringLiteral("Compare refused: %1").arg(QDir::toNativeSeparators(folder)));
        QMessageBox::warning(this, QStringLiteral("Info"),
                             text + QLatin1Char('\n') + QDir::toNativeSeparators(folder));
        return false;
    }
    _baseline = std::make_shared<const Baseline>(std::move(*baseline));
    log(QStringLiteral("Baseline: %1").arg(QDir::toNativeSeparators(_baseline->folder)));
    // A folder with a run in it is compared now; a new one as its batch goes.
    if (save_dir && !read_run_displays(*save_dir).empty())
        _compare_folder_now();
    return true;
}

void KelvaneCaptureFrame::_compare_folder_now()
{
    if (_folder_comparison)
        _retire_worker(std::move(_folder_comparison));
    _folder_comparison =
        std::make_unique<FolderComparison>(*save_dir, _baseline, tr_mgr.current_lang);
    FolderComparison *comparison = _folder_comparison.get();
    connect(comparison, &FolderComparison::log_msg, this, &KelvaneCaptureFrame::log);
    connect(comparison, &FolderComparison::progress, this, [this](int done, int total) {
        progress_bar->setMaximum(total);
        progress_bar->setValue(done);
    });
    connect(comparison, &FolderComparison::compared, this, [this](const QString &, bool) {
        start_btn->setEnabled(!_scan_running());
        compare_btn->setEnabled(true);
        stop_btn->setEnabled(false);
        _update_redo_button();
    });
    start_btn->setEnabled(false);
    redo_btn->setEnabled(false);
    compare_btn->setEnabled(false);
    stop_btn->setEnabled(true);
    progress_bar->setValue(0);
    comparison->start();
}
