#pragma once
// One output folder is written by one copy of the tool at a time, whatever
// the desktop or machine it runs on: a lock file in the folder's records
// folder names its holder (machine, process, start, a token of the copy)
// and a heartbeat the holder renews while it writes. It is made with a
// create that fails when the file is there, and removed at the batch's end.
// A holder that is gone leaves the lock to the next copy: on the same
// machine when its process no longer runs, from another machine when its
// heartbeat is older than STALE_AFTER (that machine's process cannot be
// asked).

#include "records/output_folder.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

struct LockHolder {
    QString machine;    // the host name, for the user
    QString machine_id; // the machine's own id, to tell machines apart
    qint64 pid = 0;
    QDateTime started;   // the process's
    QDateTime heartbeat; // last renewed, UTC
    QString token;       // the copy of the tool
};

// "STATION-2, process 4242, started 2027-01-02 05:00"
QString holder_text(const LockHolder &holder);

class FolderLock
{
public:
    static constexpr std::chrono::seconds HEARTBEAT_EVERY{30};
    static constexpr std::chrono::seconds STALE_AFTER{180};

    struct Taken {
        std::unique_ptr<FolderLock> lock; // empty when another copy holds it
        // The copy that holds it; with a lock, the gone copy it was taken
        // from, if any.
        std::optional<LockHolder> holder;
    };
    // Throws DesktopError when the lock file can be neither made nor read.
    static Taken take(const OutputFolder &folder);
    // The copy that holds the folder now, when one does and is not gone.
    static std::optional<LockHolder> live_holder(const OutputFolder &folder);

    ~FolderLock(); // releases it, if it is still this copy's
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    // Renews the heartbeat; false when the lock is no longer this copy's.
    bool refresh();

    // This machine and process, as a lock names them.
    static LockHolder this_process();
    // Whether `holder` still holds a lock: its process runs, or its
    // heartbeat is recent.
    static bool holder_alive(const LockHolder &holder, const QDateTime &now_utc);

private:
    FolderLock(QString path, LockHolder self);
    QString path_;
    LockHolder self_;
};

// The lock file's text, and the holder read from it (nullopt when it is
// not one).
QByteArray lock_file_text(const LockHolder &holder);
std::optional<LockHolder> lock_holder_from(const QByteArray &text);
