#include "records/review_sheet_records.h"

#include "records/output_folder.h"
#include "records/review_sheet_reasons.h"
#include "files/whole_file.h"
#include "compare/display_comparison.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QDirIterator>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// The records' version this tool writes (its head has no "version" key);
// a later one may mean something else by the same keys.
constexpr qint64 RECORDS_VERSION = 1;

enum class LineRead { Line, TooLong, End };

// One line of at most `max` bytes. A longer one is read past in pieces and
// never held whole, so a damaged or hostile file costs no more memory than
// a good one.
LineRead read_line(QIODevice &file, QByteArray &line, qint64 max = MAX_RECORD_LINE)
{
    line = file.readLine(max);
    if (line.isEmpty() && file.atEnd())
        return LineRead::End;
    if (line.endsWith('\n') || file.atEnd())
        return LineRead::Line;
    QByteArray rest;
    do
        rest = file.readLine(64 * 1024);
    while (!rest.isEmpty() && !rest.endsWith('\n'));
    line.clear();
    return LineRead::TooLong;
}

// Each name once a batch, by a 64-bit hash of it in an open table: a set
// of the names themselves, or of nodes, would cost a long batch megabytes
// at its end; this costs 16 bytes a name at most.
class SeenNames
{
public:
    // False when the name was seen before.
    bool insert(const QString &name)
    {
        std::uint64_t key = qHash(name, size_t(0x6b656c76));
        key = key * 0x9e3779b97f4a7c15ull + 1; // never 0, the empty slot
        if (key == 0)
            key = 1;
        if ((count_ + 1) * 2 > slots_.size())
            grow();
        if (!place(slots_, key))
            return false;
        ++count_;
        return true;
    }

private:
    static bool place(std::vector<std::uint64_t> &table, std::uint64_t key)
    {
        const size_t mask = table.size() - 1;
        for (size_t at = size_t(key ^ (key >> 29)) & mask;; at = (at + 1) & mask) {
            if (table[at] == key)
                return false;
            if (table[at] == 0) {
                table[at] = key;
                return true;
            }
        }
    }
    void grow()
    {
        std::vector<std::uint64_t> bigger(std::max<size_t>(64, slots_.size() * 2), 0);
        for (const std::uint64_t key : slots_)
            if (key)
                place(bigger, key);
        slots_.swap(bigger);
    }

    std::vector<std::uint64_t> slots_;
    size_t count_ = 0;
};

bool acceptable_name(const QString &name)
{
    return !name.isEmpty() && name.size() <= MAX_RECORDED_NAME;
}

SheetEntry::Outcome outcome_from(const QString &key)
{
    if (key == QLatin1String("saved"))
        return SheetEntry::Outcome::Saved;
    if (key == QLatin1String("type-failed"))
        return SheetEntry::Outcome::TypeFailed;
    if (key == QLatin1String("capture-failed"))
        return SheetEntry::Outcome::CaptureFailed;
    return SheetEntry::Outcome::NotReached;
}

// A reason's code as the records keep it: ["same", "P102.htm", "99.6"].
// A message of the system has none: its text is the record's English.
QJsonArray reason_array(const Reason &reason)
{
    QJsonArray array{reason_key(reason.code)};
    for (const QString &arg : reason.args)
        array.append(arg);
    return array;
}

// None for a code this version does not know (or none at all): the
// English stands for it.
std::optional<Reason> reason_from(const QJsonArray &array)
{
    const std::optional<ReasonCode> code =
        array.isEmpty() ? std::nullopt : reason_code_of_key(array.first().toString());
    if (!code)
        return std::nullopt;
    Reason reason{*code, {}};
    for (qsizetype i = 1; i < array.size(); ++i)
        reason.args << array.at(i).toString();
    return reason;
}

QJsonObject wait_object(const SheetWait &w)
{
    QJsonObject object{{"started", w.started.toString(Qt::ISODateWithMs)},
                       {"seconds", w.seconds},
                       {"reason", w.reason}};
    if (w.reason_code && w.reason_code->code != ReasonCode::Message)
        object.insert("reason_code", reason_array(*w.reason_code));
    return object;
}

