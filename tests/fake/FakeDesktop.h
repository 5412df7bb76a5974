#pragma once
// A scriptable in-memory desktop for the tests: processes, top-level and
// descendant windows, UI Automation Edit elements, a clipboard, the
// foreground window, the cursor, the keyboard focus, a screen to grab and a
// virtual clock. Every call it receives is written to a transcript of compact
// lines ("SetForegroundWindow(7)", "Sleep(100)", "SetCursorPos(412,987)",
// "mouse_event(LEFTDOWN)", "keybd_event(VK_CONTROL,down)") that a test
// compares in one go.
//
// It behaves like Windows where the logic relies on it: a closed window fails
// GetWindowRect and GetClassName and is no window for IsWindow; another
// program can hold the clipboard open; the foreground request may be refused;
// a click focuses the Edit under the cursor, though the second press of a
// double-click does not; Ctrl+A, Ctrl+V and Enter reach the focused box of
// the foreground window only.
//
// Thread-safe: one internal mutex guards everything, and no visitor, hook or
// failure predicate is ever called while it is held, so the GUI thread and a
// worker thread may drive it at once and a hook may call back into it.
//
// Transcript line formats (handles and pids in decimal, Sleep in whole ms):
//   ProcessList  EnumWindows  IsWindowVisible(h)  GetWindowThreadProcessId(h)
//   IsWindowEnabled(h)  WindowAbove(h)  IsWindowCloaked(h)
//   GetWindowText(h)  GetWindowRect(h)  GetClientRect(h)  IsWindow(h)  EnumChildWindows(h)
//   GetClassName(h)  GetEditText(h)  WindowAnswers(h)  SetProcessDPIAware
//   ShowWindow(h,SW_RESTORE)
//   ShowWindow(h,SW_SHOWMAXIMIZED)  SetForegroundWindow(h)  GetForegroundWindow
//   SetCursorPos(x,y)  mouse_event(LEFTDOWN)  mouse_event(LEFTUP)
//   keybd_event(VK_CONTROL|A|V|VK_RETURN|0xNN,down|up)
//   OpenClipboard  EmptyClipboard  SetClipboardData(text)  CloseClipboard
//   UiaConnect(h,timeout)  UiaEditDescendants(h)  UiaText(eN)
//   UiaBoundingRect(eN)  UiaSetFocus(eN)  UiaValue(eN)  GrabScreen(l,t,w,h)  ShellOpen(path)
//   Sleep(ms)  WindowFromPoint(x,y)  GetGUIThreadInfo(h)  UiaHasKeyboardFocus(eN)
//   EndProcess(code)
// While the desktop is away (make_desktop_unavailable), a key or mouse event
// is recorded with "=dropped" appended.
// A call that fails (injected, or because Windows would fail it) is recorded
// with "=FAIL" appended, e.g. "GetWindowRect(7)=FAIL"; a foreground request
// that is not granted as "SetForegroundWindow(7)=refused". The time reads
// (monotonic_seconds, local_time), capabilities(), the fine timer and keep-awake
// holds, the desktop's availability and integrity levels are not recorded.

#include "target/DesktopOperations.h"

#include <QColor>
#include <QPoint>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

enum class FakeWindowState { Normal, Minimized, Maximized };

// How Kelvane's command boxes take a paste and show their text.
enum class FakeBoxMode {
    Normal,
    DropsFirstPaste, // the first paste after the mode is set is lost (busy application)
    NeverShowsText,  // pastes never reach the box; it keeps what it had
    TextUnreadable,  // the element has no value and WM_GETTEXT is refused (access denied)
    // Kelvane busy while the box is read back: the read-back runs into its
    // time limit (the clock advances by it) and fails as not answering; once
    // only (the next read and every probe get their answer), or for as long
    // as the mode holds (probes of the window get none either).
    ReadBackTimesOutOnce,
    ReadBackTimesOut,
    // Right after a paste reached the box, the keyboard focus moves to the
    // box's top-level window, as on a Kelvane that lost the front and took
    // it back in between (a click of the user elsewhere): its window's
    // default activation focuses the window itself, not the box. Keys then
    // reach no box, Enter included. Once (the first paste after the mode
    // is set), or after every paste.
    FocusStolenAfterFirstPaste,
    FocusStolenAfterEveryPaste,
};

