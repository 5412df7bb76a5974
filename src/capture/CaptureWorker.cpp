#include "capture/CaptureWorker.h"

#include "capture/attempt.h"

#include "capture/batch_ledger.h"
#include "records/compare_baseline.h"
#include "compare/comparison_queue.h"
#include "capture/name_steps.h"
#include "sheet/review_sheet.h"
#include "panel/KelvaneCaptureFrame.h"
#include "target/foreground.h"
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
#include <set>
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
// How often what holds the batch up (a desktop that cannot be seen, ...) is
// asked about again; pause and stop act between two looks.
constexpr double HOLDUP_POLL_SECONDS = 0.2;
// How often a wait for another program's window in front brings Kelvane
// forward again: often enough to end the wait soon after that program lets
// go, seldom enough not to fight a user who is working in it.
constexpr double FRONT_RETRY_SECONDS = 2.0;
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

bool CaptureWorker::_held_or_stopped()
{
    pause_event.wait();
    return isInterruptionRequested();
}

bool CaptureWorker::_wait_interval(const std::function<bool(double waited)> &look)
{
    return _wait_for(wait_seconds, look).has_value();
}

std::optional<double> CaptureWorker::_wait_for(double seconds,
                                               const std::function<bool(double waited)> &look)
{
    DesktopOperations &d = logic->desktop();
    // The interval is measured on the monotonic clock rather than by adding
    // up slices: a sleep may overrun its slice (Windows rounds pauses up to
    // its timer tick), and sums of 0.1 drift below round numbers.
    double waited = 0.0;
    double mark = d.monotonic_seconds();
    while (seconds - waited > WAIT_DONE_MARGIN_SECONDS) {
        if (!pause_event.is_set()) {
            pause_event.wait();
            mark = d.monotonic_seconds(); // time spent paused does not count
        }
        if (isInterruptionRequested())
            return std::nullopt;
        if (look) {
            const bool enough = look(waited);
            // A look takes time of its own (a grab): it counts.
            const double now = d.monotonic_seconds();
            waited += now - mark;
            mark = now;
            if (enough)
                return waited;
            if (seconds - waited <= WAIT_DONE_MARGIN_SECONDS)
                break;
        }
        d.sleep_seconds(std::min(WAIT_SLICE_SECONDS, seconds - waited));
        const double now = d.monotonic_seconds();
        waited += now - mark;
        mark = now;
    }
    if (look)
        look(waited);
    return waited;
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

CaptureWorker::WaitEnd CaptureWorker::_wait_out(std::vector<SheetWait> &waits,
                                                const std::optional<Holdup> &first,
                                                const std::function<std::optional<Holdup>()> &probe)
{
    DesktopOperations &d = logic->desktop();
    std::optional<Holdup> holdup = first ? first : probe();
    if (!holdup)
        return WaitEnd::Clear;
    const QString back = holdup->back;
    SheetWait wait;
    wait.started = QDateTime::currentDateTime();
    wait.reason = reason_english(holdup->reason);
    wait.reason_code = holdup->reason;
    const double began = d.monotonic_seconds();
    emit log_msg(QStringLiteral("Waiting: %1").arg(wait.reason));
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
    while (holdup) {
        pause_event.wait();
        if (isInterruptionRequested())
            return WaitEnd::Stopped;
        d.sleep_seconds(HOLDUP_POLL_SECONDS);
        holdup = probe();
    }
    emit log_msg(QStringLiteral("%1 after %2s")
                     .arg(back, QString::number(d.monotonic_seconds() - began, 'f', 1)));
    return WaitEnd::Waited;
}

std::optional<CaptureWorker::Holdup> CaptureWorker::desktop_holdup(const DesktopAvailability &state)
{
    if (state.available)
        return std::nullopt;
    return Holdup{state.reason, QStringLiteral("Desktop back")};
}

CaptureWorker::WaitEnd
CaptureWorker::_wait_for_desktop(std::vector<SheetWait> &waits,
                                 const std::optional<DesktopAvailability> &seen)
{
    DesktopOperations &d = logic->desktop();
    return _wait_out(waits, seen ? desktop_holdup(*seen) : std::nullopt,
                     [&] { return desktop_holdup(d.desktop_availability()); });
}

CaptureWorker::WaitEnd CaptureWorker::_wait_for_front(std::vector<SheetWait> &waits,
                                                      const FrontWindow &front)
{
    DesktopOperations &d = logic->desktop();
    const WindowHandle kelvane = logic->_current_kelvane_hwnd();
    std::optional<double> asked; // when Kelvane was last brought forward
    const Holdup first{front_window_reason(d, kelvane, front), QStringLiteral("Kelvane free")};
    return _wait_out(waits, first, [&]() -> std::optional<Holdup> {
        std::optional<FrontWindow> now = window_in_front(d, kelvane);
        if (now && !now->kelvane_own &&
            (!asked || d.monotonic_seconds() - *asked >= FRONT_RETRY_SECONDS)) {
            asked = d.monotonic_seconds();
            request_foreground(d, kelvane);
            now = window_in_front(d, kelvane);
        }
        if (!now)
            return std::nullopt;
        return first; // the log and the sheet name what the wait began with
    });
}

CaptureWorker::WaitEnd CaptureWorker::_wait_for_cover(std::vector<SheetWait> &waits,
                                                      WindowHandle over)
{
    DesktopOperations &d = logic->desktop();
    const WindowHandle kelvane = logic->_current_kelvane_hwnd();
    std::optional<double> asked; // when Kelvane was last brought forward
    const Holdup first{box_cover_reason(d, kelvane, over), QStringLiteral("Command box free")};
    return _wait_out(waits, first, [&]() -> std::optional<Holdup> {
        const WindowHandle now = logic->_window_over_command_box();
        if (!now)
            return std::nullopt;
        // The probe is the entry's own test of the point, so a wait that
        // ends is never followed by an entry held back by the same window.
        if (d.get_window_thread_process_id(now) != d.get_window_thread_process_id(kelvane) &&
            (!asked || d.monotonic_seconds() - *asked >= FRONT_RETRY_SECONDS)) {
            asked = d.monotonic_seconds();
            request_foreground(d, kelvane);
        }
        return first; // the log and the sheet name what the wait began with
    });
}

std::optional<WindowPicture> CaptureWorker::_look_at_window()
{
    std::optional<WindowPicture> picture;
    attempt([&] { picture = logic->_grab_window_worker(logic->_current_kelvane_hwnd()); });
    return picture;
}

CaptureWorker::CaptureOutcome
CaptureWorker::_capture_when_answering(WindowHandle hwnd, const QString &name,
                                       KelvaneCaptureFrame::CaptureShot &shot, Reason &error,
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
            error = e.reason();
        } catch (const DesktopUnavailableError &away) {
            error = away.reason();
            grab_unseen = DesktopAvailability{false, away.reason()};
            return CaptureOutcome::Failed;
        } catch (const std::exception &e) {
            error = error_reason(e);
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
            wait_until_window_answers(d, hwnd, left, [this] { return _held_or_stopped(); });
        if (waited == WindowWait::Stopped)
            return CaptureOutcome::Stopped;
        if (waited == WindowWait::Silent)
            return CaptureOutcome::Failed;
    }
}

