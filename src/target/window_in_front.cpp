#include "target/window_in_front.h"

#include <exception>

namespace {

// The window Kelvane shows over its main window: the topmost visible window
// of its process that takes input, the main window left out; `fallback`
// when there is none to be found.
WindowHandle kelvane_box(DesktopOperations &ops, WindowHandle kelvane, WindowHandle fallback)
{
    const std::uint32_t pid = ops.get_window_thread_process_id(kelvane);
    WindowHandle box = 0;
    ops.enum_windows([&](WindowHandle hwnd) {
        if (hwnd != kelvane && ops.get_window_thread_process_id(hwnd) == pid &&
            ops.is_window_visible(hwnd) && ops.is_window_enabled(hwnd))
            box = hwnd;
        return box == 0;
    });
    return box ? box : fallback;
}

QString image_name_of(DesktopOperations &ops, std::uint32_t pid)
{
    for (const ProcessEntry &process : ops.list_processes())
        if (process.pid == pid && !process.read_failed && process.image_name)
            return *process.image_name;
    return {};
}

} // namespace

std::optional<FrontWindow> window_in_front(DesktopOperations &ops, WindowHandle kelvane)
{
    if (!kelvane)
        return std::nullopt;
    const WindowHandle front = ops.get_foreground_window();
    // A disabled main window is one under a modal box: the box has the
    // front, or will have it as soon as the user reaches for Kelvane.
    if (!ops.is_window_enabled(kelvane)) {
        // Nothing stands in front of a window that is gone; the next call
        // on it says so.
        if (!ops.is_window(kelvane))
            return std::nullopt;
        return FrontWindow{front, true};
    }
    if (front == kelvane)
        return std::nullopt;
    const bool own = front && ops.get_window_thread_process_id(front) ==
                                  ops.get_window_thread_process_id(kelvane);
    return FrontWindow{front, own};
}

Reason front_window_reason(DesktopOperations &ops, WindowHandle kelvane, const FrontWindow &front)
{
    try {
        if (front.kelvane_own) {
            const WindowHandle shown = front.hwnd && front.hwnd != kelvane
                                           ? front.hwnd
                                           : kelvane_box(ops, kelvane, front.hwnd);
            return Reason{ReasonCode::KelvaneShows,
                          {shown ? ops.get_window_text(shown) : QString()}};
        }
        if (!front.hwnd)
            return Reason{ReasonCode::NothingInFront, {}};
        const QString title = ops.get_window_text(front.hwnd);
        const QString image = image_name_of(ops, ops.get_window_thread_process_id(front.hwnd));
        return Reason{ReasonCode::InFront,
                      {title, image.isEmpty() ? QStringLiteral("another program") : image}};
    } catch (const std::exception &) {
        // A window that closed while asked about: what it was no longer
        // matters, the wait sees what comes next.
    }
    return Reason{front.kelvane_own ? ReasonCode::KelvaneOwnWindow : ReasonCode::OtherInFront, {}};
}

WindowInFrontError::WindowInFrontError(const FrontWindow &front)
    : DesktopError(
          Reason{front.kelvane_own ? ReasonCode::KelvaneOwnWindow : ReasonCode::NotInFront, {}}),
      front(front)
{
}

BoxCoveredError::BoxCoveredError(WindowHandle over)
    : DesktopError(Reason{ReasonCode::BoxCovered, {}}), over(over)
{
}

Reason box_cover_reason(DesktopOperations &ops, WindowHandle kelvane, WindowHandle over)
{
    try {
        const QString title = ops.get_window_text(over);
        const std::uint32_t pid = ops.get_window_thread_process_id(over);
        if (pid && pid == ops.get_window_thread_process_id(kelvane))
            return Reason{ReasonCode::KelvaneOverBox, {title}};
        const QString image = image_name_of(ops, pid);
        return Reason{ReasonCode::OverBox,
                      {title, image.isEmpty() ? QStringLiteral("another program") : image}};
    } catch (const std::exception &) {
        // Gone while asked about: the wait sees what comes next.
    }
    return Reason{ReasonCode::OtherOverBox, {}};
}
