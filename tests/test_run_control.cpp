// Run control from the panel: Start's checks, the interval, the buttons
// through a batch, the end report, the relock notice, and closing the
// window during a batch (including the close storm).

#include "app/KelvaneCaptureApp.h"
#include "batch_scene.h"
#include "fake/test_support.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

namespace {

const QString RELOCK_NOTICE =
    QStringLiteral("检测到 Kelvane 窗口句柄已失效，请再次点击“自动锁定输入框”以继续。");

QStringList log_texts(const KelvaneCaptureFrame &panel)
{
    QStringList texts;
    for (int i = 0; i < panel.log_list->count(); ++i)
        texts << panel.log_list->item(i)->text().section(QLatin1Char(' '), 1);
    return texts;
}

struct ButtonState {
    bool start_enabled, pause_shown, pause_enabled, resume_shown, resume_enabled, stop_enabled;
};

#define CHECK_BUTTONS(panel, expected)                                                             \
    do {                                                                                           \
        const ButtonState e_ = expected;                                                           \
        QCOMPARE((panel).start_btn->isEnabled(), e_.start_enabled);                                \
        QCOMPARE(!(panel).pause_btn->isHidden(), e_.pause_shown);                                  \
        QCOMPARE((panel).pause_btn->isEnabled(), e_.pause_enabled);                                \
        QCOMPARE(!(panel).resume_btn->isHidden(), e_.resume_shown);                                \
        QCOMPARE((panel).resume_btn->isEnabled(), e_.resume_enabled);                              \
        QCOMPARE((panel).stop_btn->isEnabled(), e_.stop_enabled);                                  \
        QVERIFY(!(panel).start_btn->isHidden() && !(panel).stop_btn->isHidden());                  \
    } while (0)

const ButtonState RUNNING{false, true, true, false, false, true};
const ButtonState PAUSED{false, false, false, true, true, true};
const ButtonState IDLE{true, true, false, false, false, false};

} // namespace

// The window with a panel that has an output folder, a display folder, a
// list as a scan left it and, unless told otherwise, a lock.
struct Station {
    KelvaneDesktop k;
    QTemporaryDir displays;
    QTemporaryDir base;
    HookGate gate;
    std::unique_ptr<KelvaneCaptureApp> window;
    KelvaneCaptureFrame *panel = nullptr;

    explicit Station(const QStringList &rows = names(3), bool locked = true)
    {
        window = std::make_unique<KelvaneCaptureApp>(k.desktop);
        panel = window->frame;
        panel->tr_mgr.set_language(QStringLiteral("en_US"));
        panel->app_base_dir = base.path();
        panel->create_save_dir();
        panel->html_dir_edit->setText(displays.path());
        panel->html_listbox->addItems(rows);
        panel->wait_seconds_edit->setText(QStringLiteral("0.2"));
        if (locked)
            lock_panel(*panel);
        window->show();
    }

    ~Station()
    {
        k.desktop.set_on_sleep(nullptr);
        gate.open_for_good();
        window.reset(); // waits for a worker that is still running
    }

    // Holds the worker at its first wait slice after typing.
    void hold_in_the_wait()
    {
        k.desktop.set_on_sleep([this](double seconds) {
            if (seconds < 0.09 || seconds > 0.11 ||
                QThread::currentThread() != panel->capture_thread.get())
                return;
            const QStringList lines = k.desktop.transcript(); // this pause is the last line
            if (lines.size() >= 2 &&
                lines.at(lines.size() - 2) == QLatin1String("keybd_event(VK_RETURN,up)"))
                gate.hold();
        });
    }
};

