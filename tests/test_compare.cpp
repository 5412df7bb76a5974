// The comparison with an earlier run: the changes found by window density,
// the live regions learned and left out, and whole runs on the fake desktop
// (a live Kelvane with a ticking clock, blinking and changing values and
// values that arrive late) compared display by display.

#include "batch_scene.h"
#include "records/compare_baseline.h"
#include "capture/folder_comparison.h"
#include "sheet/review_sheet.h"
#include "compare/live_regions.h"
#include "compare/picture_difference.h"

#include <QDirIterator>
#include <QFont>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

#include <memory>
#include <random>

namespace {

// A small HMI panel: labels, values in boxes, lamps, anti-aliased pipes.
QImage draw_panel(const QString &label = QStringLiteral("FT-101"),
                  QColor lamp = QColor(20, 180, 40), const QString &clock = "12:34:56")
{
    // RGB32 stores each pixel as one 32-bit QRgb, which dithered() relies on when it reads the
    // scan lines through a QRgb pointer.
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(QColor(200, 204, 208));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    // A size in pixels keeps the text the same height whatever the screen's DPI, so the rectangles
    // the tests expect around the label still fit.
    font.setPixelSize(12);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QPoint(20, 40), label);
    p.drawText(QPoint(300, 20), clock);
    p.setPen(QPen(QColor(60, 60, 60), 4));
    p.drawLine(20, 100, 380, 180);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(lamp);
    // Centre (300, 250) and radius 11 put the lamp at about 289 to 311 across and 239 to 261 down,
    // inside the QRect(285, 235, 30, 30) that the lamp row expects.
    p.drawEllipse(QPoint(300, 250), 11, 11);
    return image;
}

// Adds 0 to 7 to each colour channel, then rounds down to a multiple of 8. A channel of 20 becomes
// 16 (with 0 to 3 added) or 24 (with 4 to 7), so its average stays 20, while 200 is already a
// multiple and stays as it is. Two seeds give two noise patterns over the same picture.
QImage dithered(const QImage &source, unsigned seed)
{
    QImage out = source.copy();
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(0, 7);
    for (int y = 0; y < out.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            // The cap matters at the bright end: 250 + 7 is 257, which rounds to 256 and would
            // spill into the next channel in qRgb.
            const auto q = [&](int c) { return std::min(255, (c + d(rng)) / 8 * 8); };
            row[x] = qRgb(q(qRed(row[x])), q(qGreen(row[x])), q(qBlue(row[x])));
        }
    }
    return out;
}

constexpr double INTERVAL = 3.0;
const Rect BLINKING{1000, 600, 1040, 620}; // an alarm lamp
const Rect VALUES[] = {{300, 700, 360, 716}, {500, 700, 560, 716}};
const QString LABEL_CHANGE = QStringLiteral("P3.html");    // a few pixels of a label
const QString SYMBOL_CHANGE = QStringLiteral("P7.html");   // a symbol's colour
const QString DISPLAY_CHANGE = QStringLiteral("P11.html"); // another display

// A live Kelvane on the fake desktop and a panel locked onto it; batches of
// it run into folders of their own, the clock going on between them.
struct Plant {
    // Declared before the panel, which is built on k.desktop: members are constructed in this
    // order and destroyed in reverse, so the desktop outlives the panel.
    KelvaneDesktop k{true};
    KelvaneCaptureFrame panel{nullptr, k.desktop};
    // The folders stay until the Plant goes, because a later run still needs the pictures of the
    // baseline an earlier run made.
    std::vector<std::unique_ptr<QTemporaryDir>> folders;

