#pragma once
// The review sheet: index.html in the output folder, one page that shows
// every batch of the run, newest first, with a thumbnail of each saved
// picture, the failures with their reasons and the doubts about pictures.
// One self-contained file (no external resources), written whole.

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
};

// A time the batch waited for the desktop (locked, asleep, a secure desktop...).
struct SheetWait {
    QDateTime started;
    double seconds = 0;
    QString reason;
};

struct SheetBatch {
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

// The batches recorded in a sheet written earlier; none when there is no
// sheet or it cannot be read.
std::vector<SheetBatch> read_sheet_batches(const QString &sheet_path);

// The page for these batches, oldest first in the list, newest first on the
// page.
QByteArray render_review_sheet(const std::vector<SheetBatch> &batches, const QString &folder);

// Adds the batch to the folder's sheet and writes the sheet whole, replacing
// the earlier one in one step. Returns the sheet's path; throws DesktopError.
QString write_review_sheet(const QString &save_dir, const SheetBatch &batch);
