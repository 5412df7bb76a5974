// The activity log: time-stamped lines, newest at the bottom; the pane keeps
// the newest lines only.

#include "panel/KelvaneCaptureFrame.h"

#include <QListWidget>

namespace {

// A batch of hours writes tens of thousands of lines, each kept one costing
// memory for the life of the window; what each name came to stays in the
// batch's records and on the review sheet.
constexpr int LOG_PANE_LINES = 5000;

} // namespace

void KelvaneCaptureFrame::log(const QString &msg)
{
    // The clock comes through the desktop seam so tests can fix the time.
    const QString stamp = desktop_.local_time().toString(QStringLiteral("HH:mm:ss"));
    log_list->addItem(u'[' + stamp + QStringLiteral("] ") + msg);
    while (log_list->count() > LOG_PANE_LINES)
        delete log_list->takeItem(0);
    // Jump to the newest line even when the user had scrolled up.
    log_list->scrollToBottom();
}
