// Putting one command into the Kelvane command box.

#include "panel/KelvaneCaptureFrame.h"

#include "target/foreground.h"
#include "target/window_in_front.h"
#include "target/window_wait.h"

#include <QPoint>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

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
// Reading the box back waits on Kelvane's window thread; a Kelvane at work
// answers well within this, a hung one does not hold the worker for good.
constexpr double READ_BACK_LIMIT_SECONDS = 1.0;
// How long a read-back that got no answer waits for Kelvane before it reads
// once more: a short busy spell (a display still loading) passes within it.
constexpr double READ_BACK_PATIENCE_SECONDS = 5.0;

using LockSnapshot = KelvaneCaptureFrame::LockSnapshot;

// Keys pressed by one chord. Should a key event fail midway (input refused,
// e.g. while the secure desktop shows), every key already down is let go
// before the failure travels on: a Ctrl left down would turn the user's
// next keys into shortcuts.
class HeldKeys
{
public:
    explicit HeldKeys(DesktopOperations &ops) : ops_(ops) {}
    ~HeldKeys()
    {
        for (auto key = held_.rbegin(); key != held_.rend(); ++key) {
            try {
                ops_.keybd_event(*key, KEYEVENTF_KEYUP_FLAG);
            } catch (const std::exception &) {
                // Nothing more can be done; the first failure is the one reported.
            }
        }
    }
    HeldKeys(const HeldKeys &) = delete;
    HeldKeys &operator=(const HeldKeys &) = delete;

    void down(unsigned key)
    {
        ops_.keybd_event(key, KEY_DOWN_FLAG);
        held_.push_back(key);
    }
    void up(unsigned key)
    {
        ops_.keybd_event(key, KEYEVENTF_KEYUP_FLAG);
        held_.pop_back();
    }

private:
    DesktopOperations &ops_;
    std::vector<unsigned> held_;
};

void press_ctrl_chord(DesktopOperations &ops, unsigned key)
{
    HeldKeys keys(ops);
    keys.down(VK_CONTROL_KEY);
    keys.down(key);
    keys.up(key);
    keys.up(VK_CONTROL_KEY);
}

// When one entry last pressed the button. Two presses at one point within
// the system's double-click time are a double-click, and an Edit takes the
// focus only from a single click: the second try of an entry whose box lost
// the focus right after the first click would leave it where it went.
struct Clicks {
    std::optional<double> last_press;
};

// Clicks the box at `at`, unless another window shows there: the click
// would land on that window instead (throws BoxCoveredError). A point that
// shows no window at all (off every screen) is clicked as before: what the
// click missed, the check of the focus before Enter sees.
void click_box_at(DesktopOperations &ops, const LockSnapshot &lock, QPoint at, Clicks &clicks)
{
    const WindowHandle over = ops.window_from_point(at.x(), at.y());
    if (over && over != lock.kelvane_hwnd)
        throw BoxCoveredError(over);
    if (clicks.last_press) {
        const double left =
            ops.double_click_seconds() - (ops.monotonic_seconds() - *clicks.last_press);
        if (left > 0)
            ops.sleep_seconds(left);
    }
    ops.set_cursor_pos(at.x(), at.y());
    ops.sleep_seconds(AFTER_CURSOR_MOVE_SECONDS);
    clicks.last_press = ops.monotonic_seconds();
    ops.mouse_event(MOUSEEVENTF_LEFTDOWN_FLAG);
    ops.sleep_seconds(BUTTON_HOLD_SECONDS);
    ops.mouse_event(MOUSEEVENTF_LEFTUP_FLAG);
    ops.sleep_seconds(AFTER_CLICK_SECONDS);
}

