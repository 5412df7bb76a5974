// The capture worker driving Kelvane on the fake desktop: its log lines,
// progress and end report, the sliced wait, pause, stop in every phase, and
// a Kelvane window that goes away during a batch.

#include "batch_scene.h"
#include "capture/CaptureWorker.h"
#include "fake/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// Wait slices per typed name: the pauses between Enter and the capture's
// window check (or the end of the transcript).
QList<int> wait_slices(const QStringList &transcript)
{
    QList<int> slices;
    int count = -1;
    for (const QString &line : transcript) {
        if (line == QLatin1String("keybd_event(VK_RETURN,up)")) {
            count = 0;
        } else if (count >= 0 && line.startsWith(QLatin1String("Sleep("))) {
            ++count;
        } else if (count >= 0 && line.startsWith(QLatin1String("IsWindow("))) {
            slices << count;
            count = -1;
        }
    }
    if (count >= 0)
        slices << count;
    return slices;
}

QStringList saved_files(const QString &dir)
{
    return QDir(dir).entryList({QStringLiteral("*.png")}, QDir::Files | QDir::Hidden, QDir::Name);
}

// Fires `action` on the worker's thread at the `fire_n`th call line that
// starts with `fire`, counted once the `arm_n`th line starting with `arm`
// has passed (no arming when `arm` is empty).
struct Trigger {
    QString arm;
    int arm_n = 0;
    QString fire;
    int fire_n = 0;
    std::function<void()> action;

    int armed_seen = 0;
    int fired_seen = 0;
    bool done = false;

    void on_line(const QString &line)
    {
        if (done)
            return;
        if (!arm.isEmpty() && armed_seen < arm_n) {
            if (line.startsWith(arm))
                ++armed_seen;
            return;
        }
        if (line.startsWith(fire) && ++fired_seen == fire_n) {
            done = true;
            action();
        }
    }
};

} // namespace

// One batch over the locked panel, with the worker made directly as the
// panel makes it; cleans up even when a check failed half-way.
struct Batch : WorkerScene {
    HookGate gate;
    Trigger trigger;
    std::function<void(const QString &)> on_line; // also called with every call line

    Batch() { lock_panel(panel); }

    ~Batch()
    {
        unhook();
        k.desktop.clear_failures();
        gate.open_for_good();
        stop_worker();
    }

    void start(const QStringList &files, double wait_seconds, bool include_ext = true)
    {
        k.desktop.clear_transcript();
        k.desktop.set_on_call([this](const QString &line) {
            trigger.on_line(line);
            if (on_line)
                on_line(line);
        });
        start_worker(files, wait_seconds, include_ext);
    }

    // Every batch, however it ends, writes its review sheet and says so
    // right before its last line; the line is taken out of the log so the
    // tests compare the rest.
    void take_sheet_line()
    {
        const qsizetype end = record->log.lastIndexOf(QStringLiteral("End Sequence"));
        QVERIFY(end >= 1);
        QCOMPARE(record->log.at(end - 1),
                 QStringLiteral("Review sheet: ") +
                     QDir::toNativeSeparators(out.filePath(QStringLiteral("index.html"))));
        record->log.removeAt(end - 1);
    }
};

#define FINISH(batch)                                                                              \
    do {                                                                                           \
        QTRY_VERIFY_WITH_TIMEOUT((batch).record->finished.has_value(), 30000);                     \
        QVERIFY((batch).worker->wait(30000));                                                      \
        QCoreApplication::processEvents();                                                         \
        (batch).take_sheet_line();                                                                 \
    } while (0)

