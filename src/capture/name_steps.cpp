#include "capture/name_steps.h"

#include "capture/CaptureWorker.h"
#include "capture/attempt.h"
#include "capture/covered_check.h"
#include "files/file_moves.h"
#include "files/output_naming.h"
#include "compare/picture_difference.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <functional>
#include <utility>

NameSteps::NameSteps(CaptureWorker &worker, BatchProgress &batch, int index)
    : worker_(worker), batch_(batch), index_(index), name_(worker.files.at(index)),
      // The batch holds the entry of the name in hand only (CaptureWorker::run).
      entry_(batch.sheet.entries.back()),
      watching_(worker.capture_when_still && worker.wait_seconds > 0)
{
}

StepResult NameSteps::run()
{
    using Step = StepResult (NameSteps::*)();
    static constexpr Step steps[] = {
        &NameSteps::pass_gate,       &NameSteps::make_kelvane_ready, &NameSteps::see_desktop,
        &NameSteps::enter_name,      &NameSteps::wait_for_display,   &NameSteps::take_picture,
        &NameSteps::confirm_picture, &NameSteps::check_picture,
    };
    for (const Step step : steps) {
        const StepResult result = (this->*step)();
        if (result != StepResult::Next)
            return result;
    }
    return StepResult::Done;
}

StepResult NameSteps::pass_gate()
{
    worker_.pause_event.wait();
    if (worker_.isInterruptionRequested()) {
        emit worker_.log_msg(QStringLiteral("Stopped by user"));
        return StepResult::Stop;
    }
    return StepResult::Next;
}

StepResult NameSteps::make_kelvane_ready()
{
    // A relock poll that fails (its pause, say) costs this name only: it
    // cannot be typed, and the next name waits for the lock afresh.
    bool ready = false;
    if (const auto failure = attempt([&] { ready = worker_._ensure_kelvane_ready(); }))
        return fail(SheetEntry::Outcome::TypeFailed, false, *failure);
    return ready ? StepResult::Next : StepResult::Stop;
}

StepResult NameSteps::see_desktop()
{
    // Nothing is typed into a desktop that cannot be seen. After a wait the
    // name starts afresh: pause, stop and the lock are looked at again.
    return after_failure();
}

std::optional<WindowPicture> NameSteps::look_at_window()
{
    std::optional<WindowPicture> picture = worker_._look_at_window();
    // A window on the screen is never all black, its title bar included: a
    // black look is of a desktop that cannot be seen (locked, a secure
    // desktop, a remote session's window minimised), whatever its probe
    // said a moment before.
    if (picture && !picture->picture.isNull() && (picture->picture.pixel(0, 0) & 0xffffff) == 0 &&
        is_blank(picture->picture, {}))
        black_look_ = true;
    return picture;
}

std::optional<WindowPicture> NameSteps::watch_look()
{
    std::optional<WindowPicture> picture = look_at_window();
    if (!picture)
        return picture;
    bool changed = note_windows_over(picture->rect);
    if (!(watched_rect_ && *watched_rect_ == picture->rect)) {
        KelvaneCaptureFrame *logic = worker_.logic;
        box_and_title_ =
            logic->_compare_ignored_regions(logic->_current_kelvane_hwnd(), picture->rect);
        watched_rect_ = picture->rect;
        changed = true;
    }
    if (changed) {
        std::vector<QRect> ignored = box_and_title_;
        ignored.insert(ignored.end(), over_.begin(), over_.end());
        watch_.set_ignored(std::move(ignored));
    }
    return picture;
}

bool NameSteps::note_windows_over(const Rect &rect)
{
    KelvaneCaptureFrame *logic = worker_.logic;
    bool added = false;
    for (const QRect &region : regions_in_picture(
             windows_over(logic->desktop(), logic->_current_kelvane_hwnd(), rect), rect)) {
        if (std::find(over_.begin(), over_.end(), region) == over_.end()) {
            over_.push_back(region);
            added = true;
        }
    }
    return added;
}