// Where the box is now: the centre of its own current rectangle when its
// Edit window or element is known and still answers. The window may have
// been restored or resized since the lock, which moves the box within it.
std::optional<QPoint> current_box_centre(DesktopOperations &ops, const LockSnapshot &lock)
{
    try {
        Rect box;
        if (const WindowHandle edit = lock.command_edit_hwnd())
            box = ops.get_window_rect(edit);
        else if (const UiaElementPtr element = lock.command_edit_wrapper())
            box = ops.uia_bounding_rect(element);
        else
            return std::nullopt;
        if (box.width() <= 0 || box.height() <= 0)
            return std::nullopt; // hidden or off every screen: no use clicking there
        return QPoint((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    } catch (const std::exception &) {
        return std::nullopt; // gone with its window: the recorded point decides
    }
}

// Where a click focuses the box: the centre of its current rectangle, else
// the recorded point, which follows the window's corner where it is now,
// not where it was at lock time. None without a recorded point. Throws for
// a window that is gone.
struct BoxPoint {
    QPoint at;
    bool box_centre = false; // from the box's own rectangle
};
std::optional<BoxPoint> box_click_point(DesktopOperations &ops, const LockSnapshot &lock)
{
    if (!lock.locked_rel_x || !lock.locked_rel_y)
        return std::nullopt;
    if (const std::optional<QPoint> centre = current_box_centre(ops, lock))
        return BoxPoint{*centre, true};
    const Rect window = ops.get_window_rect(lock.kelvane_hwnd);
    return BoxPoint{QPoint(window.left + *lock.locked_rel_x, window.top + *lock.locked_rel_y)};
}

// What focusing the box tells the read-back about a recorded element.
enum class Focus {
    // No element, or one that is alive: what it reports is the box's.
    MayReadBack,
    // The element refused the focus and cannot even tell its rectangle: it
    // belongs to a window that has closed, and the value it reports (under
    // Wine an empty one) is not the box's.
    ElementGone,
};

// Focuses the box. An element whose window did not answer is not gone: the
// read-back then waits for Kelvane.
Focus focus_box(DesktopOperations &ops, const LockSnapshot &lock, Clicks &clicks)
{
    if (!lock.kelvane_hwnd)
        return Focus::MayReadBack;
    // When refused, the element focus or the click below still activates
    // the window.
    request_foreground(ops, lock.kelvane_hwnd);
    ops.sleep_seconds(AFTER_FOREGROUND_SECONDS);

    Focus focus = Focus::MayReadBack;
    if (const UiaElementPtr element = lock.command_edit_wrapper()) {
        try {
            ops.uia_set_focus(element);
            return Focus::MayReadBack;
        } catch (const WindowNotRespondingError &) {
            // Busy, not gone: click, and read it back.
        } catch (const std::exception &) {
            // Typically the element of a window that has since closed: click instead.
            focus = Focus::ElementGone;
        }
    }
    const std::optional<BoxPoint> point = box_click_point(ops, lock);
    if (!point)
        return focus;
    click_box_at(ops, lock, point->at, clicks);
    // Without an Edit window the centre came from the element: it still
    // reports its rectangle, so it is alive and only refused the focus.
    return point->box_centre ? Focus::MayReadBack : focus;
}

// Keys go to whatever window is in front: right before each chord it must
// be Kelvane's main window, taking input. A window of Kelvane's own is the
// user's to answer, so the entry ends there without any click or key;
// throws WindowInFrontError.
void require_in_front(DesktopOperations &ops, const LockSnapshot &lock)
{
    if (const std::optional<FrontWindow> front = window_in_front(ops, lock.kelvane_hwnd))
        throw WindowInFrontError(*front);
}

void refuse_kelvane_own(DesktopOperations &ops, const LockSnapshot &lock)
{
    if (const std::optional<FrontWindow> front = window_in_front(ops, lock.kelvane_hwnd))
        if (front->kelvane_own)
            throw WindowInFrontError(*front);
}

// Focuses the box and makes sure Kelvane is in front before any key is
// sent; once more when another program took the front in passing (a window
// of the user's opening, the tool's own window coming up). Kelvane is not
// brought forward over a window of its own. Returns what focus_box returns.
Focus focus_box_in_front(DesktopOperations &ops, const LockSnapshot &lock, Clicks &clicks)
{
    refuse_kelvane_own(ops, lock);
    Focus focus = focus_box(ops, lock, clicks);
    std::optional<FrontWindow> front = window_in_front(ops, lock.kelvane_hwnd);
    if (!front)
        return focus;
    if (front->kelvane_own)
        throw WindowInFrontError(*front);
    focus = focus_box(ops, lock, clicks);
    require_in_front(ops, lock);
    return focus;
}

// Ctrl+A then Ctrl+V, each only to Kelvane in front. A window that took the
// front between them is answered as at the focus, and the pair starts
// again: the click of the focus may have moved the caret.
void select_all_and_paste(DesktopOperations &ops, const LockSnapshot &lock, Focus &focus,
                          Clicks &clicks)
{
    for (int tries = 0;; ++tries) {
        try {
            require_in_front(ops, lock);
            press_ctrl_chord(ops, VK_A_KEY);
            ops.sleep_seconds(AFTER_SELECT_ALL_SECONDS);
            require_in_front(ops, lock);
            press_ctrl_chord(ops, VK_V_KEY);
            ops.sleep_seconds(AFTER_PASTE_SECONDS);
            return;
        } catch (const WindowInFrontError &e) {
            if (e.front.kelvane_own || tries > 0)
                throw;
        }
        focus = focus_box_in_front(ops, lock, clicks);
    }
}

// One read of the box: its text, or that it cannot be read at all (no
// value, no handle on it, access denied), or that Kelvane did not answer in
// time.
struct BoxRead {
    enum class Kind { Text, Unreadable, NotAnswering };
    Kind kind = Kind::Unreadable;
    QString text;
};

BoxRead read_box_once(DesktopOperations &ops, const LockSnapshot &lock, Focus focus)
{
    try {
        if (const UiaElementPtr element = lock.command_edit_wrapper()) {
            if (focus == Focus::ElementGone)
                return {};
            if (const std::optional<QString> value =
                    ops.uia_value(element, READ_BACK_LIMIT_SECONDS))
                return {BoxRead::Kind::Text, *value};
            return {};
        }
        if (const WindowHandle edit = lock.command_edit_hwnd())
            return {BoxRead::Kind::Text, ops.get_edit_text(edit, READ_BACK_LIMIT_SECONDS)};
    } catch (const WindowNotRespondingError &) {
        return {BoxRead::Kind::NotAnswering, {}};
    } catch (const std::exception &) {
        // An element of a closed window, a box we may not read: as unknown
        // as a box we have no handle on.
    }
    return {};
}

// What the box holds now, or none when it cannot be read at all: the
// element's value on the UI Automation path, the Edit's text on the Win32
// path. A Kelvane that does not answer is given one bounded wait; after
// that, or a stop, the entry fails: Enter into a busy Kelvane would queue
// up, and run whatever the box holds when it wakes.
std::optional<QString> read_box(DesktopOperations &ops, const LockSnapshot &lock, Focus focus,
                                const std::function<bool()> &stop_requested)
{
    BoxRead read = read_box_once(ops, lock, focus);
    if (read.kind == BoxRead::Kind::NotAnswering) {
        const WindowWait waited = wait_until_window_answers(
            ops, lock.kelvane_hwnd, READ_BACK_PATIENCE_SECONDS, stop_requested);
        if (waited == WindowWait::Answers)
            read = read_box_once(ops, lock, focus);
        if (waited != WindowWait::Answers || read.kind == BoxRead::Kind::NotAnswering)
            throw DesktopError(Reason{ReasonCode::NoReadBack, {}});
    }
    if (read.kind == BoxRead::Kind::Text)
        return read.text;
    return std::nullopt;
}

// Whether keys typed now reach the box.
enum class BoxFocus { Yes, No, Unknown };

BoxFocus box_focus_once(DesktopOperations &ops, const LockSnapshot &lock, Focus focus)
{
    if (const UiaElementPtr element = lock.command_edit_wrapper()) {
        if (focus == Focus::ElementGone)
            return BoxFocus::Unknown;
        return ops.uia_has_keyboard_focus(element, READ_BACK_LIMIT_SECONDS) ? BoxFocus::Yes
                                                                            : BoxFocus::No;
    }
    if (const WindowHandle edit = lock.command_edit_hwnd())
        return ops.gui_thread_focus(lock.kelvane_hwnd) == edit ? BoxFocus::Yes : BoxFocus::No;
    return BoxFocus::Unknown;
}

// Whether the box has the keyboard focus: the element's own word on the UI
// Automation path, the focus window of Kelvane's GUI thread on the Win32
// path. Unknown with only a recorded point, for an element whose window has
// gone (the click focused whatever lies there), and for a box that cannot
// tell: Enter then goes as it goes to a box whose text cannot be read. A
// Kelvane that does not answer is given the read-back's one bounded wait.
BoxFocus box_focus(DesktopOperations &ops, const LockSnapshot &lock, Focus focus,
                   const std::function<bool()> &stop_requested)
{
    for (int asked = 0;; ++asked) {
        try {
            return box_focus_once(ops, lock, focus);
        } catch (const WindowNotRespondingError &) {
            if (asked > 0 ||
                wait_until_window_answers(ops, lock.kelvane_hwnd, READ_BACK_PATIENCE_SECONDS,
                                          stop_requested) != WindowWait::Answers)
                throw DesktopError(Reason{ReasonCode::NoReadBack, {}});
        } catch (const std::exception &) {
            return BoxFocus::Unknown;
        }
    }
}

} // namespace

void KelvaneCaptureFrame::try_focus_command_edit()
{
    // One copy: a relock on the GUI thread meanwhile counts from the next entry,
    // and the copied element stays alive until this call is done with it.
    Clicks clicks;
    focus_box(desktop(), _lock_snapshot(), clicks);
}

WindowHandle KelvaneCaptureFrame::_window_over_command_box()
{
    const LockSnapshot lock = _lock_snapshot();
    std::optional<BoxPoint> point;
    try {
        point = box_click_point(desktop(), lock);
    } catch (const std::exception &) {
        return 0; // Kelvane's window is gone: nothing covers it, the next entry says why
    }
    if (!point)
        return 0;
    const WindowHandle over = desktop().window_from_point(point->at.x(), point->at.y());
    return over == lock.kelvane_hwnd ? 0 : over;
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

KelvaneCaptureFrame::EntryCheck KelvaneCaptureFrame::click_and_type_to_command_worker(
    const QString &text_to_input, bool press_enter, const std::function<bool()> &stop_requested,
    const std::function<void()> &before_enter)
{
    DesktopOperations &ops = desktop();
    // The focus, the read-back and a second try all work on one copy of the lock.
    const LockSnapshot lock = _lock_snapshot();
    Clicks clicks;
    Focus focus = focus_box_in_front(ops, lock, clicks);
    set_clipboard_text(text_to_input);
    ops.sleep_seconds(AFTER_CLIPBOARD_SECONDS);
    select_all_and_paste(ops, lock, focus, clicks);
    if (!press_enter)
        return EntryCheck::NoEnter;

    // Enter calls up whatever the box holds, and the picture then shows that
    // display under this name. A click of the user, the tool coming forward
    // or a busy Kelvane can divert or lose the paste without any error, so
    // the box is read back first. Enter goes to the focused window of the
    // window in front: right before it Kelvane must be in front and the
    // box must have the keyboard focus. A Kelvane that lost the front and
    // took it back meanwhile may have focused its main window, where Enter
    // calls up nothing and the display before would be saved under this
    // name. A disturbance of either kind is put right once: focus, paste,
    // read back and check again.
    std::optional<QString> shown;
    for (bool again = false;; again = true) {
        if (again) {
            focus = focus_box_in_front(ops, lock, clicks);
            select_all_and_paste(ops, lock, focus, clicks);
        }
        shown = read_box(ops, lock, focus, stop_requested);
        if (shown && *shown != text_to_input) {
            if (again)
                throw DesktopError(Reason{ReasonCode::BoxShows, {*shown}});
            continue;
        }
        // The look before Enter takes tens to hundreds of milliseconds: it
        // goes before the last checks, so that nothing comes between them
        // and Enter. The read-back may have waited seconds for Kelvane, and
        // the user may have clicked elsewhere meanwhile.
        if (before_enter)
            before_enter();
        if (const std::optional<FrontWindow> front = window_in_front(ops, lock.kelvane_hwnd)) {
            if (front->kelvane_own || again)
                throw WindowInFrontError(*front);
            continue;
        }
        if (box_focus(ops, lock, focus, stop_requested) != BoxFocus::No)
            break;
        if (again)
            throw DesktopError(Reason{ReasonCode::NoKeyboardFocus, {}});
    }
    HeldKeys keys(ops);
    keys.down(VK_RETURN_KEY);
    ops.sleep_seconds(ENTER_HOLD_SECONDS);
    keys.up(VK_RETURN_KEY);
    return shown ? EntryCheck::Confirmed : EntryCheck::Unreadable;
}