class TestCaptureWorker : public QObject
{
    Q_OBJECT

private slots:
    // A thread destroyed while running must never happen, not even as a warning.
    void init()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QThread|still running")));
    }

    void empty_batch_reports_its_interval_data()
    {
        QTest::addColumn<double>("wait");
        QTest::addColumn<QString>("shown");
        QTest::newRow("default") << 6.0 << "6.0";
        QTest::newRow("fraction") << 2.5 << "2.5";
        QTest::newRow("tenth") << 0.1 << "0.1";
        QTest::newRow("zero") << 0.0 << "0.0";
        QTest::newRow("negative") << -1.0 << "-1.0";
        // Plain decimals at any size: an exponent means nothing to an operator.
        QTest::newRow("tiny") << 1e-5 << "0.00001";
        QTest::newRow("ten thousandth") << 0.0001 << "0.0001";
        QTest::newRow("hundred thousand") << 100000.0 << "100000.0";
        QTest::newRow("huge") << 1e20 << "100000000000000000000.0";
        QTest::newRow("tiny negative") << -2.5e-7 << "-0.00000025";
        QTest::newRow("long whole") << 123456.0 << "123456.0";
    }

    void empty_batch_reports_its_interval()
    {
        QFETCH(double, wait);
        QFETCH(QString, shown);
        Batch b;
        b.start({}, wait);
        FINISH(b);
        QCOMPARE(b.record->log,
                 (QStringList{"Start: 0 files, wait " + shown + "s", "End Sequence"}));
        QCOMPARE(b.record->finished, std::optional<Finished>(Finished{0, 0, false}));
        QCOMPARE(b.record->finished_count, 1);
        QVERIFY(b.record->progress.isEmpty());
        QCOMPARE(b.k.desktop.transcript(), QStringList{});
    }

    // The interval is measured on the clock, in slices of at most 0.1 s. The
    // coarse rows stand for Windows at its default timer resolution, where
    // every pause is rounded up to a 15.625 ms tick; the paused rows let
    // 100 s pass while paused, which must not count.
    void wait_ends_by_the_clock_data()
    {
        QTest::addColumn<double>("granularity");
        QTest::addColumn<double>("wait");
        QTest::addColumn<QString>("action"); // "", "pause", "stop"
        QTest::addColumn<int>("slices");
        QTest::addColumn<double>("min_elapsed");
        QTest::addColumn<double>("max_elapsed");
        const double tick = 0.015625;
        // Sixty additions of 0.1 fall just short of 6.0: no 61st slice.
        QTest::newRow("6.0") << 0.0 << 6.0 << "" << 60 << 6.0 << 6.0001;
        QTest::newRow("2.0") << 0.0 << 2.0 << "" << 20 << 2.0 << 2.0001;
        QTest::newRow("0.05") << 0.0 << 0.05 << "" << 1 << 0.05 << 0.0501;
        QTest::newRow("0") << 0.0 << 0.0 << "" << 0 << 0.0 << 0.0;
        QTest::newRow("negative") << 0.0 << -0.5 << "" << 0 << 0.0 << 0.0;
        // 0.1 lasts 7 ticks (0.109375 s): 54 of them, then a last short one.
        QTest::newRow("coarse 6.0") << tick << 6.0 << "" << 55 << 6.0 << 6.1;
        QTest::newRow("coarse 0.05") << tick << 0.05 << "" << 1 << 0.05 << 0.0626;
        QTest::newRow("paused") << 0.0 << 6.0 << "pause" << 60 << 106.0 << 106.0001;
        QTest::newRow("coarse, paused") << tick << 6.0 << "pause" << 55 << 106.0 << 106.1;
        // Stopped after the 10th slice: no 11th, no capture.
        QTest::newRow("stopped") << 0.0 << 6.0 << "stop" << 10 << 1.0 << 1.0001;
        QTest::newRow("coarse, stopped") << tick << 6.0 << "stop" << 10 << 1.09 << 1.1;
    }

    void wait_ends_by_the_clock()
    {
        QFETCH(double, granularity);
        QFETCH(double, wait);
        QFETCH(QString, action);
        QFETCH(int, slices);
        QFETCH(double, min_elapsed);
        QFETCH(double, max_elapsed);
        Batch b;
        b.k.desktop.set_sleep_granularity(granularity);
        std::atomic<double> entered{-1.0}, captured{-1.0};
        std::atomic<bool> paused{false};
        b.k.desktop.set_on_call([&](const QString &line) {
            if (line == QLatin1String("keybd_event(VK_RETURN,up)"))
                entered = b.k.desktop.now();
            else if (line.startsWith(QLatin1String("IsWindow(")) && entered >= 0 && captured < 0)
                captured = b.k.desktop.now();
        });
        b.k.desktop.set_on_sleep([&](double) {
            if (QThread::currentThread() != b.worker.get() || entered < 0 || paused)
                return;
            if (wait_slices(b.k.desktop.transcript()) == QList<int>{10}) {
                paused = true;
                if (action == QLatin1String("pause"))
                    b.worker->pause();
                else if (action == QLatin1String("stop"))
                    b.worker->requestInterruption();
            }
        });
        b.worker = std::make_unique<CaptureWorker>(QStringList{QStringLiteral("P1.html")},
                                                   b.out.path(), wait, true, true, &b.panel);
        b.record = std::make_unique<WorkerRecord>(b.worker.get());
        b.k.desktop.clear_transcript();
        b.worker->start();
        if (action == QLatin1String("pause")) {
            // The clock moves only once the worker is held at the gate.
            QTRY_COMPARE_WITH_TIMEOUT(b.worker->pause_event.waiting(), 1, 20000);
            b.k.desktop.advance_clock(100.0);
            b.worker->resume();
        }
        FINISH(b);
        QCOMPARE(wait_slices(b.k.desktop.transcript()), QList<int>{slices});
        const bool stop = action == QLatin1String("stop");
        QCOMPARE(b.record->finished, std::optional<Finished>(Finished{1, stop ? 0 : 1, stop}));
        if (stop)
            QCOMPARE(captured.load(), -1.0);
        // A stopped wait is the last thing that happens: the clock stands.
        const double elapsed = (stop ? b.k.desktop.now() : captured.load()) - entered;
        // The virtual clock counts from 1000 s: allow for its rounding.
        QVERIFY2(elapsed >= min_elapsed - 1e-9 && elapsed <= max_elapsed + 1e-9,
                 qPrintable(QString::number(elapsed, 'f', 6)));
    }

    // Each platform call of a batch fails in turn, once or three times running
    // from the second name on. Whatever fails, each name ends in exactly one
    // outcome line that names it, the counts add up, and only Stop would make
    // the batch "stopped".
    void any_failing_call_costs_names_never_the_batch()
    {
        QStringList calls;
        {
            Batch clean;
            clean.start(names(3), 0.3);
            FINISH(clean);
            for (const QString &line : clean.k.desktop.transcript()) {
                const QString call = line.section(QLatin1Char('('), 0, 0);
                if (!calls.contains(call))
                    calls << call;
            }
        }
        QVERIFY(calls.contains(QStringLiteral("Sleep")));
        QVERIFY(calls.contains(QStringLiteral("GrabScreen")));
        const QRegularExpression outcome(QStringLiteral(
            R"(^(?:\[(\d)/3\] Saved: P(\d)\.png|(?:Type|Capture) Err\(P(\d)\.html\): .+)$)"));
        const QStringList other{"Start: 3 files, wait 0.3s",
                                "Type: P1.html",
                                "Type: P2.html",
                                "Type: P3.html",
                                "Kelvane window lost. Waiting for relock...",
                                "Kelvane lock restored",
                                "Entries cannot be checked: the command box's text cannot be read",
                                "End Sequence"};
        for (const QString &call : std::as_const(calls)) {
            for (const int times : {1, 3}) {
                const QString row = QStringLiteral("%1 x%2").arg(call).arg(times);
                Batch b;
                auto second_name = std::make_shared<std::atomic<bool>>(false);
                auto failed = std::make_shared<std::atomic<int>>(0);
                b.k.desktop.fail_when(
                    [=](const QString &line) {
                        if (line.startsWith(QLatin1String("SetClipboardData(P2")))
                            *second_name = true;
                        return *second_name && line.section(QLatin1Char('('), 0, 0) == call &&
                               ++*failed <= times;
                    },
                    QStringLiteral("%1 broke").arg(call));
                b.start(names(3), 0.3);
                FINISH(b);
                QVERIFY2(b.record->finished.has_value(), qPrintable(row));
                const auto [total, saved, stopped] = *b.record->finished;
                QVERIFY2(total == 3 && !stopped, qPrintable(row));
                QList<int> outcomes{0, 0, 0};
                int saved_lines = 0, capture_errors = 0;
                for (const QString &line : b.record->log) {
                    const QRegularExpressionMatch m = outcome.match(line);
                    if (!m.hasMatch()) {
                        QVERIFY2(other.contains(line), qPrintable(row + ": " + line));
                        continue;
                    }
                    const int name = (m.captured(2) + m.captured(3)).toInt();
                    ++outcomes[name - 1];
                    if (!m.captured(1).isEmpty())
                        ++saved_lines;
                    else if (line.startsWith(QLatin1String("Capture Err")))
                        ++capture_errors;
                }
                QVERIFY2(outcomes == (QList<int>{1, 1, 1}), qPrintable(row));
                QVERIFY2(saved == saved_lines, qPrintable(row));
                QVERIFY2(b.record->progress.size() == saved_lines + capture_errors,
                         qPrintable(row));
                // The first name is done before anything fails.
                QVERIFY2(b.record->log.mid(1, 2) ==
                             (QStringList{"Type: P1.html", "[1/3] Saved: P1.png"}),
                         qPrintable(row));
            }
        }
    }

    void typing_failure_skips_the_name()
    {
        Batch b;
        auto opens = std::make_shared<std::atomic<int>>(0);
        b.k.desktop.fail_when(
            [opens](const QString &line) {
                return line == QLatin1String("OpenClipboard") && ++*opens == 2;
            },
            QStringLiteral("Clipboard busy"));
        b.start(names(3), 0.5);
        FINISH(b);
        QCOMPARE(b.record->log,
                 (QStringList{"Start: 3 files, wait 0.5s", "Type: P1.html", "[1/3] Saved: P1.png",
                              "Type Err(P2.html): Clipboard busy", "Type: P3.html",
                              "[2/3] Saved: P3.png", "End Sequence"}));
        QCOMPARE(b.record->progress, (Progress{{1, 3}, {3, 3}}));
        QCOMPARE(b.record->finished, std::optional<Finished>(Finished{3, 2, false}));
        QCOMPARE(b.k.desktop.commands_for(b.k.hwnd), (QStringList{"P1.html", "P3.html"}));
        QCOMPARE(wait_slices(b.k.desktop.transcript()), (QList<int>{5, 5}));
        QCOMPARE(saved_files(b.out.path()), (QStringList{"P1.png", "P3.png"}));
    }

    void capture_failure_is_counted_apart_from_successes()
    {
        Batch b;
        // Without an interval the capture's grab is the only one.
        b.k.desktop.fail_next(QStringLiteral("GrabScreen"), QStringLiteral("Grab broke"));
        b.start(names(3), 0.0);
        FINISH(b);
        QCOMPARE(b.record->log, (QStringList{"Start: 3 files, wait 0.0s", "Type: P1.html",
                                             "Capture Err(P1.html): Grab broke", "Type: P2.html",
                                             "[1/3] Saved: P2.png", "Type: P3.html",
                                             "[2/3] Saved: P3.png", "End Sequence"}));
        QCOMPARE(b.record->progress, (Progress{{1, 3}, {2, 3}, {3, 3}}));
        QCOMPARE(b.record->finished, std::optional<Finished>(Finished{3, 2, false}));
        QCOMPARE(saved_files(b.out.path()), (QStringList{"P2.png", "P3.png"}));
        // Grabbed at the maximised rectangle, as RGB without alpha.
        const QImage saved(b.out.filePath(QStringLiteral("P2.png")));
        QCOMPARE(saved.size(),
                 QSize(KelvaneDesktop::MAXIMIZED.width(), KelvaneDesktop::MAXIMIZED.height()));
        QVERIFY(!saved.hasAlphaChannel());
        QCOMPARE(saved.pixel(960, 300), qRgb(20, 60, 120));
    }

    // Kelvane stops answering right after the first Enter, as while it
    // loads a heavy display (Windows then reports the window hung): the
    // capture waits for it, at most 30 s or the interval when that is
    // longer, and takes the picture once it answers; beyond that the name
    // fails as before; a stop ends the wait within one probe.
    void busy_kelvane_is_waited_for_data()
    {
        QTest::addColumn<double>("busy"); // seconds of the clock; negative: for good
        QTest::addColumn<double>("interval");
        QTest::addColumn<bool>("stop");   // asked for at the first probe of the window
        QTest::addColumn<QString>("end"); // the call line the span below ends at
        QTest::addColumn<double>("span_min");
        QTest::addColumn<double>("span_max");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<Finished>("finished");
        const QString waiting =
            QStringLiteral("Kelvane is not answering: waiting up to %1 s to capture P1.html");
        for (const double busy : {8.0, 29.0})
            QTest::addRow("busy for %g s: captured after", busy)
                << busy << 0.5 << false << "GrabScreen(" << busy << busy + 0.5
                << QStringList{"Start: 2 files, wait 0.5s",
                               "Type: P1.html",
                               waiting.arg("30.0"),
                               "[1/2] Saved: P1.png",
                               "Type: P2.html",
                               "[2/2] Saved: P2.png",
                               "End Sequence"}
                << Finished(2, 2, false);
        // The entry of the next name then meets the hung window too.
        const QStringList hung_for_good{
            "Type: P1.html", "Capture Err(P1.html): Window not responding (ShowWindow)",
            "Type Err(P2.html): Kelvane did not answer the read-back", "End Sequence"};
        QTest::newRow("hung for good: fails after 30 s")
            << -1.0 << 0.5 << false << "SetForegroundWindow(" << 32.4 << 33.0
            << QStringList{"Start: 2 files, wait 0.5s", hung_for_good[0], waiting.arg("30.0")} +
                   hung_for_good.mid(1)
            << Finished(2, 0, false);
        QTest::newRow("hung for good, longer interval: fails after the interval")
            << -1.0 << 45.0 << false << "SetForegroundWindow(" << 91.9 << 92.5
            << QStringList{"Start: 2 files, wait 45.0s", hung_for_good[0], waiting.arg("45.0")} +
                   hung_for_good.mid(1)
            << Finished(2, 0, false);
        QTest::newRow("stop during the wait")
            << -1.0 << 0.5 << true << "" << 2.5 << 2.75
            << QStringList{"Start: 2 files, wait 0.5s", "Type: P1.html", waiting.arg("30.0"),
                           "End Sequence"}
            << Finished(2, 0, true);
    }
    void busy_kelvane_is_waited_for()
    {
        QFETCH(double, busy);
        QFETCH(double, interval);
        QFETCH(bool, stop);
        QFETCH(QString, end);
        QFETCH(double, span_min);
        QFETCH(double, span_max);
        QFETCH(QStringList, log);
        QFETCH(Finished, finished);
        Batch b;
        FakeDesktop &fake = b.k.desktop;
        const WindowHandle kelvane = b.k.hwnd;
        b.trigger = Trigger{{}, 0, QStringLiteral("keybd_event(VK_RETURN,up)"), 1, [&] {
                                if (busy < 0)
                                    fake.set_window_hung(kelvane, true);
                                else
                                    fake.set_window_hung_for(kelvane, busy);
                            }};
        // Each call line with the clock when it was made, from the first Enter on.
        std::mutex timeline_mutex;
        std::vector<std::pair<QString, double>> timeline;
        b.on_line = [&](const QString &line) {
            {
                std::lock_guard<std::mutex> guard(timeline_mutex);
                if (timeline.empty() && line != QLatin1String("keybd_event(VK_RETURN,up)"))
                    return;
                timeline.emplace_back(line, fake.now());
            }
            if (stop && line.startsWith(QLatin1String("WindowAnswers(")))
                b.worker->requestInterruption();
        };
        b.start(names(2), interval);
        FINISH(b);
        b.k.desktop.set_on_call(nullptr);

        QCOMPARE(b.record->log, log);
        QCOMPARE(b.record->finished, std::optional<Finished>(finished));
        // From the first Enter to the end line's first call after the wait
        // for the window began (or the last call): the interval, the wait,
        // the picture. The look shortly before the interval ends grabs too.
        QVERIFY(!timeline.empty());
        double span = timeline.back().second - timeline.front().second;
        bool waiting_began = false;
        for (size_t i = 1; i < timeline.size(); ++i) {
            waiting_began =
                waiting_began || timeline[i].first.startsWith(QLatin1String("WindowAnswers("));
            if (waiting_began && !end.isEmpty() && timeline[i].first.startsWith(end)) {
                span = timeline[i].second - timeline.front().second;
                break;
            }
        }
        QVERIFY2(span >= span_min && span <= span_max, qPrintable(QString::number(span)));
    }

    // Pause while the batch waits for a Kelvane that does not answer (the
    // read-back of the entry, the capture): the wait holds, and the time
    // paused does not use up its patience. Kelvane answers again while the
    // batch is paused for a long time; after Resume the name goes through.
    void pause_holds_the_waits_for_a_busy_kelvane_data()
    {
        QTest::addColumn<QString>("hang_at"); // the call line after which Kelvane hangs
        QTest::newRow("the read-back") << "keybd_event(V,up)";
        QTest::newRow("the capture") << "keybd_event(VK_RETURN,up)";
    }

    void pause_holds_the_waits_for_a_busy_kelvane()
    {
        QFETCH(QString, hang_at);
        Batch b;
        FakeDesktop &fake = b.k.desktop;
        const WindowHandle kelvane = b.k.hwnd;
        b.trigger = Trigger{{}, 0, hang_at, 1, [&] { fake.set_window_hung(kelvane, true); }};
        std::atomic<bool> paused{false};
        b.on_line = [&](const QString &line) {
            if (line.startsWith(QLatin1String("WindowAnswers(")) && !paused.exchange(true))
                b.worker->pause();
        };
        b.start(names(1), 0.5);
        QTRY_VERIFY_WITH_TIMEOUT(paused && b.worker->pause_event.waiting() == 1, 20000);
        fake.advance_clock(100.0);
        fake.set_window_hung(kelvane, false);
        b.worker->resume();
        FINISH(b);
        QCOMPARE(b.record->finished, std::optional<Finished>(Finished(1, 1, false)));
        QVERIFY2(b.record->log.filter(QStringLiteral("Err(")).isEmpty(),
                 qPrintable(b.record->log.join(QLatin1Char('\n'))));
    }

    void without_extensions_the_stem_is_typed()
    {
        Batch b;
        b.start({QStringLiteral("A.B.htm"), QStringLiteral(".html")}, 0.0, false);
        FINISH(b);
        QCOMPARE(b.k.desktop.commands_for(b.k.hwnd), (QStringList{"A.B", ".html"}));
        QCOMPARE(b.record->log.mid(1, 2), (QStringList{"Type: A.B", "[1/2] Saved: A.B.png"}));
        QCOMPARE(saved_files(b.out.path()), (QStringList{".html.png", "A.B.png"}));
    }

    void stop_in_every_phase_data()
    {
        QTest::addColumn<double>("wait");
        QTest::addColumn<QString>("arm");
        QTest::addColumn<int>("arm_n");
        QTest::addColumn<QString>("fire");
        QTest::addColumn<int>("fire_n");
        QTest::addColumn<QString>("action"); // stop, fail+stop, pause then stop, close window
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<Progress>("progress");
        QTest::addColumn<Finished>("finished");

        const QString start = QStringLiteral("Start: 3 files, wait 0.3s");
        const QString start0 = QStringLiteral("Start: 3 files, wait 0.0s");
        const QString end = QStringLiteral("End Sequence");
        const QString stopped = QStringLiteral("Stopped by user");
        const QString enter = QStringLiteral("keybd_event(VK_RETURN,up)");
        const QStringList first{QStringLiteral("Type: P1.html"),
                                QStringLiteral("[1/3] Saved: P1.png")};
        // Each name is grabbed twice with an interval: shortly before it
        // ends, and for the picture. The capture's grab of name n is the
        // (2n)th.

        QTest::newRow("paused at the gate between names")
            << 0.3 << "" << 0 << "GrabScreen" << 2 << "pause then stop"
            << QStringList{start,
                           "Type: P1.html",
                           ">>> Paused <<<",
                           "[1/3] Saved: P1.png",
                           ">>> Resumed <<<",
                           stopped,
                           end}
            << Progress{{1, 3}} << Finished{3, 1, true};
        QTest::newRow("waiting for a new lock")
            << 0.3 << "" << 0 << "Sleep(200)" << 1 << "close window, then stop"
            << QStringList{start, "Kelvane window lost. Waiting for relock...", end} << Progress{}
            << Finished{3, 0, true};
        QTest::newRow("typing, positive interval")
            << 0.3 << "" << 0 << enter << 2 << "stop"
            << (QStringList{start} + first + QStringList{"Type: P2.html", end}) << Progress{{1, 3}}
            << Finished{3, 1, true};
        QTest::newRow("typing fails")
            << 0.3 << "" << 0 << "OpenClipboard" << 2 << "fail+stop"
            << (QStringList{start} + first +
                QStringList{"Type Err(P2.html): Clipboard busy", stopped, end})
            << Progress{{1, 3}} << Finished{3, 1, true};
        QTest::newRow("typing, zero interval")
            << 0.0 << "" << 0 << enter << 2 << "stop"
            << (QStringList{start0} + first +
                QStringList{"Type: P2.html", "[2/3] Saved: P2.png", stopped, end})
            << Progress{{1, 3}, {2, 3}} << Finished{3, 2, true};
        QTest::newRow("typing the last name, zero interval")
            << 0.0 << "" << 0 << enter << 3 << "stop"
            << (QStringList{start0} + first +
                QStringList{"Type: P2.html", "[2/3] Saved: P2.png", "Type: P3.html",
                            "[3/3] Saved: P3.png", end})
            << Progress{{1, 3}, {2, 3}, {3, 3}} << Finished{3, 3, false};
        QTest::newRow("the wait") << 0.3 << enter << 2 << "Sleep(100)" << 2 << "stop"
                                  << (QStringList{start} + first +
                                      QStringList{"Type: P2.html", end})
                                  << Progress{{1, 3}} << Finished{3, 1, true};
        QTest::newRow("the wait, paused")
            << 0.3 << enter << 2 << "Sleep(100)" << 1 << "pause then stop"
            << (QStringList{start} + first +
                QStringList{"Type: P2.html", ">>> Paused <<<", ">>> Resumed <<<", end})
            << Progress{{1, 3}} << Finished{3, 1, true};
        QTest::newRow("the capture")
            << 0.3 << "" << 0 << "GrabScreen" << 4 << "stop"
            << (QStringList{start} + first +
                QStringList{"Type: P2.html", "[2/3] Saved: P2.png", stopped, end})
            << Progress{{1, 3}, {2, 3}} << Finished{3, 2, true};
        QTest::newRow("the capture of the last name")
            << 0.3 << "" << 0 << "GrabScreen" << 6 << "stop"
            << (QStringList{start} + first +
                QStringList{"Type: P2.html", "[2/3] Saved: P2.png", "Type: P3.html",
                            "[3/3] Saved: P3.png", end})
            << Progress{{1, 3}, {2, 3}, {3, 3}} << Finished{3, 3, false};
    }

    void stop_in_every_phase()
    {
        QFETCH(double, wait);
        QFETCH(QString, arm);
        QFETCH(int, arm_n);
        QFETCH(QString, fire);
        QFETCH(int, fire_n);
        QFETCH(QString, action);
        QFETCH(QStringList, log);
        QFETCH(Progress, progress);
        QFETCH(Finished, finished);

        Batch b;
        if (action.startsWith(QLatin1String("close window")))
            b.k.desktop.close_window(b.k.hwnd);
        auto opens = std::make_shared<std::atomic<int>>(0);
        if (action == QLatin1String("fail+stop")) {
            // The clipboard fails for this name just as the stop arrives.
            b.k.desktop.fail_when(
                [&b, opens, fire, fire_n](const QString &line) {
                    if (line != fire || ++*opens != fire_n)
                        return false;
                    b.worker->requestInterruption();
                    return true;
                },
                QStringLiteral("Clipboard busy"));
        } else {
            b.trigger = Trigger{arm, arm_n, fire, fire_n, [&b, action] {
                                    if (action == QLatin1String("pause then stop"))
                                        b.worker->pause();
                                    else
                                        b.worker->requestInterruption();
                                }};
        }
        b.start(names(3), wait);
        if (action == QLatin1String("pause then stop")) {
            QTRY_VERIFY_WITH_TIMEOUT(b.record->log.contains(QStringLiteral(">>> Paused <<<")),
                                     20000);
            if (fire == QLatin1String("GrabScreen"))
                QTRY_COMPARE_WITH_TIMEOUT(b.record->progress.size(), 1, 20000);
            b.worker->requestInterruption();
            b.worker->resume();
        }
        FINISH(b);
        QCOMPARE(b.record->log, log);
        QCOMPARE(b.record->progress, progress);
        QCOMPARE(b.record->finished, std::optional<Finished>(finished));
        QCOMPARE(b.record->finished_count, 1);
        QCOMPARE(b.record->lock_requests, action.startsWith(QLatin1String("close window")) ? 1 : 0);
    }

    void pause_during_the_wait_freezes_the_remaining_slices()
    {
        Batch b;
        std::atomic<int> sleeps_at_pause{-1};
        b.trigger = Trigger{QStringLiteral("keybd_event(VK_RETURN,up)"), 1,
                            QStringLiteral("Sleep(100)"), 20, [&] {
                                b.worker->pause();
                                sleeps_at_pause = b.k.desktop.sleep_count();
                            }};
        b.start({QStringLiteral("P1.html")}, 6.0);
        QTRY_VERIFY_WITH_TIMEOUT(b.record->log.contains(QStringLiteral(">>> Paused <<<")), 20000);
        // Held at the gate: no slice passes however long the pause lasts.
        QTRY_COMPARE_WITH_TIMEOUT(b.worker->pause_event.waiting(), 1, 20000);
        b.k.desktop.advance_clock(100.0);
        QCOMPARE(b.k.desktop.sleep_count(), sleeps_at_pause.load());
        QVERIFY(b.record->progress.isEmpty());
        b.worker->resume();
        FINISH(b);
        QCOMPARE(wait_slices(b.k.desktop.transcript()), QList<int>{60});
        QCOMPARE(b.record->log,
                 (QStringList{"Start: 1 files, wait 6.0s", "Type: P1.html", ">>> Paused <<<",
                              ">>> Resumed <<<", "[1/1] Saved: P1.png", "End Sequence"}));
        QCOMPARE(b.record->finished, std::optional<Finished>(Finished{1, 1, false}));
    }

    void lost_window_waits_for_a_new_lock_and_captures_the_new_window()
    {
        Batch b;
        const WindowHandle first = b.k.hwnd;
        // Kelvane closes during the wait of name 5.
        b.trigger =
            Trigger{QStringLiteral("keybd_event(VK_RETURN,up)"), 5, QStringLiteral("Sleep(100)"), 2,
                    [&] { b.k.desktop.close_window(first); }};
        // The worker is held in its relock poll while the user locks again:
        // the lock stores the new handle before the new point, and a worker
        // running meanwhile would go on with the earlier point.
        b.k.desktop.set_on_sleep([&b](double seconds) {
            if (QThread::currentThread() == b.worker.get() && b.worker->awaiting_relock &&
                seconds > 0.15 && seconds < 0.25)
                b.gate.hold();
        });
        b.start(names(7), 0.5);
        QTRY_COMPARE_WITH_TIMEOUT(b.record->lock_requests, 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(b.gate.arrivals(), 1, 20000);
        const WindowHandle second = b.k.desktop.reopen_window(first);
        lock_panel(b.panel);
        b.gate.open_for_good();
        QCOMPARE(b.panel._current_kelvane_hwnd(), second);
        FINISH(b);

        QStringList expected{"Start: 7 files, wait 0.5s"};
        for (int i = 1; i <= 4; ++i)
            expected << QStringLiteral("Type: P%1.html").arg(i)
                     << QStringLiteral("[%1/7] Saved: P%1.png").arg(i);
        expected << "Type: P5.html";
        QCOMPARE(b.record->log.mid(0, expected.size()), expected);
        QVERIFY(
            b.record->log.at(expected.size()).startsWith(QLatin1String("Capture Err(P5.html): ")));
        QCOMPARE(b.record->log.mid(expected.size() + 1),
                 (QStringList{"Kelvane window lost. Waiting for relock...", "Kelvane lock restored",
                              "Type: P6.html", "[5/7] Saved: P6.png", "Type: P7.html",
                              "[6/7] Saved: P7.png", "End Sequence"}));
        QCOMPARE(b.record->progress.size(), 7);
        QCOMPARE(b.record->progress.at(4), (QPair<int, int>(5, 7)));
        QCOMPARE(b.record->finished, std::optional<Finished>(Finished{7, 6, false}));
        QCOMPARE(b.record->lock_requests, 1);
        QCOMPARE(b.k.desktop.commands_for(first), names(5));
        QCOMPARE(b.k.desktop.commands_for(second), (QStringList{"P6.html", "P7.html"}));
        const QStringList transcript = b.k.desktop.transcript();
        const QString grab_second = QStringLiteral("GetWindowRect(%1)").arg(second);
        QCOMPARE(transcript.filter(grab_second).size() >= 2, true);
        QCOMPARE(QImage(b.out.filePath(QStringLiteral("P6.png"))).size(), QSize(1920, 1040));
    }

    void relock_before_the_loss_is_noticed_asks_nothing()
    {
        Batch b;
        const WindowHandle first = b.k.hwnd;
        b.trigger = Trigger{QStringLiteral("keybd_event(VK_RETURN,up)"), 2,
                            QStringLiteral("Sleep(100)"), 1, [&] { b.gate.hold(); }};
        b.start(names(3), 0.3);
        QTRY_COMPARE_WITH_TIMEOUT(b.gate.arrivals(), 1, 20000);
        b.k.desktop.close_window(first);
        const WindowHandle second = b.k.desktop.reopen_window(first);
        lock_panel(b.panel);
        b.gate.release();
        FINISH(b);
        QCOMPARE(b.record->lock_requests, 0);
        QVERIFY(
            !b.record->log.contains(QStringLiteral("Kelvane window lost. Waiting for relock...")));
        QCOMPARE(b.record->finished, std::optional<Finished>(Finished{3, 3, false}));
        QCOMPARE(b.k.desktop.commands_for(first), (QStringList{"P1.html", "P2.html"}));
        QCOMPARE(b.k.desktop.commands_for(second), QStringList{"P3.html"});
    }
};

QTEST_MAIN(TestCaptureWorker)
#include "test_capture_worker.moc"
