// The review sheet of a run: written by each batch into its output folder,
// newest batch first, names and errors shown as written, every link to a
// picture that exists, nothing loaded from outside; and a real browser
// (headless Chromium, where it is installed) renders it with its filter.

#include "batch_scene.h"
#include "capture/CaptureWorker.h"
#include "capture/review_sheet.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

const QString CAPTURE_ERROR = QStringLiteral("<i>grab</i> & gone");

QStringList first_batch()
{
    return {"<b>x</b>.htm", "a&b.htm",       "#1.htm",     "50%.htm",
            "a?b.htm",      "two words.htm", "画面 一.htm"};
}

QStringList second_batch()
{
    return {"#1.htm", "50%.htm"};
}

// Runs one batch over the panel into `dir`; returns its log.
QStringList run_batch(KelvaneDesktop &k, KelvaneCaptureFrame &panel, const QString &dir,
                      const QStringList &names)
{
    CaptureWorker worker(names, dir, 0.2, true, true, &panel);
    WorkerRecord record(&worker);
    worker.start();
    if (!QTest::qWaitFor([&] { return record.finished.has_value(); }, 30000))
        return {};
    worker.wait();
    QCoreApplication::processEvents();
    Q_UNUSED(k);
    return record.log;
}

QString read_all(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The display names as the page shows them, in page order: the text of each
// entry's name line after its position number.
QStringList shown_names(const QString &html)
{
    static const QRegularExpression name(
        QStringLiteral("<div class=\"name\"><span class=\"pos\">\\d+\\.</span>(.*?)</div>"));
    QStringList names;
    for (auto it = name.globalMatch(html); it.hasNext();)
        names << QTextDocumentFragment::fromHtml(it.next().captured(1)).toPlainText();
    return names;
}

QStringList links(const QString &html)
{
    static const QRegularExpression link(QStringLiteral("(?:href|src)=\"([^\"]*)\""));
    QStringList found;
    for (auto it = link.globalMatch(html); it.hasNext();)
        found << it.next().captured(1);
    return found;
}

} // namespace

class TestReviewSheet : public QObject
{
    Q_OBJECT

    QTemporaryDir out;
    QString sheet;
    // Batch 1, then batch 2, as the worker was given them.
    const QStringList first = first_batch();
    const QStringList second = second_batch();
    QStringList first_log;

private slots:
    // Two batches of one run into one folder.
    void initTestCase()
    {
        KelvaneDesktop k;
        KelvaneCaptureFrame panel(nullptr, k.desktop);
        lock_panel(panel);
        // Kelvane knows no "a?b": it keeps showing the display before.
        k.desktop.set_unknown_commands({QStringLiteral("a?b.htm")});
        auto grabs = std::make_shared<std::atomic<int>>(0);
        k.desktop.fail_when(
            [grabs](const QString &line) {
                return line.startsWith(QLatin1String("GrabScreen")) && ++*grabs == 2;
            },
            CAPTURE_ERROR);
        first_log = run_batch(k, panel, out.path(), first);
        QVERIFY(!first_log.isEmpty());
        k.desktop.clear_failures();
        QVERIFY(!run_batch(k, panel, out.path(), second).isEmpty());
        sheet = out.filePath(QStringLiteral("index.html"));
    }

    void batch_logs_its_doubts_and_its_sheet()
    {
        QVERIFY(first_log.contains("Capture Err(a&b.htm): " + CAPTURE_ERROR));
        QVERIFY(
            first_log.contains(QStringLiteral("Check(a?b.htm): same as 50%.htm (100.0% alike)")));
        QCOMPARE(first_log.mid(first_log.size() - 2),
                 (QStringList{"Review sheet: " + QDir::toNativeSeparators(sheet), "End Sequence"}));
    }

