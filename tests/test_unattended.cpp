// A batch left alone on a workstation: the machine kept awake, a desktop
// that locks, goes to a secure desktop or loses its remote session at any
// step, and Kelvane maximised on a second monitor with its own scaling.

#include "batch_scene.h"
#include "capture/CaptureWorker.h"
#include "sheet/review_sheet.h"

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QThread>

#include <memory>

namespace {

const Reason LOCKED{ReasonCode::DesktopLocked, {}};

// A small maximised Kelvane keeps the many batches below quick; the block
// that shows the display still fits.
const Rect SMALL_MAXIMIZED{0, 0, 400, 300};

// Every picture and sheet is flushed to the disk before it counts; the
// hundreds of batches here write to memory where the system has some.
QString scratch_template()
{
    const QString base =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    return base + QStringLiteral("/kelvane-unattended-XXXXXX");
}

QStringList saved_files(const QString &dir)
{
    return QDir(dir).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
}

} // namespace

Q_DECLARE_METATYPE(Rect)

// One batch over a locked panel, the worker made as the panel makes it.
struct Batch : WorkerScene {
    explicit Batch(const Rect &maximized = SMALL_MAXIMIZED) : WorkerScene(scratch_template())
    {
        k.desktop.set_maximized_rect(k.hwnd, maximized);
        lock_panel(panel);
    }

    void start(const QStringList &files, double wait_seconds, bool when_still = false)
    {
        k.desktop.clear_transcript();
        start_worker(files, wait_seconds, true, when_still);
    }

    // Once the thread has ended, every signal it sent is queued here.
    void finish()
    {
        QVERIFY(worker->wait(30000));
        QCoreApplication::processEvents();
        QVERIFY(record->finished.has_value());
    }
};

