/*
 * Decides from a series of grabs whether a display has changed and then come to rest. Grabs and
 * ignored regions are reduced to the same coarse grid before they are compared. StillWatch first
 * measures against the picture before Enter, then against the start of the current still run,
 * which each further difference begins anew.
 */
#include "capture/display_watch.h"

#include <utility>

QImage reduced_for_watch(const QImage &picture)
{
    if (picture.isNull())
        return {};
    // A side shorter than the factor would come to 0, as 3 / 4 does, so at least one pixel is
    // kept.
    const int width = std::max(1, picture.width() / WATCH_REDUCTION);
    const int height = std::max(1, picture.height() / WATCH_REDUCTION);
    return picture.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

std::vector<QRect> reduced_regions(const std::vector<QRect> &regions)
{
    // Outward, so that every sampled pixel within a region is left out.
    std::vector<QRect> reduced;
    reduced.reserve(regions.size());
    for (const QRect &r : regions) {
        const int left = r.left() / WATCH_REDUCTION;
        const int top = r.top() / WATCH_REDUCTION;
        // Both corners belong to the QRect, so columns 5 to 10 become 1 to 3, since 14 / 4 is 3.
        const int right = (r.right() + WATCH_REDUCTION) / WATCH_REDUCTION;
        const int bottom = (r.bottom() + WATCH_REDUCTION) / WATCH_REDUCTION;
        reduced.emplace_back(QPoint(left, top), QPoint(right, bottom));
    }
    return reduced;
}

void StillWatch::set_before(const WindowPicture &before)
{
    reference_ = Reduced{before.rect, reduced_for_watch(before.picture)};
}

void StillWatch::set_ignored(std::vector<QRect> ignored)
{
    ignored_ = reduced_regions(ignored);
}

bool StillWatch::see(double seconds, const WindowPicture &grab)
{
    Reduced now{grab.rect, reduced_for_watch(grab.picture)};
    last_ = grab;
    if (!reference_)
        reference_ = now;
    // Until the display has changed, against the picture before Enter; then
    // against the first grab of the still run, not the one before: a
    // display that creeps on in small steps adds up to a change.
    const Reduced &against = changed_ ? *still_from_ : *reference_;
    // A moved or resized window counts as a change without its pixels being compared.
    const bool differs = !(now.rect == against.rect) ||
                         (changed_ ? differs_from_still(now.picture, against.picture)
                                   : differ_as_displays(now.picture, against.picture, ignored_));
    if (differs) {
        // changed_ and still_from_ are set together; the choice of reference above relies on that
        // when it dereferences still_from_.
        changed_ = true;
        still_since_ = seconds;
        still_from_ = std::move(now);
    }
    // The small allowance absorbs rounding: 1.2 - 0.4 comes out just under 0.8 in doubles. A later
    // difference makes settled_ false again.
    settled_ = changed_ && seconds - still_since_ >= SETTLE_SECONDS - 1e-9;
    return settled_;
}

bool StillWatch::differs_from_still(const QImage &a, const QImage &b) const
{
    return differing_share(a, b, ignored_, SAME_PICTURE_CHANNEL_TOLERANCE,
                           STILL_MAX_DIFFERING_SHARE) > STILL_MAX_DIFFERING_SHARE;
}

// Both pictures are reduced first, because ignored_ is held in reduced coordinates.
bool StillWatch::differ_beyond_live_values(const WindowPicture &picture,
                                           const WindowPicture &later) const
{
    return !(picture.rect == later.rect) ||
           differs_from_still(reduced_for_watch(picture.picture), reduced_for_watch(later.picture));
}

// Compares at full size, so the ignored regions must be in unreduced picture coordinates here.
bool still_drawing(const WindowPicture &earlier, const WindowPicture &saved,
                   const std::vector<QRect> &ignored)
{
    return earlier.rect == saved.rect &&
           differ_as_displays(saved.picture, earlier.picture, ignored);
}
