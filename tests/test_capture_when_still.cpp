// Displays that take their time to draw, on the fake desktop's clock: the
// default mode flags a picture taken while its display still changed, and
// capturing when still ends each wait once the display has changed and
// stayed still, the interval being the longest wait. Live values (a clock,
// changing numbers) count as neither.

#include "batch_scene.h"
#include "capture/CaptureWorker.h"
#include "capture/display_watch.h"

#include <QDir>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <cmath>
#include <memory>

namespace {

const QColor WINDOW_COLOUR(20, 60, 120);
// In the last band of a progressively drawn display (see FakeDesktop).
const QPoint LAST_BAND(960, 835);

// Steps of about 0.2 s, as the Windows stand-in draws.
int steps_for(double seconds)
{
    return std::max(1, int(std::ceil(seconds / 0.2 - 1e-9)));
}

// One batch over a Kelvane that is already maximised, so every grab has the
// capture's rectangle; records when each Enter and each capture happened.
struct Scene : WorkerScene {
    std::mutex mutex;
    QList<double> entered, captured; // clock at each Enter, at each capture's start
    std::function<void(const QString &)> on_call;

    Scene()
    {
        k.desktop.set_window_state(k.hwnd, FakeWindowState::Maximized);
        lock_panel(panel);
    }

    ~Scene() { stop_worker(); }

    // Live values: a clock ticking every second and three numbers that
    // change every 0.3 s, 0.2% of the window in all.
    void add_live_values()
    {
        k.desktop.add_live_region(k.hwnd, Rect{1700, 8, 1800, 28}, 1.0);
        for (int i = 0; i < 3; ++i)
            k.desktop.add_live_region(k.hwnd, Rect{300 + 200 * i, 700, 360 + 200 * i, 716}, 0.3);
    }

    void start(const QStringList &files, double wait, bool when_still)
    {
        k.desktop.clear_transcript();
        k.desktop.set_on_call([this](const QString &line) {
            {
                std::lock_guard<std::mutex> g(mutex);
                if (line == QLatin1String("keybd_event(VK_RETURN,up)"))
                    entered << k.desktop.now();
                else if (line.startsWith(QLatin1String("IsWindow(")) &&
                         captured.size() < entered.size())
                    captured << k.desktop.now();
            }
            if (on_call)
                on_call(line);
        });
        start_worker(files, wait, true, when_still);
    }

    bool finish()
    {
        if (!QTest::qWaitFor([this] { return record->finished.has_value(); }, 30000))
            return false;
        worker->wait();
        QCoreApplication::processEvents();
        return true;
    }

    // From the n-th Enter to the start of its capture, on the clock.
    double waited(int n)
    {
        std::lock_guard<std::mutex> g(mutex);
        return n < captured.size() ? captured.at(n) - entered.at(n) : -1.0;
    }

    // The log lines about `name`'s picture: its Saved line and its Check
    // line, if any, without the count.
    QStringList picture_lines(const QString &stem, const QString &name) const
    {
        QStringList lines;
        for (const QString &line : record->log) {
            if (line.contains(QStringLiteral("] Saved: %1.png").arg(stem)))
                lines << line.section(QStringLiteral("] "), 1);
            else if (line.startsWith(QStringLiteral("Taken again: %1.png").arg(stem)))
                lines << line;
            else if (line.startsWith(QStringLiteral("Check(%1): ").arg(name)))
                lines << line;
        }
        return lines;
    }

    bool complete(const QString &stem) const
    {
        const QImage picture(out.filePath(stem + QStringLiteral(".png")));
        return !picture.isNull() && picture.pixelColor(LAST_BAND) != WINDOW_COLOUR;
    }
};

} // namespace

