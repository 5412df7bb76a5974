#include "app/KelvaneCaptureApp.h"

#include "panel/KelvaneCaptureFrame.h"
#include "target/DesktopOperations.h"

#include <QFile>
#include <QIcon>
#include <QVBoxLayout>

KelvaneCaptureApp::KelvaneCaptureApp(DesktopOperations &desktop) : desktop_(desktop)
{
    // The title is the same in every interface language.
    setWindowTitle(QStringLiteral("Kelvane Auto Capture"));
    resize(850, 650);
    // Message boxes and the help dialog take it from their parent. Built
    // for Windows there is no such resource: every window has the exe's
    // icon there.
    const QString icon = QStringLiteral(":/icons/kelvane-256.png");
    if (QFile::exists(icon))
        setWindowIcon(QIcon(icon));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    frame = new KelvaneCaptureFrame(this, desktop);
    frame->setObjectName(QStringLiteral("frame"));
    layout->addWidget(frame);
}

void KelvaneCaptureApp::closeEvent(QCloseEvent *event)
{
    // The panel decides whether the window may close.
    frame->closeEvent(event);
}

void KelvaneCaptureApp::finish(int exit_code)
{
    if (!frame->_end_workers(WORKERS_END_LIMIT_MS))
        desktop_.end_process(exit_code);
}
