/*
 * Reduces the pixels that differ between two pictures to a small, mostly transparent image, which
 * is encoded as PNG in memory and only then written to disk, with failures handed back as false
 * and a reason in `why`.
 */
#include "sheet/review_sheet_difference.h"

#include "records/output_folder.h"
#include "sheet/picture_compare.h"
#include "files/whole_file.h"
#include "common/desktop_error.h"

#include <QBuffer>
#include <QDir>

#include <algorithm>
#include <exception>

namespace {

// A mask of at most this many blocks across: a few kilobytes whatever the
// screen.
constexpr int MAX_MASK_WIDTH = 480;

} // namespace

QImage difference_mask(const QImage &a, const QImage &b, const std::vector<QRect> &left_out)
{
    if (a.isNull() || b.isNull() || a.size() != b.size())
        return {};
    // Rounding up keeps the mask within MAX_MASK_WIDTH: a width of 2560 gives blocks of 6 and a
    // mask 427 wide, while 1920 or less stays at the minimum of 4.
    const int block = std::max(4, (a.width() + MAX_MASK_WIDTH - 1) / MAX_MASK_WIDTH);
    const int mask_width = (a.width() + block - 1) / block;
    const int mask_height = (a.height() + block - 1) / block;
    QImage mask(mask_width, mask_height, QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    const QRgb mark = qRgba(255, 0, 64, 190);
    for_each_differing(a, b, left_out, SAME_PICTURE_CHANNEL_TOLERANCE, [&](int x, int y) {
        // The sizes above were rounded up, so a partial block at the right or bottom edge still
        // has its mask pixel. One differing pixel marks its whole block, and repeats rewrite the
        // same value.
        reinterpret_cast<QRgb *>(mask.scanLine(y / block))[x / block] = mark;
    });
    return mask;
}

bool write_difference_mask(const QString &save_dir, const QImage &picture, const QImage &previous,
                           const std::vector<QRect> &left_out, const QString &mask_name,
                           QString &why)
{
    const QImage mask = difference_mask(picture, previous, left_out);
    if (mask.isNull()) {
        why = QStringLiteral("the pictures differ in size");
        return false;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A failed encoding returns before the records folder is made.
    if (!mask.save(&buffer, "PNG")) {
        why = QStringLiteral("the marks cannot be encoded");
        return false;
    }
    try {
        const OutputFolder folder(save_dir);
        folder.make_records_dir();
        write_whole_file_replacing(folder.mask(mask_name), bytes);
    } catch (const std::exception &e) {
        why = error_text(e);
        return false;
    }
    return true;
}
