#include "compare/live_regions.h"

#include "compare/picture_difference.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

bool unlike(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) > CHANGE_CHANNEL_TOLERANCE ||
           std::abs(qGreen(a) - qGreen(b)) > CHANGE_CHANNEL_TOLERANCE ||
           std::abs(qBlue(a) - qBlue(b)) > CHANGE_CHANNEL_TOLERANCE;
}

// Whether column x holds ink (a pixel unlike `ground`) in rows [top, bottom].
bool column_has_ink(const QImage &picture, int x, int top, int bottom, QRgb ground)
{
    for (int y = top; y <= bottom; ++y)
        if (unlike(picture.pixel(x, y), ground))
            return true;
    return false;
}

// How far ink goes on from column `from` in direction `step`, letter gaps
// crossed, `most` columns at most: the last column with ink.
int ink_reaches(const QImage &picture, int from, int step, int most, int top, int bottom,
                QRgb ground)
{
    const int gap = std::max(3, (bottom - top + 1) / 2);
    int last = from, blank = 0;
    for (int x = from + step, n = 0; x >= 0 && x < picture.width() && n < most; x += step, ++n) {
        if (column_has_ink(picture, x, top, bottom, ground)) {
            last = x;
            blank = 0;
        } else if (++blank > gap) {
            break;
        }
    }
    return last;
}

} // namespace

QRect widened_to_content(const QImage &picture, const QRect &seen)
{
    const QRect whole = picture.rect();
    const QRect r = seen & whole;
    if (r.isEmpty())
        return seen;
    // The ground is what the row band shows most at its two ends, outside
    // the change: the panel the text is written on.
    const int top = r.top(), bottom = r.bottom();
    const int most = LIVE_WIDEN_HEIGHTS * r.height();
    const QRgb left_ground = picture.pixel(std::max(0, r.left() - 1), bottom);
    const QRgb right_ground = picture.pixel(std::min(whole.right(), r.right() + 1), bottom);
    const int left = ink_reaches(picture, r.left(), -1, most, top, bottom, left_ground);
    const int right = ink_reaches(picture, r.right(), +1, most, top, bottom, right_ground);
    return QRect(QPoint(left, top), QPoint(right, bottom))
               .adjusted(-LIVE_MARGIN, -LIVE_MARGIN, LIVE_MARGIN, LIVE_MARGIN) &
           whole;
}

std::vector<QRect> at_most(std::vector<QRect> rects, int most)
{
    rects = merged_rects(std::move(rects));
    while (int(rects.size()) > std::max(1, most)) {
        // The pair whose union adds the least area goes together.
        size_t best_i = 0, best_j = 1;
        qint64 best = std::numeric_limits<qint64>::max();
        for (size_t i = 0; i < rects.size(); ++i)
            for (size_t j = i + 1; j < rects.size(); ++j) {
                const QRect u = rects[i] | rects[j];
                const qint64 added = qint64(u.width()) * u.height() -
                                     qint64(rects[i].width()) * rects[i].height() -
                                     qint64(rects[j].width()) * rects[j].height();
                if (added < best) {
                    best = added;
                    best_i = i;
                    best_j = j;
                }
            }
        rects[best_i] |= rects[best_j];
        rects.erase(rects.begin() + std::ptrdiff_t(best_j));
        rects = merged_rects(std::move(rects));
    }
    return rects;
}

void LiveRegions::learn(const QImage &earlier, const QImage &later,
                        const std::vector<QRect> &left_out)
{
    if (earlier.isNull() || later.isNull() || earlier.size() != later.size())
        return;
    const PictureDifference difference = find_changes(earlier, later, left_out);
    if (difference.places.empty())
        return;
    // Widened in both looks: a value may be shorter in one of them.
    for (const QRect &place : difference.places) {
        regions_.push_back(widened_to_content(later, place) | widened_to_content(earlier, place));
    }
    regions_ = at_most(std::move(regions_), LIVE_MAX_REGIONS);
}
