#pragma once

#include <QWidget>

class DesktopOperations;
class KelvaneCaptureFrame;

// The only top-level window: a fixed title, 850 x 650, the panel filling it.
class KelvaneCaptureApp : public QWidget
{
    Q_OBJECT

public:
    explicit KelvaneCaptureApp(DesktopOperations &desktop);

    KelvaneCaptureFrame *frame = nullptr;

    // After the event loop has returned `exit_code`: lets the workers end,
    // and when one is still stuck in a platform call after a short while
    // (a Kelvane that stopped answering), ends the process at once instead:
    // it must neither linger nor see the panel and the desktop destroyed
    // under it. Returns only when nothing runs any more.
    void finish(int exit_code);
    // How long finish lets the workers end. The close has already waited
    // up to KelvaneCaptureFrame::CLOSE_WAIT_MS for the batch: a stuck worker
    // holds the process up for 1.4 s after the user's Yes at most.
    static constexpr int WORKERS_END_LIMIT_MS = 400;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    DesktopOperations &desktop_;
};
