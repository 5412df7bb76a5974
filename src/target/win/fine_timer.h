#pragma once
// The system timer at 1 ms for as long as a hold lives (timeBeginPeriod).

#include "common/system_holds.h"

// timeBeginPeriod requests are counted by the system; each hold adds one
// and takes it back.
class WinFineTimerHold final : public FineTimerHold
{
public:
    WinFineTimerHold();
    ~WinFineTimerHold() override;

private:
    const bool raised_;
};
