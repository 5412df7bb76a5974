#pragma once
// Part files that a process of this tool left behind: a whole-file write
// that never reached its commit because the process was ended from the Task
// Manager, crashed or lost power. Nothing else ever removes them.

#include <QDateTime>
#include <QString>

// When this process started, as near as the program can tell: before any
// part file it writes.
QDateTime process_started_at();

// Removes from `folder` (not below it) this tool's hidden part files
// (".0123abcd.part") last written before `older_than`; the number removed.
// A part file that cannot be removed stays; nothing throws.
int remove_stale_part_files(const QString &folder, const QDateTime &older_than);

// The first time this process writes into `folder`: removes the part files
// left there by earlier processes. Later calls for the same folder do
// nothing. Safe from any thread.
int tidy_folder_once(const QString &folder);
