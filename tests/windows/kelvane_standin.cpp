// A stand-in for the Kelvane application, for the end-to-end test: a main
// window whose title holds a Kelvane keyword and whose bottom holds a
// single-line command box. Enter carries out the box's text as a command:
// the name is appended as a UTF-8 line to the log file, and the display is
// called up: the name painted large on a colour derived from it. As on a
// real Kelvane the display is live (a clock in its top right corner ticks
// every second) and the box keeps the text it carried out.
//
//   kelvane.exe --log FILE [--title TEXT] [--decoy] [--quit-after N]
//               [--slow-draw MS] [--hold-clipboard] [--events FILE]
//               [--drop-first-paste] [--never-show-text] [--divert-select N]
//               [--hang-after N [--hang-ms MS]] [--click-log FILE]
//               [--unknown TEXT] [--title-clock]
//               [--stall-on-paste N --stall-ms MS] [--heavy-after N --heavy-ms MS]
//               [--draw-times FILE] [--late-values MS]
//               [--alarm-after N [--alarm-ms MS]]
//               [--notify-after N [--notify-delay MS] [--notify-ms MS]]
//               [--steal-focus-on-paste N]
//
// --unknown TEXT makes every command that contains TEXT a name that no
// display has: it is logged, and the display before it stays up.
// --title-clock adds the ticking time to the title.
// --decoy adds a larger Edit above the command box (UI Automation must pick
// the box by its "Command" name, not by size); --quit-after N closes the
// window right after the N-th command; --slow-draw MS calls the display up
// only MS milliseconds after Enter; --hold-clipboard keeps the clipboard open
// for as long as the window lives, as a busy clipboard tool would.
// --hang-after N makes the window stop answering right after the N-th
// command, as a hung Kelvane does: its thread sleeps MS milliseconds (ten
// minutes by default) without looking at its messages. --stall-on-paste N
// takes the N-th paste into the box, then stops answering for MS
// milliseconds, as a Kelvane busy right then: input that arrives meanwhile
// waits in its queue. --heavy-after N calls up the N-th command's display as
// a heavy one: the thread is busy for MS milliseconds, then draws it. --click-log FILE
// appends "click X,Y after N commands" (client coordinates) for every left click on the
// window or the command box, so a test can tell that no click happened.
// The command box can misbehave as a busy or disturbed Kelvane does:
// --drop-first-paste loses the first paste; --never-show-text loses every
// paste; --divert-select N brings a notes window of another program
// (other.exe, started beside this one) forward with the keyboard focus right
// when the N-th Ctrl+A reaches the box, as a click of the user into another
// window would, so the keys after it land there; the editor logs any text
// that reaches it ("notes got ..."). --events FILE logs each such
// misbehaviour as a line ("paste dropped", "diverted").
// Kelvane's own windows and other programs' over it, as on a plant
// workstation: --alarm-after N shows a modal alarm box of Kelvane's own
// ("Kelvane - Alarm", over the display's centre, the main window disabled
// under it) right after the N-th command's display, for MS milliseconds
// (5000 by default); a key or a click reaching it is logged ("alarm got a
// key", "alarm clicked"), as either would acknowledge a real alarm.
// --notify-after N has another program (other.exe) show a topmost
// notification over the lower left corner, DELAY ms after the N-th command
// (800 by default) for MS ms (2000 by default), without taking the front.
// --steal-focus-on-paste N moves the keyboard focus from the box to the
// main window right after the N-th paste into it, as on a Kelvane that lost
// the front and took it back in between (a click of the user elsewhere):
// its activation focuses the main window, not the box. The focus stays
// there until the box is clicked or focused; keys reaching the main window
// meanwhile are logged ("main window got key 0x0d"), as is the theft
// ("focus stolen").
// --late-values MS shows each display's live values (a yellow block of 2.5%
// of the display with a ticking number, right of and below its centre) only
// MS milliseconds after the display's graphics are whole, as values from the
// plant's data server arrive after the graphics.
// --draw-times FILE names displays that draw progressively, as a heavy
// display loads: UTF-8 lines "name<TAB>milliseconds". Such a display clears
// its area at once and then fills it band by band from the top, a band
// about every 200 ms, the last one when its time is up; its name shows only
// once it is whole.
// --vary FILE names displays that look different from their usual selves,
// as after a project download: UTF-8 lines "name<TAB>kind", kind 1 a label
// of a few pixels more, 2 the symbol every display has (a small square
// right of the top left corner) red instead of green, 3 another colour
// for the whole display.

