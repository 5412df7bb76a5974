// Re-labelling the panel in the current language.

#include "panel/KelvaneCaptureFrame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

void KelvaneCaptureFrame::on_language_changed(int index)
{
    // An index without an item gives an empty code, which set_language ignores.
    tr_mgr.set_language(lang_combo->itemData(index).toString());
    retranslate_ui();
}

void KelvaneCaptureFrame::retranslate_ui()
{
    const auto text = [this](const char *key) { return tr_mgr.get(QLatin1String(key)); };

    // Not displayed while the panel is embedded; the top-level title stays fixed.
    setWindowTitle(text("window_title"));

    // The label elides a long path in the middle; the tooltip has it whole.
    if (save_dir && !save_dir->isEmpty()) {
        const QString shown = QDir::toNativeSeparators(*save_dir);
        save_dir_label->setText(text("lbl_save_dir_prefix") + shown);
        save_dir_label->setToolTip(shown);
    } else {
        save_dir_label->setText(text("lbl_save_dir"));
        save_dir_label->setToolTip(QString());
    }

    continue_dir_btn->setText(text("btn_continue_dir"));
    create_dir_btn->setText(text("btn_create_dir"));
    lbl_html_dir->setText(text("lbl_html_dir"));
    refresh_btn->setText(text("btn_scan"));
    open_dir_btn->setText(text("btn_open_dir"));
    lbl_interval->setText(text("lbl_interval"));
    capture_when_still_check->setText(text("lbl_capture_when_still"));

    // The capture worker may relock at any moment: both coordinates come
    // from one copy so the label never pairs an old x with a new y.
    const LockSnapshot lock = _lock_snapshot();
    if (!lock.locked_rel_x || !lock.locked_rel_y)
        lock_pos_label->setText(text("lbl_lock_status_none"));
    else
        lock_pos_label->setText(tr_mgr.get(QStringLiteral("lbl_lock_status_ok"),
                                           {*lock.locked_rel_x, *lock.locked_rel_y}));

    lock_btn->setText(text("btn_lock"));
    help_btn->setText(text("btn_help"));
    start_btn->setText(text("btn_start"));
    pause_btn->setText(text("btn_pause"));
    resume_btn->setText(text("btn_resume"));
    stop_btn->setText(text("btn_stop"));
    redo_btn->setText(text("btn_redo"));
    copyright_label->setText(text("footer_copyright"));

    // A lone row in parentheses is the no-file row (or a display name
    // that counts as one); the scanning row carries "..." and keeps its text.
    if (html_listbox->count() == 1) {
        QListWidgetItem *row = html_listbox->item(0);
        const QString row_text = row->text();
        if (row_text.startsWith(u'(') && !row_text.contains(QStringLiteral("...")))
            row->setText(text("msg_no_file"));
    }

    _apply_palette_styles();
}
