// What the operator sees of a batch: the hotkeys that reach the tool while
// Kelvane is in front, the taskbar button, the status line with the time
// left, the batch's log file beside the pictures, the end report's counts,
// the review sheet button, and the log pane (marks, copying, trimming).

#include "app/KelvaneCaptureApp.h"
#include "batch_scene.h"
#include "fake/test_support.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextDocumentFragment>

namespace {

QStringList pane_lines(const KelvaneCaptureFrame &panel)
{
    QStringList lines;
    for (int i = 0; i < panel.log_list->count(); ++i)
        lines << panel.log_list->item(i)->text();
    return lines;
}

QStringList file_lines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The transcript's lines of the operator's window, in order.
QStringList window_calls(const QStringList &transcript)
{
    QStringList calls;
    for (const QString &line : transcript) {
        if (line.startsWith(QLatin1String("RegisterHotKey")) ||
            line.startsWith(QLatin1String("UnregisterHotKey")) ||
            line.startsWith(QLatin1String("TaskbarProgress")) ||
            line.startsWith(QLatin1String("FlashWindow")))
            calls << line.section(QLatin1Char('('), 0, 0) + u'(' +
                         line.section(QLatin1Char('('), 1).section(QLatin1Char(','), 1);
    }
    return calls;
}

// The cards of the sheet's batch `number`, each as its classes and name.
std::vector<std::pair<QStringList, QString>> sheet_cards(const QString &html, int number)
{
    const qsizetype from = html.indexOf(QStringLiteral("id=\"batch-%1\"").arg(number));
    const qsizetype to = html.indexOf(QLatin1String("</section>"), from);
    static const QRegularExpression card(
        QStringLiteral("<li class=\"([^\"]*)\".*?<span class=\"pos\">\\d+\\.</span>([^<]*)</div>"));
    std::vector<std::pair<QStringList, QString>> cards;
    for (const QRegularExpressionMatch &m : card.globalMatch(html.mid(from, to - from)))
        cards.emplace_back(m.captured(1).split(u' '), m.captured(2));
    return cards;
}

// What the count of `filter` says on the sheet for batch `number`.
int sheet_count(const QString &html, int number, const QString &filter)
{
    const QRegularExpression count(
        QStringLiteral("data-filter=\"%1\" data-batch=\"batch-%2\"[^>]*><span>[^<]*?(\\d+)</span>")
            .arg(filter)
            .arg(number));
    const QRegularExpressionMatch m = count.match(html);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace

// The window with a panel ready to start: an output folder, a list, a lock.
struct Station {
    KelvaneDesktop k;
    QTemporaryDir displays;
    QTemporaryDir base;
    HookGate gate;
    std::unique_ptr<KelvaneCaptureApp> window;
    KelvaneCaptureFrame *panel = nullptr;

    explicit Station(const QStringList &rows)
    {
        window = std::make_unique<KelvaneCaptureApp>(k.desktop);
        panel = window->frame;
        panel->tr_mgr.set_language(QStringLiteral("en_US"));
        panel->app_base_dir = base.path();
        panel->create_save_dir();
        panel->html_dir_edit->setText(displays.path());
        panel->html_listbox->addItems(rows);
        panel->wait_seconds_edit->setText(QStringLiteral("0.2"));
        lock_panel(*panel);
        window->show();
    }

    ~Station()
    {
        k.desktop.set_on_call(nullptr);
        gate.open_for_good();
        window.reset();
    }

    // Holds the worker as it is about to type name `n` (1-based).
    void hold_before(int n)
    {
        const QString marker = QStringLiteral("SetClipboardData(P%1.html").arg(n);
        k.desktop.set_on_call([this, marker](const QString &line) {
            if (line.startsWith(marker))
                gate.hold();
        });
    }
};

class TestBatchView : public QObject
{
    Q_OBJECT

private slots:
    // The keys are the tool's only while a batch runs; Pause pauses and
    // resumes, Shift+Pause stops, and the taskbar button follows.
    void hotkeys_control_the_batch_while_it_runs()
    {
        Station s(names(4));
        s.hold_before(2);
        QVERIFY(!s.k.desktop.press_hotkey(Hotkey::PauseResume));
        Boxes boxes;
        s.panel->start_full_sequence();
        QVERIFY(s.k.desktop.hotkey_registered(Hotkey::PauseResume));
        QVERIFY(s.k.desktop.hotkey_registered(Hotkey::Stop));
        QTRY_COMPARE_WITH_TIMEOUT(s.gate.arrivals(), 1, 20000);

        QVERIFY(s.k.desktop.press_hotkey(Hotkey::PauseResume));
        QVERIFY(s.panel->resume_btn->isVisible() && s.panel->resume_btn->isEnabled());
        QVERIFY(s.panel->batch_status_label->text().startsWith(QStringLiteral("1 / 4, paused")));
        QVERIFY(s.k.desktop.press_hotkey(Hotkey::PauseResume));
        QVERIFY(s.panel->pause_btn->isVisible() && s.panel->pause_btn->isEnabled());
        QVERIFY(s.k.desktop.press_hotkey(Hotkey::Stop));
        QVERIFY(!s.panel->stop_btn->isEnabled());
        s.gate.open_for_good();

        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles(), QStringList{"Done"}, 20000);
        QVERIFY(boxes.seen.first().at(1).startsWith(QStringLiteral("Result: Stop\n")));
        QVERIFY(!s.k.desktop.hotkey_registered(Hotkey::PauseResume));
        QVERIFY(!s.k.desktop.hotkey_registered(Hotkey::Stop));
        QVERIFY(!s.k.desktop.press_hotkey(Hotkey::Stop));

        const QStringList calls = window_calls(s.k.desktop.transcript());
        QCOMPARE(calls.mid(0, 3), (QStringList{"RegisterHotKey(", "RegisterHotKey(",
                                               "TaskbarProgress(Normal,0/4)"}));
        QVERIFY(calls.contains(QStringLiteral("TaskbarProgress(Normal,1/4)")));
        QVERIFY(calls.contains(QStringLiteral("TaskbarProgress(Paused,1/4)")));
        QCOMPARE(calls.mid(calls.size() - 4),
                 (QStringList{"UnregisterHotKey(", "UnregisterHotKey(", "TaskbarProgress(None,0/0)",
                              "FlashWindow("}));
    }

    // A chord another program holds is logged, and the batch runs as ever.
    void a_taken_hotkey_is_logged_not_fatal()
    {
        Station s(names(1));
        s.k.desktop.set_hotkey_taken(Hotkey::Stop, true);
        Boxes boxes;
        s.panel->start_full_sequence();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles(), QStringList{"Done"}, 20000);
        const QStringList lines = pane_lines(*s.panel);
        QVERIFY(lines
                    .filter(QStringLiteral("Warning: the hotkey Shift+Pause is taken by another "
                                           "program"))
                    .size() == 1);
        QVERIFY(boxes.seen.first().at(1).contains(QStringLiteral("Success: 1 / 1")));
    }

