// Finding the Kelvane main window and judging the lock.

#include "panel/KelvaneCaptureFrame.h"

std::vector<std::uint32_t> KelvaneCaptureFrame::find_kelvane_processes()
{
    return {};
}
std::vector<WindowHandle> KelvaneCaptureFrame::find_windows_by_pid(std::uint32_t)
{
    return {};
}
bool KelvaneCaptureFrame::match_title(const std::optional<QString> &)
{
    return false;
}
WindowHandle KelvaneCaptureFrame::attach_kelvane_window()
{
    return 0;
}
void KelvaneCaptureFrame::restore_and_maximize(WindowHandle) {}
bool KelvaneCaptureFrame::is_kelvane_lock_valid()
{
    return false;
}
