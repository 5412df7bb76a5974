#pragma once
// What the review sheet shows of a batch: shared by the records kept beside
// the sheet (review_sheet_records.*) and the page drawn from them
// (review_sheet_render.*).

#include "common/reason.h"

#include <QDateTime>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct SheetEntry {
    enum class Outcome { NotReached, Saved, TypeFailed, CaptureFailed };
    QString name;                          // the display name as listed
    Outcome outcome = Outcome::NotReached; // not reached: the batch stopped first
    QString file;                          // the picture's file name, when saved
    int width = 0;
    int height = 0;
    QString error;     // the failure's text, as the log has it
    QStringList flags; // the reasons to doubt a saved picture, as the log has them
    // The same as reasons (common/reason.h), for the sheet's language: one
    // per flag. Records of an earlier version have the English only
    // (records/review_sheet_reasons.h reads them).
    std::vector<Reason> flag_reasons;
    std::optional<Reason> error_reason;
    // A "same as" picture's differing pixels against the picture before it,
    // marked in a small picture in the records folder (its file name there).
    QString difference;
    // The regions of the picture that its "same as" comparison left out
    // (the command box, the title strip, windows over Kelvane).
    std::vector<QRect> ignored;
    // What a comparison with another run leaves out of the picture, in its
    // pixels: the command box, the title strip and windows over Kelvane at
    // the grab, and the live regions learned while it was drawn.
    std::vector<QRect> left_out = {};
    std::vector<QRect> live = {};

    // The reasons with their English beside them.
    void set_flags(const std::vector<Reason> &reasons);
    void set_error(const Reason &reason);

    bool failed() const; // typing or capture failed
    // "failed", "not-reached", "clean" or "flagged": the status as the
    // sheet's badges, filters and the results files name it.
    const char *status_key() const;
    bool doubtful() const { return outcome == Outcome::Saved && !flags.isEmpty(); }
};

// "saved", "type-failed", "capture-failed", "not-reached": the outcome as the
// records store it and the page's classes name it.
const char *sheet_outcome_key(SheetEntry::Outcome outcome);

// A time the batch waited for the desktop (locked, asleep, a secure desktop...).
struct SheetWait {
    QDateTime started;
    double seconds = 0;
    QString reason;                    // as the log has it
    std::optional<Reason> reason_code; // none in records of an earlier version
};

struct SheetBatch {
    QString language; // the interface language at the start (zh_CN, en_US...)
    QDateTime started;
    QDateTime ended;
    bool stopped = false;
    // How many names the batch was given; its records may hold fewer when
    // the batch was cut off (`ended` invalid then).
    int listed = 0;
    QString kind;                    // "fresh", "continued", "redo"; empty in older records
    std::vector<SheetEntry> entries; // in batch order
    std::vector<SheetWait> waits;    // in the order they happened

    int saved() const;
    int failed() const;
    int flagged() const;
};
