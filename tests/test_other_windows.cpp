// Kelvane among other windows: a box or pop-up of Kelvane's own, another
// program that takes the front, for a few seconds or for good. The batch
// waits for them without a click, a key or a foreground request that could
// reach them, loses no name, and types into nothing but Kelvane.

#include "batch_scene.h"
#include "capture/CaptureWorker.h"
#include "sheet/review_sheet.h"

#include <QDir>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

const Rect SMALL_MAXIMIZED{0, 0, 400, 300};
constexpr std::uint32_t NOTES_PID = 77;
const QString NOTES_TEXT = QStringLiteral("operator notes, shift 2");

QStringList saved_files(const QString &dir)
{
    return QDir(dir).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
}

// What comes in front of Kelvane after its second name.
enum class Intruder {
    KelvaneBox,   // a modal box: the main window disabled, the box in front
    KelvanePopUp, // a window of Kelvane's process; the main window stays enabled
    OtherProgram, // the editor takes the front, and takes it back whenever Kelvane comes forward
    OtherOnce,    // the editor takes the front once, right before the paste
};

struct Scene : WorkerScene {
    WindowHandle notes = 0;
    int notes_box = 0;

    explicit Scene(bool small = true)
    {
        if (small)
            k.desktop.set_maximized_rect(k.hwnd, SMALL_MAXIMIZED);
        // The operator's editor, its box focused and holding text of its own.
        k.desktop.add_process(NOTES_PID, QStringLiteral("notes.exe"));
        notes = k.desktop.add_window(NOTES_PID, QStringLiteral("Notes"), Rect{500, 400, 900, 700});
        notes_box = k.desktop.add_uia_edit(notes, NOTES_TEXT, Rect{510, 410, 890, 690});
        k.desktop.uia_set_focus(
            k.desktop.uia_edit_descendants(k.desktop.uia_connect(notes, 1)).at(0));
        lock_panel(panel);
    }

    void start(const QStringList &files, double wait_seconds, bool when_still = false)
    {
        k.desktop.clear_transcript();
        start_worker(files, wait_seconds, true, when_still);
    }

    bool finish()
    {
        if (!QTest::qWaitFor([this] { return record->finished.has_value(); }, 30000))
            return false;
        worker->wait();
        QCoreApplication::processEvents();
        return true;
    }

    QString notes_text()
    {
        return k.desktop.uia_text(std::make_shared<FakeUiaElement>(notes_box, notes));
    }
};

} // namespace

Q_DECLARE_METATYPE(Intruder)

