#pragma once
// What an output folder of the tool holds of its run (output_folder.h reads
// it): which displays have a picture there, and which failed or were
// doubted. A run that was cut off or stopped goes on with the names that
// have no picture yet; the failed and flagged names of the run are done
// again in one step. A display done again keeps one current picture,
// `{stem}.png` as the earlier one was named; the earlier pictures move into
// a subfolder of their own.

#include "records/output_folder.h"
#include "records/review_sheet_types.h"

#include <QString>
#include <QStringList>

// The folder's run, every record counted (output_folder.h).
RunFolder read_run_folder(const QString &save_dir);

// The names of the folder's run whose latest attempt failed or was flagged,
// in the run's order, each once, from the records alone (output_folder.h
// tells what the run is). Empty when there are no readable records.
QStringList run_failed_or_flagged(const QString &save_dir);
// Whether that list has a name, without keeping the names: a batch of
// 50,000 flagged names asks it at its end.
bool run_has_failed_or_flagged(const QString &save_dir);

// The names of `listed` without a picture in the folder, in list order.
QStringList names_without_picture(const RunFolder &folder, const QStringList &listed);

// After a display's new picture was saved (entry.file) in a batch that does
// names again: the display's earlier picture, `earlier`, moves into the
// earlier-attempts folder and the new one takes its name. entry.file then
// names the new picture under that name. Both must be pictures of the
// display directly in the folder (OutputFolder::is_picture_name_of); nothing
// else is ever moved. Returns the earlier picture's new path relative to the
// folder. Throws DesktopError; the new picture then keeps the name it was
// saved under.
QString keep_earlier_picture(const OutputFolder &folder, const QString &earlier, SheetEntry &entry);
