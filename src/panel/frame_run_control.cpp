// Run control: Start, Pause, Resume, Stop, progress, the end report, the
// relock notice and closing during a batch.

#include "panel/KelvaneCaptureFrame.h"

#include "capture/CaptureWorker.h"
#include "records/batch_recorder.h"
#include "capture/folder_lock.h"
#include "capture/folder_comparison.h"
#include "records/run_folder.h"
#include "scan/ScanWorker.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr double DEFAULT_WAIT_SECONDS = 6.0;

// Swallows Enter and Return. The batch goes on under the Exit question; an
// entry sends its keys only once Kelvane is the window in front, but should
// one still reach the question (the user bringing it back between that look
// and the key), an Enter there must never stand for the user's answer.
class EnterSwallower : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        return key == Qt::Key_Return || key == Qt::Key_Enter;
    }
};

// Plain decimal or exponent notation, blanks around it allowed. "inf" and
// "nan" are refused like any other word: they would make the wait endless.
double parse_wait_seconds(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : DEFAULT_WAIT_SECONDS;
}

// The display list's names: its rows but the scanning and no-file rows.
QStringList listed_names(const QListWidget &list)
{
    QStringList names;
    for (int row = 0; row < list.count(); ++row) {
        const QString text = list.item(row)->text();
        if (!text.startsWith(QLatin1Char('(')))
            names.append(text);
    }
    return names;
}

// What reading the folder's records passed over, for the log: each kind
// once, `what` ("Continue", "Redo") first.
QStringList reading_lines(const QString &what, const RunFolder &run)
{
    QStringList lines;
    if (run.foreign_names)
        lines << QStringLiteral("%1: %2 no display of this folder, left out")
                     .arg(what, records_count_text(run.foreign_names));
    if (run.foreign_pictures)
        lines << QStringLiteral("%1: %2 a picture that is not its display's in this folder, "
                                "ignored")
                     .arg(what, records_count_text(run.foreign_pictures));
    if (run.damaged_lines)
        lines << QStringLiteral("%1: %2 damaged record line%3 passed over")
                     .arg(what)
                     .arg(run.damaged_lines)
                     .arg(run.damaged_lines == 1 ? QString() : QStringLiteral("s"));
    for (const QString &problem : run.problems)
        lines << QStringLiteral("%1: %2").arg(what, problem);
    return lines;
}

} // namespace

bool KelvaneCaptureFrame::_take_folder_lock(const QString &folder, const QString &refused)
{
    _release_folder_lock();
    FolderLock::Taken taken;
    try {
        taken = FolderLock::take(OutputFolder(folder));
    } catch (const DesktopError &e) {
        // A folder that takes no lock file takes no pictures either: the
        // batch says why at its first write.
        log(QStringLiteral("Warning: the folder's lock cannot be made (%1)").arg(e.message()));
        return true;
    }
    if (!taken.lock) {
        const QString who = taken.holder && !taken.holder->token.isEmpty()
                                ? holder_text(*taken.holder)
                                : QStringLiteral("its lock file cannot be read");
        log(QStringLiteral("%1: another copy of the tool is writing the folder %2 (%3)")
                .arg(refused, QDir::toNativeSeparators(folder), who));
        QMessageBox::warning(this, QStringLiteral("Info"),
                             tr_mgr.get(QStringLiteral("msg_folder_in_use")) +
                                 QStringLiteral("\n") + who);
        return false;
    }
    if (taken.holder)
        log(QStringLiteral("The folder's lock was taken over from a copy that is gone (%1)")
                .arg(taken.holder->token.isEmpty() ? QStringLiteral("its lock file was damaged")
                                                   : holder_text(*taken.holder)));
    _folder_lock = std::move(taken.lock);
    if (!_folder_lock_heartbeat) {
        _folder_lock_heartbeat = new QTimer(this);
        _folder_lock_heartbeat->setInterval(std::chrono::milliseconds(FolderLock::HEARTBEAT_EVERY));
        connect(_folder_lock_heartbeat, &QTimer::timeout, this, [this] {
            if (_folder_lock && !_folder_lock->refresh()) {
                log(QStringLiteral("Warning: another copy of the tool took over the folder's "
                                   "lock"));
                _folder_lock.reset();
                _folder_lock_heartbeat->stop();
            }
        });
    }
    _folder_lock_heartbeat->start();
    return true;
}

void KelvaneCaptureFrame::_release_folder_lock()
{
    if (_folder_lock_heartbeat)
        _folder_lock_heartbeat->stop();
    _folder_lock.reset();
}

