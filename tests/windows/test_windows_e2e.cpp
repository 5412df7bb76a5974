// End to end on a real Windows desktop (or Wine): the real panel on the real
// desktop seam drives the Kelvane stand-in through a whole batch. Midway the
// stand-in closes itself; the batch waits, the test starts it again and
// locks anew, and the batch finishes on the new window. Every picture must
// show its own display, and the stand-in must have received exactly the
// names of the batch. With UI Automation every entry focuses the box
// through its element and nothing is clicked; an element whose window has
// gone makes the entry click instead. A stand-in that stops answering
// mid-batch neither hangs the batch nor keeps the tool's process alive after
// the close, and whatever the user's taskbar sends while "Task running.
// Exit?" waits, only Yes ends the tool. One busy during a read-back gets no
// Enter, and a heavy display that keeps it busy is waited for.
// Displays that draw slowly are flagged "still drawing" when the interval
// is too short for them, and captured whole, each as soon as it is still,
// when capturing when still. A tool ended from outside mid-batch is started
// again and continues the run in its folder, and a batch's failed and
// flagged names are done again in one step, each earlier picture kept.

#include "held_desktop.h"
#include "standin.h"
#include "standin_colour.h"

#include "app/KelvaneCaptureApp.h"
#include "records/compare_baseline.h"
#include "sheet/review_sheet.h"
#include "records/run_folder.h"
#include "capture/CaptureWorker.h"
#include "panel/KelvaneCaptureFrame.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QScreen>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include <windows.h>

namespace {

CapabilityFlags probed_flags;

// The stand-in closes itself right after this many commands.
constexpr int QUIT_AFTER = 8;

// The exit codes of the tool's process: the close ended it at once, or its
// event loop ended although nobody answered Yes.
constexpr int CLOSE_ENDED_THE_PROCESS = 7;
constexpr int ENDED_WITHOUT_YES = 9;
const QString CLOSING_TITLE = QStringLiteral("Kelvane closing");
const QString TOOL_TITLE = QStringLiteral("Kelvane Auto Capture");
// The stand-in that answers while the tool is closed with Yes mid-batch.
const QString YES_TITLE = QStringLiteral("Kelvane answering");
// From the Yes to the process's end: the close waits for the batch's step,
// the program's end for nothing that outlives it.
constexpr int YES_END_LIMIT_MS = 2000;
// The stand-in of the run that is ended mid-batch and continued.
const QString RUN_TITLE = QStringLiteral("Kelvane run");
// What Wine's process teardown and a busy machine may add to the limits of
// the close itself.
constexpr int CLOSE_SLACK_MS = 6000;

void touch(const QString &path)
{
    QFile(path).open(QIODevice::WriteOnly);
}

const QStringList DISPLAY_FILES = {
    QStringLiteral("P101.html"),       QStringLiteral("P102.html"),
    QStringLiteral("P103.htm"),        QStringLiteral("P104.HTML"),
    QStringLiteral("P105.htm"),        QStringLiteral("P105.html"),
    QStringLiteral("主控画面.htm"),    QStringLiteral("Boiler Overview.htm"),
    QStringLiteral("A.B.htm"),         QStringLiteral("unit-3_pump.html"),
    QStringLiteral("Feedwater.htm"),   QStringLiteral("Turbine_Hall.htm"),
    QStringLiteral("Alarm List.html"), QStringLiteral("Cooling Tower.htm"),
    QStringLiteral("Switchyard.htm"),  QStringLiteral("Fuel_Oil.html"),
    QStringLiteral("Generator.htm"),   QStringLiteral("汽机画面.html"),
    QStringLiteral("Condenser.htm"),   QStringLiteral("Stack Emissions.htm"),
    QStringLiteral("Z999.htm"),
};

// Displays that draw in steps, with their drawing times in milliseconds:
// from 0.2 s to beyond an interval of 2 s, 1.5 s on average. None ends
// between 1.5 and 2.5 s, where a default-mode picture at an interval of 2 s
// may or may not be taken while the display still draws.
const std::vector<std::pair<QString, int>> SLOW_DISPLAYS = {
    {QStringLiteral("S01.htm"), 200},  {QStringLiteral("S02.htm"), 4000},
    {QStringLiteral("S03.htm"), 300},  {QStringLiteral("S04.htm"), 400},
    {QStringLiteral("S05.htm"), 2600}, {QStringLiteral("S06.htm"), 500},
    {QStringLiteral("S07.htm"), 600},  {QStringLiteral("S08.htm"), 700},
    {QStringLiteral("S09.htm"), 3000}, {QStringLiteral("S10.htm"), 800},
    {QStringLiteral("S11.htm"), 900},  {QStringLiteral("S12.htm"), 1000},
    {QStringLiteral("S13.htm"), 2800}, {QStringLiteral("S14.htm"), 1100},
    {QStringLiteral("S15.htm"), 1200}, {QStringLiteral("S16.htm"), 3800},
    {QStringLiteral("S17.htm"), 1300}, {QStringLiteral("S18.htm"), 1400},
    {QStringLiteral("S19.htm"), 1400}, {QStringLiteral("S20.htm"), 3300},
};

// Keeps two cores busy while it lives, as other programs on a loaded
// machine do: the relock then runs slowly beside a waiting worker.
class BusyCores
{
public:
    BusyCores()
    {
        for (int i = 0; i < 2; ++i)
            threads_.emplace_back([this] {
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~BusyCores()
    {
        stop_ = true;
        for (std::thread &t : threads_)
            t.join();
    }
    BusyCores(const BusyCores &) = delete;
    BusyCores &operator=(const BusyCores &) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

bool close_enough(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 &&
           qAbs(a.blue() - b.blue()) <= 2;
}

// Answers every message box as it opens and remembers it: "Done" with No
// (do not open the folder), anything else with OK.
class MessageBoxAnswerer : public QObject
{
public:
    struct Seen {
        QString title;
        QString text;
    };
    std::vector<Seen> seen;

    MessageBoxAnswerer()
    {
        timer_.setInterval(50);
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || box->property("answered").toBool())
                return;
            box->setProperty("answered", true);
            seen.push_back({box->windowTitle(), box->text()});
            QAbstractButton *button = box->button(
                box->windowTitle() == QStringLiteral("Done") ? QMessageBox::No : QMessageBox::Ok);
            if (button)
                button->click();
            else
                box->reject();
        });
        timer_.start();
    }

    int count(const QString &title) const
    {
        return static_cast<int>(std::count_if(seen.begin(), seen.end(),
                                              [&](const Seen &s) { return s.title == title; }));
    }

private:
    QTimer timer_;
};

} // namespace

class TestWindowsE2e : public QObject
{
    Q_OBJECT

    std::unique_ptr<DesktopOperations> desktop;
    std::unique_ptr<KelvaneCaptureApp> window;
    KelvaneCaptureFrame *frame = nullptr;
    QTemporaryDir scratch;
    QString kelvane_log;
    std::unique_ptr<MessageBoxAnswerer> answerer;
    QElapsedTimer clock;

    void step(const char *what)
    {
        qInfo("%6.1f s  %s", static_cast<double>(clock.elapsed()) / 1000.0, what);
    }

    UiaElementPtr recorded_element() const
    {
        return frame->_lock_snapshot().command_edit_wrapper();
    }

    // The lines of a click log that are clicks.
    static int clicks(const QString &click_log)
    {
        return StandIn::read_log(click_log).filter(QStringLiteral("click ")).size();
    }

    MessageBoxAnswerer &boxes()
    {
        if (!answerer)
            answerer = std::make_unique<MessageBoxAnswerer>();
        return *answerer;
    }

    // A display folder holding `files`, scanned into the list; returns the
    // names in batch order.
    QStringList list_displays(const QString &folder, const QStringList &files)
    {
        const QString displays = scratch.filePath(folder);
        QDir().mkpath(displays);
        for (const QString &name : files) {
            QFile file(displays + QLatin1Char('/') + name);
            if (!file.open(QIODevice::WriteOnly))
                return {};
        }
        frame->html_dir_edit->setText(QDir::toNativeSeparators(displays));
        frame->refresh_btn->click();
        QDeadlineTimer deadline(20000);
        while (!(frame->start_btn->isEnabled() && frame->html_listbox->count() == files.size()) &&
               !deadline.hasExpired())
            QTest::qWait(50);
        QStringList names;
        for (int row = 0; row < frame->html_listbox->count(); ++row)
            names << frame->html_listbox->item(row)->text();
        return names;
    }

    // Why the picture of `name` (a stem of its own) does not show the display
    // of `shows` (by default its own); empty when it does. The samples keep
    // away from the centre, where the name is drawn, and from the top right
    // corner, where the clock ticks.
    QString picture_fault(const QString &name, const QString &shows = {}) const
    {
        const QString path = *frame->save_dir + QLatin1Char('/') +
                             name.left(name.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".png");
        return colour_fault(
            path, StandIn::colour_of(shows.isEmpty() ? name : shows), [](const QImage &shot) {
                return std::vector<QPoint>{QPoint(shot.width() / 2, shot.height() / 4),
                                           QPoint(shot.width() / 8, shot.height() * 3 / 4)};
            });
    }

    // Why the picture at `path` is not of the colour `expected` at each of
    // the points `points_of` gives for it; empty when it is.
    static QString colour_fault(const QString &path, const QColor &expected,
                                const std::function<std::vector<QPoint>(const QImage &)> &points_of)
    {
        const QImage shot(path);
        if (shot.isNull())
            return QStringLiteral("%1: no picture").arg(path);
        for (const QPoint at : points_of(shot)) {
            const QColor got = shot.pixelColor(at);
            if (!close_enough(got, expected))
                return QStringLiteral("%1 at (%2,%3): %4, expected %5")
                    .arg(path)
                    .arg(at.x())
                    .arg(at.y())
                    .arg(got.name(), expected.name());
        }
        return {};
    }

    // Locks onto `standin` with the Lock button; false when that failed.
    bool lock_onto(const StandIn &standin)
    {
        frame->lock_btn->click();
        return frame->_current_kelvane_hwnd() == standin.window() &&
               frame->_lock_snapshot().locked_rel_x.has_value();
    }

