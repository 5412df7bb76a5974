/*
 * Simulates a Windows desktop in memory for tests: processes, windows, input, clipboard, UI
 * Automation, screen grabs and a clock that moves without real waiting. Scripting methods set the
 * state up; the usual simulated call then asks for an injected failure, reads or changes that
 * state under one mutex, adds its line to the transcript and finally runs the call hook. Hooks,
 * visitors and predicates run with the mutex released, so they may call back into the fake.
 * Methods ending in _locked expect the caller to hold the mutex, while fail, notify and the check
 * helpers take it themselves and must be entered without it. Clicks, focus and keys meet in box
 * keys, which lead from a window to the text pasted into its box and on to the commands and the
 * painted picture.
 */
#include "fake/FakeDesktop.h"

#include <QPoint>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace {

// What a test reads out of the desktop shares no data with what the worker
// thread keeps writing: Qt's implicitly shared strings and lists would
// otherwise cross threads, the copy's release racing the worker's append.
QString unshared(const QString &text)
{
    // Building from pointer and length copies the characters; returning the argument itself would
    // only raise the reference count of the shared data.
    return QString(text.constData(), text.size());
}

// Copying the list alone would still share each string's data, so the strings are copied one by
// one into a fresh list.
QStringList unshared(const QStringList &lines)
{
    QStringList out;
    out.reserve(lines.size());
    for (const QString &line : lines)
        out.append(unshared(line));
    return out;
}

using Guard = std::lock_guard<std::mutex>;

// Decimal form of a handle, used in transcript lines and in box keys. box_key_locked and
// gui_thread_focus parse it back with toULongLong, so a change of base here must be made there
// too.
QString h(WindowHandle hwnd)
{
    return QString::number(static_cast<qulonglong>(hwnd));
}

// Gives lines such as "IsWindow(5)". Error paths cut the call's name back out at the first "(", so
// a name must not contain one.
QString call_line(const char *name, WindowHandle hwnd)
{
    return QStringLiteral("%1(%2)").arg(QLatin1String(name), h(hwnd));
}

QString key_name(unsigned vk)
{
    switch (vk) {
    case VK_CONTROL_KEY:
        return QStringLiteral("VK_CONTROL");
    case VK_RETURN_KEY:
        return QStringLiteral("VK_RETURN");
    case VK_A_KEY:
        return QStringLiteral("A");
    case VK_V_KEY:
        return QStringLiteral("V");
    default:
        // Padded to two hex digits, so key 9 reads "0x09".
        return QStringLiteral("0x%1").arg(vk, 2, 16, QLatin1Char('0'));
    }
}

// Joins the flag names with "|", so a press and release in one call reads "LEFTDOWN|LEFTUP". Bits
// without a name share one hex part at the end, and no flags at all give "0x0" rather than an
// empty string.
QString mouse_name(unsigned flags)
{
    QStringList parts;
    if (flags & MOUSEEVENTF_LEFTDOWN_FLAG)
        parts << QStringLiteral("LEFTDOWN");
    if (flags & MOUSEEVENTF_LEFTUP_FLAG)
        parts << QStringLiteral("LEFTUP");
    const unsigned rest = flags & ~unsigned(MOUSEEVENTF_LEFTDOWN_FLAG | MOUSEEVENTF_LEFTUP_FLAG);
    if (rest || parts.isEmpty())
        parts << QStringLiteral("0x%1").arg(rest, 0, 16);
    return parts.join(QLatin1Char('|'));
}

// Left and top edges belong to the rectangle, right and bottom do not: with edges 0 and 1920, x =
// 1919 is inside and 1920 is outside. Adjoining rectangles therefore never both claim a point.
bool contains(const Rect &r, QPoint p)
{
    return p.x() >= r.left && p.x() < r.right && p.y() >= r.top && p.y() < r.bottom;
}

QString stale_handle(const QString &call)
{
    return QStringLiteral("%1 failed: Invalid window handle. (1400)").arg(call);
}

QString element_gone(const QString &call)
{
    return QStringLiteral("%1 failed: The element is not available. (0x80040201)").arg(call);
}

// Where a minimized window sits: 160 by 28 pixels, far outside the default screen. The place to
// come back to is kept apart, in restored_rect.
const Rect MINIMIZED_RECT{-32000, -32000, -31840, -31972};

} // namespace

// Starts with one 1920 by 1080 screen at the origin, until set_screens replaces it.
FakeDesktop::FakeDesktop() : screens_{Rect{0, 0, 1920, 1080}} {}

FakeDesktop::~FakeDesktop() = default;

// ---- Scripting -------------------------------------------------------------

void FakeDesktop::add_process(std::uint32_t pid, std::optional<QString> image_name)
{
    Guard g(mutex_);
    processes_.push_back(Process{pid, std::move(image_name), false});
}

// The process stays in the list, but list_processes reports it without a name and with its
// read-failure flag set, which differs from a process that merely has no name.
void FakeDesktop::add_unreadable_process(std::uint32_t pid)
{
    Guard g(mutex_);
    processes_.push_back(Process{pid, std::nullopt, true});
}

void FakeDesktop::remove_process(std::uint32_t pid)
{
    Guard g(mutex_);
    // Drops each entry with this id. Windows that carry the id stay as they are.
    processes_.erase(std::remove_if(processes_.begin(), processes_.end(),
                                    [pid](const Process &p) { return p.pid == pid; }),
                     processes_.end());
}

// Needs the mutex held. The counter only grows, so the handle of a closed window is not handed out
// again.
WindowHandle FakeDesktop::new_handle_locked()
{
    return next_handle_++;
}

// Adds a window below those already in the z-order, or at the very front if it is topmost. A zero
// handle in the setup asks for a fresh one; a handle of the test's own choice must be unused, and
// one that belonged to a closed window still counts as used.
WindowHandle FakeDesktop::add_window(const FakeWindowSetup &window)
{
    Guard g(mutex_);
    Window w;
    // Copies just the setup part of the window; the fields Window adds to it keep their defaults.
    static_cast<FakeWindowSetup &>(w) = window;
    if (window.hwnd) {
        // A logic_error marks a mistake in the test script. Simulated desktop failures are thrown
        // as DesktopError or WindowNotRespondingError instead.
        if (find_window_locked(window.hwnd))
            throw std::logic_error("FakeDesktop: window handle used twice");
        // Moves the counter past a chosen handle so that later fresh ones cannot collide with it:
        // with 101 next, choosing 500 makes 501 next, while choosing 50 leaves 101.
        next_handle_ = std::max(next_handle_, window.hwnd + 1);
    } else {
        w.hwnd = new_handle_locked();
    }
    // The given rectangle is the normal position even if the window starts minimized or maximized,
    // so restoring it later leads there.
    w.restored_rect = window.rect;
    if (window.state == FakeWindowState::Minimized)
        w.rect = MINIMIZED_RECT;
    else if (window.state == FakeWindowState::Maximized && window.maximized_rect)
        w.rect = *window.maximized_rect;
    windows_.push_back(w);
    z_order_.push_back(w.hwnd);
    // Must follow both insertions: raise_locked looks the handle up in z_order_ and reads the
    // topmost flag from windows_.
    if (w.topmost)
        raise_locked(w.hwnd);
    return w.hwnd;
}

WindowHandle FakeDesktop::add_window(std::uint32_t pid, const QString &title, const Rect &rect,
                                     bool visible)
{
    FakeWindowSetup window;
    window.pid = pid;
    window.title = title;
    window.rect = rect;
    window.visible = visible;
    return add_window(window);
}

// Adds a child that takes over its parent's process and alive state. Its rectangle is in screen
// coordinates, not relative to the parent. Children do not enter the z-order and are reached
// through their parent instead.
WindowHandle FakeDesktop::add_child(WindowHandle parent, const QString &class_name,
                                    const Rect &rect, std::optional<QColor> color)
{
    Guard g(mutex_);
    const Window *p = find_window_locked(parent);
    if (!p)
        throw std::logic_error("FakeDesktop: no such parent window");
    Window w;
    w.hwnd = new_handle_locked();
    w.parent = parent;
    // The parent's fields are read before the push_back below, which may move the vector's
    // contents and leave p dangling.
    w.pid = p->pid;
    w.alive = p->alive;
    w.class_name = class_name;
    w.rect = rect;
    w.restored_rect = rect;
    w.color = color;
    // Appending keeps parents ahead of their children in windows_. click_locked, reopen_window and
    // grab_screen_rect rely on that to collect descendants in one pass.
    windows_.push_back(w);
    return w.hwnd;
}

// Adds an edit element, with its rectangle in screen coordinates, and returns the id the other uia
// methods know it by. If native names a child window, the element and that child share one box of
// text; zero gives the element a box of its own.
int FakeDesktop::add_uia_edit(WindowHandle window, const QString &text, const Rect &rect,
                              WindowHandle native)
{
    Guard g(mutex_);
    if (!find_window_locked(window) || (native && !find_window_locked(native)))
        throw std::logic_error("FakeDesktop: no such window for the element");
    const int id = next_element_++;
    elements_.push_back(Element{id, window, text, rect, false, native});
    return id;
}

// Marks the window and its descendants dead but keeps their records, so a stale handle can still
// be recognised and reopen_window has something to copy. An unknown handle changes nothing.
void FakeDesktop::close_window(WindowHandle hwnd)
{
    Guard g(mutex_);
    std::vector<WindowHandle> doomed{hwnd};
    // The list grows while it is walked, hence the index instead of iterators. For window 1 with
    // child 2 and grandchild 3 it goes from {1} to {1,2} to {1,2,3}, and each gets its turn to be
    // marked dead.
    for (std::size_t i = 0; i < doomed.size(); ++i) {
        for (Window &w : windows_) {
            if (w.hwnd == doomed[i])
                w.alive = false;
            else if (w.parent == doomed[i])
                doomed.push_back(w.hwnd);
        }
    }
    z_order_.erase(std::remove(z_order_.begin(), z_order_.end(), hwnd), z_order_.end());
    // No other window takes over: the foreground stays 0 until something is activated.
    if (foreground_ == hwnd)
        foreground_ = 0;
}