KelvaneCaptureFrame::~KelvaneCaptureFrame()
{
    // No thread may be destroyed while it runs, and the capture worker
    // calls into this panel, so it must end before anything here goes.
    // Interrupted and released from its gate, it ends after its current
    // step; a scan ends at its next entry. Their reports go nowhere now.
    _end_batch_view();
    if (_folder_comparison) {
        _folder_comparison->disconnect(this);
        _folder_comparison->requestInterruption();
        _folder_comparison->wait();
    }
    if (capture_thread) {
        capture_thread->disconnect(this);
        capture_thread->requestInterruption();
        capture_thread->pause_event.set();
        capture_thread->wait();
    }
    if (scan_thread) {
        scan_thread->disconnect(this);
        scan_thread->requestInterruption();
        scan_thread->wait();
    }
    for (const auto &worker : _retired_workers) {
        worker->disconnect(this);
        worker->requestInterruption();
        worker->wait();
    }
    _release_folder_lock();
}

bool KelvaneCaptureFrame::_end_workers(int timeout_ms)
{
    std::vector<QThread *> workers;
    if (capture_thread) {
        capture_thread->requestInterruption();
        capture_thread->pause_event.set();
        workers.push_back(capture_thread.get());
    }
    if (scan_thread) {
        scan_thread->requestInterruption();
        workers.push_back(scan_thread.get());
    }
    for (const auto &worker : _retired_workers) {
        worker->requestInterruption();
        workers.push_back(worker.get());
    }
    const QDeadlineTimer deadline(timeout_ms);
    return std::all_of(workers.begin(), workers.end(),
                       [&deadline](QThread *worker) { return worker->wait(deadline); });
}

void KelvaneCaptureFrame::_retire_worker(std::unique_ptr<QThread> worker)
{
    if (!worker)
        return;
    QThread *retired = worker.get();
    _retired_workers.push_back(std::move(worker));
    // Deleted from the event loop, after the reports it queued before its
    // end have been delivered, and only once its thread has ended.
    const auto reap = [this, retired] {
        const auto it = std::find_if(
            _retired_workers.begin(), _retired_workers.end(),
            [retired](const std::unique_ptr<QThread> &w) { return w.get() == retired; });
        if (it == _retired_workers.end() || (*it)->isRunning())
            return;
        (*it)->wait(); // returns at once; covers the instant after `finished`
        _retired_workers.erase(it);
    };
    // Connected before the first look, so an end in between is not missed.
    connect(retired, &QThread::finished, this, reap, Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, reap, Qt::QueuedConnection);
}

bool KelvaneCaptureFrame::_capture_running() const
{
    return capture_thread && capture_thread->isRunning();
}

bool KelvaneCaptureFrame::_scan_running() const
{
    return scan_thread && scan_thread->isRunning();
}

void KelvaneCaptureFrame::start_full_sequence()
{
    // The Start button is disabled in these cases; a running batch is never
    // replaced, the scanning row is no display name, and a Start whose lock
    // is still running starts the one batch itself.
    if (_capture_running() || _scan_running() || _start_running || _folder_comparison_running())
        return;

    if (!save_dir) {
        QMessageBox::warning(this, QStringLiteral("Info"),
                             tr_mgr.get(QStringLiteral("lbl_save_dir")));
        return;
    }
    const QString folder = html_dir_edit->text().trimmed();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        QMessageBox::critical(this, QStringLiteral("Error"), QStringLiteral("Invalid Folder"));
        return;
    }
    QStringList names = listed_names(*html_listbox);
    if (names.isEmpty()) {
        QMessageBox::critical(this, QStringLiteral("Error"), QStringLiteral("No files"));
        return;
    }
    BatchKind kind = BatchKind::Fresh;
    if (continuing_run) {
        kind = BatchKind::Continued;
        // Read against the list: a record of any other name counts for
        // nothing, and only the list's names are ever typed.
        const RunFolder run = OutputFolder(*save_dir).read_run(&names);
        for (const QString &line : reading_lines(QStringLiteral("Continue"), run))
            log(line);
        const QStringList left = names_without_picture(run, names);
        log(QStringLiteral("Continue: %1 of %2 displays have no picture yet")
                .arg(left.size())
                .arg(names.size()));
        if (left.isEmpty()) {
            QMessageBox::information(this, QStringLiteral("Info"),
                                     tr_mgr.get(QStringLiteral("msg_nothing_to_continue")));
            return;
        }
        names = left;
    }
    _launch_batch(names, kind);
}

void KelvaneCaptureFrame::redo_failed_and_flagged()
{
    if (_capture_running() || _scan_running() || _start_running || !save_dir ||
        _folder_comparison_running())
        return;
    // Only names of the display list are done again, each once, whatever
    // the records say.
    const QStringList listed = listed_names(*html_listbox);
    const RunFolder run = OutputFolder(*save_dir).read_run(&listed);
    for (const QString &line : reading_lines(QStringLiteral("Redo"), run))
        log(line);
    const QStringList names = run.failed_or_flagged;
    if (names.isEmpty()) {
        _update_redo_button();
        QMessageBox::information(this, QStringLiteral("Info"),
                                 tr_mgr.get(QStringLiteral("msg_nothing_to_redo")));
        return;
    }
    log(QStringLiteral("Redo: %1 failed or flagged displays of the run").arg(names.size()));
    _launch_batch(names, BatchKind::Redo);
}

