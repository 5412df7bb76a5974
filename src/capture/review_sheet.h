#pragma once
// The review sheet: index.html in the output folder, one page that shows
// every batch of the run, newest first, with a thumbnail of each saved
// picture, the failures with their reasons and the doubts about pictures.
// One self-contained file (no external resources), written whole.
//
// Each batch leaves two files in a hidden folder beside the sheet: its
// records (one JSON object a line) and its part of the page, rendered once
// in the language of its start. A new sheet is the new batch's part and the
// earlier parts as they are, so a batch's cost does not grow with the run.
// The records are kept by review_sheet_records.*, the page is drawn by
// review_sheet_render.*, both on the types of review_sheet_types.h; this
// file puts the sheet together from both.

#include "capture/review_sheet_types.h"

#include <QString>
#include <QStringList>

#include <vector>

inline const QString REVIEW_SHEET_NAME = QStringLiteral("index.html");
// Beside the sheet: batch-0001.jsonl (records), batch-0001.html (its part).
inline const QString REVIEW_RECORDS_DIR = QStringLiteral(".review-sheet");

// The batches recorded in the output folder, oldest first. A batch whose
// records cannot be read is left out and said in `problems`.
std::vector<SheetBatch> read_sheet_batches(const QString &save_dir,
                                           QStringList *problems = nullptr);

struct SheetWritten {
    QString path;         // the sheet
    QStringList problems; // earlier batches the sheet had to leave out, and why
};

// Records the batch beside the sheet and writes the sheet whole, replacing
// the earlier one in one step. Throws DesktopError.
SheetWritten write_review_sheet(const QString &save_dir, const SheetBatch &batch);
