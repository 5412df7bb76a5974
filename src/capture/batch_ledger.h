#pragma once
// The batch's side of its output folder, for the capture worker: at the
// start it tidies what an earlier process left there, draws the sheet again
// for a batch that was cut off, and opens this batch's records; then it
// records each name as it is decided and each wait, and at the end writes
// the sheet. In a batch that does names again (continued, redone) a
// display's new picture takes the name of its earlier one, which is kept in
// the earlier-attempts folder.
//
// Nothing here ends the batch: a failure is handed back as a log line and
// the batch goes on (without records, when they cannot be written).

#include "records/batch_recorder.h"
#include "records/output_folder.h"
#include "capture/picture_checks.h"
#include "records/review_sheet_types.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>

// The first thing a batch, or the choice of a folder to continue in, does
// in an output folder: removes the part files an earlier process left
// there (once per process and folder), and draws the sheet again when the
// records tell more than it does (a process ended before it wrote the
// sheet). The lines for the log.
QStringList prepare_output_folder(const QString &save_dir, const QString &language);

class BatchLedger
{
public:
    BatchLedger(const QString &save_dir, const QString &language, const QStringList &names,
                BatchKind kind);
    ~BatchLedger();

    // What the start has to tell: part files removed, a sheet drawn again,
    // records that cannot be written.
    QStringList take_start_lines();
    // The name's record, after its picture took its display's earlier name
    // where the batch does names again (entry.file then says so). Lines for
    // the log.
    // `same`: the pair the checks found alike, when the entry is "same as"
    // the picture before it.
    QStringList decided(SheetEntry &entry,
                        const std::optional<PictureChecks::Compared> &same = std::nullopt);
    QStringList waited(const SheetWait &wait);
    QStringList begun_again(const QString &name, const QString &reason);
    // The names the batch did not reach, the end line and the sheet; the
    // lines for the log, the sheet's path among them.
    QStringList end(bool stopped, const QStringList &not_reached);
    // The sheet the end wrote; empty before, or when it could not be.
    const QString &sheet_path() const { return sheet_path_; }

private:
    QStringList record(const std::function<void()> &write);

    const OutputFolder folder_;
    const QString language_;
    const BatchKind kind_;
    std::unique_ptr<BatchRecorder> recorder_;
    std::map<QString, QString> earlier_; // display name -> its earlier picture
    int decided_ = 0;                    // names decided so far
    QString sheet_path_;
    QStringList start_lines_;
    bool record_failed_ = false; // said once
};
