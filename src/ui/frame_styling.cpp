// Palette-derived colours of the labels, the log and the run buttons.

#include "panel/KelvaneCaptureFrame.h"

#include "ui/palette_colors.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>

std::map<QString, QString> KelvaneCaptureFrame::_build_semantic_colors() const
{
    const QPalette pal = QApplication::instance() ? QApplication::palette() : palette();
    const QColor window = pal.color(QPalette::Window);
    const QColor text = pal.color(QPalette::WindowText);
    QColor placeholder = pal.color(QPalette::PlaceholderText);
    const QColor highlight = pal.color(QPalette::Highlight);
    const QColor base = pal.color(QPalette::Base);

    // A placeholder equal to the text would make muted text look like text.
    if (!placeholder.isValid() || placeholder == text)
        placeholder = text.lighter(140);
    // Fusion's placeholder is the text colour at half alpha: mixed as it is,
    // its colour name drops the alpha and muted text came out as black as
    // the text. What the eye sees is the placeholder over the window.
    placeholder = _over_background(placeholder, window);

    QColor muted = _mix_colors(text, placeholder, 0.6);
    // A white text lightens to white (high contrast themes): muted halfway
    // to the window instead, so a disabled label still reads as disabled.
    if (muted == text)
        muted = _mix_colors(text, window, 0.5);

    return {
        {QStringLiteral("text"), _color_name(text)},
        {QStringLiteral("muted"), _color_name(muted)},
        {QStringLiteral("caption"), _color_name(_mix_colors(text, window, 0.4))},
        {QStringLiteral("log"), _color_name(_mix_colors(text, window, 0.55))},
        {QStringLiteral("start"), _color_name(highlight)},
        {QStringLiteral("pause"),
         _color_name(_mix_colors(QColor(QStringLiteral("#f59e0b")), highlight, 0.35))},
        {QStringLiteral("resume"), _color_name(_mix_colors(highlight.lighter(115), base, 0.3))},
        {QStringLiteral("stop"),
         _color_name(_mix_colors(QColor(QStringLiteral("#d14343")), highlight, 0.25))},
        // Redo is a run button too, a quieter one than Start beside it.
        {QStringLiteral("redo"), _color_name(_mix_colors(highlight, text, 0.3))},
    };
}

void KelvaneCaptureFrame::_set_button_palette(QPushButton *button, const QString &color_name)
{
    const QColor bg(color_name);
    // An unparsable name would otherwise paint the button black.
    if (color_name.isEmpty() || !bg.isValid()) {
        button->setStyleSheet(QString());
        return;
    }
    // A disabled run button is mostly the window's grey with a trace of its
    // colour, so that Pause and Stop before a batch do not look pressable.
    const QPalette pal = QApplication::instance() ? QApplication::palette() : palette();
    const QColor disabled = _mix_colors(bg, pal.color(QPalette::Window), 0.8);
    const auto muted = _colors.find(QStringLiteral("muted"));
    const QString disabled_text =
        muted != _colors.end() ? muted->second : QStringLiteral("#6b7280");

    const QString enabled_text = _ideal_text_color(bg);
    const QStringList lines = {
        QStringLiteral("QPushButton {"),
        QStringLiteral("    background-color: ") + bg.name() + u';',
        QStringLiteral("    color: ") + enabled_text + u';',
        QStringLiteral("    padding: 6px;"),
        QStringLiteral("    border: 0px;"),
        QStringLiteral("    border-radius: 4px;"),
        QStringLiteral("}"),
        QStringLiteral("QPushButton:hover:!disabled {"),
        QStringLiteral("    background-color: ") + bg.lighter(115).name() + u';',
        QStringLiteral("}"),
        QStringLiteral("QPushButton:pressed:!disabled {"),
        QStringLiteral("    background-color: ") + bg.darker(115).name() + u';',
        QStringLiteral("}"),
        QStringLiteral("QPushButton:disabled {"),
        QStringLiteral("    background-color: ") + disabled.name() + u';',
        QStringLiteral("    color: ") + disabled_text + u';',
        QStringLiteral("}"),
        // The keyboard's place shows plainly: a ring inside the button, its
        // width taken from the padding so the button keeps its size.
        QStringLiteral("QPushButton:focus {"),
        QStringLiteral("    border: 2px solid ") + enabled_text + u';',
        QStringLiteral("    padding: 4px;"),
        QStringLiteral("}"),
    };
    button->setStyleSheet(lines.join(u'\n'));
}

void KelvaneCaptureFrame::_apply_palette_styles()
{
    _colors = _build_semantic_colors();
    // A palette change can arrive before _build_ui has made the widgets.
    if (!start_btn)
        return;
    const QString &text = _colors[QStringLiteral("text")];
    const QString &caption = _colors[QStringLiteral("caption")];

    save_dir_label->setStyleSheet(QStringLiteral("color: ") + text +
                                  QStringLiteral("; font-weight: bold;"));
    lbl_html_dir->setStyleSheet(QStringLiteral("color: ") + text + u';');
    lbl_interval->setStyleSheet(QStringLiteral("color: ") + text + u';');
    lock_pos_label->setStyleSheet(QStringLiteral("color: ") + caption + u';');
    log_list->setStyleSheet(QStringLiteral("color: ") + _colors[QStringLiteral("log")] + u';');
    copyright_label->setStyleSheet(QStringLiteral("color: ") + caption +
                                   QStringLiteral("; font-size: 10px; padding-top: 5px;"));

    _set_button_palette(start_btn, _colors[QStringLiteral("start")]);
    _set_button_palette(pause_btn, _colors[QStringLiteral("pause")]);
    _set_button_palette(resume_btn, _colors[QStringLiteral("resume")]);
    _set_button_palette(stop_btn, _colors[QStringLiteral("stop")]);
    _set_button_palette(redo_btn, _colors[QStringLiteral("redo")]);

    // The other controls keep the style's look, but a palette set role by
    // role carries its active text into the disabled group, and a disabled
    // Open Dir then looks pressable: such a palette gets the muted text.
    const QPalette app = QApplication::instance() ? QApplication::palette() : palette();
    QPalette own = palette();
    for (const QPalette::ColorRole role :
         {QPalette::ButtonText, QPalette::WindowText, QPalette::Text}) {
        const QColor given = app.color(QPalette::Disabled, role);
        const bool distinct = given.isValid() && given != app.color(QPalette::Active, role);
        own.setColor(QPalette::Disabled, role,
                     distinct ? given : QColor(_colors[QStringLiteral("muted")]));
    }
    // Equal palettes send no change event, so this ends the recursion.
    if (own != palette() || own.resolveMask() != palette().resolveMask())
        setPalette(own);
}

void KelvaneCaptureFrame::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        _apply_palette_styles();
    QWidget::changeEvent(event);
}
