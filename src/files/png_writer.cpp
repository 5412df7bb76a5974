#include "files/png_writer.h"

#include "files/whole_file.h"
#include "common/desktop_error.h"

#ifdef KELVANE_HAVE_ZLIB
#ifdef KELVANE_QT_ZLIB
#include <QtZlib/zlib.h> // Qt Core's own, with its z_ names
#else
#include <zlib.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>
#else
#include <QBuffer>
#include <QImageWriter>
#endif

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sched.h>
#endif

namespace {

QImage as_rgb32(const QImage &image)
{
    if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32)
        return image;
    return image.convertToFormat(QImage::Format_RGB32);
}

#ifdef KELVANE_HAVE_ZLIB

// One zlib stream compressed in horizontal strips on several threads, as
// pigz does: each strip is raw deflate ending on a byte boundary (a sync
// flush), so the strips concatenate into one valid stream behind a single
// zlib header and the Adler-32 of all the filtered rows.

constexpr int kMaxStrips = 8;
constexpr int kMinRowsPerStrip = 64;
constexpr size_t kBatchBytes = 256 * 1024;
constexpr size_t kMaxChunk = 1 << 20;
constexpr unsigned kAdlerBase = 65521;

enum class Filter : std::uint8_t { None = 0, Up = 2 };

struct Settings {
    int level;
    int strategy;
    Filter filter;
};

// Screens are mostly flat fills and straight edges, which compress best
// with no filter. How much of a frame repeats its left neighbour picks the
// zlib level: with long runs the lazy matching from level 4 costs little
// and keeps files smaller than Qt's; shaded content (gradients, anti-aliased
// text) stays at level 3, the last greedy one, which is much faster there.
// Noise-like content (camera views, dithered pictures) gains little from a
// longer search: level 1 with the UP filter and run-length matching is
// several times faster for about the same size.
Settings choose_settings(const QImage &image)
{
    const int width = image.width();
    const int height = image.height();
    if (width < 2)
        return {3, Z_DEFAULT_STRATEGY, Filter::None};
    // The share of pixels equal to their left neighbour, on up to 64 rows
    // spread over the image.
    const int step = std::max(1, height / 64);
    qint64 same = 0, total = 0;
    for (int y = step / 2; y < height; y += step) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 1; x < width; ++x)
            same += ((row[x] ^ row[x - 1]) & 0xffffffu) == 0;
        total += width - 1;
    }
    if (same * 4 < total)
        return {1, Z_RLE, Filter::Up};
    if (same * 4 >= total * 3)
        return {4, Z_DEFAULT_STRATEGY, Filter::None};
    return {3, Z_DEFAULT_STRATEGY, Filter::None};
}

// A growing byte buffer that leaves its spare room uninitialised: the
// deflate output bound is about the size of the raw rows, mostly unused.
class Bytes
{
public:
    explicit Bytes(size_t capacity) : data_(new std::uint8_t[capacity]), capacity_(capacity) {}
    std::uint8_t *data() { return data_.get(); }
    const std::uint8_t *data() const { return data_.get(); }
    size_t size() const { return size_; }
    size_t room() const { return capacity_ - size_; }
    std::uint8_t *end() { return data_.get() + size_; }
    void grow_by(size_t n) { size_ += n; }
    void reserve_more(size_t extra)
    {
        if (room() >= extra)
            return;
        const size_t capacity = std::max(capacity_ * 2, size_ + extra);
        std::unique_ptr<std::uint8_t[]> bigger(new std::uint8_t[capacity]);
        std::memcpy(bigger.get(), data_.get(), size_);
        data_ = std::move(bigger);
        capacity_ = capacity;
    }
    void append(const std::uint8_t *bytes, size_t n)
    {
        reserve_more(n);
        std::memcpy(end(), bytes, n);
        size_ += n;
    }

private:
    std::unique_ptr<std::uint8_t[]> data_;
    size_t capacity_;
    size_t size_ = 0;
};

struct Strip {
    int first_row = 0;
    int rows = 0;
    bool last = false;
    std::unique_ptr<Bytes> out;
    uLong adler = 1;
    size_t raw_bytes = 0;
    std::string error;
};

class Deflater
{
public:
    explicit Deflater(const Settings &settings)
    {
        stream_.zalloc = Z_NULL;
        stream_.zfree = Z_NULL;
        stream_.opaque = Z_NULL;
        const int rc =
            deflateInit2(&stream_, settings.level, Z_DEFLATED, -15, 8, settings.strategy);
        if (rc == Z_MEM_ERROR)
            throw std::bad_alloc();
        if (rc != Z_OK)
            throw std::runtime_error("deflateInit2 failed");
        open_ = true;
    }
    ~Deflater()
    {
        if (open_)
            deflateEnd(&stream_);
    }
    Deflater(const Deflater &) = delete;
    Deflater &operator=(const Deflater &) = delete;

