/*
 * Lets the logic run where the Windows facilities are missing. Queries with an honest empty answer
 * give it (no processes, no windows, a null handle), while calls that would have to deliver real
 * data, input or clipboard content throw DesktopError through one helper. Methods the interface
 * promises never throw return a neutral value instead. Opening a folder, sleeping, the clocks and
 * ending the process do real work through Qt and the standard library. The only state kept between
 * calls is the starting point of the monotonic clock.
 */
#include "target/NullDesktopOperations.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QThread>
#include <QUrl>

#include <cstdlib>

namespace {

// Being noreturn, it lets methods with a return type consist of this call alone, without a dummy
// value to return. `what` goes into the message: "GetWindowRect" gives "GetWindowRect is not
// available on this system".
[[noreturn]] void unavailable(const char *what)
{
    throw DesktopError(
        QStringLiteral("%1 is not available on this system").arg(QLatin1String(what)));
}

} // namespace

std::vector<ProcessEntry> NullDesktopOperations::list_processes()
{
    return {};
}
// The visitor is never called, so a search built on the walk ends with nothing found.
void NullDesktopOperations::enum_windows(const std::function<bool(WindowHandle)> &) {}
bool NullDesktopOperations::is_window_visible(WindowHandle)
{
    return false;
}
bool NullDesktopOperations::is_window_enabled(WindowHandle)
{
    return false;
}
WindowHandle NullDesktopOperations::window_above(WindowHandle)
{
    return 0;
}
bool NullDesktopOperations::is_window_cloaked(WindowHandle)
{
    return false;
}
std::uint32_t NullDesktopOperations::get_window_thread_process_id(WindowHandle)
{
    return 0;
}
QString NullDesktopOperations::get_window_text(WindowHandle)
{
    return {};
}
Rect NullDesktopOperations::get_window_rect(WindowHandle)
{
    unavailable("GetWindowRect");
}
Rect NullDesktopOperations::get_client_rect_on_screen(WindowHandle)
{
    unavailable("GetClientRect");
}
bool NullDesktopOperations::is_window(WindowHandle)
{
    return false;
}
void NullDesktopOperations::enum_child_windows(WindowHandle,
                                               const std::function<bool(WindowHandle)> &)
{
}
QString NullDesktopOperations::get_class_name(WindowHandle)
{
    unavailable("GetClassName");
}
QString NullDesktopOperations::get_edit_text(WindowHandle, double)
{
    unavailable("WM_GETTEXT");
}
// False is also the interface's answer for a window that is gone; this method must not throw.
bool NullDesktopOperations::window_answers(WindowHandle, double)
{
    return false;
}
bool NullDesktopOperations::set_process_dpi_aware()
{
    return false;
}
void NullDesktopOperations::show_window(WindowHandle, ShowCommand) {}
bool NullDesktopOperations::set_foreground_window(WindowHandle)
{
    return false;
}
WindowHandle NullDesktopOperations::get_foreground_window()
{
    return 0;
}
WindowHandle NullDesktopOperations::window_from_point(int, int)
{
    return 0;
}
WindowHandle NullDesktopOperations::gui_thread_focus(WindowHandle)
{
    unavailable("GetGUIThreadInfo");
}
void NullDesktopOperations::set_cursor_pos(int, int)
{
    unavailable("SetCursorPos");
}
void NullDesktopOperations::mouse_event(unsigned)
{
    unavailable("mouse_event");
}
double NullDesktopOperations::double_click_seconds()
{
    return 0.5; // Windows' default
}
void NullDesktopOperations::keybd_event(unsigned, unsigned)
{
    unavailable("keybd_event");
}
void NullDesktopOperations::open_clipboard()
{
    unavailable("OpenClipboard");
}
void NullDesktopOperations::empty_clipboard()
{
    unavailable("EmptyClipboard");
}
void NullDesktopOperations::set_clipboard_unicode_text(const QString &)
{
    unavailable("SetClipboardData");
}
// Does nothing rather than throw: open_clipboard always fails here, so nothing is ever open, and a
// caller's cleanup meets no second error.
void NullDesktopOperations::close_clipboard() {}
UiaElementPtr NullDesktopOperations::uia_connect(WindowHandle, double)
{
    unavailable("UI Automation");
}
std::vector<UiaElementPtr> NullDesktopOperations::uia_edit_descendants(const UiaElementPtr &)
{
    unavailable("UI Automation");
}
QString NullDesktopOperations::uia_text(const UiaElementPtr &)
{
    unavailable("UI Automation");
}
Rect NullDesktopOperations::uia_bounding_rect(const UiaElementPtr &)
{
    unavailable("UI Automation");
}
void NullDesktopOperations::uia_set_focus(const UiaElementPtr &)
{
    unavailable("UI Automation");
}
std::optional<QString> NullDesktopOperations::uia_value(const UiaElementPtr &, double)
{
    unavailable("UI Automation");
}
bool NullDesktopOperations::uia_has_keyboard_focus(const UiaElementPtr &, double)
{
    unavailable("UI Automation");
}
QImage NullDesktopOperations::grab_screen_rect(int, int, int, int)
{
    unavailable("Screen grab");
}