std::unique_ptr<ComparisonQueue>
CaptureWorker::start_comparison(const std::function<void(const QStringList &)> &log_lines)
{
    if (!baseline)
        return nullptr;
    std::unique_ptr<ComparisonRecorder> recorder;
    try {
        recorder = open_comparison_records(save_dir, baseline->folder);
    } catch (const std::exception &e) {
        log_lines({QStringLiteral("Compare Err: the comparison's records cannot be written (%1)")
                       .arg(error_text(e))});
    }
    log_lines({QStringLiteral("Compare with: %1").arg(QDir::toNativeSeparators(baseline->folder))});
    // Told on the queue's thread; the signal crosses to the panel's.
    return std::make_unique<ComparisonQueue>(baseline, std::move(recorder),
                                             [this](const DisplayComparison &c) {
                                                 if (c.outcome == ComparisonOutcome::Changed)
                                                     emit log_msg(changed_log_line(c));
                                             });
}

void CaptureWorker::end_comparison(ComparisonQueue &comparison, bool stopped)
{
    // A stopped batch has not seen its list through: no display is missing
    // from it yet.
    std::set<QString> listed(files.begin(), files.end());
    if (stopped) {
        for (const auto &[name, display] : baseline->displays)
            listed.insert(name);
    } else {
        for (const auto &[name, display] : read_run_displays(save_dir))
            listed.insert(name);
    }
    const ComparisonCounts counts = comparison.finish(listed);
    const QString line = counts_line(QFileInfo(baseline->folder).fileName(), counts);
    emit log_msg(line);
    emit comparison_counted(line);
}