#include "append_line.h"
#include "standin_colour.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cwchar>
#include <map>
#include <string>

namespace {

constexpr int COMMAND_BAR_HEIGHT = 44;
constexpr UINT WM_RUN_COMMAND = WM_APP + 1;
constexpr UINT_PTR DRAW_TIMER = 1;
constexpr UINT_PTR CLOCK_TIMER = 2;
// The clock's place: the top right corner of the display area, away from
// the centre where the display's name is drawn.
constexpr int CLOCK_WIDTH = 170;
constexpr int CLOCK_HEIGHT = 36;
constexpr int CLOCK_MARGIN = 12;
constexpr UINT_PTR STEP_TIMER = 3;
constexpr int STEP_MS = 200;
// The area of a display that is still loading.
constexpr COLORREF LOADING_COLOUR = RGB(24, 24, 24);
constexpr COLORREF STANDIN_VALUES_COLOUR = RGB(
    (STANDIN_VALUES_RGB >> 16) & 0xff, (STANDIN_VALUES_RGB >> 8) & 0xff, STANDIN_VALUES_RGB & 0xff);

struct Options {
    std::wstring log_path;
    std::wstring title = L"Dravik Kelvane Station";
    bool decoy = false;
    int quit_after = 0;
    int slow_draw_ms = 0;
    bool hold_clipboard = false;
    int hang_after = 0;
    int hang_ms = 600000;
    std::wstring click_log_path;
    std::wstring events_path;
    bool drop_first_paste = false;
    bool never_show_text = false;
    int divert_select = 0;
    std::wstring unknown_text;
    bool title_clock = false;
    int stall_on_paste = 0;
    int stall_ms = 0;
    int heavy_after = 0;
    int heavy_ms = 0;
    std::map<std::wstring, int> draw_ms; // display name -> its drawing time
    int late_values_ms = -1;             // below 0: no values block
    std::map<std::wstring, int> vary;    // display name -> how it differs (--vary)
    int alarm_after = 0;
    int alarm_ms = 5000;
    int notify_after = 0;
    int notify_delay_ms = 800;
    int notify_ms = 2000;
    int steal_focus_on_paste = 0;
};

struct State {
    Options options;
    HWND main = nullptr;
    HWND label = nullptr;
    HWND command = nullptr;
    HWND decoy = nullptr;
    HFONT big_font = nullptr;
    HFONT ui_font = nullptr;
    HFONT clock_font = nullptr;
    std::wstring shown;   // the display on screen
    std::wstring pending; // called up, drawn when the slow-draw timer fires
    int commands = 0;
    WNDPROC edit_proc = nullptr;
    bool paste_dropped = false;
    int selects = 0;
    int pastes = 0;
    HWND alarm = nullptr;
    // The focus was stolen and the main window keeps it: its activation
    // does not hand it on to the box.
    bool focus_on_main = false;
    // When the shown display's values arrive (GetTickCount64): 0 while its
    // graphics are not whole yet.
    ULONGLONG values_due = 0;
    bool values_shown = false;
    // The shown display while it draws: bands drawn of band_count, since
    // draw_started (GetTickCount64) over draw_total_ms. band_count 0: whole.
    int bands = 0;
    int band_count = 0;
    ULONGLONG draw_started = 0;
    int draw_total_ms = 0;
};

State state;

// "name<TAB>milliseconds" lines of a UTF-8 file.
std::map<std::wstring, int> read_draw_times(const std::wstring &path)
{
    std::map<std::wstring, int> times;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return times;
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    CloseHandle(file);
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0], length);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(L'\n', at);
        if (end == std::wstring::npos)
            end = text.size();
        std::wstring line = text.substr(at, end - at);
        if (!line.empty() && line.back() == L'\r')
            line.pop_back();
        const size_t tab = line.find(L'\t');
        if (tab != std::wstring::npos)
            times[line.substr(0, tab)] = _wtoi(line.c_str() + tab + 1);
        at = end + 1;
    }
    return times;
}

