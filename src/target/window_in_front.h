#pragma once
// What stands in front of Kelvane's main window when keys are about to go
// to it. A window of Kelvane's own (an alarm to acknowledge, a notice, a
// dialog that disables the main window) is the user's to answer: nothing is
// clicked, typed or brought forward while it shows. Another program's
// window is Kelvane's to take the front back from.

#include "target/DesktopOperations.h"

#include <QString>

#include <optional>

struct FrontWindow {
    WindowHandle hwnd = 0; // the window in front; 0 when there is none
    // A window of Kelvane's process, or any window while Kelvane's main
    // window is disabled under a modal box of its own.
    bool kelvane_own = false;
};

// What is in front instead of Kelvane's main window; none when the main
// window itself is in front and takes input, or when there is no lock.
// Throws what the desktop throws.
std::optional<FrontWindow> window_in_front(DesktopOperations &ops, WindowHandle kelvane);

// Why the batch waits, for the log and the review sheet: `Kelvane shows
// "Kelvane - Alarm"`, `"Notes" (notepad.exe) is in front`. Never throws.
Reason front_window_reason(DesktopOperations &ops, WindowHandle kelvane, const FrontWindow &front);

// Keys and clicks held back because a window stood in front of Kelvane.
class WindowInFrontError : public DesktopError
{
public:
    explicit WindowInFrontError(const FrontWindow &front);
    const FrontWindow front;
};

// A click on the command box held back: the window that shows at the box's
// point is not Kelvane's main window (another program's always-on-top
// window, a window of Kelvane's own over it), and the click would land on
// it, bringing another program forward or acknowledging an alarm unseen.
class BoxCoveredError : public DesktopError
{
public:
    explicit BoxCoveredError(WindowHandle over);
    const WindowHandle over;
};

// Why the batch waits while `over` covers the box, for the log and the
// review sheet: `"Update available" (toast.exe) covers the command box`,
// `Kelvane shows "Kelvane - Notice" over the command box`. Never throws.
Reason box_cover_reason(DesktopOperations &ops, WindowHandle kelvane, WindowHandle over);
