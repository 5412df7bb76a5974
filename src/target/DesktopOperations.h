#pragma once
// The one door to the desktop: Win32 windows and input, the clipboard, the
// process list, the UI Automation client, the screen grabber, the shell and
// time. The logic never reaches Windows any other way, so it builds and runs
// on every system; only the Windows implementation includes <windows.h>.

#include "common/desktop_error.h"
#include "common/system_holds.h"

#include <QImage>
#include <QString>
#include <QTime>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A Win32 window handle as an opaque integer; 0 is the null handle.
using WindowHandle = std::uintptr_t;

// Screen pixels of a DPI-aware process, as GetWindowRect gives them.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const Rect &o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

// Which optional facilities can be used. Fixed once at start-up.
struct CapabilityFlags {
    bool WIN32_AVAILABLE = false;        // windows, input, clipboard, DPI awareness
    bool CAPTURE_AVAILABLE = false;      // screen grab and PNG writing
    bool PROCESS_LIST_AVAILABLE = false; // process ids with image names
    bool UIA_AVAILABLE = false;          // the UI Automation client
};

// A call that had to wait for a window's own thread and gave up after its
// time limit, or did not try because Windows already reports the window hung:
// that window has stopped answering its messages, for now or for good. Unlike
// other failures around a capture, it fails the capture: grabbing a window
// that cannot redraw would save a stale picture. Callers tell it apart from
// a call that cannot succeed at all (a window that is gone, access denied).
class WindowNotRespondingError : public DesktopError
{
public:
    using DesktopError::DesktopError;
};

// One entry of the process list. A process that ended or denied access while
// the list was read has read_failed set; its name is then meaningless.
struct ProcessEntry {
    std::uint32_t pid = 0;
    std::optional<QString> image_name; // missing when the system gave none
    bool read_failed = false;
};

// A UI Automation element. Its inside belongs to the implementation (on
// Windows it lives on the UI Automation thread); holders share it, and the
// last holder to let go releases it.
class UiaElement
{
public:
    virtual ~UiaElement() = default;
};
using UiaElementPtr = std::shared_ptr<UiaElement>;

enum class ShowCommand { Restore, ShowMaximized }; // SW_RESTORE, SW_SHOWMAXIMIZED

enum MouseEventFlag : unsigned {
    MOUSEEVENTF_LEFTDOWN_FLAG = 0x0002,
    MOUSEEVENTF_LEFTUP_FLAG = 0x0004,
};

enum VirtualKey : unsigned {
    VK_RETURN_KEY = 0x0D,
    VK_CONTROL_KEY = 0x11,
    VK_A_KEY = 0x41,
    VK_V_KEY = 0x56,
};

enum KeyEventFlag : unsigned {
    KEY_DOWN_FLAG = 0x0000,
    KEYEVENTF_KEYUP_FLAG = 0x0002,
};

// Whether the session's interactive desktop can be seen and typed into. Not
// when the workstation is locked, a secure desktop is shown (a UAC prompt,
// the Ctrl+Alt+Del screen), or the session is disconnected: keys then reach
// nothing and a screen grab comes out black.
struct DesktopAvailability {
    bool available = true;
    Reason reason; // why not: the desktop is locked, ...
};

// A capture whose grab came while the desktop could not be seen: the
// picture was not saved, and the name has to be done again once the desktop
// is back. The message is the availability's reason.
class DesktopUnavailableError : public DesktopError
{
public:
    using DesktopError::DesktopError;
};

// The batch's hotkeys, which reach the tool while Kelvane is in front.
enum class Hotkey { PauseResume = 1, Stop = 2 };

// What the taskbar button of the tool's window shows (ITaskbarList3).
enum class TaskbarState { None, Normal, Paused, Error };

// How another process's integrity level compares with this one's. Windows
// silently drops the keys and clicks a process sends to a window of a
// higher level (a program started as administrator, when this one was not).
enum class IntegrityOrder { NotHigher, Higher, Unknown };

// While an instance is alive, no other copy of this tool on the same
// desktop can take one: two batches would type into one Kelvane and steal
// each other's foreground. The system lets it go with the process, however
// that ends. May be let go on any thread.
class BatchRunHold
{
public:
    virtual ~BatchRunHold() = default;
};

class DesktopOperations : public SystemHolds
{
public:
    virtual ~DesktopOperations() = default;

    virtual CapabilityFlags capabilities() const = 0;

    // Process list (PROCESS_LIST_AVAILABLE).
    virtual std::vector<ProcessEntry> list_processes() = 0;