Options parse_options()
{
    Options options;
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    for (int i = 1; argv && i < argc; ++i) {
        const std::wstring arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == L"--log" && has_value)
            options.log_path = argv[++i];
        else if (arg == L"--title" && has_value)
            options.title = argv[++i];
        else if (arg == L"--decoy")
            options.decoy = true;
        else if (arg == L"--quit-after" && has_value)
            options.quit_after = _wtoi(argv[++i]);
        else if (arg == L"--slow-draw" && has_value)
            options.slow_draw_ms = _wtoi(argv[++i]);
        else if (arg == L"--hold-clipboard")
            options.hold_clipboard = true;
        else if (arg == L"--hang-after" && has_value)
            options.hang_after = _wtoi(argv[++i]);
        else if (arg == L"--hang-ms" && has_value)
            options.hang_ms = _wtoi(argv[++i]);
        else if (arg == L"--click-log" && has_value)
            options.click_log_path = argv[++i];
        else if (arg == L"--events" && has_value)
            options.events_path = argv[++i];
        else if (arg == L"--drop-first-paste")
            options.drop_first_paste = true;
        else if (arg == L"--never-show-text")
            options.never_show_text = true;
        else if (arg == L"--divert-select" && has_value)
            options.divert_select = _wtoi(argv[++i]);
        else if (arg == L"--unknown" && has_value)
            options.unknown_text = argv[++i];
        else if (arg == L"--title-clock")
            options.title_clock = true;
        else if (arg == L"--stall-on-paste" && has_value)
            options.stall_on_paste = _wtoi(argv[++i]);
        else if (arg == L"--stall-ms" && has_value)
            options.stall_ms = _wtoi(argv[++i]);
        else if (arg == L"--heavy-after" && has_value)
            options.heavy_after = _wtoi(argv[++i]);
        else if (arg == L"--heavy-ms" && has_value)
            options.heavy_ms = _wtoi(argv[++i]);
        else if (arg == L"--draw-times" && has_value)
            options.draw_ms = read_draw_times(argv[++i]);
        else if (arg == L"--late-values" && has_value)
            options.late_values_ms = _wtoi(argv[++i]);
        else if (arg == L"--vary" && has_value)
            options.vary = read_draw_times(argv[++i]);
        else if (arg == L"--alarm-after" && has_value)
            options.alarm_after = _wtoi(argv[++i]);
        else if (arg == L"--alarm-ms" && has_value)
            options.alarm_ms = _wtoi(argv[++i]);
        else if (arg == L"--notify-after" && has_value)
            options.notify_after = _wtoi(argv[++i]);
        else if (arg == L"--notify-delay" && has_value)
            options.notify_delay_ms = _wtoi(argv[++i]);
        else if (arg == L"--notify-ms" && has_value)
            options.notify_ms = _wtoi(argv[++i]);
        else if (arg == L"--steal-focus-on-paste" && has_value)
            options.steal_focus_on_paste = _wtoi(argv[++i]);
    }
    LocalFree(argv);
    return options;
}

void append_to_log(const std::wstring &line)
{
    append_line(state.options.log_path, line);
}

void log_click(HWND hwnd, LPARAM lp)
{
    POINT at{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
    MapWindowPoints(hwnd, state.main, &at, 1);
    append_line(state.options.click_log_path, L"click " + std::to_wstring(at.x) + L"," +
                                                  std::to_wstring(at.y) + L" after " +
                                                  std::to_wstring(state.commands) + L" commands");
}

void note_event(const std::wstring &line)
{
    append_line(state.options.events_path, line);
}

// Starts other.exe, which lies beside this program, with `args`.
bool start_other_program(const std::wstring &args)
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring exe(path, length);
    exe = exe.substr(0, exe.find_last_of(L"\\/") + 1) + L"other.exe";
    std::wstring command = L"\"" + exe + L"\" " + args;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(exe.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// Another program's window takes the front and the keyboard focus, as
// after a click of the user: done before this returns, so the keys after
// the one being handled land there.
void divert_focus()
{
    HWND notes = nullptr;
    for (int i = 0; i < 100 && !(notes = FindWindowW(L"KelvaneTestNotes", nullptr)); ++i)
        Sleep(50);
    if (notes) {
        DWORD pid = 0;
        GetWindowThreadProcessId(notes, &pid);
        AllowSetForegroundWindow(pid);
        DWORD_PTR result = 0;
        SendMessageTimeoutW(notes, WM_APP + 7, 0, 0, SMTO_NORMAL, 5000, &result);
    }
    note_event(notes ? L"diverted" : L"no notes window to divert to");
}

LRESULT CALLBACK alarm_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_TIMER:
        KillTimer(hwnd, wp);
        // As a modal box ends: the owner takes input and the front again.
        EnableWindow(state.main, TRUE);
        DestroyWindow(hwnd);
        state.alarm = nullptr;
        SetForegroundWindow(state.main);
        note_event(L"alarm gone");
        return 0;
    case WM_KEYDOWN:
        note_event(L"alarm got a key");
        return 0;
    case WM_LBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
        note_event(L"alarm clicked");
        return msg == WM_LBUTTONDOWN ? 0 : DefWindowProcW(hwnd, msg, wp, lp);
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT client;
        GetClientRect(hwnd, &client);
        HBRUSH red = CreateSolidBrush(RGB(200, 30, 30));
        FillRect(dc, &client, red);
        DeleteObject(red);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 255, 255));
        DrawTextW(dc, L"HIGH LEVEL  T-101", -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        EndPaint(hwnd, &ps);
        return 0;
    }
    default:
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

