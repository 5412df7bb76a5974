#pragma once

#include <QString>
#include <QStringList>
#include <QThread>

class SystemHolds;

// Lists the display files (.html/.htm, any case) of one folder, one level
// deep, on its own thread; reports through its two signals only.
class ScanWorker : public QThread
{
    Q_OBJECT

public:
    // `holds` (the desktop), when given, keeps the system timer fine while
    // the scan runs, so that its 1 ms pauses last 1 ms on Windows too, and
    // the machine awake.
    explicit ScanWorker(const QString &folder, SystemHolds *holds = nullptr);

    const QString folder;

signals:
    void finished(const QStringList &files);
    void log_msg(const QString &text);

protected:
    void run() override;

private:
    SystemHolds *const holds_;
};
