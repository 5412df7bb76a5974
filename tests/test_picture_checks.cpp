// The checks that flag a doubtful picture: one colour only, the same pixels
// as the picture before, another program's window over Kelvane at the grab.

#include "batch_scene.h"
#include "capture/CaptureWorker.h"
#include "capture/picture_checks.h"

#include <QtTest>

#include <memory>

namespace {

QImage filled(QSize size, QRgb colour, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(size, format);
    image.fill(colour);
    return image;
}

} // namespace

class TestPictureChecks : public QObject
{
    Q_OBJECT

private slots:
    // One pixel off anywhere (the row tails that the wide loop leaves to the
    // narrow one included) makes a picture neither blank nor the same.
    void digest_sees_every_pixel_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("odd_pixel");
        QTest::newRow("1x1") << QSize(1, 1) << QPoint(-1, -1);
        QTest::newRow("first pixel") << QSize(1920, 1080) << QPoint(0, 0);
        QTest::newRow("last pixel") << QSize(1920, 1080) << QPoint(1919, 1079);
        QTest::newRow("row tail, odd width") << QSize(37, 5) << QPoint(36, 2);
        QTest::newRow("row tail, width 9") << QSize(9, 3) << QPoint(8, 0);
        QTest::newRow("middle") << QSize(641, 479) << QPoint(320, 240);
    }

    void digest_sees_every_pixel()
    {
        QFETCH(QSize, size);
        QFETCH(QPoint, odd_pixel);
        const QImage flat = filled(size, qRgb(0, 0, 0));
        QVERIFY(digest_picture(flat).blank);
        // The alpha byte is not a colour: a grab may leave it 0 or 255.
        QImage no_alpha = flat.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y)
            reinterpret_cast<QRgb *>(no_alpha.scanLine(y))[size.width() / 2] = 0x00000000u;
        QCOMPARE(digest_picture(no_alpha).blank, true);
        QCOMPARE(digest_picture(no_alpha).hash, digest_picture(flat).hash);
        if (odd_pixel.x() < 0)
            return;
        QImage odd = flat;
        odd.setPixel(odd_pixel, qRgb(0, 0, 1));
        QVERIFY(!digest_picture(odd).blank);
        QVERIFY(digest_picture(odd).hash != digest_picture(flat).hash);

        PictureChecks checks;
        QCOMPARE(checks.check("A.htm", flat, false), QStringList{"blank picture"});
        QCOMPARE(checks.check("B.htm", odd, false), QStringList{});
        QCOMPARE(checks.check("C.htm", odd, false), QStringList{"same as B.htm"});
        QCOMPARE(checks.check("D.htm", odd, true),
                 (QStringList{"same as C.htm", "covered by another window"}));
    }

    void same_needs_the_same_size()
    {
        PictureChecks checks;
        QCOMPARE(checks.check("A.htm", filled({4, 2}, qRgb(9, 9, 9)), false),
                 QStringList{"blank picture"});
        QCOMPARE(checks.check("B.htm", filled({2, 4}, qRgb(9, 9, 9)), false),
                 QStringList{"blank picture"});
        QCOMPARE(checks.check("C.htm", filled({2, 4}, qRgb(9, 9, 9), QImage::Format_RGB888), false),
                 (QStringList{"blank picture", "same as B.htm"}));
    }

    // A batch of three on the fake desktop: the Check line follows the
    // Saved line of a doubtful picture, and only then.
    void batch_flags_doubtful_pictures_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("checks"); // the Check line after each Saved line, or ""
        const QStringList three{"P1.html", "P2.html", "P3.html"};
        QTest::newRow("every display drawn") << "" << three << QStringList{"", "", ""};
        QTest::newRow("unknown name: Kelvane keeps the display")
            << "unknown P2.html" << three << QStringList{"", "Check(P2.html): same as P1.html", ""};
        QTest::newRow("same display again")
            << "" << QStringList{"P1.html", "P1.html", "P3.html"}
            << QStringList{"", "Check(P1.html): same as P1.html", ""};
        QTest::newRow("screen shows nothing")
            << "no screen" << three
            << QStringList{"Check(P1.html): blank picture",
                           "Check(P2.html): blank picture; same as P1.html",
                           "Check(P3.html): blank picture; same as P2.html"};
        QTest::newRow("another program in front")
            << "front other" << three
            << QStringList{"Check(P1.html): covered by another window",
                           "Check(P2.html): covered by another window",
                           "Check(P3.html): covered by another window"};
        QTest::newRow("another program over the command box only")
            << "box other" << three
            << QStringList{"Check(P1.html): covered by another window",
                           "Check(P2.html): covered by another window",
                           "Check(P3.html): covered by another window"};
        QTest::newRow("Kelvane's own dialog in front")
            << "front kelvane" << three << QStringList{"", "", ""};
        QTest::newRow("the check cannot ask")
            << "front other, no answer" << three << QStringList{"", "", ""};
    }

    void batch_flags_doubtful_pictures()
    {
        QFETCH(QString, scene);
        QFETCH(QStringList, names);
        QFETCH(QStringList, checks);
        KelvaneDesktop k;
        KelvaneCaptureFrame panel(nullptr, k.desktop);
        lock_panel(panel);
        if (scene.startsWith(QLatin1String("unknown ")))
            k.desktop.set_unknown_commands({scene.section(QLatin1Char(' '), 1)});
        if (scene == QLatin1String("no screen"))
            k.desktop.set_screens({Rect{5000, 5000, 6000, 6000}});
        if (scene.startsWith(QLatin1String("front")) || scene.startsWith(QLatin1String("box"))) {
            FakeDesktop::WindowSpec front;
            front.pid = scene.contains(QLatin1String("kelvane")) ? KelvaneDesktop::PID : 77;
            front.title = QStringLiteral("Notification");
            // Over the maximised window's centre, or over the command box
            // only (its centre is at 740,875).
            front.rect = scene.startsWith(QLatin1String("box")) ? Rect{700, 860, 780, 890}
                                                                : Rect{860, 420, 1060, 620};
            front.topmost = true;
            k.desktop.add_window(front);
        }
        if (scene.endsWith(QLatin1String("no answer")))
            k.desktop.fail_when([](const QString &line) {
                return line.startsWith(QLatin1String("WindowFromPoint"));
            });
        QTemporaryDir out;
        CaptureWorker worker(names, out.path(), 0.2, true, true, &panel);
        WorkerRecord record(&worker);
        worker.start();
        QTRY_VERIFY_WITH_TIMEOUT(record.finished.has_value(), 30000);
        QVERIFY(worker.wait(30000));

        QStringList expected{"Start: 3 files, wait 0.2s"};
        for (int i = 0; i < 3; ++i) {
            const bool again = i > 0 && names[i] == names[i - 1];
            expected << "Type: " + names[i]
                     << QStringLiteral("[%1/3] Saved: ").arg(i + 1) +
                            QFileInfo(names[i]).completeBaseName() + (again ? "(1).png" : ".png");
            if (!checks[i].isEmpty())
                expected << checks[i];
        }
        expected << "Review sheet: " + QDir::toNativeSeparators(out.filePath("index.html"))
                 << "End Sequence";
        QCOMPARE(record.log, expected);
        QCOMPARE(record.finished, std::optional<Finished>(Finished{3, 3, false}));
    }
};

QTEST_MAIN(TestPictureChecks)
#include "test_picture_checks.moc"