class TestOtherWindows : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QThread|still running")));
    }

    // After the second of five names a window comes in front of Kelvane,
    // for 3 s of the clock or for good (then the user stops the batch). A
    // window of Kelvane's own is waited for without a click, a key or a
    // foreground request while it shows; another program's is answered by
    // bringing Kelvane forward, and one that keeps the front is waited for
    // the same way. Every name arrives once the window is gone, in order,
    // none fails, the log and the review sheet say why the batch waited,
    // and the editor's text is never touched.
    void a_window_in_front_costs_no_name_data()
    {
        QTest::addColumn<Intruder>("intruder");
        QTest::addColumn<double>("seconds"); // negative: for good
        QTest::addColumn<QString>("reason");
        const QString box = QStringLiteral("Kelvane shows \"Kelvane - Alarm\"");
        const QString popup = QStringLiteral("Kelvane shows \"Kelvane - Notice\"");
        const QString other = QStringLiteral("\"Notes\" (notes.exe) is in front");
        for (const double seconds : {3.0, -1.0}) {
            const char *how = seconds > 0 ? "3 s" : "for good";
            QTest::addRow("Kelvane's box, %s", how) << Intruder::KelvaneBox << seconds << box;
            QTest::addRow("Kelvane's pop-up, %s", how)
                << Intruder::KelvanePopUp << seconds << popup;
            QTest::addRow("another program, %s", how) << Intruder::OtherProgram << seconds << other;
        }
        QTest::newRow("another program, once before the paste")
            << Intruder::OtherOnce << 0.0 << QString();
    }
    void a_window_in_front_costs_no_name()
    {
        QFETCH(Intruder, intruder);
        QFETCH(double, seconds);
        QFETCH(QString, reason);
        Scene s;
        FakeDesktop &d = s.k.desktop;
        const WindowHandle kelvane = s.k.hwnd;
        const bool own = intruder == Intruder::KelvaneBox || intruder == Intruder::KelvanePopUp;
        WindowHandle intruding = 0;
        std::mutex mutex;
        double since = -1, until = -1; // on the clock, while the window is there
        QStringList forbidden;         // clicks, keys and foreground requests meanwhile
        bool pasted_once = false;
        const auto present = [&] {
            std::lock_guard<std::mutex> g(mutex);
            return since >= 0 && (until < 0 || d.now() < until);
        };
        const auto go_away = [&] {
            if (intruder == Intruder::KelvaneBox) {
                d.close_window(intruding);
                d.set_window_enabled(kelvane, true);
                d.activate_window(kelvane);
            } else if (intruder == Intruder::KelvanePopUp) {
                d.close_window(intruding);
                d.activate_window(kelvane);
            }
        };
        bool gone = false;
        d.set_on_call([&](const QString &line) {
            if (line == QLatin1String("keybd_event(VK_RETURN,up)") &&
                d.commands_for(kelvane).size() == 2 && since < 0) {
                if (intruder == Intruder::OtherOnce)
                    return;
                {
                    std::lock_guard<std::mutex> g(mutex);
                    since = d.now();
                    until = seconds > 0 ? since + seconds : -1;
                }
                if (intruder == Intruder::KelvaneBox) {
                    intruding = d.add_window(KelvaneDesktop::PID, QStringLiteral("Kelvane - Alarm"),
                                             Rect{100, 100, 300, 200});
                    d.set_window_enabled(kelvane, false);
                    d.activate_window(intruding);
                } else if (intruder == Intruder::KelvanePopUp) {
                    intruding =
                        d.add_window(KelvaneDesktop::PID, QStringLiteral("Kelvane - Notice"),
                                     Rect{100, 100, 300, 200});
                    d.activate_window(intruding);
                } else {
                    d.activate_window(s.notes);
                }
                return;
            }
            if (intruder == Intruder::OtherOnce && !pasted_once &&
                d.commands_for(kelvane).size() == 2 && line == QLatin1String("CloseClipboard")) {
                pasted_once = true;
                d.activate_window(s.notes);
                return;
            }
            if (!present())
                return;
            if (own && (line.startsWith(QLatin1String("SetForegroundWindow")) ||
                        line.startsWith(QLatin1String("keybd_event")) ||
                        line.startsWith(QLatin1String("mouse_event")) ||
                        line.startsWith(QLatin1String("SetCursorPos")))) {
                std::lock_guard<std::mutex> g(mutex);
                forbidden << line;
            }
            // The editor takes the front back whenever Kelvane comes forward.
            if (intruder == Intruder::OtherProgram && d.foreground() != s.notes)
                d.activate_window(s.notes);
        });
        d.set_on_sleep([&](double) {
            if (!gone && since >= 0 && until >= 0 && d.now() >= until) {
                gone = true;
                go_away();
            }
        });
        const QStringList files = names(5);
        s.start(files, 0.3);
        if (seconds < 0) {
            QTRY_VERIFY_WITH_TIMEOUT(s.record->log.contains("Waiting: " + reason), 20000);
            // Long after the window came, nothing has failed and nothing more
            // arrived; the user stops the batch.
            QTRY_VERIFY_WITH_TIMEOUT(d.now() - since > 60, 20000);
            s.worker->requestInterruption();
        }
        QVERIFY(s.finish());
        d.set_on_call(nullptr);
        d.set_on_sleep(nullptr);
        const QString log = s.record->log.join(QStringLiteral(" | "));

        QCOMPARE(forbidden, QStringList());
        QCOMPARE(s.notes_text(), NOTES_TEXT);
        QVERIFY(d.commands_for(s.notes).isEmpty());
        QVERIFY2(s.record->log.filter(QStringLiteral("Err(")).isEmpty(), qPrintable(log));
        QStringList arrived = d.commands_for(kelvane);
        arrived.removeDuplicates();
        const std::vector<SheetBatch> sheet = read_sheet_batches(s.out.path());
        QCOMPARE(sheet.size(), size_t(1));
        if (reason.isEmpty()) {
            QCOMPARE(arrived, files);
            QCOMPARE(s.record->finished, std::optional<Finished>(Finished{5, 5, false}));
            QVERIFY2(s.record->log.filter(QStringLiteral("Waiting: ")).isEmpty(), qPrintable(log));
            return;
        }
        QCOMPARE(s.record->log.filter(QStringLiteral("Waiting: ")),
                 QStringList{"Waiting: " + reason});
        // The picture taken while Kelvane's window showed over its display
        // says so; the editor lies beside the picture.
        QCOMPARE(s.record->log.filter(QStringLiteral("Check(")),
                 own ? QStringList{"Check(P2.html): covered by " + reason.mid(14)} : QStringList{});
        QCOMPARE(sheet.front().waits.size(), size_t(1));
        QCOMPARE(sheet.front().waits.front().reason, reason);
        // Recorded as the code it was made as, whose English the log showed.
        const std::optional<Reason> code = sheet.front().waits.front().reason_code;
        QVERIFY(code);
        QCOMPARE(int(code->code), int(own ? ReasonCode::KelvaneShows : ReasonCode::InFront));
        QCOMPARE(reason_english(*code), reason);
        if (seconds > 0) {
            QCOMPARE(arrived, files);
            QCOMPARE(saved_files(s.out.path()).size(), 5);
            QCOMPARE(s.record->finished, std::optional<Finished>(Finished{5, 5, false}));
            const QStringList back = s.record->log.filter(QStringLiteral("Kelvane free after "));
            QCOMPARE(back.size(), 1);
            const double waited = back.first().mid(19).chopped(1).toDouble();
            QVERIFY2(waited > 0 && waited <= seconds + 2.5, qPrintable(back.first()));
        } else {
            QCOMPARE(arrived, files.mid(0, 2));
            QCOMPARE(s.record->finished, std::optional<Finished>(Finished{5, 2, true}));
            QVERIFY(s.record->log.filter(QStringLiteral("Kelvane free")).isEmpty());
            QVERIFY(sheet.front().stopped);
            QVERIFY(sheet.front().waits.front().seconds > 60);
        }
    }

    // Another program's notification comes up over the lower left corner of
    // Kelvane 0.8 s after the second of three names, neither of whose
    // displays exist, and goes 2 s later. Its coming and going is not
    // Kelvane drawing: neither unknown name is saved as a clean picture of
    // the old display, in either mode.
    void a_notification_is_not_a_display_data()
    {
        QTest::addColumn<bool>("when_still");
        QTest::newRow("default mode") << false;
        QTest::newRow("capture when still") << true;
    }
    void a_notification_is_not_a_display()
    {
        QFETCH(bool, when_still);
        Scene s(false);
        FakeDesktop &d = s.k.desktop;
        d.set_window_state(s.k.hwnd, FakeWindowState::Maximized);
        d.set_unknown_commands({QStringLiteral("P2.html"), QStringLiteral("P3.html")});
        d.add_process(88, QStringLiteral("toast.exe"));
        std::atomic<double> since{-1.0};
        std::atomic<WindowHandle> toast{0};
        d.set_on_call([&](const QString &line) {
            if (line == QLatin1String("keybd_event(VK_RETURN,up)") &&
                d.commands_for(s.k.hwnd).size() == 2)
                since = d.now();
        });
        d.set_on_sleep([&](double) {
            if (since < 0)
                return;
            if (!toast && d.now() >= since + 0.8) {
                FakeWindowSetup notification;
                notification.pid = 88;
                notification.title = QStringLiteral("Update available");
                notification.rect = Rect{0, 920, 400, 1040};
                notification.topmost = true;
                notification.color = QColor(250, 250, 210);
                toast = d.add_window(notification);
            } else if (toast && d.window_alive(toast) && d.now() >= since + 2.8) {
                d.close_window(toast);
            }
        });
        s.start(names(3), 6.0, when_still);
        QVERIFY(s.finish());
        d.set_on_call(nullptr);
        d.set_on_sleep(nullptr);
        QVERIFY(toast != 0);
        const QString log = s.record->log.join(QStringLiteral(" | "));
        QCOMPARE(s.record->finished, std::optional<Finished>(Finished{3, 3, false}));
        const QStringList checks = s.record->log.filter(QStringLiteral("Check("));
        QCOMPARE(checks.size(), 2);
        QVERIFY2(checks.at(0).startsWith(QLatin1String("Check(P2.html): same as P1.html")),
                 qPrintable(log));
        QVERIFY2(checks.at(1).startsWith(QLatin1String("Check(P3.html): same as P2.html")),
                 qPrintable(log));
        // Nor is it taken for the display drawing: the watch waits the whole
        // interval for a display that never comes.
        if (when_still)
            for (const char *name : {"P2", "P3"})
                QVERIFY2(log.contains(QStringLiteral("Saved: %1.png (unchanged after 6.0s)")
                                          .arg(QLatin1String(name))),
                         qPrintable(log));
    }

    // On the Win32 path every entry clicks the box. After the second of
    // five names another program's always-on-top window comes up over the
    // box without taking the front, for 3 s or for good (then the user
    // stops the batch); or a window of Kelvane's own, which a click would
    // answer unseen. A click there would land on it; none is made while it
    // shows: the batch waits once, with one pair of log lines, and types
    // the name once it has gone.
    void a_window_over_the_box_is_never_clicked_data()
    {
        QTest::addColumn<double>("seconds"); // negative: for good
        QTest::addColumn<bool>("own");       // Kelvane's own window
        QTest::newRow("3 s") << 3.0 << false;
        QTest::newRow("for good") << -1.0 << false;
        QTest::newRow("Kelvane's own, 3 s") << 3.0 << true;
    }
    void a_window_over_the_box_is_never_clicked()
    {
        QFETCH(double, seconds);
        QFETCH(bool, own);
        FakeDesktop d;
        d.flags.UIA_AVAILABLE = false;
        d.add_process(KelvaneDesktop::PID, QStringLiteral("kelvane.exe"));
        FakeWindowSetup main;
        main.pid = KelvaneDesktop::PID;
        main.title = QStringLiteral("Kelvane - Operator Station");
        main.rect = KelvaneDesktop::MAXIMIZED;
        main.state = FakeWindowState::Maximized;
        main.maximized_rect = KelvaneDesktop::MAXIMIZED;
        main.shows_commands = true;
        const WindowHandle kelvane = d.add_window(main);
        d.add_child(kelvane, QStringLiteral("Edit"), Rect{110, 1000, 1810, 1030});
        d.add_process(88, QStringLiteral("toast.exe"));
        KelvaneCaptureFrame panel(nullptr, d);
        lock_panel(panel);

        std::mutex mutex;
        std::atomic<WindowHandle> toast{0};
        double since = -1;
        QStringList forbidden; // clicks while it shows, and the front given to it
        d.set_on_call([&](const QString &line) {
            if (!toast && line == QLatin1String("keybd_event(VK_RETURN,up)") &&
                d.commands_for(kelvane).size() == 2) {
                FakeWindowSetup over;
                over.pid = own ? KelvaneDesktop::PID : 88;
                over.title =
                    own ? QStringLiteral("Kelvane - Notice") : QStringLiteral("Update available");
                over.rect = Rect{800, 950, 1100, 1040};
                over.topmost = true;
                toast = d.add_window(over);
                std::lock_guard<std::mutex> g(mutex);
                since = d.now();
                return;
            }
            if (!toast || !d.window_alive(toast))
                return;
            std::lock_guard<std::mutex> g(mutex);
            if (line.startsWith(QLatin1String("mouse_event")) || d.foreground() == toast)
                forbidden << line;
        });
        d.set_on_sleep([&](double) {
            std::lock_guard<std::mutex> g(mutex);
            if (seconds > 0 && since >= 0 && d.window_alive(toast) && d.now() >= since + seconds)
                d.close_window(toast);
        });
        QTemporaryDir out;
        const QStringList files = names(5);
        CaptureWorker worker(files, out.path(), 0.3, true, true, &panel);
        WorkerRecord record(&worker);
        worker.start();
        const QString reason =
            own ? QStringLiteral("Kelvane shows \"Kelvane - Notice\" over the command box")
                : QStringLiteral("\"Update available\" (toast.exe) covers the command box");
        if (seconds < 0) {
            QTRY_VERIFY_WITH_TIMEOUT(record.log.contains("Waiting: " + reason), 20000);
            QTRY_VERIFY_WITH_TIMEOUT(d.now() - since > 60, 20000);
            worker.requestInterruption();
        }
        QVERIFY(QTest::qWaitFor([&] { return record.finished.has_value(); }, 30000));
        QVERIFY(worker.wait(10000));
        d.set_on_call(nullptr);
        d.set_on_sleep(nullptr);
        const QString log = record.log.join(QStringLiteral(" | "));

        QCOMPARE(forbidden, QStringList());
        QVERIFY2(record.log.filter(QStringLiteral("Err(")).isEmpty(), qPrintable(log));
        QCOMPARE(record.log.filter(QStringLiteral("Waiting: ")), QStringList{"Waiting: " + reason});
        const QStringList back = record.log.filter(QStringLiteral("Command box free after "));
        const std::vector<SheetBatch> sheet = read_sheet_batches(out.path());
        QCOMPARE(sheet.size(), size_t(1));
        QCOMPARE(sheet.front().waits.size(), size_t(1));
        QCOMPARE(sheet.front().waits.front().reason, reason);
        if (seconds > 0) {
            QCOMPARE(d.commands_for(kelvane), files);
            QCOMPARE(record.finished, std::optional<Finished>(Finished{5, 5, false}));
            QCOMPARE(back.size(), 1);
            const double waited = back.first().mid(23).chopped(1).toDouble();
            QVERIFY2(waited > 0 && waited <= seconds + 1, qPrintable(back.first()));
        } else {
            QCOMPARE(d.commands_for(kelvane), files.mid(0, 2));
            QCOMPARE(record.finished, std::optional<Finished>(Finished{5, 2, true}));
            QVERIFY(back.isEmpty());
        }
    }

    // While the batch waits for a window in front, Pause holds it (no more
    // looks) and Stop ends it at once.
    void pause_and_stop_act_while_a_window_is_in_front()
    {
        Scene s;
        FakeDesktop &d = s.k.desktop;
        WindowHandle box = 0;
        d.set_on_call([&](const QString &line) {
            if (line == QLatin1String("keybd_event(VK_RETURN,up)") && !box &&
                d.commands_for(s.k.hwnd).size() == 1) {
                box = d.add_window(KelvaneDesktop::PID, QStringLiteral("Kelvane - Alarm"),
                                   Rect{100, 100, 300, 200});
                d.set_window_enabled(s.k.hwnd, false);
                d.activate_window(box);
            }
        });
        s.start(names(3), 0.3);
        QTRY_VERIFY_WITH_TIMEOUT(
            s.record->log.contains("Waiting: Kelvane shows \"Kelvane - Alarm\""), 20000);
        s.worker->pause();
        QTest::qWait(20);
        const int calls = d.transcript().size();
        QTest::qWait(50);
        QVERIFY(d.transcript().size() <= calls + 3);
        s.worker->requestInterruption();
        s.worker->resume();
        QVERIFY(s.finish());
        QCOMPARE(s.record->finished, std::optional<Finished>(Finished{3, 1, true}));
    }
};

QTEST_MAIN(TestOtherWindows)
#include "test_other_windows.moc"