bool NullDesktopOperations::shell_open(const QString &path)
{
    // fromLocalFile escapes characters such as # or % in the path, which would otherwise be read
    // as URL syntax.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void NullDesktopOperations::sleep_seconds(double seconds)
{
    // Zero and negative times return at once; converting a negative double to unsigned long would
    // be undefined. 0.25 seconds becomes 250000 microseconds.
    if (seconds > 0)
        QThread::usleep(static_cast<unsigned long>(seconds * 1e6));
}

double NullDesktopOperations::monotonic_seconds()
{
    // Started once, by the first call, even when threads race for it. Readings therefore count
    // from that call, and only the difference between two of them means something.
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<double>(started.nsecsElapsed()) / 1e9;
}

QTime NullDesktopOperations::local_time()
{
    return QTime::currentTime();
}

#ifndef _WIN32
// Left out on Windows, where the Windows implementation supplies this function and the next. The
// empty braces leave all four flags false.
CapabilityFlags probe_system_capabilities()
{
    return {};
}

// The flags passed in have no influence on the object returned.
std::unique_ptr<DesktopOperations> make_system_desktop_operations(const CapabilityFlags &)
{
    return std::make_unique<NullDesktopOperations>();
}
#endif

std::unique_ptr<FineTimerHold> NullDesktopOperations::hold_fine_timer()
{
    // The timers of the systems this runs on are fine already.
    return std::make_unique<FineTimerHold>();
}

std::unique_ptr<KeepAwakeHold> NullDesktopOperations::hold_keep_awake()
{
    // Nothing to ask of a system without the Windows facilities: no batch
    // runs there.
    return std::make_unique<KeepAwakeHold>();
}

std::unique_ptr<BatchRunHold> NullDesktopOperations::hold_batch_run()
{
    // Must not be null, which would tell the caller that another copy of the tool is running a
    // batch.
    return std::make_unique<BatchRunHold>();
}

DesktopAvailability NullDesktopOperations::desktop_availability()
{
    // The defaults mean available, with an empty reason: what cannot be told counts as available.
    return {};
}

std::uint64_t NullDesktopOperations::desktop_away_count()
{
    // A constant count means that comparing two readings never reports a lock in between.
    return 0;
}

IntegrityOrder NullDesktopOperations::process_integrity_order(std::uint32_t)
{
    return IntegrityOrder::Unknown;
}

void NullDesktopOperations::end_process(int exit_code)
{
    // Unlike std::exit, this skips static destructors and atexit handlers, so a stuck thread
    // cannot hold up the end.
    std::_Exit(exit_code);
}