// A top-level window as a test sets it up for FakeDesktop::add_window.
struct FakeWindowSetup {
    WindowHandle hwnd = 0; // 0: the next free handle
    std::uint32_t pid = 0;
    QString title;
    Rect rect;
    bool visible = true;
    FakeWindowState state = FakeWindowState::Normal;
    std::optional<Rect> maximized_rect; // where SW_SHOWMAXIMIZED puts it; unset: stays
    std::optional<QColor> color;        // paint colour on the screen; unset: from the handle
    // Stays above every other window, even one brought to the front (a
    // notification, an always-on-top program).
    bool topmost = false;
    // Draws each command it receives differently, as Kelvane draws its
    // displays: a block at (40,40)-(680,400) of the window (a tenth of
    // a full-HD window, so that two displays differ clearly) in a colour
    // made from the last command's text. Unset: one flat colour.
    bool shows_commands = false;
    // The title bar's height: the top of the window above its client
    // area, painted in a colour made from the title. 0: all client area.
    int caption_height = 0;
    // A live display: a clock block at (300,40)-(380,56) of the window
    // in a colour made from the virtual clock's whole second, the title
    // bar's colour made from the last command as well, and the window's
    // command boxes (its UI Automation Edit elements) drawn white with
    // their text as a strip in a colour made from it.
    bool live = false;
    // Takes input. A main window under a modal box is disabled: keys meant
    // for it reach no box.
    bool enabled = true;
    // Shown by its flags, not drawn (DWM cloaking): grabs do not see it.
    bool cloaked = false;
};

// A fine-timer or keep-awake hold that counts itself while it lives. The
// count is shared, so a hold let go after the fake is gone touches nothing
// of the fake.
template <typename Hold> class FakeCountedHold : public Hold
{
public:
    explicit FakeCountedHold(std::shared_ptr<std::atomic<int>> count) : count_(std::move(count))
    {
        ++*count_;
    }
    ~FakeCountedHold() override { --*count_; }

private:
    std::shared_ptr<std::atomic<int>> count_;
};

// The fake's UI Automation element: an Edit element of a window, or the
// window's own element (id 0). A fresh wrapper is handed out on every listing,
// as the real client does, so only the id tells two wrappers apart.
class FakeUiaElement : public UiaElement
{
public:
    FakeUiaElement(int id, WindowHandle window) : id(id), window(window) {}
    const int id;
    const WindowHandle window;
};

// What reached a command box: the box's text when Enter arrived while the
// box had the keyboard focus in the foreground window.
struct FakeCommand {
    WindowHandle window = 0;
    QString text;
    double at = 0.0; // the clock when Enter arrived; not compared
    bool operator==(const FakeCommand &o) const { return window == o.window && text == o.text; }
};

class FakeDesktop : public DesktopOperations
{
public:
    // Every facility is there unless a test says otherwise. Set before the
    // panel is built; the panel reads it once.
    CapabilityFlags flags{true, true, true, true};

    FakeDesktop();
    ~FakeDesktop() override;
    FakeDesktop(const FakeDesktop &) = delete;
    FakeDesktop &operator=(const FakeDesktop &) = delete;

    // ---- Scripting the desktop ------------------------------------------

    // Processes, listed in the order added.
    void add_process(std::uint32_t pid, std::optional<QString> image_name);
    // Listed with read_failed set, as a process that ended or denied access.
    void add_unreadable_process(std::uint32_t pid);
    void remove_process(std::uint32_t pid);

    // A top-level window, visited by EnumWindows after every window added
    // before it. Returns its handle.
    WindowHandle add_window(const FakeWindowSetup &window);
    WindowHandle add_window(std::uint32_t pid, const QString &title, const Rect &rect,
                            bool visible = true);
    // A descendant window of `parent` (top-level or itself a descendant),
    // visited by EnumChildWindows depth-first in the order added.
    WindowHandle add_child(WindowHandle parent, const QString &class_name, const Rect &rect,
                           std::optional<QColor> color = std::nullopt);
    // A UI Automation Edit element of the top-level window, listed in the
    // order added. Returns its id (1, 2, ...; "eN" in the transcript).
    // `native`: the descendant Edit window the element stands for, as
    // UI Automation's own Win32 proxy gives it; the two are then one box.
    int add_uia_edit(WindowHandle window, const QString &text, const Rect &rect,
                     WindowHandle native = 0);

