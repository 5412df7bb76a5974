#pragma once
// The review sheet: index.html in the output folder, one page that shows
// every batch of the run, newest first, with a thumbnail of each saved
// picture, the failures with their reasons and the doubts about pictures.
// One self-contained file (no external resources), written whole.
//
// Each batch leaves two files in a hidden folder beside the sheet: its
// records (one JSON object a line) and its part of the page, rendered once
// in the language of its start; and, for each "same as" picture, the mask
// of its differing pixels (review_sheet_difference.h). A new sheet is the new batch's part and the
// earlier parts as they are, so a batch's cost does not grow with the run.
// The records are kept by review_sheet_records.*, the page is drawn by
// review_sheet_render.*, both on the types of review_sheet_types.h; this
// file puts the sheet together from both.

#include "records/output_folder.h"
#include "records/review_sheet_types.h"

#include <QString>
#include <QStringList>

#include <set>
#include <vector>

// The batches recorded in the output folder, oldest first. A batch whose
// records cannot be read is left out and said in `problems`.
std::vector<SheetBatch> read_sheet_batches(const QString &save_dir,
                                           QStringList *problems = nullptr);

struct SheetWritten {
    QString path;         // the sheet
    QStringList problems; // earlier batches the sheet had to leave out, and why
};

// Puts the sheet together again from what the folder keeps: the parts of
// the batches in `render_again` and every part that is missing or not whole
// are drawn again from their records; with `recount`, also every part whose
// cards a later continued or redone batch took over (batch_ledger.h). The
// page speaks `language`. Throws DesktopError.
SheetWritten rebuild_review_sheet(const QString &save_dir, const QString &language,
                                  const std::set<int> &render_again, bool recount);

// Whether the records tell more than the sheet shows: a batch without its
// part of the page (one that a process ending mid-batch cut off), or a part
// newer than the sheet (the process ended between the two).
bool sheet_out_of_date(const QString &save_dir);
