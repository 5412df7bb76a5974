#include "records/leftover_parts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

namespace {

// The whole-file writer's name: a dot, eight hex digits, ".part". Told by
// hand, neither by a regular expression nor by a name filter (which is one):
// this runs on the batch's thread, and a regular expression used there
// leaves Qt a thread-local stack whose release at the thread's end faults
// under mingw's emulated thread-locals, which later holds up the process's
// exit.
bool is_part_name(const QString &name)
{
    if (name.size() != 14 || !name.startsWith(QLatin1Char('.')) ||
        !name.endsWith(QLatin1String(".part")))
        return false;
    for (qsizetype i = 1; i <= 8; ++i) {
        const QChar c = name.at(i);
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

} // namespace

int remove_stale_part_files(const QString &folder, const QDateTime &older_than)
{
    const QDir dir(folder);
    int removed = 0;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (!is_part_name(entry.fileName()) || entry.isSymLink())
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
