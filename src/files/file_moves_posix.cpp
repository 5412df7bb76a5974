// The POSIX side of file_moves.h; CMake builds file_moves_win.cpp instead
// on Windows.

#include "files/file_moves.h"

#include "common/desktop_error.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace {

[[noreturn]] void fail(int error_number, const QString &to)
{
    if (error_number == EEXIST)
        throw DesktopError(Reason{ReasonCode::Exists, {to}});
    throw DesktopError(QString::fromLocal8Bit(std::strerror(error_number)));
}

int rename_noreplace(const char *from, const char *to)
{
#ifdef SYS_renameat2
    return int(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
#else
    errno = ENOSYS;
    return -1;
#endif
}

} // namespace

void move_file_to_free_name(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from), target = QFile::encodeName(to);
    if (rename_noreplace(source.constData(), target.constData()) == 0)
        return;
    // An old kernel, or a file system that cannot rename without replacing
    // (some network and FUSE ones): a hard link fails on an existing name
    // just as well, and the part file's name is then let go.
    if (errno != EINVAL && errno != ENOSYS)
        fail(errno, to);
    if (::link(source.constData(), target.constData()) == 0) {
        ::unlink(source.constData());
        return;
    }
    // Without hard links (FAT, say) only a check before the rename is left;
    // the output folder is the tool's own, so nothing else races for a name.
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOSYS)
        fail(errno, to);
    if (QFile::exists(to))
        fail(EEXIST, to);
    if (std::rename(source.constData(), target.constData()) != 0)
        fail(errno, to);
}

void move_file_replacing(const QString &from, const QString &to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        fail(errno, to);
}

void set_file_hidden(const QString &, bool) {}
