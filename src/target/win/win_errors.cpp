#include "target/win/win_errors.h"

#include "target/DesktopOperations.h"

void throw_error_code(const char *call, DWORD code)
{
    // A handle that went invalid is Kelvane's window that closed meanwhile.
    throw DesktopError(Reason{code == ERROR_INVALID_WINDOW_HANDLE ? ReasonCode::WindowClosed
                                                                  : ReasonCode::SystemCall,
                              {QLatin1String(call), win_error_text(code)}});
}

void throw_last_error(const char *call)
{
    throw_error_code(call, GetLastError());
}

void throw_hresult(const char *call, HRESULT hr)
{
    throw_error_code(call, static_cast<DWORD>(hr));
}
