#include "capture/folder_lock.h"

#include "records/leftover_parts.h"
#include "files/whole_file.h"
#include "common/desktop_error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QUuid>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <unistd.h>
#endif

namespace {

// A lock file is a few hundred bytes; anything longer is not one.
constexpr qint64 MAX_LOCK_FILE = 4096;

// A process that was created more than this after the holder said it
// started is another one under a number the system gave again.
constexpr qint64 START_SLACK_MS = 5000;

// Whether the process `pid`, started at `started` (UTC, invalid when not
// known), still runs.
bool process_running(qint64 pid, const QDateTime &started)
{
    if (pid <= 0)
        return false;
    if (pid == QCoreApplication::applicationPid())
        return true;
    QDateTime created;
#ifdef _WIN32
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        // A process of another user still runs; one that is gone cannot
        // be opened at all.
        return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    FILETIME creation{}, exit{}, kernel{}, user{};
    if (running && GetProcessTimes(process, &creation, &exit, &kernel, &user)) {
        // 100 ns units since 1601-01-01.
        const qint64 ticks =
            (qint64(creation.dwHighDateTime) << 32) | qint64(creation.dwLowDateTime);
        created = QDateTime(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC).addMSecs(ticks / 10000);
    }
    CloseHandle(process);
    if (!running)
        return false;
#else
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return false;
    // Linux: the start in clock ticks after the boot, the 22nd field of
    // /proc/PID/stat (after the name in parentheses, which may hold
    // anything).
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    QFile boot(QStringLiteral("/proc/stat"));
    if (stat.open(QIODevice::ReadOnly) && boot.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.read(4096);
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        qint64 btime = -1;
        for (const QByteArray &l : boot.readAll().split('\n'))
            if (l.startsWith("btime "))
                btime = l.mid(6).trimmed().toLongLong();
        const long hz = ::sysconf(_SC_CLK_TCK);
        if (fields.size() > 19 && btime > 0 && hz > 0)
            created = QDateTime::fromSecsSinceEpoch(btime, Qt::UTC)
                          .addMSecs(fields.at(19).toLongLong() * 1000 / hz);
    }
#endif
    return !created.isValid() || !started.isValid() || created.msecsTo(started) > -START_SLACK_MS;
}

bool same_machine(const LockHolder &a, const LockHolder &b)
{
    if (!a.machine_id.isEmpty() && !b.machine_id.isEmpty())
        return a.machine_id == b.machine_id;
    return a.machine.compare(b.machine, Qt::CaseInsensitive) == 0;
}

// The lock file's holder, from a file that may be damaged like any other.
std::optional<LockHolder> read_holder(const QString &path, bool &exists, QDateTime &modified)
{
    QFile file(path);
    exists = file.exists();
    modified = QFileInfo(path).lastModified().toUTC();
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return lock_holder_from(file.read(MAX_LOCK_FILE));
}

} // namespace