    uLong bound(uLong raw) { return deflateBound(&stream_, raw); }

    // Feeds the bytes and, with Z_SYNC_FLUSH or Z_FINISH, drains everything.
    void feed(const std::uint8_t *in, size_t n, int flush, Bytes &out)
    {
        stream_.next_in = const_cast<Bytef *>(in);
        stream_.avail_in = static_cast<uInt>(n);
        for (;;) {
            out.reserve_more(64 * 1024);
            const uInt room = static_cast<uInt>(std::min<size_t>(out.room(), 1u << 30));
            stream_.next_out = out.end();
            stream_.avail_out = room;
            const int rc = deflate(&stream_, flush);
            out.grow_by(room - stream_.avail_out);
            if (rc == Z_STREAM_END)
                return;
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                throw std::runtime_error(stream_.msg ? stream_.msg : "deflate failed");
            // Done when the input is used up and deflate had room to spare,
            // so nothing of a flush is left pending.
            if (stream_.avail_in == 0 && stream_.avail_out != 0 && flush != Z_FINISH)
                return;
        }
    }

private:
    z_stream stream_{};
    bool open_ = false;
};

// Scanline y as PNG wants it: the filter type byte, then R, G, B per pixel.
void filter_row(const QImage &image, int y, Filter filter, std::uint8_t *dst)
{
    const int width = image.width();
    const auto *src = reinterpret_cast<const QRgb *>(image.constScanLine(y));
    *dst++ = static_cast<std::uint8_t>(filter);
    if (filter == Filter::Up && y > 0) {
        const auto *above = reinterpret_cast<const QRgb *>(image.constScanLine(y - 1));
        for (int x = 0; x < width; ++x) {
            const QRgb p = src[x], q = above[x];
            dst[0] = static_cast<std::uint8_t>(qRed(p) - qRed(q));
            dst[1] = static_cast<std::uint8_t>(qGreen(p) - qGreen(q));
            dst[2] = static_cast<std::uint8_t>(qBlue(p) - qBlue(q));
            dst += 3;
        }
        return;
    }
    for (int x = 0; x < width; ++x) {
        const QRgb p = src[x];
        dst[0] = static_cast<std::uint8_t>(qRed(p));
        dst[1] = static_cast<std::uint8_t>(qGreen(p));
        dst[2] = static_cast<std::uint8_t>(qBlue(p));
        dst += 3;
    }
}

// Deflate with a 32K window, the level class, and the check bits that make
// the pair a multiple of 31.
void put_zlib_header(int level, Bytes &out)
{
    const unsigned level_class = level <= 1 ? 0 : level <= 5 ? 1 : 2;
    const unsigned cmf = 0x78;
    unsigned flg = level_class << 6;
    flg += (31 - (cmf * 256 + flg) % 31) % 31;
    const std::uint8_t header[2] = {std::uint8_t(cmf), std::uint8_t(flg)};
    out.append(header, sizeof header);
}

void compress_strip(const QImage &image, const Settings &settings, Strip &strip) noexcept
{
    try {
        const size_t row_bytes = 1 + size_t(image.width()) * 3;
        strip.raw_bytes = row_bytes * size_t(strip.rows);
        Deflater deflater(settings);
        strip.out = std::make_unique<Bytes>(
            size_t(deflater.bound(static_cast<uLong>(strip.raw_bytes))) + 64);
        if (strip.first_row == 0)
            put_zlib_header(settings.level, *strip.out);
        const int batch_rows = int(std::max<size_t>(1, kBatchBytes / row_bytes));
        std::vector<std::uint8_t> batch(row_bytes * size_t(std::min(batch_rows, strip.rows)));
        uLong adler = adler32(0, Z_NULL, 0);
        const int end = strip.first_row + strip.rows;
        for (int y = strip.first_row; y < end; y += batch_rows) {
            const int n = std::min(batch_rows, end - y);
            for (int i = 0; i < n; ++i)
                filter_row(image, y + i, settings.filter, batch.data() + row_bytes * size_t(i));
            const size_t bytes = row_bytes * size_t(n);
            adler = adler32(adler, batch.data(), static_cast<uInt>(bytes));
            const bool final_batch = y + n == end;
            const int flush = !final_batch ? Z_NO_FLUSH : strip.last ? Z_FINISH : Z_SYNC_FLUSH;
            deflater.feed(batch.data(), bytes, flush, *strip.out);
        }
        strip.adler = adler;
    } catch (const std::bad_alloc &) {
        strip.error = "out of memory";
    } catch (const std::exception &e) {
        strip.error = e.what();
    }
}

