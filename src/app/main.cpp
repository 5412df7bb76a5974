#include "app/KelvaneCaptureApp.h"
#include "target/DesktopOperations.h"

#include <QApplication>
#include <QStyleFactory>

int main(int argc, char *argv[])
{
    // The facilities are probed once, before the Qt application and any
    // other thread exist; the flags never change afterwards.
    const CapabilityFlags flags = probe_system_capabilities();
    const std::unique_ptr<DesktopOperations> desktop = make_system_desktop_operations(flags);

    QApplication app(argc, argv);
    // Set after the application object, so it wins over a -style argument.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    KelvaneCaptureApp window(*desktop);
    window.show();
    const int exit_code = app.exec();
    window.finish(exit_code); // may end the process right here
    return exit_code;
}
