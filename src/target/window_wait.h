#pragma once

#include "target/DesktopOperations.h"

#include <functional>

// How a wait for a busy window ended.
enum class WindowWait {
    Answers, // its thread takes messages again, or the window is gone
    Silent,  // still not answering when the limit ran out
    Stopped, // the caller asked to stop
};

// Waits until the window's thread takes messages again, at most
// `limit_seconds`. Probes in short slices, so that `stop_requested` (may be
// empty) ends the wait within one of them; a window that is gone needs no
// more waiting, and the next call on it reports why. `stop_requested` may
// block (a paused batch holds the wait there): the time it holds the wait
// does not count against the limit.
WindowWait wait_until_window_answers(DesktopOperations &ops, WindowHandle hwnd,
                                     double limit_seconds,
                                     const std::function<bool()> &stop_requested);
