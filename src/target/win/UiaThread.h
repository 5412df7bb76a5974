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
    // The one instance, started on first use. It is never destroyed: an
    // element may be let go by any thread at any moment, even while the
    // process ends, and its release must always find the thread.
    static UiaThread &instance();

    // Runs `job` on the UI Automation thread and returns its result, or
    // throws DesktopError when it has not answered within `timeout_seconds`.
    // A job that has timed out still runs later; its result is then dropped
    // (an element in it is released on the UI Automation thread).
    template <typename Result>
    Result run(const std::function<Result(kelvane_uia::IUIAutomation &)> &job,
               double timeout_seconds);

    // Wraps an element this thread obtained; the last holder's release is
    // posted back here. Only to be called on the UI Automation thread.
    UiaElementPtr adopt(kelvane_uia::IUIAutomationElement *element);

    // The element inside a pointer made by adopt; throws for anything else.
    static kelvane_uia::IUIAutomationElement &element_of(const UiaElementPtr &element);

private:
    UiaThread();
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
        std::future_status::ready)
        throw DesktopError(
            QStringLiteral("UI Automation did not answer within %1 seconds").arg(timeout_seconds));
    return answer.get();
}
