/*
 * Walks the z-order upwards from one window, collects the visible windows that meet a screen
 * rectangle, and turns their shared parts into picture coordinates. The walk and the conversion
 * use the same overlap test, so given the same rectangle, each window found yields one region.
 */
#include "capture/covered_check.h"

#include <algorithm>
#include <exception>

namespace {

// More windows than any desktop holds above one window: a z-order that
// changes while it is walked cannot keep the walk going.
constexpr int MAX_WINDOWS_ABOVE = 4096;

// Rectangles that lie apart give a negative size: spans 0 to 100 and 150 to 200 make left 150 and
// right 100.
std::optional<Rect> overlap(const Rect &a, const Rect &b)
{
    const Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom)};
    if (r.width() <= 0 || r.height() <= 0)
        return std::nullopt;
    return r;
}

} // namespace

std::vector<WindowOver> windows_over(DesktopOperations &d, WindowHandle hwnd, const Rect &rect)
{
    std::vector<WindowOver> over;
    try {
        WindowHandle above = d.window_above(hwnd);
        for (int i = 0; above && i < MAX_WINDOWS_ABOVE; ++i, above = d.window_above(above)) {
            if (!d.is_window_visible(above) || d.is_window_cloaked(above))
                continue;
            const Rect r = d.get_window_rect(above);
            if (r.width() <= 0 || r.height() <= 0 || !overlap(r, rect))
                continue;
            over.push_back(WindowOver{d.get_window_text(above), r});
        }
    } catch (const std::exception &) {
    }
    return over;
}

// With a grab starting at x 200, a window at 250 gives a region at 50, and one at 150 is clipped
// to 0.
std::vector<QRect> regions_in_picture(const std::vector<WindowOver> &over, const Rect &rect)
{
    std::vector<QRect> regions;
    for (const WindowOver &w : over)
        if (const std::optional<Rect> r = overlap(w.rect, rect))
            regions.emplace_back(r->left - rect.left, r->top - rect.top, r->width(), r->height());
    return regions;
}
