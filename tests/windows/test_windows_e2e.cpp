// End to end on a real Windows desktop (or Wine): the real panel on the real
// desktop seam drives the Kelvane stand-in through a whole batch. Midway the
// stand-in closes itself; the batch waits, the test starts it again and
// locks anew, and the batch finishes on the new window. Every picture must
// show its own display, and the stand-in must have received exactly the
// names of the batch.

#include "standin.h"

#include "app/KelvaneCaptureApp.h"
#include "panel/KelvaneCaptureFrame.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace {

CapabilityFlags probed_flags;

// The stand-in closes itself right after this many commands.
constexpr int QUIT_AFTER = 8;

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

    // Why the picture of `name` (a stem of its own) is not right; empty when it is.
    QString picture_fault(const QString &name) const
    {
        const QString path = *frame->save_dir + QLatin1Char('/') +
                             name.left(name.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".png");
        const QImage shot(path);
        if (shot.isNull())
            return QStringLiteral("%1: no picture").arg(path);
        const QColor expected = StandIn::colour_of(name);
        for (const QPoint at : {QPoint(shot.width() / 2, shot.height() / 4),
                                QPoint(shot.width() / 8, shot.height() * 3 / 4)}) {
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
               frame->_lock_snapshot().rel_x.has_value();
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
        StandIn first(*desktop, kelvane_log);
        QVERIFY(first.start({QStringLiteral("--quit-after"), QString::number(QUIT_AFTER)}));

        step("locking");
        frame->lock_btn->click();
        const QString locked_by = probed_flags.UIA_AVAILABLE
                                      ? QStringLiteral("Lock Success (UIA)")
                                      : QStringLiteral("Lock Success (Win32 fallback)");
        QCOMPARE(log_lines().count(locked_by), 1);
        QCOMPARE(frame->_current_kelvane_hwnd(), first.window());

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
        QVERIFY(second.start({QStringLiteral("--slow-draw"), QStringLiteral("200")}));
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

        QTRY_COMPARE_WITH_TIMEOUT(boxes.count(QStringLiteral("Done")), 1, 180000);

        step("batch done");
        // No other box: no failed lock, no missing window.
        QCOMPARE(boxes.seen.size(), size_t(2));
        const int total = static_cast<int>(names.size());
        QCOMPARE(boxes.seen.back().text,
                 QStringLiteral("Result: Done\nSuccess: %1 / %2\nDir: %3\n\nOpen Folder?")
                     .arg(total - 1)
                     .arg(total)
                     .arg(QDir::toNativeSeparators(save_dir)));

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

    // Kelvane restored between Lock and Start (its box moves), its first
    // paste lost, and a click of the user into another window during the
    // second entry: each entry is read back, put right, and arrives.
    void disturbed_entries_are_put_right()
    {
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
        QCOMPARE(StandIn::read_log(events),
                 (QStringList{QStringLiteral("paste dropped"), QStringLiteral("diverted")}));
        QVERIFY(
            boxes().seen.back().text.startsWith(QStringLiteral("Result: Done\nSuccess: 4 / 4\n")));
        const QStringList lines = log_lines().mid(first_line);
        QVERIFY(lines.filter(QStringLiteral("Err(")).isEmpty());
        for (const QString &name : names) {
            const QString fault = picture_fault(name);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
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

int main(int argc, char *argv[])
{
    // As in the tool itself: probed before the application object exists.
    probed_flags = probe_system_capabilities();
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    TestWindowsE2e test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_windows_e2e.moc"
