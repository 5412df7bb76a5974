#include "target/win/session_watch.h"

#include <windows.h>
#include <wtsapi32.h>

namespace {

// The watch of the thread that owns the message-only window; one watch per
// thread, so a plain thread-local pointer finds it from the callbacks.
thread_local std::atomic<std::uint64_t> *counting = nullptr;

LRESULT CALLBACK watch_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_WTSSESSION_CHANGE) {
        switch (wp) {
        case WTS_SESSION_LOCK:
        case WTS_CONSOLE_DISCONNECT:
        case WTS_REMOTE_DISCONNECT:
        case WTS_SESSION_LOGOFF:
            if (counting)
                ++*counting;
            break;
        default:
            break;
        }
        return 0;
    }
    if (msg == WM_CLOSE) {
        DestroyWindow(hwnd);
        return 0;
    }
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// A switch of the input desktop: to the secure desktop (a UAC prompt,
// Ctrl+Alt+Del, the lock screen) and back. Each pair counts once: the switch
// away is what matters, and the way back cannot be told from it here, so
// every second switch is left out.
void CALLBACK desktop_switched(HWINEVENTHOOK, DWORD, HWND, LONG, LONG, DWORD, DWORD)
{
    static thread_local bool away = false;
    away = !away;
    if (away && counting)
        ++*counting;
}

} // namespace

SessionWatch::SessionWatch()
{
    std::future<void> ready = ready_.get_future();
    thread_ = std::thread([this] { run(); });
    // The window exists, or never will, before the first count is asked.
    ready.wait();
}

SessionWatch::~SessionWatch()
{
    if (HWND hwnd = static_cast<HWND>(window_.load()))
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
    if (thread_.joinable())
        thread_.join();
}

void SessionWatch::run()
{
    counting = &count_;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = watch_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KelvaneCaptureSessionWatch";
    RegisterClassExW(&wc); // already registered by an earlier watch: fine
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                wc.hInstance, nullptr);
    if (!hwnd) {
        ready_.set_value();
        return;
    }
    const bool registered = WTSRegisterSessionNotification(hwnd, NOTIFY_FOR_THIS_SESSION);
    const HWINEVENTHOOK hook =
        SetWinEventHook(EVENT_SYSTEM_DESKTOPSWITCH, EVENT_SYSTEM_DESKTOPSWITCH, nullptr,
                        desktop_switched, 0, 0, WINEVENT_OUTOFCONTEXT);
    window_ = hwnd;
    ready_.set_value();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    if (hook)
        UnhookWinEvent(hook);
    if (registered)
        WTSUnRegisterSessionNotification(hwnd);
    counting = nullptr;
}
