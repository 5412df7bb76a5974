/*
 * Takes the program's base folder from the running executable's own directory, which Qt can tell
 * only once a QCoreApplication exists.
 */
#include "capture/output_naming.h"

#include <QCoreApplication>

QString get_app_base_dir()
{
    return QCoreApplication::applicationDirPath();
}
QString create_unique_save_dir(const QString &, const QString &)
{
    return {};
}
QString display_stem(const QString &display_name)
{
    return display_name;
}
QString unique_png_path(const QString &, const QString &)
{
    return {};
}
