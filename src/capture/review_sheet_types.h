#pragma once
// What the review sheet shows of a batch: shared by the records kept beside
// the sheet (review_sheet_records.*) and the page drawn from them
// (review_sheet_render.*).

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
