#include "target/win/UiaThread.h"

#include "target/thread_roster.h"
#include "target/win/uia_com.h"
#include "target/win/win_errors.h"

namespace {

// The element a lock records. Its COM pointer is touched only on the UI
// Automation thread; the release is posted there by the shared pointer's
// deleter, so the last holder may be any thread.
class WinUiaElement final : public UiaElement
{
public:
    WinUiaElement(kelvane_uia::IUIAutomationElement *element, WindowHandle window)
        : element(element), window(window)
    {
    }
    kelvane_uia::IUIAutomationElement *const element;
    const WindowHandle window;
};

// Never destroyed, as the threads it hands out are not.
ThreadRoster<UiaThread> &roster()
{
    static auto *threads = new ThreadRoster<UiaThread>(UiaThread::MAX_STUCK_THREADS);
    return *threads;
}

} // namespace

UiaThread &UiaThread::instance()
{
    UiaThread *thread = roster().take([] { return new UiaThread; });
    if (!thread)
        throw WindowNotRespondingError(Reason{ReasonCode::UiaStuck, {}});
    return *thread;
}

bool UiaThread::abandon(Call &call)
{
    // Lock order: the call, then the roster's; returned() keeps it too.
    std::lock_guard<std::mutex> call_guard(call.mutex);
    if (call.returned)
        return false; // answered just too late: the thread is not stuck
    call.abandoned = true;
    roster().abandoned(this);
    return true;
}

void UiaThread::returned(Call &call)
{
    std::lock_guard<std::mutex> call_guard(call.mutex);
    call.returned = true;
    if (call.abandoned)
        roster().returned(this);
}

UiaThread::UiaThread() : thread_([this] { loop(); })
{
    // Nothing ever joins it (see instance()), so it must not keep the
    // process alive: ExitProcess ends it with the others.
    thread_.detach();
}

void UiaThread::wait_started()
{
    std::unique_lock<std::mutex> guard(mutex_);
    if (!started_changed_.wait_for(guard, std::chrono::duration<double>(START_LIMIT_SECONDS),
                                   [this] { return started_; }))
        throw WindowNotRespondingError(Reason{ReasonCode::UiaLate, {}});
}

void UiaThread::post(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void UiaThread::loop()
{
    // The client is free-threaded in the multithreaded apartment; one thread
    // keeps every call away from the GUI thread's message loop, which a
    // cross-process UI Automation call could otherwise re-enter.
    // Should it fail, CoCreateInstance fails too and each job reports that.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // The client is made before any job runs, so that its start-up does not
    // eat into the first job's time limit (a short one for the read-back).
    try {
        automation();
    } catch (const std::exception &) {
        // Each job tries again and reports it.
    }
    {
        std::lock_guard<std::mutex> guard(mutex_);
        started_ = true;
    }
    started_changed_.notify_all();
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> guard(mutex_);
            wake_.wait(guard, [this] { return !jobs_.empty(); });
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

kelvane_uia::IUIAutomation &UiaThread::automation()
{
    if (!automation_) {
        void *created = nullptr;
        const HRESULT hr =
            CoCreateInstance(kelvane_uia::CLSID_CUIAutomation, nullptr, CLSCTX_INPROC_SERVER,
                             kelvane_uia::IID_IUIAutomation, &created);
        if (FAILED(hr) || !created)
            throw_hresult("CoCreateInstance(CUIAutomation)", hr);
        automation_ = static_cast<kelvane_uia::IUIAutomation *>(created);
    }
    return *automation_;
}

UiaElementPtr UiaThread::adopt(kelvane_uia::IUIAutomationElement *element, WindowHandle window)
{
    return UiaElementPtr(new WinUiaElement(element, window), [this](UiaElement *held) {
        post([held] {
            static_cast<WinUiaElement *>(held)->element->Release();
            delete held;
        });
    });
}

kelvane_uia::IUIAutomationElement &UiaThread::element_of(const UiaElementPtr &element)
{
    auto *ours = dynamic_cast<WinUiaElement *>(element.get());
    if (!ours || !ours->element)
        throw DesktopError(QStringLiteral("Not a UI Automation element of this desktop"));
    return *ours->element;
}

WindowHandle UiaThread::window_of(const UiaElementPtr &element)
{
    auto *ours = dynamic_cast<WinUiaElement *>(element.get());
    return ours ? ours->window : 0;
}
