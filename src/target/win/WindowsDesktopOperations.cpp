#include "target/win/WindowsDesktopOperations.h"

#include "target/win/UiaThread.h"
#include "target/win/uia_com.h"
#include "target/win/win_errors.h"

#include <windows.h>
#include <mmsystem.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <QDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <future>
#include <memory>
#include <string>
#include <thread>

using namespace kelvane_uia;

namespace {

// Every UI Automation call but the connection, whose limit the caller gives,
// waits at most this long for the client thread: a hung target application
// must not hang the panel for good.
constexpr double UIA_CALL_LIMIT_SECONDS = 5.0;

// How long ShowWindow may wait for the target window's thread. A window that
// answers does so in well under a second, even while it repaints.
constexpr DWORD SHOW_WINDOW_LIMIT_MS = 3000;

HWND to_hwnd(WindowHandle handle)
{
    return reinterpret_cast<HWND>(handle);
}

WindowHandle to_handle(HWND hwnd)
{
    return reinterpret_cast<WindowHandle>(hwnd);
}

template <typename Release> class Cleanup
{
public:
    explicit Cleanup(Release release) : release_(release) {}
    ~Cleanup() { release_(); }
    Cleanup(const Cleanup &) = delete;
    Cleanup &operator=(const Cleanup &) = delete;

private:
    Release release_;
};

// The visitor is C++ and may throw; the exception must not unwind through
// user32's frames, so it is parked here and rethrown once the walk is over.
struct WindowWalk {
    const std::function<bool(WindowHandle)> *visitor;
    std::exception_ptr error;
};

BOOL CALLBACK visit_window(HWND hwnd, LPARAM param)
{
    auto *walk = reinterpret_cast<WindowWalk *>(param);
    try {
        return (*walk->visitor)(to_handle(hwnd)) ? TRUE : FALSE;
    } catch (...) {
        walk->error = std::current_exception();
        return FALSE;
    }
}

// A mouse position in the 0..65535 units of MOUSEEVENTF_ABSOLUTE over the
// virtual desktop, aimed at the middle of the pixel so that the system's
// scaling back to pixels lands on the pixel itself.
LONG absolute_coordinate(int offset, int extent)
{
    if (extent <= 0)
        return 0;
    const long long units = (static_cast<long long>(offset) * 65536 + 32768) / extent;
    return static_cast<LONG>(std::clamp<long long>(units, 0, 65535));
}

// Runs `call` on a thread of its own and waits at most `limit_ms` for it.
// False when it has not returned by then; it then goes on alone and ends
// whenever the system lets it (a detached thread holds nothing of ours), so
// a window that stopped answering holds up that thread, never the caller.
bool call_within(const std::function<void()> &call, DWORD limit_ms)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> returned = done->get_future();
    std::thread([call, done] {
        call();
        done->set_value();
    }).detach();
    return returned.wait_for(std::chrono::milliseconds(limit_ms)) == std::future_status::ready;
}

[[noreturn]] void throw_not_responding(const char *call)
{
    throw WindowNotRespondingError(
        QStringLiteral("Window not responding (%1)").arg(QLatin1String(call)));
}

// Windows' own verdict: the window's thread has not looked at its messages
// for five seconds. Costs no message, so it cannot hang itself.
void refuse_hung(HWND hwnd, const char *call)
{
    if (hwnd && IsHungAppWindow(hwnd))
        throw_not_responding(call);
}

// Every UI Automation call: refused at once on a window Windows reports hung,
// else run on the UI Automation thread within `limit_seconds`. All of them
// go through here, so no call waits past its limit on a hung Kelvane.
template <typename Result>
Result uia_call(WindowHandle window, const char *call, double limit_seconds,
                const std::function<Result(UiaThread &, IUIAutomation &)> &job)
{
    refuse_hung(to_hwnd(window), call);
    return UiaThread::instance().run<Result>(job, limit_seconds);
}