StepResult NameSteps::enter_name()
{
    away_count_ = worker_.logic->desktop().desktop_away_count();
    text_ = worker_.include_ext ? name_ : display_stem(name_);
    // When capturing when still, the window as it shows right before Enter
    // is what the display must leave. Only a look: a grab that fails leaves
    // the first grab after Enter to stand in for it.
    std::function<void()> look_before;
    if (watching_)
        look_before = [this] {
            DesktopOperations &d = worker_.logic->desktop();
            const double started = d.monotonic_seconds();
            if (const std::optional<WindowPicture> picture = watch_look())
                watch_.set_before(*picture);
            look_before_seconds_ = d.monotonic_seconds() - started;
        };
    auto check = KelvaneCaptureFrame::EntryCheck::Confirmed;
    std::optional<FrontWindow> in_front;
    std::optional<WindowHandle> covered;
    if (const auto failure = attempt([&] {
            try {
                check = worker_.logic->click_and_type_to_command_worker(
                    text_, worker_.press_enter, [this] { return worker_._held_or_stopped(); },
                    look_before);
            } catch (const WindowInFrontError &e) {
                in_front = e.front;
                throw;
            } catch (const BoxCoveredError &e) {
                covered = e.over;
                throw;
            }
        })) {
        if (const StepResult next = after_failure(); next != StepResult::Next)
            return next;
        if (in_front)
            return wait_for_front(*in_front);
        if (covered)
            return wait_for_cover(*covered);
        return fail(SheetEntry::Outcome::TypeFailed, false, *failure);
    }
    // Said once per batch, here: the panel's operations never log from this
    // thread.
    if (check == KelvaneCaptureFrame::EntryCheck::Unreadable && !batch_.unchecked_noted) {
        emit worker_.log_msg(
            QStringLiteral("Entries cannot be checked: the command box's text cannot be read"));
        batch_.unchecked_noted = true;
    }
    emit worker_.log_msg(QStringLiteral("Type: %1").arg(text_));
    return StepResult::Next;
}

StepResult NameSteps::wait_for_display()
{
    // Kelvane draws the display while we wait. A wait that fails leaves the
    // display in doubt, so the name is not captured but reported as a
    // failed capture. The grabs while waiting are looks only: one that
    // fails tells nothing, and the wait goes on.
    const double interval = worker_.wait_seconds;
    std::function<bool(double)> look;
    if (watching_) {
        look = [this](double waited) {
            watched_seconds_ = waited;
            const std::optional<WindowPicture> picture = watch_look();
            return black_look_ || (picture && see_and_learn(waited, *picture));
        };
    } else if (interval > 0) {
        const double last_look_at =
            std::min(LAST_LOOK_SECONDS, interval / 2) + CaptureWorker::WAIT_DONE_MARGIN_SECONDS;
        const bool live_look = interval >= 2 * LIVE_LOOK_SECONDS;
        look = [this, interval, last_look_at, live_look](double waited) {
            if (live_look && !live_look_ && !last_look_ && interval - waited <= LIVE_LOOK_SECONDS) {
                live_look_ = look_at_window();
                if (live_look_)
                    note_windows_over(live_look_->rect);
            }
            if (!last_look_ && interval - waited <= last_look_at) {
                last_look_ = look_at_window();
                if (last_look_)
                    note_windows_over(last_look_->rect);
            }
            return false;
        };
    }
    bool waited = false;
    // The look before Enter is part of the name's time: it counts within
    // the interval, so that capturing when still never takes longer a name
    // than the interval and the entry.
    if (const auto failure = attempt([&] {
            waited =
                worker_._wait_for(std::max(0.0, interval - look_before_seconds_), look).has_value();
        })) {
        if (const StepResult next = after_failure(); next != StepResult::Next)
            return next;
        return fail(SheetEntry::Outcome::CaptureFailed, true, *failure);
    }
    if (!waited)
        return StepResult::Stop;
    // What the display did while the desktop was away is unknown, and the
    // Enter may have gone nowhere: the name is done again once it is back.
    if (black_look_ && !batch_.black_accepted)
        return wait_while_unseen(Reason{ReasonCode::ScreenBlack, {}});
    return StepResult::Next;
}

