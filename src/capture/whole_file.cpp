#include "capture/whole_file.h"

#include "app/native_path.h"
#include "target/DesktopOperations.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

QString system_reason(int error_number)
{
    return QString::fromLocal8Bit(std::strerror(error_number));
}

// Data written to a file may wait in the system's cache, where a full or
// failing disk shows only later; the sync makes it show here.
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

} // namespace

WholeFileWriter::WholeFileWriter(const QString &path) : path_(path)
{
    // Hidden beside the final file, on the same disk so the rename is one
    // step; NewOnly keeps two writers (or a leftover) from sharing one.
    const QFileInfo info(path);
    const QString stem = info.dir().filePath(QLatin1Char('.') + info.fileName());
    for (int n = 0;; ++n) {
        part_.setFileName(stem + (n ? QStringLiteral(".%1.part").arg(n) : QStringLiteral(".part")));
        // Unbuffered: every write reaches the system at once and its
        // failure is seen by the call that made it.
        if (part_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            return;
        if (!part_.exists() || n >= 100)
            throw DesktopError(part_.errorString());
    }
}

WholeFileWriter::~WholeFileWriter()
{
    if (!committed_) {
        part_.close();
        part_.remove();
    }
}

void WholeFileWriter::fail(const QString &reason)
{
    part_.close();
    part_.remove();
    committed_ = true; // nothing left to clean up
    throw DesktopError(reason.isEmpty() ? QStringLiteral("Write failed") : reason);
}

void WholeFileWriter::write(const void *data, std::size_t size)
{
    const char *at = static_cast<const char *>(data);
    while (size > 0) {
        // A write cut short by a full disk returns what it wrote without an
        // error; the next one reports the reason.
        const qint64 written = part_.write(at, qint64(size));
        if (written <= 0)
            fail(part_.errorString());
        at += written;
        size -= std::size_t(written);
    }
}

void WholeFileWriter::commit(bool replace)
{
    QString reason;
    if (!sync_to_disk(part_, reason))
        fail(reason);
    part_.close();
    if (part_.error() != QFileDevice::NoError)
        fail(part_.errorString());
    if (replace) {
        std::error_code ec;
        std::filesystem::rename(to_fs_path(part_.fileName()), to_fs_path(path_), ec);
        if (ec)
            fail(QString::fromLocal8Bit(ec.message().c_str()));
    } else if (!QFile::rename(part_.fileName(), path_)) {
        fail(QFileInfo::exists(path_) ? QStringLiteral("%1 already exists").arg(path_)
                                      : part_.errorString());
    }
    committed_ = true;
}

void write_whole_file_replacing(const QString &path, const QByteArray &bytes)
{
    WholeFileWriter file(path);
    file.write(bytes.constData(), std::size_t(bytes.size()));
    file.commit(true);
}
