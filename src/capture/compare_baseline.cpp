/*
 * Supplies both sides of a comparison and manages its record files. displays_of() folds a folder's
 * batch records into one RunDisplay per name and then lets the pictures present in the folder
 * decide path and failure; read_baseline() puts refusals in front of it, while read_run_displays()
 * takes whatever it finds. Comparison files are numbered upwards, and latest_comparison() relies
 * on that order to merge the newest ones made against the same folder.
 */
#include "capture/compare_baseline.h"

#include "capture/batch_recorder.h"
#include "capture/review_sheet.h"
#include "capture/review_sheet_records.h"
#include "capture/run_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

// The comparisons' numbers in the records folder, ascending.
std::vector<int> comparison_numbers(const QDir &dir)
{
    // Takes any number of digits: "compare-0012.jsonl" gives 12. A number of 0, or one too large
    // for int, converts to 0 and is skipped below.
    static const QRegularExpression name(QStringLiteral("^compare-(\\d+)\\.jsonl$"));
    std::vector<int> numbers;
    for (const QString &file : dir.entryList(QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch m = name.match(file);
        if (m.hasMatch() && m.captured(1).toInt() > 0)
            numbers.push_back(m.captured(1).toInt());
    }
    // Callers take the last number as the newest. Sorting by value matters past four digits, where
    // a listing by name would put 10000 before 9999.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// Each display's latest attempt in the folder's records, with whether the
// folder had readable records at all.
std::map<QString, RunDisplay> displays_of(const QString &save_dir, bool &readable)
{
    const RunFolder folder = read_run_folder(save_dir);
    readable = folder.has_records;
    std::map<QString, RunDisplay> displays;
    const QDir save(save_dir);
    const QDir dir(save.filePath(REVIEW_RECORDS_DIR));
    // Later entries overwrite earlier ones, so the result depends on the order in which
    // recorded_batch_numbers() gives the batches.
    for (const int number : recorded_batch_numbers(dir)) {
        QString why;
        read_batch_records(dir.filePath(batch_records_name(number)), why, [&](SheetEntry &&e) {
            // A name not reached was not attempted, so it neither creates a display nor replaces
            // an earlier attempt's outcome.
            if (e.outcome == SheetEntry::Outcome::NotReached)
                return;
            RunDisplay &d = displays[e.name];
            // Follows each attempt, while the regions below change only with a saved one: saved in
            // batch 1 and failed in batch 2 keeps batch 1's regions.
            d.failed = e.failed();
            if (e.outcome == SheetEntry::Outcome::Saved) {
                d.left_out = std::move(e.left_out);
                d.live = std::move(e.live);
            }
        });
    }
    // The current picture is the folder's, whatever attempt made it.
    for (auto &[name, d] : displays) {
        // A display whose last attempt failed but which still has a picture here counts as not
        // failed. Without a picture the path stays empty and the recorded failure stands.
        const auto picture = folder.pictures.find(name);
        if (picture != folder.pictures.end()) {
            d.path = save.absoluteFilePath(picture->second);
            d.failed = false;
        }
    }
    return displays;
}

} // namespace

QString comparison_records_name(int number)
{
    // Pads to at least four digits: 7 gives compare-0007.jsonl, and 12345 is written in full.
    return QStringLiteral("compare-%1.jsonl").arg(number, 4, 10, QLatin1Char('0'));
}

std::optional<Baseline> read_baseline(const QString &folder, const QString &current,
                                      BaselineRefusal &why)
{
    // Empty for a path that does not exist. Links and ".." are resolved, so one folder reached by
    // two paths compares equal below.
    const QString absolute = QFileInfo(folder).canonicalFilePath();
    if (absolute.isEmpty()) {
        why = BaselineRefusal::Missing;
        return std::nullopt;
    }
    if (!current.isEmpty() && absolute == QFileInfo(current).canonicalFilePath()) {
        why = BaselineRefusal::SameFolder;
        return std::nullopt;
    }
    const QDir records(QDir(absolute).filePath(REVIEW_RECORDS_DIR));
    if (!records.exists()) {
        why = BaselineRefusal::NotOutputFolder;
        return std::nullopt;
    }
    bool readable = false;
    Baseline baseline;
    baseline.folder = absolute;
    baseline.displays = displays_of(absolute, readable);
    if (!readable) {
        why = BaselineRefusal::Damaged;
        return std::nullopt;
    }
    // Also true when there are no displays at all, since none_of holds for an empty range.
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
    return displays_of(save_dir, readable);
}

RunDisplay run_display_of(const QString &save_dir, const SheetEntry &entry, const QImage &picture)
{
    RunDisplay d;
    d.failed = entry.failed();
    if (entry.outcome == SheetEntry::Outcome::Saved) {
        d.path = QDir(save_dir).absoluteFilePath(entry.file);
        d.picture = picture;
        d.left_out = entry.left_out;
        d.live = entry.live;
    }
    return d;
}

std::unique_ptr<ComparisonRecorder> open_comparison_records(const QString &save_dir,
                                                            const QString &baseline_folder)
{
    const QDir dir(records_folder(save_dir));
    const std::vector<int> numbers = comparison_numbers(dir);
    // Gaps are not filled: after 1, 2 and 5 comes 6, so the highest number stays the newest.
    const int next = numbers.empty() ? 1 : numbers.back() + 1;
    return std::make_unique<ComparisonRecorder>(dir.filePath(comparison_records_name(next)),
                                                baseline_folder);
}

std::optional<RecordedComparison> latest_comparison(const QString &save_dir)
{
    const QDir dir(QDir(save_dir).filePath(REVIEW_RECORDS_DIR));
    const std::vector<int> numbers = comparison_numbers(dir);
    std::vector<RecordedComparison> read;
    for (auto n = numbers.rbegin(); n != numbers.rend(); ++n) {
        std::optional<RecordedComparison> one =
            read_comparison_records(dir.filePath(comparison_records_name(*n)));
        // An unreadable file is passed over and does not end the walk to older ones.
        if (!one)
            continue;
        // Only the unbroken newest run against one baseline counts. With files 1 (A), 2 (B), 3 (A)
        // and 4 (A), it reads 4 and 3 and stops at 2, so 1 is left out.
        if (!read.empty() && one->baseline_folder != read.front().baseline_folder)
            break;
        read.push_back(std::move(*one));
    }
    if (read.empty())
        return std::nullopt;
    // Each display's latest outcome, in the order first decided.
    RecordedComparison all;
    all.baseline_folder = read.front().baseline_folder;
    // The list runs from newest to oldest, so this is the start of the oldest comparison merged.
    all.started = read.back().started;
    std::map<QString, size_t> at;
    // Goes from oldest to newest, so a later outcome replaces the earlier one in its place: P, Q
    // followed by Q, R gives P, the newer Q, R.
    for (auto one = read.rbegin(); one != read.rend(); ++one)
        for (DisplayComparison &c : one->displays) {
            const auto found = at.find(c.name);
            if (found == at.end()) {
                // The index is the size before the push, and the name must be read before c is
                // moved from.
                at.emplace(c.name, all.displays.size());
                all.displays.push_back(std::move(c));
            } else {
                all.displays[found->second] = std::move(c);
            }
        }
    return all;
}
