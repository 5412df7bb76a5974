#pragma once
// Runs one of the panel's operations for the capture worker, turning what it
// throws into its reason.

#include "common/desktop_error.h"

#include <exception>
#include <optional>

// Failures of the panel's operations arrive as DesktopError; anything else
// that escapes them is reported the same way rather than ending the thread.
// The failure's reason; none when the action ran through.
template <typename Action> std::optional<Reason> attempt(Action &&action)
{
    try {
        action();
        return std::nullopt;
    } catch (const std::exception &e) {
        return error_reason(e);
    }
}
