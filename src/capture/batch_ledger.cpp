/*
 * Ties one batch to its output folder. The constructor tidies the folder and brings its sheet up
 * to date, then looks up earlier pictures and opens the records; after that each name passes
 * through decided(), and end() closes the records and draws the sheet. Record writes go through
 * record(), except the closing one, which end() guards itself. A null recorder_ means the batch
 * runs without records: earlier pictures are still kept, but nothing is recorded and end() draws
 * no sheet.
 */
#include "capture/batch_ledger.h"

#include "records/leftover_parts.h"
#include "sheet/review_sheet.h"
#include "sheet/review_sheet_difference.h"
#include "records/run_folder.h"
#include "common/desktop_error.h"

#include <QDir>

#include <algorithm>
#include <exception>
#include <utility>

QStringList prepare_output_folder(const QString &save_dir, const QString &language)
{
    QStringList lines;
    const OutputFolder folder(save_dir);
    // The two counts share one line: 2 files from the root and 1 from the records folder read as
    // 3, and 0 gives no line.
    if (const int removed =
            tidy_folder_once(folder.root()) + tidy_folder_once(folder.records_dir()))
        lines << QStringLiteral("Removed %1 part files left by an earlier run").arg(removed);
    // A sheet that cannot be drawn costs only a log line; what was tidied above is still reported.
    try {
        if (sheet_out_of_date(save_dir)) {
            const SheetWritten written = rebuild_review_sheet(save_dir, language, {}, true);
            for (const QString &problem : written.problems)
                lines << QStringLiteral("Review sheet Err: %1").arg(problem);
            lines << QStringLiteral("Review sheet drawn again from the records: %1")
                         .arg(QDir::toNativeSeparators(written.path));
        }
    } catch (const std::exception &e) {
        lines << QStringLiteral("Review sheet Err: %1").arg(error_text(e));
    }
    return lines;
}

BatchLedger::BatchLedger(const QString &save_dir, const QString &language, const QStringList &names,
                         BatchKind kind)
    : folder_(save_dir), language_(language), kind_(kind)
{
    // This assigns the list, so it has to come before the lines appended below, which it would
    // otherwise overwrite.
    start_lines_ = prepare_output_folder(save_dir, language);
    if (kind != BatchKind::Fresh) {
        // Read against the batch's names: a record of another name moves
        // no picture of this batch.
        const RunFolder run = folder_.read_run(&names);
        // Names without an earlier picture get no entry, and decided() then leaves their new
        // picture's name alone.
        for (const QString &name : names) {
            const QString earlier = folder_.earlier_picture(run, name);
            if (!earlier.isEmpty())
                earlier_[name] = earlier;
        }
    }
    // If the recorder cannot be made, recorder_ stays null, and that is what the other methods
    // test to go on without records.
    try {
        recorder_ = std::make_unique<BatchRecorder>(folder_, language, int(names.size()), kind);
    } catch (const std::exception &e) {
        start_lines_ << QStringLiteral(
                            "Review sheet Err: the batch's records cannot be written (%1)")
                            .arg(error_text(e));
    }
    // With a null recorder_, record() returns before calling the lambda, so the pointer is not
    // followed.
    start_lines_ << record([&] { recorder_->listed(names); });
}

BatchLedger::~BatchLedger() = default;

QStringList BatchLedger::take_start_lines()
{
    return std::exchange(start_lines_, {});
}

QStringList BatchLedger::record(const std::function<void()> &write)
{
    if (!recorder_)
        return {};
    try {
        write();
    } catch (const std::exception &e) {
        // Only the first failed write is reported, whichever method made it. Later writes are
        // still tried, because recorder_ is kept.
        if (!record_failed_) {
            record_failed_ = true;
            return {QStringLiteral("Review sheet Err: %1").arg(error_text(e))};
        }
    }
    return {};
}

QStringList BatchLedger::decided(SheetEntry &entry,
                                 const std::optional<PictureChecks::Compared> &same)
{
    QStringList lines;
    if (entry.outcome == SheetEntry::Outcome::Saved) {
        const auto earlier = earlier_.find(entry.name);
        if (earlier != earlier_.end()) {
            // Copied first, because keep_earlier_picture() may change entry.file and the log line
            // needs both names.
            const QString saved_as = entry.file;
            try {
                const QString kept = keep_earlier_picture(folder_, earlier->second, entry);
                if (!kept.isEmpty())
                    lines << QStringLiteral("Earlier picture kept: %1; %2 is now %3")
                                 .arg(QDir::toNativeSeparators(kept), saved_as, entry.file);
            } catch (const std::exception &e) {
                lines
                    << QStringLiteral("Earlier picture Err(%1): %2").arg(entry.name, error_text(e));
            }
            // Dropped whether or not the renaming worked, so a name decided a second time does not
            // look for the same earlier picture again.
            earlier_.erase(earlier);
        }
    }
    // Counts each decided name, whatever its outcome and even without a recorder, so a mask's
    // number is the name's position: the third name gets 3 even if the first two had no mask.
    ++decided_;
    const bool said_same = std::any_of(entry.flag_reasons.begin(), entry.flag_reasons.end(),
                                       [](const Reason &r) { return r.code == ReasonCode::Same; });
    if (entry.outcome == SheetEntry::Outcome::Saved && said_same && same) {
        entry.ignored = same->left_out;
        if (recorder_) {
            const QString mask = OutputFolder::mask_name(recorder_->number(), decided_);
            QString why;
            // If no mask is written, entry.difference stays as it came and the entry is recorded
            // all the same.
            if (write_difference_mask(folder_.root(), same->picture, same->previous, same->left_out,
                                      mask, why))
                entry.difference = mask;
        }
    }
    // Recorded last, since the steps above may still change the entry's file, ignored regions and
    // mask name.
    return lines + record([&] { recorder_->decided(entry); });
}

QStringList BatchLedger::waited(const SheetWait &wait)
{
    return record([&] { recorder_->waited(wait); });
}

QStringList BatchLedger::begun_again(const QString &name, const QString &reason)
{
    return record([&] { recorder_->begun_again(name, reason); });
}

QStringList BatchLedger::end(bool stopped, const QStringList &not_reached)
{
    if (!recorder_)
        return {};
    QStringList lines;
    try {
        // The end goes into the records before the sheet is rebuilt from them. If this throws, no
        // sheet is drawn and sheet_path_ stays empty.
        recorder_->end(QDateTime::currentDateTime(), stopped, not_reached);
        const SheetWritten written = rebuild_review_sheet(
            folder_.root(), language_, {recorder_->number()}, kind_ != BatchKind::Fresh);
        for (const QString &problem : written.problems)
            lines << QStringLiteral("Review sheet Err: %1").arg(problem);
        sheet_path_ = QDir::toNativeSeparators(written.path);
        lines << QStringLiteral("Review sheet: %1").arg(sheet_path_);
    } catch (const std::exception &e) {
        lines << QStringLiteral("Review sheet Err: %1").arg(error_text(e));
    }
    return lines;
}
