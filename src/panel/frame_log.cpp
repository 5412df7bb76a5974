// The activity log: time-stamped lines, newest at the bottom, kept for the
// life of the window.

#include "panel/KelvaneCaptureFrame.h"

#include <QListWidget>

void KelvaneCaptureFrame::log(const QString &msg)
{
    const QString stamp = desktop_.local_time().toString(QStringLiteral("HH:mm:ss"));
    log_list->addItem(QStringLiteral("[%1] %2").arg(stamp, msg));
    log_list->scrollToBottom();
}
