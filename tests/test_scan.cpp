// The display folder scan: the worker on real folders, and the panel's
// Rescan with its placeholder rows, quick replacements and storms.

#include "fake/FakeDesktop.h"
#include "fake/test_support.h"
#include "panel/KelvaneCaptureFrame.h"
#include "scan/ScanWorker.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

namespace {

// Creates the entries under `root`; a name ending in "/" is a folder.
void populate(const QString &root, const QStringList &entries)
{
    // A failed check marks the test failed but returns from this helper only, so the calling test
    // runs on. Entries are made in list order, and opening a file creates no folder, so
    // "Displays/" has to stand before "Displays/P1.html".
    for (const QString &entry : entries) {
        if (entry.endsWith(QLatin1Char('/'))) {
            // The trailing slash is only a marker and is cut off: "e.html/" becomes a folder named
            // "e.html".
            QVERIFY(QDir(root).mkpath(entry.chopped(1)));
        } else {
            // The file stays empty and is closed when `file` goes out of scope at the end of each
            // pass. The tests look at names, not at contents.
            QFile file(QDir(root).filePath(entry));
            QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(entry));
        }
    }
}

// A folder whose walk takes seconds: every entry without a display name
// before it costs the 1 ms pause.
void populate_slow(const QString &root, int count)
{
    for (int i = 0; i < count; ++i) {
        // The number is padded to five digits, so 7 gives "f00007.txt". None of these names ends
        // in a display suffix, so every entry costs the pause and 3000 of them keep a walk busy
        // for at least 3 seconds.
        QFile file(QDir(root).filePath(QStringLiteral("f%1.txt").arg(i, 5, 10, QLatin1Char('0'))));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
}

// What one worker emitted, each signal's values in the order they came. The two lists are
// separate, so the order between a log line and a result is not recorded.
struct ScanResult {
    QStringList log;
    QList<QStringList> results; // one entry per `finished`
};

// Runs one worker to its end without an event loop. QSignalSpy connects directly, so both signals
// are recorded in the worker's own thread while this thread waits.
ScanResult run_scan(const QString &folder, bool interrupt_at_once = false)
{
    ScanWorker worker(folder);
    QSignalSpy log(&worker, &ScanWorker::log_msg);
    QSignalSpy finished(&worker, &ScanWorker::finished);
    worker.start();
    // The request has to follow start(): QThread ignores it for a thread that is not running, and
    // start() clears an earlier one.
    if (interrupt_at_once)
        worker.requestInterruption();
    // The spies may be read only once the thread has ended, since until then it can still append
    // to them. The wait also lets `worker` be destroyed after its thread, not during it.
    worker.wait();
    ScanResult r;
    for (const auto &args : log)
        r.log << args.at(0).toString();
    // An emission with no names still adds an entry, an empty list. An empty `results` therefore
    // means that the signal never came.
    for (const auto &args : finished)
        r.results << args.at(0).toStringList();
    return r;
}

// A copy of the row texts from top to bottom. QTRY_COMPARE calls this again on each try, so it
// sees the rows change.
QStringList rows(const QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// The panel's log without its time stamps. The stamp holds no space, so everything after the first
// space is the message: "[09:05:09] Stop Scan" gives "Stop Scan", with later spaces kept.
QStringList log_texts(const KelvaneCaptureFrame &panel)
{
    QStringList texts;
    for (const QString &line : rows(panel.log_list))
        texts << line.section(QLatin1Char(' '), 1);
    return texts;
}

// Matches a whole message such as "Scan done: 3 files, 0.01s" and captures the 3. The anchors at
// both ends make it fail on a line that still carries its stamp, so it needs the texts from
// log_texts or straight from the worker.
const QRegularExpression SCAN_DONE(QStringLiteral("^Scan done: (\\d+) files, \\d+\\.\\d\\ds$"));

} // namespace

// The first tests drive ScanWorker alone through run_scan; the later ones build a panel and watch
// its list, log and buttons while the event loop runs.
class TestScan : public QObject
{
    Q_OBJECT

private slots:
    // A thread destroyed while running must never happen, not even as a warning.
    void init()
    {
        // Qt forgets these patterns after each test function, so they are set again here, before
        // every test and every data row.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QThread|still running")));
    }

    // Each row gives the entries to create and the names that must come back, so one comparison
    // checks both the filter and the order.
    void lists_display_names_in_code_point_order_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("expected");
        // Only the name counts, so the folder "e.html" is listed, while "d.html.bak" is not
        // because the suffix must end the name. "B" (0x42) sorts before "a" (0x61).
        QTest::newRow("kinds and cases")
            << QStringList{"a.HTML", "B.htm", "c.txt", "d.html.bak", "e.html/"}
            << QStringList{"B.htm", "a.HTML", "e.html"};
        // The suffix is matched without regard to case and needs its dot: "html" is dropped, yet
        // ".htm" with nothing before the dot is kept.
        QTest::newRow("suffixes") << QStringList{"x.shtml", "x.xhtm", "x.HTM", "y.hTmL",
                                                 "z.htmlx", "html",   ".htm"}
                                  << QStringList{".htm", "x.HTM", "y.hTmL"};
        // Upper case before lower case, a prefix first, "(" before digits,
        // and U+FFFD before an emoji although its UTF-16 unit is larger
        // than the emoji's leading surrogate.
        QTest::newRow("code points") << QStringList{"b.html",
                                                    "a.html",
                                                    "Z.html",
                                                    "1.html",
                                                    "(old).html",
                                                    "a.htm",
                                                    QString::fromUtf8("\xF0\x9F\x98\x80.html"),
                                                    QString::fromUtf8("\xEF\xBF\xBD.html"),
                                                    QString::fromUtf8("\xC3\xA9.html")}
                                     << QStringList{"(old).html",
                                                    "1.html",
                                                    "Z.html",
                                                    "a.htm",
                                                    "a.html",
                                                    "b.html",
                                                    QString::fromUtf8("\xC3\xA9.html"),
                                                    QString::fromUtf8("\xEF\xBF\xBD.html"),
                                                    QString::fromUtf8("\xF0\x9F\x98\x80.html")};
        // A name with a leading dot is listed like any other, and the plain folder "sub" is left
        // out.
        QTest::newRow("hidden entries count")
            << QStringList{".hidden.html", "sub/"} << QStringList{".hidden.html"};
    }

    void lists_display_names_in_code_point_order()
    {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        populate(dir.path(), entries);
        const ScanResult r = run_scan(dir.path());
        // Comparing the whole list of results also proves that the signal came exactly once.
        QCOMPARE(r.results, QList<QStringList>{expected});
        QCOMPARE(r.log.size(), 1);
        const auto match = SCAN_DONE.match(r.log.first());
        QVERIFY2(match.hasMatch(), qPrintable(r.log.first()));
        // The logged number counts the names delivered, not the entries looked at: in the first
        // row five entries give "3 files".
        QCOMPARE(match.captured(1).toInt(), expected.size());
    }

    // With no entry to walk, even an interruption requested at once must not turn the scan into a
    // stopped one: one empty result and a "Scan done" line are still due.
    void empty_folder_delivers_an_empty_result()
    {
        QTemporaryDir dir;
        const ScanResult r = run_scan(dir.path(), true);
        QCOMPARE(r.results, QList<QStringList>{QStringList{}});
        QCOMPARE(r.log.size(), 1);
        QVERIFY2(r.log.first().startsWith(QLatin1String("Scan done: 0 files, ")),
                 qPrintable(r.log.first()));
    }

    // A folder that cannot be listed still emits one empty result, so a receiver is not left
    // waiting. Only the log line tells it apart from an empty folder.
    void failed_listing_reports_and_delivers_nothing()
    {
        QTemporaryDir dir;
        const ScanResult r = run_scan(dir.filePath(QStringLiteral("gone")));
        QCOMPARE(r.results, QList<QStringList>{QStringList{}});
        QCOMPARE(r.log.size(), 1);
        // "Err: " is five characters long, so a size above 5 means that some reason follows it.
        QVERIFY2(r.log.first().startsWith(QLatin1String("Err: ")) && r.log.first().size() > 5,
                 qPrintable(r.log.first()));
    }

    // Unlike a failed listing, a stopped walk emits no result at all, and "Stop Scan" is its only
    // log line. The 3000 slow entries keep the walk from finishing before the request is seen.
    void interrupted_walk_stops_without_a_result()
    {
        QTemporaryDir dir;
        populate_slow(dir.path(), 3000);
        const ScanResult r = run_scan(dir.path(), true);
        QCOMPARE(r.log, QStringList{QStringLiteral("Stop Scan")});
        QVERIFY(r.results.isEmpty());
    }

    void rescan_refuses_a_folder_that_is_not_a_directory_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("blanks") << QStringLiteral("   ");
        QTest::newRow("missing") << QStringLiteral("missing");
        QTest::newRow("file") << QStringLiteral("file.html");
    }

    void rescan_refuses_a_folder_that_is_not_a_directory()
    {
        QFETCH(QString, text);
        QTemporaryDir dir;
        populate(dir.path(), {"file.html"});
        FakeDesktop desktop;
        KelvaneCaptureFrame panel(nullptr, desktop);
        // Empty and blank texts go into the field as they are. Joined to the temporary folder, an
        // empty text would name that folder itself, which exists and would be scanned.
        panel.html_dir_edit->setText(text.trimmed().isEmpty() ? text : dir.filePath(text));
        // A row from before the refused scan, there to show that a refusal does not clear the
        // list.
        panel.html_listbox->addItem(QStringLiteral("P1.html"));
        // The panel may already have logged lines while it was built, so the later check compares
        // with this count and not with zero.
        const int log_lines = panel.log_list->count();

        QString title, message;
        // Set up before the refused call, because both strings are filled while
        // refresh_html_list() runs and are read as soon as it returns.
        press_on_next_message_box(QMessageBox::Ok, &title, &message);
        panel.refresh_html_list();
        QCOMPARE(title, QStringLiteral("Warning"));
        QCOMPARE(message, QStringLiteral("Directory invalid"));
        QCOMPARE(rows(panel.html_listbox), QStringList{QStringLiteral("P1.html")});
        QVERIFY(panel.start_btn->isEnabled());
        QVERIFY(!panel.scan_thread);
        QCOMPARE(panel.log_list->count(), log_lines);
    }

    void rescan_shows_the_scanning_row_then_the_names()
    {
        QTemporaryDir dir;
        populate(dir.path(), {"P2.htm", "P1.html", "notes.txt"});
        FakeDesktop desktop;
        KelvaneCaptureFrame panel(nullptr, desktop);
        panel.tr_mgr.set_language(QStringLiteral("en_US"));
        // Blanks and a tab around the path must be trimmed before use; the worker's folder is
        // compared with the bare path below.
        panel.html_dir_edit->setText(QStringLiteral("  ") + dir.path() + QStringLiteral(" \t"));

        panel.refresh_html_list();
        // Checked before events are processed again: the placeholder row and the disabled Start
        // have to be in place when refresh_html_list() returns, since the delivered names replace
        // them later.
        QCOMPARE(panel.scan_thread->folder, dir.path());
        QCOMPARE(rows(panel.html_listbox), QStringList{QStringLiteral("Scanning...")});
        QVERIFY(!panel.start_btn->isEnabled());

        // Retries while the event loop runs, until the names arrive. The extra parentheses keep
        // the macro from splitting its argument at the comma inside the braces.
        QTRY_COMPARE(rows(panel.html_listbox), (QStringList{"P1.html", "P2.htm"}));
        QVERIFY(panel.start_btn->isEnabled());
        QVERIFY(SCAN_DONE.match(log_texts(panel).last()).hasMatch());
        // A scan of a slow share keeps the machine awake, and gives it back.
        QCOMPARE(desktop.keep_awake_taken(), 1);
        // Retried, since the hold may be given back a little after the names are shown.
        QTRY_COMPARE(desktop.keep_awake_holds(), 0);
    }

    void folder_without_display_files_shows_the_no_file_row()
    {
        QTemporaryDir dir;
        populate(dir.path(), {"readme.txt"});
        FakeDesktop desktop;
        KelvaneCaptureFrame panel(nullptr, desktop);
        panel.tr_mgr.set_language(QStringLiteral("ja_JP"));
        panel.html_dir_edit->setText(dir.path());
        panel.refresh_html_list();
        // The expected text comes from the panel's own translations, so the check follows whatever
        // language is set.
        QTRY_COMPARE(rows(panel.html_listbox),
                     QStringList{panel.tr_mgr.get(QStringLiteral("msg_no_file"))});
        // The comparison above would also pass if both sides were empty or showed the bare key;
        // the opening bracket rules that out.
        QVERIFY(panel.html_listbox->item(0)->text().startsWith(QLatin1Char('(')));
        QVERIFY(panel.start_btn->isEnabled());
    }

    // The slow folder needs at least 3 seconds, so its scan is still under way when the second
    // call replaces it.
    void second_rescan_stops_the_first()
    {
        QTemporaryDir slow, quick;
        populate_slow(slow.path(), 3000);
        populate(quick.path(), {"Q.html"});
        FakeDesktop desktop;
        KelvaneCaptureFrame panel(nullptr, desktop);
        panel.html_dir_edit->setText(slow.path());
        panel.refresh_html_list();
        panel.html_dir_edit->setText(quick.path());
        panel.refresh_html_list();

        QTRY_COMPARE(rows(panel.html_listbox), QStringList{QStringLiteral("Q.html")});
        // The replaced worker has to be gone before the log is read, or its "Stop Scan" line might
        // still be on its way.
        QTRY_VERIFY(panel._retired_workers.empty());
        const QStringList log = log_texts(panel);
        // One line of each kind: the replaced scan reports that it stopped and never that it is
        // done. These counts also ensure that neither indexOf() below returns -1.
        QCOMPARE(log.filter(QStringLiteral("Stop Scan")).size(), 1);
        QCOMPARE(log.filter(SCAN_DONE).size(), 1);
        QVERIFY(log.indexOf(QStringLiteral("Stop Scan")) < log.indexOf(SCAN_DONE));
    }

    // Each round replaces a scan that may still be walking, listing or
    // delivering; only the last folder's names may end up in the list, and
    // every replaced worker is freed once its thread has ended.
    void rescan_storm_keeps_the_latest_result()
    {
        QTemporaryDir slow, a, b;
        populate_slow(slow.path(), 1500);
        populate(a.path(), {"A.html"});
        populate(b.path(), {"B.html", "C.htm"});
        const QStringList folders{slow.path(), a.path(), b.path()};
        FakeDesktop desktop;
        KelvaneCaptureFrame panel(nullptr, desktop);
        // The folders take turns as slow, a, b. Events run after every seventh round only, and as
        // 7 and 3 share no factor this falls on each folder in turn: round 0 on slow, 7 on a, 14
        // on b.
        for (int round = 0; round < 60; ++round) {
            panel.html_dir_edit->setText(folders.at(round % 3));
            panel.refresh_html_list();
            if (round % 7 == 0)
                QCoreApplication::processEvents();
        }
        // Round 59 already chose b (59 % 3 is 2), so this last scan replaces one of the same
        // folder.
        panel.html_dir_edit->setText(b.path());
        panel.refresh_html_list();
        QTRY_COMPARE(rows(panel.html_listbox), (QStringList{"B.html", "C.htm"}));
        QTRY_VERIFY(panel._retired_workers.empty());
        QVERIFY(panel.start_btn->isEnabled());
    }

    void enter_in_the_folder_field_rescans()
    {
        QTemporaryDir dir;
        populate(dir.path(), {"P1.html"});
        FakeDesktop desktop;
        KelvaneCaptureFrame panel(nullptr, desktop);
        panel.show();
        panel.html_dir_edit->setText(dir.path());
        QTest::keyClick(panel.html_dir_edit, Qt::Key_Return);
        // The key press alone must have started the scan, before any further event is processed.
        QVERIFY(panel.scan_thread);
        QTRY_COMPARE(rows(panel.html_listbox), QStringList{QStringLiteral("P1.html")});
    }

    // What is dropped on the folder field or on the list: a folder fills the
    // field and is scanned, a file gives its folder; anything else is
    // refused with a line that says what came and what is wanted, and
    // neither the field nor the list changes.
    void drop_on_the_field_or_the_list_data()
    {
        // An empty `refused` marks a drop that must be accepted; otherwise it is a part of the
        // expected log line.
        QTest::addColumn<bool>("on_list");
        QTest::addColumn<QString>("what"); // folder, file, two, text, web, missing
        QTest::addColumn<QString>("refused");
        for (const bool on_list : {false, true}) {
            // The prefix keeps the row names apart, as in "field: folder" and "list: folder".
            const char *where = on_list ? "list: " : "field: ";
            QTest::addRow("%sfolder", where) << on_list << "folder" << QString();
            QTest::addRow("%sfile", where) << on_list << "file" << QString();
            QTest::addRow("%stwo folders", where)
                << on_list << "two" << QStringLiteral("2 items; drop one folder");
            QTest::addRow("%stext", where)
                << on_list << "text" << QStringLiteral("text, not a folder");
            // A path or a file: URL given as text only, as a terminal gives it.
            QTest::addRow("%sthe folder's URL as text", where)
                << on_list << "url text" << QString();
            QTest::addRow("%sweb address", where)
                << on_list << "web"
                << QStringLiteral("https://example.com/displays is not a folder on this computer");
        }
        QTest::newRow("field: gone") << false << "missing" << QStringLiteral("does not exist");
        QTest::newRow("field: the folder's path as text") << false << "path text" << QString();
    }

    void drop_on_the_field_or_the_list()
    {
        QFETCH(bool, on_list);
        QFETCH(QString, what);
        QFETCH(QString, refused);
        QTemporaryDir dir;
        populate(dir.path(), {"Displays/", "Displays/P1.html", "Displays/P2.htm", "Other/"});
        const QString folder = dir.filePath(QStringLiteral("Displays"));
        FakeDesktop desktop;
        KelvaneCaptureFrame panel(nullptr, desktop);
        panel.show();
        // Not the path of any folder made here, so it shows whether a drop replaced the text or
        // left it alone.
        panel.html_dir_edit->setText(QStringLiteral("before"));

        QMimeData mime;
        if (what == "folder")
            mime.setUrls({QUrl::fromLocalFile(folder)});
        else if (what == "file")
            mime.setUrls({QUrl::fromLocalFile(folder + QStringLiteral("/P2.htm"))});
        else if (what == "two")
            mime.setUrls({QUrl::fromLocalFile(folder),
                          QUrl::fromLocalFile(dir.filePath(QStringLiteral("Other")))});
        else if (what == "web")
            mime.setUrls({QUrl(QStringLiteral("https://example.com/displays"))});
        else if (what == "missing")
            mime.setUrls({QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone")))});
        else
            mime.setText(QStringLiteral("Displays")); // a relative name is no path
        // The two text kinds also pass through the last branch above, and here replace the text
        // set there. The path ends in a newline that must not reach the field, which is compared
        // with the bare folder.
        if (what == "url text")
            mime.setText(QUrl::fromLocalFile(folder).toString());
        else if (what == "path text")
            mime.setText(folder + u'\n');

        // A list view receives its drag and drop events on its viewport, not on the list widget
        // itself, while a line edit takes them directly.
        QWidget *target =
            on_list ? panel.html_listbox->viewport() : static_cast<QWidget *>(panel.html_dir_edit);
        const QPoint at(5, 5);
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QVERIFY(enter.isAccepted()); // refused at the drop, where the log says why
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);

        // An accepted drop ends here. For "file" too, the field must hold the folder and the list
        // both of its names, not just the dropped one.
        if (refused.isEmpty()) {
            QVERIFY(drop.isAccepted());
            QCOMPARE(panel.html_dir_edit->text(), QDir::toNativeSeparators(folder));
            QTRY_COMPARE(rows(panel.html_listbox), (QStringList{"P1.html", "P2.htm"}));
            return;
        }
        QVERIFY(!drop.isAccepted());
        QCOMPARE(panel.html_dir_edit->text(), QStringLiteral("before"));
        // The panel is new and has never scanned, so a thread here could only come from the
        // refused drop.
        QVERIFY(!panel.scan_thread);
        const QString line = log_texts(panel).last();
        // The line is checked in three parts because the middle may hold more than `refused`, such
        // as a temporary path that differs on each run.
        QVERIFY2(line.startsWith(QStringLiteral("Drop refused: ")) && line.contains(refused) &&
                     line.endsWith(QStringLiteral(
                         ". Drop the folder of the display files, or one of its files.")),
                 qPrintable(line));
    }

    void closing_the_panel_during_scans_ends_them_first()
    {
        QTemporaryDir slow;
        populate_slow(slow.path(), 1500);
        for (int round = 0; round < 20; ++round) {
            // Declared before the panel so that it outlives it: the panel keeps using the desktop
            // until its workers have ended.
            FakeDesktop desktop;
            auto panel = std::make_unique<KelvaneCaptureFrame>(nullptr, desktop);
            panel->html_dir_edit->setText(slow.path());
            // Starts one, two or three scans by turns, so the panel is closed both with a single
            // worker and with replaced ones that may still be stopping.
            for (int i = 0; i <= round % 3; ++i)
                panel->refresh_html_list();
            QVERIFY(panel->_scan_running());
            // Destroying the panel has to end its threads first. A QThread destroyed while running
            // would print the warning that init() turns into a failure.
            panel.reset();
        }
    }
};

// Supplies main() with a QApplication, which the panel's widgets need. The include after it is
// required because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestScan)
#include "test_scan.moc"
