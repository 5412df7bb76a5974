#include <QtTest>
class TestWindowsE2e : public QObject
{
    Q_OBJECT
};
QTEST_MAIN(TestWindowsE2e)
#include "test_windows_e2e.moc"
