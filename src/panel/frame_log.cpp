// The activity log: time-stamped lines, newest at the bottom, kept for the
// life of the window.

#include "panel/KelvaneCaptureFrame.h"

#include <QListWidget>

void KelvaneCaptureFrame::log(const QString &msg)
{
    // The clock comes through the desktop seam so tests can fix the time.
    const QString stamp = desktop_.local_time().toString(QStringLiteral("HH:mm:ss"));
    log_list->addItem(u'[' + stamp + QStringLiteral("] ") + msg);
    // Jump to the newest line even when the user had scrolled up.
    log_list->scrollToBottom();
}
