/*
 * Compares two pictures of the same size and reports where, and over what share of the compared
 * pixels, they differ. Rows are read top to bottom: KeptColumns says which columns count in a row,
 * and each differing pixel is tallied in the Window it falls in. When a band of windows is
 * complete, those with enough differing pixels are kept and the tallies start afresh. The kept
 * windows are then flood-filled through a grid into places, whose bounds merged_rects joins where
 * they overlap.
 */
#include "compare/picture_difference.h"

#include "compare/rgb32.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The three low bytes are compared one by one, so alpha never counts. The bytes become int before
// the subtraction, as an unsigned difference would wrap. Channels of 100 and 124 are still alike;
// 100 and 125 are not.
bool beyond_tolerance(std::uint32_t a, std::uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) >
            CHANGE_CHANNEL_TOLERANCE)
            return true;
    }
    return false;
}

// Which columns of a row are compared: 1 for kept. Rows change it only at a
// left-out rectangle's top or bottom edge, so it is worked out once a band.
class KeptColumns
{
public:
    KeptColumns(QSize size, const std::vector<QRect> &left_out) : kept_(size_t(size.width()), 1)
    {
        // Clipping here is what lets row() fill columns by a rectangle's edges without checking
        // them against the width.
        const QRect whole(QPoint(0, 0), size);
        for (const QRect &r : left_out) {
            const QRect clipped = r.normalized() & whole;
            if (!clipped.isEmpty())
                rects_.push_back(clipped);
        }
    }
    // Valid until the next call; `count` is how many columns are kept.
    const std::vector<std::uint8_t> &row(int y, int &count)
    {
        // The band starts out empty (0 to 0), so the first call always computes. With one
        // rectangle on rows 10 to 19, row 0 gives a band up to 10, row 10 one up to 20, and row 20
        // one without an end.
        if (y < band_top_ || y >= band_bottom_) {
            band_top_ = y;
            band_bottom_ = INT32_MAX;
            std::fill(kept_.begin(), kept_.end(), 1);
            for (const QRect &r : rects_) {
                if (y >= r.top() && y <= r.bottom()) {
                    std::fill(kept_.begin() + r.left(), kept_.begin() + r.right() + 1, 0);
                    band_bottom_ = std::min(band_bottom_, r.bottom() + 1);
                } else if (r.top() > y) {
                    band_bottom_ = std::min(band_bottom_, r.top());
                }
            }
            // Counted after all the fills, since overlapping rectangles clear the same column more
            // than once.
            count_ = int(std::count(kept_.begin(), kept_.end(), 1));
        }
        count = count_;
        return kept_;
    }

private:
    std::vector<QRect> rects_;
    std::vector<std::uint8_t> kept_;
    int count_ = 0;
    int band_top_ = 0, band_bottom_ = 0;
};

struct Window {
    int count = 0;
    // Inverted limits, so that the first pixel added sets all four edges.
    int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
    void add(int x, int y)
    {
        ++count;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
};

} // namespace

std::vector<QRect> merged_rects(std::vector<QRect> rects)
{
    // Each merge restarts the search: the grown rectangle may now overlap one already passed, and
    // the erase has shifted the indices. Every merge removes a rectangle, so the loop ends.
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < rects.size() && !merged; ++i)
            for (size_t j = i + 1; j < rects.size(); ++j)
                if (rects[i].intersects(rects[j])) {
                    rects[i] |= rects[j];
                    rects.erase(rects.begin() + std::ptrdiff_t(j));
                    merged = true;
                    break;
                }
    }
    return rects;
}