QString holder_text(const LockHolder &holder)
{
    return QStringLiteral("%1, process %2, started %3")
        .arg(holder.machine.isEmpty() ? QStringLiteral("?") : holder.machine)
        .arg(holder.pid)
        .arg(holder.started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

QByteArray lock_file_text(const LockHolder &h)
{
    return QJsonDocument(QJsonObject{{"machine", h.machine},
                                     {"machine_id", h.machine_id},
                                     {"pid", h.pid},
                                     {"started", h.started.toUTC().toString(Qt::ISODateWithMs)},
                                     {"heartbeat", h.heartbeat.toUTC().toString(Qt::ISODateWithMs)},
                                     {"token", h.token}})
               .toJson(QJsonDocument::Compact) +
           '\n';
}

std::optional<LockHolder> lock_holder_from(const QByteArray &text)
{
    QJsonParseError error{};
    const QJsonObject o = QJsonDocument::fromJson(text, &error).object();
    if (error.error != QJsonParseError::NoError || !o.value("token").isString())
        return std::nullopt;
    LockHolder h;
    h.machine = o.value("machine").toString().left(256);
    h.machine_id = o.value("machine_id").toString().left(256);
    h.pid = o.value("pid").toInteger();
    h.started = QDateTime::fromString(o.value("started").toString(), Qt::ISODateWithMs);
    h.heartbeat = QDateTime::fromString(o.value("heartbeat").toString(), Qt::ISODateWithMs);
    h.token = o.value("token").toString().left(256);
    return h;
}

LockHolder FolderLock::this_process()
{
    LockHolder h;
    h.machine = QSysInfo::machineHostName();
    h.machine_id = QString::fromLatin1(QSysInfo::machineUniqueId().toHex());
    h.pid = QCoreApplication::applicationPid();
    h.started = process_started_at().toUTC();
    h.heartbeat = QDateTime::currentDateTimeUtc();
    return h;
}

bool FolderLock::holder_alive(const LockHolder &holder, const QDateTime &now_utc)
{
    if (same_machine(holder, this_process()))
        return process_running(holder.pid, holder.started);
    return holder.heartbeat.isValid() &&
           holder.heartbeat.secsTo(now_utc) < qint64(STALE_AFTER.count());
}

FolderLock::FolderLock(QString path, LockHolder self)
    : path_(std::move(path)), self_(std::move(self))
{
}

FolderLock::~FolderLock()
{
    bool exists = false;
    QDateTime modified;
    const std::optional<LockHolder> now = read_holder(path_, exists, modified);
    if (now && now->token == self_.token)
        QFile::remove(path_);
}

bool FolderLock::refresh()
{
    bool exists = false;
    QDateTime modified;
    const std::optional<LockHolder> now = read_holder(path_, exists, modified);
    if (!now || now->token != self_.token)
        return false;
    self_.heartbeat = QDateTime::currentDateTimeUtc();
    try {
        write_whole_file_replacing(path_, lock_file_text(self_));
    } catch (const std::exception &) {
        // A heartbeat missed: the next one tries again, and only another
        // machine's copy, minutes later, would take the lock.
    }
    return true;
}

std::optional<LockHolder> FolderLock::live_holder(const OutputFolder &folder)
{
    bool exists = false;
    QDateTime modified;
    const std::optional<LockHolder> holder = read_holder(folder.lock_file(), exists, modified);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (holder)
        return holder_alive(*holder, now) ? holder : std::nullopt;
    // A lock file that cannot be read (being written, or damaged) holds
    // the folder until it is as old as a stale heartbeat.
    if (exists && modified.isValid() && modified.secsTo(now) < qint64(STALE_AFTER.count()))
        return LockHolder{};
    return std::nullopt;
}

FolderLock::Taken FolderLock::take(const OutputFolder &folder)
{
    folder.make_records_dir();
    const QString path = folder.lock_file();
    LockHolder self = this_process();
    self.token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    Taken taken;
    for (int tries = 0; tries < 5; ++tries) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            const QByteArray text = lock_file_text(self);
            const bool written = file.write(text) == text.size() && file.flush();
            file.close();
            if (!written) {
                const QString why = file.errorString();
                QFile::remove(path);
                throw DesktopError(why);
            }
            taken.lock.reset(new FolderLock(path, self));
            return taken;
        }
        if (!QFileInfo::exists(path))
            throw DesktopError(file.errorString());
        const std::optional<LockHolder> live = live_holder(folder);
        if (live) {
            taken.holder = live;
            return taken;
        }
        // The holder is gone. Its lock is moved aside under a name of this
        // copy's own, so that of two copies taking over at once only one
        // removes it; a lock that changed in between (another copy took it
        // over first) is put back.
        bool exists = false;
        QDateTime modified;
        const std::optional<LockHolder> gone = read_holder(path, exists, modified);
        const QString aside = path + QStringLiteral(".") + self.token;
        if (!QFile::rename(path, aside))
            continue;
        const std::optional<LockHolder> moved = read_holder(aside, exists, modified);
        if (moved && gone && moved->token != gone->token) {
            if (!QFile::rename(aside, path))
                QFile::remove(aside);
            continue;
        }
        QFile::remove(aside);
        taken.holder = gone ? gone : LockHolder{}; // an empty token: a damaged lock
    }
    const std::optional<LockHolder> live = live_holder(folder);
    taken.holder = live ? live : std::optional<LockHolder>(LockHolder{});
    return taken;
}
