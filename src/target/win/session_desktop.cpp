// The session around the tool: keeping the machine awake, whether its
// interactive desktop can be seen, and the integrity level of a process.

#include "target/win/WindowsDesktopOperations.h"

#include "target/win/session_watch.h"
#include "target/win/win_errors.h"

#include <windows.h>
#include <wtsapi32.h>

#include <memory>
#include <optional>

namespace {

// A power request rather than SetThreadExecutionState: the execution state
// belongs to the thread that set it and lapses when that thread ends, while
// a hold may be let go on another thread than the one that took it, and the
// scan's and the batch's holds overlap on different threads. A request is a
// handle that any thread may clear and close, the system drops it with the
// process however that ends, and `powercfg /requests` shows an
// administrator which program keeps the machine up, and why.
class WinKeepAwakeHold final : public KeepAwakeHold
{
public:
    explicit WinKeepAwakeHold(HANDLE request) : request_(request) {}
    ~WinKeepAwakeHold() override
    {
        PowerClearRequest(request_, PowerRequestDisplayRequired);
        PowerClearRequest(request_, PowerRequestSystemRequired);
        CloseHandle(request_);
    }

private:
    const HANDLE request_;
};

// Where the system has no power requests (Wine 8 answers "not
// implemented"), the calling thread's execution state. It lapses when that
// thread ends and must be given back on it, which the batch and the scan do:
// each takes and drops its hold on its own thread.
class WinThreadStateHold final : public KeepAwakeHold
{
public:
    ~WinThreadStateHold() override { SetThreadExecutionState(ES_CONTINUOUS); }
};

// WTSINFOEXW's level 1 as far as it is read here (the mingw-w64 headers
// lack it): the union that holds it is 8-aligned for the LARGE_INTEGER
// times that follow.
constexpr int WTS_SESSION_INFO_EX = 25; // WTSSessionInfoEx
constexpr LONG WTS_SESSIONSTATE_LOCK = 0;
struct SessionInfoExLevel1Head {
    DWORD level;
    alignas(8) ULONG session_id;
    WTS_CONNECTSTATE_CLASS session_state;
    LONG session_flags;
};

struct SessionState {
    WTS_CONNECTSTATE_CLASS connect = WTSActive;
    bool locked = false;
};

// The session's connect state and, where the system tells it, its lock.
// Unknown parts read as active and unlocked.
SessionState session_state()
{
    SessionState state;
    LPWSTR buffer = nullptr;
    DWORD bytes = 0;
    if (WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION,
                                    static_cast<WTS_INFO_CLASS>(WTS_SESSION_INFO_EX), &buffer,
                                    &bytes)) {
        if (bytes >= sizeof(SessionInfoExLevel1Head)) {
            const auto *info = reinterpret_cast<const SessionInfoExLevel1Head *>(buffer);
            if (info->level == 1) {
                state.connect = info->session_state;
                // Windows 7 reported the two flags the wrong way round; the
                // tool runs on Windows 10 and 11 only.
                state.locked = info->session_flags == WTS_SESSIONSTATE_LOCK;
            }
        }
        WTSFreeMemory(buffer);
        return state;
    }
    if (WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSConnectState,
                                    &buffer, &bytes)) {
        if (bytes >= sizeof(WTS_CONNECTSTATE_CLASS))
            state.connect = *reinterpret_cast<const WTS_CONNECTSTATE_CLASS *>(buffer);
        WTSFreeMemory(buffer);
    }
    return state;
}

// The integrity level's RID of a process token (0x2000 medium, 0x3000 high).
std::optional<DWORD> token_integrity(HANDLE token)
{
    DWORD size = 0;
    GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
    if (size == 0)
        return std::nullopt;
    const std::unique_ptr<BYTE[]> buffer(new BYTE[size]);
    if (!GetTokenInformation(token, TokenIntegrityLevel, buffer.get(), size, &size))
        return std::nullopt;
    const PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL *>(buffer.get())->Label.Sid;
    const UCHAR count = *GetSidSubAuthorityCount(sid);
    if (count == 0)
        return std::nullopt;
    return *GetSidSubAuthority(sid, count - 1u);
}

std::optional<DWORD> process_integrity(HANDLE process, DWORD &error)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) {
        error = GetLastError();
        return std::nullopt;
    }
    const std::optional<DWORD> level = token_integrity(token);
    CloseHandle(token);
    return level;
}

} // namespace