    // Closes the window and its descendants; their handles turn stale and
    // their UI Automation elements unavailable.
    void close_window(WindowHandle hwnd);
    // Closes the window (if still open) and opens a copy of it under a new
    // handle, with copies of its descendants and elements (new handles and
    // ids, same order). Returns the new handle.
    WindowHandle reopen_window(WindowHandle hwnd);

    void set_window_rect(WindowHandle hwnd, const Rect &rect); // moves or resizes it
    void set_window_title(WindowHandle hwnd, const QString &title);
    void set_window_visible(WindowHandle hwnd, bool visible);
    void set_window_state(WindowHandle hwnd, FakeWindowState state);
    void set_window_enabled(WindowHandle hwnd, bool enabled);
    void set_window_cloaked(WindowHandle hwnd, bool cloaked);
    void set_maximized_rect(WindowHandle hwnd, const Rect &rect);
    // Moves a top-level window to the top of the z-order: EnumWindows visits it
    // first and the screen shows it over the others. SetForegroundWindow does
    // the same when it is granted.
    void raise_window(WindowHandle hwnd);

    void set_uia_text(int element_id, const QString &text);
    void set_uia_rect(int element_id, const Rect &rect);
    void set_uia_focus_fails(int element_id, bool fails);
    // The UI Automation connection then runs into its time limit: the clock
    // advances by the limit and the call fails.
    void set_uia_connect_times_out(bool times_out);

    // Another program holds the clipboard open: OpenClipboard fails with
    // Windows error 5 (access denied).
    void set_clipboard_held_by_other(bool held);
    // Applies to every command box from now on.
    void set_box_mode(FakeBoxMode mode);
    // The box keeps the text it sent with Enter, as a real Kelvane's may.
    void set_box_keeps_text(bool keeps);
    // The user (or another program) brings the window to the front, e.g. by
    // clicking into it: it takes the foreground, and keys go to it.
    void activate_window(WindowHandle hwnd);
    void set_foreground_refused(bool refused);
    // A press within this many seconds of the one before, within 2 pixels
    // of it, is a double-click: it activates the window under it, and
    // focuses no box (0.5 s by default, as on Windows).
    void set_double_click_seconds(double seconds);
    void set_shell_open_result(bool result);
    // Another program holds the chord: registering it fails.
    void set_hotkey_taken(Hotkey key, bool taken);
    // The user presses a hotkey: the handler runs on the calling thread,
    // as WM_HOTKEY does on the GUI thread. False when it is not registered.
    bool press_hotkey(Hotkey key);
    bool hotkey_registered(Hotkey key) const;
    // The monitors' rectangles; the grab is black outside all of them.
    // One 1920x1080 monitor at the origin by default.
    void set_screens(const std::vector<Rect> &screens);
    void set_local_time(const QTime &time); // local_time() then runs on with the clock
    // Windows at its default timer resolution: every pause lasts a whole
    // number of ticks (15.625 ms), rounded up. 0 (the default): exact pauses.
    // The transcript keeps the length asked for.
    void set_sleep_granularity(double seconds);
    // Commands that name no display: a window that shows commands keeps
    // showing the one before.
    void set_unknown_commands(const QStringList &texts);
    // Kelvane draws this display progressively, as a heavy display loads:
    // on Enter its area (the window less 40 pixels at the sides and the top
    // and 200 at the bottom, clear of the title and the command box) is
    // cleared to the window's colour, then filled band by band from the top
    // in `steps` equal steps until `seconds` of the clock have passed.
    // `endless`: it never settles; the whole area changes its colour every
    // seconds / steps, as an animation does. Unknown commands leave it alone.
    void set_display_drawing(const QString &command, double seconds, int steps = 10,
                             bool endless = false);
    // The live values of this display arrive from the plant's data server
    // `after_seconds` after its graphics are whole (at Enter, or when a
    // progressive drawing ends): then LATE_VALUES_AREA (2.4% of a 1920x1040
    // window) shows LATE_VALUES_COLOUR.
    void set_late_values(const QString &command, double after_seconds);
    // A mark on this display, drawn over it whenever it shows: a label's
    // text, a symbol in its colour, or, as large as the display, another
    // version of it. Relative to the window's top-left corner.
    void add_display_mark(const QString &command, const Rect &relative, const QColor &colour);
    void clear_display_marks();
    static constexpr Rect LATE_VALUES_AREA{800, 420, 1280, 520}; // relative to the window
    static inline const QColor LATE_VALUES_COLOUR{250, 220, 40};
    // A live value on the window (a clock, a changing number): a rectangle,
    // relative to the window's top-left corner, whose colour changes every
    // `period_seconds` of the clock, drawn over the display.
    void add_live_region(WindowHandle hwnd, const Rect &relative, double period_seconds);
    // Time passes outside any call of the logic (while a batch is paused, say).
    void advance_clock(double seconds);
    // The window stops answering its messages, as a hung program's does on
    // Windows: ShowWindow and UI Automation's focus on its elements wait out
    // their time limit (the clock advances by it) and fail with
    // WindowNotRespondingError. Calls that never wait for a window's thread
    // (window rectangles, titles, IsWindow, input, the grab) go on as before.
    // The read-back (GetEditText, UiaValue), UI Automation's rectangles and
    // texts of its elements and WindowAnswers fail at once, as Windows'
    // hung-window checks do.
    void set_window_hung(WindowHandle hwnd, bool hung);
    static constexpr double HUNG_WINDOW_WAIT_SECONDS = 2.0;
    // Hung as above for `seconds` of the clock from now, as Kelvane is while
    // it loads a heavy display; WindowAnswers within that time waits until
    // the end of it when its limit reaches that far.
    void set_window_hung_for(WindowHandle hwnd, double seconds);