PictureDifference find_changes(const QImage &baseline_source, const QImage &now_source,
                               const std::vector<QRect> &left_out)
{
    PictureDifference result;
    if (baseline_source.isNull() || now_source.isNull() ||
        baseline_source.size() != now_source.size()) {
        result.sizes_differ = true;
        return result;
    }
    const QImage a = as_rgb32(baseline_source), b = as_rgb32(now_source);
    const int width = a.width(), height = a.height();
    // Rounded up, so a partial window at the right or bottom edge is counted too: 1083 pixels make
    // 136 windows.
    const int columns = (width + CHANGE_WINDOW - 1) / CHANGE_WINDOW;
    const int rows = (height + CHANGE_WINDOW - 1) / CHANGE_WINDOW;
    KeptColumns kept(a.size(), left_out);
    std::int64_t compared = 0;
    // The windows of one band of rows at a time; only the changed ones are
    // kept past their band.
    std::vector<Window> band(static_cast<size_t>(columns));
    std::vector<std::pair<QPoint, Window>> changed; // window position, its pixels
    for (int y = 0; y < height; ++y) {
        int kept_count = 0;
        const std::vector<std::uint8_t> &columns_kept = kept.row(y, kept_count);
        compared += kept_count;
        const uchar *ra = a.constScanLine(y), *rb = b.constScanLine(y);
        // Equal pixels, nearly all of two pictures of one display, cost one
        // compare per two.
        int x = 0;
        for (; x + 2 <= width; x += 2) {
            std::uint64_t wa, wb;
            std::memcpy(&wa, ra + size_t(x) * 4, 8);
            std::memcpy(&wb, rb + size_t(x) * 4, 8);
            if (((wa ^ wb) & RGB32_PAIR_COLOUR_MASK) == 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                const std::uint32_t pa = std::uint32_t(wa >> (32 * i)),
                                    pb = std::uint32_t(wb >> (32 * i));
                // Left-out columns are looked up only for pairs that differ, which keeps the
                // common equal case to one compare.
                if (columns_kept[size_t(x + i)] && beyond_tolerance(pa, pb))
                    band[size_t((x + i) / CHANGE_WINDOW)].add(x + i, y);
            }
        }
        // The last pixel of an odd width has no partner and is read alone.
        if (x < width) {
            std::uint32_t pa, pb;
            std::memcpy(&pa, ra + size_t(x) * 4, 4);
            std::memcpy(&pb, rb + size_t(x) * 4, 4);
            if (columns_kept[size_t(x)] && beyond_tolerance(pa, pb))
                band[size_t(x / CHANGE_WINDOW)].add(x, y);
        }
        if ((y + 1) % CHANGE_WINDOW == 0 || y + 1 == height) {
            for (int c = 0; c < columns; ++c) {
                Window &w = band[size_t(c)];
                if (w.count >= CHANGE_WINDOW_MIN_PIXELS)
                    changed.emplace_back(QPoint(c, y / CHANGE_WINDOW), w);
                // Cleared whether kept or not, or counts would run on into the band below.
                w = Window{};
            }
        }
    }
    // Past this point `compared` is above zero, so the share can be divided by it.
    if (compared == 0 || changed.empty())
        return result;
    // Places: changed windows joined with their neighbours within the gap,
    // found through a grid of the windows (a wholly different display has
    // tens of thousands of them).
    std::vector<int> grid(size_t(columns) * size_t(rows), -1);
    std::int64_t differing = 0;
    for (size_t i = 0; i < changed.size(); ++i) {
        differing += changed[i].second.count;
        grid[size_t(changed[i].first.y()) * size_t(columns) + size_t(changed[i].first.x())] =
            int(i);
    }
    std::vector<bool> placed(changed.size(), false);
    std::vector<QRect> places;
    // With a gap of 1 the reach is 2: windows in columns 3 and 5 join, 3 and 6 do not. Diagonal
    // neighbours count as well.
    constexpr int reach = CHANGE_PLACE_GAP_WINDOWS + 1;
    for (size_t i = 0; i < changed.size(); ++i) {
        if (placed[i])
            continue;
        placed[i] = true;
        QRect bounds;
        std::vector<size_t> todo{i};
        while (!todo.empty()) {
            const size_t k = todo.back();
            todo.pop_back();
            const Window &w = changed[k].second;
            bounds |= QRect(QPoint(w.left, w.top), QPoint(w.right, w.bottom));
            const QPoint at = changed[k].first;
            for (int gy = std::max(0, at.y() - reach); gy <= std::min(rows - 1, at.y() + reach);
                 ++gy)
                for (int gx = std::max(0, at.x() - reach);
                     gx <= std::min(columns - 1, at.x() + reach); ++gx) {
                    const int j = grid[size_t(gy) * size_t(columns) + size_t(gx)];
                    if (j >= 0 && !placed[size_t(j)]) {
                        // Marked when queued, not when taken out, so no window enters the list
                        // twice.
                        placed[size_t(j)] = true;
                        todo.push_back(size_t(j));
                    }
                }
        }
        places.push_back(bounds);
    }
    // Places too far apart to join by windows can still have overlapping bounds, such as a small
    // one inside the corner of an L-shaped one.
    result.places = merged_rects(std::move(places));
    result.share = double(differing) / double(compared);
    return result;
}
