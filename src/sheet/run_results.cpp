#include "sheet/run_results.h"

#include "records/output_folder.h"

#include "sheet/review_sheet.h"
#include "records/review_sheet_records.h"
#include "files/whole_file.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <map>
#include <optional>

namespace {

// What the newest-first pass learns of a display for the second pass.
struct Latest {
    int decided_batch = 0; // its latest decided attempt's batch; 0 when never decided
    int listed_batch = 0;  // the latest batch that listed it
    int attempts = 0;      // decided attempts over the run
    bool written = false;
};

QStringList reasons_of(const SheetEntry &e)
{
    QStringList reasons;
    if (!e.error.isEmpty())
        reasons << e.error;
    reasons << e.flags;
    return reasons;
}

QString iso(const QDateTime &t)
{
    return t.isValid() ? t.toString(Qt::ISODate) : QString();
}

// A field as a spreadsheet reads it back: always quoted, quotes doubled.
// A display's name or a window's title that begins like a formula (=, +,
// -, @, a tab or a carriage return) is opened by a spreadsheet as one and
// run: such a field is made text by a leading apostrophe, as spreadsheets
// write it themselves. results.json keeps every text as it is.
QString csv_field(const QString &text)
{
    static const QString formula_start = QStringLiteral("=+-@\t\r");
    QString quoted = !text.isEmpty() && formula_start.contains(text.front()) ? u'\'' + text : text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Text into a file in bounded pieces: a run of any length is written
// without holding its rows.
class Out
{
public:
    explicit Out(const QString &path) : file_(path) {}
    void operator<<(const QByteArray &bytes)
    {
        buffer_ += bytes;
        if (buffer_.size() >= 256 * 1024)
            flush();
    }
    void commit()
    {
        flush();
        file_.commit(true);
    }

private:
    void flush()
    {
        file_.write(buffer_.constData(), size_t(buffer_.size()));
        buffer_.resize(0);
    }
    WholeFileWriter file_;
    QByteArray buffer_;
};

} // namespace

RunSummary write_run_results(const OutputFolder &folder)
{
    RunSummary summary;
    std::map<int, SheetBatch> heads; // the run's batches without their entries
    for (const int number : folder.run_batch_numbers()) {
        QString why;
        const std::optional<SheetBatch> batch =
            read_batch_records(folder.records(number), why, [](SheetEntry &&) {});
        if (!batch)
            continue;
        heads.emplace(number, *batch);
        summary.batches.push_back(number);
    }
    // Only the names of the batches after the run's first are kept: a run
    // of one long fresh batch is written in constant memory.
    std::map<QString, Latest> latest;
    for (size_t i = summary.batches.size(); i-- > 1;) {
        const int number = summary.batches[i];
        QString why;
        read_batch_records(folder.records(number), why, [&](SheetEntry &&e) {
            Latest &l = latest[e.name];
            l.listed_batch = std::max(l.listed_batch, number);
            if (e.outcome != SheetEntry::Outcome::NotReached) {
                ++l.attempts;
                l.decided_batch = std::max(l.decided_batch, number);
            }
        });
    }

    Out csv(folder.results_csv());
    Out json(folder.results_json());
    csv << QByteArray("\xEF\xBB\xBF"
                      "name,status,outcome,picture,reasons,attempts,batch,batch_started,"
                      "batch_ended\r\n");
    json << QByteArray("{\n\"displays\": [");
    bool first = true;
    for (const int number : summary.batches) {
        const SheetBatch &head = heads.at(number);
        QString why;
        const bool run_start = number == summary.batches.front();
        read_batch_records(folder.records(number), why, [&](SheetEntry &&e) {
            const bool decided = e.outcome != SheetEntry::Outcome::NotReached;
            Latest alone; // a name of the run's first batch alone
            const auto found = latest.find(e.name);
            Latest &l = found != latest.end() ? found->second : alone;
            if (run_start) {
                // Later batches' rows count this attempt too.
                l.attempts += decided;
                if (found == latest.end())
                    l.listed_batch = number;
                if (decided && !l.decided_batch)
                    l.decided_batch = number;
            }
            const int chosen = l.decided_batch ? l.decided_batch : l.listed_batch;
            if (l.written || chosen != number || (l.decided_batch && !decided))
                return;
            l.written = found != latest.end();
            const char *status = e.status_key();
            ++summary.displays;
            const QString kind = QLatin1String(status);
            (kind == QLatin1String("clean")     ? summary.clean
             : kind == QLatin1String("flagged") ? summary.flagged
             : kind == QLatin1String("failed")  ? summary.failed
                                                : summary.not_reached)++;
            const QStringList reasons = reasons_of(e);
            const QString picture = e.outcome == SheetEntry::Outcome::Saved ? e.file : QString();
            csv << (QStringList{csv_field(e.name), csv_field(kind),
                                csv_field(QLatin1String(sheet_outcome_key(e.outcome))),
                                csv_field(picture), csv_field(reasons.join(QStringLiteral("; "))),
                                QString::number(l.attempts), QString::number(number),
                                csv_field(iso(head.started)), csv_field(iso(head.ended))}
                        .join(QLatin1Char(',')) +
                    QStringLiteral("\r\n"))
                       .toUtf8();
            const QJsonObject row{{"name", e.name},
                                  {"status", kind},
                                  {"outcome", QLatin1String(sheet_outcome_key(e.outcome))},
                                  {"picture", picture},
                                  {"reasons", QJsonArray::fromStringList(reasons)},
                                  {"attempts", l.attempts},
                                  {"batch", number},
                                  {"batch_started", iso(head.started)},
                                  {"batch_ended", iso(head.ended)}};
            json << (first ? QByteArray("\n") : QByteArray(",\n")) +
                        QJsonDocument(row).toJson(QJsonDocument::Compact);
            first = false;
        });
    }
    QJsonArray batches;
    for (const int number : summary.batches)
        batches.append(number);
    const QJsonObject totals{{"batches", batches},       {"displays", summary.displays},
                             {"clean", summary.clean},   {"flagged", summary.flagged},
                             {"failed", summary.failed}, {"not_reached", summary.not_reached}};
    json << "\n],\n\"run\": " + QJsonDocument(totals).toJson(QJsonDocument::Compact) + "\n}\n";
    csv.commit();
    json.commit();
    return summary;
}
