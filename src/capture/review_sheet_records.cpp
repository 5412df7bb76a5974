#include "capture/review_sheet_records.h"

#include "capture/whole_file.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>

namespace {

// The keys must match those sheet_outcome_key gives to the writer. A missing or unknown key reads
// as NotReached.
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
QJsonArray reason_array(const SheetReason &reason)
{
    // The code is first and the arguments follow in order, since reason_from tells them apart by
    // position alone.
    QJsonArray array{reason.code};
    for (const QString &arg : reason.args)
        array.append(arg);
    return array;
}

// An empty array gives an empty code, the mark for a text that has none.
SheetReason reason_from(const QJsonArray &array)
{
    SheetReason reason;
    if (array.isEmpty())
        return reason;
    reason.code = array.first().toString();
    for (qsizetype i = 1; i < array.size(); ++i)
        reason.args << array.at(i).toString();
    return reason;
}

QJsonObject wait_object(const SheetWait &w)
{
    QJsonObject object{{"started", w.started.toString(Qt::ISODateWithMs)},
                       {"seconds", w.seconds},
                       {"reason", w.reason}};
    // A code the wait already carries is kept; otherwise it is looked up from the English text. If
    // that fails too, the key is left out and the reader gets nullopt.
    const std::optional<SheetReason> code =
        w.reason_code ? w.reason_code : sheet_reason_of(w.reason);
    if (code)
        object.insert("reason_code", reason_array(*code));
    return object;
}

// The first line of the records: the batch without its entries.
QByteArray batch_line(const SheetBatch &batch)
{
    QJsonArray waits;
    for (const SheetWait &w : batch.waits)
        waits.append(wait_object(w));
    // The "entries" count lets the reader notice a file that ends early at a line's end, where
    // each remaining line still parses.
    return QJsonDocument(QJsonObject{{"language", batch.language},
                                     {"started", batch.started.toString(Qt::ISODateWithMs)},
                                     {"ended", batch.ended.toString(Qt::ISODateWithMs)},
                                     {"stopped", batch.stopped},
                                     {"entries", qint64(batch.entries.size())},
                                     {"waits", waits}})
               .toJson(QJsonDocument::Compact) +
           '\n';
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
            // Where char is signed, the bytes of non-ASCII characters are negative and would pass
            // for control characters without the cast.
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

// A reason without a code is written as [] and not skipped, so it holds its place in a list.
void add_reason(QByteArray &out, const SheetReason &reason)
{
    out += '[';
    if (!reason.code.isEmpty()) {
        add_json_string(out, reason.code);
        for (const QString &arg : reason.args) {
            out += ',';
            add_json_string(out, arg);
        }
    }
    out += ']';
}

void add_entry_line(QByteArray &out, const SheetEntry &e)
{
    // The codes of the sheet's language, from the English texts where the
    // entry came without them.
    std::vector<SheetReason> flag_reasons = e.flag_reasons;
    // Codes pair with flags by index, so a list of another length is of no use and is derived anew
    // from the texts.
    if (flag_reasons.size() != size_t(e.flags.size())) {
        flag_reasons.clear();
        for (const QString &flag : e.flags)
            flag_reasons.push_back(sheet_reason_of(flag).value_or(SheetReason{}));
    }
    // A code given with the entry wins, and the table is searched only for an error that has text
    // but no code.
    const std::optional<SheetReason> error_reason =
        e.error_reason || e.error.isEmpty() ? e.error_reason : sheet_reason_of(e.error);
    out += "{\"name\":";
    add_json_string(out, e.name);
    out += ",\"outcome\":\"";
    out += sheet_outcome_key(e.outcome);
    out += '"';
    if (!e.file.isEmpty()) {
        out += ",\"file\":";
        add_json_string(out, e.file);
    }
    // Written only when both are positive; a missing size reads back as 0 by 0.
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
        // Left out when no flag has a code. Otherwise there is one array per flag: "still drawing"
        // followed by an unknown text gives [["still-drawing"],[]].
        if (std::any_of(flag_reasons.begin(), flag_reasons.end(),
                        [](const SheetReason &r) { return !r.code.isEmpty(); })) {
            out += ",\"flag_codes\":[";
            for (size_t i = 0; i < flag_reasons.size(); ++i) {
                if (i)
                    out += ',';
                add_reason(out, flag_reasons[i]);
            }
            out += ']';
        }
    }
    if (error_reason && !error_reason->code.isEmpty()) {
        out += ",\"error_code\":";
        add_reason(out, *error_reason);
    }
    if (!e.difference.isEmpty()) {
        out += ",\"difference\":";
        add_json_string(out, e.difference);
    }
    out += "}\n";
}

// Missing keys are no error: they give an invalid time, 0 seconds or an empty reason.
SheetWait wait_from(const QJsonObject &w)
{
    SheetWait wait{QDateTime::fromString(w.value("started").toString(), Qt::ISODateWithMs),
                   w.value("seconds").toDouble(), w.value("reason").toString(), std::nullopt};
    if (w.value("reason_code").isArray())
        wait.reason_code = reason_from(w.value("reason_code").toArray());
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
    // A list that does not match the flags one to one is dropped, as its codes could land on the
    // wrong flags. The texts remain.
    if (codes.size() == entry.flags.size())
        for (const QJsonValue &c : codes)
            entry.flag_reasons.push_back(reason_from(c.toArray()));
    if (e.value("error_code").isArray())
        entry.error_reason = reason_from(e.value("error_code").toArray());
    entry.difference = e.value("difference").toString();
    return entry;
}

// Compact JSON escapes line breaks inside strings, so the one added here is the only one and ends
// the record.
QByteArray compact_line(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// Records written a line at a time as the batch went: the head names the
// batch's size, each later line is a decided name, a wait, a name begun
// again, or the end. A batch without its end line was cut off (the
// process ended mid-batch).
SheetBatch read_appended_records(QFile &file, const QJsonObject &head, const EntrySink &sink)
{
    SheetBatch batch;
    batch.language = head.value("language").toString();
    batch.started = QDateTime::fromString(head.value("started").toString(), Qt::ISODateWithMs);
    // The size announced at the start, which may be more than the entries that follow.
    batch.listed = int(head.value("names").toInteger());
    batch.kind = head.value("kind").toString();
    // The batch's names, when its records list them: a batch that was cut
    // off shows the names it did not reach too.
    // Where they are, read only when the batch has no end line: a batch
    // that ended has its names as entries.
    std::vector<qint64> listed_at;
    // These two tell how far a batch without an end line got, and are used below to find the names
    // it did not reach.
    QString last_decided;
    qsizetype decided = 0;
    // Compared as raw bytes, so that long name lists are not parsed in this pass.
    // listed_record_lines must keep writing exactly this start; with a space added, the line would
    // be parsed, match no branch and lose its names.
    static const QByteArray listed_key = "{\"listed\":";
    while (!file.atEnd()) {
        // Taken before the read, so that seeking back lands on the start of the line.
        const qint64 at = file.pos();
        const QByteArray line = file.readLine();
        if (line.startsWith(listed_key)) {
            listed_at.push_back(at);
            continue;
        }
        QJsonParseError error{};
        // Valid JSON that is not an object becomes an empty object and matches none of the
        // branches below.
        const QJsonObject record = QJsonDocument::fromJson(line, &error).object();
        // A line cut short (by a process that ended in the middle of it,
        // or a full disk) costs that line only. An empty line is what ends
        // a line cut short before the next.
        if (error.error != QJsonParseError::NoError)
            continue;
        if (record.contains("name")) {
            SheetEntry entry = entry_from(record);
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
    // Second pass over the noted positions, needed only without an end line.
    if (!batch.ended.isValid()) {
        for (const qint64 at : listed_at) {
            if (!file.seek(at))
                break;
            for (const QJsonValue &name :
                 QJsonDocument::fromJson(file.readLine()).object().value("listed").toArray())
                listed << name.toString();
        }
    }
    if (!listed.isEmpty()) {
        // The names are decided in their order: those after the last one
        // decided were not reached. A decided line lost to a crash leaves
        // the last one that was read to go by.
        qsizetype next = 0;
        if (decided > 0) {
            // The search starts one place before the expected index, so a name listed twice is
            // found at the right spot. With A, B, A, C listed and three decided, it starts at 1,
            // finds the second A at 2, and only C is left. Starting at 0 would find the first A
            // and add B and A again.
            const qsizetype at = listed.indexOf(last_decided, std::max<qsizetype>(0, decided - 2));
            // Names decided more than once push the count past the true position, so a failed
            // search is repeated from the beginning. If the name is not listed at all, the sum is
            // 0 and the count itself is used, capped at the list's length.
            next = at >= 0 ? at + 1 : listed.indexOf(last_decided) + 1;
            if (next == 0)
                next = std::min(decided, listed.size());
        }
        for (qsizetype i = next; i < listed.size(); ++i) {
            // Only the name is filled in; such an entry has no file, error or flags.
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

// The "names" key is what makes read_batch_records treat the file as one that grows, so it must
// stay in the head and on the first line.
QByteArray record_head_line(const QString &language, const QDateTime &started, int names,
                            const QString &kind)
{
    return compact_line(QJsonObject{{"language", language},
                                    {"started", started.toString(Qt::ISODateWithMs)},
                                    {"names", names},
                                    {"kind", kind}});
}

// Gives one full line with its line break, ready to append after the head.
QByteArray entry_record_line(const SheetEntry &entry)
{
    QByteArray line;
    add_entry_line(line, entry);
    return line;
}

QByteArray wait_record_line(const SheetWait &wait)
{
    // Nested under "wait", because the reader picks the kind of a record by its key.
    return compact_line(QJsonObject{{"wait", wait_object(wait)}});
}

// The name is stored under "redone" and not "name", or the reader would take the line for a
// decided entry.
QByteArray redone_record_line(const QString &name, const QString &reason)
{
    return compact_line(QJsonObject{{"redone", name}, {"reason", reason}});
}

QByteArray listed_record_lines(const QStringList &names)
{
    QByteArray lines;
    QByteArray line;
    for (const QString &name : names) {
        // The first name opens the object and later ones add a comma; the closing brackets come
        // when the line is full or the names run out. An empty list gives no lines.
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

// Its presence marks the batch as finished, so it belongs after the last entry.
QByteArray end_record_line(const QDateTime &ended, bool stopped)
{
    return compact_line(
        QJsonObject{{"ended", ended.toString(Qt::ISODateWithMs)}, {"stopped", stopped}});
}

QString batch_records_name(int number)
{
    // Padded to at least four digits: 7 gives batch-0007.jsonl, while 12345 keeps its five.
    return QStringLiteral("batch-%1.jsonl").arg(number, 4, 10, QLatin1Char('0'));
}

QString batch_part_name(int number)
{
    return QStringLiteral("batch-%1.html").arg(number, 4, 10, QLatin1Char('0'));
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
    for (const QString &file : dir.entryList(QDir::Files | QDir::Hidden)) {
        if (const int number = number_of(file); number > 0)
            numbers.push_back(number);
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

// `why` is set only when nullopt is returned. A sink may already have received entries by then,
// because a bad line or a wrong count shows up later, so its caller must be ready to discard them.
std::optional<SheetBatch> read_batch_records(const QString &path, QString &why,
                                             const EntrySink &sink)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        why = file.errorString();
        return std::nullopt;
    }
    QJsonParseError error{};
    // Reads the first line only; the file stays positioned at the second, where both layouts carry
    // on.
    const QJsonObject head = QJsonDocument::fromJson(file.readLine(), &error).object();
    if (error.error == QJsonParseError::NoError && head.contains("names"))
        return read_appended_records(file, head, sink);
    if (error.error != QJsonParseError::NoError || !head.contains("entries")) {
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
    // A negative count from a damaged head would turn into a huge size without the max.
    if (!sink)
        batch.entries.reserve(size_t(std::max<qint64>(0, count)));
    qint64 read = 0;
    while (!file.atEnd()) {
        const QJsonObject e = QJsonDocument::fromJson(file.readLine(), &error).object();
        if (error.error != QJsonParseError::NoError) {
            // `read` counts the good entries so far, so the message numbers the bad one from 1.
            why = QStringLiteral("entry %1: %2").arg(read + 1).arg(error.errorString());
            return std::nullopt;
        }
        ++read;
        if (sink)
            sink(entry_from(e));
        else
            batch.entries.push_back(entry_from(e));
    }
    // Catches a file cut at a line's end: a head that promises 5 entries followed by 3 gives "3 of
    // 5 entries".
    if (read != count) {
        why = QStringLiteral("%1 of %2 entries").arg(read).arg(count);
        return std::nullopt;
    }
    return batch;
}

void write_batch_records(const QString &path, const SheetBatch &batch)
{
    WholeFileWriter file(path);
    QByteArray out = batch_line(batch);
    // Room for a full buffer plus the entry that crosses the limit, so the buffer seldom has to
    // grow.
    out.reserve(256 * 1024 + 4096);
    for (const SheetEntry &e : batch.entries) {
        add_entry_line(out, e);
        // Written out in pieces, so memory use does not follow the size of the batch's text.
        if (out.size() >= 256 * 1024) {
            file.write(out.constData(), size_t(out.size()));
            // resize(0) keeps the reserved memory for the next piece, where clear() would release
            // it.
            out.resize(0);
        }
    }
    file.write(out.constData(), size_t(out.size()));
    // Reached only after the last piece is written; an exception before it leaves the file
    // uncommitted.
    file.commit();
}
