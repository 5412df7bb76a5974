#include "capture/covered_check.h"

#include <algorithm>
#include <exception>

namespace {

// More windows than any desktop holds above one window: a z-order that
// changes while it is walked cannot keep the walk going.
constexpr int MAX_WINDOWS_ABOVE = 4096;

bool meets(const Rect &a, const Rect &b)
{
    return std::max(a.left, b.left) < std::min(a.right, b.right) &&
           std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

} // namespace

std::optional<QString> covering_window(DesktopOperations &d, WindowHandle hwnd, const Rect &rect)
{
    try {
        WindowHandle above = d.window_above(hwnd);
        for (int i = 0; above && i < MAX_WINDOWS_ABOVE; ++i, above = d.window_above(above)) {
            if (!d.is_window_visible(above) || d.is_window_cloaked(above))
                continue;
            const Rect r = d.get_window_rect(above);
            if (r.width() <= 0 || r.height() <= 0 || !meets(r, rect))
                continue;
            return d.get_window_text(above);
        }
    } catch (const std::exception &) {
    }
    return std::nullopt;
}
