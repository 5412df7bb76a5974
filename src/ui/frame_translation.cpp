// Re-labelling the panel in the current language.

#include "panel/KelvaneCaptureFrame.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QToolTip>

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
    compare_btn->setText(text("btn_compare"));
    create_dir_btn->setText(text("btn_create_dir"));
    lbl_html_dir->setText(text("lbl_html_dir"));
    refresh_btn->setText(text("btn_scan"));
    open_dir_btn->setText(text("btn_open_dir"));
    open_sheet_btn->setText(text("btn_open_sheet"));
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
    if (auto *copy = log_list->findChild<QAction *>(QStringLiteral("log_copy_action")))
        copy->setText(text("act_copy"));
    if (_batch_view.running)
        _update_batch_view(_batch_view.done, _batch_view.total);

    // A lone row in parentheses is the no-file row (or a display name
    // that counts as one); the scanning row carries "..." and keeps its text.
    if (html_listbox->count() == 1) {
        QListWidgetItem *row = html_listbox->item(0);
        const QString row_text = row->text();
        if (row_text.startsWith(u'(') && !row_text.contains(QStringLiteral("...")))
            row->setText(text("msg_no_file"));
    }

    // What a screen reader calls each control: its caption, or for a field
    // the caption of its label.
    const auto caption = [](const QString &label) {
        QString name = label.trimmed();
        while (name.endsWith(u':') || name.endsWith(QChar(0xff1a)))
            name.chop(1);
        return name;
    };
    lang_combo->setAccessibleName(QStringLiteral("Language/语言"));
    // Its drop-down list is a list of its own to a screen reader.
    lang_combo->view()->setAccessibleName(QStringLiteral("Language/语言"));
    html_dir_edit->setAccessibleName(caption(text("lbl_html_dir")));
    html_listbox->setAccessibleName(caption(text("lbl_html_dir")));
    wait_seconds_edit->setAccessibleName(caption(text("lbl_interval")));
    progress_bar->setAccessibleName(text("acc_progress"));
    log_list->setAccessibleName(text("acc_log"));
    for (QWidget *control : std::initializer_list<QWidget *>{
             create_dir_btn, refresh_btn, open_dir_btn, open_sheet_btn, lock_btn, help_btn,
             start_btn, pause_btn, resume_btn, stop_btn, capture_when_still_check}) {
        if (auto *button = qobject_cast<QAbstractButton *>(control))
            button->setAccessibleName(button->text());
    }
    _update_tooltips();

    _apply_palette_styles();
}

namespace {

// How wide a tooltip's lines may run: about 60 Latin or 30 CJK characters.
constexpr int TIP_WIDTH_PX = 380;

// A sentence as rich text. A plain tooltip runs on in one line as wide as
// the screen; a rich one wraps, but Qt picks a narrow column (about three
// words a line), so a long sentence gets a table of a readable width and a
// short one stays on its line.
QString tip_html(const QString &sentence, const QVariant &key)
{
    QString plain = sentence;
    if (const QString shortcut = key.toString(); !shortcut.isEmpty())
        plain += QStringLiteral(" (") + shortcut + u')';
    const QString escaped = plain.toHtmlEscaped();
    if (QFontMetrics(QToolTip::font()).horizontalAdvance(plain) <= TIP_WIDTH_PX)
        return QStringLiteral("<p style=\"white-space:pre\">") + escaped + QStringLiteral("</p>");
    return QStringLiteral("<table width=\"%1\"><tr><td>").arg(TIP_WIDTH_PX) + escaped +
           QStringLiteral("</td></tr></table>");
}

} // namespace

void KelvaneCaptureFrame::_update_tooltips()
{
    if (!log_list)
        return; // called by an enabled change while _build_ui still runs
    const auto text = [this](const char *key) { return tr_mgr.get(QLatin1String(key)); };
    const auto set = [&](QWidget *control, const QString &sentence) {
        control->setToolTip(tip_html(sentence, control->property(SHORTCUT_PROPERTY)));
    };
    set(lang_combo, text("tip_lang_combo"));
    set(help_btn, text("tip_help_btn"));
    set(continue_dir_btn, text("tip_continue_dir_btn"));
    set(compare_btn, text("tip_compare_btn"));
    set(create_dir_btn, text("tip_create_dir_btn"));
    set(html_dir_edit, text("tip_html_dir_edit"));
    set(refresh_btn, text("tip_refresh_btn"));
    set(html_listbox, text("tip_html_listbox"));
    set(wait_seconds_edit, text("tip_wait_seconds_edit"));
    set(capture_when_still_check, text("tip_capture_when_still"));
    set(lock_btn, text("tip_lock_btn"));
    set(start_btn, text("tip_start_btn"));
    set(pause_btn, text("tip_pause_btn"));
    set(resume_btn, text("tip_resume_btn"));
    set(stop_btn, text("tip_stop_btn"));
    set(log_list, text("tip_log_list"));

    // A disabled button says why, then what it would do.
    const auto why = [&](QPushButton *button, const QString &reason, const char *what) {
        set(button,
            button->isEnabled() ? text(what) : reason + text("tip_reason_end") + text(what));
    };
    why(open_dir_btn, text("tip_no_folder"), "tip_open_dir_btn");
    why(open_sheet_btn, text("tip_sheet_none"), "tip_open_sheet_btn");
    why(redo_btn, _batch_view.running ? text("tip_while_batch") : text("tip_redo_none"),
        "tip_redo_btn");
}