// Kelvane's own modal alarm box over the display's centre.
void show_alarm()
{
    RECT window;
    GetWindowRect(state.main, &window);
    constexpr int width = 420;
    constexpr int height = 160;
    state.alarm = CreateWindowExW(WS_EX_DLGMODALFRAME, L"KelvaneStandinAlarm", L"Kelvane - Alarm",
                                  WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                  (window.left + window.right - width) / 2,
                                  (window.top + window.bottom - height) / 2, width, height,
                                  state.main, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!state.alarm)
        return;
    EnableWindow(state.main, FALSE);
    ShowWindow(state.alarm, SW_SHOW);
    SetForegroundWindow(state.alarm);
    SetTimer(state.alarm, 1, static_cast<UINT>(state.options.alarm_ms), nullptr);
    note_event(L"alarm shown");
}

// The display's graphics are whole: its values follow after a while.
void graphics_whole()
{
    if (state.options.late_values_ms >= 0)
        state.values_due = GetTickCount64() + static_cast<ULONGLONG>(state.options.late_values_ms);
}

void show_display(const std::wstring &name)
{
    KillTimer(state.main, STEP_TIMER);
    state.shown = name;
    state.band_count = 0;
    state.values_due = 0;
    state.values_shown = false;
    const auto drawing = state.options.draw_ms.find(name);
    if (drawing != state.options.draw_ms.end() && drawing->second > 0) {
        state.draw_total_ms = drawing->second;
        state.band_count = std::max(1, (drawing->second + STEP_MS - 1) / STEP_MS);
        state.bands = 0;
        state.draw_started = GetTickCount64();
        SetTimer(state.main, STEP_TIMER, static_cast<UINT>(drawing->second / state.band_count),
                 nullptr);
    } else {
        graphics_whole();
    }
    InvalidateRect(state.main, nullptr, FALSE);
}

// A step of a display that draws progressively: the bands its time so far
// asks for, so that late timer messages do not stretch the drawing.
void draw_step()
{
    const ULONGLONG elapsed = GetTickCount64() - state.draw_started;
    state.bands =
        static_cast<int>(std::min<ULONGLONG>(static_cast<ULONGLONG>(state.band_count),
                                             elapsed * static_cast<ULONGLONG>(state.band_count) /
                                                 static_cast<ULONGLONG>(state.draw_total_ms)));
    if (state.bands >= state.band_count) {
        KillTimer(state.main, STEP_TIMER);
        state.band_count = 0;
        graphics_whole();
    }
    InvalidateRect(state.main, nullptr, FALSE);
}

