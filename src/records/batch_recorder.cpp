#include "records/batch_recorder.h"

#include "records/review_sheet_records.h"
#include "files/whole_file.h"
#include "common/desktop_error.h"
#include "files/whole_file.h"

#include <QDir>

namespace {

// A power cut loses at most the lines of this long while names are being
// decided; a process that is ended loses none of them, the system holds
// them already.
constexpr std::chrono::seconds SYNC_INTERVAL{2};

} // namespace

const char *batch_kind_key(BatchKind kind)
{
    switch (kind) {
    case BatchKind::Continued:
        return "continued";
    case BatchKind::Redo:
        return "redo";
    case BatchKind::Fresh:
        break;
    }
    return "fresh";
}

QString records_folder(const QString &save_dir)
{
    return OutputFolder(save_dir).make_records_dir();
}

BatchRecorder::BatchRecorder(const OutputFolder &folder, const QString &language, int names,
                             BatchKind kind)
    : kind_(kind)
{
    folder.make_records_dir();
    const std::vector<int> earlier = folder.batch_numbers();
    number_ = earlier.empty() ? 1 : earlier.back() + 1;
    // New only: a number that another process took in between is passed
    // over, never shared, and records that cannot be read stay as they are
    // beside the new ones.
    for (int tries = 0;; ++tries, ++number_) {
        file_.setFileName(folder.records(number_));
        if (file_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            break;
        if (!file_.exists() || tries >= 100)
            throw DesktopError(file_.errorString());
    }
    file_.close();
    append(record_head_line(language, QDateTime::currentDateTime(), names,
                            QLatin1String(batch_kind_key(kind))),
           true);
}

BatchRecorder::~BatchRecorder() = default;

void BatchRecorder::append(const QByteArray &line, bool sync_now)
{
    if (ended_)
        throw DesktopError(QStringLiteral("The batch's records are closed"));
    // Open only for the line: between two names nothing of the tool holds
    // the disk, which may then be remounted or ejected like any other.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        throw DesktopError(file_.errorString());
    // A line that a full disk cut short is ended before the next one, so
    // that only it is lost: the reader passes over a line it cannot read.
    const QByteArray bytes = torn_ ? '\n' + line : line;
    // Unbuffered: the line is the system's the moment this returns.
    QString reason;
    const qint64 written = write_giving_reason(file_, bytes.constData(), bytes.size(), reason);
    if (written != bytes.size()) {
        torn_ = written != 0 || torn_;
        file_.close();
        throw DesktopError(reason.isEmpty() ? Reason{ReasonCode::WriteFailed, {}}
                                            : Reason::message(reason));
    }
    torn_ = false;
    try {
        if (sync_now || std::chrono::steady_clock::now() - synced_ >= SYNC_INTERVAL)
            sync();
    } catch (const DesktopError &) {
        file_.close();
        throw;
    }
    file_.close();
}

void BatchRecorder::sync()
{
    QString reason;
    const bool synced = sync_to_disk(file_, reason);
    synced_ = std::chrono::steady_clock::now();
    if (!synced)
        throw DesktopError(reason);
}

void BatchRecorder::listed(const QStringList &names)
{
    // A few hundred names a line and a write, so that a long batch's list
    // is never held whole a second time.
    constexpr qsizetype NAMES_A_LINE = 500;
    for (qsizetype i = 0; i < names.size(); i += NAMES_A_LINE)
        append(listed_record_lines(names.mid(i, NAMES_A_LINE)));
}

void BatchRecorder::decided(const SheetEntry &entry)
{
    append(entry_record_line(entry));
}

void BatchRecorder::waited(const SheetWait &wait)
{
    append(wait_record_line(wait));
}

void BatchRecorder::begun_again(const QString &name, const QString &reason)
{
    append(redone_record_line(name, reason));
}

void BatchRecorder::end(const QDateTime &ended, bool stopped, const QStringList &not_reached)
{
    QByteArray lines;
    SheetEntry entry;
    for (const QString &name : not_reached) {
        entry.name = name;
        lines += entry_record_line(entry);
        if (lines.size() >= 256 * 1024) {
            append(lines);
            lines.clear();
        }
    }
    lines += end_record_line(ended, stopped);
    append(lines, true);
    ended_ = true;
}
