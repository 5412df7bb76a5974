#include "target/win/WindowsDesktopOperations.h"

#include "target/win/fine_timer.h"
#include "target/win/hang_guard.h"
#include "target/win/power_throttling.h"
#include "target/win/win_errors.h"
#include "target/win/win_handles.h"

#include <windows.h>
#include <dwmapi.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <QDir>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>

namespace {

// How long ShowWindow may wait for the target window's thread. A window that
// answers does so in well under a second, even while it repaints.
constexpr DWORD SHOW_WINDOW_LIMIT_MS = 3000;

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

bool WindowsDesktopOperations::is_window_enabled(WindowHandle hwnd)
{
    return IsWindow(to_hwnd(hwnd)) && IsWindowEnabled(to_hwnd(hwnd)) != FALSE;
}

WindowHandle WindowsDesktopOperations::window_above(WindowHandle hwnd)
{
    return to_handle(GetWindow(to_hwnd(hwnd), GW_HWNDPREV));
}

bool WindowsDesktopOperations::is_window_cloaked(WindowHandle hwnd)
{
    DWORD cloaked = 0;
    const HRESULT hr =
        DwmGetWindowAttribute(to_hwnd(hwnd), DWMWA_CLOAKED, &cloaked, sizeof(cloaked));
    return SUCCEEDED(hr) && cloaked != 0;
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

WindowHandle WindowsDesktopOperations::gui_thread_focus(WindowHandle hwnd)
{
    // GetFocus answers for the calling thread only; the GUI thread's own
    // record tells where another program's keys go, without a message to
    // that thread, so a busy Kelvane does not hold it up.
    const DWORD thread = GetWindowThreadProcessId(to_hwnd(hwnd), nullptr);
    if (!thread)
        throw_last_error("GetWindowThreadProcessId");
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(thread, &info))
        throw_last_error("GetGUIThreadInfo");
    return to_handle(info.hwndFocus);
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

double WindowsDesktopOperations::double_click_seconds()
{
    return static_cast<double>(GetDoubleClickTime()) / 1000.0;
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

void WindowsDesktopOperations::end_process(int exit_code)
{
    // Not ExitProcess: that still runs every DLL's detach code, Qt's among
    // them, while the application objects live and a thread may be stuck.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exit_code));
}