void run_command()
{
    const int length = static_cast<int>(SendMessageW(state.command, WM_GETTEXTLENGTH, 0, 0));
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int copied = static_cast<int>(
        SendMessageW(state.command, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(&text[0])));
    text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    if (text.empty())
        return;
    append_to_log(text);
    ++state.commands;
    if (state.options.quit_after > 0 && state.commands >= state.options.quit_after) {
        DestroyWindow(state.main);
        return;
    }
    if (state.options.hang_after > 0 && state.commands == state.options.hang_after) {
        Sleep(static_cast<DWORD>(state.options.hang_ms));
        return;
    }
    if (state.options.heavy_after > 0 && state.commands == state.options.heavy_after) {
        Sleep(static_cast<DWORD>(state.options.heavy_ms));
        note_event(L"heavy display drawn");
    }
    if (state.options.notify_after > 0 && state.commands == state.options.notify_after) {
        const std::wstring args = L"notify " +
                                  std::to_wstring(reinterpret_cast<ULONG_PTR>(state.main)) + L" " +
                                  std::to_wstring(state.options.notify_delay_ms) + L" " +
                                  std::to_wstring(state.options.notify_ms);
        note_event(start_other_program(args) ? L"notification started"
                                             : L"notification could not start");
    }
    if (state.options.alarm_after > 0 && state.commands == state.options.alarm_after)
        show_alarm();
    if (!state.options.unknown_text.empty() &&
        text.find(state.options.unknown_text) != std::wstring::npos)
        return; // no such display: the one before stays up
    if (state.options.slow_draw_ms > 0) {
        state.pending = text;
        SetTimer(state.main, DRAW_TIMER, static_cast<UINT>(state.options.slow_draw_ms), nullptr);
    } else {
        show_display(text);
    }
}

// The command box: Enter runs the command instead of beeping.
LRESULT CALLBACK command_box_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_KEYDOWN && wp == VK_RETURN) {
        PostMessageW(state.main, WM_RUN_COMMAND, 0, 0);
        return 0;
    }
    if (msg == WM_CHAR && (wp == L'\r' || wp == L'\n'))
        return 0;
    if (msg == WM_LBUTTONDOWN)
        log_click(hwnd, lp);
    // Ctrl+V as WM_PASTE in every Edit version, so the modes below see it.
    if (msg == WM_CHAR && wp == 0x16) {
        SendMessageW(hwnd, WM_PASTE, 0, 0);
        return 0;
    }
    if (msg == WM_PASTE) {
        if (state.options.never_show_text ||
            (state.options.drop_first_paste && !state.paste_dropped)) {
            state.paste_dropped = true;
            note_event(L"paste dropped");
            return 0;
        }
        if (++state.pastes == state.options.stall_on_paste) {
            const LRESULT result = CallWindowProcW(state.edit_proc, hwnd, msg, wp, lp);
            note_event(L"stalled");
            Sleep(static_cast<DWORD>(state.options.stall_ms));
            note_event(L"awake");
            return result;
        }
        if (state.pastes == state.options.steal_focus_on_paste) {
            const LRESULT result = CallWindowProcW(state.edit_proc, hwnd, msg, wp, lp);
            state.focus_on_main = true;
            SetFocus(state.main);
            note_event(L"focus stolen");
            return result;
        }
    }
    if (msg == WM_SETFOCUS)
        state.focus_on_main = false;
    if (msg == WM_KEYDOWN && wp == 'A' && (GetKeyState(VK_CONTROL) & 0x8000) &&
        ++state.selects == state.options.divert_select)
        divert_focus();
    return CallWindowProcW(state.edit_proc, hwnd, msg, wp, lp);
}

void layout(int width, int height)
{
    const int bar_top = height - COMMAND_BAR_HEIGHT;
    MoveWindow(state.label, 10, bar_top + 12, 80, 20, TRUE);
    MoveWindow(state.command, 96, bar_top + 8, width - 110, 28, TRUE);
    if (state.decoy)
        MoveWindow(state.decoy, 40, 40, width - 80, bar_top / 2, TRUE);
}

std::wstring clock_text()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    wchar_t text[16];
    swprintf(text, 16, L"%02u:%02u:%02u", now.wHour, now.wMinute, now.wSecond);
    return text;
}

RECT clock_rect(const RECT &display)
{
    return RECT{display.right - CLOCK_MARGIN - CLOCK_WIDTH, display.top + CLOCK_MARGIN,
                display.right - CLOCK_MARGIN, display.top + CLOCK_MARGIN + CLOCK_HEIGHT};
}

// The live values' block: right of and below the display's centre, clear
// of the points where the tests read the display's colour.
RECT values_rect(const RECT &display)
{
    const int width = display.right - display.left;
    const int height = display.bottom - display.top;
    return RECT{display.left + width * 55 / 100, display.top + height * 54 / 100,
                display.left + width * 80 / 100, display.top + height * 64 / 100};
}