StepResult NameSteps::take_picture()
{
    DesktopOperations &d = worker_.logic->desktop();
    const WindowHandle hwnd = worker_.logic->_current_kelvane_hwnd();
    std::optional<DesktopAvailability> grab_unseen;
    Reason error;
    const double started = d.monotonic_seconds();
    const CaptureWorker::CaptureOutcome outcome =
        worker_._capture_when_answering(hwnd, name_, shot_, error, grab_unseen);
    capture_seconds_ = d.monotonic_seconds() - started;
    if (outcome == CaptureWorker::CaptureOutcome::Stopped)
        return StepResult::Stop;
    if (outcome == CaptureWorker::CaptureOutcome::Failed) {
        // A grab while the desktop was away was not saved; the wait starts
        // from what the capture saw, whatever the desktop says now.
        if (const StepResult next = after_failure(grab_unseen); next != StepResult::Next)
            return next;
        return fail(SheetEntry::Outcome::CaptureFailed, true, error);
    }
    if (shot_.away_count != away_count_)
        return redo_after_unseen_away();
    return StepResult::Next;
}

StepResult NameSteps::redo_after_unseen_away()
{
    // The picture may show the display before this name's, its Enter lost
    // to the lock; it is not kept, so the name's next picture takes its
    // place.
    QFile::remove(shot_.path);
    return wait_while_unseen(Reason{ReasonCode::AwayWhileEntered, {name_}});
}

StepResult NameSteps::wait_while_unseen(const Reason &reason)
{
    DesktopOperations &d = worker_.logic->desktop();
    // What the desktop says comes first; when it says nothing, the window's
    // look decides: the wait lasts while it is black.
    std::optional<double> black_since;
    bool gave_up = false;
    // `why`: the reason a step found, none when polled.
    const auto holdup =
        [&](const std::optional<Reason> &why) -> std::optional<CaptureWorker::Holdup> {
        if (std::optional<CaptureWorker::Holdup> away =
                CaptureWorker::desktop_holdup(d.desktop_availability())) {
            black_since.reset();
            return away;
        }
        if (!why) {
            black_look_ = false;
            look_at_window();
            if (!black_look_) {
                batch_.black_accepted = false;
                return std::nullopt;
            }
            // Black though the desktop is there, for long: a window off
            // every screen, say. Its picture will tell ("blank picture").
            if (!black_since) {
                black_since = d.monotonic_seconds();
            } else if (d.monotonic_seconds() - *black_since >= BLACK_LOOK_PATIENCE_SECONDS) {
                gave_up = true;
                return std::nullopt;
            }
        }
        return CaptureWorker::desktop_holdup({false, why.value_or(reason)});
    };
    CaptureWorker::WaitEnd wait = CaptureWorker::WaitEnd::Clear;
    if (attempt([&] {
            wait = worker_._wait_out(batch_.sheet.waits, holdup(reason),
                                     [&] { return holdup(std::nullopt); });
        }))
        return StepResult::Redo;
    if (wait == CaptureWorker::WaitEnd::Stopped)
        return StepResult::Stop;
    if (gave_up) {
        batch_.black_accepted = true;
        emit worker_.log_msg(
            QStringLiteral("Warning: the window still shows black while the desktop is there; "
                           "the batch goes on"));
        return StepResult::Next;
    }
    return StepResult::Redo;
}