// Closes the window and builds a living copy of it, its descendants and its elements under new
// handles and ids; the old handle stays dead. The copy does not get the foreground.
WindowHandle FakeDesktop::reopen_window(WindowHandle hwnd)
{
    // Has to come before the guard below, because close_window locks the same non-recursive mutex.
    close_window(hwnd);
    Guard g(mutex_);
    const Window *old = find_window_locked(hwnd);
    if (!old)
        throw std::logic_error("FakeDesktop: no such window to reopen");
    // Copied by value, since the push_back below may invalidate old.
    Window copy = *old;
    copy.hwnd = new_handle_locked();
    copy.alive = true;
    windows_.push_back(copy);
    z_order_.push_back(copy.hwnd);

    // Descendants in creation order, so each parent is copied before its children.
    std::map<WindowHandle, WindowHandle> renamed{{hwnd, copy.hwnd}};
    // Fixed before the loop, so the copies appended during it are not visited themselves.
    const std::size_t count = windows_.size();
    for (std::size_t i = 0; i < count; ++i) {
        // A copy rather than a reference, because the loop appends to the vector it reads from.
        const Window w = windows_[i];
        auto parent = renamed.find(w.parent);
        if (w.parent == 0 || parent == renamed.end())
            continue;
        Window child = w;
        child.hwnd = new_handle_locked();
        child.parent = parent->second;
        child.alive = true;
        // Entered so that this child's own children find their new parent. If window 5 reopens as
        // 9, its child 6 becomes 10 under 9, and a grandchild under 6 becomes 11 under 10.
        renamed[w.hwnd] = child.hwnd;
        windows_.push_back(child);
    }
    const std::size_t element_count = elements_.size();
    for (std::size_t i = 0; i < element_count; ++i) {
        if (elements_[i].window != hwnd)
            continue;
        Element e = elements_[i];
        // Box text is stored by element id or child handle, so new ids and handles also mean that
        // the reopened window's boxes start out empty.
        e.id = next_element_++;
        e.window = copy.hwnd;
        // An element tied to a copied child follows that child to its new handle; any other native
        // handle is kept.
        if (const auto native = renamed.find(e.native); e.native && native != renamed.end())
            e.native = native->second;
        elements_.push_back(e);
    }
    return copy.hwnd;
}

// Moves the window. Only in the normal state does the new place also become the one to restore to;
// a minimized or maximized window keeps its earlier normal place.
void FakeDesktop::set_window_rect(WindowHandle hwnd, const Rect &rect)
{
    Guard g(mutex_);
    if (Window *w = find_window_locked(hwnd)) {
        w->rect = rect;
        if (w->state == FakeWindowState::Normal)
            w->restored_rect = rect;
    }
}

void FakeDesktop::set_window_title(WindowHandle hwnd, const QString &title)
{
    Guard g(mutex_);
    if (Window *w = find_window_locked(hwnd))
        w->title = title;
}

void FakeDesktop::set_window_visible(WindowHandle hwnd, bool visible)
{
    Guard g(mutex_);
    if (Window *w = find_window_locked(hwnd))
        w->visible = visible;
}

void FakeDesktop::set_window_enabled(WindowHandle hwnd, bool enabled)
{
    Guard g(mutex_);
    if (Window *w = find_window_locked(hwnd))
        w->enabled = enabled;
}

void FakeDesktop::set_window_cloaked(WindowHandle hwnd, bool cloaked)
{
    Guard g(mutex_);
    if (Window *w = find_window_locked(hwnd))
        w->cloaked = cloaked;
}

// Changes the state as a user would, with no transcript line. Going from normal at 100..500 to
// minimized, then maximized, then normal again ends at 100..500, because the normal place is saved
// only on leaving the normal state.
void FakeDesktop::set_window_state(WindowHandle hwnd, FakeWindowState state)
{
    Guard g(mutex_);
    Window *w = find_window_locked(hwnd);
    // Without this return, setting Normal on a normal window would first save and then reload its
    // rectangle, and a repeat of Maximized could jump to a newly set maximized rectangle.
    if (!w || w->state == state)
        return;
    if (w->state == FakeWindowState::Normal)
        w->restored_rect = w->rect;
    w->state = state;
    if (state == FakeWindowState::Normal)
        w->rect = w->restored_rect;
    else if (state == FakeWindowState::Minimized)
        w->rect = MINIMIZED_RECT;
    else
        w->rect = w->maximized_rect.value_or(w->restored_rect);
}

// Only stores the rectangle. It takes effect the next time the window is maximized, or when
// show_window asks to maximize a window that already is.
void FakeDesktop::set_maximized_rect(WindowHandle hwnd, const Rect &rect)
{
    Guard g(mutex_);
    if (Window *w = find_window_locked(hwnd))
        w->maximized_rect = rect;
}

void FakeDesktop::raise_window(WindowHandle hwnd)
{
    Guard g(mutex_);
    raise_locked(hwnd);
}

// Moves a window to the front of z_order_, whose first entry is the topmost one. A window without
// the topmost flag stops below the leading topmost ones: raising B in [T, A, B] with T topmost
// gives [T, B, A]. Handles outside the z-order, such as children, are ignored.
void FakeDesktop::raise_locked(WindowHandle hwnd)
{
    auto it = std::find(z_order_.begin(), z_order_.end(), hwnd);
    if (it == z_order_.end())
        return;
    // Erased first, so that the search below does not meet the window itself and the insert leaves
    // no duplicate.
    z_order_.erase(it);
    // Always-on-top windows stay above the others.
    auto top = z_order_.begin();
    const Window *w = find_window_locked(hwnd);
    if (!w || !w->topmost) {
        while (top != z_order_.end()) {
            const Window *above = find_window_locked(*top);
            if (!above || !above->topmost)
                break;
            ++top;
        }
    }
    z_order_.insert(top, hwnd);
}

// The first hit from the front wins, and 0 means that no window covers the point. Children are not
// considered; click_locked looks inside the window on its own.
WindowHandle FakeDesktop::top_window_at_locked(QPoint at) const
{
    for (WindowHandle hwnd : z_order_) {
        const Window *w = find_window_locked(hwnd);
        if (w && w->alive && w->visible && w->state != FakeWindowState::Minimized &&
            contains(w->rect, at))
            return hwnd;
    }
    return 0;
}

// Sets the text uia_text returns. What was pasted into the box is kept apart, in box_text_, and is
// what uia_value reads. An unknown id is ignored.
void FakeDesktop::set_uia_text(int element_id, const QString &text)
{
    Guard g(mutex_);
    if (Element *e = find_element_locked(element_id))
        e->text = text;
}

void FakeDesktop::set_uia_rect(int element_id, const Rect &rect)
{
    Guard g(mutex_);
    if (Element *e = find_element_locked(element_id))
        e->rect = rect;
}

// Makes uia_set_focus throw for this element, leaving foreground and box focus as they were.
void FakeDesktop::set_uia_focus_fails(int element_id, bool fails)
{
    Guard g(mutex_);
    if (Element *e = find_element_locked(element_id))
        e->focus_fails = fails;
}

// While set, uia_connect uses up its whole timeout on the clock and then fails, even for a window
// that is open.
void FakeDesktop::set_uia_connect_times_out(bool times_out)
{
    Guard g(mutex_);
    uia_times_out_ = times_out;
}

// Plays another program that keeps the clipboard open: open_clipboard fails, and a paste keystroke
// puts nothing into the box.
void FakeDesktop::set_clipboard_held_by_other(bool held)
{
    Guard g(mutex_);
    clipboard_held_ = held;
}

void FakeDesktop::set_box_mode(FakeBoxMode mode)
{
    Guard g(mutex_);
    box_mode_ = mode;
    // Clearing these markers re-arms the modes that act a single time, so setting the same mode
    // again makes its fault happen again.
    first_paste_dropped_ = false;
    focus_stolen_ = false;
    read_back_timed_out_ = false;
}

// Brings a window to the front without a transcript line and regardless of set_foreground_refused,
// as when the user switches windows.
void FakeDesktop::activate_window(WindowHandle hwnd)
{
    Guard g(mutex_);
    const Window *w = find_window_locked(hwnd);
    if (!w || !w->alive || w->parent != 0)
        throw std::logic_error("FakeDesktop: no such top-level window to activate");
    foreground_ = hwnd;
    raise_locked(hwnd);
}

// Affects set_foreground_window alone. A click, uia_set_focus and activate_window still move the
// foreground.
void FakeDesktop::set_foreground_refused(bool refused)
{
    Guard g(mutex_);
    foreground_refused_ = refused;
}

void FakeDesktop::set_double_click_seconds(double seconds)
{
    Guard g(mutex_);
    double_click_seconds_ = seconds;
}

double FakeDesktop::double_click_seconds()
{
    Guard g(mutex_);
    return double_click_seconds_;
}

// Hangs the window until this is called again with false. set_window_hung_for hangs it for a
// stretch of clock time instead, and either one is enough for hung_locked.
void FakeDesktop::set_window_hung(WindowHandle hwnd, bool hung)
{
    Guard g(mutex_);
    if (Window *w = find_window_locked(hwnd))
        w->hung = hung;
}

void FakeDesktop::set_window_hung_for(WindowHandle hwnd, double seconds)
{
    Guard g(mutex_);
    // Kept as a moment on the fake clock, so sleeps and charged timeouts bring the window back to
    // life without another call.
    if (Window *w = find_window_locked(hwnd))
        w->hung_until = clock_ + seconds;
}

