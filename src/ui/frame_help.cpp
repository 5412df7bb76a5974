// The Help button.

#include "panel/KelvaneCaptureFrame.h"

#include "ui/HelpDialog.h"

void KelvaneCaptureFrame::show_help()
{
    // Texts are fetched per click, so the dialog follows the current language.
    HelpDialog dialog(tr_mgr.get(QStringLiteral("help_title")),
                      tr_mgr.get(QStringLiteral("help_content")), this);
    dialog.exec();
}
