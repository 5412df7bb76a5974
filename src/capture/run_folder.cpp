#include "capture/run_folder.h"

#include "capture/file_moves.h"
#include "capture/output_naming.h"
#include "capture/review_sheet.h"
#include "capture/review_sheet_records.h"
#include "common/desktop_error.h"

#include <QDir>
#include <QFileInfo>

#include <optional>
#include <set>

RunFolder read_run_folder(const QString &save_dir)
{
    RunFolder folder;
    const QDir save(save_dir);
    const QDir dir(save.filePath(REVIEW_RECORDS_DIR));
    const std::vector<int> numbers = recorded_batch_numbers(dir);
    for (const int number : numbers) {
        QString why;
        const std::optional<SheetBatch> batch =
            read_batch_records(dir.filePath(batch_records_name(number)), why, [&](SheetEntry &&e) {
                if (e.outcome == SheetEntry::Outcome::Saved && !e.file.isEmpty()) {
                    folder.claimed.insert(e.file);
                    if (QFileInfo::exists(save.filePath(e.file)))
                        folder.pictures[e.name] = e.file;
                }
            });
        folder.has_records = folder.has_records || batch.has_value();
    }
    return folder;
}

namespace {

// The names of the folder's current run whose latest attempt failed or was
// flagged, in the run's order. The run is its newest fresh batch and the
// continued and redone batches after it: a name a later batch of the run
// decided again counts as that batch has it, and one a later batch did not
// reach (stopped, or cut off) as it was before. Read newest first; a fresh
// batch alone keeps no name but those it gives back, and with `first_only`
// (which stops at the first such name) none but that one.
QStringList failed_or_flagged_of_run(const QString &save_dir, bool first_only)
{
    const QDir dir(QDir(save_dir).filePath(REVIEW_RECORDS_DIR));
    const std::vector<int> numbers = recorded_batch_numbers(dir);
    std::set<QString> decided_later;
    std::vector<QStringList> per_batch; // newest first
    for (auto number = numbers.rbegin(); number != numbers.rend(); ++number) {
        const QString records = dir.filePath(batch_records_name(*number));
        QStringList doubtful;
        QString why;
        const std::optional<SheetBatch> batch =
            read_batch_records(records, why, [&](SheetEntry &&e) {
                if (e.outcome == SheetEntry::Outcome::NotReached || decided_later.count(e.name) ||
                    !(e.failed() || !e.flags.isEmpty()) || (first_only && !doubtful.isEmpty()))
                    return;
                doubtful << std::move(e.name);
            });
        if (!batch)
            break;
        if (first_only && !doubtful.isEmpty())
            return doubtful;
        per_batch.push_back(std::move(doubtful));
        if (batch->kind.isEmpty() || batch->kind == QLatin1String("fresh"))
            break;
        // What this batch decided stands for those names in the batches
        // before it.
        read_batch_records(records, why, [&](SheetEntry &&e) {
            if (e.outcome != SheetEntry::Outcome::NotReached)
                decided_later.insert(std::move(e.name));
        });
    }
    QStringList names;
    for (auto it = per_batch.rbegin(); it != per_batch.rend(); ++it)
        names << *it;
    return names;
}

} // namespace

QStringList run_failed_or_flagged(const QString &save_dir)
{
    return failed_or_flagged_of_run(save_dir, false);
}

bool run_has_failed_or_flagged(const QString &save_dir)
{
    return !failed_or_flagged_of_run(save_dir, true).isEmpty();
}

QStringList names_without_picture(const RunFolder &folder, const QStringList &listed)
{
    QStringList names;
    for (const QString &name : listed) {
        if (!folder.pictures.count(name))
            names << name;
    }
    return names;
}

QString earlier_picture(const QString &save_dir, const RunFolder &folder, const QString &name)
{
    const auto recorded = folder.pictures.find(name);
    if (recorded != folder.pictures.end())
        return recorded->second;
    const QString unrecorded = display_stem(name) + QStringLiteral(".png");
    if (!folder.claimed.count(unrecorded) && QFileInfo::exists(QDir(save_dir).filePath(unrecorded)))
        return unrecorded;
    return QString();
}

QString keep_earlier_picture(const QString &save_dir, const QString &earlier, SheetEntry &entry)
{
    const QDir save(save_dir);
    if (earlier.isEmpty() || entry.file == earlier || !QFileInfo::exists(save.filePath(earlier)))
        return QString();
    if (!save.exists(EARLIER_ATTEMPTS_DIR) && !save.mkdir(EARLIER_ATTEMPTS_DIR))
        throw DesktopError(QStringLiteral("Cannot create %1")
                               .arg(QDir::toNativeSeparators(save.filePath(EARLIER_ATTEMPTS_DIR))));
    const QString stem = QFileInfo(earlier).completeBaseName();
    QString kept;
    for (int n = 1;; ++n) {
        kept = EARLIER_ATTEMPTS_DIR + QLatin1Char('/') + stem +
               QStringLiteral(".attempt-%1.png").arg(n);
        if (!QFileInfo::exists(save.filePath(kept)) && !QFileInfo(save.filePath(kept)).isSymLink())
            break;
    }
    // The earlier picture goes first, to a name that must be free; the new
    // one then takes its name, which is free by then.
    move_file_to_free_name(save.filePath(earlier), save.filePath(kept));
    move_file_to_free_name(save.filePath(entry.file), save.filePath(earlier));
    entry.file = earlier;
    return kept;
}
