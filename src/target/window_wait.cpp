#include "target/window_wait.h"

#include <algorithm>

namespace {

// One probe of the window, and the most a stop request waits.
constexpr double PROBE_SLICE_SECONDS = 0.2;
// A remainder this small is below what any pause can honour: the time is up.
constexpr double DONE_MARGIN_SECONDS = 0.0005;

} // namespace

WindowWait wait_until_window_answers(DesktopOperations &ops, WindowHandle hwnd,
                                     double limit_seconds,
                                     const std::function<bool()> &stop_requested)
{
    double started = ops.monotonic_seconds();
    for (;;) {
        const double asked = ops.monotonic_seconds();
        if (stop_requested && stop_requested())
            return WindowWait::Stopped;
        started += ops.monotonic_seconds() - asked;
        if (!ops.is_window(hwnd))
            return WindowWait::Answers;
        const double before = ops.monotonic_seconds();
        const double left = limit_seconds - (before - started);
        if (left <= DONE_MARGIN_SECONDS)
            return WindowWait::Silent;
        const double slice = std::min(PROBE_SLICE_SECONDS, left);
        if (ops.window_answers(hwnd, slice))
            return WindowWait::Answers;
        // A window Windows reports hung fails the probe at once: the rest of
        // the slice is a pause, not a busy loop.
        const double spent = ops.monotonic_seconds() - before;
        if (spent < slice)
            ops.sleep_seconds(slice - spent);
    }
}
