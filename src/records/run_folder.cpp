#include "records/run_folder.h"

#include "files/file_moves.h"
#include "common/desktop_error.h"

#include <QDir>
#include <QFileInfo>

RunFolder read_run_folder(const QString &save_dir)
{
    return OutputFolder(save_dir).read_run();
}

QStringList run_failed_or_flagged(const QString &save_dir)
{
    return OutputFolder(save_dir).read_run().failed_or_flagged;
}

bool run_has_failed_or_flagged(const QString &save_dir)
{
    return OutputFolder(save_dir).run_has_failed_or_flagged();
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

QString keep_earlier_picture(const OutputFolder &folder, const QString &earlier, SheetEntry &entry)
{
    if (earlier.isEmpty() || entry.file == earlier)
        return QString();
    // Checked again where the files move: a name from the records that
    // pointed elsewhere would move a file that is not the tool's.
    if (!OutputFolder::is_picture_name_of(earlier, entry.name) ||
        !OutputFolder::is_picture_name_of(entry.file, entry.name))
        throw DesktopError(
            QStringLiteral("%1 is not a picture of %2 in the folder").arg(earlier, entry.name));
    const QFileInfo earlier_info(folder.picture(earlier));
    if (!earlier_info.isFile() || earlier_info.isSymLink())
        return QString();
    folder.make_earlier_attempts_dir();
    const QString stem = QFileInfo(earlier).completeBaseName();
    QString kept;
    for (int n = 1;; ++n) {
        kept = OutputFolder::earlier_attempt(stem, n);
        const QFileInfo info(folder.picture(kept));
        if (!info.exists() && !info.isSymLink())
            break;
    }
    // The earlier picture goes first, to a name that must be free; the new
    // one then takes its name, which is free by then.
    move_file_to_free_name(folder.picture(earlier), folder.picture(kept));
    move_file_to_free_name(folder.picture(entry.file), folder.picture(earlier));
    entry.file = earlier;
    return kept;
}
