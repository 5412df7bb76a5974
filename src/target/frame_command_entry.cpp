// Putting one command into the Kelvane command box.

#include "panel/KelvaneCaptureFrame.h"

void KelvaneCaptureFrame::try_focus_command_edit() {}
void KelvaneCaptureFrame::set_clipboard_text(const QString &) {}
void KelvaneCaptureFrame::click_and_type_to_command_worker(const QString &, bool) {}
