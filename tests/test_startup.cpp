#include "app/KelvaneCaptureApp.h"
#include "panel/KelvaneCaptureFrame.h"
#include "target/NullDesktopOperations.h"

#include <QPushButton>
#include <QtTest>

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void window_starts_without_any_facility()
    {
        NullDesktopOperations desktop;
        KelvaneCaptureApp window(desktop);
        QCOMPARE(window.windowTitle(), QStringLiteral("Kelvane Auto Capture"));
        QCOMPARE(window.size(), QSize(850, 650));
        QVERIFY(!window.frame->start_btn->isEnabled());
    }
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
