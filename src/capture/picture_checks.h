#pragma once
// Cheap checks of a saved picture that tell when it is probably not the
// display the user wanted: nothing but one colour, the display of the
// picture before it, a display still drawing when grabbed, or a window over
// Kelvane at the grab (another program's, or a pop-up of Kelvane's own).
// A live Kelvane changes its clock, values, blinking alarms, command box and
// title without changing the display, so the first two leave out the box and
// the title strip and allow a small share of differing pixels. Whether a
// window was over Kelvane is asked of the desktop (capture/covered_check.h).

#include "common/reason.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

// The checks of one batch, which remember the picture saved before (shared
// with its saver, never copied) and nothing older.
class PictureChecks
{
public:
    // The reasons to doubt the picture just saved for `name`, in the order
    // the log gives them; empty when there is none. `covered_by` is the
    // title of a window that showed over Kelvane at the grab; `ignored`
    // are the picture's parts that the comparisons leave out;
    // `still_drawing` that the display changed shortly before the grab.
    std::vector<Reason> check(const QString &name, const QImage &picture,
                              const std::optional<QString> &covered_by,
                              const std::vector<QRect> &ignored = {}, bool still_drawing = false);

    // The pair the last check found the same, with the regions left out of
    // both (either picture's box, title strip and windows over Kelvane);
    // none when the last picture checked was not "same as". Taken once:
    // the picture before is not kept longer than its record needs it.
    struct Compared {
        QImage picture;
        QImage previous;
        std::vector<QRect> left_out;
    };
    std::optional<Compared> take_same() { return std::exchange(last_same_, std::nullopt); }

private:
    QString previous_name_;
    QImage previous_;
    std::vector<QRect> previous_ignored_;
    std::optional<Compared> last_same_;
};
