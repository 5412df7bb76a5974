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
// review_sheet_render.*; this file puts the sheet together from both.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

struct SheetEntry {
    enum class Outcome { NotReached, Saved, TypeFailed, CaptureFailed };
    QString name;                          // the display name as listed
    Outcome outcome = Outcome::NotReached; // not reached: the batch stopped first
    QString file;                          // the picture's file name, when saved
    int width = 0;
    int height = 0;
    QString error;     // the failure's text
    QStringList flags; // the reasons to doubt a saved picture

    bool failed() const; // typing or capture failed
};

// "saved", "type-failed", "capture-failed", "not-reached": the outcome as the
// records store it and the page's classes name it.
const char *sheet_outcome_key(SheetEntry::Outcome outcome);

// A time the batch waited for the desktop (locked, asleep, a secure desktop...).
struct SheetWait {
    QDateTime started;
    double seconds = 0;
    QString reason;
};

struct SheetBatch {
    QString language; // the interface language at the start (zh_CN, en_US...)
    QDateTime started;
    QDateTime ended;
    bool stopped = false;
    std::vector<SheetEntry> entries; // in batch order
    std::vector<SheetWait> waits;    // in the order they happened

    int saved() const;
    int failed() const;
    int flagged() const;
};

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
