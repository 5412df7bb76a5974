// Run control: Start, Pause, Resume, Stop, progress, the end report, the
// relock notice and closing during a batch.

#include "panel/KelvaneCaptureFrame.h"

#include "capture/CaptureWorker.h"
#include "scan/ScanWorker.h"

#include <QCloseEvent>

KelvaneCaptureFrame::~KelvaneCaptureFrame() = default; // TODO: never destroy a running worker
void KelvaneCaptureFrame::_retire_worker(std::unique_ptr<QThread> worker)
{
    _retired_workers.push_back(std::move(worker));
}
bool KelvaneCaptureFrame::_capture_running() const
{
    return capture_thread && capture_thread->isRunning();
}
bool KelvaneCaptureFrame::_scan_running() const
{
    return scan_thread && scan_thread->isRunning();
}
void KelvaneCaptureFrame::start_full_sequence() {}
void KelvaneCaptureFrame::pause_action() {}
void KelvaneCaptureFrame::resume_action() {}
void KelvaneCaptureFrame::stop_autotune_action() {}
void KelvaneCaptureFrame::on_progress_update(int, int) {}
void KelvaneCaptureFrame::on_capture_finished(int, int, bool) {}
void KelvaneCaptureFrame::on_worker_relock_needed() {}
void KelvaneCaptureFrame::closeEvent(QCloseEvent *event)
{
    event->accept();
}
