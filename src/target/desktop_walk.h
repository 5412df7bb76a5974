#pragma once
// Window walks whose visitor may fail. On Windows the visitor runs inside a
// user32 callback, and an exception must not unwind through those frames:
// the failure is kept, the walk is stopped, and it is raised again once the
// walk has returned.

#include "target/DesktopOperations.h"

#include <exception>
#include <functional>

// `enumerate` starts the walk with the guarded visitor it is given.
inline void
walk_guarded(const std::function<void(const std::function<bool(WindowHandle)> &)> &enumerate,
             const std::function<void(WindowHandle)> &visit)
{
    std::exception_ptr failure;
    enumerate([&](WindowHandle hwnd) {
        try {
            visit(hwnd);
            return true;
        } catch (...) {
            failure = std::current_exception();
            return false;
        }
    });
    if (failure)
        std::rethrow_exception(failure);
}

inline void walk_windows(DesktopOperations &ops, const std::function<void(WindowHandle)> &visit)
{
    walk_guarded([&](const auto &visitor) { ops.enum_windows(visitor); }, visit);
}

inline void walk_child_windows(DesktopOperations &ops, WindowHandle parent,
                               const std::function<void(WindowHandle)> &visit)
{
    walk_guarded([&](const auto &visitor) { ops.enum_child_windows(parent, visitor); }, visit);
}