void tick()
{
    if (state.options.late_values_ms >= 0 && !state.values_shown && state.values_due &&
        GetTickCount64() >= state.values_due) {
        state.values_shown = true;
        InvalidateRect(state.main, nullptr, FALSE);
    }
    static std::wstring shown_time;
    const std::wstring time = clock_text();
    if (time == shown_time)
        return;
    shown_time = time;
    RECT client;
    GetClientRect(state.main, &client);
    const RECT clock = clock_rect(client);
    InvalidateRect(state.main, &clock, FALSE);
    if (state.options.title_clock)
        SetWindowTextW(state.main, (state.options.title + L"  " + time).c_str());
    if (state.values_shown) {
        RECT values = values_rect(RECT{0, 0, client.right, client.bottom - COMMAND_BAR_HEIGHT});
        InvalidateRect(state.main, &values, FALSE);
    }
}

void paint(HWND hwnd)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);
    RECT display = client;
    display.bottom -= COMMAND_BAR_HEIGHT;
    RECT bar = client;
    bar.top = display.bottom;

    const auto varied = state.options.vary.find(state.shown);
    const int vary = varied == state.options.vary.end() ? 0 : varied->second;
    const std::wstring coloured = vary == 3 ? state.shown + L" (another)" : state.shown;
    const std::uint32_t rgb =
        state.shown.empty()
            ? 0x707070
            : standin_display_colour(reinterpret_cast<const char16_t *>(coloured.c_str()),
                                     coloured.size());
    HBRUSH background = CreateSolidBrush(RGB((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff));
    HGDIOBJ old_font = SelectObject(dc, state.big_font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    if (state.band_count > 0) {
        // Still drawing: the bands so far on the loading colour, no name yet.
        RECT drawn = display;
        drawn.bottom =
            display.top + (display.bottom - display.top) * state.bands / state.band_count;
        RECT loading = display;
        loading.top = drawn.bottom;
        FillRect(dc, &drawn, background);
        HBRUSH dark = CreateSolidBrush(LOADING_COLOUR);
        FillRect(dc, &loading, dark);
        DeleteObject(dark);
    } else {
        FillRect(dc, &display, background);
        const std::wstring caption = state.shown.empty() ? L"Ready" : state.shown;
        DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &display,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        if (!state.shown.empty()) {
            // The symbol, and a label's few more pixels, clear of the
            // points the tests sample and of the clock.
            RECT symbol{display.left + 60, display.top + 60, display.left + 84, display.top + 84};
            HBRUSH lamp = CreateSolidBrush(vary == 2 ? RGB(220, 20, 20) : RGB(20, 180, 40));
            FillRect(dc, &symbol, lamp);
            DeleteObject(lamp);
            if (vary == 1) {
                RECT label{display.left + 100, display.top + 60, display.left + 200,
                           display.top + 90};
                SelectObject(dc, state.clock_font);
                DrawTextW(dc, L"B", 1, &label, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
                SelectObject(dc, state.big_font);
            }
        }
        if (state.values_shown && !state.shown.empty()) {
            RECT values = values_rect(display);
            HBRUSH yellow = CreateSolidBrush(STANDIN_VALUES_COLOUR);
            FillRect(dc, &values, yellow);
            DeleteObject(yellow);
            // The number changes with the clock, as live values do; it sits
            // in the block's right half.
            SelectObject(dc, state.clock_font);
            SetTextColor(dc, RGB(0, 0, 0));
            RECT number = values;
            number.left = (values.left + values.right) / 2;
            const std::wstring reading = clock_text().substr(3);
            DrawTextW(dc, reading.c_str(), static_cast<int>(reading.size()), &number,
                      DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            SetTextColor(dc, RGB(255, 255, 255));
        }
    }
    DeleteObject(background);
    FillRect(dc, &bar, GetSysColorBrush(COLOR_BTNFACE));

    SelectObject(dc, state.clock_font);
    RECT clock = clock_rect(display);
    const std::wstring time = clock_text();
    DrawTextW(dc, time.c_str(), static_cast<int>(time.size()), &clock,
              DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old_font);
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK main_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_SIZE:
        layout(LOWORD(lp), HIWORD(lp));
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        paint(hwnd);
        return 0;
    case WM_SETFOCUS:
        if (!state.focus_on_main)
            SetFocus(state.command);
        return 0;
    case WM_KEYDOWN: {
        wchar_t key[8];
        swprintf(key, 8, L"0x%02x", static_cast<unsigned>(wp));
        note_event(std::wstring(L"main window got key ") + key);
        return 0;
    }
    case WM_RUN_COMMAND:
        run_command();
        return 0;
    case WM_LBUTTONDOWN:
        log_click(hwnd, lp);
        return 0;
    case WM_TIMER:
        if (wp == DRAW_TIMER) {
            KillTimer(hwnd, DRAW_TIMER);
            show_display(state.pending);
        } else if (wp == CLOCK_TIMER) {
            tick();
        } else if (wp == STEP_TIMER) {
            draw_step();
        }
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

int CALLBACK note_font(const LOGFONTW *, const TEXTMETRICW *, DWORD, LPARAM found)
{
    *reinterpret_cast<bool *>(found) = true;
    return 0;
}

// A face that has Chinese characters, so that such display names show as
// themselves: Windows' own, else the Noto font that Wine finds on the host.
std::wstring display_font_face()
{
    HDC dc = GetDC(nullptr);
    std::wstring face = L"Tahoma";
    for (const wchar_t *candidate : {L"Microsoft YaHei", L"Noto Sans CJK SC"}) {
        LOGFONTW query{};
        query.lfCharSet = DEFAULT_CHARSET;
        wcsncpy(query.lfFaceName, candidate, LF_FACESIZE - 1);
        bool found = false;
        EnumFontFamiliesExW(dc, &query, note_font, reinterpret_cast<LPARAM>(&found), 0);
        if (found) {
            face = candidate;
            break;
        }
    }
    ReleaseDC(nullptr, dc);
    return face;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show)
{
    state.options = parse_options();

    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = main_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    wc.lpszClassName = L"KelvaneStandinMain";
    if (!RegisterClassExW(&wc))
        return 1;
    WNDCLASSEXW alarm_class = wc;
    alarm_class.lpfnWndProc = alarm_proc;
    alarm_class.lpszClassName = L"KelvaneStandinAlarm";
    if (!RegisterClassExW(&alarm_class))
        return 1;

    const std::wstring face = display_font_face();
    const auto make_font = [&face](int height, int weight) {
        return CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           DEFAULT_PITCH | FF_SWISS, face.c_str());
    };
    state.big_font = make_font(-56, FW_BOLD);
    state.ui_font = make_font(-15, FW_NORMAL);
    state.clock_font = make_font(-28, FW_BOLD);

    state.main = CreateWindowExW(0, wc.lpszClassName, state.options.title.c_str(),
                                 WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 60, 40, 1000, 720, nullptr,
                                 nullptr, instance, nullptr);
    if (!state.main)
        return 1;
    // The label comes right before the box, so UI Automation names the box
    // after it ("Command:").
    state.label = CreateWindowExW(0, L"STATIC", L"Command:", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                                  state.main, nullptr, instance, nullptr);
    state.command = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                                    WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 0, 0, 0, 0,
                                    state.main, nullptr, instance, nullptr);
    if (state.options.decoy)
        state.decoy = CreateWindowExW(
            WS_EX_CLIENTEDGE, L"EDIT", L"Notes: this box is larger than the command box.",
            WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL, 0, 0, 0, 0,
            state.main, nullptr, instance, nullptr);
    for (HWND child : {state.label, state.command, state.decoy}) {
        if (child)
            SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(state.ui_font), TRUE);
    }
    state.edit_proc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        state.command, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(command_box_proc)));

    RECT client;
    GetClientRect(state.main, &client);
    layout(client.right, client.bottom);
    // Held before the window shows, so that whoever waits for the window
    // finds the clipboard taken.
    if (state.options.hold_clipboard)
        OpenClipboard(state.main);
    ShowWindow(state.main, show == SW_HIDE ? SW_SHOWNORMAL : show);
    UpdateWindow(state.main);
    // Ticks somewhat more often than once a second, so that no second of
    // the clock is skipped.
    SetTimer(state.main, CLOCK_TIMER, 250, nullptr);
    tick();
    SetFocus(state.command);
    if (state.options.divert_select > 0)
        start_other_program(L"notes \"" + state.options.events_path + L"\" " +
                            std::to_wstring(GetCurrentProcessId()));

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    DeleteObject(state.big_font);
    DeleteObject(state.ui_font);
    DeleteObject(state.clock_font);
    return 0;
}