    // The panel's log without the time stamps.
    QStringList log_lines() const
    {
        QStringList lines;
        for (int row = 0; row < frame->log_list->count(); ++row)
            lines << frame->log_list->item(row)->text().section(QLatin1Char(' '), 1);
        return lines;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(scratch.isValid());
        QVERIFY(probed_flags.WIN32_AVAILABLE && probed_flags.CAPTURE_AVAILABLE &&
                probed_flags.PROCESS_LIST_AVAILABLE);
        // The round of scripts/test-windows.sh says which it set up.
        const QString expected = qEnvironmentVariable("KELVANE_EXPECT_UIA");
        if (!expected.isEmpty())
            QCOMPARE(probed_flags.UIA_AVAILABLE, expected == QStringLiteral("1"));
        desktop = make_system_desktop_operations(probed_flags);
        window = std::make_unique<KelvaneCaptureApp>(*desktop);
        frame = window->frame;
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void startup_reports_only_what_is_missing()
    {
        const QStringList lines = log_lines();
        const QString warning =
            QStringLiteral("Warning: UI Automation not found, using fallback mode.");
        QCOMPARE(lines.count(warning), probed_flags.UIA_AVAILABLE ? 0 : 1);
        for (const QString &line : lines)
            QVERIFY2(!line.startsWith(QStringLiteral("Error:")), qPrintable(line));
        QVERIFY(frame->start_btn->isEnabled());
    }

    void batch_goes_on_after_kelvane_restarts()
    {
        // The displays: empty files; only their names count.
        const QString displays = scratch.filePath(QStringLiteral("displays"));
        QVERIFY(QDir().mkpath(displays));
        for (const QString &name : DISPLAY_FILES) {
            QFile file(displays + QLatin1Char('/') + name);
            QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(name));
        }
        frame->html_dir_edit->setText(QDir::toNativeSeparators(displays));
        frame->refresh_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(frame->start_btn->isEnabled() &&
                                     frame->html_listbox->count() == DISPLAY_FILES.size(),
                                 20000);
        QStringList names; // in batch order, as the list shows them
        for (int row = 0; row < frame->html_listbox->count(); ++row)
            names << frame->html_listbox->item(row)->text();
        QCOMPARE(QSet<QString>(names.begin(), names.end()),
                 QSet<QString>(DISPLAY_FILES.begin(), DISPLAY_FILES.end()));
        // A picture of the wrong display must not pass for the right one.
        QSet<QRgb> colours;
        for (const QString &name : names)
            colours.insert(StandIn::colour_of(name).rgb());
        QCOMPARE(colours.size(), names.size());

        frame->create_save_dir();
        QVERIFY(frame->save_dir.has_value());
        const QString save_dir = *frame->save_dir;
        // Shown the Windows way; kept internally as Qt has it.
        const QString shown_dir = QDir::toNativeSeparators(save_dir);
        QVERIFY(shown_dir.contains(QLatin1Char('\\')));
        QVERIFY(frame->save_dir_label->text().endsWith(shown_dir));
        QCOMPARE(log_lines().last(), QStringLiteral("Created dir: ") + shown_dir);
        frame->wait_seconds_edit->setText(QStringLiteral("0.5"));

        answerer = std::make_unique<MessageBoxAnswerer>();
        MessageBoxAnswerer &boxes = *answerer;
        kelvane_log = scratch.filePath(QStringLiteral("kelvane-commands.log"));
        clock.start();
        step("starting the stand-in");
        const QString first_clicks = scratch.filePath(QStringLiteral("clicks-1.log"));
        const QString second_clicks = scratch.filePath(QStringLiteral("clicks-2.log"));
        // Wherever an entry clicks, it is not here.
        const QPoint cursor_before(3, 3);
        QCursor::setPos(cursor_before);
        StandIn first(*desktop, kelvane_log);
        QVERIFY(first.start({QStringLiteral("--quit-after"), QString::number(QUIT_AFTER),
                             QStringLiteral("--click-log"), first_clicks}));

        step("locking");
        frame->lock_btn->click();
        const QString locked_by = probed_flags.UIA_AVAILABLE
                                      ? QStringLiteral("Lock Success (UIA)")
                                      : QStringLiteral("Lock Success (Win32 fallback)");
        QCOMPARE(log_lines().count(locked_by), 1);
        QCOMPARE(frame->_current_kelvane_hwnd(), first.window());
        const UiaElementPtr first_element = recorded_element();
        QCOMPARE(bool(first_element), probed_flags.UIA_AVAILABLE);

        step("starting the batch");
        frame->start_btn->click();
        QVERIFY(!frame->start_btn->isEnabled());

        // The stand-in closes after its QUIT_AFTER-th command; the batch then
        // asks for a new lock once.
        QTRY_COMPARE_WITH_TIMEOUT(boxes.count(QStringLiteral("Kelvane")), 1, 120000);
        step("relock asked for");
        QVERIFY(first.wait_gone(10000));
        QCOMPARE(StandIn::read_log(kelvane_log), names.mid(0, QUIT_AFTER));

        // This one draws its displays late, well within the interval.
        StandIn second(*desktop, kelvane_log);
        QVERIFY(second.start({QStringLiteral("--slow-draw"), QStringLiteral("200"),
                              QStringLiteral("--click-log"), second_clicks}));
        QVERIFY(frame->lock_btn->isEnabled());
        step("locking again, both cores busy");
        {
            // The worker polls for the lock while it is made; the name after
            // it must arrive whole, in the new window.
            BusyCores load;
            frame->lock_btn->click();
            QCOMPARE(frame->_current_kelvane_hwnd(), second.window());
            QVERIFY(log_lines().contains(
                QStringLiteral("Attached: %1").arg(static_cast<qulonglong>(second.window()))));
            QTRY_VERIFY_WITH_TIMEOUT(StandIn::read_log(kelvane_log).size() > QUIT_AFTER, 60000);
        }
        QCOMPARE(StandIn::read_log(kelvane_log).mid(QUIT_AFTER, 1), names.mid(QUIT_AFTER, 1));
        QCOMPARE(log_lines().count(locked_by), 2);
        if (probed_flags.UIA_AVAILABLE) {
            // The new window's own element, not the old one.
            const UiaElementPtr second_element = recorded_element();
            QVERIFY(second_element && second_element != first_element);
        }

        QTRY_COMPARE_WITH_TIMEOUT(boxes.count(QStringLiteral("Done")), 1, 180000);

        step("batch done");
        // No other box: no failed lock, no missing window.
        QCOMPARE(boxes.seen.size(), size_t(2));
        const int total = static_cast<int>(names.size());
        const QStringList report = boxes.seen.back().text.split(u'\n');
        QCOMPARE(report.mid(0, 3),
                 (QStringList{QStringLiteral("Result: Done"),
                              QStringLiteral("Success: %1 / %2").arg(total - 1).arg(total),
                              QStringLiteral("Dir: ") + QDir::toNativeSeparators(save_dir)}));
        // The one name that closed Kelvane failed; every name was reached.
        QVERIFY2(report.value(3).startsWith(QStringLiteral("Flagged: ")) &&
                     report.value(3).endsWith(QStringLiteral(", Failed: 1, Not reached: 0")),
                 qPrintable(report.value(3)));
        QCOMPARE(report.mid(4), (QStringList{QString(), QStringLiteral("Open Folder?")}));

        // Kelvane received exactly the names of the batch, in order; the one
        // that closed it was typed but could not be captured.
        QCOMPARE(StandIn::read_log(kelvane_log), names);
        const QString lost = names.at(QUIT_AFTER - 1);
        const QStringList lines = log_lines();
        QCOMPARE(lines.count(QStringLiteral("Kelvane window lost. Waiting for relock...")), 1);
        QCOMPARE(lines.count(QStringLiteral("Kelvane lock restored")), 1);
        QVERIFY(lines.indexOf(QStringLiteral("Kelvane lock restored")) >
                lines.indexOf(QStringLiteral("Kelvane window lost. Waiting for relock...")));
        QCOMPARE(lines.filter(QStringLiteral("Capture Err(")).size(), 1);
        QVERIFY(lines.filter(QStringLiteral("Capture Err(%1): ").arg(lost)).size() == 1);
        QVERIFY(lines.filter(QStringLiteral("Type Err(")).isEmpty());
        QCOMPARE(lines.filter(QStringLiteral("] Saved: ")).size(), total - 1);
        QCOMPARE(lines.last(), QStringLiteral("End Sequence"));
        // Every name showed a display of its own: none is flagged as the one
        // before or as blank, though a clock ticks on every display.
        const QRegularExpression own_display_doubted(QStringLiteral("^Check\\(.*(same as|blank)"));
        QVERIFY2(lines.filter(own_display_doubted).isEmpty(),
                 qPrintable(lines.filter(own_display_doubted).join(QLatin1String("; "))));

        if (probed_flags.UIA_AVAILABLE) {
            // Every entry, and the focus after each lock, went through the
            // element: not one click, and the cursor never moved...
            const QStringList first_clicked = StandIn::read_log(first_clicks);
            QVERIFY2(first_clicked.isEmpty(), qPrintable(first_clicked.join(QLatin1String("; "))));
            // ...but for the first entry on the new window: right after a
            // lock UI Automation may still refuse the focus while the window
            // is being activated, and that entry then clicks the box. Every
            // later entry focuses the new element.
            const QStringList second_clicked = StandIn::read_log(second_clicks);
            QVERIFY2(second_clicked.size() <= 1 &&
                         second_clicked.filter(QStringLiteral(" after 0 commands")).size() ==
                             second_clicked.size(),
                     qPrintable(second_clicked.join(QLatin1String("; "))));
            if (second_clicked.isEmpty())
                QCOMPARE(QCursor::pos(), cursor_before);
        } else {
            // The fallback clicks the box for every entry.
            QVERIFY(clicks(first_clicks) >= QUIT_AFTER);
            QVERIFY(clicks(second_clicks) >= total - QUIT_AFTER);
        }

        // Each picture shows its own display, and only the lost one is
        // missing. Names sharing a stem are numbered in batch order.
        std::map<QString, int> stems;
        for (const QString &name : names) {
            if (name == lost)
                continue;
            const QString stem = name.left(name.lastIndexOf(QLatin1Char('.')));
            const int seen = stems[stem]++;
            const QString file = seen == 0 ? stem + QStringLiteral(".png")
                                           : QStringLiteral("%1(%2).png").arg(stem).arg(seen);
            const QString path = save_dir + QLatin1Char('/') + file;
            QVERIFY2(QFile::exists(path), qPrintable(path));

            QFile png(path);
            QVERIFY(png.open(QIODevice::ReadOnly));
            const QByteArray header = png.read(26);
            QCOMPARE(header.at(24), char(8)); // bit depth
            QCOMPARE(header.at(25), char(2)); // truecolour, no alpha

            const QImage shot(path);
            QVERIFY2(!shot.isNull(), qPrintable(path));
            QVERIFY(shot.width() > 100 && shot.height() > 100);
            const QColor expected = StandIn::colour_of(name);
            for (const QPoint at : {QPoint(shot.width() / 2, shot.height() / 4),
                                    QPoint(shot.width() / 8, shot.height() * 3 / 4)}) {
                const QColor got = shot.pixelColor(at);
                QVERIFY2(close_enough(got, expected),
                         qPrintable(QStringLiteral("%1 at (%2,%3): %4, expected %5")
                                        .arg(file)
                                        .arg(at.x())
                                        .arg(at.y())
                                        .arg(got.name(), expected.name())));
            }
        }
        const QStringList pictures =
            QDir(save_dir).entryList({QStringLiteral("*.png")}, QDir::Files);
        QCOMPARE(pictures.size(), total - 1);
    }

    // The element recorded by the lock belongs to a window that has since
    // closed, while the lock's handle already names a new Kelvane window
    // (as when a relock found the window but not the box): focusing the
    // element fails, and the entry clicks the box at the recorded point.
    void entry_falls_back_to_the_click_when_the_element_is_gone()
    {
        if (!probed_flags.UIA_AVAILABLE)
            QSKIP("needs UI Automation: without it no element is ever recorded");
        const QString log = scratch.filePath(QStringLiteral("dead-element.log"));
        const QString click_log = scratch.filePath(QStringLiteral("dead-element-clicks.log"));
        StandIn first(*desktop, log);
        QVERIFY(first.start());
        frame->lock_btn->click();
        const UiaElementPtr dead = recorded_element();
        QVERIFY(dead);
        first.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!desktop->is_window(first.window()), 10000);

        StandIn second(*desktop, log);
        QVERIFY(second.start({QStringLiteral("--click-log"), click_log}));
        frame->restore_and_maximize(second.window()); // where the first one was
        {
            KelvaneCaptureFrame::LockSnapshot lock = frame->_lock_snapshot();
            lock.kelvane_hwnd = second.window();
            QCOMPARE(lock.command_edit_wrapper(), dead);
            frame->_publish_lock(std::move(lock));
        }
        const QString name = QStringLiteral("Element gone.htm");
        frame->click_and_type_to_command_worker(name, true);
        QTRY_COMPARE_WITH_TIMEOUT(StandIn::read_log(log), QStringList{name}, 10000);
        QVERIFY(clicks(click_log) >= 1);
    }

    // A stand-in that stops answering after its second command: the capture
    // of that display waits for it (it could be a heavy display loading),
    // says so once, and Stop ends the wait and the batch at once.
    void a_hung_kelvane_does_not_hang_the_batch()
    {
        const QStringList names = list_displays(
            QStringLiteral("hung-displays"), {QStringLiteral("H1.htm"), QStringLiteral("H2.htm"),
                                              QStringLiteral("H3.htm"), QStringLiteral("H4.htm")});
        QCOMPARE(names.size(), 4);
        if (!frame->save_dir)
            frame->create_save_dir();
        frame->wait_seconds_edit->setText(QStringLiteral("0.5"));
        const QString log = scratch.filePath(QStringLiteral("hung-commands.log"));
        StandIn hung(*desktop, log);
        QVERIFY(hung.start({QStringLiteral("--hang-after"), QStringLiteral("2"),
                            QStringLiteral("--hang-ms"), QStringLiteral("300000")}));
        answerer = std::make_unique<MessageBoxAnswerer>();
        MessageBoxAnswerer &boxes = *answerer;
        const int first_line = frame->log_list->count();
        frame->lock_btn->click();
        QCOMPARE(frame->_current_kelvane_hwnd(), hung.window());
        step("batch against a stand-in that will hang");
        frame->start_btn->click();
        const QString waiting =
            QStringLiteral("Kelvane is not answering: waiting up to 30.0 s to capture %1")
                .arg(names[1]);
        QTRY_VERIFY_WITH_TIMEOUT(log_lines().mid(first_line).contains(waiting), 60000);
        step("waiting for the hung window: Stop");
        QElapsedTimer since_stop;
        since_stop.start();
        frame->stop_btn->click();
        // Well inside the 30 s the wait would otherwise last.
        QTRY_COMPARE_WITH_TIMEOUT(boxes.count(QStringLiteral("Done")), 1, 10000);
        qInfo("batch ended %lld ms after Stop", static_cast<long long>(since_stop.elapsed()));
        QCOMPARE(boxes.seen.back().text.section(QLatin1Char('\n'), 0, 1),
                 QStringLiteral("Result: Stop\nSuccess: 1 / 4"));
        QCOMPARE(StandIn::read_log(log), names.mid(0, 2));
        const QStringList lines = log_lines().mid(first_line);
        QCOMPARE(lines.count(waiting), 1);
        QVERIFY(lines.filter(QStringLiteral("Err(")).isEmpty());
        QCOMPARE(lines.last(), QStringLiteral("End Sequence"));
        hung.stop();
    }

    // The top-level window of process `pid` titled `title` (during a batch
    // the tool's title starts with its progress); 0 when none shows.
    WindowHandle window_of(qint64 pid, const QString &title) const
    {
        WindowHandle found = 0;
        desktop->enum_windows([&](WindowHandle hwnd) {
            if (desktop->is_window_visible(hwnd) &&
                desktop->get_window_thread_process_id(hwnd) == std::uint32_t(pid) &&
                desktop->get_window_text(hwnd).endsWith(title)) {
                found = hwnd;
                return false;
            }
            return true;
        });
        return found;
    }

    // What the user's taskbar sends to `hwnd` (taskbar.exe beside this
    // program): true once the window has handled it.
    static bool taskbar(WindowHandle hwnd, const QString &action)
    {
        return ChildProcess::execute(QCoreApplication::applicationDirPath() +
                                         QStringLiteral("/taskbar.exe"),
                                     {QString::number(qulonglong(hwnd)), action}) == 0;
    }

    // The whole tool in a process of its own (this program, started with
    // --close-during-batch) runs a batch against a stand-in that has stopped
    // answering; the taskbar closes it, and while "Task running. Exit?" waits
    // the user clicks about as a user would to get back to the question. The
    // tool stays, with its question, until Yes; then the process is gone
    // within the limits of the close. "held" holds the worker in a call that
    // does not return, so the process must end without it. "free" lets the
    // batch go on under the question, and the user keeps bringing the
    // question to the front until the batch ends: an entry that finds the
    // question in front sends no key, and a key that reached it would not
    // answer it either. The question goes with the batch, and the tool stays
    // until it is closed again.
    void only_yes_ends_the_tool_data()
    {
        QTest::addColumn<QString>("worker");
        QTest::addColumn<QStringList>("actions");
        QTest::newRow("second close") << "held" << QStringList{"close"};
        QTest::newRow("minimise, restore") << "held" << QStringList{"minimize", "restore"};
        QTest::newRow("taskbar clicks") << "held" << QStringList{"click", "click", "click"};
        QTest::newRow("activation") << "held" << QStringList{"activate"};
        QTest::newRow("the batch types under the question")
            << "free" << QStringList{"click", "close"};
    }

