// A batch's records on the disk as it goes: what a process that is ended
// mid-batch leaves behind and what the next start makes of it, a run
// continued in its folder, and the failed and flagged names done again.

#include "batch_scene.h"
#include "capture/CaptureWorker.h"
#include "records/batch_recorder.h"
#include "capture/folder_lock.h"
#include "sheet/review_sheet.h"
#include "records/review_sheet_records.h"
#include "records/run_folder.h"
#include "fake/test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>

#include <map>
#include <memory>

namespace {

const Rect SMALL_MAXIMIZED{0, 0, 400, 300};

QString read_all(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The names on the sheet's cards, as often as they show.
QStringList card_names(const QString &html)
{
    static const QRegularExpression card(
        QStringLiteral("<span class=\"pos\">\\d+\\.</span>([^<]*)</div>"));
    QStringList names;
    for (const QRegularExpressionMatch &m : card.globalMatch(html))
        names << m.captured(1);
    names.sort();
    return names;
}

QStringList pictures(const QString &dir)
{
    return QDir(dir).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
}

QStringList part_files(const QString &dir)
{
    return QDir(dir).entryList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden) +
           QDir(QDir(dir).filePath(REVIEW_RECORDS_DIR))
               .entryList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden);
}

QStringList pngs_of(const QStringList &names)
{
    QStringList files;
    for (const QString &name : names)
        files << QFileInfo(name).completeBaseName() + QStringLiteral(".png");
    files.sort();
    return files;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// The names a batch decided (saved or failed), in its order.
QStringList decided(const SheetBatch &batch)
{
    QStringList names;
    for (const SheetEntry &e : batch.entries)
        if (e.outcome != SheetEntry::Outcome::NotReached)
            names << e.name;
    return names;
}

// The tool on the fake desktop with a locked panel, its output folder and a
// list of displays; batches are started from the panel as the user does.
struct Tool {
    KelvaneDesktop k;
    std::unique_ptr<KelvaneCaptureFrame> panel;
    QTemporaryDir displays;
    HookGate gate;

    explicit Tool(const QStringList &list)
    {
        k.desktop.set_maximized_rect(k.hwnd, SMALL_MAXIMIZED);
        restart(list);
    }
    ~Tool()
    {
        k.desktop.set_on_call(nullptr);
        gate.open_for_good();
        panel.reset();
    }
    // A new start of the tool on the same desktop.
    void restart(const QStringList &list)
    {
        panel.reset();
        panel = std::make_unique<KelvaneCaptureFrame>(nullptr, k.desktop);
        panel->tr_mgr.set_language(QStringLiteral("en_US"));
        panel->html_dir_edit->setText(displays.path());
        panel->html_listbox->addItems(list);
        panel->wait_seconds_edit->setText(QStringLiteral("0"));
        lock_panel(*panel);
    }
    // Runs the batch that `begin` starts to its end report; the names the
    // worker was given.
    QStringList run(const std::function<void()> &begin)
    {
        bool done = false;
        answer_next_modal([&](QWidget *w) {
            done = true;
            if (auto *box = qobject_cast<QMessageBox *>(w))
                box->button(QMessageBox::No)->click();
        });
        begin();
        if (!panel->capture_thread)
            return {};
        const QStringList files = panel->capture_thread->files;
        QDeadlineTimer deadline(30000);
        while (!done && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!done)
            qWarning("the batch did not end");
        return done ? files : QStringList{QStringLiteral("(did not end)")};
    }
    // Fails the capture of the names given, once each.
    void fail_captures_of(const QStringList &names)
    {
        k.desktop.set_on_call([this, names](const QString &line) {
            if (line.startsWith(QLatin1String("SetClipboardData(")) &&
                std::any_of(names.begin(), names.end(),
                            [&](const QString &n) { return line.contains(n); }))
                k.desktop.fail_next(QStringLiteral("GrabScreen"), QStringLiteral("grab failed"));
        });
    }
};

// The panel's log lines without their time.
QStringList log_texts(const KelvaneCaptureFrame &panel)
{
    QStringList texts;
    for (int i = 0; i < panel.log_list->count(); ++i)
        texts << panel.log_list->item(i)->text().section(QLatin1Char(' '), 1);
    return texts;
}

// Every file below `dir` with its bytes, by path relative to it.
std::map<QString, QByteArray> files_below(const QString &dir)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        files[QDir(dir).relativeFilePath(path)] =
            file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("?");
    }
    return files;
}

