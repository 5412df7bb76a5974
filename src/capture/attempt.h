#pragma once
// Runs one of the panel's operations for the capture worker, turning what it
// throws into the text the log shows.

#include "common/desktop_error.h"

#include <QString>

#include <exception>

// Failures of the panel's operations arrive as DesktopError; anything else
// that escapes them is reported the same way rather than ending the thread.
template <typename Action> bool attempt(Action &&action, QString &error)
{
    try {
        action();
        return true;
    } catch (const std::exception &e) {
        error = error_text(e);
    }
    return false;
}
