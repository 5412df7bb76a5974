#pragma once
// The UI Automation client lives on one thread of its own, in the
// multithreaded apartment; the GUI thread and the capture worker reach it by
// posting jobs and waiting for their answers. Elements are created, used and
// released on that thread only, whichever thread holds them.

#include "target/DesktopOperations.h"

#include <condition_variable>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace kelvane_uia {
struct IUIAutomation;
struct IUIAutomationElement;
} // namespace kelvane_uia

class UiaThread
{
public:
    // The current instance, started on first use. None is ever destroyed:
    // an element may be let go by any thread at any moment, even while the
    // process ends, and its release must always find its thread.
    static UiaThread &instance();

    // Runs `job` on the UI Automation thread and returns its result, or
    // throws WindowNotRespondingError when it has not answered within
    // `timeout_seconds` (the target is what UI Automation waits for).
    // A job that has timed out still runs later; its result is then dropped
    // (an element in it is released on the UI Automation thread). The thread
    // is then taken to be stuck in a target that stopped answering, and the
    // next job goes to a fresh one: all of them are in the multithreaded
    // apartment, so elements of the stuck one stay usable.
    template <typename Result>
    Result run(const std::function<Result(kelvane_uia::IUIAutomation &)> &job,
               double timeout_seconds);

    // Wraps an element this thread obtained; the last holder's release is
    // posted back here. Only to be called on the UI Automation thread.
    // `window` is the top-level window the element belongs to.
    UiaElementPtr adopt(kelvane_uia::IUIAutomationElement *element, WindowHandle window);

    // The element inside a pointer made by adopt; throws for anything else.
    static kelvane_uia::IUIAutomationElement &element_of(const UiaElementPtr &element);
    // The top-level window given to adopt; 0 for anything else.
    static WindowHandle window_of(const UiaElementPtr &element);

private:
    UiaThread();
    void abandon(); // the next instance() starts a fresh thread
    void post(std::function<void()> job);
    void loop();
    kelvane_uia::IUIAutomation &automation(); // created on first use, on this thread

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    kelvane_uia::IUIAutomation *automation_ = nullptr;
    std::thread thread_;
};

template <typename Result>
Result UiaThread::run(const std::function<Result(kelvane_uia::IUIAutomation &)> &job,
                      double timeout_seconds)
{
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> answer = promise->get_future();
    post([this, job, promise] {
        try {
            promise->set_value(job(automation()));
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    if (answer.wait_for(std::chrono::duration<double>(timeout_seconds)) !=
        std::future_status::ready) {
        abandon();
        throw WindowNotRespondingError(
            QStringLiteral("UI Automation did not answer within %1 seconds").arg(timeout_seconds));
    }
    return answer.get();
}
