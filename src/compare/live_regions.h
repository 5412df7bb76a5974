#pragma once
// A display's live regions (a clock, values from the plant, blinking lamps)
// learned from looks at it once it is drawn: where two looks differ as a
// change does is live. A look sees a value change only in the digits that
// changed, while another run shows other digits there, so each region is
// widened to the text or symbol around it (as far as ink continues, with
// gaps of letter spacing) before it is kept.

#include <QImage>
#include <QRect>

#include <vector>

// A live region reaches this far at most beyond what was seen to change,
// in heights of the region on either side: a clock "12:34:56" seen to
// change in its last digit is six digits wider.
inline constexpr int LIVE_WIDEN_HEIGHTS = 6;
// And this many pixels around it, for the anti-aliased edge of a digit.
inline constexpr int LIVE_MARGIN = 2;
// More regions than this are merged into fewer, larger ones: a display
// that is all live values is left out where they are, not pixel by pixel.
inline constexpr int LIVE_MAX_REGIONS = 64;

class LiveRegions
{
public:
    // Learns where `later` differs from `earlier`, two looks at the drawn
    // display of one size, `left_out` aside. Looks of different sizes teach
    // nothing.
    void learn(const QImage &earlier, const QImage &later, const std::vector<QRect> &left_out);
    const std::vector<QRect> &regions() const { return regions_; }
    void clear() { regions_.clear(); }

private:
    std::vector<QRect> regions_;
};

// `seen` widened within `picture` as LiveRegions does.
QRect widened_to_content(const QImage &picture, const QRect &seen);
// Rectangles merged into at most `most`, nearest first.
std::vector<QRect> at_most(std::vector<QRect> rects, int most);