void FakeDesktop::set_shell_open_result(bool result)
{
    Guard g(mutex_);
    shell_result_ = result;
}

// Replaces the whole set of screens. grab_screen_rect leaves pixels black where no screen lies.
void FakeDesktop::set_screens(const std::vector<Rect> &screens)
{
    Guard g(mutex_);
    screens_ = screens;
}

// Makes sleeps last whole multiples of this many seconds, rounded up. Zero or less gives exact
// sleeps.
void FakeDesktop::set_sleep_granularity(double seconds)
{
    Guard g(mutex_);
    sleep_granularity_ = seconds;
}

// Decides whether the text stays in the box after Return. If it stays, a later paste is added to
// it unless Ctrl+A came first.
void FakeDesktop::set_box_keeps_text(bool keeps)
{
    Guard g(mutex_);
    box_keeps_text_ = keeps;
}

// Commands in this list are still recorded when entered, but they do not change the window's
// display, which goes on showing the last known command.
void FakeDesktop::set_unknown_commands(const QStringList &texts)
{
    Guard g(mutex_);
    unknown_commands_ = texts;
}

// Makes the display take time to show this command: it fills from the top in equal steps over the
// given seconds, or, if endless, keeps changing colour at each step.
void FakeDesktop::set_display_drawing(const QString &command, double seconds, int steps,
                                      bool endless)
{
    Guard g(mutex_);
    // At least one step, because grab_screen_rect divides by the count.
    drawings_[command] = Drawing{seconds, std::max(1, steps), endless};
}

// The delay counts from the end of the command's drawing, or from the command itself if it has no
// drawing time.
void FakeDesktop::set_late_values(const QString &command, double after_seconds)
{
    Guard g(mutex_);
    late_values_[command] = after_seconds;
}

// Adds a coloured patch, placed relative to the window's top left corner, that is painted while
// this command is the one on display.
void FakeDesktop::add_display_mark(const QString &command, const Rect &relative,
                                   const QColor &colour)
{
    Guard g(mutex_);
    display_marks_.push_back(DisplayMark{command, relative, colour});
}

void FakeDesktop::clear_display_marks()
{
    Guard g(mutex_);
    display_marks_.clear();
}

// Adds a patch whose colour changes once per period, whatever the window shows. The period divides
// the clock, so it must be above zero.
void FakeDesktop::add_live_region(WindowHandle hwnd, const Rect &relative, double period_seconds)
{
    Guard g(mutex_);
    live_regions_.push_back(LiveRegion{hwnd, relative, period_seconds});
}

// Moves time forward without a transcript line, a counted sleep or the sleep hook.
void FakeDesktop::advance_clock(double seconds)
{
    Guard g(mutex_);
    clock_ += seconds;
}

void FakeDesktop::set_local_time(const QTime &time)
{
    Guard g(mutex_);
    local_base_ = time;
    // Remembers at which clock reading this time of day held; local_time adds what has passed
    // since.
    local_base_clock_ = clock_;
}

// ---- Failures --------------------------------------------------------------

void FakeDesktop::fail_next(const QString &call, const QString &message, int count)
{
    Guard g(mutex_);
    fail_next_.push_back(Failure{call, message, count});
}

// The predicate sees the whole transcript line, arguments included, and stays in force until
// clear_failures.
void FakeDesktop::fail_when(std::function<bool(const QString &)> predicate, const QString &message)
{
    Guard g(mutex_);
    predicates_.push_back(Predicate{std::move(predicate), message});
}

void FakeDesktop::clear_failures()
{
    Guard g(mutex_);
    fail_next_.clear();
    predicates_.clear();
}

// Returns the message to fail with, or nothing. Failures queued by name come first, in the order
// they were added, and use up one count; the predicates are asked only if none of them matches.
std::optional<QString> FakeDesktop::injected_failure(const QString &call, const QString &line)
{
    std::vector<Predicate> predicates;
    {
        Guard g(mutex_);
        for (auto it = fail_next_.begin(); it != fail_next_.end(); ++it) {
            if (it->call != call)
                continue;
            // Taken out before the erase below, which may destroy the entry.
            QString message = it->message;
            // With a count of 2, the first call leaves 1 and the second removes the entry. A count
            // of 0 still fails once, because it is lowered before it is compared.
            if (--it->count <= 0)
                fail_next_.erase(it);
            return message.isEmpty() ? QStringLiteral("%1 failed").arg(call) : message;
        }
        // Copied so that the predicates run without the mutex and may question the fake
        // themselves.
        predicates = predicates_;
    }
    for (const Predicate &p : predicates) {
        if (p.predicate(line))
            return p.message.isEmpty() ? QStringLiteral("%1 failed").arg(call) : p.message;
    }
    return std::nullopt;
}

// Records the line with "=FAIL", runs the hook and throws, so control does not return to the
// caller. It takes the mutex itself, which is why callers note the problem in a local variable and
// call this after their own guard has ended.
void FakeDesktop::fail(const QString &line, const QString &message)
{
    const QString failed = line + QStringLiteral("=FAIL");
    {
        Guard g(mutex_);
        record_locked(failed);
    }
    notify(failed);
    throw DesktopError(message);
}

// Called before a method touches any state, so an injected failure leaves the desktop as it was,
// apart from the transcript.
void FakeDesktop::check_injected(const QString &call, const QString &line)
{
    if (auto f = injected_failure(call, line))
        fail(line, *f);
}

// Records the line and takes the reading under one lock, so no other thread can change the state
// between the two. The read function runs with the mutex held and may therefore use _locked
// helpers but not the public methods. Its result type must be default-constructible.
template <typename Read>
auto FakeDesktop::answer(const QString &line, Read read) -> decltype(read())
{
    decltype(read()) value;
    {
        Guard g(mutex_);
        record_locked(line);
        value = read();
    }
    // After the reading: whatever the hook changes shows in later calls and not in this value.
    notify(line);
    return value;
}

// Like answer, for a reading from one element. Whether the element exists and its window is alive
// is checked under the same lock as the reading, so a window closed in between cannot be read.
template <typename Read>
auto FakeDesktop::answer_from_element(int id, const QString &line, const QString &call, Read read)
    -> decltype(read(std::declval<const Element &>()))
{
    // Empty means the element is gone. uia_value's own result is optional too, so there an engaged
    // outer value holding an empty inner one means that the text is unreadable, not that the
    // element has vanished.
    std::optional<decltype(read(std::declval<const Element &>()))> value;
    {
        Guard g(mutex_);
        const Element *e = find_element_locked(id);
        const Window *w = e ? find_window_locked(e->window) : nullptr;
        if (w && w->alive) {
            record_locked(line);
            value = read(*e);
        }
    }
    if (!value)
        fail(line, element_gone(call));
    notify(line);
    // Reached only with a value, since fail throws.
    return std::move(*value);
}

void FakeDesktop::record_locked(const QString &line)
{
    transcript_.append(line);
}

// Runs the call hook on a copy made under the lock, with the lock already released. The hook may
// thus call the fake or even replace itself.
void FakeDesktop::notify(const QString &line)
{
    std::function<void(const QString &)> hook;
    {
        Guard g(mutex_);
        hook = on_call_;
    }
    if (hook)
        hook(line);
}

// Gives 0 for an unknown id. wait_for_window_thread then finds no window and returns, and the
// caller reports the element as gone a step later.
WindowHandle FakeDesktop::window_of_element(int id)
{
    Guard g(mutex_);
    const Element *e = find_element_locked(id);
    return e ? e->window : 0;
}

// A closed window does not count as hung, so calls on it go on to their stale-handle error instead
// of a timeout.
bool FakeDesktop::hung_locked(const Window &w) const
{
    return w.alive && (w.hung || clock_ < w.hung_until);
}

// Climbs from a child to the window without a parent; 0 if the handle is unknown.
WindowHandle FakeDesktop::top_level_locked(WindowHandle hwnd) const
{
    const Window *w = find_window_locked(hwnd);
    while (w && w->parent)
        w = find_window_locked(w->parent);
    return w ? w->hwnd : 0;
}

// Returns at once unless the window hangs. If it does, the clock is charged with waits, the line
// is recorded as failed and WindowNotRespondingError is thrown, so the calling method does nothing
// further. Callers that pass 0.0 fail without any time going by.
void FakeDesktop::wait_for_window_thread(const QString &line, WindowHandle hwnd, double waits)
{
    {
        Guard g(mutex_);
        const Window *w = find_window_locked(hwnd);
        if (!w || !hung_locked(*w))
            return;
        clock_ += waits;
    }
    const QString failed = line + QStringLiteral("=FAIL");
    {
        Guard g(mutex_);
        record_locked(failed);
    }
    notify(failed);
    // The name is what stands before the bracket: "ShowWindow(5,SW_RESTORE)" gives "ShowWindow".
    throw WindowNotRespondingError(QStringLiteral("Window not responding (%1)")
                                       .arg(line.left(line.indexOf(QLatin1Char('(')))));
}

// Decides whether reading a box's text times out. A hung window fails first and at no cost in
// time; otherwise the box mode may use up the full timeout and throw. In the mode that does so
// once, the marker set here lets the next reading through.
void FakeDesktop::check_read_back(const QString &line, WindowHandle window, double timeout)
{
    wait_for_window_thread(line, window, 0.0);
    bool times_out = false;
    {
        Guard g(mutex_);
        times_out = box_mode_ == FakeBoxMode::ReadBackTimesOut ||
                    (box_mode_ == FakeBoxMode::ReadBackTimesOutOnce && !read_back_timed_out_);
        if (times_out) {
            read_back_timed_out_ = true;
            clock_ += timeout;
            record_locked(line + QStringLiteral("=FAIL"));
        }
    }
    if (times_out) {
        notify(line + QStringLiteral("=FAIL"));
        throw WindowNotRespondingError(QStringLiteral("%1 did not answer within %2 seconds")
                                           .arg(line.left(line.indexOf(QLatin1Char('('))))
                                           .arg(timeout));
    }
}

