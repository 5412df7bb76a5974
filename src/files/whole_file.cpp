#include "files/whole_file.h"

#include "files/file_moves.h"
#include "common/desktop_error.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

QString system_reason(int error_number)
{
    return QString::fromLocal8Bit(std::strerror(error_number));
}

} // namespace

bool sync_to_disk(QFile &file, QString &reason)
{
    const int fd = file.handle();
    if (fd < 0) {
        reason = QStringLiteral("No file handle to sync");
        return false;
    }
#ifdef _WIN32
    const int rc = _commit(fd);
#else
    int rc;
    do
        rc = ::fsync(fd);
    while (rc != 0 && errno == EINTR);
#endif
    if (rc != 0) {
        reason = system_reason(errno);
        return false;
    }
    return true;
}

namespace {

// The last error of this thread's system calls: a file's writes go
// through WriteFile on Windows, through write(2) elsewhere.
void clear_system_error()
{
#ifdef _WIN32
    SetLastError(ERROR_SUCCESS);
#endif
    errno = 0;
}

QString last_system_error()
{
#ifdef _WIN32
    const DWORD code = GetLastError();
    if (code == ERROR_SUCCESS)
        return {};
    wchar_t *text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    const QString reason = text ? QString::fromWCharArray(text).trimmed() : QString();
    LocalFree(text);
    return reason.isEmpty() ? QStringLiteral("Windows error %1").arg(code) : reason;
#else
    return errno != 0 ? system_reason(errno) : QString();
#endif
}

} // namespace

qint64 write_giving_reason(QFileDevice &file, const char *data, qint64 size, QString &reason)
{
    clear_system_error();
    const qint64 written = file.write(data, size);
    if (written == size)
        return written;
    // QFile sets its own error only when the write took nothing; a write
    // cut short (a full disk) leaves the system's error where it was set.
    reason = file.error() != QFileDevice::NoError ? file.errorString() : last_system_error();
    return written;
}

Reason WholeFileWriter::gone_or(const Reason &reason) const
{
    const QDir dir = QFileInfo(path_).dir();
    return dir.exists()
               ? reason
               : Reason{ReasonCode::FolderGone, {QDir::toNativeSeparators(dir.absolutePath())}};
}

WholeFileWriter::WholeFileWriter(const QString &path) : path_(path)
{
    // Hidden in the final file's folder, on the same disk so the rename is
    // one step. The name is short and of fixed length, whatever the final
    // name: a picture name the file system just takes must not be made too
    // long by the part file's. NewOnly keeps two writers (or a leftover)
    // from sharing one.
    const QDir dir = QFileInfo(path).dir();
    for (int n = 0;; ++n) {
        part_.setFileName(dir.filePath(
            QStringLiteral(".%1.part")
                .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))));
        // Unbuffered: every write reaches the system at once and its
        // failure is seen by the call that made it.
        if (part_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            break;
        if (!part_.exists() || n >= 100)
            throw DesktopError(gone_or(Reason::message(part_.errorString())));
    }
    try {
        set_file_hidden(part_.fileName(), true);
    } catch (const DesktopError &) {
        // Only its looks: a visible part file is written the same.
    }
}

WholeFileWriter::~WholeFileWriter()
{
    if (!committed_) {
        part_.close();
        part_.remove();
    }
}

void WholeFileWriter::fail(const Reason &reason)
{
    part_.close();
    part_.remove();
    committed_ = true; // nothing left to clean up
    const bool said = reason.code != ReasonCode::Message || !reason.args.value(0).isEmpty();
    throw DesktopError(gone_or(said ? reason : Reason{ReasonCode::WriteFailed, {}}));
}

void WholeFileWriter::write(const void *data, std::size_t size)
{
    const char *at = static_cast<const char *>(data);
    while (size > 0) {
        // A write cut short by a full disk returns what it wrote without an
        // error; the next one reports the reason.
        QString reason;
        const qint64 written = write_giving_reason(part_, at, qint64(size), reason);
        if (written <= 0)
            fail(Reason::message(reason));
        at += written;
        size -= std::size_t(written);
    }
}

void WholeFileWriter::commit(bool replace)
{
    QString reason;
    if (!sync_to_disk(part_, reason))
        fail(Reason::message(reason));
    part_.close();
    if (part_.error() != QFileDevice::NoError)
        fail(Reason::message(part_.errorString()));
    try {
        set_file_hidden(part_.fileName(), false);
        if (replace)
            move_file_replacing(part_.fileName(), path_);
        else
            move_file_to_free_name(part_.fileName(), path_);
    } catch (const DesktopError &e) {
        fail(e.reason());
    }
    committed_ = true;
}

void write_whole_file_replacing(const QString &path, const QByteArray &bytes)
{
    WholeFileWriter file(path);
    file.write(bytes.constData(), std::size_t(bytes.size()));
    file.commit(true);
}