    void only_yes_ends_the_tool()
    {
        QFETCH(QString, worker);
        QFETCH(QStringList, actions);
        static int run = 0;
        const QString dir = scratch.filePath(QStringLiteral("closing-%1").arg(++run));
        QVERIFY(QDir().mkpath(dir));
        // Started here, so that it is ended here whatever becomes of the tool.
        StandIn hung(*desktop, dir + QStringLiteral("/commands.log"));
        QVERIFY(hung.start({QStringLiteral("--hang-after"), QStringLiteral("1"),
                            QStringLiteral("--hang-ms"), QStringLiteral("300000"),
                            QStringLiteral("--title"), CLOSING_TITLE}));
        ChildProcess tool;
        QVERIFY2(tool.start(QCoreApplication::applicationFilePath(),
                            {QStringLiteral("--close-during-batch"), dir, worker},
                            ChildProcess::Output::Inherited),
                 qPrintable(tool.error()));
        const auto running = [&] { return tool.running(); };
        QVERIFY(QTest::qWaitFor(
            [&] { return QFile::exists(dir + QStringLiteral("/ready")) || !running(); }, 120000));
        QVERIFY2(running(), qPrintable(QString::number(tool.exit_code())));
        const qint64 pid = tool.pid();
        const WindowHandle main_window = window_of(pid, TOOL_TITLE);
        QVERIFY(main_window);

        step("closing the tool during the batch");
        QVERIFY(taskbar(main_window, QStringLiteral("close")));
        QVERIFY(QTest::qWaitFor([&] { return window_of(pid, QStringLiteral("Exit")); }, 20000));
        for (const QString &action : actions) {
            step(qPrintable(QStringLiteral("taskbar: ") + action));
            const WindowHandle now = window_of(pid, TOOL_TITLE);
            QVERIFY2(now == main_window, qPrintable(action));
            QVERIFY2(taskbar(now, action), qPrintable(action));
        }
        if (worker == QLatin1String("free")) {
            step("clicking the taskbar button until the batch ends");
            // One process clicks on and on: with a short-lived one per
            // click, this program once crashed under Wine in a thread-pool
            // callback after some hundred of them.
            ChildProcess clicker;
            QVERIFY2(clicker.start(
                         QCoreApplication::applicationDirPath() + QStringLiteral("/taskbar.exe"),
                         {QString::number(qulonglong(main_window)), QStringLiteral("click-until"),
                          QDir::toNativeSeparators(dir + QStringLiteral("/batch-ended"))}),
                     qPrintable(clicker.error()));
            QVERIFY(QTest::qWaitFor([&] { return !clicker.running(); }, 320000));
            QCOMPARE(clicker.exit_code(), 0);
            // Whatever the batch does while the question holds the front,
            // it ends once the user lets the question be.
            QVERIFY(QTest::qWaitFor(
                [&] { return QFile::exists(dir + QStringLiteral("/batch-ended")); }, 300000));
        }
        // Whatever the user's clicks made the tool post itself has been
        // handled once it answers the next question from here.
        touch(dir + QStringLiteral("/ping"));
        QVERIFY(QTest::qWaitFor(
            [&] { return QFile::exists(dir + QStringLiteral("/pong")) || !running(); }, 30000));
        QVERIFY2(
            running(),
            qPrintable(QStringLiteral("gone without a Yes, exit code %1").arg(tool.exit_code())));
        QCOMPARE(window_of(pid, TOOL_TITLE), main_window);

        if (worker == QLatin1String("free")) {
            // The batch has ended: its question went with it, and only a
            // close now ends the tool, without a question.
            QVERIFY(!window_of(pid, QStringLiteral("Exit")));
            QVERIFY(taskbar(main_window, QStringLiteral("close")));
            QVERIFY(tool.wait_finished(30000));
            QCOMPARE(tool.exit_code(), ENDED_WITHOUT_YES);
            QVERIFY(!QFile::exists(dir + QStringLiteral("/accepted")));
            return;
        }
        QVERIFY(window_of(pid, QStringLiteral("Exit")));
        touch(dir + QStringLiteral("/yes"));
        QVERIFY(QTest::qWaitFor(
            [&] { return QFile::exists(dir + QStringLiteral("/accepted")) || !running(); }, 30000));
        QElapsedTimer since_yes;
        since_yes.start();
        const int limit = KelvaneCaptureFrame::CLOSE_WAIT_MS +
                          KelvaneCaptureApp::WORKERS_END_LIMIT_MS + CLOSE_SLACK_MS;
        QVERIFY(tool.wait_finished(limit + 20000));
        const qint64 took = since_yes.elapsed();
        qInfo("process gone %lld ms after the Yes", static_cast<long long>(took));
        QVERIFY(QFile::exists(dir + QStringLiteral("/accepted")));
        // The worker was stuck: the process was ended at once.
        QCOMPARE(tool.exit_code(), CLOSE_ENDED_THE_PROCESS);
        // No lower bound: this side may notice the Yes late on a busy machine.
        QVERIFY2(took < limit, qPrintable(QString::number(took)));
        QCOMPARE(StandIn::read_log(dir + QStringLiteral("/commands.log")).size(), 1);
    }

