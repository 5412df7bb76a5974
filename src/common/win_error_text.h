#pragma once
// The system's own words for a Win32 error code (Windows only), for
// DesktopError messages of the seam and of the file moves.

#include <windows.h>

#include <QString>

// The system's message for an error code, with the code itself.
QString win_error_text(DWORD code);
