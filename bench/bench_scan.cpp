// From Rescan to a filled display list on a folder of 100,000 entries, half
// of them display files, against listing and sorting the same folder in a
// plain loop. The scan's rule of a 1 ms pause whenever its count of display
// names stands at a multiple of 200 is counted on the folder's own order and
// reported apart, so the figure is given with and without those pauses.

#include "bench_common.h"
#include "panel/KelvaneCaptureFrame.h"
#include "scan/ScanWorker.h"
#include "target/NullDesktopOperations.h"

#include <QApplication>
#include <QAbstractItemModel>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <filesystem>

namespace {

bool is_display(const QString &name)
{
    return name.endsWith(QLatin1String(".html"), Qt::CaseInsensitive) ||
           name.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive);
}

// The folder in its own order, the way the scan walks it.
QStringList listing(const QString &folder)
{
    QStringList names;
    for (const auto &entry :
         std::filesystem::directory_iterator(QFile::encodeName(folder).toStdString()))
        names << QFile::decodeName(entry.path().filename().c_str());
    return names;
}

int mandated_pauses(const QStringList &order)
{
    int found = 0, pauses = 0;
    for (const QString &name : order) {
        if (is_display(name))
            ++found;
        if (found % 200 == 0)
            ++pauses;
    }
    return pauses;
}

double msleep1_cost_ms()
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 200; ++i)
        QThread::msleep(1);
    return t.nsecsElapsed() / 1e6 / 200;
}

} // namespace

int main(int argc, char **argv)
{
    use_offscreen_platform();
    QApplication app(argc, argv);
    const int entries = argc > 1 ? atoi(argv[1]) : 100000;
    const int reps = argc > 2 ? std::max(1, atoi(argv[2])) : 3;

    QTemporaryDir dir;
    for (int i = 0; i < entries; ++i) {
        const QString name =
            i % 2 ? QStringLiteral("P%1.html").arg(i) : QStringLiteral("data%1.bin").arg(i);
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot create %s\n", qPrintable(name));
            return 1;
        }
    }
    const QStringList order = listing(dir.path());
    const int pauses = mandated_pauses(order);
    const double pause_ms = msleep1_cost_ms();

    NullDesktopOperations desktop;
    KelvaneCaptureFrame panel(nullptr, desktop);
    panel.html_dir_edit->setText(dir.path());

    std::vector<double> ours, plain;
    for (int r = 0; r < reps; ++r) {
        QElapsedTimer t;
        t.start();
        // Waits on the event loop for the rows, without spinning: on one
        // CPU a spinning wait takes the time of the scan it measures.
        QEventLoop loop;
        const QMetaObject::Connection filled = QObject::connect(
            panel.html_listbox->model(), &QAbstractItemModel::rowsInserted, &loop, [&] {
                if (panel.html_listbox->count() == entries / 2)
                    loop.quit();
            });
        panel.refresh_html_list();
        if (panel.html_listbox->count() != entries / 2)
            loop.exec();
        QObject::disconnect(filled);
        ours.push_back(t.nsecsElapsed() / 1e6);

        t.restart();
        QStringList names;
        for (const QString &name : listing(dir.path())) {
            if (is_display(name))
                names << name;
        }
        std::sort(names.begin(), names.end());
        plain.push_back(t.nsecsElapsed() / 1e6);
        if (names.size() != entries / 2)
            return 1;
    }
    // The part of the Rescan that is the list widget taking the rows.
    std::vector<double> fill;
    for (int r = 0; r < reps; ++r) {
        QListWidget list;
        QStringList rows;
        for (int i = 0; i < panel.html_listbox->count(); ++i)
            rows << panel.html_listbox->item(i)->text();
        QElapsedTimer t;
        t.start();
        list.addItems(rows);
        fill.push_back(t.nsecsElapsed() / 1e6);
    }
    // The worker alone, from start to the end of its thread.
    std::vector<double> worker_alone;
    for (int r = 0; r < reps; ++r) {
        ScanWorker worker(dir.path());
        QElapsedTimer t;
        t.start();
        worker.start();
        worker.wait();
        worker_alone.push_back(t.nsecsElapsed() / 1e6);
    }
    const double gross = median(ours), base = median(plain);
    const double slept = pauses * pause_ms;
    std::printf("Rescan of %d entries (%d display files), median of %d runs\n", entries,
                entries / 2, reps);
    std::printf("  Rescan to filled list: %.1f ms; plain list+filter+sort: %.1f ms\n", gross, base);
    std::printf("  mandated 1 ms pauses: %d, at %.3f ms each = %.1f ms\n", pauses, pause_ms, slept);
    std::printf("  ratio gross: %.2f   ratio net of the pauses: %.2f\n", gross / base,
                (gross - slept) / base);
    std::printf(
        "  of which the scan thread alone: %.1f ms, filling the list widget alone: %.1f ms\n",
        median(worker_alone), median(fill));
    return 0;
}
