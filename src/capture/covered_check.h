#pragma once
// Whether another program's window showed over Kelvane at a grab: the
// picture check that asks the desktop rather than the picture.

#include "target/DesktopOperations.h"

#include <QPoint>

#include <optional>

// True when, at the centre of `rect` (the grabbed window's rectangle on the
// screen) or at `box_point` (the command box, on the screen), the topmost
// window belongs to a process other than the one of `hwnd`. Only a check: a
// point that cannot be asked about raises no doubt.
bool covered_at_grab(DesktopOperations &d, WindowHandle hwnd, const Rect &rect,
                     std::optional<QPoint> box_point);
