// Copies of the command-box lock, taken in one hold of lock_mutex.

#include "panel/KelvaneCaptureFrame.h"

#include <QMutexLocker>

KelvaneCaptureFrame::LockSnapshot KelvaneCaptureFrame::_lock_snapshot() const
{
    QMutexLocker guard(&lock_mutex);
    return LockSnapshot{kelvane_hwnd, locked_rel_x, locked_rel_y, command_edit_wrapper,
                        command_edit_hwnd};
}

WindowHandle KelvaneCaptureFrame::_current_kelvane_hwnd() const
{
    QMutexLocker guard(&lock_mutex);
    return kelvane_hwnd;
}
