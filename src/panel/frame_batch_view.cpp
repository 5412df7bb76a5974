// The operator's view of a batch: what the window, its title and its
// taskbar button show while the batch runs, the hotkeys that reach the tool
// while Kelvane is in front, the batch's log file beside the pictures, and
// the review sheet once the batch has written it.

#include "panel/KelvaneCaptureFrame.h"

#include "capture/CaptureWorker.h"
#include "records/output_folder.h"
#include "files/whole_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <cmath>
#include <cstdlib>

// Gives the bare number of minutes, rounded up and at least 1: 4.2 s for each of 500 names is 2100
// s, so "35", and 61 s gives "2". A pace that is negative or not finite gives an empty string.
QString KelvaneCaptureFrame::_time_left_text(double seconds_per_name, int left)
{
    const double seconds = seconds_per_name * left;
    if (!std::isfinite(seconds) || seconds < 0)
        return {};
    const int minutes = std::max(1, static_cast<int>(std::ceil(seconds / 60.0)));
    return QString::number(minutes);
}

void KelvaneCaptureFrame::_begin_batch_view(int total)
{
    _batch_view = BatchView{};
    _batch_view.running = true;
    _batch_view.total = total;
    _batch_view.started = desktop_.monotonic_seconds();

    // The log file: opened before the worker's first line arrives (its
    // lines are queued), so it holds the batch from its Start line on.
    _batch_log.reset();
    if (save_dir) {
        // The batch's whole log, beside its pictures; every batch of the run adds
        // to it.
        _batch_view.log_path = OutputFolder(*save_dir).log_file();
        auto file = std::make_unique<QFile>(_batch_view.log_path);
        if (file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            _batch_log = std::move(file);
        else
            log(QStringLiteral("Warning: the log file %1 cannot be written: %2")
                    .arg(QDir::toNativeSeparators(_batch_view.log_path), file->errorString()));
    }

    // The batch's first line dates it: the lines themselves carry the time
    // only, and a file read days later, or on a machine in another zone,
    // needs both.
    const QDateTime now = QDateTime::currentDateTime();
    const int offset_minutes = now.offsetFromUtc() / 60;
    const QString zone = QStringLiteral("UTC%1%2:%3")
                             .arg(QChar(offset_minutes < 0 ? u'-' : u'+'))
                             .arg(std::abs(offset_minutes) / 60, 2, 10, QLatin1Char('0'))
                             .arg(std::abs(offset_minutes) % 60, 2, 10, QLatin1Char('0'));
    const QString zone_name = now.timeZoneAbbreviation();
    log(QStringLiteral("Batch of %1 names on %2, time zone %3")
            .arg(total)
            .arg(now.date().toString(Qt::ISODate),
                 zone_name.isEmpty() || zone_name == zone
                     ? zone
                     : zone + QStringLiteral(" (") + zone_name + u')'));

    desktop_.set_hotkey_handler([this](Hotkey key) { _on_hotkey(key); });
    for (const auto &[key, name] : {std::pair{Hotkey::PauseResume, QStringLiteral("Pause")},
                                    std::pair{Hotkey::Stop, QStringLiteral("Shift+Pause")}}) {
        if (!desktop_.register_hotkey(key))
            log(QStringLiteral("Warning: the hotkey %1 is taken by another program").arg(name));
    }
    _update_batch_view(0, total);
    _update_tooltips(); // a disabled Redo now waits for the batch
}

void KelvaneCaptureFrame::_update_batch_view(int done, int total)
{
    if (!_batch_view.running)
        return;
    _batch_view.done = done;
    _batch_view.total = total;
    // The pause state is read from the Resume button, so the buttons must be switched before this
    // is called.
    const bool paused = resume_btn->isVisible() && resume_btn->isEnabled();
    const double now = desktop_.monotonic_seconds();
    // Only the first update in a pause sets the start; later ones must not move it, or the pause
    // would count too short. The first update after it adds the whole span to paused_seconds.
    if (paused && _batch_view.paused_at < 0)
        _batch_view.paused_at = now;
    if (!paused && _batch_view.paused_at >= 0) {
        _batch_view.paused_seconds += now - _batch_view.paused_at;
        _batch_view.paused_at = -1.0;
    }

    QString line;
    if (paused) {
        line = tr_mgr.get(QStringLiteral("msg_batch_paused"), {done, total});
    } else if (done > 0 && done < total) {
        // Pauses do not count towards the pace: started at 100, now 400 with 60 s paused leaves
        // 240 s, which over 40 done names is 6 s each. The branch needs done > 0 for that
        // division.
        const double busy = now - _batch_view.started - _batch_view.paused_seconds;
        line = tr_mgr.get(QStringLiteral("msg_batch_left"),
                          {done, total, _time_left_text(busy / done, total - done)});
    } else {
        line = tr_mgr.get(QStringLiteral("msg_batch_count"), {done, total});
    }
    batch_status_label->setText(line + QStringLiteral("    ") +
                                tr_mgr.get(QStringLiteral("msg_hotkeys")));
    // window() returns the panel itself when it has no parent; only a separate host window gets
    // the title.
    if (QWidget *top = window(); top && top != this)
        top->setWindowTitle(line + QStringLiteral(" - Kelvane Auto Capture"));
    desktop_.set_taskbar_progress(
        window()->winId(), paused ? TaskbarState::Paused : TaskbarState::Normal, done, total);
}

void KelvaneCaptureFrame::_log_batch_totals(int total, int success, bool stopped)
{
    if (!_batch_view.running)
        return;
    // The end report's lines end the batch's file, where they stay once
    // the box is answered; the pane has the box.
    const QString stamp =
        u'[' + desktop_.local_time().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("] ");
    for (const QString &line :
         {QStringLiteral("Result: %1")
              .arg(stopped ? QStringLiteral("Stop") : QStringLiteral("Done")),
          QStringLiteral("Success: %1 / %2").arg(success).arg(total),
          QStringLiteral("Dir: %1").arg(QDir::toNativeSeparators(save_dir.value_or(QString()))),
          _batch_tally_line()})
        _write_batch_file_line(stamp + line);
}

void KelvaneCaptureFrame::_write_batch_file_line(const QString &stamped)
{
    if (!_batch_log)
        return;
    // One write per line, with Windows line ends for Notepad; the file is
    // unbuffered, so a killed process loses at most this line.
    const QByteArray bytes = (stamped + QStringLiteral("\r\n")).toUtf8();
    QString reason;
    if (write_giving_reason(*_batch_log, bytes.constData(), bytes.size(), reason) != bytes.size()) {
        _batch_log.reset();
        log(QStringLiteral("Warning: the log file stopped: %1")
                .arg(reason.isEmpty() ? QStringLiteral("Write failed") : reason));
    }
}

void KelvaneCaptureFrame::_end_batch_view()
{
    if (!_batch_view.running)
        return;
    _batch_view.running = false;
    desktop_.unregister_hotkey(Hotkey::PauseResume);
    desktop_.unregister_hotkey(Hotkey::Stop);
    desktop_.set_hotkey_handler(nullptr);
    _batch_log.reset();
    batch_status_label->setText(
        tr_mgr.get(QStringLiteral("msg_batch_count"), {_batch_view.done, _batch_view.total}));
    if (QWidget *top = window(); top && top != this)
        top->setWindowTitle(QStringLiteral("Kelvane Auto Capture"));
    desktop_.set_taskbar_progress(window()->winId(), TaskbarState::None, 0, 0);
    _update_tooltips();
}

QString KelvaneCaptureFrame::_batch_tally_line() const
{
    return QStringLiteral("Flagged: %1, Failed: %2, Not reached: %3")
        .arg(_batch_view.flagged)
        .arg(_batch_view.failed)
        .arg(_batch_view.not_reached);
}

void KelvaneCaptureFrame::_on_batch_ended(const BatchEnd &end)
{
    _batch_view.failed = end.failed;
    _batch_view.flagged = end.flagged;
    _batch_view.not_reached = end.not_reached;
    if (!end.sheet_path.isEmpty()) {
        _review_sheet_path = end.sheet_path;
        open_sheet_btn->setEnabled(true);
    }
}

void KelvaneCaptureFrame::_note_batch_line(const QString &stamped, const QString &msg)
{
    Q_UNUSED(msg);
    if (_batch_view.running)
        _write_batch_file_line(stamped);
}

void KelvaneCaptureFrame::_on_hotkey(Hotkey key)
{
    // A key press can still arrive when no worker runs; it is then dropped. Otherwise the keys
    // obey the buttons' own state, so they can do nothing that a click could not.
    if (!_capture_running())
        return;
    if (key == Hotkey::Stop) {
        if (stop_btn->isEnabled())
            stop_autotune_action();
        return;
    }
    // One key toggles: it pauses while Pause is shown and enabled, else resumes if Resume is.
    if (pause_btn->isVisible() && pause_btn->isEnabled())
        pause_action();
    else if (resume_btn->isVisible() && resume_btn->isEnabled())
        resume_action();
}

void KelvaneCaptureFrame::_open_review_sheet()
{
    // The sheet may have been moved or deleted since it was written; the button is then switched
    // off instead of opening a dead path.
    if (_review_sheet_path.isEmpty() || !QFileInfo::exists(_review_sheet_path)) {
        open_sheet_btn->setEnabled(false);
        return;
    }
    if (!desktop_.shell_open(_review_sheet_path))
        log(QStringLiteral("Warning: the review sheet could not be opened: %1")
                .arg(QDir::toNativeSeparators(_review_sheet_path)));
}

void KelvaneCaptureFrame::_call_operator()
{
    const WindowHandle own = window()->winId();
    // The system may refuse to bring a background program to the front; the flashing button calls
    // the user even then.
    desktop_.flash_window(own);
    desktop_.set_foreground_window(own);
    window()->raise();
    window()->activateWindow();
}