    // Yes mid-batch over a Kelvane that answers, as a user closes the tool
    // most often: the batch ends at its next step and the process (its
    // handle, and its entry in the process list) is gone within 2 s of the
    // Yes, through the program's own end, not the forced one. Five times in
    // a row, each a fresh process, as a lingering end showed only now and
    // then.
    void yes_mid_batch_ends_the_process()
    {
        const QString dir = scratch.filePath(QStringLiteral("yes-mid-batch"));
        QVERIFY(QDir().mkpath(dir));
        StandIn standin(*desktop, dir + QStringLiteral("/commands.log"));
        QVERIFY(standin.start({QStringLiteral("--title"), YES_TITLE}));
        for (int run = 1; run <= 5; ++run) {
            step(qPrintable(QStringLiteral("run %1 of 5").arg(run)));
            const QString run_dir = dir + QStringLiteral("/run-%1").arg(run);
            QVERIFY(QDir().mkpath(run_dir));
            ChildProcess tool;
            QVERIFY2(tool.start(QCoreApplication::applicationFilePath(),
                                {QStringLiteral("--yes-during-batch"), run_dir},
                                ChildProcess::Output::Inherited),
                     qPrintable(tool.error()));
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return QFile::exists(run_dir + QStringLiteral("/ready")) || !tool.running();
                },
                120000));
            QVERIFY2(tool.running(), qPrintable(QString::number(tool.exit_code())));
            const qint64 pid = tool.pid();
            const WindowHandle main_window = window_of(pid, TOOL_TITLE);
            QVERIFY(main_window);
            QVERIFY(taskbar(main_window, QStringLiteral("close")));
            QVERIFY(QTest::qWaitFor([&] { return window_of(pid, QStringLiteral("Exit")); }, 20000));
            touch(run_dir + QStringLiteral("/yes"));
            QVERIFY(tool.wait_finished(60000));
            const qint64 gone_at = QDateTime::currentMSecsSinceEpoch();
            const QStringList yes_at = StandIn::read_log(run_dir + QStringLiteral("/accepted"));
            QCOMPARE(yes_at.size(), 1);
            const qint64 took = gone_at - yes_at.first().toLongLong();
            qInfo("run %d: process gone %lld ms after the Yes", run, static_cast<long long>(took));
            // Ended by returning from main: the forced end would give
            // CLOSE_ENDED_THE_PROCESS.
            QCOMPARE(tool.exit_code(), 0);
            const std::vector<ProcessEntry> processes = desktop->list_processes();
            QVERIFY(std::none_of(processes.begin(), processes.end(), [&](const ProcessEntry &p) {
                return p.pid == std::uint32_t(pid);
            }));
            QVERIFY2(took < YES_END_LIMIT_MS, qPrintable(QString::number(took)));
            // The batch ended as a batch does: its last log line is written.
            const QStringList log = StandIn::read_log(run_dir + QStringLiteral("/log-path.txt"));
            QCOMPARE(log.size(), 1);
            QFile capture_log(log.first());
            QVERIFY(capture_log.open(QIODevice::ReadOnly));
            QVERIFY2(capture_log.readAll().contains("End Sequence"), qPrintable(log.first()));
        }
        QVERIFY(standin.window() && desktop->is_window(standin.window()));
    }

    // Kelvane restored between Lock and Start (its box moves), its first
    // paste lost, and a click of the user into another window during the
    // second entry: each entry is read back, put right, and arrives.
    void disturbed_entries_are_put_right()
    {
        // A row run on its own makes the folder the first row made.
        if (!frame->save_dir)
            frame->create_save_dir();
        QVERIFY(frame->save_dir.has_value());
        const QStringList names = list_displays(
            QStringLiteral("disturbed"), {QStringLiteral("R1.htm"), QStringLiteral("R2.htm"),
                                          QStringLiteral("R3.htm"), QStringLiteral("R4.htm")});
        QCOMPARE(names.size(), 4);
        const QString log = scratch.filePath(QStringLiteral("disturbed.log"));
        const QString events = scratch.filePath(QStringLiteral("disturbed-events.log"));
        const int first_line = frame->log_list->count();
        const int done = boxes().count(QStringLiteral("Done"));
        StandIn standin(*desktop, log);
        QVERIFY(
            standin.start({QStringLiteral("--events"), events, QStringLiteral("--drop-first-paste"),
                           QStringLiteral("--divert-select"), QStringLiteral("3")}));
        step("locking, then restoring Kelvane");
        QVERIFY(lock_onto(standin));
        const Rect locked_box = desktop->get_window_rect(standin.command_box());
        desktop->show_window(standin.window(), ShowCommand::Restore);
        QTRY_VERIFY_WITH_TIMEOUT(!(desktop->get_window_rect(standin.command_box()) == locked_box),
                                 10000);

        frame->start_btn->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes().count(QStringLiteral("Done")), done + 1, 120000);
        step("batch done");
        QCOMPARE(StandIn::read_log(log), names);
        // The user's editor may get a key that was on its way as it took the
        // front (no check can come between the user's click and a key
        // already sent); what reached it is shown, the entries must arrive.
        QStringList seen = StandIn::read_log(events);
        for (const QString &line : seen.filter(QStringLiteral("notes got")))
            qInfo("the editor: %s", qPrintable(line));
        seen.erase(std::remove_if(seen.begin(), seen.end(),
                                  [](const QString &line) {
                                      return line.startsWith(QLatin1String("notes got"));
                                  }),
                   seen.end());
        QCOMPARE(seen, (QStringList{QStringLiteral("paste dropped"), QStringLiteral("diverted")}));
        QVERIFY(
            boxes().seen.back().text.startsWith(QStringLiteral("Result: Done\nSuccess: 4 / 4\n")));
        const QStringList lines = log_lines().mid(first_line);
        QVERIFY(lines.filter(QStringLiteral("Err(")).isEmpty());
        for (const QString &name : names) {
            const QString fault = picture_fault(name);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
    }

    // A live Kelvane (a clock ticking in its display and its title, the
    // typed name kept in its box) that has no display for some names leaves
    // the display before up: exactly those pictures are flagged "same as"
    // the one before, though no two pictures are alike in every pixel.
    void unknown_names_are_flagged_on_a_live_kelvane()
    {
        // A row run on its own makes the folder the first row made.
        if (!frame->save_dir)
            frame->create_save_dir();
        QVERIFY(frame->save_dir.has_value());
        const QStringList names =
            list_displays(QStringLiteral("unknown"),
                          {QStringLiteral("U1 Feed.htm"), QStringLiteral("U2 nosuch.htm"),
                           QStringLiteral("U3 Steam.htm"), QStringLiteral("U4 nosuch.htm"),
                           QStringLiteral("U5 nosuch.htm"), QStringLiteral("U6 Water.htm")});
        QCOMPARE(names.size(), 6);
        const QString log = scratch.filePath(QStringLiteral("unknown.log"));
        const int first_line = frame->log_list->count();
        const int done = boxes().count(QStringLiteral("Done"));
        StandIn standin(*desktop, log);
        QVERIFY(standin.start({QStringLiteral("--unknown"), QStringLiteral("nosuch"),
                               QStringLiteral("--title-clock")}));
        QVERIFY(lock_onto(standin));
        // Over a second apart: the clock shows another time in every picture.
        frame->wait_seconds_edit->setText(QStringLiteral("1.1"));
        step("batch with unknown names");
        frame->start_btn->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes().count(QStringLiteral("Done")), done + 1, 120000);
        step("batch done");
        frame->wait_seconds_edit->setText(QStringLiteral("0.5"));
        QCOMPARE(StandIn::read_log(log), names);
        const QStringList lines = log_lines().mid(first_line);
        QVERIFY(lines.filter(QStringLiteral("Err(")).isEmpty());
        QStringList same;
        for (const QString &line : lines.filter(QStringLiteral("Check(")))
            same << line;
        QStringList expected_same;
        QString shown; // the display on screen
        for (int i = 0; i < names.size(); ++i) {
            if (i > 0 && names[i].contains(QLatin1String("nosuch")))
                expected_same
                    << QStringLiteral("Check(%1): same as %2").arg(names[i], names[i - 1]);
            else
                shown = names[i];
            const QString fault = picture_fault(names[i], shown);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
        // The share follows each line: "(99.6% alike)"; the box and the
        // clocks made every picture differ from the one before.
        const QRegularExpression alike(QStringLiteral(R"( \((9[89]|100)\.\d% alike\)$)"));
        for (const QString &line : same)
            qInfo("%s", qPrintable(line));
        QCOMPARE(same.size(), expected_same.size());
        for (int i = 0; i < same.size(); ++i) {
            QVERIFY2(same[i].startsWith(expected_same[i] + QLatin1String(" (")),
                     qPrintable(same[i]));
            QVERIFY2(alike.match(same[i]).hasMatch(), qPrintable(same[i]));
        }
        const auto picture = [&](const QString &name) {
            return QImage(*frame->save_dir + QLatin1Char('/') +
                          name.left(name.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".png"));
        };
        for (int i = 1; i < names.size(); ++i)
            QVERIFY2(picture(names[i]) != picture(names[i - 1]), qPrintable(names[i]));
    }

    // A box that never shows the pasted name: no Enter, no picture, the
    // name reported failed with what the box showed.
    void box_that_never_shows_the_name_fails_honestly()
    {
        const QStringList names = list_displays(
            QStringLiteral("unshown"), {QStringLiteral("N1.htm"), QStringLiteral("N2.htm")});
        QCOMPARE(names.size(), 2);
        const QString log = scratch.filePath(QStringLiteral("unshown.log"));
        const int first_line = frame->log_list->count();
        const int done = boxes().count(QStringLiteral("Done"));
        StandIn standin(*desktop, log);
        QVERIFY(standin.start({QStringLiteral("--never-show-text")}));
        QVERIFY(lock_onto(standin));

        frame->start_btn->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes().count(QStringLiteral("Done")), done + 1, 60000);
        QVERIFY(
            boxes().seen.back().text.startsWith(QStringLiteral("Result: Done\nSuccess: 0 / 2\n")));
        QCOMPARE(StandIn::read_log(log), QStringList());
        const QStringList lines = log_lines().mid(first_line);
        for (const QString &name : names) {
            QCOMPARE(lines.count(QStringLiteral("Type Err(%1): command box shows \"\"").arg(name)),
                     1);
            QVERIFY(!QFile::exists(*frame->save_dir + QLatin1Char('/') +
                                   name.left(name.indexOf(QLatin1Char('.'))) +
                                   QStringLiteral(".png")));
        }
        QVERIFY(lines.filter(QStringLiteral("Saved: ")).isEmpty());
    }

    // Right after the second paste the stand-in moves the keyboard focus to
    // its main window, as a Kelvane does that lost the front and took it
    // back in between. The box holds the name and Kelvane is in front, yet
    // Enter would reach the main window and the display before be saved
    // under the name. The check of the focus right before Enter sees it:
    // every name is typed once into the box, no key reaches the main window,
    // and every picture shows its own display.
    void a_focus_stolen_after_the_paste_costs_no_name()
    {
        // A row run on its own makes the folder the first row made.
        if (!frame->save_dir)
            frame->create_save_dir();
        QVERIFY(frame->save_dir.has_value());
        const QStringList names = list_displays(
            QStringLiteral("stolen"),
            {QStringLiteral("F1.htm"), QStringLiteral("F2.htm"), QStringLiteral("F3.htm")});
        QCOMPARE(names.size(), 3);
        const QString log = scratch.filePath(QStringLiteral("stolen.log"));
        const QString events = scratch.filePath(QStringLiteral("stolen-events.log"));
        StandIn standin(*desktop, log);
        QVERIFY(standin.start({QStringLiteral("--events"), events,
                               QStringLiteral("--steal-focus-on-paste"), QStringLiteral("2")}));
        step("batch with the focus stolen after the second paste");
        double seconds = 0;
        const QStringList lines = run_batch(standin, QStringLiteral("0.5"), false, seconds);
        QVERIFY(!lines.isEmpty());
        step("batch done");
        QCOMPARE(StandIn::read_log(log), names);
        QCOMPARE(StandIn::read_log(events), QStringList{QStringLiteral("focus stolen")});
        QVERIFY2(
            boxes().seen.back().text.startsWith(QStringLiteral("Result: Done\nSuccess: 3 / 3\n")),
            qPrintable(boxes().seen.back().text));
        QVERIFY2(lines.filter(QStringLiteral("Err(")).isEmpty(),
                 qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY2(lines.filter(QStringLiteral("same as")).isEmpty(),
                 qPrintable(lines.join(QLatin1Char('\n'))));
        for (const QString &name : names) {
            const QString fault = picture_fault(name);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
        standin.stop();
    }

    // An always-on-top window of another program (here the test's own,
    // frameless, shown without taking the front) over the command box for
    // 3 s from the start of a batch. Without UI Automation every entry
    // clicks the box: none lands on that window, the batch waits for it
    // once and goes on when it has gone. With UI Automation the element
    // takes the focus and nothing is clicked anyway.
    void a_window_over_the_box_is_never_clicked()
    {
        if (!frame->save_dir)
            frame->create_save_dir();
        QVERIFY(frame->save_dir.has_value());
        const QStringList names = list_displays(
            QStringLiteral("covered"), {QStringLiteral("C1.htm"), QStringLiteral("C2.htm")});
        QCOMPARE(names.size(), 2);
        const QString log = scratch.filePath(QStringLiteral("covered.log"));
        StandIn standin(*desktop, log);
        QVERIFY(standin.start());
        frame->wait_seconds_edit->setText(QStringLiteral("0.5"));
        frame->capture_when_still_check->setChecked(false);
        QVERIFY(lock_onto(standin));

        struct Cover : QWidget {
            int presses = 0;
            Cover()
                : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint |
                                       Qt::Tool)
            {
                setAttribute(Qt::WA_ShowWithoutActivating);
                setWindowTitle(QStringLiteral("Always on top"));
                setStyleSheet(QStringLiteral("background: #ff00ff"));
            }
            void mousePressEvent(QMouseEvent *) override { ++presses; }
        } cover;
        const Rect box = desktop->get_window_rect(standin.command_box());
        const QPoint centre((box.left + box.right) / 2, (box.top + box.bottom) / 2);
        const double ratio = cover.devicePixelRatioF();
        cover.setGeometry(QRect(QPoint(static_cast<int>(centre.x() / ratio) - 150,
                                       static_cast<int>(centre.y() / ratio) - 40),
                                QSize(300, 80)));
        cover.show();
        QTRY_VERIFY_WITH_TIMEOUT(
            desktop->window_from_point(centre.x(), centre.y()) != standin.window(), 10000);
        const int first_line = frame->log_list->count();
        const int done = boxes().count(QStringLiteral("Done"));
        step("batch with a window over the box");
        frame->start_btn->click();
        QTimer::singleShot(3000, &cover, &QWidget::hide);
        QTRY_COMPARE_WITH_TIMEOUT(boxes().count(QStringLiteral("Done")), done + 1, 60000);
        step("batch done");
        const QStringList lines = log_lines().mid(first_line);
        const QString all = lines.join(QLatin1Char('\n'));
        QCOMPARE(cover.presses, 0);
        QCOMPARE(StandIn::read_log(log), names);
        QVERIFY2(lines.filter(QStringLiteral("Err(")).isEmpty(), qPrintable(all));
        const QStringList waits = lines.filter(QStringLiteral("Waiting: "));
        if (probed_flags.UIA_AVAILABLE) {
            QVERIFY2(waits.isEmpty(), qPrintable(all));
        } else {
            QCOMPARE(waits.size(), 1);
            QVERIFY2(waits.first().startsWith(QStringLiteral("Waiting: \"Always on top\" (")) &&
                         waits.first().endsWith(QStringLiteral(") covers the command box")),
                     qPrintable(all));
            QCOMPARE(lines.filter(QStringLiteral("Command box free after ")).size(), 1);
        }
        standin.stop();
    }

    // Run alone, in a prefix set to 144 dots per inch (150%), by
    // scripts/test-windows.sh: the tool is aware of each monitor's scaling,
    // so the maximised stand-in's rectangle and the grab are both in the
    // screen's own pixels and the picture is the whole window at full
    // resolution, neither a scaled-down copy nor its top-left two thirds.
    void a_150_percent_screen_saves_the_whole_window()
    {
        if (qEnvironmentVariable("KELVANE_EXPECT_DPI") != QStringLiteral("144"))
            QSKIP("needs a prefix at 144 dots per inch (scripts/test-windows.sh runs it in one)");
        const double ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
        qInfo("screen: %.0f logical dpi, device pixel ratio %.2f",
              QGuiApplication::primaryScreen()->logicalDotsPerInch(), ratio);
        QCOMPARE(ratio, 1.5);
        if (!frame->save_dir)
            frame->create_save_dir();
        // A row run on its own makes the folder the first row made.
        if (!frame->save_dir)
            frame->create_save_dir();
        QVERIFY(frame->save_dir.has_value());
        const QStringList names = list_displays(
            QStringLiteral("scaled"), {QStringLiteral("S1.htm"), QStringLiteral("S2.htm")});
        QCOMPARE(names.size(), 2);
        const QString log = scratch.filePath(QStringLiteral("scaled.log"));
        const int done = boxes().count(QStringLiteral("Done"));
        StandIn standin(*desktop, log);
        QVERIFY(standin.start());
        QVERIFY(lock_onto(standin));
        frame->start_btn->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes().count(QStringLiteral("Done")), done + 1, 60000);
        QCOMPARE(StandIn::read_log(log), names);

        const Rect window = desktop->get_window_rect(standin.window());
        const Rect box = desktop->get_window_rect(standin.command_box());
        // Maximised on the 1280x1024 virtual desktop: the frame may reach
        // past its edges, as on Windows.
        QVERIFY2(window.width() >= 1280 && window.height() >= 900,
                 qPrintable(QStringLiteral("%1x%2").arg(window.width()).arg(window.height())));
        for (const QString &name : names) {
            const QString fault = picture_fault(name);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
            const QImage shot(*frame->save_dir + QLatin1Char('/') +
                              name.left(name.indexOf(QLatin1Char('.'))) + QStringLiteral(".png"));
            QCOMPARE(shot.size(), QSize(window.width(), window.height()));
            // The command box, at the bottom, is in the picture where it is
            // on the screen: a white Edit, not the display's colour.
            const QPoint in_box((box.left + box.right) / 2 - window.left,
                                (box.top + box.bottom) / 2 - window.top);
            QVERIFY(shot.rect().contains(in_box));
            QVERIFY2(!close_enough(shot.pixelColor(in_box), StandIn::colour_of(name)),
                     qPrintable(shot.pixelColor(in_box).name()));
        }
    }

    // The stand-in stops answering right after the second name's paste,
    // for longer than the read-back waits for it: that name fails without
    // Enter, and when the stand-in wakes it carries out no queue of
    // commands; the next name is read back once it answers, and arrives.
    void a_busy_read_back_fails_the_name_without_enter()
    {
        // A row run on its own makes the folder the first row made.
        if (!frame->save_dir)
            frame->create_save_dir();
        QVERIFY(frame->save_dir.has_value());
        frame->wait_seconds_edit->setText(QStringLiteral("0.5"));
        const QStringList names = list_displays(
            QStringLiteral("stalled"),
            {QStringLiteral("B1.htm"), QStringLiteral("B2.htm"), QStringLiteral("B3.htm")});
        QCOMPARE(names.size(), 3);
        const QString log = scratch.filePath(QStringLiteral("stalled.log"));
        const QString events = scratch.filePath(QStringLiteral("stalled-events.log"));
        const int first_line = frame->log_list->count();
        const int done = boxes().count(QStringLiteral("Done"));
        StandIn standin(*desktop, log);
        // The read-back gives up about 6 s after the paste (1 s, a wait of
        // 5 s); 9 s leaves room for a loaded machine.
        QVERIFY(standin.start({QStringLiteral("--events"), events,
                               QStringLiteral("--stall-on-paste"), QStringLiteral("2"),
                               QStringLiteral("--stall-ms"), QStringLiteral("9000")}));
        QVERIFY(lock_onto(standin));

        step("batch against a stand-in that stalls after a paste");
        frame->start_btn->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes().count(QStringLiteral("Done")), done + 1, 90000);
        step("batch done");
        QCOMPARE(StandIn::read_log(events),
                 (QStringList{QStringLiteral("stalled"), QStringLiteral("awake")}));
        QCOMPARE(StandIn::read_log(log), (QStringList{names[0], names[2]}));
        QVERIFY(
            boxes().seen.back().text.startsWith(QStringLiteral("Result: Done\nSuccess: 2 / 3\n")));
        const QStringList lines = log_lines().mid(first_line);
        QCOMPARE(lines.filter(QStringLiteral("Err(")),
                 QStringList{QStringLiteral("Type Err(%1): Kelvane did not answer the read-back")
                                 .arg(names[1])});
        for (const QString &name : {names[0], names[2]}) {
            const QString fault = picture_fault(name);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
        QVERIFY(!QFile::exists(*frame->save_dir + QStringLiteral("/B2.png")));
    }

    // A display that keeps the stand-in's thread busy for 8 s, long enough
    // for Windows to report the window hung: the capture waits for it and
    // takes the picture of the display once it is drawn.
    void a_heavy_display_is_captured_after_its_load()
    {
        // A row run on its own makes the folder the first row made.
        if (!frame->save_dir)
            frame->create_save_dir();
        QVERIFY(frame->save_dir.has_value());
        frame->wait_seconds_edit->setText(QStringLiteral("0.5"));
        const QStringList names = list_displays(
            QStringLiteral("heavy"), {QStringLiteral("L1.htm"), QStringLiteral("L2.htm")});
        QCOMPARE(names.size(), 2);
        const QString log = scratch.filePath(QStringLiteral("heavy.log"));
        const QString events = scratch.filePath(QStringLiteral("heavy-events.log"));
        const int first_line = frame->log_list->count();
        const int done = boxes().count(QStringLiteral("Done"));
        StandIn standin(*desktop, log);
        QVERIFY(standin.start({QStringLiteral("--events"), events, QStringLiteral("--heavy-after"),
                               QStringLiteral("1"), QStringLiteral("--heavy-ms"),
                               QStringLiteral("8000")}));
        QVERIFY(lock_onto(standin));

        step("batch with a heavy display");
        frame->start_btn->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes().count(QStringLiteral("Done")), done + 1, 90000);
        step("batch done");
        QCOMPARE(StandIn::read_log(log), names);
        QCOMPARE(StandIn::read_log(events), QStringList{QStringLiteral("heavy display drawn")});
        QVERIFY(
            boxes().seen.back().text.startsWith(QStringLiteral("Result: Done\nSuccess: 2 / 2\n")));
        const QStringList lines = log_lines().mid(first_line);
        QCOMPARE(lines.count(
                     QStringLiteral("Kelvane is not answering: waiting up to 30.0 s to capture %1")
                         .arg(names[0])),
                 1);
        QVERIFY(lines.filter(QStringLiteral("Err(")).isEmpty());
        for (const QString &name : names) {
            const QString fault = picture_fault(name);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
    }

    // Why the picture `file` does not show the display `name` whole (every
    // band of a display that draws in steps); empty when it does.
    // `box_top`: the command box's top in the picture; the last band lies
    // right above it.
    QString whole_display_fault(const QString &file, const QString &name, int box_top) const
    {
        return colour_fault(*frame->save_dir + QLatin1Char('/') + file, StandIn::colour_of(name),
                            [box_top](const QImage &shot) {
                                std::vector<QPoint> points;
                                for (const int y :
                                     {shot.height() / 5, shot.height() * 2 / 5,
                                      shot.height() * 3 / 5, shot.height() * 4 / 5, box_top - 20})
                                    points.emplace_back(shot.width() / 8, y);
                                return points;
                            });
    }

    // Runs the listed displays as one batch against `standin`; returns the
    // batch's log lines and its wall time in seconds.
    QStringList run_batch(const StandIn &standin, const QString &interval, bool when_still,
                          double &seconds)
    {
        frame->wait_seconds_edit->setText(interval);
        frame->capture_when_still_check->setChecked(when_still);
        if (!lock_onto(standin))
            return {};
        const int first_line = frame->log_list->count();
        const int done = boxes().count(QStringLiteral("Done"));
        QElapsedTimer wall;
        wall.start();
        frame->start_btn->click();
        if (!QTest::qWaitFor([&] { return boxes().count(QStringLiteral("Done")) > done; }, 300000))
            return {};
        seconds = static_cast<double>(wall.elapsed()) / 1000.0;
        return log_lines().mid(first_line);
    }

    // Twenty displays that draw in steps over 0.2 to 4 s. The default
    // mode at an interval of 2 s flags exactly those slower than 2 s;
    // capturing when still at an interval of 6 s takes every picture whole,
    // in a fraction of the default mode's time at that interval. Once, in
    // the round without UI Automation: the batches take minutes, and how
    // the box is focused does not change what they show.
    void slow_displays_flagged_or_waited_for()
    {
        if (probed_flags.UIA_AVAILABLE)
            QSKIP("run once, in the round without UI Automation");
        QStringList files;
        QString table;
        std::map<QString, int> draw_ms;
        for (const auto &[name, ms] : SLOW_DISPLAYS) {
            files << name;
            table += QStringLiteral("%1\t%2\n").arg(name).arg(ms);
            draw_ms[name] = ms;
        }
        const QStringList names = list_displays(QStringLiteral("slow-displays"), files);
        QCOMPARE(names.size(), files.size());
        if (!frame->save_dir)
            frame->create_save_dir();
        const QString times = scratch.filePath(QStringLiteral("draw-times.txt"));
        {
            QFile file(times);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(table.toUtf8());
        }
        StandIn standin(*desktop, scratch.filePath(QStringLiteral("slow.log")));
        QVERIFY(standin.start({QStringLiteral("--draw-times"), times}));
        const int total = static_cast<int>(names.size());

        step("default mode, interval 2 s");
        double default_2 = 0;
        const QStringList flagged_log = run_batch(standin, QStringLiteral("2"), false, default_2);
        QVERIFY(flagged_log.size() > 1);
        // The batch's dated first line, then its Start line.
        QVERIFY2(flagged_log.first().startsWith(QStringLiteral("Batch of %1 names on ").arg(total)),
                 qPrintable(flagged_log.first()));
        QCOMPARE(flagged_log.at(1), QStringLiteral("Start: %1 files, wait 2.0s").arg(total));
        QCOMPARE(flagged_log.filter(QStringLiteral("] Saved: ")).size(), total);
        QStringList expected_flags, flags;
        for (const QString &name : names) {
            if (draw_ms[name] > 2000)
                expected_flags << QStringLiteral("Check(%1): still drawing").arg(name);
        }
        for (const QString &line : flagged_log) {
            if (line.startsWith(QLatin1String("Check(")))
                flags << line;
        }
        QCOMPARE(flags, expected_flags);
        const Rect window = desktop->get_window_rect(standin.window());
        const int box_top = desktop->get_window_rect(standin.command_box()).top - window.top;
        // A picture not flagged is whole. The pictures of a later batch are
        // numbered after the earlier one's.
        const QRegularExpression saved(QStringLiteral(R"(\] Saved: ((S\d\d)(?:\(\d+\))?\.png))"));
        const auto unflagged_are_whole = [&](const QStringList &log, const QStringList &flags) {
            for (const QString &line : log) {
                const QRegularExpressionMatch m = saved.match(line);
                const QString name = m.captured(2) + QStringLiteral(".htm");
                if (!m.hasMatch() ||
                    flags.contains(QStringLiteral("Check(%1): still drawing").arg(name)))
                    continue;
                const QString fault = whole_display_fault(m.captured(1), name, box_top);
                if (!fault.isEmpty())
                    return fault;
            }
            return QString();
        };
        QCOMPARE(unflagged_are_whole(flagged_log, flags), QString());

        step("capture when still, interval 6 s");
        double when_still_6 = 0;
        const QStringList still_log = run_batch(standin, QStringLiteral("6"), true, when_still_6);
        QVERIFY(still_log.size() > 1);
        QCOMPARE(still_log.at(1),
                 QStringLiteral("Start: %1 files, wait up to 6.0s, capture when still").arg(total));
        QCOMPARE(still_log.filter(QLatin1String("Check(")), QStringList{});
        // Each picture whole, and its display's time as the log gives it.
        const QRegularExpression drawn(
            QStringLiteral(R"(\] Saved: ((S\d\d)(?:\(\d+\))?\.png) \(drawn in ([\d.]+)s\)$)"));
        QStringList seen;
        for (const QString &line : still_log) {
            const QRegularExpressionMatch m = drawn.match(line);
            if (!m.hasMatch())
                continue;
            const QString name = m.captured(2) + QStringLiteral(".htm");
            seen
                << QStringLiteral("%1 %2 ms: %3 s").arg(name).arg(draw_ms[name]).arg(m.captured(3));
            const QString fault = whole_display_fault(m.captured(1), name, box_top);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
        qInfo("drawing times as the watch saw them: %s",
              qPrintable(seen.join(QLatin1String(", "))));
        QCOMPARE(seen.size(), total);

        step("default mode, interval 6 s");
        double default_6 = 0;
        const QStringList default_log = run_batch(standin, QStringLiteral("6"), false, default_6);
        QVERIFY(!default_log.isEmpty());
        QCOMPARE(default_log.filter(QStringLiteral("] Saved: ")).size(), total);
        QCOMPARE(default_log.filter(QLatin1String("Check(")), QStringList{});
        QCOMPARE(unflagged_are_whole(default_log, {}), QString());
        double average = 0;
        for (const auto &[name, ms] : SLOW_DISPLAYS)
            average += ms / 1000.0 / static_cast<double>(SLOW_DISPLAYS.size());
        qInfo("%d displays drawing in 0.2-4 s (%.2f s on average): default mode at 2 s %.1f s; "
              "capture when still at 6 s %.1f s against the default mode at 6 s %.1f s: %.2fx",
              total, average, default_2, when_still_6, default_6, when_still_6 / default_6);
        standin.stop();
    }

    // Kelvane's own alarm box for 5 s right after the 3rd of 12 names: the
    // batch waits for it without a key, a click or a foreground request,
    // then goes on. Every name arrives once and in order, and the picture
    // taken under the box says so.
    void kelvane_alarm_box_costs_no_name()
    {
        QStringList files;
        for (int i = 1; i <= 12; ++i)
            files << QStringLiteral("A%1.htm").arg(i, 2, 10, QLatin1Char('0'));
        const QStringList names = list_displays(QStringLiteral("alarm"), files);
        QCOMPARE(names.size(), files.size());
        if (!frame->save_dir)
            frame->create_save_dir();
        const QString log = scratch.filePath(QStringLiteral("alarm.log"));
        const QString events = scratch.filePath(QStringLiteral("alarm-events.log"));
        StandIn standin(*desktop, log);
        QVERIFY(standin.start({QStringLiteral("--events"), events, QStringLiteral("--alarm-after"),
                               QStringLiteral("3"), QStringLiteral("--alarm-ms"),
                               QStringLiteral("5000")}));
        step("batch with an alarm box after the 3rd name");
        // The tool's window while the batch waits for the box, for the
        // README: build-win/KelvaneCapture-during-batch.png.
        QTimer shot;
        shot.setInterval(100);
        connect(&shot, &QTimer::timeout, this, [&] {
            if (log_lines().filter(QStringLiteral("Waiting: Kelvane shows")).isEmpty())
                return;
            shot.stop();
            window->grab().save(QCoreApplication::applicationDirPath() +
                                QStringLiteral("/../KelvaneCapture-during-batch.png"));
        });
        shot.start();
        double seconds = 0;
        const QStringList lines = run_batch(standin, QStringLiteral("1"), false, seconds);
        QVERIFY(!lines.isEmpty());
        step("batch done");
        QCOMPARE(StandIn::read_log(log), names);
        QCOMPARE(StandIn::read_log(events),
                 (QStringList{QStringLiteral("alarm shown"), QStringLiteral("alarm gone")}));
        QVERIFY2(
            boxes().seen.back().text.startsWith(QStringLiteral("Result: Done\nSuccess: 12 / 12\n")),
            qPrintable(boxes().seen.back().text));
        QVERIFY(lines.filter(QStringLiteral("Err(")).isEmpty());
        QVERIFY2(lines.contains(QStringLiteral("Waiting: Kelvane shows \"Kelvane - Alarm\"")),
                 qPrintable(lines.join(QLatin1Char('\n'))));
        const QStringList checks = lines.filter(QStringLiteral("Check("));
        QCOMPARE(checks.size(), 1);
        QVERIFY2(checks.first().startsWith(QStringLiteral("Check(%1): ").arg(names[2])) &&
                     checks.first().contains(QStringLiteral("covered by \"Kelvane - Alarm\"")),
                 qPrintable(checks.first()));
        for (const QString &name : names) {
            const QString fault = picture_fault(name);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
        standin.stop();
    }

    // A notification of another program over the lower left corner, 0.8 s
    // after the first of two names that have no display, while capturing
    // when still: its coming and going is no display drawing, so neither
    // name's picture of the old screen passes for clean.
    void a_notification_never_passes_for_a_display()
    {
        const QStringList names =
            list_displays(QStringLiteral("notified"),
                          {QStringLiteral("N1 Feed.htm"), QStringLiteral("N2 nosuch.htm"),
                           QStringLiteral("N3 nosuch.htm")});
        QCOMPARE(names.size(), 3);
        if (!frame->save_dir)
            frame->create_save_dir();
        const QString log = scratch.filePath(QStringLiteral("notified.log"));
        const QString events = scratch.filePath(QStringLiteral("notified-events.log"));
        StandIn standin(*desktop, log);
        QVERIFY(standin.start({QStringLiteral("--unknown"), QStringLiteral("nosuch"),
                               QStringLiteral("--events"), events, QStringLiteral("--notify-after"),
                               QStringLiteral("2")}));
        step("capture when still with a notification");
        double seconds = 0;
        const QStringList lines = run_batch(standin, QStringLiteral("6"), true, seconds);
        frame->capture_when_still_check->setChecked(false);
        QVERIFY(!lines.isEmpty());
        step("batch done");
        QCOMPARE(StandIn::read_log(log), names);
        QCOMPARE(StandIn::read_log(events), QStringList{QStringLiteral("notification started")});
        QVERIFY(lines.filter(QStringLiteral("Err(")).isEmpty());
        for (const QString &line : lines.filter(QStringLiteral("Check(")))
            qInfo("%s", qPrintable(line));
        for (int i = 1; i < names.size(); ++i)
            QVERIFY2(!lines.filter(QStringLiteral("Check(%1): ").arg(names[i])).isEmpty(),
                     qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY(lines.filter(QStringLiteral("Check(%1): ").arg(names[0])).isEmpty());
        standin.stop();
    }

    // Displays whose live values arrive 1.5 s after their graphics, while
    // capturing when still: every picture shows its values, or says that
    // it may not.
    void late_values_are_in_the_picture_or_flagged()
    {
        QStringList files;
        QString table;
        const int draw[] = {0, 200, 600, 1200, 0, 400};
        for (int i = 0; i < 6; ++i) {
            files << QStringLiteral("V%1.htm").arg(i + 1);
            if (draw[i] > 0)
                table += QStringLiteral("V%1.htm\t%2\n").arg(i + 1).arg(draw[i]);
        }
        const QStringList names = list_displays(QStringLiteral("late-values"), files);
        QCOMPARE(names.size(), files.size());
        if (!frame->save_dir)
            frame->create_save_dir();
        const QString times = scratch.filePath(QStringLiteral("late-draw-times.txt"));
        {
            QFile file(times);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(table.toUtf8());
        }
        StandIn standin(*desktop, scratch.filePath(QStringLiteral("late.log")));
        QVERIFY(standin.start({QStringLiteral("--draw-times"), times,
                               QStringLiteral("--late-values"), QStringLiteral("1500")}));
        step("capture when still, values 1.5 s after the graphics");
        double seconds = 0;
        const QStringList lines = run_batch(standin, QStringLiteral("6"), true, seconds);
        frame->capture_when_still_check->setChecked(false);
        QVERIFY(!lines.isEmpty());
        step("batch done");
        QVERIFY(lines.filter(QStringLiteral("Err(")).isEmpty());
        const QColor values = QColor::fromRgb(STANDIN_VALUES_RGB);
        int with_values = 0;
        for (const QString &name : names) {
            const QString file = *frame->save_dir + QLatin1Char('/') +
                                 name.left(name.lastIndexOf(QLatin1Char('.'))) +
                                 QStringLiteral(".png");
            QString fault = picture_fault(name);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
            fault = colour_fault(file, values, [](const QImage &shot) {
                return std::vector<QPoint>{QPoint(shot.width() * 6 / 10, shot.height() * 59 / 100)};
            });
            const bool flagged = !lines.filter(QStringLiteral("Check(%1): ").arg(name)).isEmpty();
            QVERIFY2(fault.isEmpty() || flagged, qPrintable(fault));
            with_values += fault.isEmpty() ? 1 : 0;
        }
        for (const QString &line :
             lines.filter(QRegularExpression(QStringLiteral("Saved: |Check\\("))))
            qInfo("%s", qPrintable(line));
        qInfo("%d of %d pictures with their values, in %.1f s", with_values,
              static_cast<int>(names.size()), seconds);
        standin.stop();
    }

    // The pictures of the folder `save_dir`, by file name.
    static QStringList pictures_in(const QString &save_dir)
    {
        return QDir(save_dir).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    }

    // The `{stem}.png` of each of `names`, sorted.
    static QStringList current_pictures_of(const QStringList &names)
    {
        QStringList files;
        for (const QString &name : names)
            files << QFileInfo(name).completeBaseName() + QStringLiteral(".png");
        files.sort();
        return files;
    }

    // The tool's part files in the folder and in its records folder.
    static QStringList part_files_in(const QString &save_dir)
    {
        const QStringList pattern{QStringLiteral(".*.part")};
        return QDir(save_dir).entryList(pattern, QDir::Files | QDir::Hidden) +
               QDir(QDir(save_dir).filePath(REVIEW_RECORDS_DIR))
                   .entryList(pattern, QDir::Files | QDir::Hidden);
    }

    // The names on the sheet's cards, as often as they show, sorted.
    static QStringList card_names(const QString &save_dir)
    {
        QFile file(QDir(save_dir).filePath(REVIEW_SHEET_NAME));
        if (!file.open(QIODevice::ReadOnly))
            return {QStringLiteral("(no sheet)")};
        const QString html = QString::fromUtf8(file.readAll());
        static const QRegularExpression card(
            QStringLiteral("<span class=\"pos\">\\d+\\.</span>([^<]*)</div>"));
        QStringList names;
        for (const QRegularExpressionMatch &m : card.globalMatch(html))
            names << m.captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        names.sort();
        return names;
    }

    // How often `text` shows in the folder's sheet.
    static int sheet_count(const QString &save_dir, const QString &text)
    {
        QFile file(QDir(save_dir).filePath(REVIEW_SHEET_NAME));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).count(text) : -1;
    }

    // The names a recorded batch decided (saved or failed), in its order.
    static QStringList decided_names(const SheetBatch &batch)
    {
        QStringList names;
        for (const SheetEntry &e : batch.entries)
            if (e.outcome != SheetEntry::Outcome::NotReached)
                names << e.name;
        return names;
    }

    // Why the picture at `path` does not show the display of `shows`; empty
    // when it does. The same samples as picture_fault.
    static QString shows_fault(const QString &path, const QString &shows)
    {
        return colour_fault(path, StandIn::colour_of(shows), [](const QImage &shot) {
            return std::vector<QPoint>{QPoint(shot.width() / 2, shot.height() / 4),
                                       QPoint(shot.width() / 8, shot.height() * 3 / 4)};
        });
    }

    // The whole tool in a process of its own (this program, started with
    // --run-in-folder) runs a batch into a new output folder and is ended
    // from outside (TerminateProcess, as the Task Manager does) once some
    // names are decided and before the batch's end; a new start of it
    // continues the run in that folder through Continue... beside Create
    // Dir. Every display then has exactly one current picture, its own by
    // its pixels, no part file is left, and the sheet counts every name
    // once, the cut-off batch marked as such.
    // A run compared with an earlier one: the second with three displays
    // changed (a label of a few pixels, a symbol's colour, the whole
    // display), one display fewer and one more tells exactly those; a third
    // like the first tells none. The clocks, the values that arrive late
    // and the command box are no change.
    void a_run_compared_with_an_earlier_one()
    {
        if (probed_flags.UIA_AVAILABLE)
            QSKIP("run once, in the round without UI Automation");
        const QStringList first = {"C1 Feed.htm",   "C2 Steam.htm", "C3 Water.htm",
                                   "C4 Boiler.htm", "C5 Fuel.htm",  "C6 Air.htm"};
        const QString vary = scratch.filePath(QStringLiteral("vary.txt"));
        {
            QFile file(vary);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("C2 Steam.htm\t1\nC4 Boiler.htm\t2\nC5 Fuel.htm\t3\n");
        }
        int round = 0;
        // One batch into a new output folder, compared with `baseline`.
        const auto run = [&](const QStringList &files, const QStringList &args,
                             const QString &baseline) -> QString {
            const QStringList names =
                list_displays(QStringLiteral("compare-%1").arg(++round), files);
            if (names.size() != files.size())
                return {};
            frame->save_dir.reset();
            frame->create_save_dir();
            frame->_baseline.reset();
            if (!baseline.isEmpty() && !frame->compare_with(baseline))
                return {};
            StandIn standin(*desktop, scratch.filePath(QStringLiteral("compare.log")));
            if (!standin.start(QStringList{QStringLiteral("--title-clock"),
                                           QStringLiteral("--late-values"), QStringLiteral("300")} +
                               args) ||
                !lock_onto(standin))
                return {};
            frame->wait_seconds_edit->setText(QStringLiteral("2.5"));
            const int done = boxes().count(QStringLiteral("Done"));
            frame->start_btn->click();
            if (!QTest::qWaitFor([&] { return boxes().count(QStringLiteral("Done")) > done; },
                                 180000))
                return {};
            frame->wait_seconds_edit->setText(QStringLiteral("0.5"));
            return frame->save_dir.value_or(QString());
        };
        const auto told = [](const QString &folder) {
            std::map<QString, QString> outcomes;
            if (const std::optional<RecordedComparison> c = latest_comparison(folder))
                for (const DisplayComparison &d : c->displays)
                    outcomes[d.name] = QLatin1String(comparison_outcome_key(d.outcome));
            return outcomes;
        };
        step("the baseline");
        const QString baseline = run(first, {}, {});
        QVERIFY(!baseline.isEmpty());
        step("three displays changed, one gone, one new");
        QStringList second = first;
        second.removeAll(QStringLiteral("C6 Air.htm"));
        second << QStringLiteral("C7 Ash.htm");
        const QString changed = run(second, {QStringLiteral("--vary"), vary}, baseline);
        QVERIFY(!changed.isEmpty());
        const std::map<QString, QString> expected = {
            {"C1 Feed.htm", "unchanged"},  {"C2 Steam.htm", "changed"},
            {"C3 Water.htm", "unchanged"}, {"C4 Boiler.htm", "changed"},
            {"C5 Fuel.htm", "changed"},    {"C6 Air.htm", "missing"},
            {"C7 Ash.htm", "new"}};
        QCOMPARE(told(changed), expected);
        QCOMPARE(log_lines().filter(QRegularExpression(QStringLiteral("^Changed\\(C"))).size(), 3);
        step("the first again");
        const QString again = run(first, {}, baseline);
        QVERIFY(!again.isEmpty());
        for (const auto &[name, outcome] : told(again))
            QVERIFY2(outcome == QLatin1String("unchanged"), qPrintable(name + ": " + outcome));
        QCOMPARE(int(told(again).size()), 6);
        frame->_baseline.reset();
    }

    void killed_run_is_continued_to_the_end_data()
    {
        QTest::addColumn<int>("decided"); // names decided before the kill; 0: at random
        QTest::newRow("after the first name") << 1;
        QTest::newRow("at a random moment") << 0;
    }

    void killed_run_is_continued_to_the_end()
    {
        QFETCH(int, decided);
        static int run = 0;
        const QString dir = scratch.filePath(QStringLiteral("killed-%1").arg(++run));
        QStringList files;
        for (int i = 1; i <= 8; ++i)
            files << QStringLiteral("K%1.htm").arg(i);
        const int total = static_cast<int>(files.size());
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/displays")));
        for (const QString &name : files)
            touch(dir + QStringLiteral("/displays/") + name);
        // Some names decided, the batch well before its end; then up to a
        // second more, about half a name, wherever that falls in the name's
        // steps.
        QRandomGenerator *random = QRandomGenerator::global();
        const int kill_after = decided > 0 ? decided : random->bounded(1, total - 2);
        const int delay_ms = decided > 0 ? 0 : random->bounded(1000);
        const QString commands = dir + QStringLiteral("/commands.log");
        QString save_dir;
        // What a failed row needs to be understood: both processes' log
        // and what the stand-in received.
        const auto tell = qScopeGuard([&] {
            if (!QTest::currentTestFailed())
                return;
            for (const QString &line :
                 StandIn::read_log(save_dir + QStringLiteral("/capture-log.txt")))
                qInfo("tool's log: %s", qPrintable(line));
            for (const QString &line : StandIn::read_log(commands))
                qInfo("stand-in received: %s", qPrintable(line));
        });
        StandIn standin(*desktop, commands);
        QVERIFY(standin.start({QStringLiteral("--title"), RUN_TITLE}));
        if (!clock.isValid())
            clock.start();

        step("a batch in a process of its own");
        // Its lines in this program's output, though Windows gives it no
        // console.
        qputenv("QT_FORCE_STDERR_LOGGING", "1");
        ChildProcess tool;
        QVERIFY2(tool.start(QCoreApplication::applicationFilePath(),
                            {QStringLiteral("--run-in-folder"), dir, QStringLiteral("new")},
                            ChildProcess::Output::Inherited),
                 qPrintable(tool.error()));
        const QString save_dir_file = dir + QStringLiteral("/save-dir.txt");
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(save_dir_file) || !tool.running(); },
                                120000));
        QVERIFY2(tool.running(), qPrintable(QString::number(tool.exit_code())));
        save_dir = StandIn::read_log(save_dir_file).value(0);
        QVERIFY(QFileInfo(save_dir).isDir());
        const auto decided_now = [&] {
            const std::vector<SheetBatch> batches = read_sheet_batches(save_dir);
            return batches.empty() ? 0 : static_cast<int>(decided_names(batches[0]).size());
        };
        QVERIFY(QTest::qWaitFor([&] { return decided_now() >= kill_after || !tool.running(); },
                                120000));
        QTest::qWait(delay_ms);
        QVERIFY2(tool.running(),
                 qPrintable(QStringLiteral("the batch ended before the kill, exit code %1")
                                .arg(tool.exit_code())));
        tool.kill();
        QVERIFY(!tool.running());

        const std::vector<SheetBatch> cut_off = read_sheet_batches(save_dir);
        QCOMPARE(cut_off.size(), size_t(1));
        QVERIFY(!cut_off[0].ended.isValid());
        const QStringList recorded = decided_names(cut_off[0]);
        qInfo("killed with %d of %d names decided (%d wanted, then %d ms)",
              static_cast<int>(recorded.size()), total, kill_after, delay_ms);
        QVERIFY(recorded.size() >= kill_after && recorded.size() < total);
        QCOMPARE(recorded, files.mid(0, recorded.size()));

        step("continued by a new start");
        const int commands_before = static_cast<int>(StandIn::read_log(commands).size());
        ChildProcess next;
        QVERIFY2(next.start(QCoreApplication::applicationFilePath(),
                            {QStringLiteral("--run-in-folder"), dir, QStringLiteral("continue")},
                            ChildProcess::Output::Inherited),
                 qPrintable(next.error()));
        QVERIFY(next.wait_finished(240000));
        QCOMPARE(next.exit_code(), 0);
        step("continued run done");

        const std::vector<SheetBatch> batches = read_sheet_batches(save_dir);
        QCOMPARE(batches.size(), size_t(2));
        QCOMPARE(batches[1].kind, QStringLiteral("continued"));
        QVERIFY(batches[1].ended.isValid() && !batches[1].stopped);
        // The names without a picture: those after the recorded ones, or
        // one fewer when the name in progress had its picture saved but
        // not yet recorded.
        const QStringList continued = decided_names(batches[1]);
        QVERIFY2(continued == files.mid(recorded.size()) ||
                     continued == files.mid(recorded.size() + 1),
                 qPrintable(continued.join(QLatin1String(", "))));
        QCOMPARE(StandIn::read_log(commands).mid(commands_before), continued);
        QCOMPARE(batches[1].saved(), static_cast<int>(continued.size()));

        QCOMPARE(pictures_in(save_dir), current_pictures_of(files));
        for (const QString &name : files) {
            const QString fault =
                shows_fault(save_dir + QLatin1Char('/') + QFileInfo(name).completeBaseName() +
                                QStringLiteral(".png"),
                            name);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
        QCOMPARE(part_files_in(save_dir), QStringList());
        QCOMPARE(card_names(save_dir), files);
        QCOMPARE(sheet_count(save_dir, QStringLiteral("class=\"stopped interrupted\"")), 1);
    }

    // A batch in which one name fails (the stand-in stops answering after
    // its paste) and two are flagged (Kelvane has no display of theirs and
    // leaves the one before up); then Redo failed and flagged, with a
    // stand-in that shows every display: exactly those three are done
    // again into the same folder, every display's current picture is its
    // own, the flagged ones' earlier pictures are kept beside, and the sheet
    // has one card per display with its attempts.
    void failed_and_flagged_are_redone_in_one_step()
    {
        // A folder of its own; the panel's folder is given back after.
        struct Restore {
            KelvaneCaptureFrame *frame;
            std::optional<QString> save_dir;
            QString base;
            ~Restore()
            {
                frame->save_dir = save_dir;
                frame->app_base_dir = base;
            }
        } restore{frame, frame->save_dir, frame->app_base_dir};
        const QString base = scratch.filePath(QStringLiteral("redo-run"));
        QVERIFY(QDir().mkpath(base));
        frame->save_dir.reset();
        frame->app_base_dir = base;
        frame->create_save_dir();
        QVERIFY(frame->save_dir.has_value());
        const QString out = *frame->save_dir;
        frame->wait_seconds_edit->setText(QStringLiteral("0.5"));
        frame->capture_when_still_check->setChecked(false);
        if (!clock.isValid())
            clock.start();
        const QStringList names = list_displays(
            QStringLiteral("redo-displays"),
            {QStringLiteral("E1.htm"), QStringLiteral("E2 nosuch.htm"), QStringLiteral("E3.htm"),
             QStringLiteral("E4.htm"), QStringLiteral("E5.htm"), QStringLiteral("E6 nosuch.htm")});
        QCOMPARE(names.size(), 6);
        QCOMPARE(names.filter(QStringLiteral("nosuch")), (QStringList{names[1], names[5]}));
        const QString first_log = scratch.filePath(QStringLiteral("redo-first.log"));
        const int done = boxes().count(QStringLiteral("Done"));
        {
            StandIn standin(*desktop, first_log);
            // The read-back gives up about 6 s after the paste; 9 s leave
            // room for a loaded machine.
            QVERIFY(standin.start({QStringLiteral("--unknown"), QStringLiteral("nosuch"),
                                   QStringLiteral("--stall-on-paste"), QStringLiteral("4"),
                                   QStringLiteral("--stall-ms"), QStringLiteral("9000")}));
            QVERIFY(lock_onto(standin));
            step("a batch with a failed and two flagged names");
            frame->start_btn->click();
            QTRY_COMPARE_WITH_TIMEOUT(boxes().count(QStringLiteral("Done")), done + 1, 120000);
            step("batch done");
        }
        QVERIFY(
            boxes().seen.back().text.startsWith(QStringLiteral("Result: Done\nSuccess: 5 / 6\n")));
        const QStringList redone{names[1], names[3], names[5]};
        QCOMPARE(run_failed_or_flagged(out), redone);
        QCOMPARE(pictures_in(out),
                 current_pictures_of({names[0], names[1], names[2], names[4], names[5]}));
        QTRY_VERIFY_WITH_TIMEOUT(frame->redo_btn->isEnabled(), 5000);

        const QString redo_log = scratch.filePath(QStringLiteral("redo-again.log"));
        StandIn standin(*desktop, redo_log);
        QVERIFY(standin.start());
        QVERIFY(lock_onto(standin));
        step("redo failed and flagged");
        frame->redo_btn->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes().count(QStringLiteral("Done")), done + 2, 120000);
        step("redo done");
        QVERIFY(
            boxes().seen.back().text.startsWith(QStringLiteral("Result: Done\nSuccess: 3 / 3\n")));
        QCOMPARE(StandIn::read_log(redo_log), redone);

        // One current picture per display, its own.
        QCOMPARE(pictures_in(out), current_pictures_of(names));
        for (const QString &name : names) {
            const QString fault = picture_fault(name);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
        // The flagged pictures kept as they were: the display before theirs.
        const QString earlier = out + QLatin1Char('/') + EARLIER_ATTEMPTS_DIR + QLatin1Char('/');
        QCOMPARE(QDir(earlier).entryList(QDir::Files, QDir::Name),
                 (QStringList{QStringLiteral("E2 nosuch.attempt-1.png"),
                              QStringLiteral("E6 nosuch.attempt-1.png")}));
        for (const auto &[kept, shows] : {std::pair{QStringLiteral("E2 nosuch"), names[0]},
                                          std::pair{QStringLiteral("E6 nosuch"), names[4]}}) {
            const QString fault =
                shows_fault(earlier + kept + QStringLiteral(".attempt-1.png"), shows);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
        QCOMPARE(part_files_in(out), QStringList());
        QStringList sorted_names = names;
        sorted_names.sort();
        QCOMPARE(card_names(out), sorted_names);
        QCOMPARE(sheet_count(out, QStringLiteral("<div class=\"attempts\">")), 3);
        QVERIFY(!frame->redo_btn->isEnabled()); // nothing failed or flagged now
    }

    // Presses `key` as real input while the stand-in is in front, as the
    // operator does with Kelvane maximised; false when it never came to
    // the front.
    bool press_hotkey_over(const StandIn &standin, Hotkey key)
    {
        desktop->set_foreground_window(standin.window());
        if (!QTest::qWaitFor([&] { return desktop->get_foreground_window() == standin.window(); },
                             5000))
            return false;
        if (key == Hotkey::Stop)
            desktop->keybd_event(VK_SHIFT, KEY_DOWN_FLAG);
        desktop->keybd_event(VK_PAUSE, KEY_DOWN_FLAG);
        desktop->keybd_event(VK_PAUSE, KEYEVENTF_KEYUP_FLAG);
        if (key == Hotkey::Stop)
            desktop->keybd_event(VK_SHIFT, KEYEVENTF_KEYUP_FLAG);
        return true;
    }

    // A batch of its own output folder, paused, resumed and stopped by the
    // hotkeys with the stand-in in front: no name is typed while paused, the
    // stop leaves the rest unreached, the end box comes to the front over
    // Kelvane, and capture-log.txt beside the pictures holds the pane's lines.
    void hotkeys_pause_resume_and_stop_the_batch_over_kelvane()
    {
        QStringList files;
        for (int i = 1; i <= 10; ++i)
            files << QStringLiteral("H%1.htm").arg(i, 2, 10, QLatin1Char('0'));
        const QStringList names = list_displays(QStringLiteral("hotkeys"), files);
        QCOMPARE(names.size(), files.size());
        const QString base_before = frame->app_base_dir;
        frame->app_base_dir = scratch.filePath(QStringLiteral("hotkeys-out"));
        QVERIFY(QDir().mkpath(frame->app_base_dir));
        frame->create_save_dir();
        frame->app_base_dir = base_before;
        QVERIFY(frame->save_dir);
        kelvane_log = scratch.filePath(QStringLiteral("hotkeys.log"));
        StandIn standin(*desktop, kelvane_log);
        QVERIFY(standin.start());
        frame->wait_seconds_edit->setText(QStringLiteral("0.5"));
        frame->capture_when_still_check->setChecked(false);
        QVERIFY(lock_onto(standin));
        // This row answers the end box itself, once it has looked at it.
        answerer.reset();
        const auto typed = [&] { return static_cast<int>(StandIn::read_log(kelvane_log).size()); };
        const auto paused = [&] {
            return frame->resume_btn->isVisible() && frame->resume_btn->isEnabled();
        };

        const int first_line = frame->log_list->count();
        if (!clock.isValid())
            clock.start();
        step("batch of 10 at 0.5 s, paused by Pause after the 2nd name");
        frame->start_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(typed() >= 2, 60000);
        QVERIFY(press_hotkey_over(standin, Hotkey::PauseResume));
        QTRY_VERIFY_WITH_TIMEOUT(paused(), 5000);
        const int at_pause = typed();
        // The name under way when the key came may still be finished; then
        // nothing more for six intervals.
        QTest::qWait(1500);
        const int while_paused = typed();
        QVERIFY2(while_paused <= at_pause + 1, qPrintable(QString::number(while_paused)));
        QTest::qWait(1500);
        QCOMPARE(typed(), while_paused);
        QVERIFY(frame->_capture_running());
        // The title says so, whatever the count ("# / 10, paused - ...").
        const QString paused_title =
            frame->tr_mgr.get(QStringLiteral("msg_batch_paused"),
                              {QStringLiteral("#"), static_cast<int>(names.size())}) +
            QStringLiteral(" - Kelvane Auto Capture");
        QCOMPARE(window->windowTitle().replace(QRegularExpression(QStringLiteral("^\\d+")),
                                               QStringLiteral("#")),
                 paused_title);

        step("resumed by Pause");
        QVERIFY(press_hotkey_over(standin, Hotkey::PauseResume));
        QTRY_VERIFY_WITH_TIMEOUT(frame->pause_btn->isVisible() && frame->pause_btn->isEnabled(),
                                 5000);
        QTRY_VERIFY_WITH_TIMEOUT(typed() >= while_paused + 2, 60000);

        step("paused again, then stopped by Shift+Pause");
        QVERIFY(press_hotkey_over(standin, Hotkey::PauseResume));
        QTRY_VERIFY_WITH_TIMEOUT(paused(), 5000);
        QTest::qWait(1500); // the name under way, if any, is finished
        const int at_stop = typed();
        QVERIFY(at_stop >= while_paused + 2);
        QVERIFY(at_stop < names.size());
        // The end box is looked at while it waits (its own event loop runs
        // under this one): in front of Kelvane, with the sheet to open
        // beside it; then answered No.
        struct EndBox {
            QString text;
            bool in_front = false;
            bool sheet_button = false;
            QStringList pane;
        };
        std::optional<EndBox> end_box;
        QElapsedTimer box_open;
        QTimer look;
        look.setInterval(50);
        connect(&look, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || box->windowTitle() != QStringLiteral("Done") || end_box)
                return;
            if (!box_open.isValid())
                box_open.start();
            const bool in_front = desktop->get_foreground_window() == box->winId();
            if (!in_front && box_open.elapsed() < 5000)
                return;
            EndBox seen{box->text(),
                        in_front,
                        frame->open_sheet_btn->isVisible() && frame->open_sheet_btn->isEnabled(),
                        {}};
            for (int row = first_line; row < frame->log_list->count(); ++row)
                seen.pane << frame->log_list->item(row)->text();
            end_box = seen;
            box->button(QMessageBox::No)->click();
        });
        look.start();
        QVERIFY(press_hotkey_over(standin, Hotkey::Stop));
        QTRY_VERIFY_WITH_TIMEOUT(end_box.has_value(), 60000);
        look.stop();
        QVERIFY(end_box->in_front);
        QVERIFY(end_box->sheet_button);
        QTRY_VERIFY_WITH_TIMEOUT(!frame->_capture_running(), 10000);
        step("batch done");

        // What Kelvane got: the batch's first names, in order, none twice.
        // The pause may have come between a name's entry and its picture,
        // which the stop then leaves untaken.
        QCOMPARE(StandIn::read_log(kelvane_log), names.mid(0, at_stop));
        const QStringList lines = log_lines().mid(first_line);
        const int saved = static_cast<int>(
            lines.filter(QRegularExpression(QStringLiteral("^\\[\\d+/10\\] Saved: "))).size());
        QVERIFY2(saved == at_stop || saved == at_stop - 1, qPrintable(QString::number(saved)));
        QVERIFY2(
            end_box->text.startsWith(
                QStringLiteral("Result: Stop\nSuccess: %1 / %2\n").arg(saved).arg(names.size())),
            qPrintable(end_box->text));
        QVERIFY2(end_box->text.contains(QStringLiteral("Flagged: 0, Failed: 0, Not reached: %1\n")
                                            .arg(names.size() - saved)),
                 qPrintable(end_box->text));
        // Each key as the log tells it: two pauses, the first resumed by
        // the key, the second by the stop.
        QCOMPARE(lines.filter(QRegularExpression(
                     QStringLiteral("^(>>> Paused <<<|>>> Resumed <<<|Stopping\\.\\.\\.)$"))),
                 (QStringList{QStringLiteral(">>> Paused <<<"), QStringLiteral(">>> Resumed <<<"),
                              QStringLiteral(">>> Paused <<<"), QStringLiteral(">>> Resumed <<<"),
                              QStringLiteral("Stopping...")}));
        QVERIFY(lines.filter(QStringLiteral("Err(")).isEmpty());
        QVERIFY(lines.filter(QStringLiteral("Warning: the hotkey")).isEmpty());
        for (const QString &name : names.mid(0, saved)) {
            const QString fault = picture_fault(name);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
        const QStringList sheet = lines.filter(QStringLiteral("Review sheet: "));
        QCOMPARE(sheet.size(), 1);
        QVERIFY(QFileInfo::exists(sheet.first().mid(QStringLiteral("Review sheet: ").size())));

        // The log file beside the pictures: the pane's lines of this batch,
        // time stamps and all, from Start to the end. The folder is the
        // run's (made once), so earlier rows' batches come before them.
        QFile file(QDir(*frame->save_dir).filePath(QStringLiteral("capture-log.txt")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList written = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
        QCOMPARE(written.takeLast(), QString());
        // After the pane's lines, the end report's: result, count, folder, tally.
        QVERIFY(written.size() >= end_box->pane.size() + 4);
        const QStringList totals = written.mid(written.size() - 4);
        written = written.mid(written.size() - 4 - end_box->pane.size(), end_box->pane.size());
        QCOMPARE(written, end_box->pane);
        QVERIFY(written.first().contains(QStringLiteral("] Batch of 10 names on ")));
        QVERIFY(written.at(1).contains(QStringLiteral("] Start: 10 files")));
        QVERIFY(totals.first().endsWith(QStringLiteral("] Result: Stop")));
        QVERIFY(totals.last().contains(QStringLiteral("] Flagged: ")));
        standin.stop();
    }

    // Shift+Pause held by another thread's registration, as by another
    // program: the batch says so and runs to its end, and Pause still works.
    void a_taken_hotkey_is_reported_and_the_batch_runs()
    {
        const QStringList names = list_displays(
            QStringLiteral("taken"), {QStringLiteral("T1.htm"), QStringLiteral("T2.htm")});
        QCOMPARE(names.size(), 2);
        if (!frame->save_dir)
            frame->create_save_dir();
        kelvane_log = scratch.filePath(QStringLiteral("taken.log"));
        StandIn standin(*desktop, kelvane_log);
        QVERIFY(standin.start());

        std::atomic<int> held{0}; // 1 held, -1 refused
        std::atomic<bool> release{false};
        std::thread holder([&] {
            held = RegisterHotKey(nullptr, 0x7124, MOD_SHIFT | MOD_NOREPEAT, VK_PAUSE) ? 1 : -1;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            UnregisterHotKey(nullptr, 0x7124);
        });
        QTRY_VERIFY(held != 0);
        double seconds = 0;
        const QStringList lines =
            held == 1 ? run_batch(standin, QStringLiteral("0.5"), false, seconds) : QStringList();
        release = true;
        holder.join();
        QCOMPARE(held.load(), 1);
        QVERIFY(!lines.isEmpty());
        QCOMPARE(lines.filter(QStringLiteral("Warning: the hotkey")),
                 QStringList{QStringLiteral(
                     "Warning: the hotkey Shift+Pause is taken by another program")});
        QVERIFY2(
            boxes().seen.back().text.startsWith(QStringLiteral("Result: Done\nSuccess: 2 / 2\n")),
            qPrintable(boxes().seen.back().text));
        QCOMPARE(StandIn::read_log(kelvane_log), names);
        standin.stop();
    }

    // A line at the start of every test row, so that a program that ends
    // without its totals (a crash, a time-out) names the row it was in.
    void init() { qInfo("started"); }

    void cleanup()
    {
        if (!QTest::currentTestFailed())
            return;
        for (const QString &line : log_lines())
            qInfo("panel log: %s", qPrintable(line));
        for (const QString &line : StandIn::read_log(kelvane_log))
            qInfo("kelvane log: %s", qPrintable(line));
        if (answerer) {
            for (const auto &box : answerer->seen)
                qInfo("message box: %s: %s", qPrintable(box.title), qPrintable(box.text));
        }
    }

    void cleanupTestCase()
    {
        if (window)
            window->close();
        window.reset();
    }
};

// The tool's side of only_yes_ends_the_tool, in a process of its own: locks
// onto the stand-in titled CLOSING_TITLE, which stops answering after its
// first command, and runs a batch; with `held`, the worker's next ShowWindow
// never returns. Touches DIR/ready, then runs the event loop as the tool's
// main does. Meanwhile it plays the user's answers: No to the end report,
// Yes to "Exit" once DIR/yes exists (touching DIR/accepted), DIR/pong for
// DIR/ping; DIR/batch-ended when the batch is over. Ends as the tool's main
// does, but with ENDED_WITHOUT_YES when its event loop ended without a Yes.
int close_during_batch(const QString &dir, bool held)
{
    HeldDesktop desktop(probed_flags);
    KelvaneCaptureApp window(desktop);
    KelvaneCaptureFrame *frame = window.frame;
    window.show();

    const QString displays = dir + QStringLiteral("/displays");
    QDir().mkpath(displays);
    // A free batch is long enough for the user to click about under it. Each
    // name after the stand-in stops answering costs the read-back's two waits
    // (about 7 s), so a few names are long enough.
    QStringList names;
    for (int i = 1; i <= (held ? 2 : 8); ++i)
        names << QStringLiteral("C%1.htm").arg(i);
    for (const QString &name : names) {
        QFile file(displays + QLatin1Char('/') + name);
        if (!file.open(QIODevice::WriteOnly))
            return 2;
    }
    frame->html_dir_edit->setText(QDir::toNativeSeparators(displays));
    frame->refresh_btn->click();
    if (!QTest::qWaitFor([&] { return frame->start_btn->isEnabled(); }, 20000))
        return 3;
    frame->app_base_dir = dir;
    frame->create_save_dir();
    frame->wait_seconds_edit->setText(QStringLiteral("0.5"));
    frame->lock_btn->click();
    if (desktop.get_window_text(frame->_current_kelvane_hwnd()) != CLOSING_TITLE)
        return 4;
    if (held)
        desktop.arm();
    frame->start_btn->click();
    QObject::connect(frame->capture_thread.get(), &QThread::finished, &window,
                     [&dir] { touch(dir + QStringLiteral("/batch-ended")); });
    const QString commands = dir + QStringLiteral("/commands.log");
    if (!QTest::qWaitFor([&] { return !StandIn::read_log(commands).isEmpty(); }, 60000))
        return 5;
    if (held && !QTest::qWaitFor([&] { return desktop.holding(); }, 60000))
        return 6;

    bool yes = false;
    QTimer user;
    user.setInterval(10);
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (QFile::exists(dir + QStringLiteral("/ping")))
            touch(dir + QStringLiteral("/pong"));
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box->property("answered").toBool())
            return;
        if (box->windowTitle() == QStringLiteral("Done")) {
            box->setProperty("answered", true);
            box->button(QMessageBox::No)->click();
        } else if (box->windowTitle() == QStringLiteral("Exit") &&
                   QFile::exists(dir + QStringLiteral("/yes"))) {
            box->setProperty("answered", true);
            yes = true;
            touch(dir + QStringLiteral("/accepted"));
            box->button(QMessageBox::Yes)->click();
        }
    });
    user.start();
    touch(dir + QStringLiteral("/ready"));
    const int exit_code = QApplication::exec();
    if (!yes)
        desktop.end_process(ENDED_WITHOUT_YES);
    window.finish(CLOSE_ENDED_THE_PROCESS);
    return exit_code;
}

