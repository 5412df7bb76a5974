#include "target/win/fine_timer.h"

#include "target/win/WindowsDesktopOperations.h"

#include <windows.h>
#include <mmsystem.h>

WinFineTimerHold::WinFineTimerHold() : raised_(timeBeginPeriod(1) == TIMERR_NOERROR) {}

WinFineTimerHold::~WinFineTimerHold()
{
    if (raised_)
        timeEndPeriod(1);
}

std::unique_ptr<FineTimerHold> WindowsDesktopOperations::hold_fine_timer()
{
    // Chosen over high-resolution waitable timers: the resolution also serves
    // the waits that do not go through sleep_seconds (the scan's pause,
    // Qt's own timers), and it works on every Windows this runs on, where
    // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION needs Windows 10 1803.
    return std::make_unique<WinFineTimerHold>();
}
