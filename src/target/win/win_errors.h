#pragma once
// Error texts of Win32 and COM failures, for DesktopError messages.

#include "common/win_error_text.h"

#include <windows.h>

// "<call> failed: <message of GetLastError()>", thrown as a DesktopError.
// GetLastError must be read before anything else can overwrite it.
[[noreturn]] void throw_last_error(const char *call);
[[noreturn]] void throw_error_code(const char *call, DWORD code);
[[noreturn]] void throw_hresult(const char *call, HRESULT hr);
