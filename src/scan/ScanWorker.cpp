#include "scan/ScanWorker.h"

ScanWorker::ScanWorker(const QString &folder) : folder(folder) {}
void ScanWorker::run() {}
