#pragma once
// The pure choices of the command-box lock, apart from any desktop call, so
// that the UI Automation path and the Win32 fallback pick alike and the
// arithmetic can be checked on its own.

#include "target/DesktopOperations.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// (right - left) * (bottom - top), wide enough for any pair of int edges.
std::int64_t rect_area(const Rect &rect);

// Index of the largest area; the first listed wins a tie. None when empty.
std::optional<std::size_t> largest_area_index(const std::vector<Rect> &rects);

// Whether an element's text marks it as the command box: "command" in any
// letter case.
bool names_command(const QString &text);

// Whether a Win32 class name is that of an Edit control: equality after
// lower-casing, so "EDIT" counts and "RichEdit20W" does not.
bool is_edit_class_name(const QString &class_name);

struct RelativePoint {
    int x = 0;
    int y = 0;
};

// The centre of `box` relative to the top-left corner of `window`. The centre
// is truncated toward zero, as integer division does ((-1000 + -993) / 2 is
// -996); each coordinate is then bounded below by 0 and not above.
RelativePoint relative_centre(const Rect &window, const Rect &box);
