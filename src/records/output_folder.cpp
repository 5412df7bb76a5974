#include "records/output_folder.h"

#include "files/file_moves.h"
#include "files/output_naming.h"
#include "records/review_sheet_records.h"
#include "common/desktop_error.h"

#include <QDir>

#include <algorithm>
#include <QDirIterator>
#include <QFileInfo>

#include <optional>
#include <unordered_set>

OutputFolder::OutputFolder(const QString &root) : OutputFolder(root, false) {}

OutputFolder::OutputFolder(const QString &root, bool read_only)
    : root_(QDir::cleanPath(root)), read_only_(read_only)
{
}

OutputFolder OutputFolder::open_read_only(const QString &root)
{
    return OutputFolder(root, true);
}

void OutputFolder::require_writable() const
{
    if (read_only_)
        throw DesktopError(
            QStringLiteral("The folder %1 is only read").arg(QDir::toNativeSeparators(root_)));
}

QString OutputFolder::picture(const QString &file) const
{
    return QDir(root_).filePath(file);
}

QString OutputFolder::new_picture(const QString &display) const
{
    return unique_png_path(root_, display_stem(display));
}

bool OutputFolder::has_records_dir() const
{
    return QFileInfo(records_dir()).isDir();
}

QString OutputFolder::sheet() const
{
    return QDir(root_).filePath(REVIEW_SHEET_NAME);
}

QString OutputFolder::log_file() const
{
    return QDir(root_).filePath(CAPTURE_LOG_NAME);
}

QString OutputFolder::results_csv() const
{
    return QDir(root_).filePath(RESULTS_CSV_NAME);
}

QString OutputFolder::results_json() const
{
    return QDir(root_).filePath(RESULTS_JSON_NAME);
}

QString OutputFolder::records_dir() const
{
    return QDir(root_).filePath(REVIEW_RECORDS_DIR);
}

QString OutputFolder::records_name(int batch)
{
    return QStringLiteral("batch-%1.jsonl").arg(batch, 4, 10, QLatin1Char('0'));
}

QString OutputFolder::part_name(int batch)
{
    return QStringLiteral("batch-%1.html").arg(batch, 4, 10, QLatin1Char('0'));
}

QString OutputFolder::mask_name(int batch, int decided)
{
    return QStringLiteral("batch-%1-%2.same.png").arg(batch, 4, 10, QLatin1Char('0')).arg(decided);
}

QString OutputFolder::records(int batch) const
{
    return QDir(records_dir()).filePath(records_name(batch));
}

QString OutputFolder::part(int batch) const
{
    return QDir(records_dir()).filePath(part_name(batch));
}

QString OutputFolder::mask(const QString &mask_name) const
{
    return QDir(records_dir()).filePath(mask_name);
}

QString OutputFolder::mask_href(const QString &mask_name)
{
    return REVIEW_RECORDS_DIR + QLatin1Char('/') + mask_name;
}

QString OutputFolder::lock_file() const
{
    return QDir(records_dir()).filePath(QStringLiteral("writer.lock"));
}

QString OutputFolder::earlier_attempts_dir() const
{
    return QDir(root_).filePath(EARLIER_ATTEMPTS_DIR);
}

QString OutputFolder::earlier_attempt(const QString &stem, int n)
{
    return EARLIER_ATTEMPTS_DIR + QLatin1Char('/') + stem +
           QStringLiteral(".attempt-%1.png").arg(n);
}

QString OutputFolder::make_records_dir() const
{
    require_writable();
    const QDir dir(records_dir());
    if (dir.exists())
        return dir.path();
    if (!QDir(root_).exists())
        throw DesktopError(Reason{ReasonCode::FolderGone, {QDir::toNativeSeparators(root_)}});
    if (!QDir(root_).mkdir(REVIEW_RECORDS_DIR) && !dir.exists())
        throw DesktopError(
            QStringLiteral("Cannot create %1").arg(QDir::toNativeSeparators(dir.path())));
    try {
        set_file_hidden(dir.path(), true); // the dot hides it elsewhere
    } catch (const DesktopError &) {
        // Only its looks.
    }
    return dir.path();
}

