// What one look at the Kelvane window costs while capturing when still, on
// the system it runs on: 50 grabs of a 1280x1024 rectangle of the screen
// through the desktop seam, and the watch's comparison of each with the one
// before, on its reduced copy. A Windows program (the real seam);
// scripts/test-windows.sh runs it under Wine in each round. `bench_grab FILE`
// writes the figure to FILE as well, because a program's output may not
// reach the terminal under Wine.

#include "capture/display_watch.h"
#include "target/DesktopOperations.h"

#include "bench_common.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char *argv[])
{
    const CapabilityFlags flags = probe_system_capabilities();
    QCoreApplication app(argc, argv);
    const std::unique_ptr<DesktopOperations> desktop = make_system_desktop_operations(flags);

    constexpr int looks = 50;
    constexpr int width = 1280;
    constexpr int height = 1024;
    std::vector<double> grabs, compares;
    QImage before;
    for (int i = 0; i < looks; ++i) {
        QElapsedTimer t;
        t.start();
        const QImage picture = desktop->grab_screen_rect(0, 0, width, height);
        grabs.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        t.restart();
        QImage reduced = reduced_for_watch(picture);
        if (!before.isNull())
            differ_as_displays(reduced, before, {});
        compares.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        before = std::move(reduced);
    }
    std::sort(grabs.begin(), grabs.end());
    std::sort(compares.begin(), compares.end());
    char text[200];
    std::snprintf(text, sizeof text,
                  "%d looks at %dx%d: grab through the seam median %.1f ms (longest %.1f ms), "
                  "reduced copy and comparison median %.2f ms\n",
                  looks, width, height, grabs[looks / 2], grabs.back(), compares[looks / 2]);
    return report_figure(QByteArray(text), argc, argv) ? 0 : 1;
}
