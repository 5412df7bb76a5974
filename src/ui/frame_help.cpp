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
    // paragraph), then the sections follow.
    QString steps = tr_mgr.get(QStringLiteral("help_content"));
    steps.replace(QStringLiteral("</h3>\n"), QStringLiteral("</h3>"));
    steps.replace(u'\n', QStringLiteral("<br>"));
    return steps + tr_mgr.get(QStringLiteral("help_more"));
}
