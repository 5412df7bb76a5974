#include "capture/CaptureWorker.h"

ManualResetEvent::ManualResetEvent(bool initially_set) : set_(initially_set) {}
void ManualResetEvent::set() {}
void ManualResetEvent::clear() {}
bool ManualResetEvent::is_set() const
{
    return set_;
}
void ManualResetEvent::wait() {}

CaptureWorker::CaptureWorker(const QStringList &files, const QString &save_dir, double wait_seconds,
                             bool include_ext, bool press_enter, KelvaneCaptureFrame *parent_logic)
    : files(files), save_dir(save_dir), wait_seconds(wait_seconds), include_ext(include_ext),
      press_enter(press_enter), logic(parent_logic)
{
}
void CaptureWorker::pause() {}
void CaptureWorker::resume() {}
bool CaptureWorker::_ensure_kelvane_ready()
{
    return false;
}
void CaptureWorker::run() {}
