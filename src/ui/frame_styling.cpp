// Palette-derived colours of the labels, the log and the run buttons.

#include "panel/KelvaneCaptureFrame.h"

#include <QEvent>

std::map<QString, QString> KelvaneCaptureFrame::_build_semantic_colors() const
{
    return {};
}
void KelvaneCaptureFrame::_set_button_palette(QPushButton *, const QString &) {}
void KelvaneCaptureFrame::_apply_palette_styles() {}
void KelvaneCaptureFrame::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
}
