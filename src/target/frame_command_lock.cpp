// Locking onto the Kelvane command box.

#include "panel/KelvaneCaptureFrame.h"

void KelvaneCaptureFrame::auto_lock_command_box() {}
