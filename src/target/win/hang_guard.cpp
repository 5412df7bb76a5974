/*
 * Bounds waits on another program's window, by a deadline or by asking Windows first.
 */
#include "target/win/hang_guard.h"

#include "target/DesktopOperations.h"

#include <chrono>
#include <future>
#include <memory>
#include <thread>

bool call_within(const std::function<void()> &call, DWORD limit_ms)
{
    // Shared, because after a timeout the thread still sets it when this frame is gone.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> returned = done->get_future();
    // `call` is copied, but whatever it captures by reference must outlive a timeout.
    std::thread([call, done] {
        call();
        done->set_value();
    }).detach();
    return returned.wait_for(std::chrono::milliseconds(limit_ms)) == std::future_status::ready;
}

void throw_not_responding(const char *call)
{
    throw WindowNotRespondingError(Reason{ReasonCode::NotResponding, {QLatin1String(call)}});
}

void refuse_hung(HWND hwnd, const char *call)
{
    if (hwnd && IsHungAppWindow(hwnd))
        throw_not_responding(call);
}
