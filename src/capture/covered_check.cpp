#include "capture/covered_check.h"

#include <exception>
#include <vector>

bool covered_at_grab(DesktopOperations &d, WindowHandle hwnd, const Rect &rect,
                     std::optional<QPoint> box_point)
{
    std::vector<QPoint> points{{rect.left + rect.width() / 2, rect.top + rect.height() / 2}};
    if (box_point)
        points.push_back(*box_point);
    try {
        const std::uint32_t kelvane = d.get_window_thread_process_id(hwnd);
        for (const QPoint &p : points) {
            const WindowHandle top = d.window_from_point(p.x(), p.y());
            if (top && top != hwnd && d.get_window_thread_process_id(top) != kelvane)
                return true;
        }
    } catch (const std::exception &) {
    }
    return false;
}
