#pragma once
// The limits on every call that waits for another program's window thread:
// a Kelvane that stops answering its messages must cost the caller a bounded
// wait, never the panel or the batch for good.

#include <windows.h>

#include <functional>

// Runs `call` on a thread of its own and waits at most `limit_ms` for it.
// False when it has not returned by then; it then goes on alone and ends
// whenever the system lets it (a detached thread holds nothing of ours), so
// a window that stopped answering holds up that thread, never the caller.
bool call_within(const std::function<void()> &call, DWORD limit_ms);

// WindowNotRespondingError: "Window not responding (<call>)".
[[noreturn]] void throw_not_responding(const char *call);

// Windows' own verdict: the window's thread has not looked at its messages
// for five seconds. Costs no message, so it cannot hang itself. Throws
// WindowNotRespondingError for such a window; a null one passes.
void refuse_hung(HWND hwnd, const char *call);