class TestCaptureWhenStill : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QThread|still running")));
    }

    // P1 draws in 0.2 s; P2 as the row says. The picture lines of P2: its
    // Saved line (with how long the display took, when capturing when
    // still) and its doubts; the wait from its Enter to its capture; and
    // whether its picture shows the display whole.
    void second_display_data()
    {
        QTest::addColumn<bool>("when_still");
        QTest::addColumn<double>("interval");
        QTest::addColumn<QString>("drawing"); // seconds, "endless" or "unknown"
        QTest::addColumn<bool>("live");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<double>("wait");
        QTest::addColumn<bool>("complete"); // the display's last band is in the picture

        const QString saved = QStringLiteral("Saved: P2.png");
        const QString drawing = QStringLiteral("Check(P2.html): still drawing");
        for (const bool live : {false, true}) {
            const char *with = live ? ", live values" : "";
            // Captured as soon as still: the last step, then the settle time.
            QTest::addRow("when still, instant%s", with)
                << true << 6.0 << "0" << live << QStringList{saved + " (drawn in 0.0s)"}
                << SETTLE_SECONDS << true;
            QTest::addRow("when still, 0.5 s%s", with)
                << true << 6.0 << "0.5" << live << QStringList{saved + " (drawn in 0.5s)"}
                << 0.5 + SETTLE_SECONDS << true;
            QTest::addRow("when still, 1.5 s%s", with)
                << true << 6.0 << "1.5" << live << QStringList{saved + " (drawn in 1.5s)"}
                << 1.5 + SETTLE_SECONDS << true;
            QTest::addRow("when still, 5.2 s, just settles within the interval%s", with)
                << true << 6.0 << "5.2" << live << QStringList{saved + " (drawn in 5.2s)"} << 6.0
                << true;
            // Its last step comes with the interval's end: whole, but not seen
            // still, so in doubt.
            QTest::addRow("when still, 6 s, at the interval%s", with)
                << true << 6.0 << "6" << live
                << QStringList{saved + " (still changing after 6.0s)", drawing} << 6.0 << true;
            QTest::addRow("when still, 8 s, beyond the interval%s", with)
                << true << 6.0 << "8" << live
                << QStringList{saved + " (still changing after 6.0s)", drawing} << 6.0 << false;
            QTest::addRow("when still, never settles%s", with)
                << true << 6.0 << "endless" << live
                << QStringList{saved + " (still changing after 6.0s)", drawing} << 6.0 << true;
            // Kelvane knows no such display and keeps the one before.
            QTest::addRow("when still, unknown name%s", with)
                << true << 6.0 << "unknown" << live
                << QStringList{saved + " (unchanged after 6.0s)", "Check(P2.html): same as P1.html"}
                << 6.0 << true;

            QTest::addRow("default, 1 s%s", with)
                << false << 2.0 << "1" << live << QStringList{saved} << 2.0 << true;
            QTest::addRow("default, 2 s, at the interval%s", with)
                << false << 2.0 << "2" << live << QStringList{saved, drawing} << 2.0 << true;
            QTest::addRow("default, 3 s, beyond the interval%s", with)
                << false << 2.0 << "3" << live << QStringList{saved, drawing} << 2.0 << false;
            QTest::addRow("default, never settles%s", with)
                << false << 2.0 << "endless" << live << QStringList{saved, drawing} << 2.0 << true;
            QTest::addRow("default, unknown name%s", with)
                << false << 2.0 << "unknown" << live
                << QStringList{saved, "Check(P2.html): same as P1.html"} << 2.0 << true;
            // Shorter than the default's last look: it comes halfway.
            QTest::addRow("default, 0.4 s interval, 0.9 s display%s", with)
                << false << 0.4 << "0.9" << live << QStringList{saved, drawing} << 0.4 << false;
        }
    }

    void second_display()
    {
        QFETCH(bool, when_still);
        QFETCH(double, interval);
        QFETCH(QString, drawing);
        QFETCH(bool, live);
        QFETCH(QStringList, lines);
        QFETCH(double, wait);
        QFETCH(bool, complete);

        Scene s;
        if (live)
            s.add_live_values();
        s.k.desktop.set_display_drawing(QStringLiteral("P1.html"), 0.2, 1);
        if (drawing == QLatin1String("unknown"))
            s.k.desktop.set_unknown_commands({QStringLiteral("P2.html")});
        else if (drawing == QLatin1String("endless"))
            s.k.desktop.set_display_drawing(QStringLiteral("P2.html"), 0.5, 2, true);
        else
            s.k.desktop.set_display_drawing(QStringLiteral("P2.html"), drawing.toDouble(),
                                            steps_for(drawing.toDouble()));
        s.start(names(2), interval, when_still);
        QVERIFY(s.finish());

        QCOMPARE(s.record->log.first(),
                 when_still ? QStringLiteral("Start: 2 files, wait up to %1s, capture when still")
                                  .arg(QString::number(interval, 'f', 1))
                            : QStringLiteral("Start: 2 files, wait %1s")
                                  .arg(QString::number(interval, 'f', 1)));
        QCOMPARE(s.record->finished, std::optional<Finished>(Finished{2, 2, false}));
        // The first display is whole and seen so: no doubt about it.
        QVERIFY(s.record->log.filter(QStringLiteral("Check(P1.html)")).isEmpty());
        QStringList got = s.picture_lines(QStringLiteral("P2"), QStringLiteral("P2.html"));
        // "same as" names how alike the two are; the share is not the point here.
        for (QString &line : got)
            line.remove(QRegularExpression(QStringLiteral(" \\(\\d+(\\.\\d+)?% alike\\)")));
        QCOMPARE(got, lines);
        // Within a look's period after the expected point.
        const double took = s.waited(1);
        QVERIFY2(took >= wait - 1e-6 && took <= wait + WATCH_PERIOD_SECONDS + 0.03,
                 qPrintable(QString::number(took, 'f', 3)));
        QCOMPARE(s.complete(QStringLiteral("P2")), complete);

        const QStringList transcript = s.k.desktop.transcript();
        if (when_still) {
            // The picture before Enter: grabbed after the paste, before the key.
            const qsizetype enter =
                transcript.lastIndexOf(QStringLiteral("keybd_event(VK_RETURN,down)"));
            const qsizetype paste = transcript.lastIndexOf(QStringLiteral("keybd_event(V,up)"));
            QVERIFY(paste > 0 && enter > paste);
            QCOMPARE(
                transcript.mid(paste, enter - paste).filter(QStringLiteral("GrabScreen(")).size(),
                1);
        }
    }

    // P2's live values arrive from the data server a while after its
    // graphics (drawn in 0.2 s). Capturing when still, the look after the
    // picture sees them come and the picture is taken again, over the
    // first, while the interval allows; else it is flagged. Either way the
    // picture never passes for whole without its values.
    void late_values_data()
    {
        QTest::addColumn<bool>("when_still");
        QTest::addColumn<double>("interval");
        QTest::addColumn<double>("late"); // seconds after the graphics
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("with_values");

        const QString saved = QStringLiteral("Saved: P2.png");
        const QString again = QStringLiteral("Taken again: P2.png changed after its picture");
        // Still from 0.2 s, taken at 1.0 s; the look at 2.2 s sees the
        // values, still from then, taken again at 3.0 s, seen unchanged at
        // 4.2 s.
        QTest::newRow("when still, 1.5 s late: taken again")
            << true << 6.0 << 1.5 << QStringList{saved + " (drawn in 2.2s)", again} << true;
        QTest::newRow("when still, 1.9 s late: taken again")
            << true << 6.0 << 1.9 << QStringList{saved + " (drawn in 2.2s)", again} << true;
        // Seen at 2.2 s, with too little of the interval left to see it still.
        QTest::newRow("when still, 1.5 s late, 2.5 s interval: flagged")
            << true << 2.5 << 1.5
            << QStringList{saved + " (still changing after 2.5s)",
                           QStringLiteral("Check(P2.html): still drawing")}
            << false;
        // Within the settle time: the watch waits for them.
        QTest::newRow("when still, 0.5 s late: in the first picture")
            << true << 6.0 << 0.5 << QStringList{saved + " (drawn in 0.7s)"} << true;
        QTest::newRow("default, 1.5 s late") << false << 6.0 << 1.5 << QStringList{saved} << true;
    }

    void late_values()
    {
        QFETCH(bool, when_still);
        QFETCH(double, interval);
        QFETCH(double, late);
        QFETCH(QStringList, lines);
        QFETCH(bool, with_values);

        Scene s;
        s.add_live_values();
        s.k.desktop.set_display_drawing(QStringLiteral("P1.html"), 0.2, 1);
        s.k.desktop.set_display_drawing(QStringLiteral("P2.html"), 0.2, 1);
        s.k.desktop.set_late_values(QStringLiteral("P2.html"), late);
        s.start(names(2), interval, when_still);
        QVERIFY(s.finish());
        QCOMPARE(s.record->finished, std::optional<Finished>(Finished{2, 2, false}));
        QCOMPARE(s.picture_lines(QStringLiteral("P2"), QStringLiteral("P2.html")), lines);
        // One picture per display, the retake in the first one's place.
        QCOMPARE(QDir(s.out.path()).entryList({QStringLiteral("P2*.png")}, QDir::Files),
                 QStringList{QStringLiteral("P2.png")});
        const QImage picture(s.out.filePath(QStringLiteral("P2.png")));
        const QPoint values(FakeDesktop::LATE_VALUES_AREA.left + 10,
                            FakeDesktop::LATE_VALUES_AREA.top + 10);
        QCOMPARE(picture.pixelColor(values) == FakeDesktop::LATE_VALUES_COLOUR, with_values);
    }

    // The interval of 0 asks for no wait: no look, no doubt, no grab
    // beyond the capture's own; and the default's Start line is unchanged.
    void no_interval_no_look()
    {
        for (const bool when_still : {false, true}) {
            Scene s;
            s.k.desktop.set_display_drawing(QStringLiteral("P1.html"), 1.0, 5);
            s.start(names(1), 0.0, when_still);
            QVERIFY(s.finish());
            QCOMPARE(s.k.desktop.transcript().filter(QStringLiteral("GrabScreen")).size(), 1);
            QCOMPARE(s.record->log.filter(QStringLiteral("Check(")), QStringList{});
        }
    }

    // Pause and stop act at once while the display is watched: no look
    // while paused, and a stop ends the batch before the capture.
    void pause_and_stop_during_the_watch_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("pause") << "pause";
        QTest::newRow("stop") << "stop";
        QTest::newRow("pause, then stop") << "pause, then stop";
    }

    void pause_and_stop_during_the_watch()
    {
        QFETCH(QString, action);
        Scene s;
        s.k.desktop.set_display_drawing(QStringLiteral("P1.html"), 3.0, 15);
        std::atomic<int> grabs{0}, sleeps_at_pause{-1};
        std::atomic<bool> acted{false};
        s.on_call = [&](const QString &line) {
            if (s.entered.isEmpty())
                return;
            if (line.startsWith(QLatin1String("GrabScreen(")))
                ++grabs;
            // Right after the slice that follows the fifth look after
            // Enter: the worker's next step is the pause gate.
            if (grabs == 5 && line.startsWith(QLatin1String("Sleep(")) && !acted.exchange(true)) {
                if (action.startsWith(QLatin1String("pause"))) {
                    sleeps_at_pause = s.k.desktop.sleep_count();
                    s.worker->pause();
                } else {
                    s.worker->requestInterruption();
                }
            }
        };
        s.start(names(1), 6.0, true);
        if (action.startsWith(QLatin1String("pause"))) {
            QTRY_VERIFY_WITH_TIMEOUT(s.record->log.contains(QStringLiteral(">>> Paused <<<")),
                                     20000);
            // Held at the gate: no look and no slice, however long the pause.
            QTest::qWait(100);
            QCOMPARE(grabs.load(), 5);
            QCOMPARE(s.k.desktop.sleep_count(), sleeps_at_pause.load());
            s.k.desktop.advance_clock(100.0); // the display draws on meanwhile
            if (action == QLatin1String("pause, then stop"))
                s.worker->requestInterruption();
            s.worker->resume();
        }
        QVERIFY(s.finish());
        const bool stop = action.contains(QLatin1String("stop"));
        QCOMPARE(s.record->finished, std::optional<Finished>(Finished{1, stop ? 0 : 1, stop}));
        QCOMPARE(s.captured.size(), stop ? 0 : 1);
        if (stop) {
            QCOMPARE(grabs.load(), 5);
        } else {
            // Drawn while paused, which does not count: seen at the first
            // look after Resume, then still.
            QCOMPARE(s.picture_lines(QStringLiteral("P1"), QStringLiteral("P1.html")),
                     QStringList{QStringLiteral("Saved: P1.png (drawn in 0.5s)")});
            QVERIFY(s.complete(QStringLiteral("P1")));
        }
    }
};

QTEST_MAIN(TestCaptureWhenStill)
#include "test_capture_when_still.moc"