void KelvaneCaptureFrame::_update_redo_button(std::optional<bool> known)
{
    redo_btn->setEnabled(!_capture_running() && save_dir &&
                         (known ? *known : run_has_failed_or_flagged(*save_dir)));
}

void KelvaneCaptureFrame::_launch_batch(const QStringList &names, BatchKind kind)
{
    // Taken before the lock: the lock alone brings Kelvane to the front,
    // under another copy's batch.
    _batch_run_hold = desktop().hold_batch_run();
    if (!_batch_run_hold) {
        log(QStringLiteral("Start refused: another copy of the tool is running a batch"));
        QMessageBox::warning(this, QStringLiteral("Info"),
                             tr_mgr.get(QStringLiteral("msg_batch_elsewhere")));
        return;
    }
    // The folder, too, is one copy's at a time, across desktops and
    // machines.
    if (!_take_folder_lock(*save_dir, QStringLiteral("Start refused"))) {
        _batch_run_hold.reset();
        return;
    }
    if (!_lock_snapshot().locked_rel_x) {
        // The lock restores Kelvane and may show a message box, whose event
        // loop delivers a click queued meanwhile: a second Start, which must
        // find Start busy and the button disabled.
        _start_running = true;
        start_btn->setEnabled(false);
        const QPointer<KelvaneCaptureFrame> self(this);
        auto_lock_command_box();
        if (!self)
            return;
        _start_running = false;
        // A scan begun meanwhile is replacing the names: no batch then.
        if (!_lock_snapshot().locked_rel_x || _scan_running()) {
            _batch_run_hold.reset();
            _release_folder_lock();
            start_btn->setEnabled(!_scan_running());
            return;
        }
    }
    const double wait_seconds = parse_wait_seconds(wait_seconds_edit->text());

    if (capture_thread)
        _retire_worker(std::move(capture_thread));
    capture_thread = std::make_unique<CaptureWorker>(names, *save_dir, wait_seconds,
                                                     include_ext_value, enter_after_value, this,
                                                     capture_when_still_check->isChecked());
    CaptureWorker *worker = capture_thread.get();
    worker->batch_kind = kind;
    worker->baseline = _baseline;
    _comparison_counts.clear();
    connect(worker, &CaptureWorker::comparison_counted, this,
            [this](const QString &line) { _comparison_counts = line; });
    connect(worker, &CaptureWorker::log_msg, this, &KelvaneCaptureFrame::log);
    connect(worker, &CaptureWorker::progress, this, &KelvaneCaptureFrame::on_progress_update);
    connect(worker, &CaptureWorker::ended, this, &KelvaneCaptureFrame::_on_batch_ended);
    connect(worker, &CaptureWorker::finished_task, this, &KelvaneCaptureFrame::on_capture_finished);
    connect(worker, &CaptureWorker::lock_required, this,
            &KelvaneCaptureFrame::on_worker_relock_needed);

    start_btn->setEnabled(false);
    stop_btn->setEnabled(true);
    redo_btn->setEnabled(false);
    compare_btn->setEnabled(false);
    // The batch was started in one mode and runs in it to its end.
    capture_when_still_check->setEnabled(false);
    pause_btn->setEnabled(true);
    pause_btn->setVisible(true);
    resume_btn->setEnabled(false);
    resume_btn->setVisible(false);
    progress_bar->setMaximum(static_cast<int>(names.size()));
    progress_bar->setValue(0);
    worker->start();
    _begin_batch_view(static_cast<int>(names.size()));
}

void KelvaneCaptureFrame::pause_action()
{
    if (!_capture_running())
        return;
    capture_thread->pause();
    pause_btn->setVisible(false);
    pause_btn->setEnabled(false);
    resume_btn->setVisible(true);
    resume_btn->setEnabled(true);
    _update_batch_view(_batch_view.done, _batch_view.total);
}

void KelvaneCaptureFrame::resume_action()
{
    if (!_capture_running())
        return;
    capture_thread->resume();
    resume_btn->setVisible(false);
    resume_btn->setEnabled(false);
    pause_btn->setVisible(true);
    pause_btn->setEnabled(true);
    _update_batch_view(_batch_view.done, _batch_view.total);
}