// The tool's side of yes_mid_batch_ends_the_process, in a process of its
// own that starts and ends as the tool's main does (the desktop made before
// the application object and destroyed after it): locks onto the stand-in
// titled YES_TITLE, runs a long batch, touches DIR/ready after its second
// name and writes the batch's log file path to DIR/log-path.txt. Once
// DIR/yes exists it answers "Exit" with Yes, writing the time of the click
// (ms since the epoch) to DIR/accepted. Ends with 0 from its event loop.
int yes_during_batch(int argc, char *argv[], const QString &dir)
{
    const std::unique_ptr<DesktopOperations> desktop = make_system_desktop_operations(probed_flags);
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    KelvaneCaptureApp window(*desktop);
    KelvaneCaptureFrame *frame = window.frame;
    window.show();

    const QString displays = dir + QStringLiteral("/displays");
    QDir().mkpath(displays);
    QStringList names;
    for (int i = 1; i <= 40; ++i)
        names << QStringLiteral("Y%1.htm").arg(i);
    for (const QString &name : names) {
        QFile file(displays + QLatin1Char('/') + name);
        if (!file.open(QIODevice::WriteOnly))
            return 2;
    }
    frame->html_dir_edit->setText(QDir::toNativeSeparators(displays));
    frame->refresh_btn->click();
    if (!QTest::qWaitFor([&] { return frame->start_btn->isEnabled(); }, 20000))
        return 3;
    frame->app_base_dir = dir;
    frame->create_save_dir();
    if (!frame->save_dir)
        return 4;
    frame->wait_seconds_edit->setText(QStringLiteral("0.5"));
    frame->lock_btn->click();
    if (desktop->get_window_text(frame->_current_kelvane_hwnd()) != YES_TITLE)
        return 5;
    frame->start_btn->click();
    if (!frame->capture_thread)
        return 6;
    {
        QSaveFile file(dir + QStringLiteral("/log-path.txt"));
        const QByteArray path = QDir(*frame->save_dir).filePath("capture-log.txt").toUtf8();
        if (!file.open(QIODevice::WriteOnly) || file.write(path) < 0 || !file.commit())
            return 7;
    }
    if (!QTest::qWaitFor([&] { return frame->progress_bar->value() >= 2; }, 60000))
        return 8;

    QTimer user;
    user.setInterval(10);
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box->property("answered").toBool() ||
            box->windowTitle() != QStringLiteral("Exit") ||
            !QFile::exists(dir + QStringLiteral("/yes")))
            return;
        box->setProperty("answered", true);
        QSaveFile file(dir + QStringLiteral("/accepted"));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QByteArray::number(QDateTime::currentMSecsSinceEpoch()));
            file.commit();
        }
        box->button(QMessageBox::Yes)->click();
    });
    user.start();
    touch(dir + QStringLiteral("/ready"));
    const int exit_code = QApplication::exec();
    window.finish(CLOSE_ENDED_THE_PROCESS); // may end the process right here
    return exit_code;
}

