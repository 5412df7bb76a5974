// The Windows side of files/file_moves.h; CMake builds it instead of
// file_moves_posix.cpp there.

#include "files/file_moves.h"

#include "common/desktop_error.h"
#include "common/win_error_text.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

#include <string>

namespace {

// The long form of an absolute path ("\\?\C:\..."), which the calls take
// beyond MAX_PATH: an output folder deep in a profile plus a picture name
// of 255 characters is longer than that.
std::wstring long_path(const QString &path)
{
    QString native = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    if (native.startsWith(QLatin1String("\\\\?\\")))
        return native.toStdWString();
    native = native.startsWith(QLatin1String("\\\\"))
                 ? QStringLiteral("\\\\?\\UNC\\") + native.mid(2)
                 : QStringLiteral("\\\\?\\") + native;
    return native.toStdWString();
}

[[noreturn]] void fail(DWORD code, const QString &to)
{
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)
        throw DesktopError(Reason{ReasonCode::Exists, {to}});
    throw DesktopError(win_error_text(code));
}

void move(const QString &from, const QString &to, DWORD flags)
{
    // Write-through: the call returns once the new name is on the disk.
    if (!MoveFileExW(long_path(from).c_str(), long_path(to).c_str(),
                     flags | MOVEFILE_WRITE_THROUGH))
        fail(GetLastError(), to);
}

} // namespace

void move_file_to_free_name(const QString &from, const QString &to)
{
    move(from, to, 0);
}

void move_file_replacing(const QString &from, const QString &to)
{
    move(from, to, MOVEFILE_REPLACE_EXISTING);
}

void set_file_hidden(const QString &path, bool hidden)
{
    const std::wstring long_name = long_path(path);
    const wchar_t *name = long_name.c_str();
    const DWORD attributes = GetFileAttributesW(name);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        throw DesktopError(win_error_text(GetLastError()));
    const DWORD wanted =
        hidden ? attributes | FILE_ATTRIBUTE_HIDDEN : attributes & ~DWORD(FILE_ATTRIBUTE_HIDDEN);
    if (wanted != attributes && !SetFileAttributesW(name, wanted ? wanted : FILE_ATTRIBUTE_NORMAL))
        throw DesktopError(win_error_text(GetLastError()));
}
