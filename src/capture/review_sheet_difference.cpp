/*
 * Shrinks the differences between two equally sized pictures to a coarse mask, one pixel for each
 * block, transparent except where something differs. The mask is built and encoded in memory
 * before the records folder is touched, so failed reads, unequal sizes or a failed encode leave
 * nothing on disk. Such failures come back as false with the reason in `why`.
 */
#include "capture/review_sheet_difference.h"

#include "capture/output_folder.h"
#include "capture/picture_compare.h"
#include "capture/whole_file.h"
#include "common/desktop_error.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>

#include <algorithm>
#include <cstdlib>
#include <exception>

namespace {

// A mask of at most this many blocks across: a few kilobytes whatever the
// screen.
constexpr int MAX_MASK_WIDTH = 480;

} // namespace

QImage difference_mask(const QImage &a, const QImage &b)
{
    if (a.isNull() || b.isNull() || a.size() != b.size())
        return {};
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    // Both divisions round up, so the mask stays within MAX_MASK_WIDTH and a partial block at the
    // edge still gets its pixel. A width of 3840 gives blocks of 8 and a mask 480 wide; 1000 gives
    // the minimum block of 4 and a mask 250 wide.
    const int block = std::max(4, (x.width() + MAX_MASK_WIDTH - 1) / MAX_MASK_WIDTH);
    const int mask_width = (x.width() + block - 1) / block;
    const int mask_height = (x.height() + block - 1) / block;
    QImage mask(mask_width, mask_height, QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    const QRgb mark = qRgba(255, 0, 64, 190);
    const auto differs = [](QRgb p, QRgb q) {
        return std::abs(qRed(p) - qRed(q)) > SAME_PICTURE_CHANNEL_TOLERANCE ||
               std::abs(qGreen(p) - qGreen(q)) > SAME_PICTURE_CHANNEL_TOLERANCE ||
               std::abs(qBlue(p) - qBlue(q)) > SAME_PICTURE_CHANNEL_TOLERANCE;
    };
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        // Several picture rows share one mask row, and marks are only ever set: a single differing
        // pixel marks its whole block.
        auto *m = reinterpret_cast<QRgb *>(mask.scanLine(row / block));
        for (int col = 0; col < x.width(); ++col)
            if (differs(p[col], q[col]))
                m[col / block] = mark;
    }
    return mask;
}

bool write_difference_mask(const QString &save_dir, const QString &file, const QString &previous,
                           const QString &mask_name, QString &why)
{
    const OutputFolder folder(save_dir);
    QImageReader first(folder.picture(file));
    QImageReader second(folder.picture(previous));
    const QImage a = first.read();
    const QImage b = second.read();
    if (a.isNull() || b.isNull()) {
        why = a.isNull() ? first.errorString() : second.errorString();
        return false;
    }
    const QImage mask = difference_mask(a, b);
    if (mask.isNull()) {
        // Both pictures were read by now, so a null mask comes from the size check.
        why = QStringLiteral("the pictures differ in size");
        return false;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!mask.save(&buffer, "PNG")) {
        why = QStringLiteral("the marks cannot be encoded");
        return false;
    }
    try {
        folder.make_records_dir();
        write_whole_file_replacing(folder.mask(mask_name), bytes);
    } catch (const std::exception &e) {
        why = error_text(e);
        return false;
    }
    return true;
}
