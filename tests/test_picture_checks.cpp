// The checks that flag a doubtful picture: one colour only, the same pixels
// as the picture before, another program's window over Kelvane at the grab.

#include "batch_scene.h"
#include "capture/CaptureWorker.h"
#include "capture/picture_checks.h"
#include "sheet/picture_compare.h"
#include "sheet/review_sheet_difference.h"
#include "fake/plant_display.h"

#include <QPainter>
#include <QtTest>

#include <memory>

namespace {

QImage filled(QSize size, QRgb colour, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(size, format);
    image.fill(colour);
    return image;
}

// `size` in one grey, with `changed` pixels XORed with `change`.
QImage with_changes(QSize size, const QList<QPoint> &changed, QRgb change)
{
    QImage image = filled(size, qRgb(100, 100, 100));
    for (const QPoint &p : changed)
        reinterpret_cast<QRgb *>(image.scanLine(p.y()))[p.x()] ^= change;
    return image;
}

using Rects = std::vector<QRect>;

} // namespace

Q_DECLARE_METATYPE(Rects)
Q_DECLARE_METATYPE(PlantDisplay)

class TestPictureChecks : public QObject
{
    Q_OBJECT

private slots:
    // The share counts pixels outside the ignored rectangles (clipped to the
    // picture, overlaps counted once) whose colour moved by more than the
    // tolerance in a channel; the alpha byte never counts.
    void differing_share_counts_kept_pixels_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QList<QPoint>>("changed");
        QTest::addColumn<QRgb>("change"); // XORed into the changed pixels of the second
        QTest::addColumn<Rects>("ignored");
        QTest::addColumn<double>("share");
        const QSize s(100, 10);
        QTest::newRow("identical") << s << QList<QPoint>{} << QRgb(0) << Rects{} << 0.0;
        QTest::newRow("one pixel, blue +16")
            << s << QList<QPoint>{{3, 4}} << QRgb(0x10) << Rects{} << 0.001;
        QTest::newRow("one pixel, red +16")
            << s << QList<QPoint>{{99, 9}} << QRgb(0x100000) << Rects{} << 0.001;
        QTest::newRow("within the tolerance")
            << s << QList<QPoint>{{0, 0}, {50, 5}} << QRgb(0x080808) << Rects{} << 0.0;
        QTest::newRow("alpha only")
            << s << QList<QPoint>{{0, 0}, {1, 0}} << QRgb(0xff000000) << Rects{} << 0.0;
        QTest::newRow("row tail of an odd width")
            << QSize(37, 5) << QList<QPoint>{{36, 2}} << QRgb(0xff) << Rects{} << 1.0 / 185;
        QTest::newRow("change inside an ignored rectangle")
            << s << QList<QPoint>{{10, 2}, {12, 3}} << QRgb(0xff) << Rects{{8, 0, 10, 10}} << 0.0;
        QTest::newRow("ignored rectangle reaching outside")
            << QSize(10, 10) << QList<QPoint>{{9, 9}, {4, 4}} << QRgb(0xff)
            << Rects{{-5, -5, 10, 10}} << 1.0 / 75;
        QTest::newRow("overlapping ignored rectangles")
            << QSize(10, 10) << QList<QPoint>{{9, 9}, {7, 2}} << QRgb(0xff)
            << Rects{{0, 0, 6, 10}, {4, 0, 6, 5}} << 1.0 / 20;
        QTest::newRow("everything ignored")
            << QSize(10, 10) << QList<QPoint>{{1, 1}} << QRgb(0xff) << Rects{{0, 0, 10, 10}} << 0.0;
        QList<QPoint> all;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 100; ++x)
                all << QPoint(x, y);
        QTest::newRow("every pixel") << s << all << QRgb(0x800000) << Rects{} << 1.0;
        QTest::newRow("every pixel, a title strip ignored")
            << s << all << QRgb(0x800000) << Rects{{0, 0, 100, 3}} << 1.0;
    }

    void differing_share_counts_kept_pixels()
    {
        QFETCH(QSize, size);
        QFETCH(QList<QPoint>, changed);
        QFETCH(QRgb, change);
        QFETCH(Rects, ignored);
        QFETCH(double, share);
        const QImage a = with_changes(size, {}, 0), b = with_changes(size, changed, change);
        QCOMPARE(differing_share(a, b, ignored), share);
        QCOMPARE(differing_share(b, a, ignored), share);
        // Neither the format of a picture nor a stop above the share
        // changes it.
        QCOMPARE(differing_share(a.convertToFormat(QImage::Format_RGB888), b, ignored), share);
        QCOMPARE(differing_share(a, b, ignored, SAME_PICTURE_CHANNEL_TOLERANCE, share), share);
    }

    void differing_share_of_pictures_not_comparable()
    {
        const QImage a = filled({4, 2}, qRgb(9, 9, 9));
        QCOMPARE(differing_share(a, filled({2, 4}, qRgb(9, 9, 9)), {}), 1.0);
        QCOMPARE(differing_share(a, QImage(), {}), 1.0);
        QCOMPARE(differing_share(QImage(), QImage(), {}), 1.0);
    }

    // A clearly different picture is not counted to its end.
    void differing_share_stops_once_settled()
    {
        const QImage a = filled({1920, 1080}, qRgb(0, 0, 0)),
                     b = filled({1920, 1080}, qRgb(0, 0, 255));
        const double share = differing_share(a, b, {}, 0, SAME_PICTURE_MAX_DIFFERING_SHARE);
        QVERIFY(share > SAME_PICTURE_MAX_DIFFERING_SHARE);
        QVERIFY(share < 0.1);
    }

    void is_blank_outside_ignored_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QList<QPoint>>("changed");
        QTest::addColumn<QRgb>("change");
        QTest::addColumn<Rects>("ignored");
        QTest::addColumn<bool>("blank");
        const QSize s(1920, 1080);
        QTest::newRow("one colour") << s << QList<QPoint>{} << QRgb(0) << Rects{} << true;
        QTest::newRow("first pixel off")
            << s << QList<QPoint>{{0, 0}} << QRgb(1) << Rects{} << false;
        QTest::newRow("last pixel off")
            << s << QList<QPoint>{{1919, 1079}} << QRgb(0x010000) << Rects{} << false;
        QTest::newRow("row tail off")
            << QSize(37, 5) << QList<QPoint>{{36, 2}} << QRgb(0x0100) << Rects{} << false;
        QTest::newRow("alpha only")
            << s << QList<QPoint>{{5, 5}, {1919, 0}} << QRgb(0xff000000) << Rects{} << true;
        QTest::newRow("odd pixels in the title strip and the box")
            << s << QList<QPoint>{{0, 0}, {1919, 29}, {800, 1000}} << QRgb(0xffffff)
            << Rects{{0, 0, 1920, 30}, {700, 990, 300, 24}} << true;
        QTest::newRow("odd pixel beside the box")
            << s << QList<QPoint>{{0, 0}, {1000, 1000}} << QRgb(0xffffff)
            << Rects{{0, 0, 1920, 30}, {700, 990, 300, 24}} << false;
        QTest::newRow("everything ignored")
            << QSize(4, 4) << QList<QPoint>{{1, 1}} << QRgb(1) << Rects{{0, 0, 4, 4}} << true;
    }

    void is_blank_outside_ignored()
    {
        QFETCH(QSize, size);
        QFETCH(QList<QPoint>, changed);
        QFETCH(QRgb, change);
        QFETCH(Rects, ignored);
        QFETCH(bool, blank);
        const QImage picture = with_changes(size, changed, change);
        QCOMPARE(is_blank(picture, ignored), blank);
        QCOMPARE(is_blank(picture.convertToFormat(QImage::Format_RGB888), ignored), blank);
    }

    // What a grab leaves out, in picture coordinates: the command box where
    // it is now (its Edit window or element), else around the recorded
    // point, and the title strip above the client area.
    void grab_leaves_out_box_and_title_strip_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<Rects>("ignored");
        // The window maximised to 0,0-1920,1040 with a 30-pixel title bar;
        // the box at 110,860-1370,890, its centre recorded by the lock, which
        // maximised the window, as the point 740,875.
        const QRect box(110, 860, 1260, 30), title(0, 0, 1920, 30);
        QTest::newRow("element") << "uia" << Rects{box, title};
        QTest::newRow("edit window") << "win32" << Rects{box, title};
        QTest::newRow("element cannot tell its rectangle")
            << "uia, no box rect" << Rects{{740 - 160, 875 - 16, 320, 32}, title};
        QTest::newRow("no client area") << "uia, no client rect" << Rects{box};
        QTest::newRow("no title bar") << "uia, no caption" << Rects{box};
    }

    void grab_leaves_out_box_and_title_strip()
    {
        QFETCH(QString, scene);
        QFETCH(Rects, ignored);
        FakeDesktop desktop;
        desktop.flags.UIA_AVAILABLE = scene.startsWith(QLatin1String("uia"));
        desktop.add_process(KelvaneDesktop::PID, QStringLiteral("kelvane.exe"));
        FakeWindowSetup window;
        window.pid = KelvaneDesktop::PID;
        window.title = QStringLiteral("Kelvane - Operator Station 12:00:01");
        window.rect = Rect{100, 100, 1380, 900};
        window.maximized_rect = KelvaneDesktop::MAXIMIZED;
        window.caption_height = scene.endsWith(QLatin1String("no caption")) ? 0 : 30;
        const WindowHandle hwnd = desktop.add_window(window);
        const Rect box{110, 860, 1370, 890};
        if (desktop.flags.UIA_AVAILABLE)
            desktop.add_uia_edit(hwnd, QString(), box);
        else
            desktop.add_child(hwnd, QStringLiteral("Edit"), box);
        KelvaneCaptureFrame panel(nullptr, desktop);
        lock_panel(panel);
        if (scene.endsWith(QLatin1String("no box rect")))
            desktop.fail_next(QStringLiteral("UiaBoundingRect"));
        if (scene.endsWith(QLatin1String("no client rect")))
            desktop.fail_next(QStringLiteral("GetClientRect"));
        desktop.show_window(hwnd, ShowCommand::ShowMaximized);
        QCOMPARE(panel._compare_ignored_regions(hwnd, desktop.get_window_rect(hwnd)), ignored);
    }

    // The reasons come in their order and joined as the log shows them; the
    // share of the line is cut, never rounded up to "100.0".
    void check_names_the_reasons_in_order()
    {
        const QSize size(1000, 100);
        const QImage flat = filled(size, qRgb(0, 0, 0));
        QImage dotted = flat;
        for (int x = 0; x < 996; x += 2) // 0.498% differing
            dotted.setPixel(x, 50, qRgb(200, 200, 200));
        QImage nearly = flat;
        nearly.setPixel(3, 3, qRgb(255, 0, 0));
        PictureChecks checks;
        QCOMPARE(reasons_english(checks.check("A.htm", flat, std::nullopt)),
                 QStringList{"blank picture"});
        QCOMPARE(reasons_english(checks.check("B.htm", dotted, std::nullopt)),
                 QStringList{"same as A.htm (99.5% alike)"});
        QCOMPARE(
            reasons_english(checks.check("C.htm", flat, QStringLiteral("Alarm"))),
            (QStringList{"blank picture", "same as B.htm (99.5% alike)", "covered by \"Alarm\""}));
        QCOMPARE(reasons_english(checks.check("D.htm", nearly, std::nullopt)),
                 QStringList{"same as C.htm (99.9% alike)"});
        QCOMPARE(reasons_english(checks.check(
                     "E.htm", nearly.convertToFormat(QImage::Format_RGB888), std::nullopt)),
                 QStringList{"same as D.htm (100.0% alike)"});
        QCOMPARE(reasons_english(
                     checks.check("F.htm", filled({100, 1000}, qRgb(0, 0, 0)), std::nullopt)),
                 QStringList{"blank picture"});
    }

    // The box and the title strip of either picture are left out: the box
    // may have moved between the two grabs.
    void check_leaves_out_both_pictures_regions()
    {
        const QImage plain = filled({200, 100}, qRgb(0, 0, 0));
        QImage boxed = plain;
        QPainter(&boxed).fillRect(QRect(10, 80, 100, 20), Qt::white); // 10% of the picture
        PictureChecks checks;
        QCOMPARE(reasons_english(checks.check("A.htm", plain, std::nullopt)),
                 QStringList{"blank picture"});
        QCOMPARE(reasons_english(checks.check("B.htm", boxed, std::nullopt, {{10, 80, 100, 20}})),
                 (QStringList{"blank picture", "same as A.htm (100.0% alike)"}));
        QCOMPARE(reasons_english(checks.check("C.htm", plain, std::nullopt)),
                 (QStringList{"blank picture", "same as B.htm (100.0% alike)"}));
        QCOMPARE(reasons_english(checks.check("D.htm", boxed, std::nullopt)), QStringList{});
    }

    // A picture of a live plant display after another: what a real Kelvane
    // changes without changing the display (its clock, values, levels and
    // trends, blinking alarms, the typed name in the box, its title) never
    // hides the "same as"; another display, also one on the same template
    // for another unit, is never taken for the same. The line between the
    // two is SAME_PICTURE_MAX_DIFFERING_SHARE: a change smaller than it,
    // such as a faceplate popup, counts as live values.
    void live_display_flagged_only_when_unchanged_data()
    {
        QTest::addColumn<PlantDisplay>("before");
        QTest::addColumn<PlantDisplay>("after");
        QTest::addColumn<QString>("reasons"); // a pattern; "" when none
        const QString same = QStringLiteral(R"(same as P1\.htm \((9[89]|100)\.\d% alike\))");
        PlantDisplay shown;
        shown.box = QStringLiteral("P1.htm");
        shown.title = QStringLiteral("Kelvane - Operator Station - 12:00:00");
        auto changed = [&](auto change) {
            PlantDisplay d = shown;
            change(d);
            return d;
        };
        QTest::newRow("unchanged") << shown << shown << same;
        QTest::newRow("the clock ticks, values move")
            << shown << changed([](PlantDisplay &d) { d.second += 1; }) << same;
        QTest::newRow("a minute of live values")
            << shown << changed([](PlantDisplay &d) { d.second += 60; }) << same;
        QTest::newRow("alarms blink")
            << shown << changed([](PlantDisplay &d) { d.alarms_lit = true; }) << same;
        QTest::newRow("the box holds the typed name")
            << shown << changed([](PlantDisplay &d) { d.box = QStringLiteral("P2_missing.htm"); })
            << same;
        QTest::newRow("the title changes") << shown << changed([](PlantDisplay &d) {
            d.title = QStringLiteral("Kelvane - P2 - 12:00:07");
        }) << same;
        QTest::newRow("all of it at once") << shown << changed([](PlantDisplay &d) {
            d.second += 7;
            d.alarms_lit = true;
            d.box = QStringLiteral("P2_missing.htm");
            d.title = QStringLiteral("Kelvane - P2 - 12:00:07");
        }) << same;
        QTest::newRow("a faceplate popup")
            << shown << changed([](PlantDisplay &d) { d.faceplate = true; }) << same;
        QTest::newRow("another display")
            << shown << changed([](PlantDisplay &d) { d.layout += 100; }) << "";
        QTest::newRow("another display, the box as before")
            << shown << changed([](PlantDisplay &d) { d.layout = 7; }) << "";
        QTest::newRow("the same template for another unit")
            << shown << changed([](PlantDisplay &d) {
                   d.tags += 1;
                   d.second += 1;
               })
            << "";
        QTest::newRow("black, a live clock in the title")
            << shown << changed([](PlantDisplay &d) { d.black = true; }) << "blank picture";
        const PlantDisplay black = changed([](PlantDisplay &d) { d.black = true; });
        QTest::newRow("black twice, another name in the box and the title")
            << black << changed([](PlantDisplay &d) {
                   d.black = true;
                   d.second += 1;
                   d.box = QStringLiteral("P2.htm");
                   d.title = QStringLiteral("Kelvane - 12:00:01");
               })
            << "blank picture; " + same;
    }

    void live_display_flagged_only_when_unchanged()
    {
        QFETCH(PlantDisplay, before);
        QFETCH(PlantDisplay, after);
        QFETCH(QString, reasons);
        const Rects ignored{PLANT_TITLE_STRIP, PLANT_COMMAND_BOX};
        PictureChecks checks;
        reasons_english(checks.check(QStringLiteral("P1.htm"), draw_plant_display(before),
                                     std::nullopt, ignored));
        const QString got =
            reasons_english(checks.check(QStringLiteral("P2.htm"), draw_plant_display(after),
                                         std::nullopt, ignored))
                .join(QStringLiteral("; "));
        const QRegularExpression pattern(QRegularExpression::anchoredPattern(reasons));
        QVERIFY2(pattern.match(got).hasMatch(), qPrintable(got));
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
        // Its clock, its title and the name in its box differ in every picture.
        QTest::newRow("live Kelvane, every display drawn")
            << "live" << three << QStringList{"", "", ""};
        QTest::newRow("live Kelvane, unknown name")
            << "live unknown P2.html" << three
            << QStringList{"", "Check(P2.html): same as P1.html (99.9% alike)", ""};
        QTest::newRow("unknown name: Kelvane keeps the display")
            << "unknown P2.html" << three
            << QStringList{"", "Check(P2.html): same as P1.html (100.0% alike)", ""};
        QTest::newRow("same display again")
            << "" << QStringList{"P1.html", "P1.html", "P3.html"}
            << QStringList{"", "Check(P1.html): same as P1.html (100.0% alike)", ""};
        QTest::newRow("screen shows nothing")
            << "no screen" << three
            << QStringList{"Check(P1.html): blank picture",
                           "Check(P2.html): blank picture; same as P1.html (100.0% alike)",
                           "Check(P3.html): blank picture; same as P2.html (100.0% alike)"};
        // Any drawn window above Kelvane whose rectangle meets the picture,
        // wherever it lies on it; none that is hidden, cloaked, of no size,
        // beside the picture or below Kelvane.
        const QString covered = QStringLiteral("Check(P%1.html): covered by \"Notification\"");
        const QStringList all_covered{covered.arg(1), covered.arg(2), covered.arg(3)};
        QTest::newRow("another program in front") << "front other" << three << all_covered;
        QTest::newRow("another program over the command box only")
            << "box other" << three << all_covered;
        QTest::newRow("another program over a corner") << "corner other" << three << all_covered;
        QTest::newRow("Kelvane's own pop-up in front") << "front kelvane" << three << all_covered;
        for (const char *scene : {"hidden", "cloaked", "empty", "beside", "below"})
            QTest::addRow("another program's window, %s", scene)
                << QStringLiteral("%1 other").arg(scene) << three << QStringList{"", "", ""};
        QTest::newRow("the check cannot ask")
            << "front other, no answer" << three << QStringList{"", "", ""};
    }

    void batch_flags_doubtful_pictures()
    {
        QFETCH(QString, scene);
        QFETCH(QStringList, names);
        QFETCH(QStringList, checks);
        const bool live = scene.startsWith(QLatin1String("live"));
        if (live)
            scene = scene.section(QLatin1Char(' '), 1);
        KelvaneDesktop k(live);
        KelvaneCaptureFrame panel(nullptr, k.desktop);
        lock_panel(panel);
        if (scene.startsWith(QLatin1String("unknown ")))
            k.desktop.set_unknown_commands({scene.section(QLatin1Char(' '), 1)});
        if (scene == QLatin1String("no screen"))
            k.desktop.set_screens({Rect{5000, 5000, 6000, 6000}});
        if (scene.contains(QLatin1String(" other")) || scene.contains(QLatin1String(" kelvane"))) {
            const QString where = scene.section(QLatin1Char(' '), 0, 0);
            FakeWindowSetup front;
            front.pid = scene.contains(QLatin1String("kelvane")) ? KelvaneDesktop::PID : 77;
            front.title = QStringLiteral("Notification");
            // Over the maximised window's centre, over the command box only
            // (its centre is at 740,875), or over its lower left corner.
            front.rect = where == QLatin1String("box")      ? Rect{700, 860, 780, 890}
                         : where == QLatin1String("corner") ? Rect{-100, 960, 300, 1080}
                         : where == QLatin1String("empty")  ? Rect{860, 420, 860, 620}
                         : where == QLatin1String("beside") ? Rect{1920, 420, 2200, 620}
                                                            : Rect{860, 420, 1060, 620};
            front.visible = where != QLatin1String("hidden");
            front.topmost = where != QLatin1String("below");
            const WindowHandle notification = k.desktop.add_window(front);
            k.desktop.set_window_cloaked(notification, where == QLatin1String("cloaked"));
            if (where == QLatin1String("below"))
                k.desktop.raise_window(k.hwnd);
        }
        if (scene.endsWith(QLatin1String("no answer")))
            k.desktop.fail_when([](const QString &line) {
                return line == QLatin1String("GetWindowRect(2)"); // the notification's
            });
        QTemporaryDir out;
        // On the live one each picture is taken a second after the one before:
        // its clock shows another time.
        CaptureWorker worker(names, out.path(), live ? 1.0 : 0.2, true, true, &panel);
        WorkerRecord record(&worker);
        worker.start();
        QTRY_VERIFY_WITH_TIMEOUT(record.finished.has_value(), 30000);
        QVERIFY(worker.wait(30000));

        QStringList expected{live ? "Start: 3 files, wait 1.0s" : "Start: 3 files, wait 0.2s"};
        for (int i = 0; i < 3; ++i) {
            const bool again = i > 0 && names[i] == names[i - 1];
            expected << "Type: " + names[i];
            // A window off every screen looks black, as a desktop away does:
            // the first name waits for it a while, then the batch goes on.
            if (scene == QLatin1String("no screen") && i == 0)
                expected << "Waiting: the screen showed black while waiting for the display"
                         << "Desktop back after 10.2s"
                         << "Warning: the window still shows black while the desktop is there; "
                            "the batch goes on";
            expected << QStringLiteral("[%1/3] Saved: ").arg(i + 1) +
                            QFileInfo(names[i]).completeBaseName() + (again ? "(1).png" : ".png");
            if (!checks[i].isEmpty())
                expected << checks[i];
        }
        expected << "Review sheet: " + QDir::toNativeSeparators(out.filePath("index.html"))
                 << "End Sequence";
        QCOMPARE(record.log, expected);
        QCOMPARE(record.finished, std::optional<Finished>(Finished{3, 3, false}));
        if (live) // not one picture alike in every pixel to the one before
            for (int i = 1; i < 3; ++i)
                QVERIFY(QImage(out.filePath(QStringLiteral("P%1.png").arg(i))) !=
                        QImage(out.filePath(QStringLiteral("P%1.png").arg(i + 1))));
    }

    // A "same as" pair's marks come from the pictures the check compared
    // and leave out what it left out: the typed name in the command box is
    // never marked, a changed value outside it is, and the check hands the
    // pair and the regions over for the record.
    void same_as_marks_leave_out_what_the_check_left_out()
    {
        const QRect box(100, 200, 300, 24);
        const QRect title(0, 0, 640, 20);
        QImage before(640, 400, QImage::Format_RGB32);
        before.fill(qRgb(60, 90, 120));
        QPainter(&before).fillRect(QRect(300, 100, 200, 60), qRgb(200, 200, 40));
        QImage after = before.copy();
        {
            QPainter p(&after);
            p.fillRect(box.adjusted(4, 4, -4, -4), Qt::white); // another name typed
            p.fillRect(QRect(500, 300, 8, 8), Qt::red);        // a live value
        }
        PictureChecks checks;
        checks.check(QStringLiteral("P1.htm"), before, std::nullopt, {box, title});
        const std::vector<Reason> said =
            checks.check(QStringLiteral("P2.htm"), after, std::nullopt, {box, title});
        QVERIFY(!said.empty());
        QCOMPARE(said.front().code, ReasonCode::Same);
        const std::optional<PictureChecks::Compared> taken = checks.take_same();
        QVERIFY(taken);
        QVERIFY(!checks.take_same());
        const PictureChecks::Compared &pair = *taken;
        QCOMPARE(pair.picture, after);
        QCOMPARE(pair.previous, before);
        QCOMPARE(pair.left_out.size(), size_t(4)); // either picture's box and title
        const QImage marks = difference_mask(pair.picture, pair.previous, pair.left_out);
        QCOMPARE(marks.size(), QSize(160, 100));
        const auto marked = [&marks](const QRect &blocks) {
            for (int y = blocks.top(); y <= blocks.bottom(); ++y)
                for (int x = blocks.left(); x <= blocks.right(); ++x)
                    if (qAlpha(marks.pixel(x, y)) > 0)
                        return true;
            return false;
        };
        QVERIFY(!marked(QRect(25, 50, 75, 6))); // the box
        QVERIFY(marked(QRect(125, 75, 2, 2)));  // the value
        // Compared with nothing left out, the box would be marked.
        QVERIFY(qAlpha(difference_mask(after, before, {}).pixel(50, 52)) > 0);
        // A picture unlike the one before hands nothing over.
        checks.check(QStringLiteral("P3.htm"), QImage(640, 400, QImage::Format_RGB32),
                     std::nullopt);
        QVERIFY(!checks.take_same());
    }
};

QTEST_MAIN(TestPictureChecks)
#include "test_picture_checks.moc"
