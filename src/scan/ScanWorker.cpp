#include "scan/ScanWorker.h"

#include "common/native_path.h"
#include "common/system_holds.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

// One level, every kind of entry, in the file system's order. QDir cannot
// tell an empty folder from one that vanished or denies access, so the
// listing goes through std::filesystem, which reports the system's error.
bool list_entries(const QString &folder, QStringList &names, QString &error)
{
    std::error_code ec;
    std::filesystem::directory_iterator it(to_fs_path(folder), ec);
    const std::filesystem::directory_iterator end;
    while (!ec && it != end) {
        names.append(from_fs_path(it->path().filename()));
        it.increment(ec);
    }
    if (ec) {
        error = QString::fromLocal8Bit(ec.message().c_str());
        return false;
    }
    return true;
}

bool is_display_name(const QString &name)
{
    return name.endsWith(QLatin1String(".html"), Qt::CaseInsensitive) ||
           name.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive);
}

// UTF-16 code units compare in code point order except where a surrogate
// meets a unit in U+E000..U+FFFF; moving the surrogates above that range
// fixes exactly those pairs without decoding whole strings.
inline char16_t code_point_order(char16_t unit)
{
    if (unit >= 0xD800)
        return unit >= 0xE000 ? static_cast<char16_t>(unit - 0x800)
                              : static_cast<char16_t>(unit + 0x2000);
    return unit;
}

bool code_point_less(const QString &a, const QString &b)
{
    const qsizetype n = std::min(a.size(), b.size());
    const QChar *pa = a.constData();
    const QChar *pb = b.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t ua = pa[i].unicode();
        const char16_t ub = pb[i].unicode();
        if (ua != ub)
            return code_point_order(ua) < code_point_order(ub);
    }
    return a.size() < b.size();
}

// A folder on a slow share can take minutes to list. A refusal only costs
// the scan the machine's idle timeout, so it goes unreported.
std::unique_ptr<KeepAwakeHold> keep_awake_for_scan(SystemHolds *holds)
{
    if (!holds)
        return nullptr;
    try {
        return holds->hold_keep_awake();
    } catch (const std::exception &) {
        return nullptr;
    }
}

} // namespace

ScanWorker::ScanWorker(const QString &folder, SystemHolds *holds) : folder(folder), holds_(holds) {}

void ScanWorker::run()
{
    const std::unique_ptr<FineTimerHold> fine_timer = holds_ ? holds_->hold_fine_timer() : nullptr;
    const std::unique_ptr<KeepAwakeHold> keep_awake = keep_awake_for_scan(holds_);
    QElapsedTimer timer;
    timer.start();

    QStringList entries;
    QString error;
    if (!list_entries(folder, entries, error)) {
        emit log_msg(QStringLiteral("Err: %1").arg(error));
        emit finished({});
        return;
    }

    QStringList result;
    for (const QString &name : std::as_const(entries)) {
        if (isInterruptionRequested()) {
            emit log_msg(QStringLiteral("Stop Scan"));
            return;
        }
        if (is_display_name(name))
            result.append(name);
        // Yields the disk and the CPU now and then on huge folders; the
        // rule also sleeps after every entry until the first display name.
        if (result.size() % 200 == 0)
            QThread::msleep(1);
    }
    std::sort(result.begin(), result.end(), code_point_less);

    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    emit log_msg(
        QStringLiteral("Scan done: %1 files, %2s").arg(result.size()).arg(seconds, 0, 'f', 2));
    emit finished(result);
}