// The CPUs this process may run on: a process kept to two of them (by the
// user, a job object, taskset) gains nothing from more strips than that.
int usable_cpu_count()
{
#ifdef _WIN32
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        int n = 0;
        for (; process; process &= process - 1)
            ++n;
        return n;
    }
#else
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
#endif
    return std::max(1, int(std::thread::hardware_concurrency()));
}

int strip_count(int rows)
{
    const int cores = usable_cpu_count();
    return std::max(1, std::min({cores, kMaxStrips, rows / kMinRowsPerStrip}));
}

void put32(std::uint8_t *at, std::uint32_t v)
{
    at[0] = std::uint8_t(v >> 24);
    at[1] = std::uint8_t(v >> 16);
    at[2] = std::uint8_t(v >> 8);
    at[3] = std::uint8_t(v);
}

void write_chunk(WholeFileWriter &file, const char type[4], const std::uint8_t *data, size_t n)
{
    std::uint8_t head[8];
    put32(head, static_cast<std::uint32_t>(n));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    if (n)
        crc = crc32(crc, data, static_cast<uInt>(n));
    std::uint8_t tail[4];
    put32(tail, static_cast<std::uint32_t>(crc));
    file.write(head, 8);
    if (n)
        file.write(data, n);
    file.write(tail, 4);
}

void encode(const QImage &image, WholeFileWriter &file)
{
    const Settings settings = choose_settings(image);
    const int height = image.height();
    const int count = strip_count(height);
    std::vector<Strip> strips(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        strips[size_t(i)].first_row = int(qint64(height) * i / count);
        strips[size_t(i)].rows =
            int(qint64(height) * (i + 1) / count) - strips[size_t(i)].first_row;
        strips[size_t(i)].last = i == count - 1;
    }

    std::vector<std::thread> workers;
    workers.reserve(size_t(count - 1));
    try {
        for (int i = 1; i < count; ++i)
            workers.emplace_back(compress_strip, std::cref(image), std::cref(settings),
                                 std::ref(strips[size_t(i)]));
    } catch (const std::system_error &) {
        // No thread to spare: the strips left over are compressed here.
    }
    compress_strip(image, settings, strips[0]);
    for (std::thread &worker : workers)
        worker.join();
    for (size_t i = 1 + workers.size(); i < strips.size(); ++i)
        compress_strip(image, settings, strips[i]);
    for (const Strip &strip : strips) {
        if (!strip.error.empty())
            throw DesktopError(QStringLiteral("PNG compression failed: %1")
                                   .arg(QString::fromStdString(strip.error)));
    }

    // adler32_combine needs only the second length modulo the Adler base,
    // which also keeps strips past 2 GB clear of a 32-bit z_off_t.
    uLong adler = strips[0].adler;
    for (size_t i = 1; i < strips.size(); ++i)
        adler = adler32_combine(adler, strips[i].adler,
                                static_cast<z_off_t>(strips[i].raw_bytes % kAdlerBase));

    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    file.write(signature, sizeof signature);
    std::uint8_t ihdr[13] = {};
    put32(ihdr, static_cast<std::uint32_t>(image.width()));
    put32(ihdr + 4, static_cast<std::uint32_t>(height));
    ihdr[8] = 8; // bits per sample
    ihdr[9] = 2; // truecolour, no alpha
    write_chunk(file, "IHDR", ihdr, sizeof ihdr);

    std::uint8_t trailer[4];
    put32(trailer, static_cast<std::uint32_t>(adler));

    for (Strip &strip : strips) {
        if (strip.last)
            strip.out->append(trailer, sizeof trailer);
        for (size_t at = 0; at < strip.out->size(); at += kMaxChunk)
            write_chunk(file, "IDAT", strip.out->data() + at,
                        std::min(kMaxChunk, strip.out->size() - at));
        strip.out.reset();
    }
    write_chunk(file, "IEND", nullptr, 0);
}

#else

void encode(const QImage &image, WholeFileWriter &file)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // Qt maps quality to the zlib level; 90 and above store uncompressed.
    writer.setQuality(80);
    if (!writer.write(image.convertToFormat(QImage::Format_RGB888)))
        throw DesktopError(writer.errorString());
    file.write(bytes.constData(), size_t(bytes.size()));
}

#endif

} // namespace

void write_png_rgb(const QImage &image, const QString &path)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        throw DesktopError(Reason{ReasonCode::EmptyImage, {}});
    const QImage rgb = as_rgb32(image);
    // The picture appears under its name only once all of it is on the disk.
    WholeFileWriter file(path);
    encode(rgb, file);
    file.commit();
}
