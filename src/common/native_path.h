#pragma once
// Paths between Qt and std::filesystem without losing characters: wide
// strings on Windows, the locale's file-name encoding elsewhere.

#include <QFile>
#include <QString>

#include <filesystem>

inline std::filesystem::path to_fs_path(const QString &path)
{
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

inline QString from_fs_path(const std::filesystem::path &path)
{
#ifdef _WIN32
    return QString::fromStdWString(path.native());
#else
    return QFile::decodeName(path.native().c_str());
#endif
}
