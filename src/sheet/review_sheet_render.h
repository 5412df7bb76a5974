#pragma once
// The review sheet's page: its head and tail in the language of the newest
// batch, and each batch's part, rendered once in the language of its start
// and copied into every later sheet as it is.

#include "records/review_sheet_types.h"

#include <QString>

#include <map>
#include <set>

class WholeFileWriter;

struct RunSummary;

// The page before the batches' parts, with the run's summary, and after them.
QString sheet_page_head(const QString &language, const QString &folder, const RunSummary &run);
QString sheet_page_tail();

// Renders batch `number`'s part into `path`, replacing a broken one. Throws
// DesktopError.
void write_batch_part(const QString &path, const SheetBatch &batch, int number);

// What a batch's part shows when later batches of the run did some of its
// names again: a display has one card on the sheet, its latest attempt,
// which tells how many attempts the folder has seen.
struct PartView {
    std::set<QString> shown_later;   // names whose card is in a later batch
    std::map<QString, int> attempts; // a name's attempts up to this batch; 1 if missing
};

// The same from the batch's records at `records`, an entry at a time, so a
// batch of any length renders in constant memory. False, with the reason in
// `why`, when the records cannot be read; throws DesktopError when the part
// cannot be written.
bool write_batch_part_from_records(const QString &path, const QString &records, int number,
                                   const PartView &view, QString &why);

// Copies a batch's part into the page; false when it is not whole (a part
// cut short or changed by hand), and then it is rendered again.
bool copy_batch_part(const QString &path, WholeFileWriter &page);
