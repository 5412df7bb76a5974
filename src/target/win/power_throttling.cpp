/*
 * Looks up SetProcessInformation at run time, so the program still loads where kernel32 lacks it,
 * and sets one throttling policy for the whole process.
 */
#include "target/win/power_throttling.h"

#include <windows.h>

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
    // The control mask selects the policy and the zero state mask switches it off; with the bit in
    // both, timer requests would be ignored.
    PowerThrottlingState state{POWER_THROTTLING_CURRENT_VERSION,
                               POWER_THROTTLING_IGNORE_TIMER_RESOLUTION, 0};
    set_information(GetCurrentProcess(), PROCESS_POWER_THROTTLING_CLASS, &state, sizeof state);
}
