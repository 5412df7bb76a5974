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

protected:
    void closeEvent(QCloseEvent *event) override;
};
