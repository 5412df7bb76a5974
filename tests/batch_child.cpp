// A copy of the tool on the fake desktop in a process of its own, for the
// tests that end it at chosen moments of a batch (as the Task Manager, a
// crash or a power cut would) and start it again.
//   batch_child run FOLDER COUNT [STALL]   a batch of P1.html..PCOUNT.html into
//       FOLDER; with STALL, once STALL names are decided it says "stalled"
//       and waits to be ended
//   batch_child continue FOLDER COUNT      the same list continued in FOLDER
// Says "done" when the batch has ended.

#include "batch_scene.h"
#include "fake/test_support.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>

#include <atomic>
#include <cstdio>
#include <thread>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    const QString mode = args.at(1);
    const QString folder = args.at(2);
    const int count = args.at(3).toInt();
    const int stall = args.size() > 4 ? args.at(4).toInt() : -1;

    KelvaneDesktop k;
    k.desktop.set_maximized_rect(k.hwnd, Rect{0, 0, 400, 300});
    std::atomic<int> enters{0};
    k.desktop.set_on_call([&](const QString &line) {
        // The Enter of name STALL + 1: every name before it is decided.
        if (stall < 0 || line != QLatin1String("keybd_event(VK_RETURN,down)") || ++enters <= stall)
            return;
        std::printf("stalled\n");
        std::fflush(stdout);
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    });
    KelvaneCaptureFrame panel(nullptr, k.desktop);
    // Start asks for a display folder that exists; the names come from the
    // list alone. A process that is ended leaves no folder of its own.
    panel.html_dir_edit->setText(QDir::tempPath());
    for (int i = 1; i <= count; ++i)
        panel.html_listbox->addItem(QStringLiteral("P%1.html").arg(i));
    panel.wait_seconds_edit->setText(QStringLiteral("0"));
    panel.auto_lock_command_box();
    if (mode == QLatin1String("continue"))
        panel.continue_in_folder(folder);
    else
        panel.save_dir = folder;

    std::printf("started\n");
    std::fflush(stdout);
    bool done = false;
    answer_next_modal([&](QWidget *w) {
        done = true;
        // The end report, or the word that nothing is left to continue.
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            if (QAbstractButton *no = box->button(QMessageBox::No))
                no->click();
            else
                box->accept();
        }
    });
    panel.start_full_sequence();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    std::printf("done\n");
    std::fflush(stdout);
    return 0;
}
