#pragma once

#include "capture/review_sheet.h"
#include "target/DesktopOperations.h"
#include "panel/KelvaneCaptureFrame.h"

#include <QString>
#include <QStringList>
#include <QThread>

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

// Runs one batch: for each display name, the pause gate, the stop check,
// the lock check, typing, the sliced wait and the capture. A failure of one
// name never ends the batch; only a stop does. With `capture_when_still`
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
    // The interval after typing, in slices that pause and stop can cut;
    // false when a stop ended it. Throws what the desktop's clock throws.
    // `look`, when given, runs before every slice and once at the end with
    // the seconds waited so far; the wait ends early when it returns true.
    bool _wait_interval(const std::function<bool(double waited)> &look = {});
    // Keeps the machine and the display awake for the batch; a refusal is
    // logged and the batch goes on without (the desktop waits still hold).
    std::unique_ptr<KeepAwakeHold> _keep_awake();
    // Waits, in slices that pause and stop can cut, while the desktop cannot
    // be seen; the wait is logged when it starts and when it ends, and added
    // to `waits`. `seen` is what a step already found, else the desktop is
    // asked. Available: there was nothing to wait for. Throws what the
    // desktop's clock throws.
    enum class DesktopWait { Available, Waited, Stopped };
    DesktopWait _wait_for_desktop(std::vector<SheetWait> &waits,
                                  const std::optional<DesktopAvailability> &seen = std::nullopt);
    // The Kelvane window as the screen shows it now, for a comparison only:
    // none when it cannot be grabbed, which tells nothing.
    std::optional<WindowPicture> _look_at_window();
    // The capture of `name`; one that fails because Kelvane does not answer
    // waits for it (bounded, logged once, cut by a stop) and is tried again.
    enum class CaptureOutcome { Saved, Failed, Stopped };
    // A grab the desktop was away for sets `grab_unseen`.
    CaptureOutcome _capture_when_answering(WindowHandle hwnd, const QString &name,
                                           KelvaneCaptureFrame::CaptureShot &shot, QString &error,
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
    ManualResetEvent pause_event{true};
    bool awaiting_relock = false; // worker thread only

signals:
    void log_msg(const QString &text);
    void progress(int done, int total);
    void finished_task(int total, int successes, bool stopped);
    void lock_required();

protected:
    void run() override;
};