    // ---- Power and session ----------------------------------------------

    // The desktop cannot be seen from now on, as when the workstation locks,
    // a UAC prompt takes the secure desktop or a remote session disconnects:
    // for `seconds` of the virtual clock, and at least until one
    // desktop_availability() has answered so (0 seconds: for that one call).
    // Meanwhile keys and clicks reach no window, foreground requests are
    // refused and the screen grabs black, as on Windows.
    void make_desktop_unavailable(const Reason &reason, double seconds);
    // The same, right after the `looks`-th desktop_availability() from now
    // has answered that the desktop is there: a lock between a look and
    // the step the look let through.
    void make_desktop_unavailable_after_look(int looks, const Reason &reason, double seconds);
    bool desktop_unavailable() const;
    // The desktop goes away when `line` is next recorded (a key of the
    // entry, say) and comes back `seconds` of the clock later, between two
    // looks: desktop_availability() never says so. Meanwhile keys and
    // clicks reach nothing (that event included) and the screen grabs
    // black. `counted`: the session's notifications tell it (a lock and an
    // unlock), and desktop_away_count() grows; not, as a remote session's
    // window minimised and restored, which only the black grab shows.
    void make_desktop_away_at(const QString &line, double seconds, bool counted);
    int availability_probes() const; // desktop_availability() calls so far
    // The system refuses to keep itself awake: hold_keep_awake throws.
    void set_keep_awake_refused(bool refused);
    int keep_awake_holds() const; // held now
    int keep_awake_taken() const; // taken in all
    // Batch runs held now: every copy of the tool on this desktop (every
    // panel on this fake) shares the one hold, like a named object of
    // the session.
    int batch_run_holds() const;
    // A process's integrity level against the tool's; NotHigher unless set.
    void set_integrity_order(std::uint32_t pid, IntegrityOrder order);

    // ---- Failures -------------------------------------------------------

    // The next `count` calls of `call` ("GetWindowRect", "OpenClipboard",
    // "Sleep", ...) fail: DesktopError with `message` (a default text when
    // empty), or false from SetProcessDPIAware / SetForegroundWindow.
    void fail_next(const QString &call, const QString &message = {}, int count = 1);
    // Every call whose transcript line satisfies `predicate` fails, until
    // clear_failures(). Called outside the mutex with the line without "=FAIL".
    void fail_when(std::function<bool(const QString &line)> predicate, const QString &message = {});
    void clear_failures();

    // ---- Hooks (called outside the mutex; may call back into the fake) ---

