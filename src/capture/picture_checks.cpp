#include "capture/picture_checks.h"

#include "sheet/picture_compare.h"

#include <cmath>

namespace {

// "99.6": the alike share in percent, cut (not rounded) to one decimal, so
// that only pictures alike in every compared pixel read "100.0".
QString alike_percent(double differing)
{
    return QString::number(std::floor((1.0 - differing) * 1000.0 + 1e-9) / 10.0, 'f', 1);
}

} // namespace

std::vector<Reason> PictureChecks::check(const QString &name, const QImage &picture,
                                         const std::optional<QString> &covered_by,
                                         const std::vector<QRect> &ignored, bool still_drawing)
{
    std::vector<Reason> reasons;
    last_same_.reset();
    if (is_blank(picture, ignored))
        reasons.push_back(Reason{ReasonCode::Blank, {}});
    if (!previous_.isNull()) {
        // The box and the title strip of either picture are left out of both:
        // the box may have moved with a resized window.
        std::vector<QRect> left_out = ignored;
        left_out.insert(left_out.end(), previous_ignored_.begin(), previous_ignored_.end());
        // A clearly different display is not counted to its end.
        const double differing =
            differing_share(previous_, picture, left_out, SAME_PICTURE_CHANNEL_TOLERANCE,
                            SAME_PICTURE_MAX_DIFFERING_SHARE);
        if (differing <= SAME_PICTURE_MAX_DIFFERING_SHARE) {
            reasons.push_back(Reason{ReasonCode::Same, {previous_name_, alike_percent(differing)}});
            last_same_ = Compared{picture, previous_, std::move(left_out)};
        }
    }
    if (still_drawing)
        reasons.push_back(Reason{ReasonCode::StillDrawing, {}});
    if (covered_by)
        reasons.push_back(Reason{ReasonCode::Covered, {*covered_by}});
    previous_name_ = name;
    previous_ = picture;
    previous_ignored_ = ignored;
    return reasons;
}
