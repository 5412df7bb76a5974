// The output folder and the window capture.

#include "panel/KelvaneCaptureFrame.h"

void KelvaneCaptureFrame::create_save_dir() {}
void KelvaneCaptureFrame::_open_save_dir() {}
void KelvaneCaptureFrame::prepare_window_for_capture(WindowHandle) {}
QString KelvaneCaptureFrame::screenshot_as_html_name_worker(WindowHandle, const QString &,
                                                            const QString &)
{
    return {};
}
