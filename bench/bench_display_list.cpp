// The display list with 50,000 names, one in a hundred of them 216
// characters long: filling it as a finished scan does, up to the first
// paint, then scrolling to the end and resizing the window. Rows measured
// each on their own (what the panel does, so long names show whole) against
// uniform rows (every row as wide as the first, long names cut).

#include "app/KelvaneCaptureApp.h"
#include "bench_common.h"
#include "panel/KelvaneCaptureFrame.h"
#include "target/NullDesktopOperations.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QScrollBar>

#include <cstdio>

namespace {

QStringList display_names(int count)
{
    QString longest;
    while (longest.size() < 211)
        longest += QStringLiteral("Unit 7 Boiler Feed Pump B ");
    longest = longest.left(211);
    QStringList names;
    names.reserve(count);
    for (int i = 0; i < count; ++i)
        names << (i % 100 == 50 ? QStringLiteral("%1%2.html").arg(longest).arg(i % 10)
                                : QStringLiteral("P%1.html").arg(i, 6, 10, QLatin1Char('0')));
    return names;
}

void settle(QListWidget *list)
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    list->viewport()->repaint();
}

struct Figures {
    std::vector<double> fill, scroll, resize;
};

void run_once(KelvaneCaptureApp &window, const QStringList &names, Figures &f)
{
    KelvaneCaptureFrame &panel = *window.frame;
    QListWidget *list = panel.html_listbox;
    panel.on_scan_finished({QStringLiteral("x.html")});
    window.resize(850, 650);
    settle(list);

    QElapsedTimer t;
    t.start();
    panel.on_scan_finished(names);
    settle(list);
    f.fill.push_back(t.nsecsElapsed() / 1e6);

    t.restart();
    list->scrollToBottom();
    list->horizontalScrollBar()->setValue(list->horizontalScrollBar()->maximum());
    settle(list);
    f.scroll.push_back(t.nsecsElapsed() / 1e6);

    t.restart();
    window.resize(700, 600);
    settle(list);
    f.resize.push_back(t.nsecsElapsed() / 1e6);
}

} // namespace

int main(int argc, char **argv)
{
    use_offscreen_platform();
    QApplication app(argc, argv);
    const int count = argc > 1 ? atoi(argv[1]) : 50000;
    const int reps = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    const QStringList names = display_names(count);

    NullDesktopOperations desktop;
    KelvaneCaptureApp window(desktop);
    window.show();
    QListWidget *list = window.frame->html_listbox;

    Figures ours, uniform;
    for (int r = 0; r < reps; ++r) {
        list->setUniformItemSizes(false);
        run_once(window, names, ours);
        const int reach = list->horizontalScrollBar()->maximum();
        list->setUniformItemSizes(true);
        run_once(window, names, uniform);
        if (r == 0)
            std::printf("sideways scroll range: %d px per-row sizes, %d px uniform rows\n", reach,
                        list->horizontalScrollBar()->maximum());
    }
    std::printf("Display list of %d names, median of %d runs (ms)\n", count, reps);
    std::printf("  %-28s %10s %10s\n", "", "per-row", "uniform");
    std::printf("  %-28s %10.1f %10.1f\n", "fill to first paint", median(ours.fill),
                median(uniform.fill));
    std::printf("  %-28s %10.1f %10.1f\n", "scroll to the last row", median(ours.scroll),
                median(uniform.scroll));
    std::printf("  %-28s %10.1f %10.1f\n", "resize the window", median(ours.resize),
                median(uniform.resize));
    return 0;
}