// For a fine timer: Windows 11 may ignore timeBeginPeriod for a process
// whose windows are all hidden or covered, which is this tool's state
// during a batch, with Kelvane maximised in front. Opting out of that power
// saving keeps the request in force. Older systems lack the call or the
// class; they never applied that rule, so a failure changes nothing.
void keep_timer_resolution_when_hidden()
{
    struct PowerThrottlingState {
        ULONG Version;
        ULONG ControlMask;
        ULONG StateMask;
    };
    constexpr ULONG POWER_THROTTLING_CURRENT_VERSION = 1;
    constexpr ULONG POWER_THROTTLING_IGNORE_TIMER_RESOLUTION = 0x4;
    constexpr int PROCESS_POWER_THROTTLING_CLASS = 4; // ProcessPowerThrottling
    using SetProcessInformationFn = BOOL(WINAPI *)(HANDLE, int, LPVOID, DWORD);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto set_information = reinterpret_cast<SetProcessInformationFn>(
        reinterpret_cast<void *>(GetProcAddress(kernel, "SetProcessInformation")));
    if (!set_information)
        return;
    PowerThrottlingState state{POWER_THROTTLING_CURRENT_VERSION,
                               POWER_THROTTLING_IGNORE_TIMER_RESOLUTION, 0};
    set_information(GetCurrentProcess(), PROCESS_POWER_THROTTLING_CLASS, &state, sizeof state);
}

// timeBeginPeriod requests are counted by the system; each hold adds one
// and takes it back.
class WinFineTimerHold final : public FineTimerHold
{
public:
    WinFineTimerHold() : raised_(timeBeginPeriod(1) == TIMERR_NOERROR) {}
    ~WinFineTimerHold() override
    {
        if (raised_)
            timeEndPeriod(1);
    }

private:
    const bool raised_;
};

QString bstr_of(VARIANT &value)
{
    QString text;
    if (value.vt == VT_BSTR && value.bstrVal)
        text =
            QString::fromWCharArray(value.bstrVal, static_cast<int>(SysStringLen(value.bstrVal)));
    VariantClear(&value);
    return text;
}

QString property_text(IUIAutomationElement &element, long property_id)
{
    VARIANT value;
    VariantInit(&value);
    const HRESULT hr = element.GetCurrentPropertyValue(property_id, &value);
    if (FAILED(hr))
        throw_hresult("GetCurrentPropertyValue", hr);
    return bstr_of(value);
}

} // namespace

WindowsDesktopOperations::WindowsDesktopOperations(const CapabilityFlags &flags) : flags_(flags)
{
    keep_timer_resolution_when_hidden();
}

// ---- Process list -------------------------------------------------------

std::vector<ProcessEntry> WindowsDesktopOperations::list_processes()
{
    // A snapshot: a process that ends while it is walked is simply still in
    // it, with its name as it was, so no entry can fail to be read here.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        throw_last_error("CreateToolhelp32Snapshot");
    Cleanup close_snapshot([snapshot] { CloseHandle(snapshot); });

    std::vector<ProcessEntry> processes;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        ProcessEntry process;
        process.pid = entry.th32ProcessID;
        const QString name = QString::fromWCharArray(entry.szExeFile);
        if (!name.isEmpty())
            process.image_name = name;
        processes.push_back(process);
        entry.dwSize = sizeof entry;
    }
    return processes;
}

// ---- Windows --------------------------------------------------------------

void WindowsDesktopOperations::enum_windows(const std::function<bool(WindowHandle)> &visitor)
{
    WindowWalk walk{&visitor, nullptr};
    EnumWindows(visit_window, reinterpret_cast<LPARAM>(&walk));
    if (walk.error)
        std::rethrow_exception(walk.error);
}

bool WindowsDesktopOperations::is_window_visible(WindowHandle hwnd)
{
    return IsWindowVisible(to_hwnd(hwnd)) != FALSE;
}

std::uint32_t WindowsDesktopOperations::get_window_thread_process_id(WindowHandle hwnd)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(to_hwnd(hwnd), &pid);
    return pid;
}

