// How long a pause of 1 ms through the desktop seam lasts on the system it
// runs on: 1,000 of them, each timed on the seam's own clock. A Windows
// program (the real seam); scripts/test-windows.sh runs it under Wine in each
// round. `bench_pauses FILE` writes the figure to FILE as well, because a
// program's output may not reach the terminal under Wine.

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

    constexpr int pauses = 1000;
    std::vector<double> lengths;
    lengths.reserve(pauses);
    QElapsedTimer all;
    all.start();
    for (int i = 0; i < pauses; ++i) {
        const double before = desktop->monotonic_seconds();
        desktop->sleep_seconds(0.001);
        lengths.push_back((desktop->monotonic_seconds() - before) * 1000.0);
    }
    const double total = static_cast<double>(all.nsecsElapsed()) / 1e6;
    std::sort(lengths.begin(), lengths.end());
    char text[200];
    std::snprintf(text, sizeof text,
                  "%d pauses of 1 ms through the seam: %.0f ms in all; each: median %.2f ms, "
                  "99th percentile %.2f ms, longest %.2f ms\n",
                  pauses, total, lengths[pauses / 2], lengths[pauses * 99 / 100], lengths.back());
    return report_figure(QByteArray(text), argc, argv) ? 0 : 1;
}