void KelvaneCaptureFrame::stop_autotune_action()
{
    if (_folder_comparison_running()) {
        _folder_comparison->requestInterruption();
        stop_btn->setEnabled(false);
        return;
    }
    if (!_capture_running())
        return;
    // Interruption first: a worker released from its gate must already see it.
    capture_thread->requestInterruption();
    capture_thread->resume();
    log(QStringLiteral("Stopping..."));
    stop_btn->setEnabled(false);
    pause_btn->setEnabled(false);
    resume_btn->setEnabled(false);
}

void KelvaneCaptureFrame::on_progress_update(int current, int total)
{
    progress_bar->setValue(current);
    _update_batch_view(current, total);
}

void KelvaneCaptureFrame::on_capture_finished(int total, int success, bool stopped)
{
    _batch_run_hold.reset();
    _release_folder_lock();
    start_btn->setEnabled(!_scan_running());
    capture_when_still_check->setEnabled(true);
    compare_btn->setEnabled(true);
    stop_btn->setEnabled(false);
    pause_btn->setEnabled(false);
    resume_btn->setVisible(false);
    pause_btn->setVisible(true);
    progress_bar->setValue(total);
    const QString tally = _batch_tally_line();
    _log_batch_totals(total, success, stopped);
    _end_batch_view();
    if (_close_accepted)
        return;
    _update_redo_button(capture_thread
                            ? std::optional<bool>(capture_thread->run_has_failed_or_flagged_at_end)
                            : std::nullopt);
    // The Exit question asks about a batch that no longer runs: it goes,
    // the window stays, and the end report follows as usual.
    if (_exit_question)
        _exit_question->done(QMessageBox::No);

    // The comparison's counts, when the batch compared.
    const QString compared =
        _comparison_counts.isEmpty() ? QString() : QLatin1Char('\n') + _comparison_counts;
    const QString summary =
        QStringLiteral("Result: %1\nSuccess: %2 / %3\nDir: %4\n%5%6\n\nOpen Folder?")
            .arg(stopped ? QStringLiteral("Stop") : QStringLiteral("Done"))
            .arg(success)
            .arg(total)
            .arg(QDir::toNativeSeparators(save_dir.value_or(QString())), tally, compared);
    // Kelvane is maximised in front: the answer is awaited in front of it.
    _call_operator();
    const auto answer = QMessageBox::question(this, QStringLiteral("Done"), summary,
                                              QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes)
        _open_save_dir();
}

void KelvaneCaptureFrame::on_worker_relock_needed()
{
    if (_relock_dialog_open || _close_accepted)
        return;
    if (_exit_question) {
        _relock_notice_held = true;
        return;
    }
    _relock_dialog_open = true;
    desktop_.set_taskbar_progress(window()->winId(), TaskbarState::Error, _batch_view.done,
                                  _batch_view.total);
    _call_operator();
    const QPointer<KelvaneCaptureFrame> self(this);
    QMessageBox::information(
        this, QStringLiteral("Kelvane"),
        QStringLiteral("检测到 Kelvane 窗口句柄已失效，请再次点击“自动锁定输入框”以继续。"));
    if (self)
        _relock_dialog_open = false;
}

void KelvaneCaptureFrame::closeEvent(QCloseEvent *event)
{
    // A batch may have ended with its end report still queued: once the
    // close is accepted that report opens no box over the closed window.
    if (!_capture_running()) {
        _close_accepted = true;
        event->accept();
        return;
    }
    QMessageBox question(QMessageBox::Question, QStringLiteral("Exit"),
                         QStringLiteral("Task running. Exit?"), QMessageBox::Yes | QMessageBox::No,
                         this);
    // Only a deliberate Yes (a click, Y, Alt+Y) ends the batch: No has the
    // focus, and Enter does nothing (see EnterSwallower).
    question.setDefaultButton(QMessageBox::No);
    EnterSwallower swallower;
    question.installEventFilter(&swallower);
    for (QAbstractButton *button : question.buttons())
        button->installEventFilter(&swallower);
    _exit_question = &question;
    const QPointer<KelvaneCaptureFrame> self(this);
    const int answer = question.exec();
    if (!self)
        return;
    _exit_question = nullptr;
    const bool relock_held = std::exchange(_relock_notice_held, false);
    if (answer != QMessageBox::Yes) {
        event->ignore();
        // Still needed only while the batch still waits for a new lock.
        if (relock_held && _batch_view.running && _capture_running() && !is_kelvane_lock_valid())
            on_worker_relock_needed();
        return;
    }
    if (capture_thread) {
        capture_thread->requestInterruption();
        capture_thread->resume();
        // A worker still inside a capture after this wait cannot start
        // another name; after the event loop it gets a little longer, then
        // the process ends without it (KelvaneCaptureApp::finish).
        capture_thread->wait(CLOSE_WAIT_MS);
    }
    _close_accepted = true;
    event->accept();
}