QString WindowsDesktopOperations::get_window_text(WindowHandle hwnd)
{
    // The title as the system keeps it: GetWindowTextLength (and, for our own
    // windows, GetWindowText) send a message to the window and wait for its
    // thread, which hangs on a program that has stopped answering.
    std::wstring buffer(256, L'\0');
    for (;;) {
        const int copied =
            InternalGetWindowText(to_hwnd(hwnd), buffer.data(), static_cast<int>(buffer.size()));
        if (copied <= 0)
            return {};
        if (copied < static_cast<int>(buffer.size()) - 1 || buffer.size() >= 65536)
            return QString::fromWCharArray(buffer.data(), copied);
        buffer.assign(buffer.size() * 2, L'\0'); // may have been cut short
    }
}

Rect WindowsDesktopOperations::get_window_rect(WindowHandle hwnd)
{
    RECT r;
    if (!GetWindowRect(to_hwnd(hwnd), &r))
        throw_last_error("GetWindowRect");
    return {r.left, r.top, r.right, r.bottom};
}

Rect WindowsDesktopOperations::get_client_rect_on_screen(WindowHandle hwnd)
{
    RECT r;
    if (!GetClientRect(to_hwnd(hwnd), &r))
        throw_last_error("GetClientRect");
    POINT corner{0, 0};
    if (!ClientToScreen(to_hwnd(hwnd), &corner))
        throw_last_error("ClientToScreen");
    return {corner.x, corner.y, corner.x + r.right, corner.y + r.bottom};
}

bool WindowsDesktopOperations::is_window(WindowHandle hwnd)
{
    return hwnd != 0 && IsWindow(to_hwnd(hwnd)) != FALSE;
}

void WindowsDesktopOperations::enum_child_windows(WindowHandle hwnd,
                                                  const std::function<bool(WindowHandle)> &visitor)
{
    WindowWalk walk{&visitor, nullptr};
    EnumChildWindows(to_hwnd(hwnd), visit_window, reinterpret_cast<LPARAM>(&walk));
    if (walk.error)
        std::rethrow_exception(walk.error);
}

QString WindowsDesktopOperations::get_class_name(WindowHandle hwnd)
{
    wchar_t name[257];
    const int length = GetClassNameW(to_hwnd(hwnd), name, 257);
    if (length <= 0)
        throw_last_error("GetClassName");
    return QString::fromWCharArray(name, length);
}

QString WindowsDesktopOperations::get_edit_text(WindowHandle hwnd, double timeout_seconds)
{
    // WM_GETTEXT is marshalled across processes, unlike GetWindowText, which
    // reads nothing from another process's Edit. Sent with a time limit and
    // SMTO_ABORTIFHUNG, so a hung Kelvane costs at most the limit.
    // A failure without an error code, or a timeout, is the window not
    // answering; anything else (a handle that is gone, access denied) means
    // this box cannot be read at all.
    const HWND box = to_hwnd(hwnd);
    refuse_hung(GetAncestor(box, GA_ROOT), "WM_GETTEXT");
    const UINT limit_ms = static_cast<UINT>(std::clamp(timeout_seconds * 1000.0, 1.0, 60000.0));
    const UINT flags = SMTO_ABORTIFHUNG | SMTO_BLOCK;
    const auto send = [&](UINT message, WPARAM wp, LPARAM lp, DWORD_PTR *result) {
        SetLastError(0);
        if (SendMessageTimeoutW(box, message, wp, lp, flags, limit_ms, result))
            return;
        const DWORD error = GetLastError();
        if (error == 0 || error == ERROR_TIMEOUT)
            throw_not_responding("WM_GETTEXT");
        throw_error_code("SendMessageTimeout", error);
    };
    DWORD_PTR length = 0;
    send(WM_GETTEXTLENGTH, 0, 0, &length);
    // The text may grow between the two messages; one spare character tells.
    std::wstring buffer(static_cast<size_t>(length) + 2, L'\0');
    DWORD_PTR copied = 0;
    send(WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()), &copied);
    return QString::fromWCharArray(
        buffer.data(), static_cast<int>(std::min<DWORD_PTR>(copied, buffer.size() - 1)));
}