    // Win32 windows (WIN32_AVAILABLE). Visitors return true to go on; a
    // visitor that throws ends the walk and its exception reaches the caller
    // (an implementation keeps it out of the system's own callback frames).
    virtual void enum_windows(const std::function<bool(WindowHandle)> &visitor) = 0;
    virtual bool is_window_visible(WindowHandle hwnd) = 0;
    virtual std::uint32_t get_window_thread_process_id(WindowHandle hwnd) = 0;
    virtual QString
    get_window_text(WindowHandle hwnd) = 0;              // "" when none; never waits on the window
    virtual Rect get_window_rect(WindowHandle hwnd) = 0; // throws for a window that is gone
    // The window's client area in screen pixels (GetClientRect, then
    // ClientToScreen): what lies between its top and the window rectangle's
    // is the title bar and menu. Throws for a window that is gone.
    virtual Rect get_client_rect_on_screen(WindowHandle hwnd) = 0;
    virtual bool is_window(WindowHandle hwnd) = 0;
    virtual void enum_child_windows(WindowHandle hwnd,
                                    const std::function<bool(WindowHandle)> &visitor) = 0;
    virtual QString get_class_name(WindowHandle hwnd) = 0; // throws on failure
    // The text of an Edit window, also of another process (WM_GETTEXT, which
    // GetWindowText does not send across processes). Waits at most
    // `timeout_seconds` for the window's thread: WindowNotRespondingError
    // when it does not answer in time or Windows reports it hung; a plain
    // DesktopError when it cannot be read at all (gone, access denied).
    virtual QString get_edit_text(WindowHandle hwnd, double timeout_seconds) = 0;
    // Whether the window's thread takes a message that does nothing within
    // `timeout_seconds`. False at once when Windows already reports the
    // window hung, and for a window that is gone. Never throws.
    virtual bool window_answers(WindowHandle hwnd, double timeout_seconds) = 0;
    virtual bool set_process_dpi_aware() = 0; // false on failure
    // Waits for the window's thread to carry the command out, for a limited
    // time: WindowNotRespondingError when it does not answer.
    virtual void show_window(WindowHandle hwnd, ShowCommand command) = 0;
    virtual bool set_foreground_window(WindowHandle hwnd) = 0; // false when refused
    virtual WindowHandle get_foreground_window() = 0;
    // Whether the window takes mouse and keyboard input (IsWindowEnabled):
    // false for a main window disabled under a modal box, and for a window
    // that is gone. Never throws.
    virtual bool is_window_enabled(WindowHandle hwnd) = 0;
    // The top-level window right above `hwnd` in the z-order (GetWindow with
    // GW_HWNDPREV); 0 at the top and for a window that is gone. Never throws.
    virtual WindowHandle window_above(WindowHandle hwnd) = 0;
    // Whether the window is cloaked: shown as far as Windows' flags go, yet
    // not drawn (a window on another virtual desktop, a suspended app).
    // False when it cannot be told. Never throws.
    virtual bool is_window_cloaked(WindowHandle hwnd) = 0;
    // The top-level window that shows at a screen point (WindowFromPoint,
    // then its root ancestor); 0 when there is none. Failures throw.
    virtual WindowHandle window_from_point(int x, int y) = 0;
    // The window that has the keyboard focus on the GUI thread of `hwnd`
    // (GetGUIThreadInfo's focus window): where keys go while that thread's
    // window is in front. 0 when the thread has none (it is not the active
    // one, or nothing in it took the focus). Never waits on the window's
    // thread. Throws for a window that is gone.
    virtual WindowHandle gui_thread_focus(WindowHandle hwnd) = 0;

    // Input (WIN32_AVAILABLE). Failures throw.
    virtual void set_cursor_pos(int x, int y) = 0;
    // A left-button event at the point the cursor was last set to.
    virtual void mouse_event(unsigned flags) = 0;
    // The system's double-click time (GetDoubleClickTime): a second press
    // near the first within it is a double-click. Never throws.
    virtual double double_click_seconds() = 0;
    virtual void keybd_event(unsigned virtual_key, unsigned flags) = 0;

    // Clipboard (WIN32_AVAILABLE). Failures throw; close is the caller's duty.
    virtual void open_clipboard() = 0;
    virtual void empty_clipboard() = 0;
    virtual void set_clipboard_unicode_text(const QString &text) = 0;
    virtual void close_clipboard() = 0;