    // The file beside the pictures holds the batch's lines as the pane shows
    // them, from its dated first line to its end, then the end report's
    // lines; a later batch adds to it.
    void the_log_file_equals_the_pane()
    {
        Station s(names(2));
        Boxes boxes;
        const QRegularExpression dated(QStringLiteral(
            R"(^\[\d\d:\d\d:\d\d\] Batch of 2 names on \d{4}-\d\d-\d\d, time zone UTC[+-]\d\d:\d\d)"));
        for (int batch = 1; batch <= 2; ++batch) {
            const int before = s.panel->log_list->count();
            const auto redo_tip = [&s] {
                return QTextDocumentFragment::fromHtml(s.panel->redo_btn->toolTip())
                    .toPlainText()
                    .trimmed();
            };
            s.panel->start_full_sequence();
            // A disabled Redo says why: the batch, then the folder. A batch
            // of two names on the fake desktop may already have ended
            // (its end box answered) when Start returns.
            if (boxes.titles().size() < batch)
                QVERIFY(
                    redo_tip().startsWith(s.panel->tr_mgr.get(QStringLiteral("tip_while_batch"))));
            QTRY_COMPARE_WITH_TIMEOUT(boxes.titles().size(), batch, 20000);
            QVERIFY(redo_tip().startsWith(s.panel->tr_mgr.get(QStringLiteral("tip_redo_none"))));
            const QStringList pane = pane_lines(*s.panel).mid(before);
            const QStringList file =
                file_lines(QDir(*s.panel->save_dir).filePath(QStringLiteral("capture-log.txt")));
            const QStringList totals = file.mid(file.size() - 4);
            QCOMPARE(file.mid(file.size() - 4 - pane.size(), pane.size()), pane);
            QCOMPARE(file.size(), batch * (pane.size() + 4));
            QVERIFY2(dated.match(pane.first()).hasMatch(), qPrintable(pane.first()));
            QVERIFY(pane.at(1).contains(QStringLiteral("] Start: 2 files")));
            QVERIFY(pane.last().endsWith(QStringLiteral("] End Sequence")));
            // The end box's lines, time-stamped like the rest.
            const QStringList box = boxes.seen.last().at(1).split(u'\n');
            QCOMPARE(totals.size(), 4);
            for (int i = 0; i < 3; ++i)
                QCOMPARE(totals[i].section(QStringLiteral("] "), 1), box[i]);
            QCOMPARE(totals[3].section(QStringLiteral("] "), 1),
                     QStringLiteral("Flagged: 0, Failed: 0, Not reached: 0"));
        }
    }