bool WindowsDesktopOperations::window_answers(WindowHandle hwnd, double timeout_seconds)
{
    // WM_NULL does nothing; SMTO_ABORTIFHUNG gives up at once on a window
    // Windows reports hung.
    const UINT limit_ms = static_cast<UINT>(std::clamp(timeout_seconds * 1000.0, 1.0, 60000.0));
    DWORD_PTR result = 0;
    return hwnd != 0 && SendMessageTimeoutW(to_hwnd(hwnd), WM_NULL, 0, 0,
                                            SMTO_ABORTIFHUNG | SMTO_BLOCK, limit_ms, &result) != 0;
}

bool WindowsDesktopOperations::set_process_dpi_aware()
{
    // Qt has already made the process per-monitor aware; this older call
    // cannot lower that, and its answer does not matter.
    return SetProcessDPIAware() != FALSE;
}

void WindowsDesktopOperations::show_window(WindowHandle hwnd, ShowCommand command)
{
    // ShowWindow on another program's window waits until that window's
    // thread has carried it out. ShowWindowAsync would not wait, but then
    // nothing tells when the window is maximised and repainted, which the
    // grab right after relies on; so the waiting call runs with a limit.
    const HWND window = to_hwnd(hwnd);
    refuse_hung(window, "ShowWindow");
    const int show = command == ShowCommand::Restore ? SW_RESTORE : SW_SHOWMAXIMIZED;
    if (!call_within([window, show] { ShowWindow(window, show); }, SHOW_WINDOW_LIMIT_MS))
        throw_not_responding("ShowWindow");
}

bool WindowsDesktopOperations::set_foreground_window(WindowHandle hwnd)
{
    return SetForegroundWindow(to_hwnd(hwnd)) != FALSE;
}

WindowHandle WindowsDesktopOperations::get_foreground_window()
{
    return to_handle(GetForegroundWindow());
}

WindowHandle WindowsDesktopOperations::window_from_point(int x, int y)
{
    // WindowFromPoint gives the innermost child under the point; the
    // top-level window it belongs to is what tells whose it is.
    const HWND hit = WindowFromPoint(POINT{x, y});
    return hit ? to_handle(GetAncestor(hit, GA_ROOT)) : 0;
}

// ---- Input ------------------------------------------------------------------

void WindowsDesktopOperations::set_cursor_pos(int x, int y)
{
    if (!SetCursorPos(x, y))
        throw_last_error("SetCursorPos");
    std::lock_guard<std::mutex> guard(click_mutex_);
    click_point_set_ = true;
    click_x_ = x;
    click_y_ = y;
}

void WindowsDesktopOperations::mouse_event(unsigned flags)
{
    DWORD buttons = 0;
    if (flags & MOUSEEVENTF_LEFTDOWN_FLAG)
        buttons |= MOUSEEVENTF_LEFTDOWN;
    if (flags & MOUSEEVENTF_LEFTUP_FLAG)
        buttons |= MOUSEEVENTF_LEFTUP;
    if (buttons == 0 || (flags & ~unsigned(MOUSEEVENTF_LEFTDOWN_FLAG | MOUSEEVENTF_LEFTUP_FLAG)))
        throw DesktopError(QStringLiteral("mouse_event: unsupported flags %1").arg(flags));

    POINT at;
    bool point_set;
    {
        std::lock_guard<std::mutex> guard(click_mutex_);
        point_set = click_point_set_;
        at = {click_x_, click_y_};
    }
    if (!point_set && !GetCursorPos(&at))
        throw_last_error("GetCursorPos");

    // SetCursorPos followed by a motionless button event may still click at
    // the old position (seen under Wine in half the runs), so every button
    // event carries the point itself.
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = absolute_coordinate(at.x - left, GetSystemMetrics(SM_CXVIRTUALSCREEN));
    input.mi.dy = absolute_coordinate(at.y - top, GetSystemMetrics(SM_CYVIRTUALSCREEN));
    input.mi.dwFlags = buttons | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
    if (SendInput(1, &input, sizeof input) != 1)
        throw_last_error("SendInput");
}

void WindowsDesktopOperations::keybd_event(unsigned virtual_key, unsigned flags)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = static_cast<WORD>(virtual_key);
    input.ki.wScan = 0;
    input.ki.dwFlags = (flags & KEYEVENTF_KEYUP_FLAG) ? KEYEVENTF_KEYUP : 0;
    if (SendInput(1, &input, sizeof input) != 1)
        throw_last_error("SendInput");
}