StepResult NameSteps::confirm_picture()
{
    if (!watching_ || !watch_.settled())
        return StepResult::Next;
    DesktopOperations &d = worker_.logic->desktop();
    const double interval = worker_.wait_seconds;
    // Of the interval, since the look before Enter.
    double used = look_before_seconds_ + watched_seconds_ + capture_seconds_;
    for (;;) {
        // A stop or a failing clock ends the confirmation: the picture
        // stands as taken, and the batch sees the stop at the next name.
        const double still_for = used - look_before_seconds_ - watch_.drawn_seconds();
        std::optional<double> waited;
        if (attempt([&] {
                waited = worker_._wait_for(
                    std::max(WATCH_PERIOD_SECONDS, LATE_VALUES_SECONDS - still_for));
            }) ||
            !waited)
            return StepResult::Next;
        used += *waited;
        const std::optional<WindowPicture> look = watch_look();
        // The desktop went away after the picture: whether values came
        // meanwhile cannot be told, so the picture is left in doubt.
        if (black_look_) {
            changed_after_ = true;
            return StepResult::Next;
        }
        if (!look)
            return StepResult::Next;
        if (!watch_.differ_beyond_live_values(WindowPicture{shot_.rect, shot_.picture}, *look)) {
            learn_live(WindowPicture{shot_.rect, shot_.picture}, *look);
            return StepResult::Next;
        }
        changed_after_ = true;
        // The watch counts from Enter.
        watch_.see(used - look_before_seconds_, *look); // a new still run begins with this look
        if (interval - used < SETTLE_SECONDS)
            return StepResult::Next;
        const double base = used - look_before_seconds_;
        std::optional<double> watched;
        if (attempt([&] {
                watched = worker_._wait_for(interval - used, [this, base](double w) {
                    const std::optional<WindowPicture> picture = watch_look();
                    return picture && see_and_learn(base + w, *picture);
                });
            }) ||
            !watched || !watch_.settled())
            return StepResult::Next;
        used += *watched;
        // Taken again into a name of its own, then moved over the first
        // picture: a retake that fails leaves the first one as it was.
        KelvaneCaptureFrame::CaptureShot again;
        std::optional<DesktopAvailability> unseen;
        Reason error;
        const double started = d.monotonic_seconds();
        const CaptureWorker::CaptureOutcome outcome = worker_._capture_when_answering(
            worker_.logic->_current_kelvane_hwnd(), name_, again, error, unseen);
        used += d.monotonic_seconds() - started;
        if (outcome != CaptureWorker::CaptureOutcome::Saved) {
            if (outcome == CaptureWorker::CaptureOutcome::Failed)
                emit worker_.log_msg(QStringLiteral("Warning: %1 could not be taken again: %2")
                                         .arg(name_, reason_english(error)));
            return StepResult::Next;
        }
        if (const auto failure = attempt([&] { move_file_replacing(again.path, shot_.path); })) {
            emit worker_.log_msg(QStringLiteral("Warning: %1 could not be taken again: %2")
                                     .arg(name_, reason_english(*failure)));
            QFile::remove(again.path);
            return StepResult::Next;
        }
        again.path = shot_.path;
        shot_ = std::move(again);
        changed_after_ = false;
        // Said after the picture's Saved line, which the check step logs.
        retaken_lines_ << QStringLiteral("Taken again: %1 changed after its picture")
                              .arg(QFileInfo(shot_.path).fileName());
    }
}

StepResult NameSteps::check_picture()
{
    const int total = static_cast<int>(worker_.files.size());
    const int successes = ++batch_.successes;
    entry_.outcome = SheetEntry::Outcome::Saved;
    entry_.file = QFileInfo(shot_.path).fileName();
    entry_.width = shot_.picture.width();
    entry_.height = shot_.picture.height();
    QString saved = QStringLiteral("[%1/%2] Saved: %3").arg(successes).arg(total).arg(entry_.file);
    if (watching_) {
        // How long the display took, for choosing the interval.
        const QString interval = QString::number(worker_.wait_seconds, 'f', 1);
        if (watch_.settled())
            saved += QStringLiteral(" (drawn in %1s)")
                         .arg(QString::number(watch_.drawn_seconds(), 'f', 1));
        else if (watch_.changed())
            saved += QStringLiteral(" (still changing after %1s)").arg(interval);
        else
            saved += QStringLiteral(" (unchanged after %1s)").arg(interval);
    }
    emit worker_.log_msg(saved);
    for (const QString &line : std::exchange(retaken_lines_, {}))
        emit worker_.log_msg(line);
    // A display that changed between the last look and the capture was
    // still drawing: the picture may be half done. So was one that the
    // watch did not see still for the settle time.
    const std::optional<WindowPicture> &earlier = watching_ ? watch_.last() : last_look_;
    std::vector<QRect> left_out = shot_.ignored;
    left_out.insert(left_out.end(), over_.begin(), over_.end());
    const bool drawing =
        changed_after_ || (watching_ && watch_.changed() && !watch_.settled()) ||
        (earlier && still_drawing(*earlier, WindowPicture{shot_.rect, shot_.picture}, left_out));
    // Live values: from the looks at the drawn display and its picture.
    const WindowPicture saved_picture{shot_.rect, shot_.picture};
    if (watching_) {
        if (watch_.settled())
            learn_live(watch_.last(), saved_picture);
    } else {
        learn_live(live_look_, saved_picture);
        learn_live(last_look_, saved_picture);
    }
    entry_.left_out = merged_rects(left_out);
    entry_.live = live_.regions();
    batch_.picture = shot_.picture;
    // The picture is kept either way; the line tells the user to look.
    entry_.set_flags(
        batch_.checks.check(name_, shot_.picture, shot_.covered_by, shot_.ignored, drawing));
    if (!entry_.flags.isEmpty())
        emit worker_.log_msg(QStringLiteral("Check(%1): ").arg(name_) +
                             entry_.flags.join(QStringLiteral("; ")));
    emit worker_.progress(index_ + 1, total);
    return StepResult::Done;
}

