// The four start-up probes of a Windows system and the factory of its
// desktop. Each probe tries the facility for real, catches everything, and
// only ever answers true or false.

#include "target/win/WindowsDesktopOperations.h"
#include "target/win/uia_com.h"

#include <windows.h>
#include <tlhelp32.h>

#include <thread>

namespace {

bool probe_win32()
{
    // user32 is linked, so its functions are there whenever the program
    // runs; what can be missing is an interactive desktop to use them on
    // (a service session, a locked-down station).
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (!user32)
        return false;
    static const char *const needed[] = {
        "EnumWindows",      "IsWindowVisible",     "GetWindowThreadProcessId",
        "GetWindowTextW",   "GetWindowRect",       "IsWindow",
        "EnumChildWindows", "GetClassNameW",       "SetProcessDPIAware",
        "ShowWindow",       "SetForegroundWindow", "GetForegroundWindow",
        "SetCursorPos",     "SendInput",           "OpenClipboard",
        "EmptyClipboard",   "SetClipboardData",    "CloseClipboard"};
    for (const char *name : needed) {
        if (!GetProcAddress(user32, name))
            return false;
    }
    return GetDesktopWindow() != nullptr && GetSystemMetrics(SM_CXVIRTUALSCREEN) > 0;
}

bool probe_capture()
{
    HDC screen = GetDC(nullptr);
    if (!screen)
        return false;
    bool copied = false;
    if (HDC memory = CreateCompatibleDC(screen)) {
        if (HBITMAP bitmap = CreateCompatibleBitmap(screen, 2, 2)) {
            HGDIOBJ previous = SelectObject(memory, bitmap);
            copied = BitBlt(memory, 0, 0, 2, 2, screen, 0, 0, SRCCOPY) != FALSE;
            SelectObject(memory, previous);
            DeleteObject(bitmap);
        }
        DeleteDC(memory);
    }
    ReleaseDC(nullptr, screen);
    return copied;
}

bool probe_process_list()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    const bool listed = Process32FirstW(snapshot, &entry) != FALSE;
    CloseHandle(snapshot);
    return listed;
}

bool probe_uia()
{
    // On a thread of its own, so that the main thread's apartment is left
    // for Qt to choose; the client thread proper starts only when used.
    bool created = false;
    std::thread probe([&created] {
        if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
            return;
        void *automation = nullptr;
        if (SUCCEEDED(CoCreateInstance(kelvane_uia::CLSID_CUIAutomation, nullptr,
                                       CLSCTX_INPROC_SERVER, kelvane_uia::IID_IUIAutomation,
                                       &automation)) &&
            automation) {
            static_cast<IUnknown *>(automation)->Release();
            created = true;
        }
        CoUninitialize();
    });
    probe.join();
    return created;
}

} // namespace

CapabilityFlags probe_system_capabilities()
{
    const auto usable = [](bool (*probe)()) {
        try {
            return probe();
        } catch (...) { // a thread that cannot start, for one
            return false;
        }
    };
    CapabilityFlags flags;
    flags.WIN32_AVAILABLE = usable(probe_win32);
    flags.CAPTURE_AVAILABLE = usable(probe_capture);
    flags.PROCESS_LIST_AVAILABLE = usable(probe_process_list);
    flags.UIA_AVAILABLE = usable(probe_uia);
    return flags;
}

std::unique_ptr<DesktopOperations> make_system_desktop_operations(const CapabilityFlags &flags)
{
    return std::make_unique<WindowsDesktopOperations>(flags);
}
