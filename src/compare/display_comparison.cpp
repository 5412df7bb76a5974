/*
 * Decides how a display differs between two runs, and writes and reads those decisions as lines of
 * JSON. compare_display() settles the cases that need no pictures first, then loads both pictures
 * and searches them for changes outside the regions either run excludes. ComparisonRecorder
 * appends one line per decision after a head line, and read_comparison_records() rebuilds the same
 * structures from such a file. Outcome keys and rectangle arrays are shared by both directions, so
 * a change to either form also affects files already written.
 */
#include "compare/display_comparison.h"

#include "compare/picture_difference.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <stdexcept>

namespace {

// Indexed by the value of ComparisonOutcome, so the order must follow the enum. The reader passes
// over lines with a key it does not find here, so renaming one drops those lines of older records.
const char *const KEYS[] = {"unchanged", "changed",      "new",
                            "missing",   "size-changed", "not-compared"};

QJsonArray rects_array(const std::vector<QRect> &rects)
{
    QJsonArray array;
    for (const QRect &r : rects)
        array.append(QJsonArray{r.x(), r.y(), r.width(), r.height()});
    return array;
}

// Entries that are not four long or have no positive width and height are dropped: [10,20,0,5] is
// skipped, [10,20,1,5] is kept. Coordinates may be negative.
std::vector<QRect> rects_of(const QJsonArray &array)
{
    std::vector<QRect> rects;
    for (const QJsonValue &v : array) {
        const QJsonArray r = v.toArray();
        if (r.size() == 4 && r[2].toInt() > 0 && r[3].toInt() > 0)
            rects.emplace_back(r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt());
    }
    return rects;
}

// Prefers the picture in memory and decodes the file only without one. On failure it returns a
// null image and sets `why` to the file name and the reader's error; otherwise `why` is untouched.
QImage picture_of(const RunDisplay &display, QString &why)
{
    if (!display.picture.isNull())
        return display.picture;
    QImageReader reader(display.path);
    QImage picture = reader.read();
    if (picture.isNull())
        why =
            QStringLiteral("%1: %2").arg(QFileInfo(display.path).fileName(), reader.errorString());
    return picture;
}

} // namespace

const char *comparison_outcome_key(ComparisonOutcome outcome)
{
    return KEYS[int(outcome)];
}

std::optional<ComparisonOutcome> comparison_outcome_from(const QString &key)
{
    for (int i = 0; i < int(std::size(KEYS)); ++i)
        if (key == QLatin1String(KEYS[i]))
            return ComparisonOutcome(i);
    return std::nullopt;
}

// The checks run from cheapest to dearest and each returns early, so share and places are filled
// only after a real pixel comparison. With neither side given the result is Missing.
DisplayComparison compare_display(const QString &name, const std::optional<RunDisplay> &baseline,
                                  const std::optional<RunDisplay> &now)
{
    DisplayComparison c;
    c.name = name;
    if (baseline)
        c.baseline_path = baseline->path;
    if (now)
        c.path = now->path;
    if (!now) {
        c.outcome = ComparisonOutcome::Missing;
        return c;
    }
    // Without a baseline there is nothing to compare with, but a failed attempt is not reported as
    // New, since it has no valid result to show.
    if (!baseline) {
        c.outcome = now->failed ? ComparisonOutcome::NotCompared : ComparisonOutcome::New;
        if (now->failed)
            c.why = QStringLiteral("failed in this run");
        return c;
    }
    // This run may have its picture only in memory, so an empty path alone does not count as a
    // failure here. When both runs failed, the reason names this run.
    if (baseline->failed || baseline->path.isEmpty() || now->failed ||
        (now->path.isEmpty() && now->picture.isNull())) {
        c.outcome = ComparisonOutcome::NotCompared;
        c.why = now->failed || (now->path.isEmpty() && now->picture.isNull())
                    ? QStringLiteral("failed in this run")
                    : QStringLiteral("failed in the baseline");
        return c;
    }
    const QImage before = picture_of(*baseline, c.why);
    // Skipped when the baseline's picture could not be read, which saves a decode and keeps the
    // first error in `why`.
    const QImage after = before.isNull() ? QImage() : picture_of(*now, c.why);
    if (before.isNull() || after.isNull()) {
        c.outcome = ComparisonOutcome::NotCompared;
        return c;
    }
    // Pictures of different sizes have no pixel-to-pixel match, so they get an outcome of their
    // own without share or places.
    if (before.size() != after.size()) {
        c.outcome = ComparisonOutcome::SizeChanged;
        return c;
    }
    // A region excluded in either run is excluded from both pictures: a window that covered a spot
    // only in the baseline would otherwise show up as a change.
    for (const std::vector<QRect> *rects :
         {&baseline->left_out, &baseline->live, &now->left_out, &now->live})
        c.left_out.insert(c.left_out.end(), rects->begin(), rects->end());
    c.left_out = merged_rects(std::move(c.left_out));
    const PictureDifference difference = find_changes(before, after, c.left_out);
    c.outcome = difference.changed() ? ComparisonOutcome::Changed : ComparisonOutcome::Unchanged;
    c.share = difference.share;
    c.places = difference.places;
    return c;
}

QString share_percent(double share)
{
    // One label's text is a few thousandths of a percent: shown as such,
    // not rounded to nothing.
    const double percent = share * 100.0;
    // From a tenth of a percent up, one decimal is enough; below it three are used, so a share of
    // 0.0005 gives "0.050". An exact zero gives "0.0".
    return QString::number(percent, 'f', percent >= 0.1 || percent == 0.0 ? 1 : 3);
}

