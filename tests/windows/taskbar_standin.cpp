// What the user's clicks on the taskbar and the window's system menu send to
// a top-level window of another process, for the end-to-end test:
//
//   taskbar.exe HWND click      a click on the window's taskbar button, as
//                               Wine's taskbar carries it out: restore a
//                               minimised window, minimise the one in front,
//                               else bring it (or, while it is disabled, the
//                               enabled window it owns) to the front
//   taskbar.exe HWND minimize   WM_SYSCOMMAND SC_MINIMIZE
//   taskbar.exe HWND restore    WM_SYSCOMMAND SC_RESTORE
//   taskbar.exe HWND close      WM_SYSCOMMAND SC_CLOSE (the button's menu, the
//                               title bar's X, Alt+F4)
//   taskbar.exe HWND activate   SetForegroundWindow on the window itself
//   taskbar.exe HWND click-until FILE
//                               a click every 0.3 s, as a user clicking on
//                               and on, until FILE exists, the window is
//                               gone or 20 s have passed; one process for
//                               all the clicks, so the test does not start
//                               hundreds of them
//
// HWND is decimal. Messages are sent, not posted, so that the window has
// handled them when this program ends; a window that does not answer within
// 5 s makes it fail. Exit code 0 when done, 1 on a bad command line or a
// window that is gone, 2 when the window did not answer.

#include <windows.h>

#include <cwchar>
#include <string>

namespace {

bool send_syscommand(HWND hwnd, WPARAM command)
{
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(hwnd, WM_SYSCOMMAND, command, 0, SMTO_NORMAL, 5000, &result) != 0;
}

// Wine's taskbar (programs/explorer) on a click of a window's button.
bool click(HWND hwnd)
{
    if (IsIconic(hwnd))
        return send_syscommand(hwnd, SC_RESTORE);
    if (IsWindowEnabled(hwnd)) {
        if (hwnd == GetForegroundWindow())
            return send_syscommand(hwnd, SC_MINIMIZE);
    } else {
        HWND owned = GetWindow(GetDesktopWindow(), GW_CHILD);
        while (owned && owned != hwnd) {
            if (IsWindowVisible(owned) && IsWindowEnabled(owned) &&
                GetWindow(owned, GW_OWNER) == hwnd)
                break;
            owned = GetWindow(owned, GW_HWNDNEXT);
        }
        hwnd = owned;
    }
    if (hwnd)
        SetForegroundWindow(hwnd);
    return true;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 3)
        return 1;
    const HWND hwnd =
        reinterpret_cast<HWND>(static_cast<ULONG_PTR>(std::wcstoull(argv[1], nullptr, 10)));
    const std::wstring action = argv[2];
    const std::wstring until = argc > 3 ? argv[3] : L"";
    LocalFree(argv);
    if (!IsWindow(hwnd))
        return 1;
    if (action == L"click-until") {
        if (until.empty())
            return 1;
        // The user clicks for a while (20 s) or until the file appears: a
        // batch waits while the question it put up holds the front.
        const ULONGLONG end = GetTickCount64() + 20000;
        while (GetFileAttributesW(until.c_str()) == INVALID_FILE_ATTRIBUTES) {
            if (!IsWindow(hwnd))
                return 0;
            if (GetTickCount64() >= end)
                return 0;
            click(hwnd);
            Sleep(300);
        }
        return 0;
    }
    bool answered = true;
    if (action == L"click")
        answered = click(hwnd);
    else if (action == L"minimize")
        answered = send_syscommand(hwnd, SC_MINIMIZE);
    else if (action == L"restore")
        answered = send_syscommand(hwnd, SC_RESTORE);
    else if (action == L"close")
        answered = send_syscommand(hwnd, SC_CLOSE);
    else if (action == L"activate")
        SetForegroundWindow(hwnd);
    else
        return 1;
    return answered ? 0 : 2;
}