    // After every pause, with its length in seconds, once the clock has
    // advanced. May block, e.g. until the test lets go.
    void set_on_sleep(std::function<void(double seconds)> hook);
    // After every recorded call, with its transcript line.
    void set_on_call(std::function<void(const QString &line)> hook);

    // ---- Reading what happened ------------------------------------------

    QStringList transcript() const;
    QStringList take_transcript(); // returns and clears
    void clear_transcript();

    std::vector<FakeCommand> commands() const;
    // With false, the record of commands keeps per window only what the
    // screen shows of them (the last command, and the last known one), as
    // a long benchmark that never reads the record needs; commands() and
    // commands_for() then give only those.
    void set_keeps_all_commands(bool keeps);
    QStringList commands_for(WindowHandle window) const;
    // Text in the focused box that has not been sent with Enter yet.
    QString pending_box_text(WindowHandle window) const;
    // The focused box: "eN" for an element, "hN" for a descendant window, ""
    // when the keyboard focus is on no box.
    QString focused_box() const;
    // Keys the tool pressed and has not released, as transcript key names.
    QStringList keys_down() const;
    WindowHandle focused_window() const;

    QString clipboard_text() const;
    bool clipboard_open() const; // opened by the tool and not closed yet
    WindowHandle foreground() const;
    QPoint cursor() const;
    Rect window_rect(WindowHandle hwnd) const;
    FakeWindowState window_state(WindowHandle hwnd) const;
    bool window_alive(WindowHandle hwnd) const;
    QStringList shell_opened() const;
    int sleep_count() const;
    int fine_timer_holds() const;                        // held now
    double now() const;                                  // the virtual monotonic clock
    static int element_id(const UiaElementPtr &element); // -1 for none or foreign

    // ---- DesktopOperations ----------------------------------------------

    CapabilityFlags capabilities() const override;
    std::vector<ProcessEntry> list_processes() override;
    void enum_windows(const std::function<bool(WindowHandle)> &visitor) override;
    bool is_window_visible(WindowHandle hwnd) override;
    bool is_window_enabled(WindowHandle hwnd) override;
    WindowHandle window_above(WindowHandle hwnd) override;
    bool is_window_cloaked(WindowHandle hwnd) override;
    std::uint32_t get_window_thread_process_id(WindowHandle hwnd) override;
    QString get_window_text(WindowHandle hwnd) override;
    Rect get_window_rect(WindowHandle hwnd) override;
    Rect get_client_rect_on_screen(WindowHandle hwnd) override;
    bool is_window(WindowHandle hwnd) override;
    void enum_child_windows(WindowHandle hwnd,
                            const std::function<bool(WindowHandle)> &visitor) override;
    QString get_class_name(WindowHandle hwnd) override;
    QString get_edit_text(WindowHandle hwnd, double timeout_seconds) override;
    bool window_answers(WindowHandle hwnd, double timeout_seconds) override;
    bool set_process_dpi_aware() override;
    void show_window(WindowHandle hwnd, ShowCommand command) override;
    bool set_foreground_window(WindowHandle hwnd) override;
    WindowHandle get_foreground_window() override;
    void set_cursor_pos(int x, int y) override;
    void mouse_event(unsigned flags) override;
    double double_click_seconds() override; // not recorded
    void keybd_event(unsigned virtual_key, unsigned flags) override;
    void open_clipboard() override;
    void empty_clipboard() override;
    void set_clipboard_unicode_text(const QString &text) override;
    void close_clipboard() override;
    UiaElementPtr uia_connect(WindowHandle hwnd, double timeout_seconds) override;
    std::vector<UiaElementPtr> uia_edit_descendants(const UiaElementPtr &window) override;
    QString uia_text(const UiaElementPtr &element) override;
    Rect uia_bounding_rect(const UiaElementPtr &element) override;
    void uia_set_focus(const UiaElementPtr &element) override;
    std::optional<QString> uia_value(const UiaElementPtr &element, double timeout_seconds) override;
    QImage grab_screen_rect(int left, int top, int width, int height) override;
    bool shell_open(const QString &path) override;
    bool register_hotkey(Hotkey key) override;
    void unregister_hotkey(Hotkey key) override;
    void set_hotkey_handler(std::function<void(Hotkey)> handler) override;
    void set_taskbar_progress(WindowHandle hwnd, TaskbarState state, int done, int total) override;
    void flash_window(WindowHandle hwnd) override;
    void sleep_seconds(double seconds) override;
    double monotonic_seconds() override;
    QTime local_time() override;
    WindowHandle window_from_point(int x, int y) override;
    // One GUI thread per process: the focus of the process whose window is
    // in front (its box's Edit window, or the window itself when the focus
    // is on no box or on an element without one); 0 for any other process.
    WindowHandle gui_thread_focus(WindowHandle hwnd) override;
    bool uia_has_keyboard_focus(const UiaElementPtr &element, double timeout_seconds) override;
    std::unique_ptr<FineTimerHold> hold_fine_timer() override;
    std::unique_ptr<KeepAwakeHold> hold_keep_awake() override;
    std::unique_ptr<BatchRunHold> hold_batch_run() override;
    DesktopAvailability desktop_availability() override;
    std::uint64_t desktop_away_count() override;
    IntegrityOrder process_integrity_order(std::uint32_t pid) override;
    // Records the call and returns: the test process goes on.
    void end_process(int exit_code) override;

protected:
    // A window: what a test set up (its handle assigned, its rectangle and
    // state kept current), and what the fake keeps of it besides.
    struct Window : FakeWindowSetup {
        WindowHandle parent = 0; // 0 for a top-level window
        QString class_name;
        Rect restored_rect;
        bool alive = true;
        bool hung = false;
        double hung_until = 0; // on the clock; hung before it
    };
    struct Element {
        int id = 0;
        WindowHandle window = 0;
        QString text;
        Rect rect;
        bool focus_fails = false;
        WindowHandle native = 0;
    };
    struct Process {
        std::uint32_t pid = 0;
        std::optional<QString> image_name;
        bool read_failed = false;
    };
    struct Failure {
        QString call;
        QString message;
        int count = 0;
    };
    struct Predicate {
        std::function<bool(const QString &)> predicate;
        QString message;
    };

