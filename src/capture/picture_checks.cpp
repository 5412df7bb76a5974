#include "capture/picture_checks.h"

#include <cstring>

namespace {

// The colour bits of two RGB32 pixels in one 64-bit word: the alpha byte of
// a screen grab carries nothing and differs between grabbers.
constexpr std::uint64_t COLOUR_MASK = 0x00ffffff00ffffffull;
constexpr std::uint64_t PRIME_1 = 0x9e3779b185ebca87ull;
constexpr std::uint64_t PRIME_2 = 0xc2b2ae3d27d4eb4full;

std::uint64_t mix(std::uint64_t lane, std::uint64_t word)
{
    lane += word * PRIME_2;
    lane = (lane << 31) | (lane >> 33);
    return lane * PRIME_1;
}

std::uint64_t load(const uchar *at)
{
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word & COLOUR_MASK;
}

} // namespace

PictureDigest digest_picture(const QImage &source)
{
    const QImage picture =
        source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32
            ? source
            : source.convertToFormat(QImage::Format_RGB32);
    PictureDigest digest;
    if (picture.isNull())
        return digest;
    // Four independent lanes keep the multiplier busy; a frame of 8 MB takes
    // about as long as reading it once.
    std::uint64_t lanes[4] = {PRIME_1, PRIME_2, ~PRIME_1, ~PRIME_2};
    const std::uint32_t first = reinterpret_cast<const std::uint32_t *>(picture.constBits())[0];
    const std::uint64_t pair = (std::uint64_t(first) << 32 | first) & COLOUR_MASK;
    std::uint64_t differs = 0;
    const size_t row_bytes = size_t(picture.width()) * 4;
    for (int y = 0; y < picture.height(); ++y) {
        const uchar *row = picture.constScanLine(y);
        size_t at = 0;
        for (; at + 32 <= row_bytes; at += 32) {
            const std::uint64_t a = load(row + at), b = load(row + at + 8), c = load(row + at + 16),
                                d = load(row + at + 24);
            differs |= (a ^ pair) | (b ^ pair) | (c ^ pair) | (d ^ pair);
            lanes[0] = mix(lanes[0], a);
            lanes[1] = mix(lanes[1], b);
            lanes[2] = mix(lanes[2], c);
            lanes[3] = mix(lanes[3], d);
        }
        for (; at < row_bytes; at += 4) {
            std::uint32_t pixel;
            std::memcpy(&pixel, row + at, 4);
            pixel &= 0x00ffffffu;
            differs |= pixel ^ (first & 0x00ffffffu);
            lanes[at / 4 % 4] = mix(lanes[at / 4 % 4], pixel);
        }
    }
    std::uint64_t hash = std::uint64_t(picture.width()) << 32 | std::uint32_t(picture.height());
    for (std::uint64_t lane : lanes)
        hash = mix(hash ^ lane, lane);
    digest.blank = differs == 0;
    digest.hash = hash;
    return digest;
}

namespace {

bool same_pixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return false;
    const size_t row_bytes = size_t(a.width()) * 4;
    for (int y = 0; y < a.height(); ++y) {
        const uchar *ra = a.constScanLine(y), *rb = b.constScanLine(y);
        size_t at = 0;
        std::uint64_t differs = 0;
        for (; at + 8 <= row_bytes; at += 8)
            differs |= load(ra + at) ^ load(rb + at);
        if (at < row_bytes) {
            std::uint32_t pa, pb;
            std::memcpy(&pa, ra + at, 4);
            std::memcpy(&pb, rb + at, 4);
            differs |= (pa ^ pb) & 0x00ffffffu;
        }
        if (differs)
            return false;
    }
    return true;
}

} // namespace

QStringList PictureChecks::check(const QString &name, const QImage &source, bool covered)
{
    const QImage picture =
        source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32
            ? source
            : source.convertToFormat(QImage::Format_RGB32);
    const PictureDigest digest = digest_picture(picture);
    QStringList reasons;
    if (digest.blank)
        reasons << QStringLiteral("blank picture");
    // The hash only picks the candidates: the pixels decide.
    if (!previous_.isNull() && digest.hash == previous_digest_.hash &&
        same_pixels(picture, previous_))
        reasons << QStringLiteral("same as ") + previous_name_;
    if (covered)
        reasons << QStringLiteral("covered by another window");
    previous_name_ = name;
    previous_ = picture; // shared, not copied
    previous_digest_ = digest;
    return reasons;
}