// ---- Clipboard ----------------------------------------------------------------

void WindowsDesktopOperations::open_clipboard()
{
    if (!OpenClipboard(nullptr))
        throw_last_error("OpenClipboard");
}

void WindowsDesktopOperations::empty_clipboard()
{
    if (!EmptyClipboard())
        throw_last_error("EmptyClipboard");
}

void WindowsDesktopOperations::set_clipboard_unicode_text(const QString &text)
{
    const std::wstring wide = text.toStdWString();
    const size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory)
        throw_last_error("GlobalAlloc");
    void *target = GlobalLock(memory);
    if (!target) {
        const DWORD error = GetLastError();
        GlobalFree(memory);
        throw_error_code("GlobalLock", error);
    }
    std::memcpy(target, wide.c_str(), bytes);
    GlobalUnlock(memory);
    // On success the clipboard owns the memory; on failure it is still ours.
    if (!SetClipboardData(CF_UNICODETEXT, memory)) {
        const DWORD error = GetLastError();
        GlobalFree(memory);
        throw_error_code("SetClipboardData", error);
    }
}

void WindowsDesktopOperations::close_clipboard()
{
    CloseClipboard();
}

// ---- UI Automation --------------------------------------------------------------

// Each call goes through uia_call: on an element of a window that Windows
// already reports as hung it fails at once instead of running into its
// time limit.

UiaElementPtr WindowsDesktopOperations::uia_connect(WindowHandle hwnd, double timeout_seconds)
{
    return uia_call<UiaElementPtr>(
        hwnd, "UI Automation connect", timeout_seconds,
        [hwnd](UiaThread &self, IUIAutomation &automation) {
            IUIAutomationElement *element = nullptr;
            const HRESULT hr = automation.ElementFromHandle(to_hwnd(hwnd), &element);
            if (FAILED(hr))
                throw_hresult("ElementFromHandle", hr);
            if (!element)
                throw DesktopError(QStringLiteral("ElementFromHandle gave no element"));
            return self.adopt(element, hwnd);
        });
}

std::vector<UiaElementPtr>
WindowsDesktopOperations::uia_edit_descendants(const UiaElementPtr &window)
{
    return uia_call<std::vector<UiaElementPtr>>(
        UiaThread::window_of(window), "UI Automation FindAll", UIA_CALL_LIMIT_SECONDS,
        [window](UiaThread &self, IUIAutomation &automation) {
            IUIAutomationElement &root = UiaThread::element_of(window);
            VARIANT edit;
            VariantInit(&edit);
            edit.vt = VT_I4;
            edit.lVal = UIA_EditControlTypeId;
            IUIAutomationCondition *is_edit = nullptr;
            HRESULT hr =
                automation.CreatePropertyCondition(UIA_ControlTypePropertyId, edit, &is_edit);
            if (FAILED(hr) || !is_edit)
                throw_hresult("CreatePropertyCondition", hr);
            Cleanup release_condition([is_edit] { is_edit->Release(); });

            IUIAutomationElementArray *found = nullptr;
            hr = root.FindAll(TreeScope_Descendants, is_edit, &found);
            if (FAILED(hr))
                throw_hresult("FindAll", hr);
            std::vector<UiaElementPtr> edits;
            if (!found)
                return edits;
            Cleanup release_found([found] { found->Release(); });
            int count = 0;
            hr = found->get_Length(&count);
            if (FAILED(hr))
                throw_hresult("IUIAutomationElementArray::get_Length", hr);
            for (int i = 0; i < count; ++i) {
                IUIAutomationElement *element = nullptr;
                hr = found->GetElement(i, &element);
                if (FAILED(hr))
                    throw_hresult("IUIAutomationElementArray::GetElement", hr);
                if (element)
                    edits.push_back(self.adopt(element, UiaThread::window_of(window)));
            }
            return edits;
        });
}

