// The activity log: time-stamped lines, newest at the bottom. The pane keeps
// the newest lines; a batch's lines also go to its log file as they come.

#include "panel/KelvaneCaptureFrame.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QListWidget>

namespace {

// Failures and doubts stand out by colour and by weight or slant, and each
// carries its word ("Err", "Error:", "Check", "Warning:", "Waiting:") in the
// text, so colour is never the only sign.
enum class LineKind { Plain, Failure, Doubt };

LineKind kind_of(const QString &msg)
{
    if (msg.contains(QStringLiteral(" Err(")) || msg.startsWith(QStringLiteral("Error:")) ||
        msg.contains(QStringLiteral(" Err: ")))
        return LineKind::Failure;
    if (msg.startsWith(QStringLiteral("Check(")) || msg.startsWith(QStringLiteral("Warning:")) ||
        msg.startsWith(QStringLiteral("Waiting:")))
        return LineKind::Doubt;
    return LineKind::Plain;
}

} // namespace

void KelvaneCaptureFrame::log(const QString &msg)
{
    // The clock comes through the desktop seam so tests can fix the time.
    const QString stamp = desktop_.local_time().toString(QStringLiteral("HH:mm:ss"));
    const QString line = u'[' + stamp + QStringLiteral("] ") + msg;
    auto *item = new QListWidgetItem(line);
    const LineKind kind = kind_of(msg);
    if (kind != LineKind::Plain) {
        item->setForeground(QColor(
            _colors[kind == LineKind::Failure ? QStringLiteral("stop") : QStringLiteral("pause")]));
        QFont font = log_list->font();
        font.setBold(kind == LineKind::Failure);
        font.setItalic(kind == LineKind::Doubt);
        item->setFont(font);
    }
    log_list->addItem(item);
    while (log_list->count() > MAX_LOG_LINES)
        delete log_list->takeItem(0);
    // Jump to the newest line even when the user had scrolled up.
    log_list->scrollToBottom();
    _note_batch_line(line, msg);
}

void KelvaneCaptureFrame::_copy_log_selection()
{
    QStringList lines;
    for (int row = 0; row < log_list->count(); ++row) {
        if (log_list->item(row)->isSelected())
            lines << log_list->item(row)->text();
    }
    if (!lines.isEmpty())
        QApplication::clipboard()->setText(lines.join(u'\n'));
}