bool NameSteps::see_and_learn(double seconds, const WindowPicture &grab)
{
    const std::optional<WindowPicture> before = watch_.last();
    const bool settled = watch_.see(seconds, grab);
    if (watch_.changed()) {
        // A new still run: what the display drew before it was not live.
        if (watch_.drawn_seconds() != still_run_since_) {
            live_.clear();
            still_run_since_ = watch_.drawn_seconds();
        } else {
            learn_live(before, grab);
        }
    }
    return settled;
}

void NameSteps::learn_live(const std::optional<WindowPicture> &earlier, const WindowPicture &later)
{
    if (!earlier || !(earlier->rect == later.rect))
        return;
    std::vector<QRect> left_out = box_and_title_;
    if (!watching_)
        left_out = shot_.ignored;
    left_out.insert(left_out.end(), over_.begin(), over_.end());
    if (differing_share(earlier->picture, later.picture, left_out, SAME_PICTURE_CHANNEL_TOLERANCE,
                        LIVE_LEARN_MAX_DIFFERING_SHARE) > LIVE_LEARN_MAX_DIFFERING_SHARE)
        return;
    live_.learn(earlier->picture, later.picture, left_out);
}

StepResult NameSteps::after_failure(const std::optional<DesktopAvailability> &seen)
{
    CaptureWorker::WaitEnd wait = CaptureWorker::WaitEnd::Clear;
    if (attempt([&] { wait = worker_._wait_for_desktop(batch_.sheet.waits, seen); }))
        return StepResult::Next;
    if (wait == CaptureWorker::WaitEnd::Stopped)
        return StepResult::Stop;
    return wait == CaptureWorker::WaitEnd::Waited ? StepResult::Redo : StepResult::Next;
}

StepResult NameSteps::wait_for_front(const FrontWindow &front)
{
    CaptureWorker::WaitEnd wait = CaptureWorker::WaitEnd::Clear;
    if (const auto failure =
            attempt([&] { wait = worker_._wait_for_front(batch_.sheet.waits, front); }))
        return fail(SheetEntry::Outcome::TypeFailed, false, *failure);
    return wait == CaptureWorker::WaitEnd::Stopped ? StepResult::Stop : StepResult::Redo;
}

StepResult NameSteps::wait_for_cover(WindowHandle over)
{
    CaptureWorker::WaitEnd wait = CaptureWorker::WaitEnd::Clear;
    if (const auto failure =
            attempt([&] { wait = worker_._wait_for_cover(batch_.sheet.waits, over); }))
        return fail(SheetEntry::Outcome::TypeFailed, false, *failure);
    return wait == CaptureWorker::WaitEnd::Stopped ? StepResult::Stop : StepResult::Redo;
}

StepResult NameSteps::fail(SheetEntry::Outcome outcome, bool counted, const Reason &why)
{
    const QString kind = outcome == SheetEntry::Outcome::TypeFailed ? QStringLiteral("Type Err")
                                                                    : QStringLiteral("Capture Err");
    emit worker_.log_msg(QStringLiteral("%1(%2): %3").arg(kind, name_, reason_english(why)));
    entry_.outcome = outcome;
    entry_.set_error(why);
    // A name that was never typed leaves the bar where it was.
    if (counted)
        emit worker_.progress(index_ + 1, static_cast<int>(worker_.files.size()));
    return StepResult::failed(why);
}
