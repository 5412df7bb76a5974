// The command-box lock: copied out and replaced whole, each in one hold of
// lock_mutex.

#include "panel/KelvaneCaptureFrame.h"

#include <QMutexLocker>

#include <utility>

UiaElementPtr KelvaneCaptureFrame::LockSnapshot::command_edit_wrapper() const
{
    const UiaElementPtr *element = std::get_if<UiaElementPtr>(&command_box);
    return element ? *element : nullptr;
}

WindowHandle KelvaneCaptureFrame::LockSnapshot::command_edit_hwnd() const
{
    const CommandEditWindow *edit = std::get_if<CommandEditWindow>(&command_box);
    return edit ? edit->hwnd : 0;
}

KelvaneCaptureFrame::LockSnapshot KelvaneCaptureFrame::_lock_snapshot() const
{
    QMutexLocker guard(&lock_mutex);
    return lock_;
}

WindowHandle KelvaneCaptureFrame::_current_kelvane_hwnd() const
{
    QMutexLocker guard(&lock_mutex);
    return lock_.kelvane_hwnd;
}

void KelvaneCaptureFrame::_publish_lock(LockSnapshot lock)
{
    // The lock replaced is released after the mutex, never under it: the
    // last reference to an element may call into UI Automation.
    {
        QMutexLocker guard(&lock_mutex);
        std::swap(lock_, lock);
    }
}
