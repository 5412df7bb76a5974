#pragma once
// The file system calls of the whole-file writer that differ per system:
// MoveFileExW and file attributes on Windows (file_moves_win.cpp),
// renameat2 elsewhere (file_moves_posix.cpp); CMake builds the system's
// half. Each failure throws DesktopError with the system's own reason.

#include <QString>

// Gives the file `from` the name `to`, which must be free: an entry that
// appears there meanwhile makes it fail ("<to> already exists") and is
// never replaced.
void move_file_to_free_name(const QString &from, const QString &to);

// Gives the file `from` the name `to`, replacing a file there in one step.
void move_file_replacing(const QString &from, const QString &to);

// Hides a file or folder from the usual listings (Windows' hidden attribute); names
// that begin with a dot do that elsewhere, so there it does nothing.
void set_file_hidden(const QString &path, bool hidden);
