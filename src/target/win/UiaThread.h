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
    // At most this many threads are left behind stuck in targets that
    // stopped answering; while that many are, calls fail at once as not
    // answering instead of starting yet another thread. One that comes back
    // takes jobs again (target/thread_roster.h).
    static constexpr int MAX_STUCK_THREADS = 3;

    // The current instance, started on first use. None is ever destroyed:
    // an element may be let go by any thread at any moment, even while the
    // process ends, and its release must always find its thread. Throws
    // WindowNotRespondingError when a fresh one is due but MAX_STUCK_THREADS
    // are still stuck.
    static UiaThread &instance();

    // Runs `job` on the UI Automation thread and returns its result, or
    // throws WindowNotRespondingError when it has not answered within
    // `timeout_seconds` (the target is what UI Automation waits for).
    // A job that has timed out still runs later; its result is then dropped
    // (an element in it is released on the UI Automation thread). The thread
    // is then taken to be stuck in a target that stopped answering, and the
    // next job goes to a fresh one: all of them are in the multithreaded
    // apartment, so elements of the stuck one stay usable. The job is handed
    // the thread it runs on, never the current instance, which may by then
    // be another.
    template <typename Result>
    Result run(const std::function<Result(UiaThread &, kelvane_uia::IUIAutomation &)> &job,
               double timeout_seconds);

    // Wraps an element this thread obtained; the last holder's release is
    // posted back here. Only to be called on this thread, by its own job.
    // `window` is the top-level window the element belongs to.
    UiaElementPtr adopt(kelvane_uia::IUIAutomationElement *element, WindowHandle window);

    // The element inside a pointer made by adopt; throws for anything else.
    static kelvane_uia::IUIAutomationElement &element_of(const UiaElementPtr &element);
    // The top-level window given to adopt; 0 for anything else.
    static WindowHandle window_of(const UiaElementPtr &element);

private:
    // What run() and its job share: whether the job has returned, and
    // whether the caller gave up on it first (the thread then counts as
    // stuck until it returns).
    struct Call {
        std::mutex mutex;
        bool returned = false;
        bool abandoned = false;
    };

    UiaThread();
    // Called when `call` has timed out. Unless it has just returned (false),
    // this thread counts as stuck until it returns, and the next instance()
    // starts a fresh one.
    bool abandon(Call &call);
    void returned(Call &call); // on this thread, once the job is done
    // Waits until the thread has made its client, at most START_LIMIT_SECONDS.
    void wait_started();
    static constexpr double START_LIMIT_SECONDS = 5.0;
    void post(std::function<void()> job);
    void loop();
    kelvane_uia::IUIAutomation &automation(); // created on first use, on this thread

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    kelvane_uia::IUIAutomation *automation_ = nullptr;
    bool started_ = false; // under mutex_
    std::condition_variable started_changed_;
    std::thread thread_;
};

template <typename Result>
Result UiaThread::run(const std::function<Result(UiaThread &, kelvane_uia::IUIAutomation &)> &job,
                      double timeout_seconds)
{
    wait_started();
    auto promise = std::make_shared<std::promise<Result>>();
    auto call = std::make_shared<Call>();
    std::future<Result> answer = promise->get_future();
    post([this, job, promise, call] {
        try {
            promise->set_value(job(*this, automation()));
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
        returned(*call);
    });
    if (answer.wait_for(std::chrono::duration<double>(timeout_seconds)) !=
            std::future_status::ready &&
        abandon(*call)) {
        throw WindowNotRespondingError(
            Reason{ReasonCode::UiaTimeout, {QStringLiteral("%1").arg(timeout_seconds)}});
    }
    return answer.get();
}
