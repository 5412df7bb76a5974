#pragma once
// The background colour the Kelvane stand-in paints for a display name, so
// that a test can tell from a picture's pixels which display it shows.
// Shared by the stand-in and the end-to-end test; plain C++, no Windows.

#include <cstddef>
#include <cstdint>

// 0xRRGGBB, each channel within 40..215 so that it is never taken for the
// black of an unpainted or off-screen area, nor for white.
inline std::uint32_t standin_display_colour(const char16_t *name, std::size_t length)
{
    std::uint32_t hash = 2166136261u; // FNV-1a over the UTF-16 code units
    for (std::size_t i = 0; i < length; ++i) {
        hash ^= name[i];
        hash *= 16777619u;
    }
    hash ^= hash >> 15; // spread the low bits into all three channels
    hash *= 0x2c1b3c6du;
    hash ^= hash >> 12;
    const std::uint32_t r = 40 + ((hash >> 16) & 0xff) % 176;
    const std::uint32_t g = 40 + ((hash >> 8) & 0xff) % 176;
    const std::uint32_t b = 40 + (hash & 0xff) % 176;
    return (r << 16) | (g << 8) | b;
}

// The colour of a display's live values block (--late-values): its red is
// above every display colour's, so the block is never taken for a display.
inline constexpr std::uint32_t STANDIN_VALUES_RGB = 0xfadc28;
