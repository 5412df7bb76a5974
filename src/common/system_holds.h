#pragma once
// What a long piece of work asks of the system for as long as it runs. The
// desktop seam offers it; the folder scan needs nothing else of the seam.

#include <memory>

// While an instance is alive, the system's timer runs at its finest
// resolution (about 1 ms), so that short pauses last what they say; at the
// default resolution of Windows, 15.6 ms, a 1 ms pause takes up to 16 ms.
// Holds may overlap and be let go on any thread.
class FineTimerHold
{
public:
    virtual ~FineTimerHold() = default;
};

// While an instance is alive, the system neither sleeps nor turns the
// display off for want of user input. Holds may overlap and be let go on any
// thread.
class KeepAwakeHold
{
public:
    virtual ~KeepAwakeHold() = default;
};

class SystemHolds
{
public:
    virtual ~SystemHolds() = default;

    // Held for as long as a folder scan or a batch runs.
    virtual std::unique_ptr<FineTimerHold> hold_fine_timer() = 0;
    // Held for as long as a folder scan or a batch runs; throws DesktopError
    // when the system refuses.
    virtual std::unique_ptr<KeepAwakeHold> hold_keep_awake() = 0;
};
