#pragma once
// What an output folder of the tool holds of its run, read from the
// batches' records beside the review sheet: which displays have a picture
// there, and which failed or were doubted. A run that was cut off or
// stopped goes on with the names that have no picture yet; the failed and
// flagged names of the run are done again in one step. A display
// done again keeps one current picture, `{stem}.png` as the earlier one was
// named; the earlier pictures move into a subfolder of their own.

#include "capture/review_sheet_types.h"

#include <QString>
#include <QStringList>

#include <map>
#include <set>

// Beside the pictures: P101.png's earlier pictures are
// earlier-attempts/P101.attempt-1.png, P101.attempt-2.png...
inline const QString EARLIER_ATTEMPTS_DIR = QStringLiteral("earlier-attempts");

struct RunFolder {
    bool has_records = false; // the tool's records are there: an output folder of the tool
    // Each display with a picture in the folder: the file name of its
    // latest picture.
    std::map<QString, QString> pictures;
    // Every picture file name a record of the folder names.
    std::set<QString> claimed;
};

RunFolder read_run_folder(const QString &save_dir);

// The names of the folder's run whose latest attempt failed or was flagged,
// in the run's order, from the records alone: the run is the newest fresh
// batch with the continued and redone batches after it, so a name that a
// cut-off run's first batch flagged is still redone after the run was
// continued, and the names a stopped or cut-off redo did not reach are
// redone by the next. Empty when there are no readable records.
QStringList run_failed_or_flagged(const QString &save_dir);
// Whether that list has a name, without keeping the names: a batch of
// 50,000 flagged names asks it at its end.
bool run_has_failed_or_flagged(const QString &save_dir);

// The names of `listed` without a picture in the folder, in list order.
QStringList names_without_picture(const RunFolder &folder, const QStringList &listed);

// After a display's new picture was saved (entry.file) in a batch that does
// names again: the display's earlier picture, `earlier`, moves into the
// earlier-attempts folder and the new one takes its name. entry.file then
// names the new picture under that name. Returns the earlier picture's new
// path relative to the folder. Throws DesktopError; the new picture then
// keeps the name it was saved under.
QString keep_earlier_picture(const QString &save_dir, const QString &earlier, SheetEntry &entry);

// The display's earlier picture in the folder for a batch that does `name`
// again: its recorded picture, or else a `{stem}.png` that no record claims
// (saved by a process that ended before it could record it). Empty when
// there is none.
QString earlier_picture(const QString &save_dir, const RunFolder &folder, const QString &name);