    // Whether an injected failure hits this call; consumes fail_next. Must be
    // called without the mutex held.
    std::optional<QString> injected_failure(const QString &call, const QString &line);
    // Records "line=FAIL", tells the call hook and throws.
    [[noreturn]] void fail(const QString &line, const QString &message);
    // When `hwnd` is a hung window: waits out the limit on the clock, then
    // fails like fail() with WindowNotRespondingError.
    // `waits`: the limit of the call, which Windows' own hung check skips.
    void wait_for_window_thread(const QString &line, WindowHandle hwnd,
                                double waits = HUNG_WINDOW_WAIT_SECONDS);
    bool hung_locked(const Window &w) const;
    WindowHandle window_of_element(int id); // 0 for none; takes the mutex
    WindowHandle top_level_locked(WindowHandle hwnd) const;
    // The read-back of a box in `window` under the box mode: fails (after
    // `timeout` of the clock) when the mode or a hung window says so.
    void check_read_back(const QString &line, WindowHandle window, double timeout);
    // Ends the call with fail() when an injected failure hits it.
    void check_injected(const QString &call, const QString &line);
    // Records the line, reads the answer under the mutex, then tells the hook.
    template <typename Read> auto answer(const QString &line, Read read) -> decltype(read());
    // The same for a call on element `id`, whose answer `read` takes from the
    // element; fails as UI Automation does when the element's window has
    // closed.
    template <typename Read>
    auto answer_from_element(int id, const QString &line, const QString &call, Read read)
        -> decltype(read(std::declval<const Element &>()));
    // Records a line; the caller holds the mutex.
    void record_locked(const QString &line);
    // Tells the call hook; the caller does not hold the mutex.
    void notify(const QString &line);
    // Throws unless `hwnd` names a live window: the Windows error for a stale
    // handle. Takes and releases the mutex.
    void require_alive(const QString &line, WindowHandle hwnd);

    // Without keeps_all_commands_, after a command arrived: drops what the
    // screen no longer shows of its window's commands. Under the mutex.
    void forget_hidden_commands();
    Window *find_window_locked(WindowHandle hwnd);
    const Window *find_window_locked(WindowHandle hwnd) const;
    Element *find_element_locked(int id);
    WindowHandle new_handle_locked();
    void raise_locked(WindowHandle hwnd);
    WindowHandle top_window_at_locked(QPoint at) const;
    void click_locked(QPoint at);
    QString box_key_locked() const;                   // the focused box if keys reach it, else ""
    static QString element_box_key(const Element &e); // "eN", or "hN" of its native window

