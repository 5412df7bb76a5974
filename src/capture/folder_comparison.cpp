/*
 * Compares an output folder's displays with a baseline's on a thread of its own. It takes the
 * current displays first, then those only the baseline has, and passes each through
 * compare_display(), the recorder and the counts. Afterwards it closes the recorder, rebuilds the
 * sheet and emits compared() last, also after a stop or a sheet that failed. An interruption
 * request is looked at only between current displays.
 */
#include "capture/folder_comparison.h"

#include "records/compare_baseline.h"
#include "sheet/review_sheet.h"
#include "common/desktop_error.h"

#include <QDir>
#include <QFileInfo>

#include <exception>

FolderComparison::FolderComparison(const QString &save_dir,
                                   std::shared_ptr<const Baseline> baseline,
                                   const QString &language)
    : save_dir_(save_dir), baseline_(std::move(baseline)), language_(language)
{
}

void FolderComparison::run()
{
    emit log_msg(
        QStringLiteral("Compare with: %1").arg(QDir::toNativeSeparators(baseline_->folder)));
    const std::map<QString, RunDisplay> displays = read_run_displays(save_dir_);
    std::unique_ptr<ComparisonRecorder> recorder;
    try {
        recorder = open_comparison_records(save_dir_, baseline_->folder);
    } catch (const std::exception &e) {
        // The recorder stays null and the comparison goes on, with its counts and progress but
        // without records.
        emit log_msg(QStringLiteral("Compare Err: the comparison's records cannot be written (%1)")
                         .arg(error_text(e)));
    }
    const auto record = [&](const DisplayComparison &c) {
        if (!recorder)
            return;
        try {
            recorder->decided(c);
        } catch (const std::exception &e) {
            // Dropping the recorder after the first failed write means one log line rather than
            // one per display; later outcomes are counted but not recorded.
            emit log_msg(QStringLiteral("Compare Err: %1").arg(error_text(e)));
            recorder.reset();
        }
    };
    ComparisonCounts counts;
    int missing = 0;
    // The total covers names on either side once: 10 current displays and 2 found only in the
    // baseline make 12.
    for (const auto &d : baseline_->displays)
        missing += !displays.count(d.first);
    const int total = int(displays.size()) + missing;
    int done = 0;
    bool stopped = false;
    for (const auto &[name, now] : displays) {
        // Asked before a display is begun, so one already under way is still compared, recorded
        // and counted.
        if (isInterruptionRequested()) {
            stopped = true;
            break;
        }
        const auto before = baseline_->displays.find(name);
        // A display the baseline lacks is passed as nullopt for its earlier side; the loop below
        // does the reverse for those gone from the current run.
        const DisplayComparison c = compare_display(name,
                                                    before == baseline_->displays.end()
                                                        ? std::nullopt
                                                        : std::optional<RunDisplay>(before->second),
                                                    now);
        record(c);
        counts.add(c.outcome);
        if (c.outcome == ComparisonOutcome::Changed)
            emit log_msg(changed_log_line(c));
        emit progress(++done, total);
    }
    // After a stop the baseline's remaining displays are not gone through, so the counts cover
    // only what was compared.
    if (!stopped) {
        for (const auto &[name, before] : baseline_->displays) {
            if (displays.count(name))
                continue;
            const DisplayComparison c = compare_display(name, before, std::nullopt);
            record(c);
            counts.add(c.outcome);
            emit progress(++done, total);
        }
    }
    // Closes the comparison's records before the sheet is rebuilt from the folder's records.
    recorder.reset();
    const QString line = counts_line(QFileInfo(baseline_->folder).fileName(), counts);
    emit log_msg(line);
    try {
        const SheetWritten written = rebuild_review_sheet(save_dir_, language_, {}, false);
        for (const QString &problem : written.problems)
            emit log_msg(QStringLiteral("Review sheet Err: %1").arg(problem));
        emit log_msg(
            QStringLiteral("Review sheet: %1").arg(QDir::toNativeSeparators(written.path)));
    } catch (const std::exception &e) {
        emit log_msg(QStringLiteral("Review sheet Err: %1").arg(error_text(e)));
    }
    emit compared(line, stopped);
}
