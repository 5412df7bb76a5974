#pragma once
// Pictures as the comparisons read them: 32-bit pixels, two to a 64-bit
// word, the alpha byte of each masked away.

#include <QImage>

#include <cstdint>

// The colour bits of two RGB32 pixels in one 64-bit word.
inline constexpr std::uint64_t RGB32_PAIR_COLOUR_MASK = 0x00ffffff00ffffffull;

// The picture in RGB32, or as it is when it is already 32 bits a pixel.
inline QImage as_rgb32(const QImage &source)
{
    return source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32
               ? source
               : source.convertToFormat(QImage::Format_RGB32);
}