void OutputFolder::make_earlier_attempts_dir() const
{
    require_writable();
    const QDir root(root_);
    if (!root.exists(EARLIER_ATTEMPTS_DIR) && !root.mkdir(EARLIER_ATTEMPTS_DIR))
        throw DesktopError(QStringLiteral("Cannot create %1")
                               .arg(QDir::toNativeSeparators(earlier_attempts_dir())));
}

QString OutputFolder::comparison(int number) const
{
    return QDir(records_dir())
        .filePath(QStringLiteral("compare-%1.jsonl").arg(number, 4, 10, QLatin1Char('0')));
}

std::vector<int> OutputFolder::comparison_numbers() const
{
    // "compare-<digits>.jsonl", told by hand: the batch's thread asks, and
    // a regular expression (a name filter too) used on a thread that ends
    // leaves a thread-local behind whose release faults under mingw.
    const QLatin1String head("compare-"), tail(".jsonl");
    std::vector<int> numbers;
    QDirIterator it(records_dir(), QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        const QString file = it.nextFileInfo().fileName();
        if (!file.startsWith(head) || !file.endsWith(tail) ||
            file.size() <= head.size() + tail.size())
            continue;
        const QStringView digits =
            QStringView(file).mid(head.size(), file.size() - head.size() - tail.size());
        if (std::all_of(digits.begin(), digits.end(),
                        [](QChar c) { return c >= u'0' && c <= u'9'; }))
            if (const int number = digits.toInt(); number > 0)
                numbers.push_back(number);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

std::vector<int> OutputFolder::batch_numbers() const
{
    return recorded_batch_numbers(QDir(records_dir()));
}

std::vector<int> OutputFolder::run_batch_numbers() const
{
    const std::vector<int> numbers = batch_numbers();
    std::vector<int> run;
    for (auto number = numbers.rbegin(); number != numbers.rend(); ++number) {
        QString kind;
        // Records that cannot be read (damaged, of another version) are
        // passed over: the run goes on to the batch before them.
        if (!read_batch_kind(records(*number), kind))
            continue;
        run.insert(run.begin(), *number);
        if (kind.isEmpty() || kind == QLatin1String("fresh"))
            break;
    }
    return run;
}

bool OutputFolder::is_picture_name_of(const QString &file, const QString &display)
{
    const QString stem = display_stem(display);
    static const QString png = QStringLiteral(".png");
    if (stem.isEmpty() || !file.startsWith(stem) || !file.endsWith(png) ||
        file.size() < stem.size() + png.size())
        return false;
    // A listed display has no folder part; a record's name may.
    if (display.contains(QLatin1Char('/')) || display.contains(QLatin1Char('\\')) ||
        display.contains(QLatin1Char(':')) || stem == QLatin1String("..") ||
        stem == QLatin1String("."))
        return false;
    const QStringView between =
        QStringView(file).mid(stem.size(), file.size() - stem.size() - png.size());
    if (between.isEmpty())
        return true;
    // "(n)": the number unique_png_path gives, without leading zeros.
    if (between.size() < 3 || between.front() != QLatin1Char('(') ||
        between.back() != QLatin1Char(')') || between.at(1) == QLatin1Char('0'))
        return false;
    for (const QChar c : between.mid(1, between.size() - 2))
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

namespace {

// A picture of the folder as the tool leaves it: a file directly in it, not
// a link to something elsewhere.
bool plain_picture_there(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink();
}

} // namespace

RunFolder OutputFolder::read_run(const QStringList *displays) const
{
    RunFolder run;
    std::unordered_set<QString> listed;
    if (displays)
        listed.insert(displays->begin(), displays->end());
    std::set<QString> foreign;
    const auto counts = [&](const QString &name) {
        if (!displays || listed.count(name))
            return true;
        if (foreign.insert(name).second)
            ++run.foreign_names;
        return false;
    };
    std::map<QString, QString> current_of; // picture file -> the display it is current for
    for (const int number : batch_numbers()) {
        QString why;
        RecordNotes notes;
        const std::optional<SheetBatch> batch = read_batch_records(
            records(number), why,
            [&](SheetEntry &&e) {
                const bool saved = e.outcome == SheetEntry::Outcome::Saved && !e.file.isEmpty();
                const bool its_own = saved && is_picture_name_of(e.file, e.name);
                // A picture is claimed by its record whatever the list: one
                // display's unrecorded picture is never taken from another
                // display of the same stem (P1.html and P1.htm).
                if (its_own)
                    run.claimed.insert(e.file);
                if (!counts(e.name) || !saved)
                    return;
                if (!its_own) {
                    ++run.foreign_pictures;
                    return;
                }
                if (!plain_picture_there(picture(e.file)))
                    return;
                // One display per picture: a later record giving the file to
                // another display takes it from the first.
                const auto owner = current_of.find(e.file);
                if (owner != current_of.end() && owner->second != e.name)
                    run.pictures.erase(owner->second);
                const auto earlier = run.pictures.find(e.name);
                if (earlier != run.pictures.end())
                    current_of.erase(earlier->second);
                current_of[e.file] = e.name;
                run.pictures[e.name] = e.file;
            },
            &notes);
        run.has_records = run.has_records || batch.has_value();
        run.damaged_lines += notes.damaged_lines;
        if (!batch && QFileInfo::exists(records(number)))
            run.problems
                << QStringLiteral("batch %1's records cannot be read (%2)").arg(number).arg(why);
    }
    // The run's failed and flagged, newest batch first: a name a later
    // batch decided again counts as that batch has it, one a later batch
    // did not reach (stopped, or cut off) as it was before.
    std::set<QString> decided_later;
    std::vector<QStringList> per_batch; // newest first
    const std::vector<int> numbers = run_batch_numbers();
    for (auto number = numbers.rbegin(); number != numbers.rend(); ++number) {
        QStringList doubtful;
        std::set<QString> decided_here;
        QString why;
        const std::optional<SheetBatch> batch =
            read_batch_records(records(*number), why, [&](SheetEntry &&e) {
                if (e.outcome == SheetEntry::Outcome::NotReached || !counts(e.name))
                    return;
                if (!decided_later.count(e.name) && (e.failed() || !e.flags.isEmpty()))
                    doubtful << e.name;
                decided_here.insert(std::move(e.name));
            });
        if (!batch)
            continue;
        per_batch.push_back(std::move(doubtful));
        decided_later.merge(decided_here);
    }
    for (auto it = per_batch.rbegin(); it != per_batch.rend(); ++it)
        run.failed_or_flagged << *it;
    return run;
}

bool OutputFolder::run_has_failed_or_flagged() const
{
    std::unordered_set<size_t> decided_later;
    const std::vector<int> numbers = run_batch_numbers();
    for (auto number = numbers.rbegin(); number != numbers.rend(); ++number) {
        bool found = false;
        std::vector<size_t> decided_here;
        QString why;
        const std::optional<SheetBatch> batch =
            read_batch_records(records(*number), why, [&](SheetEntry &&e) {
                if (found || e.outcome == SheetEntry::Outcome::NotReached)
                    return;
                const size_t key = qHash(e.name);
                if (!decided_later.count(key) && (e.failed() || !e.flags.isEmpty()))
                    found = true;
                if (number + 1 != numbers.rend())
                    decided_here.push_back(key);
            });
        if (!batch)
            continue;
        if (found)
            return true;
        decided_later.insert(decided_here.begin(), decided_here.end());
    }
    return false;
}

QString OutputFolder::earlier_picture(const RunFolder &run, const QString &name) const
{
    const auto recorded = run.pictures.find(name);
    if (recorded != run.pictures.end())
        return recorded->second;
    const QString unrecorded = display_stem(name) + QStringLiteral(".png");
    if (is_picture_name_of(unrecorded, name) && !run.claimed.count(unrecorded) &&
        plain_picture_there(picture(unrecorded)))
        return unrecorded;
    return QString();
}

QString records_count_text(int count)
{
    return count == 1 ? QStringLiteral("1 record names")
                      : QStringLiteral("%1 records name").arg(count);
}
