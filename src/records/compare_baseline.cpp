/*
 * Reduces an output folder's batch records and pictures to one RunDisplay a name, and numbers,
 * opens and merges the comparison records kept in the same folder. A folder to compare against is
 * first checked, then read by the same helper that serves a run's own folder, so both sides are
 * built alike. A display just decided is built straight from its entry instead, without reading
 * the records again. Nothing is kept between calls.
 */
#include "records/compare_baseline.h"

#include "records/output_folder.h"

#include "records/batch_recorder.h"
#include "records/review_sheet_records.h"
#include "records/run_folder.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// Each display's latest attempt in the folder's records, with whether the
// folder had readable records at all.
std::map<QString, RunDisplay> displays_of(const OutputFolder &output, bool &readable)
{
    const RunFolder folder = output.read_run();
    readable = folder.has_records;
    std::map<QString, RunDisplay> displays;
    // A later batch overwrites an earlier one. A name saved in batch 1 and failed in batch 2 is
    // marked failed here, yet keeps the left_out and live of batch 1, since only a saved entry
    // replaces those.
    for (const int number : output.batch_numbers()) {
        QString why;
        read_batch_records(output.records(number), why, [&](SheetEntry &&e) {
            if (e.outcome == SheetEntry::Outcome::NotReached)
                return;
            RunDisplay &d = displays[e.name];
            d.failed = e.failed();
            if (e.outcome == SheetEntry::Outcome::Saved) {
                d.left_out = std::move(e.left_out);
                d.live = std::move(e.live);
            }
        });
    }
    // The current picture is the folder's, whatever attempt made it.
    for (auto &[name, d] : displays) {
        // Only names already found in the records get a path. One without a picture keeps an empty
        // path, which read_baseline counts as no picture.
        const auto picture = folder.pictures.find(name);
        if (picture != folder.pictures.end()) {
            d.path = QFileInfo(output.picture(picture->second)).absoluteFilePath();
            d.failed = false;
        }
    }
    return displays;
}

} // namespace

std::optional<Baseline> read_baseline(const QString &folder, const QString &current,
                                      BaselineRefusal &why)
{
    // The canonical path is empty for a folder that does not exist, and resolves links, so two
    // spellings of one folder compare equal below.
    const QString absolute = QFileInfo(folder).canonicalFilePath();
    if (absolute.isEmpty()) {
        why = BaselineRefusal::Missing;
        return std::nullopt;
    }
    if (!current.isEmpty() && absolute == QFileInfo(current).canonicalFilePath()) {
        why = BaselineRefusal::SameFolder;
        return std::nullopt;
    }
    const OutputFolder output = OutputFolder::open_read_only(absolute);
    if (!output.has_records_dir()) {
        why = BaselineRefusal::NotOutputFolder;
        return std::nullopt;
    }
    bool readable = false;
    Baseline baseline;
    baseline.folder = absolute;
    baseline.displays = displays_of(output, readable);
    // Tested before the pictures: unreadable records also yield no displays, and would otherwise
    // be reported as NoPictures.
    if (!readable) {
        why = BaselineRefusal::Damaged;
        return std::nullopt;
    }
    if (std::none_of(baseline.displays.begin(), baseline.displays.end(),
                     [](const auto &d) { return !d.second.path.isEmpty(); })) {
        why = BaselineRefusal::NoPictures;
        return std::nullopt;
    }
    return baseline;
}

std::map<QString, RunDisplay> read_run_displays(const QString &save_dir)
{
    bool readable = false;
    return displays_of(OutputFolder(save_dir), readable);
}

RunDisplay run_display_of(const QString &save_dir, const SheetEntry &entry, const QImage &picture)
{
    RunDisplay d;
    d.failed = entry.failed();
    if (entry.outcome == SheetEntry::Outcome::Saved) {
        d.path = QFileInfo(OutputFolder(save_dir).picture(entry.file)).absoluteFilePath();
        d.picture = picture;
        d.left_out = entry.left_out;
        d.live = entry.live;
    }
    return d;
}

std::unique_ptr<ComparisonRecorder> open_comparison_records(const QString &save_dir,
                                                            const QString &baseline_folder)
{
    const OutputFolder folder(save_dir);
    folder.make_records_dir();
    const std::vector<int> numbers = folder.comparison_numbers();
    // Counts on the last number being the highest; gaps are not filled, so 1, 2, 5 gives 6.
    const int next = numbers.empty() ? 1 : numbers.back() + 1;
    return std::make_unique<ComparisonRecorder>(folder.comparison(next), baseline_folder);
}

std::optional<RecordedComparison> latest_comparison(const QString &save_dir)
{
    const OutputFolder folder(save_dir);
    const std::vector<int> numbers = folder.comparison_numbers();
    std::vector<RecordedComparison> read;
    // Newest first, back to the first readable comparison against another baseline: for baselines
    // A, B, B only the last two are merged. Unreadable ones are skipped and do not end the search.
    for (auto n = numbers.rbegin(); n != numbers.rend(); ++n) {
        std::optional<RecordedComparison> one = read_comparison_records(folder.comparison(*n));
        if (!one)
            continue;
        if (!read.empty() && one->baseline_folder != read.front().baseline_folder)
            break;
        read.push_back(std::move(*one));
    }
    if (read.empty())
        return std::nullopt;
    // Each display's latest outcome, in the order first decided.
    RecordedComparison all;
    all.baseline_folder = read.front().baseline_folder;
    // The newest was read first, so back() is the oldest one merged.
    all.started = read.back().started;
    std::map<QString, size_t> at;
    // Oldest to newest, so a later outcome takes over the earlier one's place: x, y followed by a
    // new x gives the new x, then y.
    for (auto one = read.rbegin(); one != read.rend(); ++one)
        for (DisplayComparison &c : one->displays) {
            const auto found = at.find(c.name);
            if (found == at.end()) {
                at.emplace(c.name, all.displays.size());
                all.displays.push_back(std::move(c));
            } else {
                all.displays[found->second] = std::move(c);
            }
        }
    return all;
}
