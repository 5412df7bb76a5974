// Finding the Kelvane main window and judging the lock.

#include "panel/KelvaneCaptureFrame.h"

#include "target/foreground.h"

#include <exception>

namespace {

// A titled window must exceed this in both width and height to be taken at
// once: Kelvane also owns small titled tool windows.
constexpr int MIN_MAIN_WINDOW_SIZE = 100;
// Restoring first brings a minimised window back to its normal placement;
// the pause lets that settle before the window is maximised.
constexpr double RESTORE_SETTLE_SECONDS = 0.2;

} // namespace

std::vector<std::uint32_t> KelvaneCaptureFrame::find_kelvane_processes()
{
    if (!flags().PROCESS_LIST_AVAILABLE)
        return {};
    std::vector<std::uint32_t> ids;
    for (const ProcessEntry &process : desktop().list_processes()) {
        // A process that ended or denied access while the list was read.
        if (process.read_failed)
            continue;
        if (process.image_name.value_or(QString()).toLower() == KELVANE_IMAGE_NAME)
            ids.push_back(process.pid);
    }
    return ids;
}

std::vector<WindowHandle> KelvaneCaptureFrame::find_windows_by_pid(std::uint32_t pid)
{
    if (!flags().WIN32_AVAILABLE)
        return {};
    std::vector<WindowHandle> handles;
    DesktopOperations &ops = desktop();
    ops.enum_windows([&](WindowHandle hwnd) {
        if (ops.is_window_visible(hwnd) && ops.get_window_thread_process_id(hwnd) == pid)
            handles.push_back(hwnd);
        return true;
    });
    return handles;
}

bool KelvaneCaptureFrame::match_title(const std::optional<QString> &title)
{
    const QString lowered = title.value_or(QString()).toLower();
    if (lowered.isEmpty())
        return false;
    for (const QString &keyword : TITLE_KEYWORDS) {
        if (lowered.contains(keyword.toLower()))
            return true;
    }
    return false;
}

WindowHandle KelvaneCaptureFrame::attach_kelvane_window()
{
    if (!flags().WIN32_AVAILABLE || !flags().PROCESS_LIST_AVAILABLE)
        return 0;
    const std::vector<std::uint32_t> pids = find_kelvane_processes();
    if (pids.empty())
        return 0;
    WindowHandle fallback = 0;
    for (std::uint32_t pid : pids) {
        for (WindowHandle hwnd : find_windows_by_pid(pid)) {
            if (match_title(desktop().get_window_text(hwnd))) {
                const Rect rect = desktop().get_window_rect(hwnd);
                if (rect.width() > MIN_MAIN_WINDOW_SIZE && rect.height() > MIN_MAIN_WINDOW_SIZE)
                    return hwnd;
            }
            if (!fallback)
                fallback = hwnd;
        }
    }
    return fallback;
}

void KelvaneCaptureFrame::restore_and_maximize(WindowHandle hwnd)
{
    if (!flags().WIN32_AVAILABLE)
        return;
    DesktopOperations &ops = desktop();
    // Asked on every call: a failure (for instance because a manifest already
    // set the awareness) changes nothing for us, and the rectangles we read
    // are only true screen pixels once the process is DPI-aware.
    try {
        ops.set_process_dpi_aware();
    } catch (const std::exception &) {
    }
    ops.show_window(hwnd, ShowCommand::Restore);
    ops.sleep_seconds(RESTORE_SETTLE_SECONDS);
    ops.show_window(hwnd, ShowCommand::ShowMaximized);
    // The maximised window is still grabbed where it lies when refused.
    request_foreground(ops, hwnd);
}

bool KelvaneCaptureFrame::is_kelvane_lock_valid()
{
    if (!flags().WIN32_AVAILABLE)
        return false;
    const LockSnapshot lock = _lock_snapshot();
    if (!lock.kelvane_hwnd)
        return false;
    try {
        if (!desktop().is_window(lock.kelvane_hwnd))
            return false;
    } catch (const std::exception &) {
        // The check never fails: a handle that cannot be asked about is as
        // good as gone, and the worker waits for a new lock.
        return false;
    }
    return lock.locked_rel_x.has_value() && lock.locked_rel_y.has_value();
}
