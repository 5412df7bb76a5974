// Re-labelling the panel in the current language.

#include "panel/KelvaneCaptureFrame.h"

void KelvaneCaptureFrame::on_language_changed(int) {}
void KelvaneCaptureFrame::retranslate_ui() {}
