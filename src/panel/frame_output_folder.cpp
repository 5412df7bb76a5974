// The output folder as the operator chooses it: created, continued in,
// opened in the shell; the dialogs and message boxes of those choices.

#include "panel/KelvaneCaptureFrame.h"

#include "capture/batch_ledger.h"
#include "files/output_naming.h"
#include "records/output_folder.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

void KelvaneCaptureFrame::create_save_dir()
{
    if (save_dir) {
        QMessageBox::information(this, QStringLiteral("Info"),
                                 tr_mgr.get(QStringLiteral("lbl_save_dir_prefix")) +
                                     QLatin1Char('\n') + QDir::toNativeSeparators(*save_dir));
        return;
    }
    try {
        save_dir = create_unique_save_dir(app_base_dir, QStringLiteral("Tamsel_Kelvane_Live"));
    } catch (const DesktopError &e) {
        // Nothing changes: a later press tries again.
        QMessageBox::critical(this, QStringLiteral("Error"), e.message());
        return;
    }
    retranslate_ui();
    open_dir_btn->setEnabled(true);
    log(QStringLiteral("Created dir: %1").arg(QDir::toNativeSeparators(*save_dir)));
}

void KelvaneCaptureFrame::choose_folder_to_continue()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, tr_mgr.get(QStringLiteral("dlg_continue_dir")), save_dir.value_or(app_base_dir));
    if (!folder.isEmpty())
        continue_in_folder(folder);
}

void KelvaneCaptureFrame::continue_in_folder(const QString &folder)
{
    // The folder of a running batch never changes under it.
    if (_capture_running() || _start_running)
        return;
    const QDir dir(folder);
    const OutputFolder output(dir.absolutePath());
    // The tool's records are there; or nothing the user can see is, which
    // is what a run ended before its first record leaves.
    const bool ours =
        dir.exists() && (output.has_records_dir() ||
                         dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System));
    if (!ours) {
        QMessageBox::warning(this, QStringLiteral("Info"),
                             tr_mgr.get(QStringLiteral("msg_not_output_folder")));
        return;
    }
    // Another copy writing the folder (on another desktop or machine) has
    // it to itself: not even the sheet is drawn again under it. Held for
    // the tidying below only; a batch takes it again.
    if (!_take_folder_lock(output.root(), QStringLiteral("Continue refused")))
        return;
    save_dir = dir.absolutePath();
    continuing_run = true;
    retranslate_ui();
    open_dir_btn->setEnabled(true);
    log(QStringLiteral("Continue in dir: %1").arg(QDir::toNativeSeparators(*save_dir)));
    for (const QString &line : prepare_output_folder(*save_dir, tr_mgr.current_lang))
        log(line);
    _release_folder_lock();
    _update_redo_button();
}

void KelvaneCaptureFrame::_open_save_dir()
{
    if (!save_dir || !QFileInfo::exists(*save_dir))
        return;
    // A shell that cannot show the folder leaves nothing to tell the user
    // beyond what the shell itself shows.
    desktop().shell_open(*save_dir);
}