    mutable std::mutex mutex_;
    std::vector<Process> processes_;
    std::vector<Window> windows_;       // in creation order
    std::vector<WindowHandle> z_order_; // top-level windows, top first
    std::vector<Element> elements_;
    WindowHandle next_handle_ = 1;
    int next_element_ = 1;

    QStringList transcript_;
    std::vector<Failure> fail_next_;
    std::vector<Predicate> predicates_;
    std::function<void(double)> on_sleep_;
    std::function<void(const QString &)> on_call_;

    bool uia_times_out_ = false;
    bool clipboard_held_ = false;
    bool clipboard_open_ = false;
    QString clipboard_;
    bool foreground_refused_ = false;
    bool shell_result_ = true;
    QStringList shell_opened_;
    std::set<Hotkey> hotkeys_registered_;
    std::set<Hotkey> hotkeys_taken_;
    std::function<void(Hotkey)> hotkey_handler_;
    std::vector<Rect> screens_;
    WindowHandle foreground_ = 0;
    QPoint cursor_;
    double double_click_seconds_ = 0.5;
    std::optional<std::pair<double, QPoint>> last_press_; // when and where

    // Keyboard: each window's focused box (kept while another window is in
    // front, as Windows does), the box texts, the modifier state. Keys go to
    // the foreground window's box.
    std::map<WindowHandle, QString> last_box_;
    std::map<QString, QString> box_text_;
    std::map<QString, bool> box_selected_;
    bool ctrl_down_ = false;
    std::vector<unsigned> keys_down_; // in the order pressed
    FakeBoxMode box_mode_ = FakeBoxMode::Normal;
    bool box_keeps_text_ = false;
    bool keeps_all_commands_ = true;
    bool first_paste_dropped_ = false;
    bool focus_stolen_ = false; // FocusStolenAfterFirstPaste has struck
    bool read_back_timed_out_ = false;
    std::vector<FakeCommand> commands_;

    struct Drawing {
        double seconds = 0.0;
        int steps = 1;
        bool endless = false;
    };
    std::map<QString, Drawing> drawings_;
    struct DisplayMark {
        QString command;
        Rect relative;
        QColor colour;
    };
    std::vector<DisplayMark> display_marks_;
    struct LiveRegion {
        WindowHandle hwnd = 0;
        Rect relative;
        double period = 1.0;
    };
    std::vector<LiveRegion> live_regions_;
    std::map<QString, double> late_values_; // display -> seconds after its graphics
    double clock_ = 1000.0;
    double sleep_granularity_ = 0.0;
    QStringList unknown_commands_;
    int sleeps_ = 0;
    // Shared with the holds, which may outlive the fake.
    std::shared_ptr<std::atomic<int>> fine_timer_holds_ = std::make_shared<std::atomic<int>>(0);
    QTime local_base_ = QTime(12, 0, 0);
    double local_base_clock_ = 1000.0;

    // The session (fake_session.cpp). The desktop is away while the reason
    // is set and either the clock is before the end or no probe saw it yet.
    bool desktop_away_locked() const;
    // Away as desktop_away_locked() says, or away briefly (make_desktop_away_at).
    bool input_away_locked() const;
    void start_brief_away_locked(const QString &line);
    std::optional<Reason> away_reason_;
    double away_until_ = 0;
    bool away_seen_ = false;
    int availability_probes_ = 0;
    int away_after_looks_ = 0; // 0: none scheduled
    Reason away_after_reason_;
    double away_after_seconds_ = 0;
    QString brief_away_line_; // make_desktop_away_at
    double brief_away_seconds_ = 0;
    bool brief_away_counted_ = false;
    double brief_away_until_ = -1;
    std::uint64_t away_count_ = 0;
    bool keep_awake_refused_ = false;
    int keep_awake_taken_ = 0;
    std::shared_ptr<std::atomic<int>> keep_awake_holds_ = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> batch_run_holds_ = std::make_shared<std::atomic<int>>(0);
    std::map<std::uint32_t, IntegrityOrder> integrity_;
};