    // The end report's own lines, then the flagged, failed and not-reached
    // counts; the review sheet button opens the sheet the batch wrote.
    void the_end_counts_every_name_and_offers_the_sheet_data()
    {
        QTest::addColumn<bool>("stop_at_3");
        QTest::addColumn<QString>("tally");
        QTest::newRow("to the end") << false << "Flagged: 1, Failed: 1, Not reached: 0";
        QTest::newRow("stopped before P3") << true << "Flagged: 1, Failed: 1, Not reached: 2";
    }

    void the_end_counts_every_name_and_offers_the_sheet()
    {
        QFETCH(bool, stop_at_3);
        QFETCH(QString, tally);
        Station s(names(4));
        // P2 never reaches the box; P1 again is the display before it.
        s.k.desktop.fail_when(
            [](const QString &line) {
                return line.startsWith(QLatin1String("SetClipboardData(P2"));
            },
            QStringLiteral("clipboard broke"));
        s.k.desktop.set_unknown_commands({QStringLiteral("P3.html")});
        if (stop_at_3)
            s.hold_before(3);
        QVERIFY(!s.panel->open_sheet_btn->isEnabled());
        Boxes boxes;
        s.panel->start_full_sequence();
        if (stop_at_3) {
            QTRY_COMPARE_WITH_TIMEOUT(s.gate.arrivals(), 1, 20000);
            s.panel->stop_autotune_action();
            s.gate.open_for_good();
            tally = QStringLiteral("Flagged: 0, Failed: 1, Not reached: 2");
        }
        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles(), QStringList{"Done"}, 20000);
        const QStringList text = boxes.seen.first().at(1).split(u'\n');
        QCOMPARE(text.at(3), tally);
        QCOMPARE(text.last(), QStringLiteral("Open Folder?"));

