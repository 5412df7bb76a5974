#pragma once

#include <QString>
#include <QStringList>
#include <QThread>

// Lists the display files (.html/.htm, any case) of one folder, one level
// deep, on its own thread; reports through its two signals only.
class ScanWorker : public QThread
{
    Q_OBJECT

public:
    explicit ScanWorker(const QString &folder);

    const QString folder;

signals:
    void finished(const QStringList &files);
    void log_msg(const QString &text);

protected:
    void run() override;
};