// The tool's side of killed_run_is_continued_to_the_end, in a process of its
// own: lists DIR/displays and locks onto the stand-in titled RUN_TITLE.
// "new" creates an output folder in DIR, writes its path to DIR/save-dir.txt
// and runs the batch, during which the test ends the process; "continue"
// picks that folder in the dialog of Continue... as the user does and runs
// the batch there to its end. Plays the user's No to the end report. Ends
// with 0 once the batch has ended, with another code at the step that
// failed.
int run_in_folder(const QString &dir, bool continuing)
{
    const std::unique_ptr<DesktopOperations> desktop = make_system_desktop_operations(probed_flags);
    KelvaneCaptureApp window(*desktop);
    KelvaneCaptureFrame *frame = window.frame;
    window.show();

    const QString displays = dir + QStringLiteral("/displays");
    const int count = static_cast<int>(QDir(displays).entryList(QDir::Files).size());
    frame->html_dir_edit->setText(QDir::toNativeSeparators(displays));
    frame->refresh_btn->click();
    if (!QTest::qWaitFor(
            [&] { return frame->start_btn->isEnabled() && frame->html_listbox->count() == count; },
            20000))
        return 3;
    frame->app_base_dir = dir;
    const QString save_dir_file = dir + QStringLiteral("/save-dir.txt");
    const QString save_dir = StandIn::read_log(save_dir_file).value(0);

    bool done = false;
    QStringList other_boxes;
    QTimer user;
    user.setInterval(50);
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal->property("answered").toBool())
            return;
        if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            if (!edit)
                return;
            dialog->setProperty("answered", true);
            edit->setText(QDir::toNativeSeparators(save_dir));
            static_cast<QDialog *>(dialog)->accept();
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            box->setProperty("answered", true);
            if (box->windowTitle() == QStringLiteral("Done")) {
                done = true;
                box->button(QMessageBox::No)->click();
            } else {
                other_boxes << box->windowTitle() + QStringLiteral(": ") + box->text();
                box->reject();
            }
        }
    });
    user.start();

    if (continuing) {
        // Qt's own dialog, which this process can fill in.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        frame->continue_dir_btn->click();
        if (!frame->save_dir || QDir::cleanPath(*frame->save_dir) != QDir::cleanPath(save_dir))
            return 4;
        qInfo("run in folder: continuing");
    } else {
        frame->create_save_dir();
        if (!frame->save_dir)
            return 4;
        QSaveFile file(save_dir_file);
        if (!file.open(QIODevice::WriteOnly) || file.write(frame->save_dir->toUtf8()) < 0 ||
            !file.commit())
            return 5;
    }
    frame->wait_seconds_edit->setText(QStringLiteral("0.5"));
    frame->lock_btn->click();
    if (desktop->get_window_text(frame->_current_kelvane_hwnd()) != RUN_TITLE)
        return 6;
    frame->start_btn->click();
    if (!frame->capture_thread)
        return 7;
    qInfo("run in folder: batch started in %s", qPrintable(*frame->save_dir));
    if (!QTest::qWaitFor([&] { return done || !other_boxes.isEmpty(); }, 180000)) {
        for (int row = 0; row < frame->log_list->count(); ++row)
            qInfo("run in folder, panel log: %s", qPrintable(frame->log_list->item(row)->text()));
        return 8;
    }
    for (const QString &box : other_boxes)
        qWarning("run in folder, message box: %s", qPrintable(box));
    qInfo("run in folder: batch ended");
    return other_boxes.isEmpty() ? 0 : 9;
}

int main(int argc, char *argv[])
{
    // As in the tool itself: probed before the application object exists.
    probed_flags = probe_system_capabilities();
    if (argc == 3 && QByteArray(argv[1]) == "--yes-during-batch")
        return yes_during_batch(argc, argv, QString::fromLocal8Bit(argv[2]));
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (argc == 4 && QByteArray(argv[1]) == "--close-during-batch")
        return close_during_batch(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]) == "held");
    if (argc == 4 && QByteArray(argv[1]) == "--run-in-folder") {
        const int code =
            run_in_folder(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]) == "continue");
        // Its batch has ended; how the process ends is not what it is for.
        make_system_desktop_operations(probed_flags)->end_process(code);
        return code;
    }
    int result = 0;
    {
        TestWindowsE2e test;
        result = QTest::qExec(&test, argc, argv);
    }
    // The results are written. Threads of the tool that waited on the hung
    // stand-ins may still be winding down, and Wine's server kills a process
    // whose threads have not ended a second after its exit, which would make
    // a passed run look killed: end here, as the tool's own close does.
    make_system_desktop_operations(probed_flags)->end_process(result);
    return result;
}

#include "test_windows_e2e.moc"