    Plant()
    {
        k.desktop.set_window_state(k.hwnd, FakeWindowState::Maximized);
        lock_panel(panel);
        k.desktop.add_live_region(k.hwnd, BLINKING, 0.5);
        for (const Rect &r : VALUES)
            k.desktop.add_live_region(k.hwnd, r, 0.3);
        k.desktop.set_late_values(QStringLiteral("P2.html"), 0.5);
        k.desktop.set_late_values(QStringLiteral("P9.html"), 1.0);
        // A symbol every display of the list has.
        k.desktop.add_display_mark(SYMBOL_CHANGE, Rect{200, 200, 230, 230}, QColor(20, 180, 40));
    }

    // A batch of `files` into a new folder, compared with `baseline`; its
    // folder and its log.
    std::pair<QString, QStringList> run(const QStringList &files,
                                        std::shared_ptr<const Baseline> baseline = nullptr,
                                        bool when_still = false)
    {
        folders.push_back(std::make_unique<QTemporaryDir>());
        // To look at the sheets a test leaves: KELVANE_KEEP_TEST_FOLDERS=1.
        folders.back()->setAutoRemove(qEnvironmentVariableIsEmpty("KELVANE_KEEP_TEST_FOLDERS"));
        const QString folder = folders.back()->path();
        // The worker captures with the Plant's one panel, so successive runs share the same
        // desktop and its live regions, and only the folder is new.
        CaptureWorker worker(files, folder, INTERVAL, true, true, &panel, when_still);
        // Set before start(), since from then on the worker's own thread may read it.
        worker.baseline = std::move(baseline);
        // Made before start() so that it is there for the first message of the batch.
        WorkerRecord record(&worker);
        worker.start();
        // qWaitFor keeps the event loop turning, so signals from the worker's thread reach the
        // record. QVERIFY cannot be used in this function: on failure it returns without a value,
        // and run() has to return a pair.
        if (!QTest::qWaitFor([&] { return record.finished.has_value(); }, 60000))
            qFatal("the batch did not end");
        // The finished signal can arrive while the thread is still winding down, and a QThread
        // must not be destroyed while it runs.
        worker.wait();
        // Delivers what the worker posted just before it ended, so that the log returned below is
        // complete.
        QCoreApplication::processEvents();
        return {folder, record.log};
    }

    // Reads a finished run back from its folder, so the tests compare with what the records hold,
    // not with anything kept in memory. A refusal aborts the test program with its reason as a
    // number. The result is const because the test and the worker's thread share it.
    static std::shared_ptr<const Baseline> baseline_of(const QString &folder)
    {
        BaselineRefusal why{};
        std::optional<Baseline> b = read_baseline(folder, QString(), why);
        if (!b)
            qFatal("no baseline: %d", int(why));
        return std::make_shared<const Baseline>(std::move(*b));
    }
};

// Each display's outcome as the folder's records hold it.
std::map<QString, QString> outcomes(const QString &folder)
{
    // Stays empty when the folder holds no comparison. A display missing from the new run has an
    // entry as well, so the map can be larger than the list of names captured.
    std::map<QString, QString> by_name;
    if (const std::optional<RecordedComparison> c = latest_comparison(folder))
        for (const DisplayComparison &d : c->displays)
            by_name[d.name] = QLatin1String(comparison_outcome_key(d.outcome));
    return by_name;
}

// An empty result means either that all displays were unchanged or that there was no comparison at
// all. The size of outcomes() tells the two apart.
std::map<QString, QString> not_unchanged(const QString &folder)
{
    std::map<QString, QString> found;
    for (const auto &[name, outcome] : outcomes(folder))
        if (outcome != QLatin1String("unchanged"))
            found[name] = outcome;
    return found;
}

