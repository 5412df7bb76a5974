#pragma once

#include "records/batch_recorder.h"
#include "sheet/review_sheet.h"
#include "compare/display_comparison.h"
#include "target/DesktopOperations.h"
#include "target/window_in_front.h"
#include "panel/KelvaneCaptureFrame.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

// Set means run, cleared means paused. Safe from any thread. Built on the
// standard mutex and condition variable, whose hand-over ThreadSanitizer can
// follow; QWaitCondition releases its mutex inside Qt, out of its sight.
class ManualResetEvent
{
public:
    explicit ManualResetEvent(bool initially_set);
    void set();
    void clear();
    bool is_set() const;
    void wait();         // blocks while cleared, without a time limit
    int waiting() const; // threads blocked in wait() right now

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool set_;
    int waiting_ = 0;
};

// What a batch came to, as its worker tells the panel at the end: the
// counts of the end line and where the review sheet was written (empty when
// it was not).
struct BatchEnd {
    int total = 0;
    int saved = 0;
    int failed = 0;
    int flagged = 0; // saved pictures with a reason to doubt them
    int not_reached = 0;
    bool stopped = false;
    QString sheet_path;
};

// Runs one batch: each display name's steps (capture/name_steps.h), and the
// waits, looks and capture those steps share. A failure of one name never
// ends the batch; only a stop does. With `capture_when_still`
// the wait ends as soon as the display has changed and then stayed still,
// the interval being the longest wait.
class CaptureWorker : public QThread
{
    Q_OBJECT

public:
    CaptureWorker(const QStringList &files, const QString &save_dir, double wait_seconds,
                  bool include_ext, bool press_enter, KelvaneCaptureFrame *parent_logic,
                  bool capture_when_still = false);

    void pause();
    void resume();
    bool _ensure_kelvane_ready();
    // For the waits on a busy Kelvane: holds the thread while the batch is
    // paused, then tells whether it is to stop.
    bool _held_or_stopped();
    // The interval after typing, in slices that pause and stop can cut;
    // false when a stop ended it. Throws what the desktop's clock throws.
    // `look`, when given, runs before every slice and once at the end with
    // the seconds waited so far; the wait ends early when it returns true.
    bool _wait_interval(const std::function<bool(double waited)> &look = {});
    // The same wait for `seconds` instead of the interval; the seconds
    // waited (time paused left out), none when a stop ended it.
    std::optional<double> _wait_for(double seconds,
                                    const std::function<bool(double waited)> &look = {});
    // Keeps the machine and the display awake for the batch; a refusal is
    // logged and the batch goes on without (the desktop waits still hold).
    std::unique_ptr<KeepAwakeHold> _keep_awake();
    // Every wait of the batch for something that holds it up (the desktop
    // away, ...) is one of these: polled in slices that pause and stop can
    // cut, logged as "Waiting: <reason>" when it starts and with how long
    // when it ends, and added to `waits` however it ends. `probe` tells
    // what holds the batch up now, none once nothing does; `first` is what
    // a step already found. Throws what the desktop's clock throws.
    struct Holdup {
        Reason reason; // for the log and the review sheet
        QString back;  // the end line's words: "Desktop back", "Kelvane free"
    };
    enum class WaitEnd { Clear, Waited, Stopped }; // Clear: there was nothing to wait for
    WaitEnd _wait_out(std::vector<SheetWait> &waits, const std::optional<Holdup> &first,
                      const std::function<std::optional<Holdup>()> &probe);
    // What holds the batch up while the desktop cannot be seen; none while
    // it can.
    static std::optional<Holdup> desktop_holdup(const DesktopAvailability &state);
    // The wait while the desktop cannot be seen. `seen` is what a step
    // already found, else the desktop is asked.
    WaitEnd _wait_for_desktop(std::vector<SheetWait> &waits,
                              const std::optional<DesktopAvailability> &seen = std::nullopt);
    // The wait while a window stands in front of Kelvane's main window
    // (`front`, as a step found it). A window of Kelvane's own is waited
    // out without a click, a key or a foreground request; for another
    // program's, Kelvane is brought forward now and then.
    WaitEnd _wait_for_front(std::vector<SheetWait> &waits, const FrontWindow &front);
    // The wait while a window covers the command box's point (`over`, as
    // the entry found it), so that a click there would land on it: until
    // the point shows Kelvane again. Nothing is clicked meanwhile; for
    // another program's window that is not always on top, Kelvane is
    // brought forward now and then.
    WaitEnd _wait_for_cover(std::vector<SheetWait> &waits, WindowHandle over);
    // The Kelvane window as the screen shows it now, for a comparison only:
    // none when it cannot be grabbed, which tells nothing.
    std::optional<WindowPicture> _look_at_window();
    // The capture of `name`; one that fails because Kelvane does not answer
    // waits for it (bounded, logged once, cut by a stop) and is tried again.
    enum class CaptureOutcome { Saved, Failed, Stopped };
    // A grab the desktop was away for sets `grab_unseen`.
    CaptureOutcome _capture_when_answering(WindowHandle hwnd, const QString &name,
                                           KelvaneCaptureFrame::CaptureShot &shot, Reason &error,
                                           std::optional<DesktopAvailability> &grab_unseen);

    const QStringList files;
    const QString save_dir;
    const double wait_seconds;
    const bool include_ext;
    const bool press_enter;
    KelvaneCaptureFrame *const logic;
    // The interface language when Start was pressed: the review sheet's.
    const QString sheet_language;
    const bool capture_when_still;
    // What the batch is to its output folder; set before the start.
    BatchKind batch_kind = BatchKind::Fresh;
    // The earlier run each picture is compared with as it is taken; none
    // when the batch compares nothing. Set before the start.
    std::shared_ptr<const Baseline> baseline;
    ManualResetEvent pause_event{true};
    bool awaiting_relock = false; // worker thread only
    // Whether the folder's run has failed or flagged names, as the batch's
    // end found it: read here, so the panel's Redo button is set without
    // reading the records on the GUI thread. Set before finished_task.
    std::atomic<bool> run_has_failed_or_flagged_at_end{false};

    // A remainder of the interval this small is below what any pause can
    // honour: the interval is over.
    static constexpr double WAIT_DONE_MARGIN_SECONDS = 0.0005;

signals:
    void log_msg(const QString &text);
    void progress(int done, int total);
    // Right before finished_task: what the batch came to.
    void ended(const BatchEnd &end);
    void finished_task(int total, int successes, bool stopped);
    void lock_required();
    // The comparison's counts at the batch's end, for the end report.
    void comparison_counted(const QString &line);

protected:
    void run() override;

private:
    std::unique_ptr<class ComparisonQueue>
    start_comparison(const std::function<void(const QStringList &)> &log_lines);
    void end_comparison(class ComparisonQueue &comparison, bool stopped);
};
