// What reading the command box back costs a good entry, on the fake desktop.
// A good entry's time is its fixed pauses plus its platform calls; the
// read-back adds one call and no pause. Measured for both lock paths: the
// entry's pauses (the fake's clock) and its wall time, against the entry as
// it was before the read-back: on the element path an element without a
// value (the call answers "none", nothing is compared), on the Win32 path a
// lock without the Edit's handle (the click at the recorded point, no read).
// Then the desktop's looks that every name adds, on this system's own
// desktop: built for Windows, this is the figure under Wine or on Windows.

#include "bench_common.h"
#include "fake/FakeDesktop.h"
#include "panel/KelvaneCaptureFrame.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <memory>

namespace {

struct Figures {
    double pauses_ms = 0; // virtual: the fixed pauses of one entry
    double wall_us = 0;   // median wall time of one entry's calls
    double read_us = 0;   // median wall time of one read-back call alone
};

Figures measure(bool uia, bool checked, int entries)
{
    FakeDesktop desktop;
    desktop.add_process(40, QStringLiteral("kelvane.exe"));
    const WindowHandle hwnd =
        desktop.add_window(40, QStringLiteral("Kelvane"), Rect{0, 0, 1000, 800});
    const WindowHandle edit = desktop.add_child(hwnd, QStringLiteral("Edit"), {10, 760, 990, 790});
    desktop.add_uia_edit(hwnd, QString(), {10, 760, 990, 790}, edit);
    if (uia && !checked)
        desktop.set_box_mode(FakeBoxMode::TextUnreadable);
    // Only the time counts here: the transcript is not kept.
    desktop.set_on_call([&](const QString &) {});

    KelvaneCaptureFrame panel(nullptr, desktop);
    UiaElementPtr element;
    if (uia)
        element = desktop.uia_edit_descendants(desktop.uia_connect(hwnd, 3)).at(0);
    {
        KelvaneCaptureFrame::LockSnapshot lock{hwnd, 500, 775, {}};
        if (element)
            lock.command_box = element;
        else if (checked)
            lock.command_box = KelvaneCaptureFrame::CommandEditWindow{edit};
        panel._publish_lock(std::move(lock));
    }

    std::vector<double> walls, reads;
    double pauses = 0;
    for (int i = 0; i < entries; ++i) {
        const QString name = QStringLiteral("P%1.html").arg(i);
        const double before = desktop.now();
        QElapsedTimer t;
        t.start();
        panel.click_and_type_to_command_worker(name, true);
        walls.push_back(t.nsecsElapsed() / 1e3);
        pauses = (desktop.now() - before) * 1000.0;
        if (checked) {
            t.restart();
            if (uia)
                desktop.uia_value(element, 1.0);
            else
                desktop.get_edit_text(edit, 1.0);
            reads.push_back(t.nsecsElapsed() / 1e3);
        }
        desktop.clear_transcript();
    }
    return Figures{pauses, median(walls), reads.empty() ? 0.0 : median(reads)};
}

// What the desktop's looks cost a name on this system's own desktop (the
// Windows one when built for Windows: under Wine or on Windows; elsewhere the
// null one): one before the entry, one before and one after the grab, and
// once per lock the integrity comparison with a process (this one).
void measure_session_probes(int names)
{
    const std::unique_ptr<DesktopOperations> desktop =
        make_system_desktop_operations(probe_system_capabilities());
    std::vector<double> looks;
    int away = 0;
    for (int i = 0; i < names; ++i) {
        QElapsedTimer t;
        t.start();
        for (int look = 0; look < 3; ++look)
            away += !desktop->desktop_availability().available;
        looks.push_back(t.nsecsElapsed() / 1e3);
    }
    QElapsedTimer t;
    t.start();
    const IntegrityOrder order =
        desktop->process_integrity_order(std::uint32_t(QCoreApplication::applicationPid()));
    const double compare_us = t.nsecsElapsed() / 1e3;
    std::printf("desktop looks on this system's desktop: %.1f us per name (3 looks, median of "
                "%d names, %d found it away); integrity comparison %.1f us (%s)\n",
                median(looks), names, away, compare_us,
                order == IntegrityOrder::NotHigher ? "not higher"
                : order == IntegrityOrder::Higher  ? "higher"
                                                   : "unknown");
}

} // namespace

int main(int argc, char **argv)
{
    use_offscreen_platform();
    QApplication app(argc, argv);
    const int entries = argc > 1 ? atoi(argv[1]) : 2000;
    std::printf("%d good entries per row, fake desktop; pauses on its clock, wall time real\n",
                entries);
    for (bool uia : {true, false}) {
        const Figures checked = measure(uia, true, entries);
        const Figures unchecked = measure(uia, false, entries);
        std::printf("%s: pauses %.0f ms checked / %.0f ms before (added %.0f ms); "
                    "calls %.1f us / %.1f us per entry; one read-back %.1f us\n",
                    uia ? "element (UIA)" : "Edit window (Win32)", checked.pauses_ms,
                    unchecked.pauses_ms, checked.pauses_ms - unchecked.pauses_ms, checked.wall_us,
                    unchecked.wall_us, checked.read_us);
    }
    measure_session_probes(entries);
    return 0;
}