QString changed_log_line(const DisplayComparison &c)
{
    const int places = int(c.places.size());
    return QStringLiteral("Changed(%1): %2% in %3 %4")
        .arg(c.name, share_percent(c.share))
        .arg(places)
        .arg(places == 1 ? QStringLiteral("place") : QStringLiteral("places"));
}

void ComparisonCounts::add(ComparisonOutcome outcome)
{
    switch (outcome) {
    case ComparisonOutcome::Changed:
        ++changed;
        break;
    case ComparisonOutcome::New:
        ++added;
        break;
    case ComparisonOutcome::Missing:
        ++missing;
        break;
    case ComparisonOutcome::Unchanged:
        ++unchanged;
        break;
    case ComparisonOutcome::SizeChanged:
        ++size_changed;
        break;
    case ComparisonOutcome::NotCompared:
        ++not_compared;
        break;
    }
}

int ComparisonCounts::total() const
{
    return changed + added + missing + unchanged + size_changed + not_compared;
}

// The changed and unchanged counts appear even at zero; the other kinds only when they occurred.
QString counts_line(const QString &baseline_name, const ComparisonCounts &n)
{
    QStringList parts{QStringLiteral("%1 changed").arg(n.changed)};
    if (n.size_changed)
        parts << QStringLiteral("%1 size changed").arg(n.size_changed);
    if (n.added)
        parts << QStringLiteral("%1 new").arg(n.added);
    if (n.missing)
        parts << QStringLiteral("%1 missing").arg(n.missing);
    parts << QStringLiteral("%1 unchanged").arg(n.unchanged);
    if (n.not_compared)
        parts << QStringLiteral("%1 not compared").arg(n.not_compared);
    return QStringLiteral("Changes since %1: %2")
        .arg(baseline_name, parts.join(QStringLiteral(", ")));
}

QByteArray rects_json(const std::vector<QRect> &rects)
{
    return QJsonDocument(rects_array(rects)).toJson(QJsonDocument::Compact);
}

std::vector<QRect> rects_from_json(const QJsonArray &json)
{
    return rects_of(json);
}

ComparisonRecorder::ComparisonRecorder(const QString &path, const QString &baseline_folder)
    : file_(path)
{
    // Append keeps what the file already holds, where WriteOnly alone would empty it.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append))
        throw std::runtime_error(QStringLiteral("%1: %2")
                                     .arg(QDir::toNativeSeparators(path), file_.errorString())
                                     .toStdString());
    const QByteArray head =
        QJsonDocument(
            QJsonObject{{"baseline", baseline_folder},
                        {"started", QDateTime::currentDateTime().toString(Qt::ISODateWithMs)}})
            .toJson(QJsonDocument::Compact) +
        '\n';
    // A short write or a failed flush throws from the constructor, so a recorder that exists has
    // its head line in the file.
    if (file_.write(head) != head.size() || !file_.flush())
        throw std::runtime_error(file_.errorString().toStdString());
}

void ComparisonRecorder::decided(const DisplayComparison &c)
{
    // Fields without content are left out of the line; the reader turns an absent field into an
    // empty string, 0 or an empty list, so nothing is lost.
    QJsonObject line{{"name", c.name}, {"outcome", comparison_outcome_key(c.outcome)}};
    if (!c.baseline_path.isEmpty())
        line.insert("baseline_file", c.baseline_path);
    if (!c.path.isEmpty())
        line.insert("file", c.path);
    if (c.outcome == ComparisonOutcome::Changed) {
        line.insert("share", c.share);
        line.insert("places", rects_array(c.places));
    }
    if (!c.left_out.empty())
        line.insert("left_out", rects_array(c.left_out));
    if (!c.why.isEmpty())
        line.insert("why", c.why);
    // Each line reaches the system at once, as the batch's own records do.
    const QByteArray bytes = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    if (file_.write(bytes) != bytes.size() || !file_.flush())
        throw std::runtime_error(file_.errorString().toStdString());
}

std::optional<RecordedComparison> read_comparison_records(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonObject head = QJsonDocument::fromJson(file.readLine(), &error).object();
    if (error.error != QJsonParseError::NoError || !head.value("baseline").isString())
        return std::nullopt;
    RecordedComparison recorded;
    recorded.baseline_folder = head.value("baseline").toString();
    // A missing or unreadable start time gives an invalid QDateTime and does not reject the file;
    // only the baseline's name is required.
    recorded.started = QDateTime::fromString(head.value("started").toString(), Qt::ISODateWithMs);
    while (!file.atEnd()) {
        const QJsonObject line = QJsonDocument::fromJson(file.readLine(), &error).object();
        // A last line cut off midway fails to parse and is skipped here, while the lines before it
        // are kept.
        if (error.error != QJsonParseError::NoError)
            continue;
        const std::optional<ComparisonOutcome> outcome =
            comparison_outcome_from(line.value("outcome").toString());
        // Name and outcome are the two fields a record cannot do without; the rest fall back to
        // their defaults.
        if (!outcome || !line.value("name").isString())
            continue;
        DisplayComparison c;
        c.name = line.value("name").toString();
        c.outcome = *outcome;
        c.baseline_path = line.value("baseline_file").toString();
        c.path = line.value("file").toString();
        c.share = line.value("share").toDouble();
        c.places = rects_of(line.value("places").toArray());
        c.left_out = rects_of(line.value("left_out").toArray());
        c.why = line.value("why").toString();
        recorded.displays.push_back(std::move(c));
    }
    return recorded;
}
