// The review sheet over a run of several large batches: each batch's time
// and peak memory to write the sheet, which should not grow with the
// batches before it. Each batch is recorded as the tool records it, a line
// as each name is decided (after the list of its names), and its part is
// drawn from those records at its end; the appends and the end are timed
// apart.
//   bench_review_sheet [names per batch = 10000] [batches = 4]
// With --sheet, writes one batch's sheet of that many cards into a folder
// with a thumbnail-sized picture for each, and keeps it, for the browser's
// timing (bench/bench_sheet_browser.js):
//   bench_review_sheet --sheet <folder> [cards = 5000]

#include "bench_common.h"
#include "records/batch_recorder.h"
#include "records/output_folder.h"
#include "sheet/review_sheet.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QColor>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

// A batch as a long run leaves it: mostly saved pictures, some failures and
// doubts, names of a plant's usual length.
SheetBatch batch_of(int count, int number)
{
    SheetBatch batch;
    batch.language = number % 2 ? QStringLiteral("zh_CN") : QStringLiteral("en_US");
    batch.started = QDateTime::currentDateTime();
    batch.ended = batch.started.addSecs(count);
    batch.waits.push_back(
        SheetWait{batch.started.addSecs(60), 42.0, QStringLiteral("Desktop locked"), {}});
    batch.entries.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        SheetEntry &e = batch.entries[size_t(i)];
        e.name = QStringLiteral("Unit%1_Area%2_Pump station overview.html")
                     .arg(number)
                     .arg(i, 5, 10, QLatin1Char('0'));
        if (i % 50 == 7) {
            e.outcome = SheetEntry::Outcome::TypeFailed;
            e.error = QStringLiteral("Kelvane did not take the name");
        } else if (i % 50 == 19) {
            e.outcome = SheetEntry::Outcome::CaptureFailed;
            e.error = QStringLiteral("No space left on device");
        } else {
            e.outcome = SheetEntry::Outcome::Saved;
            e.file = QFileInfo(e.name).completeBaseName() + QStringLiteral(".png");
            e.width = 1920;
            e.height = 1040;
            if (i % 25 == 3)
                e.flags << QStringLiteral("same as Unit%1_Area%2.html (99.6% alike)")
                               .arg(number)
                               .arg(i - 1);
        }
    }
    return batch;
}

} // namespace

// A sheet of `count` cards in `folder`, each saved picture on disk (small,
// so that the folder is quick to make; the thumbnails are drawn at their
// size all the same).
int write_sheet_for_browser(const QString &folder, int count)
{
    QDir().mkpath(folder);
    const SheetBatch batch = batch_of(count, 1);
    QImage picture(480, 260, QImage::Format_RGB32);
    picture.fill(QColor(20, 60, 120));
    const QString first = QDir(folder).filePath(QStringLiteral("first.png"));
    if (!picture.save(first))
        return 1;
    QStringList names;
    for (const SheetEntry &e : batch.entries) {
        names << e.name;
        if (!e.file.isEmpty())
            QFile::copy(first, QDir(folder).filePath(e.file));
    }
    QFile::remove(first);
    BatchRecorder recorder(OutputFolder(folder), batch.language, count, BatchKind::Fresh);
    recorder.listed(names);
    for (const SheetEntry &e : batch.entries)
        recorder.decided(e);
    recorder.end(batch.ended, false, {});
    const SheetWritten written =
        rebuild_review_sheet(folder, batch.language, {recorder.number()}, false);
    std::printf("%s: %d cards, %.1f MB\n", qPrintable(written.path), count,
                QFileInfo(written.path).size() / 1048576.0);
    return 0;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 2 && QByteArray(argv[1]) == "--sheet")
        return write_sheet_for_browser(QString::fromLocal8Bit(argv[2]),
                                       argc > 3 ? std::atoi(argv[3]) : 5000);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int batches = argc > 2 ? std::atoi(argv[2]) : 4;
    QTemporaryDir out;

    std::printf("Review sheet, %d batches of %d names into one folder\n", batches, count);
    double first = 0;
    for (int b = 1; b <= batches; ++b) {
        const SheetBatch batch = batch_of(count, b);
        QStringList names; // the worker's list, which the tool holds anyway
        for (const SheetEntry &e : batch.entries)
            names << e.name;
        const bool peak_reset = reset_peak_rss();
        const long hwm_before = proc_status_kb("VmHWM");
        QElapsedTimer t;
        t.start();
        BatchRecorder recorder(OutputFolder(out.path()), batch.language, count, BatchKind::Fresh);
        recorder.listed(names);
        for (const SheetWait &w : batch.waits)
            recorder.waited(w);
        for (const SheetEntry &e : batch.entries)
            recorder.decided(e);
        const double appends = t.nsecsElapsed() / 1e9;
        t.restart();
        recorder.end(batch.ended, false, {});
        const SheetWritten written =
            rebuild_review_sheet(out.path(), batch.language, {recorder.number()}, false);
        const double seconds = t.nsecsElapsed() / 1e9;
        const long hwm_after = proc_status_kb("VmHWM");
        if (b == 1)
            first = seconds;
        std::printf("  batch %d: records appended in %.3f s (%.1f us a name); sheet at the end "
                    "%.3f s (%.2fx the first), peak growth %.1f MB%s, sheet %.1f MB%s\n",
                    b, appends, appends * 1e6 / count, seconds, seconds / first,
                    (hwm_after - hwm_before) / 1024.0, peak_reset ? "" : " (peak not reset)",
                    QFileInfo(written.path).size() / 1048576.0,
                    written.problems.isEmpty() ? "" : " (problems)");
    }
    // What the Redo button asks at a batch's end (in the worker, off the
    // GUI thread), and the whole run that Continue and Redo read.
    const OutputFolder folder(out.path());
    QElapsedTimer t;
    t.start();
    const bool doubtful = folder.run_has_failed_or_flagged();
    const double ask_ms = t.nsecsElapsed() / 1e6;
    t.restart();
    const RunFolder run = folder.read_run();
    const double run_ms = t.nsecsElapsed() / 1e6;
    std::printf("  the run has failed or flagged names (%s): %.1f ms; the whole run read "
                "(%zu pictures, %lld failed or flagged): %.1f ms\n",
                doubtful ? "yes" : "no", ask_ms, run.pictures.size(),
                static_cast<long long>(run.failed_or_flagged.size()), run_ms);
    return 0;
}