QByteArray read_bytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_bytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class TestBatchRecords : public QObject
{
    Q_OBJECT

private slots:
    // Held after three names, the batch's records already hold them; at
    // its end, the end; stopped, the names it did not reach as such.
    void records_are_written_as_names_are_decided()
    {
        for (const bool stop : {false, true}) {
            KelvaneDesktop k;
            k.desktop.set_maximized_rect(k.hwnd, SMALL_MAXIMIZED);
            KelvaneCaptureFrame panel(nullptr, k.desktop);
            lock_panel(panel);
            QTemporaryDir out;
            HookGate gate;
            int enters = 0;
            k.desktop.set_on_call([&](const QString &line) {
                if (line == QLatin1String("keybd_event(VK_RETURN,down)") && ++enters == 4)
                    gate.hold();
            });
            CaptureWorker worker(names(5), out.path(), 0, true, true, &panel);
            WorkerRecord record(&worker);
            worker.start();
            QTRY_COMPARE_WITH_TIMEOUT(gate.arrivals(), 1, 30000);
            std::vector<SheetBatch> batches = read_sheet_batches(out.path());
            QCOMPARE(batches.size(), size_t(1));
            QCOMPARE(decided(batches[0]), names(3));
            QVERIFY(!batches[0].ended.isValid());
            QCOMPARE(batches[0].saved(), 3);

            if (stop)
                worker.requestInterruption();
            gate.release();
            QVERIFY(worker.wait(30000));
            k.desktop.set_on_call(nullptr);
            batches = read_sheet_batches(out.path());
            QCOMPARE(batches.size(), size_t(1));
            QVERIFY(batches[0].ended.isValid());
            QCOMPARE(batches[0].stopped, stop);
            QCOMPARE(int(batches[0].entries.size()), 5);
            QCOMPARE(batches[0].saved(), stop ? 4 : 5);
            QCOMPARE(card_names(read_all(out.filePath(REVIEW_SHEET_NAME))), names(5));
        }
    }

    // Records without their end are a batch that was cut off: the sheet
    // drawn from them says after how many of how many names, in the
    // language the batch started in. A line that a full disk cut short
    // costs that line only.
    void cut_off_records_show_as_interrupted_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("said");
        QTest::newRow("en_US") << "en_US"
                               << "Interrupted after 2 of 5";
        QTest::newRow("zh_CN") << "zh_CN"
                               << "在 5 个中的第 2 个后中断";
        QTest::newRow("ko_KR") << "ko_KR"
                               << "5개 중 2개 후 중단됨";
    }

    void cut_off_records_show_as_interrupted()
    {
        QFETCH(QString, language);
        QFETCH(QString, said);
        QTemporaryDir out;
        {
            BatchRecorder recorder(OutputFolder(out.path()), language, 5, BatchKind::Fresh);
            recorder.listed(names(5));
            recorder.decided(SheetEntry{"P1.html",
                                        SheetEntry::Outcome::TypeFailed,
                                        {},
                                        0,
                                        0,
                                        "not typed",
                                        {},
                                        {},
                                        {},
                                        {},
                                        {}});
            QFile records(recorder.path());
            QVERIFY(records.open(QIODevice::Append));
            // What a full disk left of a line, ended before the next one.
            records.write("{\"name\":\"P9.ht\n");
            records.close();
            recorder.decided(SheetEntry{"P2.html",
                                        SheetEntry::Outcome::CaptureFailed,
                                        {},
                                        0,
                                        0,
                                        "grab failed",
                                        {},
                                        {},
                                        {},
                                        {},
                                        {}});
        } // and the process ends here
        QVERIFY(sheet_out_of_date(out.path()));
        const std::vector<SheetBatch> batches = read_sheet_batches(out.path());
        QCOMPARE(batches.size(), size_t(1));
        QCOMPARE(decided(batches[0]), names(2));
        QVERIFY(!batches[0].ended.isValid());
        QCOMPARE(batches[0].listed, 5);

        const SheetWritten written = rebuild_review_sheet(out.path(), language, {}, true);
        QCOMPARE(written.problems, QStringList{});
        const QString sheet = read_all(written.path);
        QVERIFY2(sheet.contains(said), qPrintable(sheet.right(3000)));
        // The names it did not reach are on the sheet too, counted and
        // shown with the failures.
        QCOMPARE(card_names(sheet), names(5));
        QCOMPARE(sheet.count(QLatin1String("<li class=\"entry not-reached\"")), 3);
        QVERIFY(sheet.contains(QRegularExpression(
            QStringLiteral("data-filter=\"not-reached\"[^>]*><span>[^<]*3</span>"))));
        QVERIFY(sheet.contains(
            QRegularExpression(QStringLiteral("data-filter=\"failed\"[^>]*><span>[^<]*2</span>"))));
        QVERIFY(!sheet_out_of_date(out.path()));
    }

    // A copy of the tool in a process of its own is ended at a table of
    // moments of a batch; the next start goes on in that folder. Every
    // name the records held is on the sheet once, every display has one
    // current picture, and no part file is left.
    void killed_batch_is_continued_by_the_next_start_data()
    {
        QTest::addColumn<int>("stall"); // names decided before the end, or -1
        QTest::addColumn<int>("delay"); // or ms after the start
        QTest::newRow("before the first name") << 0 << 0;
        QTest::newRow("after one name") << 1 << 0;
        QTest::newRow("after three names") << 3 << 0;
        QTest::newRow("before the last name") << 5 << 0;
        for (const int delay : {10, 40, 90, 160, 250, 400})
            QTest::addRow("%d ms into the batch", delay) << -1 << delay;
    }

    void killed_batch_is_continued_by_the_next_start()
    {
        QFETCH(int, stall);
        QFETCH(int, delay);
        const int count = 6;
        const QStringList list = names(count);
        for (int round = 0; round < (stall < 0 ? 3 : 1); ++round) {
            QTemporaryDir out;
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            QStringList args{"run", out.path(), QString::number(count)};
            if (stall >= 0)
                args << QString::number(stall);
            child.start(QStringLiteral(BATCH_CHILD_PATH), args);
            QVERIFY(child.waitForStarted(30000));
            QByteArray said;
            const QByteArray wanted = stall >= 0 ? "stalled\n" : "started\n";
            while (!said.contains(wanted) && child.state() == QProcess::Running)
                if (child.waitForReadyRead(30000))
                    said += child.readAllStandardOutput();
            QVERIFY2(said.contains(wanted), said.constData());
            if (delay > 0)
                QThread::msleep(delay);
            child.kill(); // no clean-up of any kind, like TerminateProcess
            QVERIFY(child.waitForFinished(30000));

            std::vector<SheetBatch> before = read_sheet_batches(out.path());
            QVERIFY(before.size() <= 1);
            QStringList recorded;
            if (!before.empty()) {
                recorded = decided(before[0]);
                for (const SheetEntry &e : before[0].entries)
                    QVERIFY(QFileInfo::exists(out.filePath(e.file)));
            }
            if (stall >= 0)
                QCOMPARE(recorded, list.mid(0, stall));
            QCOMPARE(recorded, list.mid(0, recorded.size())); // in order, none lost between

            QProcess next;
            next.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            next.start(QStringLiteral(BATCH_CHILD_PATH),
                       {"continue", out.path(), QString::number(count)});
            QVERIFY(next.waitForFinished(60000));
            QCOMPARE(next.exitCode(), 0);
            QVERIFY(next.readAllStandardOutput().contains("done\n"));

            const QString where =
                QStringLiteral("round %1, %2 recorded").arg(round).arg(recorded.size());
            QVERIFY2(part_files(out.path()).isEmpty(), qPrintable(where));
            QCOMPARE(pictures(out.path()), pngs_of(list));
            const QString sheet = read_all(out.filePath(REVIEW_SHEET_NAME));
            QCOMPARE(card_names(sheet), sorted(list));
            const std::vector<SheetBatch> after = read_sheet_batches(out.path());
            QStringList all;
            for (const SheetBatch &b : after)
                all << decided(b);
            QCOMPARE(sorted(all), sorted(list));
            // The cut-off batch says so on the sheet (in the language it
            // started in, the tool's first one).
            if (!before.empty() && !before[0].ended.isValid())
                QVERIFY2(sheet.contains(QStringLiteral("class=\"stopped interrupted\"")),
                         qPrintable(where));
        }
    }

    // A stopped run, continued from a new start of the tool with a list that
    // grew: exactly the names without a picture are taken, a failed one
    // among them; the sheet has one card per display.
    void continue_skips_exactly_the_saved_names()
    {
        Tool tool(names(5));
        QTemporaryDir base;
        tool.panel->app_base_dir = base.path();
        tool.panel->create_save_dir();
        const QString out = *tool.panel->save_dir;
        int enters = 0;
        tool.k.desktop.set_on_call([&](const QString &line) {
            if (line == QLatin1String("SetClipboardData(P2.html)"))
                tool.k.desktop.fail_next(QStringLiteral("GrabScreen"),
                                         QStringLiteral("grab failed"));
            if (line == QLatin1String("keybd_event(VK_RETURN,down)") && ++enters == 3)
                tool.panel->capture_thread->requestInterruption(); // after this name
        });
        QCOMPARE(tool.run([&] { tool.panel->start_full_sequence(); }), names(5));
        tool.k.desktop.set_on_call(nullptr);
        QCOMPARE(pictures(out), (QStringList{"P1.png", "P3.png"}));

        tool.restart(names(5) + QStringList{"P9.html"});
        tool.panel->continue_in_folder(out);
        QCOMPARE(*tool.panel->save_dir, out);
        QCOMPARE(tool.run([&] { tool.panel->start_full_sequence(); }),
                 (QStringList{"P2.html", "P4.html", "P5.html", "P9.html"}));
        QCOMPARE(pictures(out), pngs_of(names(5) + QStringList{"P9.html"}));
        const QString sheet = read_all(out + "/" + REVIEW_SHEET_NAME);
        QCOMPARE(card_names(sheet), sorted(names(5) + QStringList{"P9.html"}));
        QVERIFY(sheet.contains("(continued)"));
        QVERIFY(sheet.contains("Attempts: 2")); // P2's card
        QCOMPARE(sheet.count("Attempts: "), 1);

        // Nothing left to continue: no batch, and the user is told.
        QString text;
        press_on_next_message_box(QMessageBox::Ok, nullptr, &text);
        tool.panel->start_full_sequence();
        QVERIFY(!tool.panel->capture_thread || !tool.panel->capture_thread->isRunning());
        QCOMPARE(text, tool.panel->tr_mgr.get("msg_nothing_to_continue"));
    }

    // The last batch's failed and flagged names, done again in one step into
    // the same folder, twice: each earlier picture kept, one current picture
    // per display, one card per display with its attempts.
    void redo_takes_exactly_the_failed_and_flagged_names()
    {
        Tool tool(names(5));
        QTemporaryDir base;
        tool.panel->app_base_dir = base.path();
        tool.panel->create_save_dir();
        const QString out = *tool.panel->save_dir;
        QVERIFY(!tool.panel->redo_btn->isEnabled());
        tool.k.desktop.set_unknown_commands({"P2.html"}); // P2 shows P1's display: flagged
        tool.fail_captures_of({"P4.html"});
        tool.run([&] { tool.panel->start_full_sequence(); });
        QVERIFY(tool.panel->redo_btn->isEnabled());
        const QImage flagged(out + "/P2.png");
        QCOMPARE(pictures(out), (QStringList{"P1.png", "P2.png", "P3.png", "P5.png"}));

        // P4 fails again: the next redo takes it alone.
        tool.k.desktop.set_unknown_commands({});
        QCOMPARE(tool.run([&] { tool.panel->redo_failed_and_flagged(); }),
                 (QStringList{"P2.html", "P4.html"}));
        QCOMPARE(pictures(out), (QStringList{"P1.png", "P2.png", "P3.png", "P5.png"}));
        QCOMPARE(QImage(out + "/" + EARLIER_ATTEMPTS_DIR + "/P2.attempt-1.png"), flagged);
        QVERIFY(QImage(out + "/P2.png") != flagged);
        QVERIFY(tool.panel->redo_btn->isEnabled());

        tool.fail_captures_of({});
        QCOMPARE(tool.run([&] { tool.panel->redo_failed_and_flagged(); }), QStringList{"P4.html"});
        QCOMPARE(pictures(out), pngs_of(names(5)));
        QCOMPARE(QDir(out + "/" + EARLIER_ATTEMPTS_DIR).entryList(QDir::Files),
                 QStringList{"P2.attempt-1.png"});
        QVERIFY(!tool.panel->redo_btn->isEnabled()); // nothing failed or flagged now
        const QString sheet = read_all(out + "/" + REVIEW_SHEET_NAME);
        QCOMPARE(card_names(sheet), names(5));
        QVERIFY(sheet.contains("(failed and flagged again)"));
        QCOMPARE(sheet.count("Attempts: 2"), 1); // P2
        QCOMPARE(sheet.count("Attempts: 3"), 1); // P4
        QCOMPARE(sheet.count("Attempts: "), 2);
    }

    // Records damaged or edited by hand, beside a run whose P3 was flagged
    // and whose P5 failed: Continue, then Redo, from the real panel. Only
    // names of the list are typed, each once; nothing outside the folder is
    // written or moved; each display keeps one current picture; the log
    // says once what was left out.
    void hostile_records_data()
    {
        QTest::addColumn<QString>("name");   // the record's display name
        QTest::addColumn<QString>("file");   // its picture ("{outside}": the outside file)
        QTest::addColumn<bool>("twice");     // every line of the records written twice
        QTest::addColumn<QString>("said");   // after "Continue: " and "Redo: "
        QTest::addColumn<QByteArray>("raw"); // the second batch's records as they are
        const QString foreign =
            QStringLiteral("1 record names no display of this folder, left out");
        const QString picture =
            QStringLiteral("1 record names a picture that is not its display's in this folder, "
                           "ignored");
        const QString damaged = QStringLiteral("1 damaged record line passed over");
        QTest::newRow("10 MB name") << QString(10 * 1024 * 1024, QLatin1Char('A')) << QString()
                                    << false << damaged << QByteArray();
        QTest::newRow("no such display")
            << "Q9.html" << QString() << false << foreign << QByteArray();
        QTest::newRow("up and out")
            << "..\\..\\evil.htm" << QString() << false << foreign << QByteArray();
        QTest::newRow("drive path")
            << "C:\\Windows\\x.htm" << QString() << false << foreign << QByteArray();
        QTest::newRow("absolute name")
            << "/etc/passwd" << QString() << false << foreign << QByteArray();
        QTest::newRow("markup name")
            << "a<script>alert(1)</script>.htm" << QString() << false << foreign << QByteArray();
        QTest::newRow("picture outside")
            << "P3.html"
            << "../outside/victim.png" << false << picture << QByteArray();
        QTest::newRow("picture further out")
            << "P3.html"
            << "../../outside/victim.png" << false << picture << QByteArray();
        QTest::newRow("absolute picture") << "P3.html"
                                          << "{outside}" << false << picture << QByteArray();
        QTest::newRow("another display's") << "P3.html"
                                           << "P1.png" << false << picture << QByteArray();
        QTest::newRow("markup picture")
            << "P3.html"
            << "\"><img src=x onerror=alert(4)>.png" << false << picture << QByteArray();
        QTest::newRow("every line twice")
            << QString() << QString() << true << QString() << QByteArray();
        QTest::newRow("not records") << QString() << QString() << false
                                     << "batch 2's records cannot be read (not a batch record)"
                                     << QByteArray("\x89PNG\r\n\x1a\n\0\0garbage", 16);
        QTest::newRow("later version")
            << QString() << QString() << false
            << "batch 2's records cannot be read (records of another version of the tool "
               "(version 7))"
            << QByteArray(
                   "{\"version\":7,\"names\":1,\"kind\":\"fresh\"}\n{\"name\":\"P1.html\"}\n");
    }

    void hostile_records()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        QFETCH(bool, twice);
        QFETCH(QString, said);
        QFETCH(QByteArray, raw);
        Tool tool(names(5));
        QTemporaryDir base;
        tool.panel->app_base_dir = base.path();
        tool.panel->create_save_dir();
        const QString out = *tool.panel->save_dir;
        QVERIFY(QDir(base.path()).mkdir("outside"));
        const QString victim = base.filePath("outside/victim.png");
        write_bytes(victim, "not the tool's");
        tool.k.desktop.set_unknown_commands({"P3.html"}); // shows P2's display: flagged
        tool.fail_captures_of({"P5.html"});
        QCOMPARE(tool.run([&] { tool.panel->start_full_sequence(); }), names(5));
        tool.k.desktop.set_unknown_commands({});
        tool.fail_captures_of({});
        QCOMPARE(pictures(out), (QStringList{"P1.png", "P2.png", "P3.png", "P4.png"}));
        const QByteArray p1 = read_bytes(out + "/P1.png");

        const OutputFolder folder(out);
        if (twice) {
            QByteArray doubled;
            for (const QByteArray &line : read_bytes(folder.records(1)).split('\n'))
                if (!line.isEmpty())
                    doubled += line + '\n' + line + '\n';
            write_bytes(folder.records(1), doubled);
        } else if (!raw.isEmpty()) {
            write_bytes(folder.records(2), raw);
        } else {
            // A batch's records as a hand or a copy left them.
            SheetEntry entry;
            entry.name = name;
            entry.outcome = SheetEntry::Outcome::TypeFailed;
            entry.error = QStringLiteral("not typed");
            if (!file.isEmpty()) {
                entry.outcome = SheetEntry::Outcome::Saved;
                entry.file = QString(file).replace(QStringLiteral("{outside}"), victim);
                entry.flags << QStringLiteral("looks like P2.html");
                entry.error.clear();
            }
            write_bytes(folder.records(2),
                        record_head_line("en_US", QDateTime::currentDateTime(), 1, "redo") +
                            entry_record_line(entry) +
                            end_record_line(QDateTime::currentDateTime(), false));
        }

        tool.restart(names(5));
        tool.panel->continue_in_folder(out);
        QCOMPARE(tool.run([&] { tool.panel->start_full_sequence(); }), QStringList{"P5.html"});
        QCOMPARE(tool.run([&] { tool.panel->redo_failed_and_flagged(); }), QStringList{"P3.html"});
        const QStringList log = log_texts(*tool.panel);
        if (!said.isEmpty()) {
            QCOMPARE(log.count("Continue: " + said), 1);
            QCOMPARE(log.count("Redo: " + said), 1);
        }
        // One current picture each, the earlier P3 kept, P1 as it was.
        QCOMPARE(pictures(out), pngs_of(names(5)));
        QCOMPARE(QDir(folder.earlier_attempts_dir()).entryList(QDir::Files),
                 QStringList{"P3.attempt-1.png"});
        QCOMPARE(read_bytes(out + "/P1.png"), p1);
        // Nothing outside the folder changed.
        const std::map<QString, QByteArray> outside = files_below(base.filePath("outside"));
        QCOMPARE(outside.size(), size_t(1));
        QCOMPARE(outside.begin()->second, QByteArray("not the tool's"));
        QCOMPARE(sorted(QDir(base.path())
                            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)),
                 (QStringList{"Tamsel_Kelvane_Live", "outside"}));
        if (twice)
            QCOMPARE(card_names(read_all(folder.sheet())), names(5));
        // Records that cannot be read stay as they were, beside the new ones.
        if (!raw.isEmpty())
            QCOMPARE(read_bytes(folder.records(2)), raw);
    }

    // Two copies of the tool on two desktops (two stations on one shared
    // folder): while the first one's batch writes the folder, the second's
    // Continue into it is refused and says by whom; the batch's end lets
    // the folder go.
    void one_copy_writes_a_folder_at_a_time()
    {
        Tool first(names(5));
        Tool second(names(5));
        QTemporaryDir base;
        first.panel->app_base_dir = base.path();
        first.panel->create_save_dir();
        const QString out = *first.panel->save_dir;
        const OutputFolder folder(out);
        int enters = 0;
        first.k.desktop.set_on_call([&](const QString &line) {
            if (line == QLatin1String("keybd_event(VK_RETURN,down)") && ++enters == 2)
                first.gate.hold();
        });
        first.panel->start_full_sequence();
        QTRY_COMPARE_WITH_TIMEOUT(first.gate.arrivals(), 1, 30000);
        const std::optional<LockHolder> holder = FolderLock::live_holder(folder);
        QVERIFY(holder);
        QCOMPARE(holder->pid, QCoreApplication::applicationPid());

        QString text;
        press_on_next_message_box(QMessageBox::Ok, nullptr, &text);
        second.panel->continue_in_folder(out);
        QVERIFY(!second.panel->save_dir);
        QVERIFY2(text.startsWith(second.panel->tr_mgr.get("msg_folder_in_use")), qPrintable(text));
        QVERIFY(text.contains(holder_text(*holder)));
        QCOMPARE(log_texts(*second.panel).filter("Continue refused").size(), 1);
        QVERIFY(
            log_texts(*second.panel)
                .last()
                .startsWith("Continue refused: another copy of the tool is writing the folder"));

        bool ended = false;
        answer_next_modal([&](QWidget *w) {
            ended = true;
            if (auto *box = qobject_cast<QMessageBox *>(w))
                box->button(QMessageBox::No)->click();
        });
        first.gate.open_for_good();
        QTRY_VERIFY_WITH_TIMEOUT(ended, 30000);
        QVERIFY(!QFileInfo::exists(folder.lock_file()));
        second.panel->continue_in_folder(out);
        QCOMPARE(*second.panel->save_dir, out);
        QVERIFY(!QFileInfo::exists(folder.lock_file())); // held for the tidying only
    }

    // A lock whose holder is gone is taken over, one whose holder may still
    // write is not: on this machine by its process, from another machine by
    // its heartbeat.
    void a_gone_copys_lock_is_taken_over_data()
    {
        QTest::addColumn<bool>("this_machine");
        QTest::addColumn<bool>("process_gone");
        QTest::addColumn<int>("heartbeat_age"); // seconds
        QTest::addColumn<bool>("damaged");
        QTest::addColumn<bool>("taken");
        // Seconds before now the holder says it started, its number being a
        // process of now's (-1: no such process).
        QTest::addColumn<int>("child_started");
        QTest::newRow("this machine, process gone") << true << true << 0 << false << true << -1;
        QTest::newRow("this machine, process runs")
            << true << false << 3600 << false << false << -1;
        QTest::newRow("this machine, number given again")
            << true << false << 3600 << false << true << 3600;
        QTest::newRow("this machine, another process runs")
            << true << false << 3600 << false << false << 0;
        QTest::newRow("other machine, heartbeat old")
            << false << false << 3600 << false << true << -1;
        QTest::newRow("other machine, heartbeat fresh")
            << false << false << 5 << false << false << -1;
        QTest::newRow("damaged, just written") << true << true << 0 << true << false << -1;
        QTest::newRow("damaged, old") << true << true << 3600 << true << true << -1;
    }

    void a_gone_copys_lock_is_taken_over()
    {
        QFETCH(bool, this_machine);
        QFETCH(bool, process_gone);
        QFETCH(int, heartbeat_age);
        QFETCH(bool, damaged);
        QFETCH(bool, taken);
        QFETCH(int, child_started);
        QTemporaryDir out;
        const OutputFolder folder(out.path());
        folder.make_records_dir();
        LockHolder holder = FolderLock::this_process();
        holder.token = QStringLiteral("another copy");
        if (!this_machine) {
            holder.machine = QStringLiteral("STATION-2");
            holder.machine_id = QStringLiteral("0123456789abcdef");
        }
        if (process_gone) {
            QProcess child; // a process of this machine that has ended
            child.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo $$")});
            QVERIFY(child.waitForFinished(10000));
            holder.pid = child.readAllStandardOutput().trimmed().toLongLong();
            QVERIFY(holder.pid > 0);
        } else if (this_machine) {
            holder.pid = QCoreApplication::applicationPid(); // a second copy in this process
        }
        QProcess later;
        if (child_started >= 0) {
            later.start(QStringLiteral("sleep"), {QStringLiteral("30")});
            QVERIFY(later.waitForStarted(10000));
            holder.pid = later.processId();
            holder.started = QDateTime::currentDateTimeUtc().addSecs(-child_started);
        }
        const QDateTime then = QDateTime::currentDateTimeUtc().addSecs(-heartbeat_age);
        holder.heartbeat = then;
        write_bytes(folder.lock_file(), damaged ? QByteArray("{\"tok") : lock_file_text(holder));
        QFile lock(folder.lock_file());
        QVERIFY(lock.open(QIODevice::ReadWrite));
        QVERIFY(lock.setFileTime(then.toLocalTime(), QFileDevice::FileModificationTime));
        lock.close();

        Tool tool(names(2));
        if (!taken)
            press_on_next_message_box(QMessageBox::Ok);
        tool.panel->continue_in_folder(out.path());
        QCOMPARE(tool.panel->save_dir.has_value(), taken);
        const QStringList log = log_texts(*tool.panel);
        QCOMPARE(log.filter("The folder's lock was taken over from a copy that is gone").size(),
                 taken ? 1 : 0);
        QCOMPARE(log.filter("Continue refused: another copy").size(), taken ? 0 : 1);
        // Released after the tidying, or left to its holder.
        QCOMPARE(QFileInfo::exists(folder.lock_file()), !taken);
        if (child_started >= 0) {
            later.kill();
            later.waitForFinished(10000);
        }
    }

    // Redo takes the run's failed and flagged names, not only the last
    // batch's: a stopped run's flagged name after the run was continued,
    // and the names a stopped redo did not reach.
    void redo_takes_the_whole_runs_failed_and_flagged()
    {
        {
            Tool tool(names(5));
            QTemporaryDir base;
            tool.panel->app_base_dir = base.path();
            tool.panel->create_save_dir();
            const QString out = *tool.panel->save_dir;
            tool.k.desktop.set_unknown_commands({"P2.html"}); // flagged
            int enters = 0;
            tool.k.desktop.set_on_call([&](const QString &line) {
                if (line == QLatin1String("keybd_event(VK_RETURN,down)") && ++enters == 3)
                    tool.panel->capture_thread->requestInterruption(); // after P3
            });
            tool.run([&] { tool.panel->start_full_sequence(); });
            tool.k.desktop.set_on_call(nullptr);
            tool.k.desktop.set_unknown_commands({});

            tool.restart(names(5));
            tool.panel->continue_in_folder(out);
            tool.fail_captures_of({"P5.html"});
            QCOMPARE(tool.run([&] { tool.panel->start_full_sequence(); }),
                     (QStringList{"P4.html", "P5.html"}));
            QCOMPARE(run_failed_or_flagged(out), (QStringList{"P2.html", "P5.html"}));
            QVERIFY(tool.panel->redo_btn->isEnabled());
            tool.fail_captures_of({});
            QCOMPARE(tool.run([&] { tool.panel->redo_failed_and_flagged(); }),
                     (QStringList{"P2.html", "P5.html"}));
            QCOMPARE(pictures(out), pngs_of(names(5)));
            QCOMPARE(run_failed_or_flagged(out), QStringList{});
            QVERIFY(!tool.panel->redo_btn->isEnabled());
            QCOMPARE(card_names(read_all(out + "/" + REVIEW_SHEET_NAME)), names(5));
        }
        {
            Tool tool(names(5));
            QTemporaryDir base;
            tool.panel->app_base_dir = base.path();
            tool.panel->create_save_dir();
            const QString out = *tool.panel->save_dir;
            tool.k.desktop.set_unknown_commands({"P2.html"});
            tool.fail_captures_of({"P4.html"});
            tool.run([&] { tool.panel->start_full_sequence(); });
            tool.k.desktop.set_unknown_commands({});
            int enters = 0;
            tool.k.desktop.set_on_call([&](const QString &line) {
                if (line == QLatin1String("keybd_event(VK_RETURN,down)") && ++enters == 1)
                    tool.panel->capture_thread->requestInterruption(); // after P2
            });
            QCOMPARE(tool.run([&] { tool.panel->redo_failed_and_flagged(); }),
                     (QStringList{"P2.html", "P4.html"}));
            tool.k.desktop.set_on_call(nullptr);
            QCOMPARE(run_failed_or_flagged(out), QStringList{"P4.html"});
            QCOMPARE(tool.run([&] { tool.panel->redo_failed_and_flagged(); }),
                     QStringList{"P4.html"});
            QCOMPARE(pictures(out), pngs_of(names(5)));
            QVERIFY(!tool.panel->redo_btn->isEnabled());
            const QString sheet = read_all(out + "/" + REVIEW_SHEET_NAME);
            QCOMPARE(card_names(sheet), names(5));
            QCOMPARE(sheet.count("Attempts: 2"), 2); // P2, P4
        }
    }
};

QTEST_MAIN(TestBatchRecords)
#include "test_batch_records.moc"