class TestUnattended : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QThread|still running")));
    }

    // The desktop goes away at one call of a 5-name batch, every call in
    // turn: before an entry, in the middle of one, during the interval,
    // between the entry and the grab, right after the grab. For one look
    // of the worker (the Windows lock screen coming and going between two
    // looks) or for two minutes. Every name still reaches Kelvane after the
    // desktop is back, every picture is the one of an undisturbed batch
    // (none black, none of the wrong display), none is counted twice, the
    // progress bar moves once a name, and the log and the review sheet say
    // the batch waited and why.
    void a_lock_at_any_step_loses_no_name_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::newRow("for one look") << 0.0;
        QTest::newRow("for two minutes") << 120.0;
    }

    void a_lock_at_any_step_loses_no_name()
    {
        QFETCH(double, seconds);
        const QStringList files = names(5);
        Progress every_name;
        for (int i = 1; i <= 5; ++i)
            every_name << QPair<int, int>(i, 5);

        // The undisturbed batch: its calls and pictures.
        int steps = 0;
        int probes = 0;
        std::vector<QImage> reference;
        {
            Batch b;
            b.start(files, 0.3);
            b.finish();
            steps = int(b.k.desktop.transcript().size());
            probes = b.k.desktop.availability_probes();
            QCOMPARE(saved_files(b.out.path()),
                     (QStringList{"P1.png", "P2.png", "P3.png", "P4.png", "P5.png"}));
            for (const QString &file : saved_files(b.out.path()))
                reference.push_back(QImage(b.out.filePath(file)));
            QVERIFY(b.record->log.filter(QStringLiteral("Waiting")).isEmpty());
        }
        QVERIFY(steps > 100);
        QCOMPARE(probes, 15); // before each entry, before and after each grab

        // Every call of the batch, then right after every look at the
        // desktop (between the look before a grab and the grab, say).
        for (int step = 0; step < steps + probes; ++step) {
            Batch b;
            int seen = 0;
            int probes_before = step - steps + 1; // looks made when the desktop goes
            QString at = QStringLiteral("after look %1").arg(step - steps + 1);
            if (step < steps) {
                b.k.desktop.set_on_call([&](const QString &line) {
                    if (seen++ != step)
                        return;
                    at = line;
                    probes_before = b.k.desktop.availability_probes();
                    b.k.desktop.make_desktop_unavailable(LOCKED, seconds);
                });
            } else {
                b.k.desktop.make_desktop_unavailable_after_look(step - steps + 1, LOCKED, seconds);
            }
            b.start(files, 0.3);
            b.finish();
            const QString where = QStringLiteral("locked at step %1 (%2)").arg(step).arg(at);

            QCOMPARE(b.record->finished, std::optional<Finished>(Finished{5, 5, false}));
            QCOMPARE(b.record->progress, every_name);
            // Each name reached Kelvane; one typed into the locked desktop
            // is typed again, so a name may arrive twice, never out of turn.
            QStringList arrived = b.k.desktop.commands_for(b.k.hwnd);
            arrived.removeDuplicates();
            QVERIFY2(arrived == files, qPrintable(where));
            const QStringList saved = saved_files(b.out.path());
            QVERIFY2(saved.size() == 5, qPrintable(where + ": " + saved.join(',')));
            for (int i = 0; i < 5; ++i)
                QVERIFY2(QImage(b.out.filePath(saved.at(i))) == reference[size_t(i)],
                         qPrintable(where + ": " + saved.at(i)));
            QCOMPARE(b.record->log.filter(QStringLiteral("Saved:")).size(), 5);

            // A lock after the batch's last look at the desktop leaves
            // nothing to wait for.
            const bool waits = probes_before < probes;
            const QStringList waiting = b.record->log.filter(QStringLiteral("Waiting: "));
            QVERIFY2(waiting ==
                         (waits ? QStringList{"Waiting: the desktop is locked"} : QStringList{}),
                     qPrintable(where + ": " + b.record->log.join(" | ")));
            const QStringList back = b.record->log.filter(QStringLiteral("Desktop back after "));
            QCOMPARE(back.size(), waits ? 1 : 0);
            if (waits && seconds > 0) {
                const double waited = back.first().mid(19).chopped(1).toDouble();
                QVERIFY2(waited >= seconds - 2.0 && waited <= seconds + 1.0,
                         qPrintable(back.first()));
            }
            const std::vector<SheetBatch> sheet = read_sheet_batches(b.out.path());
            QCOMPARE(sheet.size(), size_t(1));
            QCOMPARE(sheet.front().saved(), 5);
            // The review sheet says when, how long and why.
            QCOMPARE(sheet.front().waits.size(), size_t(waits ? 1 : 0));
            if (waits) {
                const SheetWait &wait = sheet.front().waits.front();
                QCOMPARE(wait.reason, QStringLiteral("the desktop is locked"));
                QCOMPARE(wait.reason_code, std::optional(LOCKED));
                QVERIFY(wait.started.isValid());
                QVERIFY2(wait.seconds >= seconds - 2.0 && wait.seconds <= seconds + 1.0,
                         qPrintable(QString::number(wait.seconds)));
            }
        }
    }

    // The desktop goes away with the second name's Enter (which is lost)
    // and comes back before the batch looks at it again: a lock and unlock
    // that only the session's notifications tell, or a remote session's
    // window minimised and restored, which a black look shows. Either way
    // the name is done again: every picture is that of an undisturbed
    // batch, one per name, and the wait is on the record.
    void a_desktop_away_between_two_looks_data()
    {
        QTest::addColumn<bool>("when_still");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("counted");
        QTest::addColumn<QString>("reason");
        const QString unseen =
            QStringLiteral("the desktop went away and came back while P2.html was entered");
        const QString black =
            QStringLiteral("the screen showed black while waiting for the display");
        // Back before the default mode's last look, halfway through 0.3 s.
        QTest::newRow("default, locked and unlocked") << false << 0.1 << true << unseen;
        QTest::newRow("default, black at the last look") << false << 0.25 << false << black;
        QTest::newRow("when still, black at the first look") << true << 0.05 << false << black;
        QTest::newRow("when still, black for a second") << true << 1.0 << true << black;
    }

    void a_desktop_away_between_two_looks()
    {
        QFETCH(bool, when_still);
        QFETCH(double, seconds);
        QFETCH(bool, counted);
        QFETCH(QString, reason);
        const QStringList files = names(3);
        const double interval = when_still ? 2.0 : 0.3;
        std::vector<QImage> reference;
        {
            Batch b;
            b.start(files, interval, when_still);
            b.finish();
            for (const QString &file : saved_files(b.out.path()))
                reference.push_back(QImage(b.out.filePath(file)));
        }
        QCOMPARE(reference.size(), size_t(3));

        Batch b;
        int enters = 0;
        b.k.desktop.set_on_call([&](const QString &line) {
            if (line == QLatin1String("keybd_event(VK_CONTROL,up)") && enters == 1)
                b.k.desktop.make_desktop_away_at(QStringLiteral("keybd_event(VK_RETURN,down)"),
                                                 seconds, counted);
            if (line.startsWith(QLatin1String("keybd_event(VK_RETURN,down)")))
                ++enters;
        });
        b.start(files, interval, when_still);
        b.finish();
        QCOMPARE(b.record->finished, std::optional<Finished>(Finished{3, 3, false}));
        QStringList arrived = b.k.desktop.commands_for(b.k.hwnd);
        QCOMPARE(arrived, files);
        const QStringList saved = saved_files(b.out.path());
        QCOMPARE(saved, (QStringList{"P1.png", "P2.png", "P3.png"}));
        for (int i = 0; i < 3; ++i)
            QVERIFY2(QImage(b.out.filePath(saved.at(i))) == reference[size_t(i)],
                     qPrintable(saved.at(i)));
        QCOMPARE(b.record->log.filter(QStringLiteral("Waiting: ")),
                 QStringList{QStringLiteral("Waiting: ") + reason});
        QVERIFY(b.record->log.filter(QStringLiteral("Check(")).isEmpty());
        const std::vector<SheetBatch> sheet = read_sheet_batches(b.out.path());
        QCOMPARE(sheet.size(), size_t(1));
        QCOMPARE(sheet.front().saved(), 3);
        QCOMPARE(sheet.front().waits.size(), size_t(1));
        QCOMPARE(sheet.front().waits.front().reason, reason);
        const std::optional<Reason> code = sheet.front().waits.front().reason_code;
        QVERIFY(code);
        QCOMPARE(int(code->code), int(reason.startsWith(QLatin1String("the desktop went away"))
                                          ? ReasonCode::AwayWhileEntered
                                          : ReasonCode::ScreenBlack));
        QCOMPARE(reason_english(*code), reason);
    }

    // While the batch waits for the desktop, Pause holds it and Stop ends it
    // at once; the bar stays where it was and the wait is on the record.
    void pause_and_stop_act_while_waiting()
    {
        Batch b;
        b.k.desktop.set_on_call([&](const QString &line) {
            if (line == QLatin1String("keybd_event(VK_RETURN,up)") &&
                b.k.desktop.commands_for(b.k.hwnd).size() == 2)
                b.k.desktop.make_desktop_unavailable(Reason{ReasonCode::SessionDisconnected, {}},
                                                     1e9);
        });
        b.start(names(5), 0.3);
        QTRY_VERIFY_WITH_TIMEOUT(
            b.record->log.contains("Waiting: the remote session is disconnected"), 20000);
        // Unpaused, the worker looks thousands of times in 50 ms of real
        // time (its pauses take none); paused, once at most.
        b.worker->pause();
        const int probes = b.k.desktop.availability_probes();
        QTest::qWait(50);
        QVERIFY(b.k.desktop.availability_probes() <= probes + 1);
        b.worker->requestInterruption();
        b.worker->resume();
        b.finish();
        QCOMPARE(b.record->finished, std::optional<Finished>(Finished{5, 1, true}));
        QCOMPARE(b.record->progress, (Progress{{1, 5}}));
        QCOMPARE(saved_files(b.out.path()), QStringList{"P1.png"});
        QVERIFY(b.record->log.filter(QStringLiteral("Desktop back")).isEmpty());
    }

    // The machine is kept awake from the batch's start to its end however
    // it ends, and a system that refuses costs a log line, not the batch.
    void keep_awake_is_held_for_the_batch_and_given_back_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("runs to the end") << "end";
        QTest::newRow("every name fails") << "failures";
        QTest::newRow("stopped while paused") << "stop";
        QTest::newRow("refused") << "refused";
    }

    void keep_awake_is_held_for_the_batch_and_given_back()
    {
        QFETCH(QString, ending);
        Batch b;
        if (ending == "failures")
            b.k.desktop.fail_when(
                [](const QString &line) { return line.startsWith("GrabScreen"); });
        if (ending == "refused")
            b.k.desktop.set_keep_awake_refused(true);
        std::atomic<int> held_in_wait{-1};
        HookGate gate;
        b.k.desktop.set_on_sleep([&](double) {
            if (QThread::currentThread() != b.worker.get())
                return;
            held_in_wait = b.k.desktop.keep_awake_holds();
            if (ending == "stop")
                gate.hold();
        });
        b.start(names(3), 0.3);
        if (ending == "stop") {
            QTRY_COMPARE_WITH_TIMEOUT(gate.arrivals(), 1, 20000);
            b.worker->pause();
            gate.open_for_good();
            QTRY_VERIFY_WITH_TIMEOUT(b.record->log.contains(">>> Paused <<<"), 20000);
            QCOMPARE(b.k.desktop.keep_awake_holds(), 1);
            b.worker->requestInterruption();
            b.worker->resume();
        }
        b.finish();
        b.k.desktop.clear_failures();
        QCOMPARE(held_in_wait.load(), ending == "refused" ? 0 : 1);
        QCOMPARE(b.k.desktop.keep_awake_holds(), 0);
        QCOMPARE(b.k.desktop.keep_awake_taken(), ending == "refused" ? 0 : 1);
        QCOMPARE(b.record->log.filter("Keep awake Err").size(), ending == "refused" ? 1 : 0);
        if (ending != "stop")
            QCOMPARE(std::get<1>(*b.record->finished), ending == "failures" ? 0 : 3);
    }

    // The tool is aware of each monitor's scaling, so a Kelvane maximised on
    // a second monitor at 150% (2880x1620 pixels, left of or beside the
    // first) is grabbed whole, at its full resolution, where it lies.
    void kelvane_maximised_on_a_second_monitor_is_saved_whole_data()
    {
        QTest::addColumn<Rect>("second");
        QTest::newRow("right of the first") << Rect{1920, 0, 4800, 1620};
        QTest::newRow("left of the first") << Rect{-2880, -540, 0, 1080};
    }

    void kelvane_maximised_on_a_second_monitor_is_saved_whole()
    {
        QFETCH(Rect, second);
        const Rect maximized{second.left, second.top, second.right, second.bottom - 60};
        Batch b(maximized);
        b.k.desktop.set_screens({Rect{0, 0, 1920, 1080}, second});
        b.start(names(1), 0.3);
        b.finish();
        const QImage picture(b.out.filePath(QStringLiteral("P1.png")));
        QCOMPARE(picture.size(), QSize(maximized.width(), maximized.height()));
        const QRgb window = QColor(20, 60, 120).rgb();
        for (const QPoint corner :
             {QPoint(0, 0), QPoint(picture.width() - 1, 0), QPoint(0, picture.height() - 1),
              QPoint(picture.width() - 1, picture.height() - 1)})
            QCOMPARE(picture.pixel(corner), window);
        QVERIFY(picture.pixel(100, 100) != window); // the display's block
    }
};

QTEST_MAIN(TestUnattended)
#include "test_unattended.moc"
