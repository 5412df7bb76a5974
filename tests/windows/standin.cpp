/*
 * Runs kelvane.exe for a test and gives access to its window, log and colours. start() launches
 * the process and polls the desktop until the main window turns up, keeping its handle in window_.
 * command_box() searches below that handle, so it needs a start() that returned true.
 */
#include "standin.h"

#include "standin_colour.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

StandIn::StandIn(DesktopOperations &desktop, const QString &log_path)
    : desktop_(desktop), log_path_(log_path)
{
}

StandIn::~StandIn()
{
    stop();
}

std::uint32_t StandIn::pid() const
{
    return process_.pid();
}

bool StandIn::start(const QStringList &extra, int timeout_ms)
{
    // A second start() replaces the earlier run, so pid and handle both belong to the new process.
    stop();
    window_ = 0;
    if (!process_.start(QCoreApplication::applicationDirPath() + QStringLiteral("/kelvane.exe"),
                        QStringList{QStringLiteral("--log"), log_path_} + extra)) {
        qWarning("kelvane.exe did not start: %s", qPrintable(process_.error()));
        return false;
    }
    const std::uint32_t own = pid();
    QDeadlineTimer deadline(timeout_ms);
    while (!deadline.hasExpired()) {
        desktop_.enum_windows([&](WindowHandle hwnd) {
            // The pid rules out other programs with Kelvane in their title; the title rules out
            // this process's other windows.
            if (desktop_.is_window_visible(hwnd) &&
                desktop_.get_window_thread_process_id(hwnd) == own &&
                desktop_.get_window_text(hwnd).contains(QStringLiteral("Kelvane"))) {
                window_ = hwnd;
                return false;
            }
            return true;
        });
        if (window_)
            return true;
        QCoreApplication::processEvents();
        QThread::msleep(100);
    }
    // On a timeout the process is left running until stop(), the next start() or the destructor.
    return false;
}

void StandIn::stop()
{
    process_.kill();
}

bool StandIn::wait_gone(int timeout_ms)
{
    return process_.wait_finished(timeout_ms);
}

WindowHandle StandIn::command_box() const
{
    WindowHandle box = 0;
    desktop_.enum_child_windows(window_, [&](WindowHandle child) {
        if (desktop_.get_class_name(child).compare(QStringLiteral("edit"), Qt::CaseInsensitive) ==
            0) {
            box = child;
            return false;
        }
        return true;
    });
    return box;
}

QStringList StandIn::read_log(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // "a\nb\n" splits into "a", "b" and ""; the empty tail is no command. An empty file thus gives
    // an empty list, as an unreadable one does.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QColor StandIn::colour_of(const QString &name)
{
    return QColor::fromRgb(
        standin_display_colour(reinterpret_cast<const char16_t *>(name.utf16()), name.size()));
}