// Every file under `folder` with its size and time.
QStringList snapshot(const QString &folder)
{
    QStringList files;
    // Hidden files and subfolders are listed too. A subfolder's own time changes when an entry is
    // added or removed in it, so even a file made and deleted again there can show.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // Milliseconds are kept so that a file rewritten with the same content and size still
        // gives a different line.
        files << info.filePath() + QLatin1Char(' ') + QString::number(info.size()) +
                     QLatin1Char(' ') + info.lastModified().toString(Qt::ISODateWithMs);
    }
    // QDirIterator promises no order, and two snapshots are compared as lists.
    files.sort();
    return files;
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data supplies the rows for the test
// of the same name, and init() runs before every row.
class TestCompare : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Qt forgets these patterns at the end of each test function, so they are set again in
        // init() and not once for the whole class.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QThread|still running")));
    }

    void changes_are_dense_noise_is_not_data()
    {
        QTest::addColumn<QImage>("now");
        QTest::addColumn<QList<QRect>>("left_out");
        // The number of separate changes expected. The rectangle in "within" is checked only when
        // this is 1.
        QTest::addColumn<int>("places");
        QTest::addColumn<QRect>("within");

        const QImage base = draw_panel();
        // This picture and the one it is compared with are dithered with different seeds, so
        // nearly the whole panel differs by small steps and still no place may be found.
        QTest::newRow("dithering") << dithered(base, 1) << QList<QRect>{} << 0 << QRect();
        QTest::newRow("one digit of a label")
            << draw_panel(QStringLiteral("FT-104")) << QList<QRect>{} << 1 << QRect(15, 25, 60, 20);
        QTest::newRow("a lamp's colour") << draw_panel("FT-101", QColor(220, 20, 20))
                                         << QList<QRect>{} << 1 << QRect(285, 235, 30, 30);
        QTest::newRow("two places") << draw_panel("FT-104", QColor(220, 20, 20)) << QList<QRect>{}
                                    << 2 << QRect(0, 0, 400, 300);
        // The label changes just as in the row "one digit of a label", but the rectangle left out
        // covers it, so the count drops from 1 to 0.
        QTest::newRow("a change left out")
            << draw_panel("FT-104") << QList<QRect>{QRect(10, 20, 100, 30)} << 0 << QRect();
        QTest::newRow("a change beside dithering")
            << dithered(draw_panel(QStringLiteral("FT-104")), 2) << QList<QRect>{} << 1
            << QRect(15, 25, 60, 20);
    }

    void changes_are_dense_noise_is_not()
    {
        QFETCH(QImage, now);
        QFETCH(QList<QRect>, left_out);
        QFETCH(int, places);
        QFETCH(QRect, within);
        // The earlier picture is dithered with seed 9, which no row uses, so its noise never
        // matches that of the new picture.
        const PictureDifference d = find_changes(
            dithered(draw_panel(), 9), now, std::vector<QRect>(left_out.begin(), left_out.end()));
        QCOMPARE(int(d.places.size()), places);
        QCOMPARE(d.changed(), places > 0);
        if (places == 1)
            QVERIFY2(within.contains(d.places.front()),
                     qPrintable(QStringLiteral("%1,%2 %3x%4")
                                    .arg(d.places.front().x())
                                    .arg(d.places.front().y())
                                    .arg(d.places.front().width())
                                    .arg(d.places.front().height())));
        // A picture of another size is reported as such: here 400 x 300 against 200 x 150.
        QCOMPARE(find_changes(now, now.scaled(200, 150), {}).sizes_differ, true);
    }

    // A clock seen to change in its last digit is live as a whole: the next
    // run shows other digits.
    void live_region_widens_to_its_text()
    {
        LiveRegions live;
        // The two pictures differ only in the last digit of the clock, 6 against 7.
        live.learn(draw_panel("FT-101", QColor(20, 180, 40), "12:34:56"),
                   draw_panel("FT-101", QColor(20, 180, 40), "12:34:57"), {});
        QCOMPARE(int(live.regions().size()), 1);
        const QImage later = draw_panel("FT-101", QColor(20, 180, 40), "19:08:21");
        // Between 12:34:56 and 19:08:21 five of the six digits differ, so a region around the last
        // digit alone would leave four changes uncovered.
        const PictureDifference d = find_changes(
            draw_panel("FT-101", QColor(20, 180, 40), "12:34:56"), later, live.regions());
        QVERIFY(!d.changed());
        // The label and the lamp stay compared.
        QVERIFY(find_changes(draw_panel(), draw_panel("FT-104"), live.regions()).changed());
    }

    void runs_compare_display_by_display_data()
    {
        QTest::addColumn<bool>("when_still");
        QTest::newRow("default mode") << false;
        QTest::newRow("capture when still") << true;
    }

    // 20 displays, then a run in which three changed, one left the list and
    // one is new: exactly those five are told, in the records, the log and
    // the sheet.
    void runs_compare_display_by_display()
    {
        QFETCH(bool, when_still);
        Plant plant;
        const QStringList listed = names(20);
        const QString baseline = plant.run(listed, nullptr, when_still).first;
        // The baseline's records keep what was left out and learned live.
        const std::shared_ptr<const Baseline> b = Plant::baseline_of(baseline);
        QCOMPARE(int(b->displays.size()), 20);
        // The clock, the lamp and the changing values run during each capture, so no display may
        // come out without a learned region.
        for (const auto &[name, d] : b->displays) {
            QVERIFY2(!d.left_out.empty(), qPrintable(name));
            QVERIFY2(!d.live.empty(), qPrintable(name));
        }

        FakeDesktop &d = plant.k.desktop;
        d.clear_display_marks(); // the symbol in its first colour too
        d.add_display_mark(LABEL_CHANGE, Rect{100, 100, 106, 110}, QColor(0, 0, 0));
        // The same rectangle as the mark set in Plant's constructor, so P7 differs from the
        // baseline in the symbol's colour and not in its shape or place.
        d.add_display_mark(SYMBOL_CHANGE, Rect{200, 200, 230, 230}, QColor(220, 20, 20));
        d.add_display_mark(DISPLAY_CHANGE, Rect{40, 40, 680, 400}, QColor(90, 10, 160));
        QStringList now = listed;
        // One name out and one in: 20 are captured again, but 21 are compared, because P20 is
        // still told as missing.
        now.removeAll(QStringLiteral("P20.html"));
        now << QStringLiteral("P21.html");
        const auto [folder, log] = plant.run(now, b, when_still);

        const std::map<QString, QString> expected = {{LABEL_CHANGE, "changed"},
                                                     {SYMBOL_CHANGE, "changed"},
                                                     {DISPLAY_CHANGE, "changed"},
                                                     {"P20.html", "missing"},
                                                     {"P21.html", "new"}};
        QCOMPARE(not_unchanged(folder), expected);
        // 16 unchanged, 3 changed, 1 new and 1 missing.
        QCOMPARE(int(outcomes(folder).size()), 21);
        const QStringList changed_lines = log.filter(QRegularExpression("^Changed\\("));
        QCOMPARE(changed_lines.size(), 3);
        // The small mark on P3 must come out as less than one percent of the picture and as a
        // single place.
        QVERIFY2(
            changed_lines
                    .filter(QRegularExpression("^Changed\\(P3\\.html\\): 0\\.\\d+% in 1 place$"))
                    .size() == 1,
            qPrintable(changed_lines.join('\n')));
        QVERIFY(log.contains(QStringLiteral("Changes since %1: 3 changed, 1 new, 1 missing, "
                                            "16 unchanged")
                                 .arg(QFileInfo(baseline).fileName())));

        // The sheet: the block first, the pairs for the viewer.
        QFile sheet(QDir(folder).filePath(REVIEW_SHEET_NAME));
        QVERIFY(sheet.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(sheet.readAll());
        const qsizetype block = html.indexOf(QStringLiteral("<section class=\"batch changes\""));
        // indexOf gives -1 when the text is absent, so this also proves that the block exists.
        QVERIFY(block > 0);
        // The closing quote in the pattern keeps it from matching the "batch changes" block
        // itself. If the plain batch section were absent, -1 would fail the check.
        QVERIFY(block < html.indexOf(QStringLiteral("<section class=\"batch\"")));
        // Only the three changed displays have a pair; a new or missing one has a picture on one
        // side only.
        QCOMPARE(html.count(QStringLiteral("data-pair-kind=\"baseline\" data-rects=")), 3);
        // Both runs are sibling temporary folders, so the sheet reaches the baseline's picture by
        // a relative path through their parent.
        QVERIFY(html.contains(
            QStringLiteral("data-pair-src=\"../%1/P3.png\"").arg(QFileInfo(baseline).fileName())));
        QVERIFY(html.contains(QStringLiteral("<details class=\"unchanged\">")));
    }

    // The same displays again and again: the clock, the blinking lamp, the
    // values and the late values never count as a change.
    void unchanged_runs_find_nothing()
    {
        Plant plant;
        const QStringList listed = names(20);
        const std::shared_ptr<const Baseline> b = Plant::baseline_of(plant.run(listed).first);
        // The live parts keep changing between runs, so ten rounds meet them in more states than a
        // single one would.
        for (int round = 0; round < 10; ++round) {
            const QString folder = plant.run(listed, b).first;
            QCOMPARE(not_unchanged(folder), (std::map<QString, QString>{}));
            // Guards against an empty result passing for an unchanged one: all 20 displays must
            // have been compared.
            QCOMPARE(int(outcomes(folder).size()), 20);
        }
    }

    void windows_over_kelvane_are_left_out_data()
    {
        QTest::addColumn<bool>("in_baseline");
        QTest::newRow("in the baseline") << true;
        QTest::newRow("in this run") << false;
    }

    void windows_over_kelvane_are_left_out()
    {
        QFETCH(bool, in_baseline);
        Plant plant;
        const QStringList listed = names(6);
        FakeWindowSetup notes;
        notes.pid = 77;
        notes.title = QStringLiteral("Notes");
        notes.rect = Rect{500, 300, 900, 600};
        notes.color = QColor(250, 250, 240);
        notes.topmost = true;
        // Set and used only when the window stands in the baseline; in the other row it is opened
        // later and never closed.
        WindowHandle over = 0;
        if (in_baseline)
            over = plant.k.desktop.add_window(notes);
        const std::shared_ptr<const Baseline> b = Plant::baseline_of(plant.run(listed).first);
        // The window is there in exactly one of the two runs, so its area differs in the pictures.
        // What was left out has to count from either side, the baseline's records or the present
        // run.
        if (in_baseline)
            plant.k.desktop.close_window(over);
        else
            plant.k.desktop.add_window(notes);
        const QString folder = plant.run(listed, b).first;
        QCOMPARE(not_unchanged(folder), (std::map<QString, QString>{}));
    }

    // A display that failed in the baseline is not compared; one that
    // failed now neither.
    void failed_names_are_not_compared()
    {
        Plant plant;
        const QStringList listed = names(5);
        const QString baseline = plant.run(listed).first;
        // The baseline's P2 failed: its records say so, it has no picture.
        const QString records = QDir(baseline).filePath(REVIEW_RECORDS_DIR + "/batch-0001.jsonl");
        QFile file(records);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Splitting at line ends and joining the same way gives back the other lines and the final
        // line end unchanged.
        QList<QByteArray> lines = file.readAll().split('\n');
        file.close();
        for (QByteArray &line : lines)
            if (line.startsWith("{\"name\":\"P2.html\""))
                line =
                    "{\"name\":\"P2.html\",\"outcome\":\"capture-failed\",\"error\":\"no grab\"}";
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(lines.join('\n'));
        file.close();
        // The picture has to go along with the record, or the folder would hold a picture for a
        // display said to have failed.
        QVERIFY(QFile::remove(QDir(baseline).filePath("P2.png")));

        const QString folder = plant.run(listed, Plant::baseline_of(baseline)).first;
        QCOMPARE(not_unchanged(folder), (std::map<QString, QString>{{"P2.html", "not-compared"}}));
    }

    void unfit_baselines_are_refused_untouched_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("why");
        QTest::newRow("another program's folder")
            << "foreign" << int(BaselineRefusal::NotOutputFolder);
        QTest::newRow("damaged records") << "damaged" << int(BaselineRefusal::Damaged);
        QTest::newRow("records without pictures") << "empty" << int(BaselineRefusal::NoPictures);
        QTest::newRow("the output folder itself") << "same" << int(BaselineRefusal::SameFolder);
        QTest::newRow("no such folder") << "missing" << int(BaselineRefusal::Missing);
    }

    void unfit_baselines_are_refused_untouched()
    {
        QFETCH(QString, kind);
        QFETCH(int, why);
        QTemporaryDir dir;
        const QDir d(dir.path());
        // Each kind starts with a picture in the folder, so "foreign" shows that pictures without
        // records do not make an output folder.
        draw_panel().save(d.filePath("P1.png"));
        QString folder = dir.path();
        if (kind == "damaged" || kind == "empty") {
            d.mkdir(REVIEW_RECORDS_DIR);
            QFile records(d.filePath(REVIEW_RECORDS_DIR + "/batch-0001.jsonl"));
            QVERIFY(records.open(QIODevice::WriteOnly));
            // The "empty" records hold a readable first line that starts a batch, but no display
            // after it.
            records.write(kind == "damaged" ? QByteArray("\x01\x02 not json\n")
                                            : QByteArray("{\"language\":\"en_US\",\"started\":\"\","
                                                         "\"names\":1,\"kind\":\"fresh\"}\n"));
        } else if (kind == "missing") {
            folder = d.filePath("gone");
        }
        // Taken once the folder is set up, so any difference afterwards comes from
        // read_baseline().
        const QStringList before = snapshot(dir.path());
        BaselineRefusal refused{};
        // For "same" the folder has no records either, yet SameFolder is expected, so that reason
        // comes before NotOutputFolder.
        QVERIFY(!read_baseline(folder, kind == "same" ? dir.path() : QString(), refused));
        QCOMPARE(int(refused), why);
        QCOMPARE(snapshot(dir.path()), before);
    }

    // From the panel after a batch: the output folder compared at once,
    // with its progress, and the baseline left as it was.
    void panel_compares_the_folder_at_once()
    {
        Plant plant;
        const QStringList listed = names(6);
        const QString baseline = plant.run(listed).first;
        plant.k.desktop.add_display_mark(QStringLiteral("P4.html"), Rect{100, 100, 140, 120},
                                         QColor(0, 0, 0));
        // This run gets no baseline, so the comparison found in its folder later can only come
        // from compare_with().
        const QString folder = plant.run(listed).first;
        const QStringList untouched = snapshot(baseline);
        KelvaneCaptureFrame &panel = plant.panel;
        panel.save_dir = folder;
        QVERIFY(panel.compare_with(baseline));
        // compare_with() returns while the work is still going on. Start is disabled meanwhile,
        // and the Compare button being enabled again marks the end.
        QVERIFY(!panel.start_btn->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return panel.compare_btn->isEnabled(); }, 30000));
        QCOMPARE(not_unchanged(folder), (std::map<QString, QString>{{"P4.html", "changed"}}));
        // One step for each of the six displays.
        QCOMPARE(panel.progress_bar->value(), 6);
        QCOMPARE(snapshot(baseline), untouched);
        // Chosen, the baseline stays for the batches after.
        QVERIFY(panel._baseline &&
                panel._baseline->folder == QFileInfo(baseline).canonicalFilePath());
    }
};

// The class with Q_OBJECT is defined in this .cpp file, so its moc output has to be included after
// it.
QTEST_MAIN(TestCompare)
#include "test_compare.moc"