    void sheet_shows_every_name_as_written_newest_batch_first()
    {
        const QString html = read_all(sheet);
        QVERIFY(html.startsWith(QLatin1String("<!DOCTYPE html>")));
        QCOMPARE(shown_names(html), second + first);
        // Nothing a name or an error holds became markup.
        QVERIFY(!html.contains(QLatin1String("<b>x")));
        QVERIFY(!html.contains(QLatin1String("<i>grab")));
        QVERIFY(html.contains(QLatin1String("&lt;i&gt;grab&lt;/i&gt; &amp; gone")));
        QVERIFY(html.indexOf(QLatin1String("Batch 2:")) < html.indexOf(QLatin1String("Batch 1:")));
        QVERIFY(html.contains(QLatin1String("<span class=\"total\">Total: 7</span>"
                                            "<span class=\"saved\">Saved: 6</span>"
                                            "<span class=\"failed\">Failed: 1</span>"
                                            "<span class=\"flagged\">Flagged: 1</span>")));
        // The data the next batch builds on reads back as it was.
        const std::vector<SheetBatch> batches = read_sheet_batches(sheet);
        QCOMPARE(batches.size(), size_t(2));
        QCOMPARE(batches[0].entries.size(), size_t(first.size()));
        QCOMPARE(batches[0].entries[1].error, CAPTURE_ERROR);
        QCOMPARE(batches[0].entries[4].flags, QStringList{"same as 50%.htm (100.0% alike)"});
    }

    // Every link names, percent-encoded, a picture in the folder, and every
    // picture has its link; nothing points outside the folder.
    void links_resolve_to_the_pictures()
    {
        const QStringList found = links(read_all(sheet));
        QVERIFY(!found.isEmpty());
        QSet<QString> targets;
        for (const QString &link : found) {
            QVERIFY2(!link.contains(QRegularExpression(QStringLiteral("[#?\\s/:<>&\"]"))) &&
                         link.toLatin1() == link.toUtf8(),
                     qPrintable(link));
            const QString file = QUrl::fromPercentEncoding(link.toLatin1());
            QVERIFY2(QFileInfo(out.filePath(file)).isFile(), qPrintable(file));
            targets << file;
        }
        const QStringList pictures = QDir(out.path()).entryList({"*.png"}, QDir::Files);
        QCOMPARE(targets, QSet<QString>(pictures.begin(), pictures.end()));
        QCOMPARE(pictures.size(), 8);
        QVERIFY(pictures.contains(QStringLiteral("#1(1).png")));
        QVERIFY(
            pictures.contains(QStringLiteral("b>.png"))); // "<b>x</b>" keeps what follows its "/"
    }

    void a_browser_renders_the_sheet()
    {
        const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (chromium.isEmpty()) {
            qInfo("SKIPPED: chromium is not installed (scripts/deps.sh browser)");
            QSKIP("chromium is not installed");
        }
        QTemporaryDir profile;
        QProcess browser;
        // Opened on its failed-or-flagged view, which only the page's script sets.
        const QString url =
            QUrl::fromLocalFile(sheet).toString(QUrl::FullyEncoded) + QStringLiteral("#doubtful");
        browser.start(chromium, {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                                 "--no-first-run", "--disable-background-networking",
                                 "--disable-component-update", "--disable-sync",
                                 "--user-data-dir=" + profile.path(), "--dump-dom", url});
        QVERIFY(browser.waitForFinished(120000));
        const QString dom = QString::fromUtf8(browser.readAllStandardOutput());
        QVERIFY2(browser.exitCode() == 0 && !dom.isEmpty(),
                 qPrintable(QString::fromUtf8(browser.readAllStandardError()).right(2000)));
        QVERIFY(dom.contains(QLatin1String("data-show=\"doubtful\"")));
        QCOMPARE(shown_names(dom), second + first);
        const QStringList rendered = links(dom), written = links(read_all(sheet));
        QCOMPARE(QSet<QString>(rendered.begin(), rendered.end()),
                 QSet<QString>(written.begin(), written.end()));
        QCOMPARE(dom.count(QLatin1String("loading=\"lazy\"")), 8);

        // The README's picture of a sheet comes from here:
        // KELVANE_SHEET_SCREENSHOT=docs/review-sheet.png build/tests/test_review_sheet
        const QString screenshot = qEnvironmentVariable("KELVANE_SHEET_SCREENSHOT");
        if (!screenshot.isEmpty()) {
            browser.start(chromium, {"--headless", "--no-sandbox", "--disable-gpu",
                                     "--no-first-run", "--hide-scrollbars",
                                     "--user-data-dir=" + profile.path(), "--window-size=1280,900",
                                     "--screenshot=" + QFileInfo(screenshot).absoluteFilePath(),
                                     QUrl::fromLocalFile(sheet).toString(QUrl::FullyEncoded)});
            QVERIFY(browser.waitForFinished(120000));
        }
    }
};

QTEST_MAIN(TestReviewSheet)
#include "test_review_sheet.moc"