QString WindowsDesktopOperations::uia_text(const UiaElementPtr &element)
{
    // The name first: an Edit's name is its label or cue ("Command"), which
    // is what tells the command box apart; its value, the text typed into
    // it, stands in only when it has no name.
    return uia_call<QString>(UiaThread::window_of(element), "UI Automation text",
                             UIA_CALL_LIMIT_SECONDS, [element](UiaThread &, IUIAutomation &) {
                                 IUIAutomationElement &target = UiaThread::element_of(element);
                                 const QString name = property_text(target, UIA_NamePropertyId);
                                 return name.isEmpty()
                                            ? property_text(target, UIA_ValueValuePropertyId)
                                            : name;
                             });
}

Rect WindowsDesktopOperations::uia_bounding_rect(const UiaElementPtr &element)
{
    return uia_call<Rect>(
        UiaThread::window_of(element), "UI Automation rectangle", UIA_CALL_LIMIT_SECONDS,
        [element](UiaThread &, IUIAutomation &) {
            IUIAutomationElement &target = UiaThread::element_of(element);
            VARIANT value;
            VariantInit(&value);
            const HRESULT hr =
                target.GetCurrentPropertyValue(UIA_BoundingRectanglePropertyId, &value);
            if (FAILED(hr))
                throw_hresult("GetCurrentPropertyValue(BoundingRectangle)", hr);
            Cleanup clear([&value] { VariantClear(&value); });
            // Left, top, width, height as doubles; an element off every
            // screen has an empty one.
            if (value.vt != (VT_ARRAY | VT_R8) || !value.parray)
                return Rect{};
            double *numbers = nullptr;
            if (FAILED(SafeArrayAccessData(value.parray, reinterpret_cast<void **>(&numbers))))
                throw DesktopError(QStringLiteral("Bounding rectangle cannot be read"));
            Cleanup unaccess([&value] { SafeArrayUnaccessData(value.parray); });
            LONG lower = 0;
            LONG upper = -1;
            SafeArrayGetLBound(value.parray, 1, &lower);
            SafeArrayGetUBound(value.parray, 1, &upper);
            if (upper - lower + 1 < 4)
                return Rect{};
            const int left = static_cast<int>(std::lround(numbers[0]));
            const int top = static_cast<int>(std::lround(numbers[1]));
            return Rect{left, top, left + static_cast<int>(std::lround(numbers[2])),
                        top + static_cast<int>(std::lround(numbers[3]))};
        });
}

void WindowsDesktopOperations::uia_set_focus(const UiaElementPtr &element)
{
    const HWND window = to_hwnd(UiaThread::window_of(element));
    // Activation is asynchronous: right after the window was restored,
    // maximised or asked to the front, the focus can be refused (E_FAIL, the
    // focus did not arrive) and be granted a moment later. An element whose
    // window has gone fails at once, so the caller clicks instead.
    constexpr int ATTEMPTS = 3;
    constexpr DWORD BETWEEN_ATTEMPTS_MS = 60;
    for (int attempt = 1;; ++attempt) {
        try {
            uia_call<bool>(UiaThread::window_of(element), "UI Automation SetFocus",
                           UIA_CALL_LIMIT_SECONDS, [element](UiaThread &, IUIAutomation &) {
                               const HRESULT hr = UiaThread::element_of(element).SetFocus();
                               if (FAILED(hr))
                                   throw_hresult("SetFocus", hr);
                               return true;
                           });
            return;
        } catch (const WindowNotRespondingError &) {
            throw;
        } catch (const DesktopError &) {
            if (attempt == ATTEMPTS || (window && !IsWindow(window)))
                throw;
        }
        Sleep(BETWEEN_ATTEMPTS_MS);
    }
}

std::optional<QString> WindowsDesktopOperations::uia_value(const UiaElementPtr &element,
                                                           double timeout_seconds)
{
    return uia_call<std::optional<QString>>(
        UiaThread::window_of(element), "UI Automation value", timeout_seconds,
        [element](UiaThread &, IUIAutomation &) -> std::optional<QString> {
            IUIAutomationElement &target = UiaThread::element_of(element);
            VARIANT value;
            VariantInit(&value);
            const HRESULT hr = target.GetCurrentPropertyValue(UIA_ValueValuePropertyId, &value);
            if (hr == UIA_E_TIMEOUT)
                throw_not_responding("UI Automation value");
            if (FAILED(hr))
                throw_hresult("GetCurrentPropertyValue(Value)", hr);
            // Without the Value pattern the answer is the "not supported"
            // object or empty, not a string.
            if (value.vt != VT_BSTR) {
                VariantClear(&value);
                return std::nullopt;
            }
            return bstr_of(value);
        });
}