// Throws the invalid-handle error for an unknown or closed window. The lock is released again
// before the caller goes on, so the caller looks the window up afresh rather than keeping a
// pointer.
void FakeDesktop::require_alive(const QString &line, WindowHandle hwnd)
{
    bool alive;
    {
        Guard g(mutex_);
        const Window *w = find_window_locked(hwnd);
        alive = w && w->alive;
    }
    if (!alive)
        fail(line, stale_handle(line.left(line.indexOf(QLatin1Char('(')))));
}

// ---- Hooks and reading -----------------------------------------------------

void FakeDesktop::set_on_sleep(std::function<void(double)> hook)
{
    Guard g(mutex_);
    on_sleep_ = std::move(hook);
}

// The hook sees each line as it was recorded, with endings such as "=FAIL", "=refused" or
// "=dropped".
void FakeDesktop::set_on_call(std::function<void(const QString &)> hook)
{
    Guard g(mutex_);
    on_call_ = std::move(hook);
}

QStringList FakeDesktop::transcript() const
{
    Guard g(mutex_);
    return unshared(transcript_);
}

// Copies and clears under one lock, so a line recorded by another thread lands either in this
// result or in the next one. Separate calls to transcript and clear_transcript could lose it.
QStringList FakeDesktop::take_transcript()
{
    Guard g(mutex_);
    QStringList out = unshared(transcript_);
    transcript_.clear();
    return out;
}

void FakeDesktop::clear_transcript()
{
    Guard g(mutex_);
    transcript_.clear();
}

// Needs the mutex held and at least one command, as is the case right after keybd_event has added
// one. Commands of other windows are left alone.
void FakeDesktop::forget_hidden_commands()
{
    // Of the newest command's window: that command and the newest known
    // one before it, which the window's display still shows.
    const WindowHandle window = commands_.back().window;
    // True if the newest command is itself known. Then A, B, C shrinks to C, while with an unknown
    // X at the end A, B, X shrinks to B, X.
    bool known_kept = !unknown_commands_.contains(commands_.back().text);
    // Starts at the newest command and steps back before looking, so the newest is not examined
    // and stays. After an erase the iterator stands just behind the gap, and the next step back
    // reaches the older neighbour.
    for (auto it = commands_.end() - 1; it != commands_.begin();) {
        --it;
        if (it->window != window)
            continue;
        if (!known_kept && !unknown_commands_.contains(it->text))
            known_kept = true;
        else
            it = commands_.erase(it);
    }
}

std::vector<FakeCommand> FakeDesktop::commands() const
{
    Guard g(mutex_);
    // Copying the vector still shares the string data, so each text is detached below before the
    // lock is released.
    std::vector<FakeCommand> out = commands_;
    for (FakeCommand &c : out)
        c.text = unshared(c.text);
    return out;
}

// Without this, older commands are dropped as new ones come in and commands() shows just what the
// displays still depend on.
void FakeDesktop::set_keeps_all_commands(bool keeps)
{
    Guard g(mutex_);
    keeps_all_commands_ = keeps;
}

QStringList FakeDesktop::commands_for(WindowHandle window) const
{
    Guard g(mutex_);
    QStringList out;
    for (const FakeCommand &c : commands_) {
        if (c.window == window)
            out << unshared(c.text);
    }
    return out;
}

// Goes from the window to the key of its last focused box, and from there to the text. The result
// is empty if no box had the focus or nothing was pasted.
QString FakeDesktop::pending_box_text(WindowHandle window) const
{
    Guard g(mutex_);
    auto box = last_box_.find(window);
    if (box == last_box_.end())
        return {};
    auto text = box_text_.find(box->second);
    return text == box_text_.end() ? QString() : unshared(text->second);
}

// The key of the foreground window's box: "h" and a handle for a child window, "e" and an id for
// an element without one, empty for none.
QString FakeDesktop::focused_box() const
{
    Guard g(mutex_);
    auto box = last_box_.find(foreground_);
    return box == last_box_.end() ? QString() : unshared(box->second);
}

// Keys still held, in the order they were pressed. Presses and releases count here even while the
// desktop drops input.
QStringList FakeDesktop::keys_down() const
{
    Guard g(mutex_);
    QStringList keys;
    for (unsigned vk : keys_down_)
        keys << key_name(vk);
    return keys;
}

WindowHandle FakeDesktop::focused_window() const
{
    Guard g(mutex_);
    return foreground_;
}

QString FakeDesktop::clipboard_text() const
{
    Guard g(mutex_);
    return unshared(clipboard_);
}

bool FakeDesktop::clipboard_open() const
{
    Guard g(mutex_);
    return clipboard_open_;
}

WindowHandle FakeDesktop::foreground() const
{
    Guard g(mutex_);
    return foreground_;
}

QPoint FakeDesktop::cursor() const
{
    Guard g(mutex_);
    return cursor_;
}

// A closed window still reports its last rectangle; an unknown handle gives a default one.
Rect FakeDesktop::window_rect(WindowHandle hwnd) const
{
    Guard g(mutex_);
    const Window *w = find_window_locked(hwnd);
    return w ? w->rect : Rect{};
}

FakeWindowState FakeDesktop::window_state(WindowHandle hwnd) const
{
    Guard g(mutex_);
    const Window *w = find_window_locked(hwnd);
    return w ? w->state : FakeWindowState::Normal;
}

bool FakeDesktop::window_alive(WindowHandle hwnd) const
{
    Guard g(mutex_);
    const Window *w = find_window_locked(hwnd);
    return w && w->alive;
}

QStringList FakeDesktop::shell_opened() const
{
    Guard g(mutex_);
    return unshared(shell_opened_);
}

int FakeDesktop::sleep_count() const
{
    Guard g(mutex_);
    return sleeps_;
}

double FakeDesktop::now() const
{
    Guard g(mutex_);
    return clock_;
}

// The id behind an element handle, or -1 if the handle is null or of another type. The window
// element from uia_connect has id 0.
int FakeDesktop::element_id(const UiaElementPtr &element)
{
    auto *fake = dynamic_cast<const FakeUiaElement *>(element.get());
    return fake ? fake->id : -1;
}

// Also finds closed windows, so callers must check alive themselves. The pointer holds only while
// the mutex is held and no window is added, since adding may move the vector's contents.
FakeDesktop::Window *FakeDesktop::find_window_locked(WindowHandle hwnd)
{
    for (Window &w : windows_) {
        if (w.hwnd == hwnd)
            return &w;
    }
    return nullptr;
}

const FakeDesktop::Window *FakeDesktop::find_window_locked(WindowHandle hwnd) const
{
    for (const Window &w : windows_) {
        if (w.hwnd == hwnd)
            return &w;
    }
    return nullptr;
}

FakeDesktop::Element *FakeDesktop::find_element_locked(int id)
{
    for (Element &e : elements_) {
        if (e.id == id)
            return &e;
    }
    return nullptr;
}

// ---- Process list and windows ----------------------------------------------

CapabilityFlags FakeDesktop::capabilities() const
{
    return flags;
}

std::vector<ProcessEntry> FakeDesktop::list_processes()
{
    const QString line = QStringLiteral("ProcessList");
    check_injected(line, line);
    return answer(line, [&] {
        std::vector<ProcessEntry> out;
        for (const Process &p : processes_)
            out.push_back(
                ProcessEntry{p.pid, p.read_failed ? std::nullopt : p.image_name, p.read_failed});
        return out;
    });
}

// Visits a snapshot of the z-order, front to back, until the visitor returns false. The lock is
// free during the visits, so the visitor may query or close windows; one closed on the way is
// still visited.
void FakeDesktop::enum_windows(const std::function<bool(WindowHandle)> &visitor)
{
    const QString line = QStringLiteral("EnumWindows");
    check_injected(line, line);
    const std::vector<WindowHandle> order = answer(line, [&] { return z_order_; });
    for (WindowHandle hwnd : order) {
        if (!visitor(hwnd))
            break;
    }
}

bool FakeDesktop::is_window_visible(WindowHandle hwnd)
{
    const QString line = call_line("IsWindowVisible", hwnd);
    check_injected(QStringLiteral("IsWindowVisible"), line);
    return answer(line, [&] {
        const Window *w = find_window_locked(hwnd);
        // An unknown or closed window gives false and no error, unlike the rectangle and class
        // name calls, which throw.
        return w && w->alive && w->visible;
    });
}

bool FakeDesktop::is_window_enabled(WindowHandle hwnd)
{
    const QString line = call_line("IsWindowEnabled", hwnd);
    return answer(line, [&] {
        const Window *w = find_window_locked(hwnd);
        return w && w->alive && w->enabled;
    });
}

// The next window towards the front, or 0 for the frontmost one and for handles outside the
// z-order.
WindowHandle FakeDesktop::window_above(WindowHandle hwnd)
{
    const QString line = call_line("WindowAbove", hwnd);
    return answer(line, [&]() -> WindowHandle {
        auto it = std::find(z_order_.begin(), z_order_.end(), hwnd);
        return it == z_order_.end() || it == z_order_.begin() ? 0 : *(it - 1);
    });
}

bool FakeDesktop::is_window_cloaked(WindowHandle hwnd)
{
    const QString line = call_line("IsWindowCloaked", hwnd);
    return answer(line, [&] {
        const Window *w = find_window_locked(hwnd);
        return w && w->alive && w->cloaked;
    });
}

std::uint32_t FakeDesktop::get_window_thread_process_id(WindowHandle hwnd)
{
    const QString line = call_line("GetWindowThreadProcessId", hwnd);
    check_injected(QStringLiteral("GetWindowThreadProcessId"), line);
    return answer(line, [&]() -> std::uint32_t {
        const Window *w = find_window_locked(hwnd);
        return w && w->alive ? w->pid : 0;
    });
}