// A JSON string, written by hand: a QJsonObject per entry costs more than
// the rest of the entry's line.
void add_json_string(QByteArray &out, const QString &text)
{
    out += '"';
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void add_reason(QByteArray &out, const Reason &reason)
{
    out += '[';
    if (reason.code != ReasonCode::Message) {
        add_json_string(out, reason_key(reason.code));
        for (const QString &arg : reason.args) {
            out += ',';
            add_json_string(out, arg);
        }
    }
    out += ']';
}

void add_entry_line(QByteArray &out, const SheetEntry &e)
{
    const std::vector<Reason> &flag_reasons = e.flag_reasons;
    const std::optional<Reason> &error_reason = e.error_reason;
    out += "{\"name\":";
    add_json_string(out, e.name);
    out += ",\"outcome\":\"";
    out += sheet_outcome_key(e.outcome);
    out += '"';
    if (!e.file.isEmpty()) {
        out += ",\"file\":";
        add_json_string(out, e.file);
    }
    if (e.width > 0 && e.height > 0)
        out += ",\"width\":" + QByteArray::number(e.width) +
               ",\"height\":" + QByteArray::number(e.height);
    if (!e.error.isEmpty()) {
        out += ",\"error\":";
        add_json_string(out, e.error);
    }
    if (!e.flags.isEmpty()) {
        out += ",\"flags\":[";
        for (qsizetype i = 0; i < e.flags.size(); ++i) {
            if (i)
                out += ',';
            add_json_string(out, e.flags[i]);
        }
        out += ']';
        if (flag_reasons.size() == size_t(e.flags.size()) &&
            std::any_of(flag_reasons.begin(), flag_reasons.end(),
                        [](const Reason &r) { return r.code != ReasonCode::Message; })) {
            out += ",\"flag_codes\":[";
            for (size_t i = 0; i < flag_reasons.size(); ++i) {
                if (i)
                    out += ',';
                add_reason(out, flag_reasons[i]);
            }
            out += ']';
        }
    }
    if (error_reason && error_reason->code != ReasonCode::Message) {
        out += ",\"error_code\":";
        add_reason(out, *error_reason);
    }
    if (!e.difference.isEmpty()) {
        out += ",\"difference\":";
        add_json_string(out, e.difference);
    }
    if (!e.ignored.empty())
        out += ",\"ignored\":" + rects_json(e.ignored);
    if (!e.left_out.empty())
        out += ",\"left_out\":" + rects_json(e.left_out);
    if (!e.live.empty())
        out += ",\"live\":" + rects_json(e.live);
    out += "}\n";
}

SheetWait wait_from(const QJsonObject &w)
{
    SheetWait wait{QDateTime::fromString(w.value("started").toString(), Qt::ISODateWithMs),
                   w.value("seconds").toDouble(), w.value("reason").toString(), std::nullopt};
    if (w.value("reason_code").isArray())
        wait.reason_code = reason_from(w.value("reason_code").toArray());
    add_earlier_reason(wait);
    return wait;
}

SheetEntry entry_from(const QJsonObject &e)
{
    SheetEntry entry;
    entry.name = e.value("name").toString();
    entry.outcome = outcome_from(e.value("outcome").toString());
    entry.file = e.value("file").toString();
    entry.width = e.value("width").toInt();
    entry.height = e.value("height").toInt();
    entry.error = e.value("error").toString();
    for (const QJsonValue &f : e.value("flags").toArray())
        entry.flags << f.toString();
    const QJsonArray codes = e.value("flag_codes").toArray();
    if (codes.size() == entry.flags.size())
        for (qsizetype i = 0; i < codes.size(); ++i)
            entry.flag_reasons.push_back(
                reason_from(codes.at(i).toArray()).value_or(Reason::message(entry.flags.at(i))));
    if (e.value("error_code").isArray())
        entry.error_reason = reason_from(e.value("error_code").toArray());
    add_earlier_reasons(entry);
    entry.difference = e.value("difference").toString();
    entry.ignored = rects_from_json(e.value("ignored").toArray());
    entry.left_out = rects_from_json(e.value("left_out").toArray());
    entry.live = rects_from_json(e.value("live").toArray());
    return entry;
}

QByteArray compact_line(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// Records written a line at a time as the batch went: the head names the
// batch's size, each later line is a decided name, a wait, a name begun
// again, or the end. A batch without its end line was cut off (the
// process ended mid-batch).
SheetBatch read_appended_records(QFile &file, const QJsonObject &head, const EntrySink &sink,
                                 RecordNotes *notes)
{
    SheetBatch batch;
    batch.language = head.value("language").toString();
    batch.started = QDateTime::fromString(head.value("started").toString(), Qt::ISODateWithMs);
    batch.listed = int(head.value("names").toInteger());
    batch.kind = head.value("kind").toString();
    // The batch's names, when its records list them: a batch that was cut
    // off shows the names it did not reach too.
    // Where they are, read only when the batch has no end line: a batch
    // that ended has its names as entries.
    std::vector<qint64> listed_at;
    QString last_decided;
    qsizetype decided = 0;
    SeenNames seen;
    static const QByteArray listed_key = "{\"listed\":";
    QByteArray line;
    for (;;) {
        const qint64 at = file.pos();
        const LineRead read = read_line(file, line);
        if (read == LineRead::End)
            break;
        if (read == LineRead::TooLong) {
            if (notes)
                ++notes->damaged_lines;
            continue;
        }
        if (line.startsWith(listed_key)) {
            listed_at.push_back(at);
            continue;
        }
        QJsonParseError error{};
        const QJsonObject record = QJsonDocument::fromJson(line, &error).object();
        // A line cut short (by a process that ended in the middle of it,
        // or a full disk) costs that line only. An empty line is what ends
        // a line cut short before the next.
        if (error.error != QJsonParseError::NoError) {
            if (notes && !line.trimmed().isEmpty())
                ++notes->damaged_lines;
            continue;
        }
        if (record.contains("name")) {
            SheetEntry entry = entry_from(record);
            if (!acceptable_name(entry.name)) {
                if (notes)
                    ++notes->damaged_lines;
                continue;
            }
            if (!seen.insert(entry.name)) {
                if (notes)
                    ++notes->duplicate_lines;
                continue;
            }
            if (!batch.ended.isValid()) {
                last_decided = entry.name;
                ++decided;
            }
            if (sink)
                sink(std::move(entry));
            else
                batch.entries.push_back(std::move(entry));
        } else if (record.contains("wait")) {
            batch.waits.push_back(wait_from(record.value("wait").toObject()));
        } else if (record.contains("ended")) {
            batch.ended =
                QDateTime::fromString(record.value("ended").toString(), Qt::ISODateWithMs);
            batch.stopped = record.value("stopped").toBool();
            if (!batch.ended.isValid())
                batch.ended = batch.started; // an end line always ends the batch
        }
        // "redone" lines tell the log's story of a name begun again; the
        // sheet shows the name once, as it was decided.
    }
    QStringList listed;
    if (!batch.ended.isValid()) {
        SeenNames listed_once;
        for (const qint64 at : listed_at) {
            if (!file.seek(at) || read_line(file, line) != LineRead::Line)
                break;
            for (const QJsonValue &value :
                 QJsonDocument::fromJson(line).object().value("listed").toArray()) {
                QString name = value.toString();
                if (acceptable_name(name) && listed_once.insert(name))
                    listed << std::move(name);
            }
        }
    }
    if (!listed.isEmpty()) {
        // The names are decided in their order: those after the last one
        // decided were not reached. A decided line lost to a crash leaves
        // the last one that was read to go by.
        qsizetype next = 0;
        if (decided > 0) {
            const qsizetype at = listed.indexOf(last_decided, std::max<qsizetype>(0, decided - 2));
            next = at >= 0 ? at + 1 : listed.indexOf(last_decided) + 1;
            if (next == 0)
                next = std::min(decided, listed.size());
        }
        for (qsizetype i = next; i < listed.size(); ++i) {
            if (!seen.insert(listed.at(i)))
                continue; // decided, in a line out of its order
            SheetEntry entry;
            entry.name = listed.at(i);
            if (sink)
                sink(std::move(entry));
            else
                batch.entries.push_back(std::move(entry));
        }
    }
    return batch;
}

} // namespace

QByteArray record_head_line(const QString &language, const QDateTime &started, int names,
                            const QString &kind)
{
    return compact_line(QJsonObject{{"language", language},
                                    {"started", started.toString(Qt::ISODateWithMs)},
                                    {"names", names},
                                    {"kind", kind}});
}

QByteArray entry_record_line(const SheetEntry &entry)
{
    QByteArray line;
    add_entry_line(line, entry);
    return line;
}

QByteArray wait_record_line(const SheetWait &wait)
{
    return compact_line(QJsonObject{{"wait", wait_object(wait)}});
}

QByteArray redone_record_line(const QString &name, const QString &reason)
{
    return compact_line(QJsonObject{{"redone", name}, {"reason", reason}});
}

QByteArray listed_record_lines(const QStringList &names)
{
    QByteArray lines;
    QByteArray line;
    for (const QString &name : names) {
        line += line.isEmpty() ? "{\"listed\":[" : ",";
        add_json_string(line, name);
        // Lines of a bounded length, so that no reader holds a huge one.
        if (line.size() >= 64 * 1024) {
            lines += line + "]}\n";
            line.clear();
        }
    }
    if (!line.isEmpty())
        lines += line + "]}\n";
    return lines;
}

QByteArray end_record_line(const QDateTime &ended, bool stopped)
{
    return compact_line(
        QJsonObject{{"ended", ended.toString(Qt::ISODateWithMs)}, {"stopped", stopped}});
}

QString batch_records_name(int number)
{
    return OutputFolder::records_name(number);
}

QString batch_part_name(int number)
{
    return OutputFolder::part_name(number);
}

std::vector<int> recorded_batch_numbers(const QDir &dir)
{
    // "batch-<digits>.jsonl" or ".html", told by hand: the batch's thread
    // reads this, and a regular expression used on a thread that ends
    // leaves a thread-local behind whose release faults under mingw.
    const auto number_of = [](const QString &file) {
        const QLatin1String head("batch-");
        qsizetype dot = file.indexOf(QLatin1Char('.'));
        if (!file.startsWith(head) || dot <= head.size())
            return 0;
        const QStringView ext = QStringView(file).mid(dot + 1);
        if (ext != QLatin1String("jsonl") && ext != QLatin1String("html"))
            return 0;
        const QStringView digits = QStringView(file).mid(head.size(), dot - head.size());
        for (const QChar c : digits) {
            if (c < u'0' || c > u'9')
                return 0;
        }
        return digits.toInt();
    };
    std::vector<int> numbers;
    // By name, one entry at a time: the folder also holds a mask for every
    // "same as" picture, and a listing of them all would cost megabytes.
    // No name filter: Qt matches those with a regular expression.
    QDirIterator it(dir.path(), QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        if (const int number = number_of(it.nextFileInfo().fileName()); number > 0)
            numbers.push_back(number);
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

namespace {

// The head line, of a version this tool reads; nullopt with `why` else.
std::optional<QJsonObject> read_head(QFile &file, QString &why)
{
    // The head of records written whole carries the batch's waits.
    QByteArray line;
    if (read_line(file, line, 16 * MAX_RECORD_LINE) != LineRead::Line) {
        why = QStringLiteral("not a batch record");
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonObject head = QJsonDocument::fromJson(line, &error).object();
    if (error.error != QJsonParseError::NoError) {
        why = QStringLiteral("not a batch record");
        return std::nullopt;
    }
    const QJsonValue version = head.value("version");
    if (!version.isUndefined() && version.toInteger(-1) != RECORDS_VERSION) {
        why = QStringLiteral("records of another version of the tool (version %1)")
                  .arg(version.isDouble()
                           ? QString::number(version.toDouble())
                           : QStringLiteral("\"%1\"").arg(version.toString().left(40)));
        return std::nullopt;
    }
    return head;
}

} // namespace

bool read_batch_kind(const QString &path, QString &kind)
{
    QFile file(path);
    QString why;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const std::optional<QJsonObject> head = read_head(file, why);
    if (!head || !(head->contains("names") || head->contains("entries")))
        return false;
    kind = head->value("kind").toString();
    return true;
}

std::optional<SheetBatch> read_batch_records(const QString &path, QString &why,
                                             const EntrySink &sink, RecordNotes *notes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        why = file.errorString();
        return std::nullopt;
    }
    const std::optional<QJsonObject> head_read = read_head(file, why);
    if (!head_read)
        return std::nullopt;
    const QJsonObject &head = *head_read;
    QJsonParseError error{};
    if (head.contains("names"))
        return read_appended_records(file, head, sink, notes);
    if (!head.contains("entries")) {
        why = QStringLiteral("not a batch record");
        return std::nullopt;
    }
    // Records written whole at the batch's end, all entries after the head.
    SheetBatch batch;
    batch.language = head.value("language").toString();
    batch.started = QDateTime::fromString(head.value("started").toString(), Qt::ISODateWithMs);
    batch.ended = QDateTime::fromString(head.value("ended").toString(), Qt::ISODateWithMs);
    batch.stopped = head.value("stopped").toBool();
    for (const QJsonValue &v : head.value("waits").toArray())
        batch.waits.push_back(wait_from(v.toObject()));
    const qint64 count = head.value("entries").toInteger();
    batch.listed = int(count);
    if (!sink)
        batch.entries.reserve(size_t(std::max<qint64>(0, count)));
    qint64 read = 0;
    QByteArray line;
    for (;;) {
        const LineRead got = read_line(file, line);
        if (got == LineRead::End)
            break;
        const QJsonObject e =
            got == LineRead::Line ? QJsonDocument::fromJson(line, &error).object() : QJsonObject{};
        if (got == LineRead::TooLong)
            error.error = QJsonParseError::DocumentTooLarge;
        if (error.error != QJsonParseError::NoError) {
            why = QStringLiteral("entry %1: %2").arg(read + 1).arg(error.errorString());
            return std::nullopt;
        }
        ++read;
        if (sink)
            sink(entry_from(e));
        else
            batch.entries.push_back(entry_from(e));
    }
    if (read != count) {
        why = QStringLiteral("%1 of %2 entries").arg(read).arg(count);
        return std::nullopt;
    }
    return batch;
}
