#pragma once
// The records of the batches beside the review sheet, in its hidden folder:
// batch-0001.jsonl holds a first line for the batch, then one line per
// entry, so that the sheet can draw a batch again when its part is lost.
// A batch's records are appended as it goes (batch_recorder.h): after the
// head come the list of its names, then its decided names, its waits and
// the names it began again, in the order they happened, and an end line
// last. Records of an earlier
// version were written whole at the end, the waits and the end in the head.

#include "records/review_sheet_types.h"

#include <QDir>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// The file names of batch `number`'s records and of its part of the page.
QString batch_records_name(int number);
QString batch_part_name(int number);

// The numbers of the batches recorded in `dir`, ascending.
std::vector<int> recorded_batch_numbers(const QDir &dir);
// What a batch's records are: its kind ("fresh", "continued", "redo", empty
// in older records) from the head line alone; false when it cannot be read.
bool read_batch_kind(const QString &path, QString &kind);

// One batch's records; nullopt with the reason in `why` when they cannot be
// read. Records without an end line are a batch that was cut off: its
// `ended` is invalid and it holds the names decided before, followed, where
// the records list the batch's names, by the others as not reached. With `sink`,
// each entry goes there in order instead of into the batch, so that a long
// batch is read in constant memory.
//
// The records are read as input that may be damaged or edited: a line
// longer than any the tool writes is passed over without being held whole,
// as is a line that is not a record; an entry for a name the batch already
// has (a line written twice) counts once; records of a later version of
// the tool are not read, and `why` names their version.
using EntrySink = std::function<void(SheetEntry &&)>;
struct RecordNotes {
    int damaged_lines = 0;   // passed over: cut short, not a record, too long
    int duplicate_lines = 0; // a name's entry again
};
std::optional<SheetBatch> read_batch_records(const QString &path, QString &why,
                                             const EntrySink &sink = {},
                                             RecordNotes *notes = nullptr);

// The longest line the tool writes in its records, with room to spare, and
// the longest display name it reads back.
constexpr qint64 MAX_RECORD_LINE = 256 * 1024;
constexpr qsizetype MAX_RECORDED_NAME = 1024;

// The lines of records that are appended as the batch goes, each with its
// line feed: the head (the batch's language, start, number of names and
// kind), a decided name, a wait, a name begun again, the end.
QByteArray record_head_line(const QString &language, const QDateTime &started, int names,
                            const QString &kind);
QByteArray entry_record_line(const SheetEntry &entry);
QByteArray wait_record_line(const SheetWait &wait);
QByteArray redone_record_line(const QString &name, const QString &reason);
// The batch's names in order, after the head: what a batch that was cut off
// did not reach.
QByteArray listed_record_lines(const QStringList &names);
QByteArray end_record_line(const QDateTime &ended, bool stopped);
