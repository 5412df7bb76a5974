// The operator's view of a batch: what the window, its title and its
// taskbar button show while the batch runs, the hotkeys that reach the tool
// while Kelvane is in front, the batch's log file beside the pictures, and
// the review sheet once the batch has written it.

#include "panel/KelvaneCaptureFrame.h"

#include "capture/whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <cmath>

namespace {

// The batch's whole log, beside its pictures; every batch of the run adds
// to it.
const QString BATCH_LOG_NAME = QStringLiteral("capture-log.txt");

// What a worker line says of its name: "Type Err(name): ...", "Check(name): ...".
bool is_failure_line(const QString &msg)
{
    return msg.startsWith(QStringLiteral("Type Err(")) ||
           msg.startsWith(QStringLiteral("Capture Err("));
}

QString checked_name(const QString &msg)
{
    static const QString prefix = QStringLiteral("Check(");
    if (!msg.startsWith(prefix))
        return {};
    const int end = msg.lastIndexOf(QStringLiteral("): "));
    return end > prefix.size() ? msg.mid(prefix.size(), end - prefix.size()) : QString();
}

} // namespace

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
        _batch_view.log_path = QDir(*save_dir).filePath(BATCH_LOG_NAME);
        auto file = std::make_unique<QFile>(_batch_view.log_path);
        if (file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            _batch_log = std::move(file);
        else
            log(QStringLiteral("Warning: the log file %1 cannot be written: %2")
                    .arg(QDir::toNativeSeparators(_batch_view.log_path), file->errorString()));
    }

    desktop_.set_hotkey_handler([this](Hotkey key) { _on_hotkey(key); });
    for (const auto &[key, name] : {std::pair{Hotkey::PauseResume, QStringLiteral("Pause")},
                                    std::pair{Hotkey::Stop, QStringLiteral("Shift+Pause")}}) {
        if (!desktop_.register_hotkey(key))
            log(QStringLiteral("Warning: the hotkey %1 is taken by another program").arg(name));
    }
    _update_batch_view(0, total);
}

void KelvaneCaptureFrame::_update_batch_view(int done, int total)
{
    if (!_batch_view.running)
        return;
    _batch_view.done = done;
    _batch_view.total = total;
    const bool paused = resume_btn->isVisible() && resume_btn->isEnabled();
    const double now = desktop_.monotonic_seconds();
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
        const double busy = now - _batch_view.started - _batch_view.paused_seconds;
        line = tr_mgr.get(QStringLiteral("msg_batch_left"),
                          {done, total, _time_left_text(busy / done, total - done)});
    } else {
        line = tr_mgr.get(QStringLiteral("msg_batch_count"), {done, total});
    }
    batch_status_label->setText(line + QStringLiteral("    ") +
                                tr_mgr.get(QStringLiteral("msg_hotkeys")));
    if (QWidget *top = window(); top && top != this)
        top->setWindowTitle(line + QStringLiteral(" - Kelvane Auto Capture"));
    desktop_.set_taskbar_progress(
        window()->winId(), paused ? TaskbarState::Paused : TaskbarState::Normal, done, total);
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
}

QString KelvaneCaptureFrame::_batch_tally_line(int total, int success) const
{
    const int not_reached = std::max(0, total - success - _batch_view.failed);
    return QStringLiteral("Flagged: %1, Failed: %2, Not reached: %3")
        .arg(_batch_view.flagged)
        .arg(_batch_view.failed)
        .arg(not_reached);
}

void KelvaneCaptureFrame::_note_batch_line(const QString &stamped, const QString &msg)
{
    if (!_batch_view.running)
        return;
    if (is_failure_line(msg))
        ++_batch_view.failed;
    if (const QString name = checked_name(msg);
        !name.isEmpty() && name != _batch_view.last_flagged) {
        ++_batch_view.flagged;
        _batch_view.last_flagged = name;
    }
    if (msg.startsWith(QStringLiteral("Review sheet: "))) {
        _review_sheet_path = msg.mid(QStringLiteral("Review sheet: ").size());
        open_sheet_btn->setEnabled(true);
    }
    if (_batch_log) {
        // One write per line, with Windows line ends for Notepad; the file
        // is unbuffered, so a killed process loses at most this line.
        const QByteArray bytes = (stamped + QStringLiteral("\r\n")).toUtf8();
        QString reason;
        if (write_giving_reason(*_batch_log, bytes.constData(), bytes.size(), reason) !=
            bytes.size()) {
            _batch_log.reset();
            log(QStringLiteral("Warning: the log file stopped: %1").arg(reason));
        }
    }
}

void KelvaneCaptureFrame::_on_hotkey(Hotkey key)
{
    if (!_capture_running())
        return;
    if (key == Hotkey::Stop) {
        if (stop_btn->isEnabled())
            stop_autotune_action();
        return;
    }
    if (pause_btn->isVisible() && pause_btn->isEnabled())
        pause_action();
    else if (resume_btn->isVisible() && resume_btn->isEnabled())
        resume_action();
}

void KelvaneCaptureFrame::_open_review_sheet()
{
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
    desktop_.flash_window(own);
    desktop_.set_foreground_window(own);
    window()->raise();
    window()->activateWindow();
}
