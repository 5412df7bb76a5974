#pragma once
// Which windows showed over Kelvane at a grab, asked of the desktop rather
// than the picture: a picture check, and the parts of a grab that are not
// Kelvane's to compare.

#include "target/DesktopOperations.h"

#include <QRect>
#include <QString>

#include <optional>
#include <vector>

struct WindowOver {
    QString title;
    Rect rect; // on the screen
};

// The windows above `hwnd` in the z-order whose rectangles meet `rect` (the
// grab's, on the screen), nearest first: another program's, or a pop-up of
// Kelvane's own. Windows that are not drawn (hidden, cloaked, of no size)
// are left out; Kelvane's child windows are not top-level and never met.
// Only a check: a desktop that cannot be asked gives what was found so far.
std::vector<WindowOver> windows_over(DesktopOperations &d, WindowHandle hwnd, const Rect &rect);

// Their parts within a grab of `rect`, in picture coordinates.
std::vector<QRect> regions_in_picture(const std::vector<WindowOver> &over, const Rect &rect);
