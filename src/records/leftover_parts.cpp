#include "records/leftover_parts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <mutex>
#include <set>

namespace {

// Taken while the program loads, before main and before any write.
const QDateTime PROCESS_STARTED = QDateTime::currentDateTimeUtc();

} // namespace

QDateTime process_started_at()
{
    return PROCESS_STARTED;
}

int remove_stale_part_files(const QString &folder, const QDateTime &older_than)
{
    // The whole-file writer's name: a dot, eight hex digits, ".part".
    static const QRegularExpression part_name(QStringLiteral("^\\.[0-9a-f]{8}\\.part$"));
    const QDir dir(folder);
    int removed = 0;
    const QFileInfoList entries =
        dir.entryInfoList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (!part_name.match(entry.fileName()).hasMatch() || entry.isSymLink())
            continue;
        // A part file of this process, or of another copy writing right now,
        // is newer than the process: it is left alone.
        if (entry.lastModified().toUTC() >= older_than.toUTC())
            continue;
        if (QFile::remove(entry.filePath()))
            ++removed;
    }
    return removed;
}

int tidy_folder_once(const QString &folder)
{
    static std::mutex mutex;
    static std::set<QString> tidied;
    const QString key = QFileInfo(folder).absoluteFilePath();
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (!tidied.insert(key).second)
            return 0;
    }
    return remove_stale_part_files(folder, process_started_at());
}
