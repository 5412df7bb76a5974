#pragma once
// One name of a batch, as a list of small steps run in order: the pause
// gate, the Kelvane lock, the desktop, the entry, the wait for the display,
// the picture and its checks. Each step answers what the batch does next,
// so the worker's loop over the names stays a few lines.

#include "capture/display_watch.h"
#include "capture/picture_checks.h"
#include "records/review_sheet_types.h"
#include "compare/live_regions.h"
#include "panel/KelvaneCaptureFrame.h"
#include "target/window_in_front.h"

#include <QString>
#include <QStringList>

#include <optional>

class CaptureWorker;

// What the batch does after a step of one name.
struct StepResult {
    enum Kind {
        Next, // on to the name's next step
        Done, // the name is done with: saved, or its failure recorded
        Redo, // the batch waited for something meanwhile: the name starts afresh
        Stop, // the batch ends
    };
    StepResult(Kind kind) : kind(kind) {} // NOLINT: a step answers with its kind
    static StepResult failed(const Reason &why)
    {
        StepResult result(Done);
        result.failure = why;
        return result;
    }
    bool operator==(Kind other) const { return kind == other; }
    bool operator!=(Kind other) const { return kind != other; }

    Kind kind;
    std::optional<Reason> failure; // Done: the name failed, and why
};

// What one batch carries from name to name.
struct BatchProgress {
    SheetBatch sheet;
    PictureChecks checks;
    int successes = 0;
    bool unchecked_noted = false; // the unreadable box said once per batch
    // The window's looks stayed black for BLACK_LOOK_PATIENCE_SECONDS while
    // the desktop was there (a window off every screen): black looks no
    // longer hold the batch up, until one is not black.
    bool black_accepted = false;
    // The picture of the name just saved, for the comparison with an
    // earlier run; null when the name failed.
    QImage picture;
};

// In the default mode, one more look at the display comes this long before
// the interval ends, when the interval is at least twice as long: with the
// look a short while before the end and the picture it gives three looks
// that span more than a second, so a clock that ticks every second and
// values that change as often are seen to change and learned as live. It
// costs a grab (tens of milliseconds, within the interval: the batch takes
// no longer) and a comparison at full size (a few milliseconds) a name.
inline constexpr double LIVE_LOOK_SECONDS = 1.2;
// Two looks teach live regions only while they differ by no more than live
// values do: a display still drawing between them teaches nothing.
inline constexpr double LIVE_LEARN_MAX_DIFFERING_SHARE = 0.010;

// How long black looks hold the batch up while the desktop says it is there.
inline constexpr double BLACK_LOOK_PATIENCE_SECONDS = 10.0;

class NameSteps
{
public:
    NameSteps(CaptureWorker &worker, BatchProgress &batch, int index);
    NameSteps(const NameSteps &) = delete;
    NameSteps &operator=(const NameSteps &) = delete;

    // Runs the steps until one answers other than Next.
    StepResult run();

private:
    StepResult pass_gate();
    StepResult make_kelvane_ready();
    StepResult see_desktop();
    StepResult enter_name();
    StepResult wait_for_display();
    StepResult take_picture();
    // Capturing when still: one more look at the display once it has been
    // still for LATE_VALUES_SECONDS. Values that arrived meanwhile mean the
    // display was not done: it is watched until still again and taken
    // again over the first picture, while the interval allows; else the
    // picture is flagged.
    StepResult confirm_picture();
    StepResult check_picture();

    // After a step failed: when the desktop cannot be seen the failure is
    // the desktop's, not the name's (keys went nowhere, a grab came out
    // black), and the name is redone once it is back. Next when the
    // desktop is there (or cannot be waited for): the step's own failure
    // stands. `seen`: the step found the desktop away.
    StepResult after_failure(const std::optional<DesktopAvailability> &seen = std::nullopt);
    // The name's failure: its log line and its row on the review sheet.
    StepResult fail(SheetEntry::Outcome outcome, bool counted, const Reason &why);
    // A window in front of Kelvane held the keys back: the batch waits for
    // it to go and does the name again.
    StepResult wait_for_front(const FrontWindow &front);
    // A window over the command box held the click back: the batch waits
    // for it to go and does the name again.
    StepResult wait_for_cover(WindowHandle over);
    std::optional<WindowPicture> watch_look();
    // A look of the default mode or the watch; a black one is noted.
    std::optional<WindowPicture> look_at_window();
    // After the picture: the desktop went away and came back since the
    // entry began. The picture is taken back and the name done again.
    StepResult redo_after_unseen_away();
    // Waits, as for a desktop away, until the desktop says it is there and
    // a look at the window is not black; `reason` when the desktop itself
    // says nothing. Redo once it is over, Stop on a stop; Next when the
    // looks stayed black for the patience though the desktop is there.
    StepResult wait_while_unseen(const Reason &reason);
    // Adds what windows over Kelvane cover of a grab of `rect` to the
    // regions the comparisons of this name leave out; true when that added
    // any. Kept for the whole name: what a window covered while it showed
    // changes again when it leaves.
    bool note_windows_over(const Rect &rect);
    // The watch's look, its live values learned from the look before it
    // while the display stays still.
    bool see_and_learn(double seconds, const WindowPicture &grab);
    // Learns the live regions from two looks at the drawn display.
    void learn_live(const std::optional<WindowPicture> &earlier, const WindowPicture &later);

    CaptureWorker &worker_;
    BatchProgress &batch_;
    const int index_;
    const QString name_;
    SheetEntry &entry_;
    const bool watching_; // capture when still, with an interval to watch in
    QString text_;        // what goes into the command box
    StillWatch watch_;
    // The regions to leave out follow the window's rectangle: asked again
    // only when it changed, not at every look.
    std::optional<Rect> watched_rect_;
    std::vector<QRect> box_and_title_; // of the watched rectangle
    std::vector<QRect> over_;          // what windows over Kelvane covered
    // The desktop's away count when the entry began: one that grew by the
    // picture means a lock came and went in between, unseen by any look.
    std::uint64_t away_count_ = 0;
    bool black_look_ = false;          // a look came out black: the desktop was away
    double look_before_seconds_ = 0.0; // the look right before Enter took this long
    double watched_seconds_ = 0.0;     // from Enter to the watch's last look
    double capture_seconds_ = 0.0;     // how long the capture took
    bool changed_after_ = false;       // the display changed after its picture
    QStringList retaken_lines_;        // "Taken again" lines, logged after "Saved"
    // The default mode's one grab a short while before the interval ends.
    std::optional<WindowPicture> last_look_;
    std::optional<WindowPicture> live_look_; // the default mode's look for live values
    LiveRegions live_;
    double still_run_since_ = -1.0; // the still run the live regions were learned in
    KelvaneCaptureFrame::CaptureShot shot_;
};