QString FakeDesktop::get_window_text(WindowHandle hwnd)
{
    const QString line = call_line("GetWindowText", hwnd);
    check_injected(QStringLiteral("GetWindowText"), line);
    return answer(line, [&] {
        const Window *w = find_window_locked(hwnd);
        return w && w->alive ? w->title : QString();
    });
}

Rect FakeDesktop::get_window_rect(WindowHandle hwnd)
{
    const QString line = call_line("GetWindowRect", hwnd);
    check_injected(QStringLiteral("GetWindowRect"), line);
    require_alive(line, hwnd);
    return answer(line, [&] {
        const Window *w = find_window_locked(hwnd);
        return w ? w->rect : Rect{};
    });
}

// The window's rectangle minus the caption at the top; left, right and bottom have no border.
Rect FakeDesktop::get_client_rect_on_screen(WindowHandle hwnd)
{
    const QString line = call_line("GetClientRect", hwnd);
    check_injected(QStringLiteral("GetClientRect"), line);
    require_alive(line, hwnd);
    return answer(line, [&] {
        const Window *w = find_window_locked(hwnd);
        if (!w)
            return Rect{};
        // Kept from passing the bottom edge: with top 100, bottom 120 and a caption of 30 it
        // becomes 120, an empty client area instead of an inverted one.
        const int top = std::min(w->rect.top + w->caption_height, w->rect.bottom);
        return Rect{w->rect.left, top, w->rect.right, w->rect.bottom};
    });
}

bool FakeDesktop::is_window(WindowHandle hwnd)
{
    const QString line = call_line("IsWindow", hwnd);
    check_injected(QStringLiteral("IsWindow"), line);
    return answer(line, [&] {
        const Window *w = find_window_locked(hwnd);
        return w && w->alive;
    });
}

// Collects the living descendants under the lock and visits them after it is released, so the
// visitor may call the fake. A false from the visitor ends the visits.
void FakeDesktop::enum_child_windows(WindowHandle hwnd,
                                     const std::function<bool(WindowHandle)> &visitor)
{
    const QString line = call_line("EnumChildWindows", hwnd);
    check_injected(QStringLiteral("EnumChildWindows"), line);
    require_alive(line, hwnd);
    std::vector<WindowHandle> order;
    {
        Guard g(mutex_);
        record_locked(line);
        // Depth first, each window's children in creation order.
        std::function<void(WindowHandle)> walk = [&](WindowHandle parent) {
            // A window with children 2 and 3, where 2 has child 4, yields 2, 4, 3. A closed child
            // is skipped together with what lies below it.
            for (const Window &w : windows_) {
                if (w.parent == parent && w.alive) {
                    order.push_back(w.hwnd);
                    walk(w.hwnd);
                }
            }
        };
        walk(hwnd);
    }
    notify(line);
    for (WindowHandle child : order) {
        if (!visitor(child))
            break;
    }
}

QString FakeDesktop::get_class_name(WindowHandle hwnd)
{
    const QString line = call_line("GetClassName", hwnd);
    check_injected(QStringLiteral("GetClassName"), line);
    require_alive(line, hwnd);
    return answer(line, [&] {
        const Window *w = find_window_locked(hwnd);
        return w ? w->class_name : QString();
    });
}

// Returns what was pasted into a child window's box, or an empty string if nothing was. Checks run
// in a fixed order: injected failure, stale handle, hang or timeout, then unreadable text, so the
// first that applies decides the error.
QString FakeDesktop::get_edit_text(WindowHandle hwnd, double timeout_seconds)
{
    const QString line = call_line("GetEditText", hwnd);
    check_injected(QStringLiteral("GetEditText"), line);
    require_alive(line, hwnd);
    WindowHandle window;
    {
        Guard g(mutex_);
        // Hanging is checked on the top-level window, which answers for the boxes inside it.
        window = top_level_locked(hwnd);
    }
    check_read_back(line, window, timeout_seconds);
    bool unreadable;
    QString text;
    {
        Guard g(mutex_);
        unreadable = box_mode_ == FakeBoxMode::TextUnreadable;
        if (!unreadable) {
            record_locked(line);
            // The same key element_box_key gives an element tied to this child, so both ways of
            // reading see one text.
            const auto it = box_text_.find(QStringLiteral("h%1").arg(h(hwnd)));
            text = it == box_text_.end() ? QString() : it->second;
        }
    }
    if (unreadable)
        fail(line, QStringLiteral("SendMessageTimeout failed: Access is denied. (5)"));
    notify(line);
    return text;
}

// Tells whether the window answers within the timeout, without throwing: a closed or unknown
// window gives false. The clock is charged with the time the attempt would take.
bool FakeDesktop::window_answers(WindowHandle hwnd, double timeout_seconds)
{
    const QString line = call_line("WindowAnswers", hwnd);
    bool answers = false;
    {
        Guard g(mutex_);
        record_locked(line);
        const Window *w = find_window_locked(hwnd);
        if (w && w->alive) {
            if (w->hung) {
                answers = false; // Windows' verdict: no message is sent
            } else if (clock_ < w->hung_until) {
                // At clock 10 with a hang until 12, a timeout of 5 gives true and leaves the clock
                // at 12; a timeout of 1 gives false and leaves it at 11.
                answers = w->hung_until <= clock_ + timeout_seconds;
                clock_ = answers ? w->hung_until : clock_ + timeout_seconds;
            } else if (box_mode_ == FakeBoxMode::ReadBackTimesOut) {
                // In this box mode the whole timeout passes and the answer stays false.
                clock_ += timeout_seconds;
            } else {
                answers = true;
            }
        }
    }
    notify(line);
    return answers;
}

// Reports an injected failure by returning false instead of throwing, and still records it with
// "=FAIL".
bool FakeDesktop::set_process_dpi_aware()
{
    const QString line = QStringLiteral("SetProcessDPIAware");
    const bool failed = injected_failure(line, line).has_value();
    const QString recorded = failed ? line + QStringLiteral("=FAIL") : line;
    {
        Guard g(mutex_);
        record_locked(recorded);
    }
    notify(recorded);
    return !failed;
}

void FakeDesktop::show_window(WindowHandle hwnd, ShowCommand command)
{
    const QString line =
        QStringLiteral("ShowWindow(%1,%2)")
            .arg(h(hwnd), command == ShowCommand::Restore ? QStringLiteral("SW_RESTORE")
                                                          : QStringLiteral("SW_SHOWMAXIMIZED"));
    check_injected(QStringLiteral("ShowWindow"), line);
    wait_for_window_thread(line, hwnd);
    {
        Guard g(mutex_);
        record_locked(line);
        // Like Windows, a stale handle just makes the call return FALSE.
        Window *w = find_window_locked(hwnd);
        if (w && w->alive) {
            if (command == ShowCommand::Restore) {
                // Restoring a window already in the normal state must not touch its rectangle.
                if (w->state != FakeWindowState::Normal) {
                    w->state = FakeWindowState::Normal;
                    w->rect = w->restored_rect;
                }
            } else if (w->state == FakeWindowState::Maximized) {
                // A window that is already maximized moves to a rectangle set since then through
                // set_maximized_rect.
                if (w->maximized_rect)
                    w->rect = *w->maximized_rect;
            } else {
                // Saved only when coming from the normal state; a minimized window's off-screen
                // rectangle must not become the place to restore to.
                if (w->state == FakeWindowState::Normal)
                    w->restored_rect = w->rect;
                w->state = FakeWindowState::Maximized;
                w->rect = w->maximized_rect.value_or(w->restored_rect);
            }
        }
    }
    notify(line);
}

// Returns false on refusal and records the line with "=refused"; an injected failure also ends up
// as a refusal, not an exception. Closed windows and children are refused, as is any request while
// input is away.
bool FakeDesktop::set_foreground_window(WindowHandle hwnd)
{
    const QString line = call_line("SetForegroundWindow", hwnd);
    const bool injected = injected_failure(QStringLiteral("SetForegroundWindow"), line).has_value();
    bool granted = false;
    {
        Guard g(mutex_);
        const Window *w = find_window_locked(hwnd);
        granted = !injected && !foreground_refused_ && !input_away_locked() && w && w->alive &&
                  w->parent == 0;
        record_locked(granted ? line : line + QStringLiteral("=refused"));
        if (granted) {
            foreground_ = hwnd;
            raise_locked(hwnd);
        }
    }
    notify(granted ? line : line + QStringLiteral("=refused"));
    return granted;
}

WindowHandle FakeDesktop::get_foreground_window()
{
    const QString line = QStringLiteral("GetForegroundWindow");
    check_injected(line, line);
    return answer(line, [&] { return foreground_; });
}

// ---- Input -----------------------------------------------------------------

void FakeDesktop::set_cursor_pos(int x, int y)
{
    const QString line = QStringLiteral("SetCursorPos(%1,%2)").arg(x).arg(y);
    check_injected(QStringLiteral("SetCursorPos"), line);
    {
        Guard g(mutex_);
        record_locked(line);
        cursor_ = QPoint(x, y);
    }
    notify(line);
}

