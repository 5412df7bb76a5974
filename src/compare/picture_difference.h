#pragma once
// Where two pictures of one display differ as a change does, not as noise
// does: a pixel differs when a channel moved by more than
// CHANGE_CHANNEL_TOLERANCE, and a window of CHANGE_WINDOW x CHANGE_WINDOW
// pixels counts as changed only when at least CHANGE_WINDOW_MIN_PIXELS of
// its pixels differ. A label's new text or a symbol's new colour fills its
// windows; anti-aliasing, dithering and a remote session's compression
// leave one differing pixel here and there, which no window collects.
//
// Measured with bench_compare's synthetic plant displays (1920x1080: text
// of 12 and 16 pixels, tanks, pipes, valves, anti-aliased lines and
// circles), two pictures of one display each with noise of its own:
// - dithering to 16-bit colour (a remote session): steps of up to 8 levels;
// - anti-aliased edges drawn one to three levels apart;
// - a block codec at a high quality (each 8x8 block a level or two off,
//   ringing of up to 10 levels beside edges, a Gaussian of 1.5 levels):
//   3.2% of the pixels beyond 12 levels, along every edge; at a tolerance
//   of 16 its edges still fill windows (300 places found), at 24 the
//   densest window holds 3 differing pixels;
// - one pixel in 2,000 set to any value: at most 2 in a window.
// The changes to find differ by 60 levels and more: one digit of a 12-pixel
// tag name fills its densest window with 34 differing pixels (0.002% of
// the window), a lamp from green to red all 64 (0.02%). So 24 levels, and
// 8 pixels of 64: above the densest noise window, far below a digit's.
//
// The regions a comparison leaves out are never counted, in either share.

#include <QImage>
#include <QRect>

#include <vector>

inline constexpr int CHANGE_CHANNEL_TOLERANCE = 24;
inline constexpr int CHANGE_WINDOW = 8;
inline constexpr int CHANGE_WINDOW_MIN_PIXELS = 8;
// Changed windows this close (in windows) belong to one place: the letters
// of one label, a symbol and its outline.
inline constexpr int CHANGE_PLACE_GAP_WINDOWS = 1;

struct PictureDifference {
    bool sizes_differ = false;
    // Share (0..1) of the compared pixels that differ within changed
    // windows.
    double share = 0.0;
    // The places that changed, each the bounds of its differing pixels.
    std::vector<QRect> places;
    bool changed() const { return sizes_differ || !places.empty(); }
};

// `now` against `baseline`, the regions in `left_out` (in picture
// coordinates) not compared. Either picture null: sizes differ.
PictureDifference find_changes(const QImage &baseline, const QImage &now,
                               const std::vector<QRect> &left_out);

// The rectangles merged where they overlap, so a list stays short.
std::vector<QRect> merged_rects(std::vector<QRect> rects);
