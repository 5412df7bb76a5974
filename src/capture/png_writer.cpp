/*
 * Writes a picture as an RGB PNG without alpha that takes its final name only when complete. The
 * picture is brought to 32-bit pixels, encoded into a QSaveFile by libspng or Qt's own writer, as
 * the build chose, and then committed. Detected failures are thrown as DesktopError; one thrown
 * before the commit lets QSaveFile drop its temporary file, so what stood at the path stays.
 */
#include "capture/png_writer.h"

#include "target/DesktopOperations.h"

#include <QSaveFile>

#ifdef KELVANE_HAVE_SPNG
#include <spng.h>

#include <cstdint>
#include <vector>
#else
#include <QImageWriter>
#endif

namespace {

// The libspng encoder reads scan lines as QRgb, four bytes a pixel, so other layouts must be
// converted first. ARGB32 may pass as it is: both encoders drop the alpha.
QImage as_rgb32(const QImage &image)
{
    if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32)
        return image;
    return image.convertToFormat(QImage::Format_RGB32);
}

// The file appears under its final name only once it is complete, so a
// failed write never leaves a truncated picture behind.
void open_for_writing(QSaveFile &file)
{
    if (!file.open(QIODevice::WriteOnly))
        throw DesktopError(file.errorString());
}

// An earlier failed write surfaces here too: QSaveFile remembers it and refuses the rename.
void commit(QSaveFile &file)
{
    if (!file.commit())
        throw DesktopError(file.errorString());
}

#ifdef KELVANE_HAVE_SPNG

// Frees the encoder also when a row throws halfway; it owns the context, so it must not be copied.
struct SpngContext {
    spng_ctx *ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    ~SpngContext() { spng_ctx_free(ctx); }
};

void check(int rc, const char *what)
{
    // SPNG_EOI is no failure: the last row of a progressive encode answers with it.
    if (rc != 0 && rc != SPNG_EOI)
        throw DesktopError(QStringLiteral("PNG %1: %2")
                               .arg(QLatin1String(what), QString::fromUtf8(spng_strerror(rc))));
}

int write_to_file(spng_ctx *, void *user, void *data, size_t length)
{
    auto *file = static_cast<QSaveFile *>(user);
    const qint64 wanted = static_cast<qint64>(length);
    // A short write counts as failed, which ends the encode with SPNG_IO_ERROR.
    return file->write(static_cast<const char *>(data), wanted) == wanted ? 0 : SPNG_IO_ERROR;
}

void encode(const QImage &image, QSaveFile &file)
{
    SpngContext png;
    if (!png.ctx)
        throw DesktopError(QStringLiteral("PNG encoder: out of memory"));
    check(spng_set_png_stream(png.ctx, write_to_file, &file), "stream");

    spng_ihdr ihdr{};
    ihdr.width = static_cast<uint32_t>(image.width());
    ihdr.height = static_cast<uint32_t>(image.height());
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    check(spng_set_ihdr(png.ctx, &ihdr), "header");
    // Screens are mostly flat areas and straight edges: the fastest zlib
    // level with the UP filter alone keeps files within a few percent of
    // the best size at a fraction of the time.
    check(spng_set_option(png.ctx, SPNG_IMG_COMPRESSION_LEVEL, 1), "level");
    check(spng_set_option(png.ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP), "filter");
    // With PROGRESSIVE and no buffer this call only starts the encode; the rows follow below, and
    // FINALIZE closes the PNG after the last one.
    check(spng_encode_image(png.ctx, nullptr, 0, SPNG_FMT_PNG,
                            SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE),
          "encode");

    const int width = image.width();
    // One buffer serves all rows, three bytes a pixel: 1920 pixels take 5760 bytes.
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    for (int y = 0; y < image.height(); ++y) {
        const auto *src = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        uint8_t *dst = row.data();
        for (int x = 0; x < width; ++x) {
            const QRgb p = src[x];
            dst[0] = static_cast<uint8_t>(qRed(p));
            dst[1] = static_cast<uint8_t>(qGreen(p));
            dst[2] = static_cast<uint8_t>(qBlue(p));
            dst += 3;
        }
        const int rc = spng_encode_row(png.ctx, row.data(), row.size());
        // Tested before check(), whose text would name only a general I/O error, while the file
        // knows the actual cause.
        if (rc == SPNG_IO_ERROR)
            throw DesktopError(file.errorString());
        check(rc, "row");
    }
}

#else

void encode(const QImage &image, QSaveFile &file)
{
    QImageWriter writer(&file, "png");
    // Qt maps quality to the zlib level; 90 and above store uncompressed.
    writer.setQuality(80);
    if (!writer.write(image.convertToFormat(QImage::Format_RGB888)))
        throw DesktopError(writer.errorString());
}

#endif

} // namespace

void write_png_rgb(const QImage &image, const QString &path)
{
    // Refused before the file is opened, so an empty picture creates nothing on disk.
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        throw DesktopError(QStringLiteral("Empty image"));
    const QImage rgb = as_rgb32(image);
    QSaveFile file(path);
    open_for_writing(file);
    encode(rgb, file);
    commit(file);
}