// ---- Screen grab ----------------------------------------------------------------

QImage WindowsDesktopOperations::grab_screen_rect(int left, int top, int width, int height)
{
    if (width <= 0 || height <= 0)
        throw DesktopError(QStringLiteral("Screen grab of an empty rectangle"));
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        throw DesktopError(
            QStringLiteral("Screen grab: no memory for %1x%2").arg(width).arg(height));
    image.fill(Qt::black);

    // Only the part on the virtual screen is copied: a BitBlt whose source
    // reaches past the screen can come back all black (Wine does that), and
    // a maximised window's rectangle always overhangs the screen by its frame.
    const RECT screen{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                      GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                      GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    const RECT wanted{left, top, left + width, top + height};
    RECT part;
    if (!IntersectRect(&part, &wanted, &screen))
        return image;
    const int part_width = part.right - part.left;
    const int part_height = part.bottom - part.top;

    HDC screen_dc = GetDC(nullptr);
    if (!screen_dc)
        throw_last_error("GetDC");
    Cleanup release_screen([screen_dc] { ReleaseDC(nullptr, screen_dc); });
    HDC memory_dc = CreateCompatibleDC(screen_dc);
    if (!memory_dc)
        throw_last_error("CreateCompatibleDC");
    Cleanup delete_memory_dc([memory_dc] { DeleteDC(memory_dc); });

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = part_width;
    info.bmiHeader.biHeight = -part_height; // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits)
        throw_last_error("CreateDIBSection");
    Cleanup delete_bitmap([bitmap] { DeleteObject(bitmap); });
    HGDIOBJ previous = SelectObject(memory_dc, bitmap);
    Cleanup deselect([memory_dc, previous] { SelectObject(memory_dc, previous); });

    if (!BitBlt(memory_dc, 0, 0, part_width, part_height, screen_dc, part.left, part.top,
                SRCCOPY | CAPTUREBLT))
        throw_last_error("BitBlt");
    GdiFlush();

    // BGRX rows, the memory layout of Format_RGB32; the unused byte is made
    // opaque as that format requires.
    const auto *source = static_cast<const quint32 *>(bits);
    for (int y = 0; y < part_height; ++y) {
        auto *row =
            reinterpret_cast<quint32 *>(image.scanLine(part.top - top + y)) + (part.left - left);
        const quint32 *from = source + static_cast<size_t>(y) * part_width;
        for (int x = 0; x < part_width; ++x)
            row[x] = from[x] | 0xff000000u;
    }
    return image;
}

// ---- Shell and time --------------------------------------------------------------

bool WindowsDesktopOperations::shell_open(const QString &path)
{
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", native.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
}

void WindowsDesktopOperations::sleep_seconds(double seconds)
{
    if (seconds <= 0)
        return;
    // Held here as well, so a pause outside a scan or a batch (the lock's)
    // lasts what it says too; the system counts nested requests.
    const WinFineTimerHold fine_timer;
    Sleep(static_cast<DWORD>(std::lround(seconds * 1000.0)));
}

double WindowsDesktopOperations::monotonic_seconds()
{
    LARGE_INTEGER frequency;
    LARGE_INTEGER now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

QTime WindowsDesktopOperations::local_time()
{
    return QTime::currentTime();
}

std::unique_ptr<FineTimerHold> WindowsDesktopOperations::hold_fine_timer()
{
    // Chosen over high-resolution waitable timers: the resolution also serves
    // the waits that do not go through sleep_seconds (the scan's pause,
    // Qt's own timers), and it works on every Windows this runs on, where
    // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION needs Windows 10 1803.
    return std::make_unique<WinFineTimerHold>();
}

void WindowsDesktopOperations::end_process(int exit_code)
{
    // Not ExitProcess: that still runs every DLL's detach code, Qt's among
    // them, while the application objects live and a thread may be stuck.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exit_code));
}
