#pragma once
// Whether a window showed over Kelvane at a grab: the picture check that
// asks the desktop rather than the picture.

#include "target/DesktopOperations.h"

#include <QString>

#include <optional>

// The title of a window above `hwnd` in the z-order whose rectangle meets
// `rect` (the grab's, on the screen): another program's, or a pop-up of
// Kelvane's own. Windows that are not drawn (hidden, cloaked, of no size)
// are left out; Kelvane's child windows are not top-level and never met.
// None when nothing covers the grab. Only a check: a desktop that cannot
// be asked raises no doubt.
std::optional<QString> covering_window(DesktopOperations &d, WindowHandle hwnd, const Rect &rect);
