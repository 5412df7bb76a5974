#include "capture/CaptureWorker.h"

#include "capture/output_naming.h"
#include "panel/KelvaneCaptureFrame.h"

#include <QFileInfo>

#include <charconv>
#include <cmath>
#include <exception>
#include <iterator>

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
    changed_.wait(guard, [this] { return set_; });
}

namespace {

// The shortest text that reads back as the same double, with ".0" on whole
// numbers: 6 -> "6.0", 2.5 -> "2.5", 1e+20 stays as it is.
QString shortest_seconds(double seconds)
{
    char buffer[64];
    const auto result = std::to_chars(std::begin(buffer), std::end(buffer), seconds);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (std::isfinite(seconds) && !text.contains(QLatin1Char('.')) &&
        !text.contains(QLatin1Char('e')))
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
                             bool include_ext, bool press_enter, KelvaneCaptureFrame *parent_logic)
    : files(files), save_dir(save_dir), wait_seconds(wait_seconds), include_ext(include_ext),
      press_enter(press_enter), logic(parent_logic)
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

void CaptureWorker::run()
{
    const int total = static_cast<int>(files.size());
    int successes = 0;
    bool stopped = false;
    emit log_msg(
        QStringLiteral("Start: %1 files, wait %2s").arg(total).arg(shortest_seconds(wait_seconds)));

    QString error;
    const bool completed = attempt(
        [&] {
            for (int i = 0; i < total; ++i) {
                const QString &name = files.at(i);
                pause_event.wait();
                if (isInterruptionRequested()) {
                    emit log_msg(QStringLiteral("Stopped by user"));
                    stopped = true;
                    break;
                }
                if (!_ensure_kelvane_ready()) {
                    stopped = true;
                    break;
                }

                const QString text = include_ext ? name : display_stem(name);
                QString type_error;
                if (!attempt([&] { logic->click_and_type_to_command_worker(text, press_enter); },
                             type_error)) {
                    emit log_msg(QStringLiteral("Type Err(%1): %2").arg(name, type_error));
                    continue;
                }
                emit log_msg(QStringLiteral("Type: %1").arg(text));

                // Kelvane draws the display while we wait; paused time does
                // not count, and a stop cuts the wait at the next slice.
                double slept = 0.0;
                while (slept < wait_seconds) {
                    pause_event.wait();
                    if (isInterruptionRequested()) {
                        stopped = true;
                        break;
                    }
                    logic->desktop().sleep_seconds(0.1);
                    slept += 0.1;
                }
                if (stopped)
                    break;

                const WindowHandle hwnd = logic->_current_kelvane_hwnd();
                QString saved_path;
                QString capture_error;
                if (attempt(
                        [&] {
                            saved_path =
                                logic->screenshot_as_html_name_worker(hwnd, name, save_dir);
                        },
                        capture_error)) {
                    ++successes;
                    emit log_msg(QStringLiteral("[%1/%2] Saved: %3")
                                     .arg(successes)
                                     .arg(total)
                                     .arg(QFileInfo(saved_path).fileName()));
                } else {
                    emit log_msg(QStringLiteral("Capture Err(%1): %2").arg(name, capture_error));
                }
                emit progress(i + 1, total);
            }
        },
        error);
    if (!completed) {
        // Only the lock check could get here, and it is not meant to fail;
        // end the batch cleanly rather than let the thread die silently.
        emit log_msg(QStringLiteral("Err: %1").arg(error));
        stopped = true;
    }

    emit log_msg(QStringLiteral("End Sequence"));
    emit finished_task(total, successes, stopped);
}
