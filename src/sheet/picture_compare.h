#pragma once
// Pixel comparisons of screen grabs that leave out the regions a live
// Kelvane changes without changing the display: the command box, which may
// still hold the typed name, and the title strip above the window's client
// area. The alpha byte of a grab carries nothing and is never compared.

#include <QImage>
#include <QRect>

#include <functional>
#include <vector>

// Per channel, a difference up to this many levels is noise, not a change of
// colour: a desktop at 16-bit colour depth (a remote session, a virtual
// machine) dithers the same gradient differently from grab to grab, in steps
// of 8 levels.
inline constexpr int SAME_PICTURE_CHANNEL_TOLERANCE = 8;

// Share (0..1) of the pixels outside `ignored` whose colour differs between a
// and b by more than `channel_tolerance` in any channel (alpha ignored). 1.0
// when the sizes differ or a picture is null; 0.0 when nothing is left to
// compare. Once the share is sure to exceed `give_up_above`, the count stops
// and a share above it (not the exact one) is returned.
double differing_share(const QImage &a, const QImage &b, const std::vector<QRect> &ignored,
                       int channel_tolerance = SAME_PICTURE_CHANNEL_TOLERANCE,
                       double give_up_above = 1.0);

// True when every pixel outside `ignored` has the same colour (exactly; alpha
// ignored). A null picture, or one whose every pixel is ignored, is blank.
bool is_blank(const QImage &picture, const std::vector<QRect> &ignored);

// Two pictures are "the same display" when at most this share differs.
// Measured on drawn 1920x1040 plant displays (bench_png): one display a
// second later differs in 0.4-0.5% (clock, 70 values, levels, two trends),
// up to 1.3% when its alarm lamps and a 700x22 alarm line blink in between;
// the display of another unit on the same template differs in 1.6-2.5%,
// another display in 44% and more. 1.5% lies between the two; a smaller
// change (a 160x140 faceplate popup, 1.2%) is taken for live values.
inline constexpr double SAME_PICTURE_MAX_DIFFERING_SHARE = 0.015;

// Whether a and b differ as two displays do: more than
// SAME_PICTURE_MAX_DIFFERING_SHARE of the pixels outside `ignored`, beyond
// the channel tolerance. Counts only until that is sure.
bool differ_as_displays(const QImage &a, const QImage &b, const std::vector<QRect> &ignored);

// Calls `mark` with each pixel outside `ignored` whose colour differs
// between a and b by more than `channel_tolerance` in any channel, as
// differing_share counts them; nothing when the sizes differ.
void for_each_differing(const QImage &a, const QImage &b, const std::vector<QRect> &ignored,
                        int channel_tolerance, const std::function<void(int x, int y)> &mark);