void CaptureWorker::run()
{
    // Every pause of the batch (entry, interval slices, capture, relock
    // poll) is short; on Windows' default timer each would stretch.
    const std::unique_ptr<FineTimerHold> fine_timer = logic->desktop().hold_fine_timer();
    const int total = static_cast<int>(files.size());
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
    const auto log_lines = [this](const QStringList &lines) {
        for (const QString &line : lines)
            emit log_msg(line);
    };
    // Each name's record goes to the disk as it is decided, so a process
    // ended mid-batch loses at most the name in hand, and the batch keeps
    // only that one: its memory does not grow with its length.
    BatchLedger ledger(save_dir, sheet_language, files, batch_kind);
    log_lines(ledger.take_start_lines());
    std::unique_ptr<ComparisonQueue> comparison = start_comparison(log_lines);
    BatchProgress batch;
    SheetBatch &sheet = batch.sheet;
    sheet.language = sheet_language;
    sheet.started = QDateTime::currentDateTime();
    size_t waits_recorded = 0;
    const auto record_waits = [&] {
        for (; waits_recorded < sheet.waits.size(); ++waits_recorded)
            log_lines(ledger.waited(sheet.waits[waits_recorded]));
    };
    BatchEnd end;
    end.total = total;
    int i = 0;
    for (; i < total; ++i) {
        sheet.entries.assign(1, SheetEntry{});
        sheet.entries.front().name = files.at(i);
        batch.picture = QImage();
        const StepResult result = NameSteps(*this, batch, i).run();
        record_waits();
        if (result == StepResult::Stop) {
            stopped = true;
            break;
        }
        if (result == StepResult::Redo) {
            log_lines(ledger.begun_again(
                files.at(i), sheet.waits.empty() ? QString() : sheet.waits.back().reason));
            --i;
            continue;
        }
        end.failed += result.failure.has_value();
        end.flagged += !sheet.entries.front().flag_reasons.empty();
        log_lines(ledger.decided(sheet.entries.front(), batch.checks.take_same()));
        if (comparison)
            comparison->add(files.at(i),
                            run_display_of(save_dir, sheet.entries.front(), batch.picture));
    }

    keep_awake.reset();
    if (comparison)
        end_comparison(*comparison, stopped);
    // A name the batch did not reach is recorded as such.
    log_lines(ledger.end(stopped, stopped ? files.mid(i) : QStringList()));
    run_has_failed_or_flagged_at_end = OutputFolder(save_dir).run_has_failed_or_flagged();

    emit log_msg(QStringLiteral("End Sequence"));
    end.saved = batch.successes;
    end.not_reached = total - i;
    end.stopped = stopped;
    end.sheet_path = ledger.sheet_path();
    emit ended(end);
    emit finished_task(total, batch.successes, stopped);
}
