#pragma once

#include "target/DesktopOperations.h"

#include <exception>

// Asks for `hwnd` to become the foreground window. Windows refuses that to a
// process which did not have the last input; every caller goes on regardless,
// so a refusal or a failing call is ignored here.
inline void request_foreground(DesktopOperations &ops, WindowHandle hwnd)
{
    try {
        ops.set_foreground_window(hwnd);
    } catch (const std::exception &) {
    }
}
