// Peak memory of a batch of 10,000 display names with a zero interval,
// started from the panel on the fake desktop, through to the end report.
// The fake's own call transcript is emptied as it goes and its record of
// commands keeps only the last, so the figure is the tool's: the worker, the
// panel's log, the records and the sheet, the PNG writes.

#include "bench_common.h"
#include "fake/FakeDesktop.h"
#include "fake/test_support.h"
#include "panel/KelvaneCaptureFrame.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>

int main(int argc, char **argv)
{
    use_offscreen_platform();
    QApplication app(argc, argv);
    const int count = argc > 1 ? atoi(argv[1]) : 10000;

    FakeDesktop desktop;
    desktop.add_process(40, QStringLiteral("kelvane.exe"));
    FakeWindowSetup window;
    window.pid = 40;
    window.title = QStringLiteral("Kelvane - Operator Station");
    window.rect = Rect{0, 0, 640, 400};
    window.maximized_rect = Rect{0, 0, 640, 400};
    const WindowHandle hwnd = desktop.add_window(window);
    desktop.add_uia_edit(hwnd, QString(), Rect{10, 370, 630, 390});
    // The record of commands keeps only what the screen shows: the figure
    // is the tool's, not the fake's.
    desktop.set_keeps_all_commands(false);
    std::atomic<int> calls{0};
    desktop.set_on_call([&](const QString &) {
        if (++calls % 2000 == 0)
            desktop.clear_transcript();
    });

    QTemporaryDir displays, base;
    KelvaneCaptureFrame panel(nullptr, desktop);
    panel.app_base_dir = base.path();
    panel.create_save_dir();
    panel.html_dir_edit->setText(displays.path());
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QStringLiteral("P%1.html").arg(i, 5, 10, QLatin1Char('0'));
    panel.html_listbox->addItems(names);
    panel.wait_seconds_edit->setText(QStringLiteral("0"));
    panel.auto_lock_command_box();

    const bool peak_reset = reset_peak_rss();
    const long rss_before = proc_status_kb("VmRSS");
    const long hwm_before = proc_status_kb("VmHWM");
    QElapsedTimer t;
    t.start();
    bool done = false;
    QEventLoop loop;
    // The GUI thread's longest time away from its event loop: a timer that
    // should fire every 10 ms, and the largest gap between two of its
    // ticks. Until the end report, which is a box the operator answers.
    QElapsedTimer tick;
    tick.start();
    qint64 longest_stall_ms = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { longest_stall_ms = std::max(longest_stall_ms, tick.restart()); });
    ticker.start();
    answer_next_modal([&](QWidget *w) {
        done = true;
        ticker.stop();
        longest_stall_ms = std::max(longest_stall_ms, tick.restart());
        if (auto *box = qobject_cast<QMessageBox *>(w))
            box->button(QMessageBox::No)->click();
        loop.quit();
    });
    panel.start_full_sequence();
    // Waits on the event loop, which sleeps until there is something to do.
    if (!done)
        loop.exec();
    const double seconds = t.nsecsElapsed() / 1e9;
    const long hwm_after = proc_status_kb("VmHWM");
    const long rss_after = proc_status_kb("VmRSS");
    const int saved = int(QDir(*panel.save_dir).entryList(QDir::Files).size());

    std::printf("Batch of %d names, interval 0, on the fake desktop: %.1f s, %d PNG files\n", count,
                seconds, saved);
    std::printf("  VmRSS before %ld kB, after %ld kB; VmHWM before %ld kB%s, after %ld kB\n",
                rss_before, rss_after, hwm_before, peak_reset ? " (reset)" : "", hwm_after);
    std::printf("  peak growth during the batch: %.1f MB; log lines: %d\n",
                (hwm_after - hwm_before) / 1024.0, panel.log_list->count());
    std::printf("  longest GUI-thread stall until the end report: %lld ms\n",
                static_cast<long long>(longest_stall_ms));
    return 0;
}
