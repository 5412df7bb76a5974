#pragma once
// Files that appear under their final name only once every byte of them has
// reached the disk. A failure throws DesktopError with the system's reason
// ("No space left on device", "Read-only file system") and leaves nothing
// behind: no part file, and under the final name whatever was there before.

#include "common/reason.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstddef>

class WholeFileWriter
{
public:
    // Opens a fresh part file in the folder of `path`.
    explicit WholeFileWriter(const QString &path);
    ~WholeFileWriter(); // removes the part file unless committed
    WholeFileWriter(const WholeFileWriter &) = delete;
    WholeFileWriter &operator=(const WholeFileWriter &) = delete;

    void write(const void *data, std::size_t size);
    // Syncs the part file to the disk, closes it and gives it the final
    // name: a new name only (an entry that appeared there meanwhile makes
    // it fail), or, with `replace`, over an existing file in one step.
    void commit(bool replace = false);

private:
    [[noreturn]] void fail(const Reason &reason);
    // The reason, or that the folder itself is gone, which the system
    // reports in words that do not say so.
    Reason gone_or(const Reason &reason) const;

    QString path_;
    QFile part_;
    bool committed_ = false;
};

// Writes `size` bytes to `file` and gives how many it took; when that is
// fewer, `reason` is the system's reason as the failing call left it ("No
// space left on device"): after a write cut short, QFile's own errorString
// says only "Unknown error". Empty when the system gave no reason.
qint64 write_giving_reason(QFileDevice &file, const char *data, qint64 size, QString &reason);

// The whole of `bytes` as the file at `path`, replacing a file there in one
// step, so a reader sees the old file or the new one, never half of one.
void write_whole_file_replacing(const QString &path, const QByteArray &bytes);

// Data written to a file may wait in the system's cache, where a full or
// failing disk shows only later; the sync makes it show here. False, with
// the system's reason, when the data could not be made to reach the disk.
bool sync_to_disk(QFile &file, QString &reason);