// Handles a press of the left button with the mutex held: it activates the window under the point,
// then decides which box in it has the focus. An element's rectangle takes precedence over child
// Edit windows.
void FakeDesktop::click_locked(QPoint at)
{
    // Less than the double-click time since the last press and at most 2 pixels away on each axis.
    // With a limit of 0.5 s, a second press 0.3 s later and 2 pixels off is a double-click; at 3
    // pixels off it is a new single click.
    const bool double_click = last_press_ && clock_ - last_press_->first < double_click_seconds_ &&
                              std::abs(at.x() - last_press_->second.x()) <= 2 &&
                              std::abs(at.y() - last_press_->second.y()) <= 2;
    // Updated by every press that gets here, even one that hits no window, so a quick third press
    // again counts as a double-click.
    last_press_ = std::make_pair(clock_, at);
    const WindowHandle target = top_window_at_locked(at);
    if (!target)
        return;
    // A click activates the window under it, whatever the foreground lock.
    foreground_ = target;
    raise_locked(target);
    // The Edit's own answer to a double-click selects a word; the focus
    // stays where it was.
    if (double_click)
        return;
    QString box;
    for (const Element &e : elements_) {
        if (e.window == target && contains(e.rect, at)) {
            box = element_box_key(e);
            break;
        }
    }
    if (box.isEmpty()) {
        // The innermost Edit under the point: descendants come after their parents.
        std::vector<WindowHandle> inside{target};
        for (const Window &w : windows_) {
            if (!w.alive || w.parent == 0)
                continue;
            if (std::find(inside.begin(), inside.end(), w.parent) == inside.end())
                continue;
            // Because parents come first in windows_, one pass gathers the whole family. Later
            // matches overwrite earlier ones, which leaves the innermost Edit.
            inside.push_back(w.hwnd);
            if (w.class_name.compare(QLatin1String("edit"), Qt::CaseInsensitive) == 0 &&
                contains(w.rect, at))
                box = QStringLiteral("h%1").arg(h(w.hwnd));
        }
    }
    // Stored even when empty: a click inside the window but outside its boxes takes the focus
    // away, and keys typed afterwards reach no box.
    last_box_[target] = box;
}

void FakeDesktop::mouse_event(unsigned flags)
{
    const QString line = QStringLiteral("mouse_event(%1)").arg(mouse_name(flags));
    check_injected(QStringLiteral("mouse_event"), line);
    QString recorded = line;
    {
        Guard g(mutex_);
        start_brief_away_locked(line);
        if (input_away_locked()) {
            recorded += QStringLiteral("=dropped");
            record_locked(recorded);
        } else {
            record_locked(line);
            // Only the press has an effect, at the place set_cursor_pos last chose. A release is
            // merely recorded.
            if (flags & MOUSEEVENTF_LEFTDOWN_FLAG)
                click_locked(cursor_);
        }
    }
    notify(recorded);
}

// The key under which a box's text, selection and focus are stored. An element backed by child 7
// gets "h7", the same as the child itself; an element with id 3 and no child gets "e3".
QString FakeDesktop::element_box_key(const Element &e)
{
    return e.native ? QStringLiteral("h%1").arg(h(e.native)) : QStringLiteral("e%1").arg(e.id);
}

// The box that would receive a keystroke now, or an empty string if there is none: no living,
// enabled foreground window, no focused box in it, or a focused child that has been closed.
QString FakeDesktop::box_key_locked() const
{
    const Window *w = find_window_locked(foreground_);
    if (!w || !w->alive || !w->enabled)
        return {};
    auto box = last_box_.find(foreground_);
    if (box == last_box_.end() || box->second.isEmpty())
        return {};
    const QString &key = box->second;
    if (key.startsWith(QLatin1Char('h'))) {
        const Window *child = find_window_locked(key.mid(1).toULongLong());
        if (!child || !child->alive)
            return {};
    }
    return key;
}

// Records a key press or release and, unless input is away, lets the focused box react: Ctrl+A
// selects, Ctrl+V pastes, Return sends the text as a command. Box effects come from the press, not
// the release.
void FakeDesktop::keybd_event(unsigned virtual_key, unsigned flags)
{
    const bool up = flags & KEYEVENTF_KEYUP_FLAG;
    const QString line =
        QStringLiteral("keybd_event(%1,%2)")
            .arg(key_name(virtual_key), up ? QStringLiteral("up") : QStringLiteral("down"));
    check_injected(QStringLiteral("keybd_event"), line);
    QString recorded = line;
    {
        Guard g(mutex_);
        start_brief_away_locked(line);
        const bool away = input_away_locked();
        if (away)
            recorded += QStringLiteral("=dropped");
        record_locked(recorded);
        // Holds each key at most once: a repeated press adds nothing, and a release without a
        // press removes nothing.
        const auto pressed = std::find(keys_down_.begin(), keys_down_.end(), virtual_key);
        if (up && pressed != keys_down_.end())
            keys_down_.erase(pressed);
        else if (!up && pressed == keys_down_.end())
            keys_down_.push_back(virtual_key);
        // Nothing reaches a window while the desktop is away.
        const QString box = away ? QString() : box_key_locked();
        // Handled apart from the other keys, so that pressing or releasing Ctrl does not drop a
        // selection. ctrl_down_ follows what the windows saw, hence no change while input is away,
        // whereas keys_down_ follows what was sent.
        if (virtual_key == VK_CONTROL_KEY) {
            if (!away)
                ctrl_down_ = !up;
        } else if (!up && !box.isEmpty()) {
            if (ctrl_down_ && virtual_key == VK_A_KEY) {
                // Only marks the text as selected; the next paste reads the mark. With "old" in
                // the box and "new" on the clipboard, a paste gives "new" after Ctrl+A and
                // "oldnew" without it.
                box_selected_[box] = true;
            } else if (ctrl_down_ && virtual_key == VK_V_KEY) {
                // The application opens the clipboard to paste; it cannot while
                // anyone else holds it open.
                bool lost = box_mode_ == FakeBoxMode::NeverShowsText;
                if (box_mode_ == FakeBoxMode::DropsFirstPaste && !first_paste_dropped_) {
                    first_paste_dropped_ = true;
                    lost = true;
                }
                // An open clipboard blocks the paste even if it was the tool itself that opened
                // it, so it has to be closed before Ctrl+V is sent.
                if (!lost && !clipboard_open_ && !clipboard_held_) {
                    if (box_selected_[box])
                        box_text_[box] = clipboard_;
                    else
                        box_text_[box] += clipboard_;
                }
                // Cleared even when the paste was lost, so a retry needs Ctrl+A again to replace
                // what is in the box.
                box_selected_[box] = false;
                if (box_mode_ == FakeBoxMode::FocusStolenAfterEveryPaste ||
                    (box_mode_ == FakeBoxMode::FocusStolenAfterFirstPaste && !focus_stolen_)) {
                    focus_stolen_ = true;
                    // Takes the focus from the box while the window stays in front. The text just
                    // pasted remains, but a following Return finds no box and sends nothing.
                    last_box_[foreground_].clear();
                }
            } else if (virtual_key == VK_RETURN_KEY) {
                // The clock reading is kept because drawings and late values are timed from it. An
                // empty box sends an empty command.
                commands_.push_back(FakeCommand{foreground_, box_text_[box], clock_});
                if (!keeps_all_commands_)
                    forget_hidden_commands();
                if (!box_keeps_text_)
                    box_text_[box].clear();
                box_selected_[box] = false;
            } else {
                // Any other key, including A or V without Ctrl, just drops the selection; the text
                // does not change.
                box_selected_[box] = false;
            }
        }
    }
    notify(recorded);
}

// ---- Clipboard -------------------------------------------------------------

void FakeDesktop::open_clipboard()
{
    const QString line = QStringLiteral("OpenClipboard");
    check_injected(line, line);
    bool busy;
    {
        Guard g(mutex_);
        // Opening twice without closing counts as busy too. The verdict is formed under the lock,
        // while the failure is raised after it, since fail locks the mutex itself.
        busy = clipboard_held_ || clipboard_open_;
        if (!busy) {
            record_locked(line);
            clipboard_open_ = true;
        }
    }
    if (busy)
        fail(line, QStringLiteral("OpenClipboard failed: Access is denied. (5)"));
    notify(line);
}

// Like setting text and closing, this needs open_clipboard to have succeeded before and otherwise
// fails with error 1418.
void FakeDesktop::empty_clipboard()
{
    const QString line = QStringLiteral("EmptyClipboard");
    check_injected(line, line);
    bool open;
    {
        Guard g(mutex_);
        open = clipboard_open_;
        if (open) {
            record_locked(line);
            clipboard_.clear();
        }
    }
    if (!open)
        fail(line, QStringLiteral("EmptyClipboard failed: Thread does not have a clipboard "
                                  "open. (1418)"));
    notify(line);
}

void FakeDesktop::set_clipboard_unicode_text(const QString &text)
{
    // The text itself becomes part of the transcript line, so predicates and hooks can tell one
    // text from another.
    const QString line = QStringLiteral("SetClipboardData(%1)").arg(text);
    check_injected(QStringLiteral("SetClipboardData"), line);
    bool open;
    {
        Guard g(mutex_);
        open = clipboard_open_;
        if (open) {
            record_locked(line);
            clipboard_ = text;
        }
    }
    if (!open)
        fail(line, QStringLiteral("SetClipboardData failed: Thread does not have a clipboard "
                                  "open. (1418)"));
    notify(line);
}

void FakeDesktop::close_clipboard()
{
    const QString line = QStringLiteral("CloseClipboard");
    check_injected(line, line);
    bool open;
    {
        Guard g(mutex_);
        open = clipboard_open_;
        if (open) {
            record_locked(line);
            // From here on pastes can read the clipboard again, unless another program holds it.
            clipboard_open_ = false;
        }
    }
    if (!open)
        fail(line, QStringLiteral("CloseClipboard failed: Thread does not have a clipboard "
                                  "open. (1418)"));
    notify(line);
}

// ---- UI Automation ---------------------------------------------------------

