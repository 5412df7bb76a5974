#include "capture/png_writer.h"

void write_png_rgb(const QImage &, const QString &) {}
