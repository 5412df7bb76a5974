#include "sheet/picture_compare.h"

#include "compare/rgb32.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>

namespace {

// The columns of each row that are compared: the picture's width less the
// ignored rectangles that cross the row. Rows change their spans only at a
// rectangle's top or bottom edge, so the spans are worked out once per band.
class KeptSpans
{
public:
    KeptSpans(QSize size, const std::vector<QRect> &ignored) : width_(size.width())
    {
        const QRect whole(QPoint(0, 0), size);
        for (const QRect &r : ignored) {
            const QRect clipped = r.normalized() & whole;
            if (!clipped.isEmpty())
                ignored_.push_back(clipped);
        }
    }

    // The spans [from, to) of row y; valid until the next call.
    const std::vector<std::pair<int, int>> &row(int y)
    {
        if (y >= band_top_ && y < band_bottom_)
            return spans_;
        band_top_ = y;
        band_bottom_ = INT32_MAX;
        std::vector<std::pair<int, int>> cut;
        for (const QRect &r : ignored_) {
            if (y >= r.top() && y <= r.bottom()) {
                cut.emplace_back(r.left(), r.right() + 1);
                band_bottom_ = std::min(band_bottom_, r.bottom() + 1);
            } else if (r.top() > y) {
                band_bottom_ = std::min(band_bottom_, r.top());
            }
        }
        std::sort(cut.begin(), cut.end());
        spans_.clear();
        int x = 0;
        for (const auto &[from, to] : cut) {
            if (from > x)
                spans_.emplace_back(x, from);
            x = std::max(x, to);
        }
        if (x < width_)
            spans_.emplace_back(x, width_);
        return spans_;
    }

private:
    int width_;
    std::vector<QRect> ignored_;
    std::vector<std::pair<int, int>> spans_;
    int band_top_ = 0;
    int band_bottom_ = 0; // empty band: the first row works its spans out
};

// The channel differences of two pixels at once, in 16-bit lanes: four
// channels of the same parity of two RGB32 pixels each hold 256 + a - b
// (1..511), so no lane borrows from its neighbour. Adding a bias then sets a
// lane's top bit exactly when its difference reaches the bias's limit.
struct ToleranceLanes {
    explicit ToleranceLanes(int tolerance)
        : above(lanes(0x8000 - (257 + tolerance))), not_below(lanes(0x8000 - (256 - tolerance)))
    {
    }
    static constexpr std::uint64_t lanes(int v) { return std::uint64_t(v) * 0x0001000100010001ull; }
    // The top bit of each lane whose channels differ by more than the tolerance.
    std::uint64_t beyond(std::uint64_t a, std::uint64_t b) const
    {
        constexpr std::uint64_t LOW_BYTES = 0x00ff00ff00ff00ffull;
        const std::uint64_t diff = ((a & LOW_BYTES) | 0x0100010001000100ull) - (b & LOW_BYTES);
        return ((diff + above) | ~(diff + not_below)) & 0x8000800080008000ull;
    }
    std::uint64_t above, not_below;
};

// How many of the two pixels in `a` and `b` differ beyond the tolerance.
int differing_in_pair(std::uint64_t a, std::uint64_t b, const ToleranceLanes &t)
{
    // Blue and red in the even bytes; green and alpha in the odd ones, the
    // alpha lanes (the second and fourth) dropped.
    const std::uint64_t flags = t.beyond(a, b) | (t.beyond(a >> 8, b >> 8) & 0x0000800000008000ull);
    return int(std::uint32_t(flags) != 0) + int((flags >> 32) != 0);
}

// Pixels of [from, to) whose colour differs beyond the tolerance. Equal
// pixel pairs, by far the most on two grabs of one display, cost one 64-bit
// compare per two pixels; others a dozen operations, without a branch.
std::int64_t count_differing(const uchar *ra, const uchar *rb, int from, int to,
                             const ToleranceLanes &t)
{
    std::int64_t count = 0;
    const uchar *a = ra + size_t(from) * 4, *b = rb + size_t(from) * 4;
    int x = from;
    for (; x + 2 <= to; x += 2, a += 8, b += 8) {
        std::uint64_t wa, wb;
        std::memcpy(&wa, a, 8);
        std::memcpy(&wb, b, 8);
        if (((wa ^ wb) & RGB32_PAIR_COLOUR_MASK) != 0)
            count += differing_in_pair(wa, wb, t);
    }
    if (x < to) {
        std::uint32_t pa, pb;
        std::memcpy(&pa, a, 4);
        std::memcpy(&pb, b, 4);
        count += differing_in_pair(pa, pb, t);
    }
    return count;
}

// Whether every pixel of [from, to) has the colour `pair` holds twice.
bool all_of_colour(const uchar *row, int from, int to, std::uint64_t pair)
{
    const uchar *at = row + size_t(from) * 4;
    int x = from;
    std::uint64_t differs = 0;
    for (; x + 8 <= to; x += 8, at += 32) {
        std::uint64_t w[4];
        std::memcpy(w, at, 32);
        differs |= (w[0] ^ pair) | (w[1] ^ pair) | (w[2] ^ pair) | (w[3] ^ pair);
    }
    for (; x < to; ++x, at += 4) {
        std::uint32_t p;
        std::memcpy(&p, at, 4);
        differs |= (p ^ std::uint32_t(pair));
    }
    return (differs & RGB32_PAIR_COLOUR_MASK) == 0;
}

} // namespace

