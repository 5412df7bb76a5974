#include "files/output_naming.h"

#include "common/desktop_error.h"
#include "common/native_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace {

// An entry of any kind counts as taken, a dangling symbolic link included:
// QFileInfo::exists follows links and would call it free.
bool entry_exists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

bool create_folder_exclusively(const QString &path)
{
    const std::filesystem::path folder = to_fs_path(path);
    std::error_code ec;
    if (folder.has_parent_path())
        std::filesystem::create_directories(folder.parent_path(), ec);
    if (ec)
        throw DesktopError(QString::fromLocal8Bit(ec.message().c_str()));
    // create_directory says whether it made the folder: one that another
    // process made in the meantime is reported as existing, not shared.
    if (std::filesystem::create_directory(folder, ec))
        return true;
    if (entry_exists(path))
        return false;
    throw DesktopError(QString::fromLocal8Bit(
        (ec ? ec : std::make_error_code(std::errc::io_error)).message().c_str()));
}

QString get_app_base_dir()
{
    return QCoreApplication::applicationDirPath();
}

QString create_unique_save_dir(const QString &base_dir, const QString &base_name)
{
    const QDir base(base_dir);
    QString candidate = base.filePath(base_name);
    for (quint64 n = 1;; ++n) {
        if (!entry_exists(candidate) && create_folder_exclusively(candidate))
            return candidate;
        candidate = base.filePath(base_name + QString::number(n));
    }
}

QString display_stem(const QString &display_name)
{
    const qsizetype slash = std::max(display_name.lastIndexOf(QLatin1Char('/')),
                                     display_name.lastIndexOf(QLatin1Char('\\')));
    const QString name = display_name.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return name;
    // Leading dots belong to the name: ".html" and "..htm" have no extension.
    for (qsizetype i = 0; i < dot; ++i) {
        if (name.at(i) != QLatin1Char('.'))
            return name.left(dot);
    }
    return name;
}

QString unique_png_path(const QString &save_dir, const QString &stem)
{
    const QDir dir(save_dir);
    QString candidate = dir.filePath(stem + QStringLiteral(".png"));
    for (quint64 n = 1; entry_exists(candidate); ++n)
        // The stem is never passed through arg(): a "%1" in it is text.
        candidate = dir.filePath(stem + QStringLiteral("(%1).png").arg(n));
    return candidate;
}
