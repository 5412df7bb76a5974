// A batch's records on the disk as it goes: what a process that is ended
// mid-batch leaves behind and what the next start makes of it, a run
// continued in its folder, and the failed and flagged names done again.

#include "batch_scene.h"
#include "capture/CaptureWorker.h"
#include "capture/batch_recorder.h"
#include "capture/review_sheet.h"
#include "capture/run_folder.h"
#include "fake/test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>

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
            BatchRecorder recorder(out.path(), language, 5, BatchKind::Fresh);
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
