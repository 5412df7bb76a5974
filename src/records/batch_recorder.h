#pragma once
// A batch's records, written as the batch goes: the head when it starts,
// then one line as each name is decided (saved with its checks, failed with
// its reason), each wait for the desktop and each name begun again, and the
// end line last. Every line reaches the system at once, so a process ended
// from the Task Manager loses at most the name in progress; the lines are
// synced to the disk at least every few seconds, so a power cut loses
// little more. Records without an end line are read as a batch that was
// cut off (review_sheet_records.h).

#include "records/output_folder.h"
#include "records/review_sheet_types.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <chrono>

// What a batch is to its folder: a fresh batch, the rest of a batch that
// was cut off or stopped, or the failed and flagged names of the last batch
// done again.
enum class BatchKind { Fresh, Continued, Redo };
const char *batch_kind_key(BatchKind kind); // "fresh", "continued", "redo"

class BatchRecorder
{
public:
    // Starts the next batch's records in the output folder's hidden records
    // folder (made when missing), with its head line. Throws DesktopError.
    BatchRecorder(const OutputFolder &folder, const QString &language, int names, BatchKind kind);
    ~BatchRecorder();
    BatchRecorder(const BatchRecorder &) = delete;
    BatchRecorder &operator=(const BatchRecorder &) = delete;

    int number() const { return number_; }
    QString path() const { return file_.fileName(); }
    BatchKind kind() const { return kind_; }

    // The batch's names in order, right after the head, so that a batch
    // cut off shows the names it did not reach. Throws DesktopError.
    void listed(const QStringList &names);
    // One line each. Throw DesktopError; the batch goes on without them.
    void decided(const SheetEntry &entry);
    void waited(const SheetWait &wait);
    void begun_again(const QString &name, const QString &reason);
    // The names the batch did not reach, as such, then the end line; the
    // records are synced, and take no line after.
    void end(const QDateTime &ended, bool stopped, const QStringList &not_reached);

private:
    void append(const QByteArray &line, bool sync_now = false);
    void sync(); // of the open file

    const BatchKind kind_;
    int number_ = 0;
    QFile file_;
    bool torn_ = false; // the last line was cut short
    bool ended_ = false;
    std::chrono::steady_clock::time_point synced_;
};

// The output folder's hidden records folder, made (and hidden) when missing.
// Throws DesktopError, also when the output folder itself is gone.
QString records_folder(const QString &save_dir);