        // The sheet counts the batch as the end report does, and each count
        // shows its cards; the failures filter shows the names not reached.
        const QRegularExpressionMatch said =
            QRegularExpression(QStringLiteral("^Success: (\\d+) / \\d+$")).match(text.at(1));
        const QRegularExpressionMatch counted =
            QRegularExpression(
                QStringLiteral("^Flagged: (\\d+), Failed: (\\d+), Not reached: (\\d+)$"))
                .match(tally);
        QVERIFY(said.hasMatch() && counted.hasMatch());
        const int saved = said.captured(1).toInt(), flagged = counted.captured(1).toInt(),
                  failed = counted.captured(2).toInt(), not_reached = counted.captured(3).toInt();
        QFile page(QDir(*s.panel->save_dir).filePath("index.html"));
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(page.readAll());
        QCOMPARE(sheet_count(html, 1, "clean"), saved - flagged);
        QCOMPARE(sheet_count(html, 1, "flagged"), flagged);
        QCOMPARE(sheet_count(html, 1, "failed"), failed);
        QCOMPARE(sheet_count(html, 1, "not-reached"), not_reached);
        // The filters as the page's stylesheet and script take the classes.
        const auto cards = sheet_cards(html, 1);
        QCOMPARE(int(cards.size()), 4);
        const auto shown = [&cards](const std::function<bool(const QStringList &)> &test) {
            QStringList names;
            for (const auto &[classes, name] : cards)
                if (test(classes))
                    names << name;
            return names;
        };
        const auto has = [](const char *cls) {
            return [cls](const QStringList &c) { return c.contains(QLatin1String(cls)); };
        };
        QCOMPARE(shown([](const QStringList &c) {
                     return c.contains("saved") && !c.contains("flagged");
                 }).size(),
                 saved - flagged);
        QCOMPARE(shown(has("flagged")).size(), flagged);
        const QStringList not_captured = shown(has("not-reached"));
        QCOMPARE(not_captured, stop_at_3 ? (QStringList{"P3.html", "P4.html"}) : QStringList());
        const QStringList failures = shown(
            [](const QStringList &c) { return c.contains("failed") || c.contains("not-reached"); });
        QCOMPARE(failures.size(), failed + not_reached);
        for (const QString &name : not_captured)
            QVERIFY(failures.contains(name));

        QVERIFY(s.panel->open_sheet_btn->isEnabled());
        s.panel->open_sheet_btn->click();
        QCOMPARE(s.k.desktop.shell_opened().last(),
                 QDir::toNativeSeparators(QDir(*s.panel->save_dir).filePath("index.html")));
    }

    // The time left comes from the batch's own pace, paused time left out.
    void time_left_from_the_pace_data()
    {
        QTest::addColumn<double>("seconds_per_name");
        QTest::addColumn<int>("left");
        QTest::addColumn<QString>("minutes");
        QTest::newRow("under a minute") << 2.0 << 10 << "1";
        QTest::newRow("rounded up") << 7.0 << 60 << "7";
        QTest::newRow("an hour") << 7.2 << 500 << "60";
        QTest::newRow("nothing left") << 7.0 << 0 << "1";
    }

    void time_left_from_the_pace()
    {
        QFETCH(double, seconds_per_name);
        QFETCH(int, left);
        QFETCH(QString, minutes);
        QCOMPARE(KelvaneCaptureFrame::_time_left_text(seconds_per_name, left), minutes);
    }

    // Failures and doubts carry colour and their word; selected lines copy
    // in order; the pane keeps only its newest lines.
    void the_pane_marks_copies_and_trims()
    {
        Station s({QStringLiteral("P1.html")});
        s.panel->log_list->clear();
        s.panel->log(QStringLiteral("Type: P1.html"));
        s.panel->log(QStringLiteral("Type Err(P1.html): command box shows \"\""));
        s.panel->log(QStringLiteral("Check(P1.html): blank picture"));
        const QListWidgetItem *plain = s.panel->log_list->item(0);
        const QListWidgetItem *failure = s.panel->log_list->item(1);
        const QListWidgetItem *doubt = s.panel->log_list->item(2);
        QVERIFY(!plain->font().bold() && !plain->font().italic());
        QVERIFY(failure->font().bold() && failure->foreground().color().isValid());
        QVERIFY(doubt->font().italic());
        QVERIFY(failure->foreground().color() != doubt->foreground().color());

        s.panel->log_list->item(2)->setSelected(true);
        s.panel->log_list->item(0)->setSelected(true);
        s.panel->_copy_log_selection();
        QCOMPARE(QApplication::clipboard()->text(), plain->text() + u'\n' + doubt->text());

        for (int i = 0; i < KelvaneCaptureFrame::MAX_LOG_LINES; ++i)
            s.panel->log(QStringLiteral("line %1").arg(i));
        QCOMPARE(s.panel->log_list->count(), KelvaneCaptureFrame::MAX_LOG_LINES);
        QVERIFY(s.panel->log_list->item(0)->text().endsWith(QStringLiteral("] line 0")));
    }
};

QTEST_MAIN(TestBatchView)
#include "test_batch_view.moc"
