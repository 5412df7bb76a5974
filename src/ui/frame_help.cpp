// The Help button.

#include "panel/KelvaneCaptureFrame.h"

#include "ui/HelpDialog.h"

void KelvaneCaptureFrame::show_help()
{
    // Texts are fetched per click, so the dialog follows the current language.
    HelpDialog dialog(tr_mgr.get(QStringLiteral("help_title")), _help_html(), this);
    dialog.exec();
}

QString KelvaneCaptureFrame::_help_html() const
{
    // The steps keep their lines (rich text would run them into one
    // paragraph), then the sections follow. A heading has its own margin:
    // the empty line before the second one would leave a gap.
    QStringList lines = tr_mgr.get(QStringLiteral("help_content")).split(u'\n');
    QString steps;
    for (const QString &line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        if (!steps.isEmpty() && !steps.endsWith(QStringLiteral("</h3>")) &&
            !line.startsWith(QStringLiteral("<h3>")))
            steps += QStringLiteral("<br>");
        steps += line;
    }
    return steps + tr_mgr.get(QStringLiteral("help_more"));
}
