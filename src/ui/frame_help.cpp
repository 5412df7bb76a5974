// The Help button.

#include "panel/KelvaneCaptureFrame.h"

#include "ui/HelpDialog.h"

void KelvaneCaptureFrame::show_help() {}
