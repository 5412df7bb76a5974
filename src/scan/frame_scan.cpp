// The panel's side of the display folder scan.

#include "panel/KelvaneCaptureFrame.h"

#include "scan/ScanWorker.h"

void KelvaneCaptureFrame::refresh_html_list() {}
void KelvaneCaptureFrame::on_scan_finished(const QStringList &) {}
