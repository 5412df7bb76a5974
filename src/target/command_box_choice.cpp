/*
 * Picks the command box among candidates and works out where it lies in its window, from the
 * passed values alone.
 */
#include "target/command_box_choice.h"

#include <algorithm>
#include <limits>

std::int64_t rect_area(const Rect &rect)
{
    return (std::int64_t(rect.right) - rect.left) * (std::int64_t(rect.bottom) - rect.top);
}

std::optional<std::size_t> largest_area_index(const std::vector<Rect> &rects)
{
    std::optional<std::size_t> best;
    std::int64_t best_area = 0;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const std::int64_t area = rect_area(rects[i]);
        // Without !best, a list of empty rectangles would give none, as no area exceeds 0. The
        // strict > keeps the first of equals: areas 6, 9, 9 give index 1.
        if (!best || area > best_area) {
            best = i;
            best_area = area;
        }
    }
    return best;
}

bool names_command(const QString &text)
{
    return text.toLower().contains(QLatin1String("command"));
}

bool is_edit_class_name(const QString &class_name)
{
    return class_name.toLower() == QLatin1String("edit");
}

RelativePoint relative_centre(const Rect &window, const Rect &box)
{
    // 64-bit so that edges near the int limits cannot overflow the sum.
    const std::int64_t cx = (std::int64_t(box.left) + box.right) / 2;
    const std::int64_t cy = (std::int64_t(box.top) + box.bottom) / 2;
    // A window at 100 and a centre at 400 give 300; a centre left of the window gives 0.
    const std::int64_t rx = std::max<std::int64_t>(0, cx - window.left);
    const std::int64_t ry = std::max<std::int64_t>(0, cy - window.top);
    const std::int64_t limit = std::numeric_limits<int>::max();
    // The cap keeps the cast to int from changing the value.
    return RelativePoint{int(std::min(rx, limit)), int(std::min(ry, limit))};
}