double differing_share(const QImage &first, const QImage &second, const std::vector<QRect> &ignored,
                       int channel_tolerance, double give_up_above)
{
    if (first.isNull() || second.isNull() || first.size() != second.size())
        return 1.0;
    const QImage a = as_rgb32(first), b = as_rgb32(second);
    KeptSpans spans(a.size(), ignored);
    std::int64_t kept = 0;
    for (int y = 0; y < a.height(); ++y)
        for (const auto &[from, to] : spans.row(y))
            kept += to - from;
    if (kept == 0)
        return 0.0;
    // More differing pixels than this settle it.
    const double limit = give_up_above * double(kept);
    const ToleranceLanes tolerance(std::clamp(channel_tolerance, 0, 255));
    std::int64_t differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar *ra = a.constScanLine(y), *rb = b.constScanLine(y);
        for (const auto &[from, to] : spans.row(y))
            differing += count_differing(ra, rb, from, to, tolerance);
        if (double(differing) > limit)
            break;
    }
    return double(differing) / double(kept);
}

bool is_blank(const QImage &source, const std::vector<QRect> &ignored)
{
    if (source.isNull())
        return true;
    const QImage picture = as_rgb32(source);
    KeptSpans spans(picture.size(), ignored);
    std::optional<std::uint64_t> pair; // the first kept pixel's colour, twice
    for (int y = 0; y < picture.height(); ++y) {
        const uchar *row = picture.constScanLine(y);
        for (const auto &[from, to] : spans.row(y)) {
            if (!pair) {
                std::uint32_t p;
                std::memcpy(&p, row + size_t(from) * 4, 4);
                pair = (std::uint64_t(p) << 32 | p) & RGB32_PAIR_COLOUR_MASK;
            }
            if (!all_of_colour(row, from, to, *pair))
                return false;
        }
    }
    return true;
}

bool differ_as_displays(const QImage &a, const QImage &b, const std::vector<QRect> &ignored)
{
    return differing_share(a, b, ignored, SAME_PICTURE_CHANNEL_TOLERANCE,
                           SAME_PICTURE_MAX_DIFFERING_SHARE) > SAME_PICTURE_MAX_DIFFERING_SHARE;
}

void for_each_differing(const QImage &first, const QImage &second,
                        const std::vector<QRect> &ignored, int channel_tolerance,
                        const std::function<void(int x, int y)> &mark)
{
    if (first.isNull() || second.isNull() || first.size() != second.size())
        return;
    const QImage a = as_rgb32(first), b = as_rgb32(second);
    KeptSpans spans(a.size(), ignored);
    const ToleranceLanes tolerance(std::clamp(channel_tolerance, 0, 255));
    for (int y = 0; y < a.height(); ++y) {
        const uchar *ra = a.constScanLine(y), *rb = b.constScanLine(y);
        for (const auto &[from, to] : spans.row(y)) {
            // Pairs as the count takes them; a pair that differs is looked
            // at a pixel at a time.
            for (int x = from; x < to; x += 2) {
                const int n = std::min(2, to - x);
                std::uint64_t wa = 0, wb = 0;
                std::memcpy(&wa, ra + size_t(x) * 4, size_t(n) * 4);
                std::memcpy(&wb, rb + size_t(x) * 4, size_t(n) * 4);
                if (((wa ^ wb) & RGB32_PAIR_COLOUR_MASK) == 0)
                    continue;
                for (int i = 0; i < n; ++i)
                    if (differing_in_pair(std::uint32_t(wa >> (32 * i)),
                                          std::uint32_t(wb >> (32 * i)), tolerance))
                        mark(x + i, y);
            }
        }
    }
}