std::unique_ptr<KeepAwakeHold> WindowsDesktopOperations::hold_keep_awake()
{
    wchar_t reason[] = L"Kelvane Auto Capture is taking screenshots of Kelvane's displays";
    REASON_CONTEXT context{};
    context.Version = POWER_REQUEST_CONTEXT_VERSION;
    context.Flags = POWER_REQUEST_CONTEXT_SIMPLE_STRING;
    context.Reason.SimpleReasonString = reason;
    const HANDLE request = PowerCreateRequest(&context);
    DWORD error = ERROR_SUCCESS;
    const char *failed = "PowerCreateRequest";
    if (request == INVALID_HANDLE_VALUE || request == nullptr) {
        error = GetLastError();
    } else if (PowerSetRequest(request, PowerRequestSystemRequired) &&
               PowerSetRequest(request, PowerRequestDisplayRequired)) {
        // The system for the batch to go on, the display for the grabs to
        // see Kelvane and the screen not to lock after its idle time.
        return std::make_unique<WinKeepAwakeHold>(request);
    } else {
        error = GetLastError();
        failed = "PowerSetRequest";
        PowerClearRequest(request, PowerRequestSystemRequired);
        CloseHandle(request);
    }
    if (SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED) != 0)
        return std::make_unique<WinThreadStateHold>();
    throw_error_code(failed, error);
}

// Polled, rather than told by session notifications: those need a window
// and a message loop on the worker's side, and a notification lost or not
// yet delivered would let an entry through; a poll answers for the moment
// it is asked, at the cost of a few system calls (well under a millisecond).
// Three looks, cheapest meaning first:
// - the session's connect state (a remote session disconnected) and lock
//   flag (WTSSessionInfoEx);
// - the input desktop: while the lock screen, the Ctrl+Alt+Del screen or a
//   UAC prompt shows, it is the Winlogon desktop, which a user's process
//   cannot open (access denied); a screen saver runs on its own desktop;
// - in a remote session whose client window is minimised, the session has
//   no screen: Windows then refuses the cursor position as on a locked
//   desktop. Where that sign does not show, the grab of such a session
//   comes out black and the picture checks flag it "blank picture".
DesktopAvailability WindowsDesktopOperations::desktop_availability()
{
    const SessionState session = session_state();
    if (session.connect == WTSDisconnected)
        return {false, Reason{ReasonCode::SessionDisconnected, {}}};
    if (session.connect != WTSActive && session.connect != WTSConnected)
        return {false, Reason{ReasonCode::SessionInactive, {}}};
    if (session.locked)
        return {false, Reason{ReasonCode::DesktopLocked, {}}};

    const HDESK input = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS);
    if (!input) {
        // Access denied is the secure desktop; any other failure tells
        // nothing about the desktop.
        if (GetLastError() == ERROR_ACCESS_DENIED)
            return {false, Reason{ReasonCode::SecureDesktop, {}}};
    } else {
        wchar_t name[64] = {};
        DWORD needed = 0;
        const bool named = GetUserObjectInformationW(input, UOI_NAME, name, sizeof name, &needed);
        CloseDesktop(input);
        if (named && lstrcmpiW(name, L"Default") != 0) {
            if (lstrcmpiW(name, L"Screen-saver") == 0)
                return {false, Reason{ReasonCode::ScreenSaver, {}}};
            return {false, Reason{ReasonCode::OtherDesktop, {QString::fromWCharArray(name)}}};
        }
    }

    if (GetSystemMetrics(SM_REMOTESESSION)) {
        POINT cursor;
        if (!GetCursorPos(&cursor))
            return {false, Reason{ReasonCode::RemoteMinimised, {}}};
    }
    return {};
}

std::uint64_t WindowsDesktopOperations::desktop_away_count()
{
    std::call_once(session_watch_once_,
                   [this] { session_watch_ = std::make_shared<SessionWatch>(); });
    return session_watch_->away_count();
}

// A process at a higher level refuses its token to a process below it: an
// elevated Kelvane denies TOKEN_QUERY to a tool started by the same user
// without elevation. That refusal is the very case to report, so access
// denied counts as higher while this process is below high itself (a
// service's process, of another user, refuses too, and would drop the keys
// as well). Other failures, a process that ended say, tell nothing.
IntegrityOrder WindowsDesktopOperations::process_integrity_order(std::uint32_t pid)
{
    DWORD error = ERROR_SUCCESS;
    const std::optional<DWORD> own = process_integrity(GetCurrentProcess(), error);
    if (!own)
        return IntegrityOrder::Unknown;
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    std::optional<DWORD> theirs;
    if (!process) {
        error = GetLastError();
    } else {
        theirs = process_integrity(process, error);
        CloseHandle(process);
    }
    if (!theirs) {
        if (error == ERROR_ACCESS_DENIED && *own < SECURITY_MANDATORY_HIGH_RID)
            return IntegrityOrder::Higher;
        return IntegrityOrder::Unknown;
    }
    return *theirs > *own ? IntegrityOrder::Higher : IntegrityOrder::NotHigher;
}