UiaElementPtr FakeDesktop::uia_connect(WindowHandle hwnd, double timeout_seconds)
{
    const QString line =
        QStringLiteral("UiaConnect(%1,%2)").arg(h(hwnd), QString::number(timeout_seconds));
    check_injected(QStringLiteral("UiaConnect"), line);
    bool times_out;
    bool alive;
    {
        Guard g(mutex_);
        const Window *w = find_window_locked(hwnd);
        alive = w && w->alive;
        times_out = uia_times_out_;
        if (times_out)
            clock_ += timeout_seconds;
    }
    if (times_out)
        fail(line, QStringLiteral("UI Automation did not answer within %1 s")
                       .arg(QString::number(timeout_seconds)));
    if (!alive)
        fail(line, element_gone(QStringLiteral("UiaConnect")));
    {
        Guard g(mutex_);
        record_locked(line);
    }
    notify(line);
    return std::make_shared<FakeUiaElement>(0, hwnd);
}

// Lists the elements that belong to this window, in the order they were added. Each call makes new
// handle objects; an element is recognised by its id, not by its pointer. A null or foreign handle
// ends as "not available", because it leads to window 0.
std::vector<UiaElementPtr> FakeDesktop::uia_edit_descendants(const UiaElementPtr &window)
{
    auto *root = dynamic_cast<const FakeUiaElement *>(window.get());
    const WindowHandle hwnd = root ? root->window : 0;
    const QString line = call_line("UiaEditDescendants", hwnd);
    check_injected(QStringLiteral("UiaEditDescendants"), line);
    std::vector<UiaElementPtr> out;
    bool alive;
    {
        Guard g(mutex_);
        const Window *w = find_window_locked(hwnd);
        alive = w && w->alive;
        if (alive) {
            record_locked(line);
            for (const Element &e : elements_) {
                if (e.window == hwnd)
                    out.push_back(std::make_shared<FakeUiaElement>(e.id, e.window));
            }
        }
    }
    if (!alive)
        fail(line, element_gone(QStringLiteral("UiaEditDescendants")));
    notify(line);
    return out;
}

// Returns the element's scripted text, not what was pasted. A hung window makes the call fail at
// once, and an unknown element fails as not available.
QString FakeDesktop::uia_text(const UiaElementPtr &element)
{
    const int id = element_id(element);
    const QString line = QStringLiteral("UiaText(e%1)").arg(id);
    check_injected(QStringLiteral("UiaText"), line);
    wait_for_window_thread(line, window_of_element(id), 0.0);
    return answer_from_element(id, line, QStringLiteral("UiaText"),
                               [](const Element &e) { return e.text; });
}

Rect FakeDesktop::uia_bounding_rect(const UiaElementPtr &element)
{
    const int id = element_id(element);
    const QString line = QStringLiteral("UiaBoundingRect(e%1)").arg(id);
    check_injected(QStringLiteral("UiaBoundingRect"), line);
    wait_for_window_thread(line, window_of_element(id), 0.0);
    return answer_from_element(id, line, QStringLiteral("UiaBoundingRect"),
                               [](const Element &e) { return e.rect; });
}

// Gives the element's box the focus and brings its window to the front, whatever the foreground
// lock says. The line is recorded as a success only once the checks have passed.
void FakeDesktop::uia_set_focus(const UiaElementPtr &element)
{
    const int id = element_id(element);
    const QString line = QStringLiteral("UiaSetFocus(e%1)").arg(id);
    check_injected(QStringLiteral("UiaSetFocus"), line);
    WindowHandle element_window = 0;
    {
        Guard g(mutex_);
        if (const Element *e = find_element_locked(id))
            element_window = e->window;
    }
    wait_for_window_thread(line, element_window);
    QString error;
    {
        Guard g(mutex_);
        // Looked up again, because the lock was released while the window was checked for a hang
        // and the element's window may have been closed since.
        const Element *e = find_element_locked(id);
        const Window *w = e ? find_window_locked(e->window) : nullptr;
        if (!w || !w->alive) {
            error = element_gone(QStringLiteral("UiaSetFocus"));
        } else if (e->focus_fails) {
            error = QStringLiteral("UiaSetFocus failed: The element cannot take the focus. "
                                   "(0x80131509)");
        } else {
            record_locked(line);
            // Focusing an element activates its window.
            foreground_ = e->window;
            raise_locked(e->window);
            last_box_[e->window] = element_box_key(*e);
        }
    }
    if (!error.isEmpty())
        fail(line, error);
    notify(line);
}

// Reads the text pasted into the element's box. No value means that the text cannot be read, while
// an empty string means a readable box with nothing in it.
std::optional<QString> FakeDesktop::uia_value(const UiaElementPtr &element, double timeout_seconds)
{
    const int id = element_id(element);
    const QString line = QStringLiteral("UiaValue(e%1)").arg(id);
    check_injected(QStringLiteral("UiaValue"), line);
    check_read_back(line, window_of_element(id), timeout_seconds);
    return answer_from_element(id, line, QStringLiteral("UiaValue"),
                               [this](const Element &e) -> std::optional<QString> {
                                   if (box_mode_ == FakeBoxMode::TextUnreadable)
                                       return std::nullopt;
                                   const auto it = box_text_.find(element_box_key(e));
                                   return it == box_text_.end() ? QString() : it->second;
                               });
}

// ---- Screen, shell, time ---------------------------------------------------

QImage FakeDesktop::grab_screen_rect(int left, int top, int width, int height)
{
    const QString line =
        QStringLiteral("GrabScreen(%1,%2,%3,%4)").arg(left).arg(top).arg(width).arg(height);
    check_injected(QStringLiteral("GrabScreen"), line);
    if (width <= 0 || height <= 0)
        fail(line,
             QStringLiteral("GrabScreen failed: empty rectangle %1x%2").arg(width).arg(height));

    struct Paint {
        Rect rect;
        QColor color;
    };
    std::vector<Paint> paints; // bottom first
    std::vector<Rect> screens;
    {
        Guard g(mutex_);
        record_locked(line);
        // A locked or secure desktop shows the tool nothing.
        if (!input_away_locked())
            screens = screens_;
        // z_order_ starts with the front window, so walking it backwards puts the front window's
        // rectangles last, on top of the others.
        for (auto it = z_order_.rbegin(); it != z_order_.rend(); ++it) {
            const Window *w = find_window_locked(*it);
            if (!w || !w->alive || !w->visible || w->state == FakeWindowState::Minimized)
                continue;
            // Without a colour of its own a window gets one from its handle: handle 10 gives hue
            // 470 % 360 = 110. Neighbouring handles lie 47 degrees apart and can be told apart.
            paints.push_back(Paint{
                w->rect, w->color.value_or(QColor::fromHsv(int((w->hwnd * 47) % 360), 200, 220))});
            if (w->caption_height > 0) {
                // A live window's title bar also tells the last command, known or not.
                QString caption = w->title;
                if (w->live)
                    for (const FakeCommand &c : commands_)
                        if (c.window == w->hwnd)
                            caption = w->title + QStringLiteral(" - ") + c.text;
                // The caption's hash picks the bar's colour, so a new title or command usually
                // shows as a change of pixels, with no text drawn.
                const uint hash = qHash(caption);
                paints.push_back(
                    Paint{Rect{w->rect.left, w->rect.top, w->rect.right,
                               std::min(w->rect.top + w->caption_height, w->rect.bottom)},
                          QColor::fromHsv(int(hash % 360), 120, 90)});
            }
            if (w->shows_commands) {
                const FakeCommand *last = nullptr;
                // Runs through to the end to find the newest known command of this window; one the
                // window does not know leaves the earlier display in place.
                for (const FakeCommand &c : commands_)
                    if (c.window == w->hwnd && !unknown_commands_.contains(c.text))
                        last = &c;
                if (last) {
                    const uint hash = qHash(last->text);
                    // Colour for a command, the same for each grab of the same text in a run. Each
                    // turn moves the hue by 67 degrees; saturation and brightness lie between 60
                    // and 249, so the result is neither black nor grey.
                    const auto colour = [hash](int turn) {
                        return QColor::fromHsv(int((hash + uint(turn) * 67) % 360),
                                               60 + int(hash >> 9) % 190,
                                               60 + int(hash >> 17) % 190);
                    };
                    const auto drawing = drawings_.find(last->text);
                    if (drawing == drawings_.end()) {
                        // Without a drawing time the whole picture is there at once: 640 by 360
                        // pixels, cut off at the window's right and bottom edges.
                        paints.push_back(Paint{Rect{w->rect.left + 40, w->rect.top + 40,
                                                    std::min(w->rect.left + 680, w->rect.right),
                                                    std::min(w->rect.top + 400, w->rect.bottom)},
                                               colour(0)});
                    } else {
                        const Drawing &d = drawing->second;
                        const Rect area{w->rect.left + 40, w->rect.top + 40, w->rect.right - 40,
                                        w->rect.bottom - 200};
                        const double step = d.seconds / d.steps;
                        const double since = clock_ - last->at;
                        // A hair of slack: sums of slices fall just short of
                        // round numbers.
                        const int done = step <= 0 ? d.steps : int(std::floor(since / step + 1e-9));
                        if (d.endless) {
                            paints.push_back(Paint{area, colour(done)});
                        } else {
                            // Held at the step count, so the picture stops growing once it is
                            // whole.
                            const int bands = std::clamp(done, 0, d.steps);
                            // Worked out from the full height each time, so rounding does not add
                            // up over the bands and the last one ends exactly at the area's
                            // bottom. A height of 880 with 2 of 5 bands gives 352 rows.
                            const int bottom =
                                area.top +
                                int(std::lround(double(area.height()) * bands / d.steps));
                            if (bands > 0)
                                paints.push_back(Paint{
                                    Rect{area.left, area.top, area.right, bottom}, colour(0)});
                        }
                    }
                    // Painted after the command's picture, so marks lie on top of it.
                    for (const DisplayMark &mark : display_marks_)
                        if (mark.command == last->text)
                            paints.push_back(Paint{Rect{w->rect.left + mark.relative.left,
                                                        w->rect.top + mark.relative.top,
                                                        w->rect.left + mark.relative.right,
                                                        w->rect.top + mark.relative.bottom},
                                                   mark.colour});
                    const auto late = late_values_.find(last->text);
                    if (late != late_values_.end()) {
                        // When the picture is complete. For a command sent at 10 with 4 seconds of
                        // drawing and a delay of 2, the late values appear from 16 on.
                        const double whole_at =
                            last->at + (drawing == drawings_.end() ? 0.0 : drawing->second.seconds);
                        if (clock_ + 1e-9 >= whole_at + late->second)
                            paints.push_back(Paint{Rect{w->rect.left + LATE_VALUES_AREA.left,
                                                        w->rect.top + LATE_VALUES_AREA.top,
                                                        w->rect.left + LATE_VALUES_AREA.right,
                                                        w->rect.top + LATE_VALUES_AREA.bottom},
                                                   LATE_VALUES_COLOUR});
                    }
                }
            }
            for (const LiveRegion &live : live_regions_) {
                if (live.hwnd != w->hwnd)
                    continue;
                // Counts periods since clock zero: at 1.2 with a period of 0.5 the tick is 2. Hue
                // and brightness both depend on it, and brightness swaps between 120 and 220, so
                // neighbouring ticks differ clearly.
                const int tick = int(std::floor(clock_ / live.period + 1e-9));
                paints.push_back(Paint{
                    Rect{w->rect.left + live.relative.left, w->rect.top + live.relative.top,
                         w->rect.left + live.relative.right, w->rect.top + live.relative.bottom},
                    QColor::fromHsv((tick * 97) % 360, 180, 120 + tick % 2 * 100)});
            }
            if (w->live) {
                // A patch of 80 by 16 pixels that changes with each full second, so two grabs of a
                // live window may differ although nothing was done to it.
                const auto second = qint64(std::floor(clock_));
                paints.push_back(Paint{Rect{w->rect.left + 300, w->rect.top + 40,
                                            w->rect.left + 380, w->rect.top + 56},
                                       QColor::fromHsv(int(second * 37 % 360), 200, 200)});
                for (const Element &e : elements_) {
                    if (e.window != w->hwnd)
                        continue;
                    paints.push_back(Paint{e.rect, QColor(Qt::white)});
                    const auto text = box_text_.find(element_box_key(e));
                    if (text != box_text_.end() && !text->second.isEmpty()) {
                        const uint hash = qHash(text->second);
                        // Stands in for the text: 9 pixels per character, cut off at the box's
                        // right edge, coloured by the text's hash. Three characters make a bar 27
                        // pixels wide.
                        paints.push_back(
                            Paint{Rect{e.rect.left + 4, e.rect.top + 4,
                                       std::min(e.rect.left + 4 + 9 * int(text->second.size()),
                                                e.rect.right),
                                       e.rect.bottom - 4},
                                  QColor::fromHsv(int(hash % 360), 200, 120)});
                    }
                }
            }
            // Children are painted over their window in creation order. One that is hidden or
            // closed does not join the family, so its own children are left out too; one without a
            // colour joins but is not painted.
            std::vector<WindowHandle> family{w->hwnd};
            for (const Window &c : windows_) {
                if (!c.alive || !c.visible || c.parent == 0)
                    continue;
                if (std::find(family.begin(), family.end(), c.parent) == family.end())
                    continue;
                family.push_back(c.hwnd);
                if (c.color)
                    paints.push_back(Paint{c.rect, *c.color});
            }
        }
    }
    notify(line);

    // Four bytes per pixel, which is what lets fill write whole QRgb values into a scan line.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    const Rect grab{left, top, left + width, top + height};
    // Cuts the rectangle to the grabbed area and shifts it by the grab's corner, so writes stay
    // within the image. Without overlap no pixel is written.
    auto fill = [&](const Rect &r, QRgb rgb) {
        const int l = std::max(r.left, grab.left), t = std::max(r.top, grab.top);
        const int rr = std::min(r.right, grab.right), b = std::min(r.bottom, grab.bottom);
        for (int y = t; y < b; ++y) {
            auto *row = reinterpret_cast<QRgb *>(image.scanLine(y - top));
            for (int x = l; x < rr; ++x)
                row[x - left] = rgb;
        }
    };
    for (const Paint &p : paints) {
        // Format_RGB32 expects the unused top byte to be 0xff.
        const QRgb rgb = p.color.rgb() | 0xff000000u;
        // Clipped to each screen in turn, so parts in a gap between screens stay black. With the
        // default screen, a grab 20 wide from x = -10 keeps its first 10 columns black.
        for (const Rect &s : screens) {
            Rect clip{std::max(p.rect.left, s.left), std::max(p.rect.top, s.top),
                      std::min(p.rect.right, s.right), std::min(p.rect.bottom, s.bottom)};
            if (clip.left < clip.right && clip.top < clip.bottom)
                fill(clip, rgb);
        }
    }
    return image;
}

