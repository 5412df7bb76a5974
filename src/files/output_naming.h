#pragma once
// Where the output goes: the folder beside the executable and unique names.

#include <QString>

// The directory part of the running executable's absolute path.
QString get_app_base_dir();

// Creates base_dir/base_name, or base_name1, base_name2, ... at the first
// name under which no entry of any kind exists; returns its full path. The
// folder is this call's own: a name that another process takes between the
// look and the creation is passed over. Throws DesktopError with the file
// system's message when creation fails.
QString create_unique_save_dir(const QString &base_dir,
                               const QString &base_name = QStringLiteral("Tamsel_Kelvane_Live"));

// Creates the folder `path` (and its missing parents) only when nothing
// is there yet: false when an entry of that name exists, so two creators
// never share one folder. Throws DesktopError for any other failure.
bool create_folder_exclusively(const QString &path);

// The name without directory and without its last extension; a name whose
// dots are all leading ones (".html") is its own stem.
QString display_stem(const QString &display_name);

// save_dir/{stem}.png, or save_dir/{stem}({n}).png with the first free n.
QString unique_png_path(const QString &save_dir, const QString &stem);
