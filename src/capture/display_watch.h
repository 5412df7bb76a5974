#pragma once
// What the worker sees of a display between Enter and the capture: grabs of
// the Kelvane window's rectangle, compared without the command box and the
// title strip. In the default mode one grab a short while before the
// interval ends, so that a picture taken while the display still changed is
// flagged; when capturing when still, a grab about every tenth of a second
// until the display has left the picture before Enter and then stayed still.

#include "sheet/picture_compare.h"
#include "target/DesktopOperations.h"

#include <QImage>
#include <QRect>

#include <optional>
#include <vector>

// How often the display is looked at while waiting for it to be still: the
// pause between two looks. Not from start to start: a grab of the screen
// costs tens of milliseconds (78 ms for 1280x1024 under Wine), and Kelvane,
// drawing meanwhile, keeps most of the processor.
inline constexpr double WATCH_PERIOD_SECONDS = 0.1;
// How long a display must stay still before it counts as drawn. Displays
// that load in parts pause between them: 0.8 s is four times the 0.2 s
// between the stand-in's drawing steps, so a step that a loaded machine
// delays still falls within it. Measured under Wine: 20 displays of 0.2 to
// 3.3 s all taken whole, each seen drawn within 0.2 s of its real time, the
// batch at 0.51x of the default mode's time at the same interval.
inline constexpr double SETTLE_SECONDS = 0.8;
// While a display counts as still, no look may differ from the first look
// of its still run by more than this share. It lies below the share that
// tells two displays apart (SAME_PICTURE_MAX_DIFFERING_SHARE, 1.5%) and
// above what live values change within the settle time: a drawn plant
// display differs from itself a second later in 0.39-0.44%, and in 0.89%
// with its alarm lamps and alarm line blinking (bench_png). Values that
// arrive late from the plant's data server, or a faceplate popup (1.1%),
// are a change: the display is not done yet.
inline constexpr double STILL_MAX_DIFFERING_SHARE = 0.010;
// Live values reach a display from the plant's data server a second or two
// after its graphics, possibly after the settle time has ended. So once a
// picture is taken when still, one more look comes this long after the
// display went still; a change then means the picture is taken again (as
// long as the interval allows) or flagged.
inline constexpr double LATE_VALUES_SECONDS = 2.0;
// The default mode's grab comes this long before the interval ends (and
// not before half of it): the display's last change is then caught between
// it and the capture, which follows at least 0.3 s later.
inline constexpr double LAST_LOOK_SECONDS = 0.3;
// The watch compares copies reduced by this factor in each direction: every
// fourth pixel of every fourth row, an even sample whose share of differing
// pixels is the whole grab's (a mean of each block would count a block with
// one changed pixel of a digit as changed, and so inflate live values).
inline constexpr int WATCH_REDUCTION = 4;

QImage reduced_for_watch(const QImage &picture);
std::vector<QRect> reduced_regions(const std::vector<QRect> &regions);

// One grab of the window's rectangle.
struct WindowPicture {
    Rect rect;
    QImage picture;
};

// The still detection of one display, fed with the grabs in the order taken.
class StillWatch
{
public:
    // The window as it showed right before Enter. Without it (it could not
    // be grabbed) the first grab after Enter stands in for it.
    void set_before(const WindowPicture &before);

    // A grab taken `seconds` after Enter. True once the display has changed
    // from the picture before Enter and then stayed still for SETTLE_SECONDS:
    // no grab since has differed from the first of them as two displays do.
    // Leaving the picture before Enter takes the share that tells two
    // displays apart; staying still, the smaller STILL_MAX_DIFFERING_SHARE.
    bool see(double seconds, const WindowPicture &grab);
    // Whether `later` differs from `picture` by more than live values do,
    // the regions set to be left out left out: the display changed.
    bool differ_beyond_live_values(const WindowPicture &picture, const WindowPicture &later) const;

    bool changed() const { return changed_; }
    bool settled() const { return settled_; }
    // From Enter to the first grab that showed the display as it then stayed.
    double drawn_seconds() const { return still_since_; }
    // The latest grab, full size; none before the first.
    const std::optional<WindowPicture> &last() const { return last_; }
    // The regions of the grabs to leave out, in picture coordinates; set
    // again when the window's rectangle changes.
    void set_ignored(std::vector<QRect> ignored);

private:
    struct Reduced {
        Rect rect;
        QImage picture;
    };
    // Reduced copies that differ beyond STILL_MAX_DIFFERING_SHARE.
    bool differs_from_still(const QImage &a, const QImage &b) const;
    std::optional<Reduced> reference_;
    std::optional<Reduced> still_from_; // the first grab of the current still run
    std::optional<WindowPicture> last_;
    std::vector<QRect> ignored_;
    bool changed_ = false;
    bool settled_ = false;
    double still_since_ = 0.0;
};

// Whether a saved picture differs from a grab taken a short while before it
// by more than the share that tells two pictures apart: the display was
// still drawing. False when the two are not of the same rectangle.
bool still_drawing(const WindowPicture &earlier, const WindowPicture &saved,
                   const std::vector<QRect> &ignored);