    // UI Automation (UIA_AVAILABLE). Failures throw, also when the target
    // does not answer within a few seconds or Windows reports its window
    // hung (WindowNotRespondingError).
    virtual UiaElementPtr uia_connect(WindowHandle hwnd, double timeout_seconds) = 0;
    virtual std::vector<UiaElementPtr> uia_edit_descendants(const UiaElementPtr &window) = 0;
    virtual QString uia_text(const UiaElementPtr &element) = 0; // "" when missing
    virtual Rect uia_bounding_rect(const UiaElementPtr &element) = 0;
    virtual void uia_set_focus(const UiaElementPtr &element) = 0;
    // What the element holds as its value (the Value pattern's value: an
    // Edit's text). None when the element has no value. Waits at most
    // `timeout_seconds`: WindowNotRespondingError when the target does not
    // answer in time; a plain DesktopError when it cannot be asked at all.
    virtual std::optional<QString> uia_value(const UiaElementPtr &element,
                                             double timeout_seconds) = 0;
    // Whether the element has the keyboard focus (its HasKeyboardFocus
    // property): keys typed now reach it. Waits at most `timeout_seconds`:
    // WindowNotRespondingError when the target does not answer in time; a
    // plain DesktopError when it cannot be asked at all.
    virtual bool uia_has_keyboard_focus(const UiaElementPtr &element, double timeout_seconds) = 0;

    // Screen grab (CAPTURE_AVAILABLE): exactly the rectangle, in desktop
    // coordinates, unclipped (what lies off every screen comes back black),
    // as a QImage::Format_RGB32 image of width x height. Failures throw.
    // Encoding it to PNG is shared code (files/png_writer.h).
    virtual QImage grab_screen_rect(int left, int top, int width, int height) = 0;

    // The shell's default action on a folder. False when it failed.
    virtual bool shell_open(const QString &path) = 0;

    // The tool's own window, the operator's view of a batch. GUI thread
    // only; none of them throws.
    // System-wide hotkeys of this thread: the Pause key pauses and resumes,
    // Shift+Pause stops. False when another program holds the chord.
    virtual bool register_hotkey(Hotkey key) = 0;
    virtual void unregister_hotkey(Hotkey key) = 0;
    // Called on the GUI thread for every registered hotkey pressed.
    virtual void set_hotkey_handler(std::function<void(Hotkey)> handler) = 0;
    // The progress on the window's taskbar button; done of total.
    virtual void set_taskbar_progress(WindowHandle hwnd, TaskbarState state, int done,
                                      int total) = 0;
    // Flashes the window's taskbar button until the window comes forward.
    virtual void flash_window(WindowHandle hwnd) = 0;

    // Time. Every fixed pause of the logic goes through sleep_seconds.
    virtual void sleep_seconds(double seconds) = 0;
    virtual double monotonic_seconds() = 0;
    virtual QTime local_time() = 0;
    // Held for as long as a folder scan or a batch runs.
    std::unique_ptr<FineTimerHold> hold_fine_timer() override = 0;

    // Power and session. Held for as long as a folder scan or a batch runs;
    // throws DesktopError when the system refuses.
    std::unique_ptr<KeepAwakeHold> hold_keep_awake() override = 0;
    // The desktop's one batch run: null while another copy of this tool
    // holds it. Never throws; a system that cannot be asked gives a hold.
    virtual std::unique_ptr<BatchRunHold> hold_batch_run() = 0;
    // Asked before every entry and around every grab, so it is cheap. Never
    // throws: what the probe cannot tell counts as available.
    virtual DesktopAvailability desktop_availability() = 0;
    // How often the desktop has gone away (locked, a secure desktop shown,
    // the session disconnected) since the first call, as the session's
    // notifications tell it: a lock that came and went between two looks
    // of desktop_availability() still counts. Grows only; 0 where no
    // notification reaches us. Never throws.
    virtual std::uint64_t desktop_away_count() = 0;
    // The integrity level of process `pid` against this process's. Never
    // throws; Unknown when neither could be read.
    virtual IntegrityOrder process_integrity_order(std::uint32_t pid) = 0;

    // Ends this process at once with `exit_code`: no destructor, no exit
    // handler, no other thread runs any further. For a close that a thread
    // stuck in a platform call would otherwise hold up for good.
    virtual void end_process(int exit_code) = 0;
};

// Probes the four facilities of this system, in the order WIN32, CAPTURE,
// PROCESS_LIST, UIA. Runs once, before the Qt application exists. Never fails:
// a facility that cannot be used gives false. All false off Windows.
CapabilityFlags probe_system_capabilities();

// The implementation for this system, reporting the given flags: the Windows
// one on Windows, elsewhere one whose flags are all false.
std::unique_ptr<DesktopOperations> make_system_desktop_operations(const CapabilityFlags &flags);
