// Windows of another program than Kelvane, for the end-to-end test: what
// the user and the other programs of a plant workstation put over Kelvane.
//
//   other.exe notes EVENTS PID   an editor, hidden until a message asks it
//                                to come forward (see below); every change
//                                of its text is logged to EVENTS as
//                                "notes got <text>", so a test can tell that
//                                no key went there. Ends with process PID.
//   other.exe notify HWND DELAY_MS SHOW_MS
//                                a notification: a topmost 400x120 window
//                                over the lower left corner of window HWND
//                                (decimal), shown DELAY_MS after the start
//                                for SHOW_MS, without taking the front, as
//                                a mail or update notice pops up. Ends when
//                                it leaves.
//
// The editor comes forward, as after a click of the user, when its window
// of class "KelvaneTestNotes" is sent WM_APP_COME_FORWARD: it shows, takes
// the front and the keyboard focus before SendMessage returns, so the
// sender knows where the next keys go.

#include "append_line.h"

#include <windows.h>

#include <cwchar>
#include <string>

namespace {

constexpr UINT WM_APP_COME_FORWARD = WM_APP + 7;
constexpr UINT_PTR SHOW_TIMER = 1;
constexpr UINT_PTR HIDE_TIMER = 2;
constexpr UINT_PTR PARENT_TIMER = 3;

std::wstring events_path;
HWND notes_edit = nullptr;
HANDLE parent = nullptr;
int show_ms = 0;

LRESULT CALLBACK notes_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_SIZE:
        MoveWindow(notes_edit, 0, 0, LOWORD(lp), HIWORD(lp), TRUE);
        return 0;
    case WM_APP_COME_FORWARD:
        ShowWindow(hwnd, SW_SHOWNORMAL);
        SetForegroundWindow(hwnd);
        SetFocus(notes_edit);
        return 1;
    case WM_SETFOCUS:
        SetFocus(notes_edit);
        return 0;
    case WM_COMMAND:
        if (HIWORD(wp) == EN_CHANGE) {
            wchar_t text[512] = {};
            GetWindowTextW(notes_edit, text, 511);
            append_line(events_path, std::wstring(L"notes got ") + text);
        }
        return 0;
    case WM_TIMER:
        if (wp == PARENT_TIMER && WaitForSingleObject(parent, 0) != WAIT_TIMEOUT)
            DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

LRESULT CALLBACK notice_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_TIMER:
        KillTimer(hwnd, wp);
        if (wp == SHOW_TIMER) {
            ShowWindow(hwnd, SW_SHOWNOACTIVATE);
            SetTimer(hwnd, HIDE_TIMER, static_cast<UINT>(show_ms), nullptr);
        } else {
            DestroyWindow(hwnd);
        }
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT client;
        GetClientRect(hwnd, &client);
        HBRUSH background = CreateSolidBrush(RGB(250, 240, 200));
        FillRect(dc, &client, background);
        DeleteObject(background);
        SetBkMode(dc, TRANSPARENT);
        DrawTextW(dc, L"Updates are ready to install", -1, &client,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

HWND make_notes(HINSTANCE instance, DWORD parent_pid)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = notes_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_IBEAM);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"KelvaneTestNotes";
    if (!RegisterClassExW(&wc))
        return nullptr;
    parent = OpenProcess(SYNCHRONIZE, FALSE, parent_pid);
    if (!parent)
        return nullptr;
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"Notes - Shift log", WS_OVERLAPPEDWINDOW, 20,
                                20, 360, 240, nullptr, nullptr, instance, nullptr);
    notes_edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 0, 0, 0,
                                 hwnd, nullptr, instance, nullptr);
    RECT client;
    GetClientRect(hwnd, &client);
    MoveWindow(notes_edit, 0, 0, client.right, client.bottom, TRUE);
    SetTimer(hwnd, PARENT_TIMER, 200, nullptr);
    return hwnd;
}

HWND make_notice(HINSTANCE instance, HWND over, int delay_ms)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = notice_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = L"KelvaneTestNotice";
    if (!RegisterClassExW(&wc))
        return nullptr;
    RECT window{};
    if (!GetWindowRect(over, &window))
        return nullptr;
    // Over the lower left corner, clear of the command box's right part
    // and of the display's centre.
    const int left = window.left + 8;
    const int top = window.bottom - 120 - 60;
    HWND hwnd = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE,
                                wc.lpszClassName, L"Updates", WS_POPUP | WS_BORDER, left, top, 400,
                                120, nullptr, nullptr, instance, nullptr);
    if (hwnd)
        SetTimer(hwnd, SHOW_TIMER, static_cast<UINT>(delay_ms), nullptr);
    return hwnd;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2)
        return 1;
    const std::wstring mode = argv[1];
    HWND hwnd = nullptr;
    if (mode == L"notes" && argc >= 4) {
        events_path = argv[2];
        hwnd = make_notes(instance, static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)));
    } else if (mode == L"notify" && argc >= 5) {
        const HWND over =
            reinterpret_cast<HWND>(static_cast<ULONG_PTR>(std::wcstoull(argv[2], nullptr, 10)));
        show_ms = _wtoi(argv[4]);
        hwnd = make_notice(instance, over, _wtoi(argv[3]));
    }
    LocalFree(argv);
    if (!hwnd)
        return 1;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
