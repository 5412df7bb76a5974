/*
 * Starts a program with CreateProcessW and follows it through its process handle, which start()
 * stores and the other methods poll with zero or short waits. wait_finished() alternates between
 * this thread's Qt events and the handle, and exit_code() gives a result only once the process has
 * ended. The handle stays open after the child's end so that the exit code can still be read; the
 * next start() or the destructor closes it. execute() chains these steps for one run.
 */
#include "child_process.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QRegularExpression>

#include <windows.h>

#include <vector>

namespace {

// One argument quoted as CommandLineToArgvW and the C runtime read it back:
// backslashes count only before a quote.
QString quoted(const QString &argument)
{
    if (!argument.isEmpty() && !argument.contains(QRegularExpression(QStringLiteral("[\\s\"]"))))
        return argument;
    QString out = QStringLiteral("\"");
    int backslashes = 0;
    // Backslashes are held back until the next character shows whether they must be doubled: a\"b
    // has one before a quote, so 1 * 2 + 1 = 3 are written and the result is "a\\\"b", while in
    // "c:\x y" the single one stays as it is.
    for (const QChar c : argument) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        if (c == QLatin1Char('"'))
            out += QString(backslashes * 2 + 1, QLatin1Char('\\'));
        else
            out += QString(backslashes, QLatin1Char('\\'));
        backslashes = 0;
        out += c;
    }
    // Trailing backslashes now stand before the closing quote, so they are doubled, or the last
    // would escape it.
    out += QString(backslashes * 2, QLatin1Char('\\'));
    out += QLatin1Char('"');
    return out;
}

QString last_error_text()
{
    // Read first, because later calls may overwrite the thread's last error.
    const DWORD code = GetLastError();
    wchar_t *text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString out = text ? QString::fromWCharArray(text).trimmed() : QString();
    LocalFree(text);
    return QStringLiteral("%1 (%2)").arg(out).arg(code);
}

} // namespace

ChildProcess::~ChildProcess()
{
    kill();
    close_handle();
}

void ChildProcess::close_handle()
{
    if (process_)
        CloseHandle(static_cast<HANDLE>(process_));
    process_ = nullptr;
}

bool ChildProcess::start(const QString &program, const QStringList &arguments, Output output)
{
    kill();
    close_handle();
    pid_ = 0;
    error_.clear();

    QString command_line = quoted(QDir::toNativeSeparators(program));
    for (const QString &argument : arguments)
        command_line += QLatin1Char(' ') + quoted(argument);
    // CreateProcessW may write into its command line, so it needs a mutable buffer; the extra
    // element is the terminator, which toWCharArray does not add.
    std::vector<wchar_t> line(command_line.size() + 1, L'\0');
    command_line.toWCharArray(line.data());

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    HANDLE null_device = INVALID_HANDLE_VALUE;
    if (output == Output::Discarded) {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        null_device =
            CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        &inherit, OPEN_EXISTING, 0, nullptr);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = null_device;
        startup.hStdOutput = null_device;
        startup.hStdError = null_device;
    } else {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
    PROCESS_INFORMATION info{};
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &info);
    // Taken before CloseHandle below, which could change the last error.
    if (!started)
        error_ = last_error_text();
    if (null_device != INVALID_HANDLE_VALUE)
        CloseHandle(null_device);
    if (!started)
        return false;
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    pid_ = info.dwProcessId;
    return true;
}

bool ChildProcess::running() const
{
    return process_ && WaitForSingleObject(static_cast<HANDLE>(process_), 0) == WAIT_TIMEOUT;
}

bool ChildProcess::wait_finished(int timeout_ms)
{
    QDeadlineTimer deadline(timeout_ms);
    while (running()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        WaitForSingleObject(static_cast<HANDLE>(process_), 20);
    }
    return true;
}

void ChildProcess::kill()
{
    if (!running())
        return;
    TerminateProcess(static_cast<HANDLE>(process_), 1);
    // TerminateProcess only requests the end, so this waits up to ten seconds for it.
    WaitForSingleObject(static_cast<HANDLE>(process_), 10000);
}

int ChildProcess::exit_code() const
{
    DWORD code = 0;
    // The running() check matters because GetExitCodeProcess succeeds for a live process too,
    // giving STILL_ACTIVE (259).
    if (!process_ || running() || !GetExitCodeProcess(static_cast<HANDLE>(process_), &code))
        return -1;
    return static_cast<int>(code);
}

int ChildProcess::execute(const QString &program, const QStringList &arguments, int timeout_ms)
{
    ChildProcess child;
    if (!child.start(program, arguments))
        return -1;
    if (!child.wait_finished(timeout_ms)) {
        child.kill();
        return -2;
    }
    return child.exit_code();
}
