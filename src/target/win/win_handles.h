#pragma once
// Window handles as they cross the seam, and the release of a system
// resource when its scope ends.

#include "target/DesktopOperations.h"

#include <windows.h>

inline HWND to_hwnd(WindowHandle handle)
{
    return reinterpret_cast<HWND>(handle);
}

inline WindowHandle to_handle(HWND hwnd)
{
    return reinterpret_cast<WindowHandle>(hwnd);
}

template <typename Release> class Cleanup
{
public:
    explicit Cleanup(Release release) : release_(release) {}
    ~Cleanup() { release_(); }
    Cleanup(const Cleanup &) = delete;
    Cleanup &operator=(const Cleanup &) = delete;

private:
    Release release_;
};