class TestRunControl : public QObject
{
    Q_OBJECT

private slots:
    // A thread destroyed while running must never happen, not even as a warning.
    void init()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QThread|still running")));
    }

    void start_checks_in_order_data()
    {
        QTest::addColumn<QString>("failing"); // the first check that fails; all later ones fail too
        QTest::addColumn<QStringList>("box");
        QTest::newRow("output folder")
            << "output folder" << QStringList{"Info", "Save Dir: (Not Created)"};
        QTest::newRow("empty folder text")
            << "empty folder text" << QStringList{"Error", "Invalid Folder"};
        QTest::newRow("missing folder")
            << "missing folder" << QStringList{"Error", "Invalid Folder"};
        QTest::newRow("no names") << "no names" << QStringList{"Error", "No files"};
        QTest::newRow("lock") << "lock" << QStringList{"Error", "Kelvane window not found."};
    }

    void start_checks_in_order()
    {
        QFETCH(QString, failing);
        QFETCH(QStringList, box);
        const QStringList order{"output folder", "empty folder text", "no names", "lock"};
        const qsizetype first = failing == "missing folder" ? 1 : order.indexOf(failing);
        Station s({"(No HTML files)"}, false);
        s.k.desktop.close_window(s.k.hwnd); // nothing to lock onto either
        if (first <= 0)
            s.panel->save_dir.reset();
        if (first <= 1)
            s.panel->html_dir_edit->setText(
                failing == "missing folder" ? s.displays.filePath("gone") : "  ");
        if (first > 2) {
            s.panel->html_listbox->clear();
            s.panel->html_listbox->addItems({"(old).html", "P1.html"});
        }
        s.panel->progress_bar->setMaximum(9);
        s.panel->progress_bar->setValue(4);
        Boxes boxes;
        s.panel->start_full_sequence();
        QCOMPARE(boxes.seen, QList<QStringList>{box});
        QVERIFY(!s.panel->capture_thread);
        CHECK_BUTTONS(*s.panel, IDLE);
        QCOMPARE(s.panel->progress_bar->value(), 4);
    }

    void interval_text_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("fraction") << "2.5"
                                  << "2.5";
        QTest::newRow("blanks") << " 3 "
                                << "3.0";
        QTest::newRow("exponent") << "1e-1"
                                  << "0.1";
        QTest::newRow("zero") << "0"
                              << "0.0";
        QTest::newRow("negative") << "-1"
                                  << "-1.0";
        QTest::newRow("empty") << ""
                               << "6.0";
        QTest::newRow("word") << "abc"
                              << "6.0";
        QTest::newRow("comma") << "1,5"
                               << "6.0";
        QTest::newRow("nan") << "nan"
                             << "6.0";
        QTest::newRow("inf") << "inf"
                             << "6.0";
        QTest::newRow("-infinity") << "-Infinity"
                                   << "6.0";
        QTest::newRow("overflow") << "1e400"
                                  << "6.0";
    }

    void interval_text()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        Station s({"P1.html"});
        s.panel->wait_seconds_edit->setText(text);
        Boxes boxes;
        s.panel->start_full_sequence();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles(), QStringList{"Done"}, 20000);
        QVERIFY(log_texts(*s.panel).contains("Start: 1 files, wait " + shown + "s"));
    }

    // The box's state at Start picks the batch's mode, and cannot change
    // while the batch runs; the default mode's Start line is as it always was.
    void capture_when_still_box_picks_the_mode()
    {
        for (const bool checked : {false, true}) {
            Station s({"P1.html"});
            s.panel->capture_when_still_check->setChecked(checked);
            Boxes boxes;
            s.panel->start_full_sequence();
            QVERIFY(!s.panel->capture_when_still_check->isEnabled());
            QTRY_COMPARE_WITH_TIMEOUT(boxes.titles(), QStringList{"Done"}, 20000);
            QVERIFY(s.panel->capture_when_still_check->isEnabled());
            QVERIFY(log_texts(*s.panel).contains(
                checked ? QStringLiteral("Start: 1 files, wait up to 0.2s, capture when still")
                        : QStringLiteral("Start: 1 files, wait 0.2s")));
            QCOMPARE(s.panel->capture_thread->capture_when_still, checked);
        }
    }

    void batch_from_start_to_the_end_report()
    {
        Station s({"(old).html", "P1.html", "P2.htm"}, false);
        s.panel->html_listbox->setCurrentRow(1); // a selection changes nothing
        s.panel->html_dir_edit->setText(
            s.base.path()); // validated, but the names come from the list
        Boxes boxes;
        boxes.answers["Done"] = QMessageBox::Yes;

        s.panel->start_full_sequence(); // locks on demand
        QVERIFY(log_texts(*s.panel).contains("Lock Success (UIA)"));
        CHECK_BUTTONS(*s.panel, RUNNING);
        QCOMPARE(s.panel->progress_bar->maximum(), 2);
        QCOMPARE(s.panel->progress_bar->value(), 0);
        QCOMPARE(s.panel->capture_thread->files, (QStringList{"P1.html", "P2.htm"}));

        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles(), QStringList{"Done"}, 20000);
        const QString dir = *s.panel->save_dir;
        QCOMPARE(boxes.seen.first().at(1),
                 "Result: Done\nSuccess: 2 / 2\nDir: " + dir +
                     "\nFlagged: 0, Failed: 0, Not reached: 0\n\nOpen Folder?");
        QCOMPARE(s.k.desktop.shell_opened(), QStringList{dir});
        CHECK_BUTTONS(*s.panel, IDLE);
        QCOMPARE(s.panel->progress_bar->value(), 2);
        QCOMPARE(s.k.desktop.commands_for(s.k.hwnd), (QStringList{"P1.html", "P2.htm"}));
        QCOMPARE(QDir(dir).entryList(QDir::Files),
                 (QStringList{"capture-log.txt", "index.html", "P1.png", "P2.png", "results.csv",
                              "results.json"}));
        const QStringList log = log_texts(*s.panel);
        QCOMPARE(log.mid(log.indexOf("Start: 2 files, wait 0.2s")),
                 (QStringList{"Start: 2 files, wait 0.2s", "Type: P1.html", "[1/2] Saved: P1.png",
                              "Type: P2.htm", "[2/2] Saved: P2.png",
                              "Review sheet: " + QDir::toNativeSeparators(dir + "/index.html"),
                              "End Sequence"}));

        // The next batch starts from an empty bar with its own maximum.
        s.panel->html_listbox->addItem("P3.html");
        s.panel->start_full_sequence();
        QCOMPARE(s.panel->progress_bar->maximum(), 3);
        QCOMPARE(s.panel->progress_bar->value(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles().size(), 2, 20000);
        QTRY_VERIFY(s.panel->_retired_workers.empty());
    }

    void pause_resume_and_stop_set_the_buttons()
    {
        Station s;
        Boxes boxes;
        const QStringList before = log_texts(*s.panel);
        s.panel->pause_action(); // no batch: nothing happens
        s.panel->resume_action();
        s.panel->stop_autotune_action();
        QCOMPARE(log_texts(*s.panel), before);
        CHECK_BUTTONS(*s.panel, IDLE);

        s.hold_in_the_wait();
        s.panel->start_full_sequence();
        QTRY_COMPARE_WITH_TIMEOUT(s.gate.arrivals(), 1, 20000);
        s.panel->pause_action();
        CHECK_BUTTONS(*s.panel, PAUSED);
        QCOMPARE(log_texts(*s.panel).last(), ">>> Paused <<<");
        s.panel->resume_action();
        CHECK_BUTTONS(*s.panel, RUNNING);
        QCOMPARE(log_texts(*s.panel).last(), ">>> Resumed <<<");
        s.panel->pause_action();
        s.panel->stop_autotune_action();
        QCOMPARE(log_texts(*s.panel).mid(log_texts(*s.panel).size() - 2),
                 (QStringList{">>> Resumed <<<", "Stopping..."}));
        CHECK_BUTTONS(*s.panel, (ButtonState{false, false, false, true, false, false}));

        s.gate.open_for_good();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles(), QStringList{"Done"}, 20000);
        QVERIFY(boxes.seen.first().at(1).startsWith("Result: Stop\nSuccess: 0 / 3\n"));
        CHECK_BUTTONS(*s.panel, IDLE);
        QCOMPARE(s.panel->progress_bar->value(), 3);
        QCOMPARE(log_texts(*s.panel).last(), "End Sequence");
    }

    // Two copies of the tool on one desktop (two panels on one fake): the
    // second's Start is refused while the first runs a batch, and works
    // once that batch has ended.
    void second_copy_cannot_start_a_batch_meanwhile()
    {
        Station s;
        s.hold_in_the_wait();
        s.panel->start_full_sequence();
        QTRY_COMPARE_WITH_TIMEOUT(s.gate.arrivals(), 1, 20000);
        QCOMPARE(s.k.desktop.batch_run_holds(), 1);

        QTemporaryDir base;
        KelvaneCaptureApp other_window(s.k.desktop);
        KelvaneCaptureFrame &other = *other_window.frame;
        other.tr_mgr.set_language(QStringLiteral("en_US"));
        other.app_base_dir = base.path();
        other.create_save_dir();
        other.html_dir_edit->setText(s.displays.path());
        other.html_listbox->addItems(names(1));
        other.wait_seconds_edit->setText(QStringLiteral("0"));
        Boxes boxes;
        const int calls = int(s.k.desktop.transcript().size());
        other.start_full_sequence();
        QCOMPARE(boxes.seen,
                 (QList<QStringList>{{"Info", other.tr_mgr.get("msg_batch_elsewhere")}}));
        QVERIFY(!other.capture_thread);
        QVERIFY(other.start_btn->isEnabled());
        // Nothing of the desktop was touched: no lock, no window brought up.
        QCOMPARE(int(s.k.desktop.transcript().size()), calls);

        s.gate.open_for_good();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles(), (QStringList{"Info", "Done"}), 20000);
        QCOMPARE(s.k.desktop.batch_run_holds(), 0);
        other.start_full_sequence();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles(), (QStringList{"Info", "Done", "Done"}), 20000);
        QCOMPARE(QDir(*other.save_dir).entryList({"*.png"}, QDir::Files), QStringList{"P1.png"});
    }

    void lost_window_brings_one_notice_and_the_batch_goes_on()
    {
        Station s;
        const WindowHandle first = s.k.hwnd;
        s.k.desktop.close_window(first); // the recorded point still lets Start pass
        Boxes boxes;
        WindowHandle second = 0;
        boxes.on_box = [&](QMessageBox *box) {
            if (box->windowTitle() != "Kelvane")
                return;
            s.panel->on_worker_relock_needed(); // dropped while the notice is open
            QVERIFY(s.panel->_relock_dialog_open);
            second = s.k.desktop.reopen_window(first);
        };
        s.panel->start_full_sequence();
        QVERIFY(s.panel->_capture_running());
        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles(), QStringList{"Kelvane"}, 20000);
        QCOMPARE(boxes.seen.first().at(1), RELOCK_NOTICE);
        QVERIFY(!s.panel->_relock_dialog_open);
        QVERIFY(s.panel->_capture_running()); // the notice changes nothing by itself

        s.panel->lock_btn->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles(), (QStringList{"Kelvane", "Done"}), 20000);
        QCOMPARE(s.k.desktop.commands_for(second), names(3));
        const QStringList log = log_texts(*s.panel);
        QCOMPARE(log.filter("Kelvane window lost").size(), 1);
        QVERIFY(log.contains("Kelvane lock restored"));
        QVERIFY(boxes.seen.last().at(1).startsWith("Result: Done\nSuccess: 3 / 3\n"));
    }

    // Kelvane's window goes while "Task running. Exit?" is open: the relock
    // notice does not open over the question (and hide it); answered No,
    // the question goes and the notice shows, the batch still waiting.
    void relock_notice_waits_for_the_exit_question()
    {
        Station s;
        Boxes boxes;
        boxes.leave_open << "Exit";
        QPointer<QMessageBox> question;
        boxes.on_box = [&](QMessageBox *box) {
            if (box->windowTitle() != "Exit")
                return;
            question = box;
            s.k.desktop.close_window(s.k.hwnd);
            s.gate.open_for_good(); // the worker goes on and finds the window gone
        };
        // The user answers No once the batch has asked for a new lock and
        // that request has been handled.
        QStringList boxes_before_no;
        QTimer user;
        user.setInterval(20);
        int since_lost = -1;
        connect(&user, &QTimer::timeout, [&] {
            if (!question)
                return;
            if (since_lost < 0 &&
                log_texts(*s.panel).contains("Kelvane window lost. Waiting for relock..."))
                since_lost = 0;
            if (since_lost >= 0 && ++since_lost > 3) {
                boxes_before_no = boxes.titles();
                user.stop();
                question->button(QMessageBox::No)->click();
            }
        });
        user.start();
        s.hold_in_the_wait();
        s.panel->start_full_sequence();
        QTRY_COMPARE_WITH_TIMEOUT(s.gate.arrivals(), 1, 20000);
        QVERIFY(!s.window->close()); // returns once the notice is answered
        QCOMPARE(boxes_before_no, QStringList{"Exit"});
        QCOMPARE(boxes.titles(), (QStringList{"Exit", "Kelvane"}));
        QCOMPARE(boxes.seen.last().at(1), RELOCK_NOTICE);
        QVERIFY(s.panel->_capture_running());
        QCOMPARE(log_texts(*s.panel).filter("Kelvane window lost").size(), 1);
    }

    // A second click on Start while Start's own lock runs: delivered at once
    // (a nested event loop) or queued behind it, it does nothing, and one
    // batch starts. The tool coming forward during the first entry (as the
    // second click does) diverts its paste; the read-back puts it right.
    void second_start_during_the_lock_does_nothing()
    {
        Station s(names(2), false);
        const WindowHandle tool =
            s.k.desktop.add_window(9, QStringLiteral("Kelvane Auto Capture"), {0, 0, 850, 650});
        Boxes boxes;
        bool clicked = false;
        bool diverted = false;
        int nested_batches = -1;
        QThread *gui = QThread::currentThread();
        s.k.desktop.set_on_call([&](const QString &line) {
            if (QThread::currentThread() != gui) {
                if (!diverted && line == QLatin1String("keybd_event(A,down)")) {
                    diverted = true;
                    s.k.desktop.activate_window(tool);
                }
                return;
            }
            if (clicked || line != QLatin1String("ShowWindow(1,SW_RESTORE)"))
                return;
            clicked = true;
            QVERIFY(!s.panel->start_btn->isEnabled());
            s.panel->start_full_sequence();
            nested_batches = s.panel->capture_thread ? 1 : 0;
            QMetaObject::invokeMethod(s.panel->start_btn, &QPushButton::click,
                                      Qt::QueuedConnection);
        });

        s.panel->start_btn->click();
        QVERIFY(clicked);
        QCOMPARE(nested_batches, 0);
        CaptureWorker *const worker = s.panel->capture_thread.get();
        QVERIFY(worker);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles(), QStringList{"Done"}, 20000);
        s.k.desktop.set_on_call(nullptr);
        QCOMPARE(s.panel->capture_thread.get(), worker);
        QVERIFY(s.panel->_retired_workers.empty());
        QVERIFY(diverted);
        QVERIFY(boxes.seen.first().at(1).startsWith("Result: Done\nSuccess: 2 / 2\n"));
        QCOMPARE(s.k.desktop.commands_for(s.k.hwnd), names(2));
        QVERIFY(s.k.desktop.commands_for(tool).isEmpty());
        QCOMPARE(log_texts(*s.panel).filter("Start: ").size(), 1);
        CHECK_BUTTONS(*s.panel, IDLE);
    }

    void start_waits_for_both_the_batch_and_a_scan()
    {
        Station s;
        QTemporaryDir slow;
        for (int i = 0; i < 2500; ++i) {
            QFile f(slow.filePath(QStringLiteral("f%1.txt").arg(i)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QFile(s.displays.filePath("Q.html")).open(QIODevice::WriteOnly);
        Boxes boxes;
        s.hold_in_the_wait();
        s.panel->start_full_sequence();
        QTRY_COMPARE_WITH_TIMEOUT(s.gate.arrivals(), 1, 20000);

        // A scan that ends during the batch fills the list, Start stays off.
        s.panel->html_dir_edit->setText(s.displays.path());
        s.panel->refresh_html_list();
        QTRY_COMPARE_WITH_TIMEOUT(s.panel->html_listbox->item(0)->text(), QStringLiteral("Q.html"),
                                  20000);
        QVERIFY(!s.panel->start_btn->isEnabled());

        // A batch that ends during a scan leaves Start off until the scan ends.
        s.panel->html_dir_edit->setText(slow.path());
        s.panel->refresh_html_list();
        s.gate.open_for_good();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles(), QStringList{"Done"}, 20000);
        QVERIFY(s.panel->_scan_running());
        QVERIFY(!s.panel->start_btn->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(s.panel->start_btn->isEnabled(), 30000);
        QVERIFY(!s.panel->_scan_running());
    }

    void close_without_a_batch_asks_nothing()
    {
        Station s;
        Boxes boxes;
        QVERIFY(s.window->close());
        QVERIFY(boxes.seen.isEmpty());
    }

    void close_answered_no_changes_nothing()
    {
        Station s;
        Boxes boxes;
        boxes.answers["Exit"] = QMessageBox::No;
        s.hold_in_the_wait();
        s.panel->start_full_sequence();
        QTRY_COMPARE_WITH_TIMEOUT(s.gate.arrivals(), 1, 20000);
        s.panel->pause_action();
        QVERIFY(!s.window->close());
        QCOMPARE(boxes.seen, (QList<QStringList>{{"Exit", "Task running. Exit?"}}));
        QVERIFY(s.window->isVisible());
        QVERIFY(s.panel->_capture_running());
        QVERIFY(!s.panel->capture_thread->pause_event.is_set());
        QVERIFY(!s.panel->capture_thread->isInterruptionRequested());
        CHECK_BUTTONS(*s.panel, PAUSED);
    }

    // The batch goes on under the question and types each entry into the
    // window in front, which on Windows is the question once the user has
    // brought it back over a Kelvane that no longer answers: its keys
    // (Ctrl+A, Ctrl+V, Enter) reach the question, which stays and answers
    // nothing; only a click on Yes ends the batch.
    void keys_of_the_batch_do_not_answer_the_exit_question()
    {
        Station s;
        Boxes boxes;
        boxes.leave_open << "Exit";
        bool open_after_the_keys = false;
        boxes.on_box = [&](QMessageBox *box) {
            if (box->windowTitle() != "Exit")
                return;
            QWidget *target = box->focusWidget() ? box->focusWidget() : box;
            QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
            QTest::keyClick(target, Qt::Key_Return);
            QTest::keyClick(target, Qt::Key_Enter);
            open_after_the_keys = box->isVisible();
            QTimer::singleShot(0, box->button(QMessageBox::Yes), &QAbstractButton::click);
        };
        s.hold_in_the_wait();
        s.panel->start_full_sequence();
        QTRY_COMPARE_WITH_TIMEOUT(s.gate.arrivals(), 1, 20000);
        QVERIFY(s.window->close());
        QVERIFY(open_after_the_keys);
        QCOMPARE(boxes.titles(), QStringList{"Exit"});
        QVERIFY(s.panel->capture_thread->isInterruptionRequested());
    }

    // The worker is stuck in a step for longer than the close waits: the
    // window closes anyway, and the panel ends the worker before it goes.
    void close_goes_ahead_while_the_worker_is_still_busy()
    {
        Station s;
        Boxes boxes;
        s.hold_in_the_wait();
        s.panel->start_full_sequence();
        QTRY_COMPARE_WITH_TIMEOUT(s.gate.arrivals(), 1, 20000);
        QVERIFY(s.window->close());
        QCOMPARE(boxes.titles(), QStringList{"Exit"});
        QVERIFY(s.panel->_capture_running());
        QVERIFY(s.panel->capture_thread->isInterruptionRequested());
        QCOMPARE(log_texts(*s.panel).last(), ">>> Resumed <<<");

        // Its end report after the close opens no box.
        s.gate.open_for_good();
        QTRY_COMPARE_WITH_TIMEOUT(log_texts(*s.panel).last(), QStringLiteral("End Sequence"),
                                  20000);
        QTest::qWait(50);
        QCOMPARE(boxes.titles(), QStringList{"Exit"});
        CHECK_BUTTONS(*s.panel, IDLE);
    }

    // The batch has ended but its end report is still queued when the window
    // closes: the close is granted without a question and the report opens
    // no box over the closed window.
    void close_before_the_end_report_is_handled()
    {
        Station s({"P1.html"});
        Boxes boxes;
        s.panel->start_full_sequence();
        QVERIFY(s.panel->capture_thread->wait(20000)); // its reports wait in the queue
        QVERIFY(!s.panel->_capture_running());
        QVERIFY(s.window->close());
        QTRY_COMPARE_WITH_TIMEOUT(log_texts(*s.panel).last(), QStringLiteral("End Sequence"),
                                  20000);
        QTest::qWait(50);
        QVERIFY(boxes.seen.isEmpty());
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(s.panel->progress_bar->value(), 1);
    }

    // The batch ends while "Task running. Exit?" waits for an answer: the
    // question goes, the window stays, and the end report shows as usual.
    void batch_ending_under_the_exit_question()
    {
        Station s;
        Boxes boxes;
        boxes.leave_open << "Exit";
        bool exit_question_gone = false;
        boxes.on_box = [&](QMessageBox *box) {
            if (box->windowTitle() == "Exit") {
                s.gate.open_for_good(); // the batch runs to its end
            } else if (box->windowTitle() == "Done") {
                exit_question_gone = true;
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (w->isVisible() && w->windowTitle() == "Exit")
                        exit_question_gone = false;
            }
        };
        s.hold_in_the_wait();
        s.panel->start_full_sequence();
        QTRY_COMPARE_WITH_TIMEOUT(s.gate.arrivals(), 1, 20000);

        QVERIFY(!s.window->close()); // returns once the end report is answered
        QCOMPARE(boxes.titles(), (QStringList{"Exit", "Done"}));
        QVERIFY(exit_question_gone);
        QVERIFY(boxes.seen.last().at(1).startsWith("Result: Done\nSuccess: 3 / 3\n"));
        QVERIFY(s.window->isVisible());
        QVERIFY(!s.panel->_exit_question);
        CHECK_BUTTONS(*s.panel, IDLE);

        // The window closes later as after any batch, without a question
        // (once the worker's thread, which sent its report last, has ended).
        QTRY_VERIFY_WITH_TIMEOUT(!s.panel->_capture_running(), 20000);
        QVERIFY(s.window->close());
        QCOMPARE(boxes.titles().size(), 2);
    }

    // After the event loop: a worker still stuck in a platform call (here
    // the held pause stands for a call into a Kelvane that stopped
    // answering) ends the process instead of holding it up; one that ended
    // leaves the program to end normally.
    void finish_ends_the_process_only_for_a_stuck_worker_data()
    {
        QTest::addColumn<bool>("stuck");
        QTest::newRow("worker stuck") << true;
        QTest::newRow("worker ended") << false;
    }

    void finish_ends_the_process_only_for_a_stuck_worker()
    {
        QFETCH(bool, stuck);
        Station s;
        Boxes boxes;
        s.hold_in_the_wait();
        s.panel->start_full_sequence();
        QTRY_COMPARE_WITH_TIMEOUT(s.gate.arrivals(), 1, 20000);
        // Short pauses stay fine, and the machine awake, for as long as the
        // batch runs; a close gives both back (a stuck worker's go with the
        // process).
        QCOMPARE(s.k.desktop.fine_timer_holds(), 1);
        QCOMPARE(s.k.desktop.keep_awake_holds(), 1);
        QVERIFY(s.window->close());
        if (!stuck) {
            s.gate.open_for_good();
            QTRY_VERIFY_WITH_TIMEOUT(!s.panel->_capture_running(), 20000);
            QCOMPARE(s.k.desktop.fine_timer_holds(), 0);
            QCOMPARE(s.k.desktop.keep_awake_holds(), 0);
        }
        s.k.desktop.clear_transcript();
        s.window->finish(3);
        QCOMPARE(s.k.desktop.transcript().filter("EndProcess"),
                 stuck ? QStringList{"EndProcess(3)"} : QStringList{});
    }

    // Closing again and again in the states where a thread could be left
    // running: paused, waiting for a new lock (notice answered), in the
    // wait, with a folder scan going on as well. A thread destroyed while it
    // runs aborts the process, so getting through is the check.
    void close_storm_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("paused") << "paused";
        QTest::newRow("waiting for relock") << "relock";
        QTest::newRow("mid-wait") << "wait";
    }

    void close_storm()
    {
        QFETCH(QString, state);
        QTemporaryDir slow;
        for (int i = 0; i < 1000; ++i) {
            QFile f(slow.filePath(QStringLiteral("f%1.txt").arg(i)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        Boxes boxes;
        for (int round = 0; round < 50; ++round) {
            Station s(names(20));
            s.panel->wait_seconds_edit->setText("6");
            // Real time passes a little in every pause, so the batch is
            // still going when the close comes.
            s.k.desktop.set_on_sleep([](double) { QThread::usleep(100); });
            if (state == "relock")
                s.k.desktop.close_window(s.k.hwnd);
            s.panel->start_full_sequence();
            QVERIFY(s.panel->_capture_running());
            if (round % 5 == 0) {
                s.panel->html_dir_edit->setText(slow.path());
                s.panel->refresh_html_list();
                QVERIFY(s.panel->_scan_running());
            }
            if (state == "paused")
                s.panel->pause_action();
            if (state == "relock")
                QTRY_VERIFY_WITH_TIMEOUT(boxes.titles().contains("Kelvane"), 20000);
            boxes.seen.clear();
            QVERIFY(s.window->close());
            // Only a batch in the wait may, on a very slow machine, end first.
            if (state != "wait" || !boxes.titles().isEmpty())
                QCOMPARE(boxes.titles(), QStringList{"Exit"});
        }
    }
};

QTEST_MAIN(TestRunControl)
#include "test_run_control.moc"