bool FakeDesktop::shell_open(const QString &path)
{
    const QString line = QStringLiteral("ShellOpen(%1)").arg(path);
    check_injected(QStringLiteral("ShellOpen"), line);
    bool result;
    {
        Guard g(mutex_);
        record_locked(line);
        // The path is noted even if the scripted result is false.
        shell_opened_ << path;
        result = shell_result_;
    }
    notify(line);
    return result;
}

// Moves the clock instead of waiting. A sleep of zero or less is still recorded, counted and
// passed to the hooks, but takes no time.
void FakeDesktop::sleep_seconds(double seconds)
{
    const QString line = QStringLiteral("Sleep(%1)").arg(std::lround(seconds * 1000.0));
    check_injected(QStringLiteral("Sleep"), line);
    std::function<void(double)> hook;
    {
        Guard g(mutex_);
        record_locked(line);
        // With a granularity of 0.015 a sleep of 0.02 lasts two units, 0.03. The small subtraction
        // keeps an exact multiple from being rounded up one unit too far by floating-point error.
        if (seconds > 0)
            clock_ += sleep_granularity_ > 0
                          ? std::ceil(seconds / sleep_granularity_ - 1e-9) * sleep_granularity_
                          : seconds;
        ++sleeps_;
        hook = on_sleep_;
    }
    // The call hook runs before the sleep hook, and both see the clock already moved.
    notify(line);
    if (hook)
        hook(seconds);
}

WindowHandle FakeDesktop::window_from_point(int x, int y)
{
    const QString line = QStringLiteral("WindowFromPoint(%1,%2)").arg(x).arg(y);
    check_injected(QStringLiteral("WindowFromPoint"), line);
    return answer(line, [&] { return top_window_at_locked(QPoint(x, y)); });
}

// Reports a focus only if the foreground window belongs to the same process as hwnd, otherwise 0.
// A box backed by a child gives that child's handle; a box without one, or no box, gives the
// foreground window itself.
WindowHandle FakeDesktop::gui_thread_focus(WindowHandle hwnd)
{
    const QString line = call_line("GetGUIThreadInfo", hwnd);
    check_injected(QStringLiteral("GetGUIThreadInfo"), line);
    require_alive(line, hwnd);
    return answer(line, [&]() -> WindowHandle {
        const Window *own = find_window_locked(hwnd);
        const Window *front = find_window_locked(foreground_);
        if (!own || !front || !front->alive || front->pid != own->pid)
            return 0;
        const auto box = last_box_.find(foreground_);
        if (box != last_box_.end() && box->second.startsWith(QLatin1Char('h')))
            return box->second.mid(1).toULongLong();
        return foreground_;
    });
}

// True only if the element's window is in front and its last focused box is this element's. An
// element with a native child also counts as focused after a click into that child, since both
// have one key. The timeout is not used, so a hung window fails at once.
bool FakeDesktop::uia_has_keyboard_focus(const UiaElementPtr &element, double)
{
    const int id = element_id(element);
    const QString line = QStringLiteral("UiaHasKeyboardFocus(e%1)").arg(id);
    check_injected(QStringLiteral("UiaHasKeyboardFocus"), line);
    wait_for_window_thread(line, window_of_element(id), 0.0);
    return answer_from_element(id, line, QStringLiteral("UiaHasKeyboardFocus"),
                               [this](const Element &e) {
                                   const auto box = last_box_.find(e.window);
                                   return foreground_ == e.window && box != last_box_.end() &&
                                          box->second == element_box_key(e);
                               });
}

// Does not look at holds already out, so several may exist at a time, unlike the batch run's.
std::unique_ptr<FineTimerHold> FakeDesktop::hold_fine_timer()
{
    return std::make_unique<FakeCountedHold<FineTimerHold>>(fine_timer_holds_);
}

std::unique_ptr<BatchRunHold> FakeDesktop::hold_batch_run()
{
    Guard g(mutex_);
    // Returns null while a hold is out. The test and the creation share one lock, so threads
    // asking together take turns.
    if (batch_run_holds_->load() > 0)
        return nullptr;
    return std::make_unique<FakeCountedHold<BatchRunHold>>(batch_run_holds_);
}

int FakeDesktop::batch_run_holds() const
{
    return batch_run_holds_->load();
}

int FakeDesktop::fine_timer_holds() const
{
    return fine_timer_holds_->load();
}

// Only records the request; the test process goes on and control returns to the caller.
void FakeDesktop::end_process(int exit_code)
{
    const QString line = QStringLiteral("EndProcess(%1)").arg(exit_code);
    {
        Guard g(mutex_);
        record_locked(line);
    }
    notify(line);
}

// The fake clock, the same value as now(). Reading it adds no transcript line.
double FakeDesktop::monotonic_seconds()
{
    Guard g(mutex_);
    return clock_;
}

QTime FakeDesktop::local_time()
{
    Guard g(mutex_);
    // QTime wraps at midnight: set to 23:59:59, it reads 00:00:01 two clock seconds later.
    return local_base_.addMSecs(int(std::lround((clock_ - local_base_clock_) * 1000.0)));
}
