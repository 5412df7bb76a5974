// Putting one command into the Kelvane command box.

#include "panel/KelvaneCaptureFrame.h"

#include "target/foreground.h"

#include <exception>

namespace {

// Kelvane needs a moment after each step before the next input reaches the
// right place; nothing tells us when it is ready, so the pauses are fixed.
constexpr double AFTER_FOREGROUND_SECONDS = 0.1;
constexpr double AFTER_CURSOR_MOVE_SECONDS = 0.05;
constexpr double BUTTON_HOLD_SECONDS = 0.02;
constexpr double AFTER_CLICK_SECONDS = 0.05;
constexpr double AFTER_CLIPBOARD_SECONDS = 0.1;
constexpr double AFTER_SELECT_ALL_SECONDS = 0.05;
constexpr double AFTER_PASTE_SECONDS = 0.05;
constexpr double ENTER_HOLD_SECONDS = 0.02;

void press_ctrl_chord(DesktopOperations &ops, unsigned key)
{
    ops.keybd_event(VK_CONTROL_KEY, KEY_DOWN_FLAG);
    ops.keybd_event(key, KEY_DOWN_FLAG);
    ops.keybd_event(key, KEYEVENTF_KEYUP_FLAG);
    ops.keybd_event(VK_CONTROL_KEY, KEYEVENTF_KEYUP_FLAG);
}

} // namespace

void KelvaneCaptureFrame::try_focus_command_edit()
{
    // One copy: a relock on the GUI thread meanwhile counts from the next entry,
    // and the copied element stays alive until this call is done with it.
    const LockSnapshot lock = _lock_snapshot();
    if (!lock.hwnd)
        return;
    DesktopOperations &ops = desktop();

    // When refused, the element focus or the click below still activates
    // the window.
    request_foreground(ops, lock.hwnd);
    ops.sleep_seconds(AFTER_FOREGROUND_SECONDS);

    if (lock.element) {
        try {
            ops.uia_set_focus(lock.element);
            return;
        } catch (const std::exception &) {
            // Typically the element of a window that has since closed: click instead.
        }
    }
    if (!lock.rel_x || !lock.rel_y)
        return;
    // The point follows the window's corner where it is now, not where it was
    // at lock time.
    const Rect window = ops.get_window_rect(lock.hwnd);
    ops.set_cursor_pos(window.left + *lock.rel_x, window.top + *lock.rel_y);
    ops.sleep_seconds(AFTER_CURSOR_MOVE_SECONDS);
    ops.mouse_event(MOUSEEVENTF_LEFTDOWN_FLAG);
    ops.sleep_seconds(BUTTON_HOLD_SECONDS);
    ops.mouse_event(MOUSEEVENTF_LEFTUP_FLAG);
    ops.sleep_seconds(AFTER_CLICK_SECONDS);
}

void KelvaneCaptureFrame::set_clipboard_text(const QString &text)
{
    if (!flags().WIN32_AVAILABLE)
        return;
    DesktopOperations &ops = desktop();
    ops.open_clipboard();
    // While we hold the clipboard open no other program can use it, Kelvane's
    // paste included: it is closed on every path, and a failing close changes
    // nothing for the entry.
    struct CloseClipboard {
        DesktopOperations &ops;
        ~CloseClipboard()
        {
            try {
                ops.close_clipboard();
            } catch (const std::exception &) {
            }
        }
    } closer{ops};
    ops.empty_clipboard();
    ops.set_clipboard_unicode_text(text);
}

void KelvaneCaptureFrame::click_and_type_to_command_worker(const QString &text_to_input,
                                                           bool press_enter)
{
    DesktopOperations &ops = desktop();
    try_focus_command_edit();
    set_clipboard_text(text_to_input);
    ops.sleep_seconds(AFTER_CLIPBOARD_SECONDS);
    press_ctrl_chord(ops, VK_A_KEY);
    ops.sleep_seconds(AFTER_SELECT_ALL_SECONDS);
    press_ctrl_chord(ops, VK_V_KEY);
    ops.sleep_seconds(AFTER_PASTE_SECONDS);
    if (press_enter) {
        ops.keybd_event(VK_RETURN_KEY, KEY_DOWN_FLAG);
        ops.sleep_seconds(ENTER_HOLD_SECONDS);
        ops.keybd_event(VK_RETURN_KEY, KEYEVENTF_KEYUP_FLAG);
    }
}
