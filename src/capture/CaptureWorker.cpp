#include "capture/CaptureWorker.h"

#include "capture/display_watch.h"
#include "capture/output_naming.h"
#include "capture/picture_checks.h"
#include "capture/review_sheet.h"
#include "panel/KelvaneCaptureFrame.h"
#include "target/window_wait.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <iterator>
#include <optional>
#include <vector>

ManualResetEvent::ManualResetEvent(bool initially_set) : set_(initially_set) {}

void ManualResetEvent::set()
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        set_ = true;
    }
    changed_.notify_all();
}

void ManualResetEvent::clear()
{
    std::lock_guard<std::mutex> guard(mutex_);
    set_ = false;
}

bool ManualResetEvent::is_set() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return set_;
}

void ManualResetEvent::wait()
{
    std::unique_lock<std::mutex> guard(mutex_);
    ++waiting_;
    changed_.wait(guard, [this] { return set_; });
    --waiting_;
}

int ManualResetEvent::waiting() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return waiting_;
}

namespace {

// The wait runs in slices of at most this, so pause and stop act promptly.
constexpr double WAIT_SLICE_SECONDS = 0.1;
// How often a desktop that cannot be seen is asked about again; pause and
// stop act between two looks.
constexpr double DESKTOP_POLL_SECONDS = 0.2;
// A remainder this small is below what any pause can honour: the interval
// is over.
constexpr double WAIT_DONE_MARGIN_SECONDS = 0.0005;
// How long a capture waits for a Kelvane that does not answer (or the
// interval, when that is longer) before it fails the name.
constexpr double BUSY_KELVANE_PATIENCE_SECONDS = 30.0;

// The shortest plain decimal that reads back as the same double, with ".0"
// on whole numbers and never an exponent: 6 -> "6.0", 100000 -> "100000.0",
// 0.0001 -> "0.0001".
QString shortest_seconds(double seconds)
{
    if (!std::isfinite(seconds))
        return QString::number(seconds);
    // Wide enough for the longest fixed form of any double (about 330 digits).
    char buffer[400];
    const auto result =
        std::to_chars(std::begin(buffer), std::end(buffer), seconds, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

// Failures of the panel's operations arrive as DesktopError; anything else
// that escapes them is reported the same way rather than ending the thread.
template <typename Action> bool attempt(Action &&action, QString &error)
{
    try {
        action();
        return true;
    } catch (const std::exception &e) {
        error = error_text(e);
    }
    return false;
}

} // namespace

CaptureWorker::CaptureWorker(const QStringList &files, const QString &save_dir, double wait_seconds,
                             bool include_ext, bool press_enter, KelvaneCaptureFrame *parent_logic,
                             bool capture_when_still)
    : files(files), save_dir(save_dir), wait_seconds(wait_seconds), include_ext(include_ext),
      press_enter(press_enter), logic(parent_logic),
      sheet_language(parent_logic ? parent_logic->tr_mgr.current_lang : QString()),
      capture_when_still(capture_when_still)
{
}

void CaptureWorker::pause()
{
    pause_event.clear();
    emit log_msg(QStringLiteral(">>> Paused <<<"));
}

void CaptureWorker::resume()
{
    pause_event.set();
    emit log_msg(QStringLiteral(">>> Resumed <<<"));
}

bool CaptureWorker::_ensure_kelvane_ready()
{
    if (logic->is_kelvane_lock_valid()) {
        awaiting_relock = false;
        return true;
    }
    if (!awaiting_relock) {
        emit log_msg(QStringLiteral("Kelvane window lost. Waiting for relock..."));
        emit lock_required();
        awaiting_relock = true;
    }
    while (!logic->is_kelvane_lock_valid()) {
        if (isInterruptionRequested())
            return false;
        logic->desktop().sleep_seconds(0.2);
    }
    emit log_msg(QStringLiteral("Kelvane lock restored"));
    awaiting_relock = false;
    return true;
}

bool CaptureWorker::_wait_interval(const std::function<bool(double waited)> &look)
{
    DesktopOperations &d = logic->desktop();
    // The interval is measured on the monotonic clock rather than by adding
    // up slices: a sleep may overrun its slice (Windows rounds pauses up to
    // its timer tick), and sums of 0.1 drift below round numbers.
    double waited = 0.0;
    double mark = d.monotonic_seconds();
    while (wait_seconds - waited > WAIT_DONE_MARGIN_SECONDS) {
        if (!pause_event.is_set()) {
            pause_event.wait();
            mark = d.monotonic_seconds(); // time spent paused does not count
        }
        if (isInterruptionRequested())
            return false;
        if (look) {
            const bool enough = look(waited);
            // A look takes time of its own (a grab): it counts.
            const double now = d.monotonic_seconds();
            waited += now - mark;
            mark = now;
            if (enough)
                return true;
            if (wait_seconds - waited <= WAIT_DONE_MARGIN_SECONDS)
                break;
        }
        d.sleep_seconds(std::min(WAIT_SLICE_SECONDS, wait_seconds - waited));
        const double now = d.monotonic_seconds();
        waited += now - mark;
        mark = now;
    }
    if (look)
        look(waited);
    return true;
}

std::unique_ptr<KeepAwakeHold> CaptureWorker::_keep_awake()
{
    try {
        return logic->desktop().hold_keep_awake();
    } catch (const std::exception &e) {
        emit log_msg(QStringLiteral("Keep awake Err: %1").arg(error_text(e)));
    }
    return nullptr;
}

CaptureWorker::DesktopWait
CaptureWorker::_wait_for_desktop(std::vector<SheetWait> &waits,
                                 const std::optional<DesktopAvailability> &seen)
{
    DesktopOperations &d = logic->desktop();
    DesktopAvailability state = seen ? *seen : d.desktop_availability();
    if (state.available)
        return DesktopWait::Available;
    SheetWait wait;
    wait.started = QDateTime::currentDateTime();
    wait.reason = state.reason;
    const double began = d.monotonic_seconds();
    emit log_msg(QStringLiteral("Waiting: %1").arg(state.reason));
    // Recorded however the wait ends: a stop, or a failing pause, too.
    struct Record {
        std::vector<SheetWait> &waits;
        SheetWait &wait;
        DesktopOperations &d;
        double began;
        ~Record()
        {
            wait.seconds = d.monotonic_seconds() - began;
            waits.push_back(wait);
        }
    } record{waits, wait, d, began};
    while (!state.available) {
        pause_event.wait();
        if (isInterruptionRequested())
            return DesktopWait::Stopped;
        d.sleep_seconds(DESKTOP_POLL_SECONDS);
        state = d.desktop_availability();
    }
    emit log_msg(QStringLiteral("Desktop back after %1s")
                     .arg(QString::number(d.monotonic_seconds() - began, 'f', 1)));
    return DesktopWait::Waited;
}

std::optional<WindowPicture> CaptureWorker::_look_at_window()
{
    std::optional<WindowPicture> picture;
    QString ignored_error;
    attempt([&] { picture = logic->_grab_window_worker(logic->_current_kelvane_hwnd()); },
            ignored_error);
    return picture;
}

CaptureWorker::CaptureOutcome
CaptureWorker::_capture_when_answering(WindowHandle hwnd, const QString &name,
                                       KelvaneCaptureFrame::CaptureShot &shot, QString &error,
                                       std::optional<DesktopAvailability> &grab_unseen)
{
    DesktopOperations &d = logic->desktop();
    const double patience = std::max(BUSY_KELVANE_PATIENCE_SECONDS, wait_seconds);
    std::optional<double> waiting_since;
    for (;;) {
        try {
            shot = logic->_capture_display_worker(hwnd, name, save_dir);
            return CaptureOutcome::Saved;
        } catch (const WindowNotRespondingError &e) {
            error = error_text(e);
        } catch (const DesktopUnavailableError &away) {
            error = away.message();
            grab_unseen = DesktopAvailability{false, away.message()};
            return CaptureOutcome::Failed;
        } catch (const std::exception &e) {
            error = error_text(e);
            return CaptureOutcome::Failed;
        }
        // Loading a heavy display keeps Kelvane's window thread busy for
        // seconds, long enough for Windows to call it hung: the picture is
        // taken once it answers again, within one allowance per name.
        if (!waiting_since) {
            waiting_since = d.monotonic_seconds();
            emit log_msg(
                QStringLiteral("Kelvane is not answering: waiting up to %1 s to capture %2")
                    .arg(shortest_seconds(patience), name));
        }
        const double left = patience - (d.monotonic_seconds() - *waiting_since);
        const WindowWait waited =
            wait_until_window_answers(d, hwnd, left, [this] { return isInterruptionRequested(); });
        if (waited == WindowWait::Stopped)
            return CaptureOutcome::Stopped;
        if (waited == WindowWait::Silent)
            return CaptureOutcome::Failed;
    }
}

void CaptureWorker::run()
{
    // Every pause of the batch (entry, interval slices, capture, relock
    // poll) is short; on Windows' default timer each would stretch.
    const std::unique_ptr<FineTimerHold> fine_timer = logic->desktop().hold_fine_timer();
    const int total = static_cast<int>(files.size());
    int successes = 0;
    bool stopped = false;
    if (capture_when_still)
        emit log_msg(QStringLiteral("Start: %1 files, wait up to %2s, capture when still")
                         .arg(total)
                         .arg(shortest_seconds(wait_seconds)));
    else
        emit log_msg(QStringLiteral("Start: %1 files, wait %2s")
                         .arg(total)
                         .arg(shortest_seconds(wait_seconds)));
    // A batch runs for hours without a key pressed by anyone.
    std::unique_ptr<KeepAwakeHold> keep_awake = _keep_awake();
    // What the review sheet shows of this batch; a name the batch does not
    // reach stays "not reached".
    SheetBatch sheet;
    sheet.language = sheet_language;
    sheet.started = QDateTime::currentDateTime();
    sheet.entries.resize(size_t(total));
    for (int i = 0; i < total; ++i)
        sheet.entries[size_t(i)].name = files.at(i);
    PictureChecks checks;

    bool unchecked_noted = false;
    // One name's failure: its log line and its row on the review sheet.
    const auto fail = [this](SheetEntry &entry, SheetEntry::Outcome outcome, const QString &error) {
        const QString kind = outcome == SheetEntry::Outcome::TypeFailed
                                 ? QStringLiteral("Type Err")
                                 : QStringLiteral("Capture Err");
        emit log_msg(QStringLiteral("%1(%2): %3").arg(kind, entry.name, error));
        entry.outcome = outcome;
        entry.error = error;
    };
    // After a step of a name failed: when the desktop cannot be seen, the
    // failure is the desktop's, not the name's (keys went nowhere, a grab
    // came out black). The batch waits for the desktop and then does the
    // name again from the start. `seen`: the step found the desktop away.
    // GoOn: the desktop is there (or cannot be waited for), the step's own
    // result stands.
    enum class Next { GoOn, Redo, Stop };
    const auto after_failure = [this, &sheet](const std::optional<DesktopAvailability> &seen) {
        DesktopWait wait = DesktopWait::Available;
        QString ignored;
        if (!attempt([&] { wait = _wait_for_desktop(sheet.waits, seen); }, ignored))
            return Next::GoOn;
        if (wait == DesktopWait::Stopped)
            return Next::Stop;
        return wait == DesktopWait::Waited ? Next::Redo : Next::GoOn;
    };
    // One name, from the pause gate to its picture: GoOn when it is done
    // with (saved or failed), Redo when the desktop went away and it starts
    // afresh, Stop when the batch ends.
    const auto one_name = [&](int i) -> Next {
        const QString &name = files.at(i);
        SheetEntry &entry = sheet.entries[size_t(i)];
        pause_event.wait();
        if (isInterruptionRequested()) {
            emit log_msg(QStringLiteral("Stopped by user"));
            return Next::Stop;
        }
        // A relock poll that fails (its pause, say) costs this name only: it
        // cannot be typed, and the next name waits for the lock afresh.
        bool ready = false;
        QString error;
        if (!attempt([&] { ready = _ensure_kelvane_ready(); }, error)) {
            fail(entry, SheetEntry::Outcome::TypeFailed, error);
            return Next::GoOn;
        }
        if (!ready)
            return Next::Stop;
        // Nothing is typed into a desktop that cannot be seen. After a wait
        // the name starts afresh: pause, stop and the lock are looked at
        // again.
        if (const Next before = after_failure(std::nullopt); before != Next::GoOn)
            return before;

        const QString text = include_ext ? name : display_stem(name);
        // When capturing when still, the window as it shows right before
        // Enter is what the display must leave. Only a look: a grab that
        // fails leaves the first grab after Enter to stand in for it.
        const bool watching = capture_when_still && wait_seconds > 0;
        StillWatch watch;
        // The regions to leave out follow the window's rectangle: asked
        // again only when it changed, not at every look.
        std::optional<Rect> watched_rect;
        const auto watch_look = [&]() -> std::optional<WindowPicture> {
            std::optional<WindowPicture> picture = _look_at_window();
            if (picture && !(watched_rect && *watched_rect == picture->rect)) {
                watch.set_ignored(
                    logic->_compare_ignored_regions(logic->_current_kelvane_hwnd(), picture->rect));
                watched_rect = picture->rect;
            }
            return picture;
        };
        const auto look_before = [&] {
            if (const std::optional<WindowPicture> picture = watch_look())
                watch.set_before(*picture);
        };
        auto check = KelvaneCaptureFrame::EntryCheck::Confirmed;
        if (!attempt(
                [&] {
                    check = logic->click_and_type_to_command_worker(
                        text, press_enter, [this] { return isInterruptionRequested(); },
                        watching ? std::function<void()>(look_before) : std::function<void()>());
                },
                error)) {
            if (const Next next = after_failure(std::nullopt); next != Next::GoOn)
                return next;
            fail(entry, SheetEntry::Outcome::TypeFailed, error);
            return Next::GoOn;
        }
        // Said once per batch, here: the panel's operations never log from
        // this thread.
        if (check == KelvaneCaptureFrame::EntryCheck::Unreadable && !unchecked_noted) {
            emit log_msg(
                QStringLiteral("Entries cannot be checked: the command box's text cannot be read"));
            unchecked_noted = true;
        }
        emit log_msg(QStringLiteral("Type: %1").arg(text));

        // Kelvane draws the display while we wait. A wait that fails leaves
        // the display in doubt, so the name is not captured but reported
        // as a failed capture. The grabs while waiting are looks only: one
        // that fails tells nothing, and the wait goes on.
        std::optional<WindowPicture> last_look;
        std::function<bool(double)> look;
        if (watching) {
            look = [&](double waited) {
                const std::optional<WindowPicture> picture = watch_look();
                return picture && watch.see(waited, *picture);
            };
        } else if (wait_seconds > 0) {
            const double last_look_at =
                std::min(LAST_LOOK_SECONDS, wait_seconds / 2) + WAIT_DONE_MARGIN_SECONDS;
            look = [&](double waited) {
                if (!last_look && wait_seconds - waited <= last_look_at)
                    last_look = _look_at_window();
                return false;
            };
        }
        bool waited = false;
        if (!attempt([&] { waited = _wait_interval(look); }, error)) {
            if (const Next next = after_failure(std::nullopt); next != Next::GoOn)
                return next;
            fail(entry, SheetEntry::Outcome::CaptureFailed, error);
            emit progress(i + 1, total);
            return Next::GoOn;
        }
        if (!waited)
            return Next::Stop;

        const WindowHandle hwnd = logic->_current_kelvane_hwnd();
        KelvaneCaptureFrame::CaptureShot shot;
        std::optional<DesktopAvailability> grab_unseen;
        const CaptureOutcome outcome =
            _capture_when_answering(hwnd, name, shot, error, grab_unseen);
        if (outcome == CaptureOutcome::Stopped)
            return Next::Stop;
        if (outcome == CaptureOutcome::Failed) {
            // A grab while the desktop was away was not saved; the wait
            // starts from what the capture saw, whatever the desktop says now.
            if (const Next next = after_failure(grab_unseen); next != Next::GoOn)
                return next;
            fail(entry, SheetEntry::Outcome::CaptureFailed, error);
        } else {
            ++successes;
            entry.outcome = SheetEntry::Outcome::Saved;
            entry.file = QFileInfo(shot.path).fileName();
            entry.width = shot.picture.width();
            entry.height = shot.picture.height();
            QString saved =
                QStringLiteral("[%1/%2] Saved: %3").arg(successes).arg(total).arg(entry.file);
            if (watching) {
                // How long the display took, for choosing the interval.
                const QString interval = QString::number(wait_seconds, 'f', 1);
                if (watch.settled())
                    saved += QStringLiteral(" (drawn in %1s)")
                                 .arg(QString::number(watch.drawn_seconds(), 'f', 1));
                else if (watch.changed())
                    saved += QStringLiteral(" (still changing after %1s)").arg(interval);
                else
                    saved += QStringLiteral(" (unchanged after %1s)").arg(interval);
            }
            emit log_msg(saved);
            // A display that changed between the last look and the capture
            // was still drawing: the picture may be half done. So was one
            // that the watch did not see still for the settle time.
            const std::optional<WindowPicture> &earlier = watching ? watch.last() : last_look;
            const bool drawing =
                (watching && watch.changed() && !watch.settled()) ||
                (earlier &&
                 still_drawing(*earlier, WindowPicture{shot.rect, shot.picture}, shot.ignored));
            // The picture is kept either way; the line tells the user to look.
            entry.flags = checks.check(name, shot.picture, shot.covered, shot.ignored, drawing);
            if (!entry.flags.isEmpty())
                emit log_msg(QStringLiteral("Check(%1): ").arg(name) +
                             entry.flags.join(QStringLiteral("; ")));
        }
        emit progress(i + 1, total);
        return Next::GoOn;
    };
    for (int i = 0; i < total; ++i) {
        const Next next = one_name(i);
        if (next == Next::Stop) {
            stopped = true;
            break;
        }
        if (next == Next::Redo)
            --i;
    }

    keep_awake.reset();
    sheet.ended = QDateTime::currentDateTime();
    sheet.stopped = stopped;
    try {
        const SheetWritten written = write_review_sheet(save_dir, sheet);
        for (const QString &problem : written.problems)
            emit log_msg(QStringLiteral("Review sheet Err: %1").arg(problem));
        emit log_msg(
            QStringLiteral("Review sheet: %1").arg(QDir::toNativeSeparators(written.path)));
    } catch (const std::exception &e) {
        emit log_msg(QStringLiteral("Review sheet Err: %1").arg(error_text(e)));
    }

    emit log_msg(QStringLiteral("End Sequence"));
    emit finished_task(total, successes, stopped);
}
