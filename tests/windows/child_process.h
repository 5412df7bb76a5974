#pragma once
// A process the Windows tests start (the stand-in, the tool, the taskbar),
// watched by polling its handle. QProcess is avoided on purpose: it waits
// for its process (and its pipes) through thread-pool waits, and under Wine
// a thread-pool callback of a closed wait now and then runs after the wait
// was freed, crashing the test program by chance, more often under load.

#include <QString>
#include <QStringList>

#include <cstdint>

class ChildProcess
{
public:
    // Where the child's standard output and error go.
    enum class Output { Inherited, Discarded };

    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Starts `program` with `arguments`; false (with the reason in error())
    // when Windows refused. A child still running is ended first.
    bool start(const QString &program, const QStringList &arguments,
               Output output = Output::Discarded);
    bool running() const;
    // Waits for the child to end, handling this thread's events meanwhile;
    // false when it still runs after `timeout_ms`.
    bool wait_finished(int timeout_ms);
    // Ends the child if it runs and waits until it has gone.
    void kill();
    std::uint32_t pid() const { return pid_; }
    // The exit code once it has ended; -1 while it runs or never started.
    int exit_code() const;
    QString error() const { return error_; }

    // Runs `program` to its end and gives its exit code (-1 when it could
    // not be started, -2 when it ran past `timeout_ms` and was ended).
    static int execute(const QString &program, const QStringList &arguments,
                       int timeout_ms = 60000);

private:
    void close_handle();

    void *process_ = nullptr; // HANDLE
    std::uint32_t pid_ = 0;
    QString error_;
};
