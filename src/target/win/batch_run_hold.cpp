// One batch per desktop: a named mutex in the session's namespace.

#include "target/win/WindowsDesktopOperations.h"

#include <windows.h>

#include <memory>

namespace {

// "Local\" is the session's own namespace: a copy of the tool in another
// user's session (another desktop) has its own, as it has its own Kelvane.
constexpr wchar_t BATCH_RUN_NAME[] = L"Local\\KelvaneAutoCapture.BatchRun";

// The object's existence is the hold, not its ownership: ownership belongs
// to a thread, while the hold is taken on the GUI thread and may be let go
// after the batch's thread has ended. The last handle closed, by this hold
// or by the system when the process ends, frees the name.
class WinBatchRunHold final : public BatchRunHold
{
public:
    explicit WinBatchRunHold(HANDLE mutex) : mutex_(mutex) {}
    ~WinBatchRunHold() override { CloseHandle(mutex_); }
    WinBatchRunHold(const WinBatchRunHold &) = delete;
    WinBatchRunHold &operator=(const WinBatchRunHold &) = delete;

private:
    HANDLE mutex_;
};

} // namespace

std::unique_ptr<BatchRunHold> WindowsDesktopOperations::hold_batch_run()
{
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, BATCH_RUN_NAME);
    const DWORD error = GetLastError();
    if (mutex == nullptr)
        // Taken under a name this process may not open (another user's
        // object) counts as held; any other refusal lets the batch run.
        return error == ERROR_ACCESS_DENIED ? nullptr : std::make_unique<BatchRunHold>();
    if (error == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return nullptr;
    }
    return std::make_unique<WinBatchRunHold>(mutex);
}
