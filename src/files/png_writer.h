#pragma once

#include <QImage>
#include <QString>

// Writes the image as a truecolour 8-bit PNG without alpha (colour type 2),
// of the image's exact size. Throws DesktopError on failure.
void write_png_rgb(const QImage &image, const QString &path);
