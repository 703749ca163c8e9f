#pragma once
// Pictures of every way the container stores transparency (and of none), for the
// tests of the calls that exchange, copy and save pictures: each of them is run
// over every kind below, and what the picture holds afterwards compared with what
// it held (AlphaPlaneOf, the second mask, the palette transparency).

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/global_memory.h"
#include "image/img_transparency.h"
#include "image/qor_img.h"

namespace QOR::StorageTest {

enum class Stored {
    Opaque24,          // 24 bits, nothing beside them
    Mask,              // 24 bits, a mask of every level
    SecondMaskAlone,   // 24 bits, a second mask of the picture's size and no first
    Alpha32,           // 32 bits whose fourth byte is alpha
    PaletteAlpha,      // 8-bit palette, each entry's alpha (a PNG's tRNS: PALETTEALPHA)
    GifIndex,          // 8-bit palette, a GIF frame's transparent index (TRANSPARENTCOLOR0)
    GreyKey,           // 8-bit grey ramp, one grey level transparent (a grey PNG's tRNS)
    OneBitEntry,       // 1 bit, two colours, entry 1 transparent (a two-colour PNG's tRNS)
    Deep48Mask,        // 48 bits with a mask
    RgbKey,            // 24 bits, the pixels of one colour transparent (an RGB PNG's tRNS)
    PlainPalette,      // 8-bit palette, no transparency
    FullyTransparent,  // 24 bits, a mask of 0 everywhere
};

inline constexpr Stored kEveryStorage[] = {Stored::Opaque24,  Stored::Mask,          Stored::SecondMaskAlone,
                                           Stored::Alpha32,   Stored::PaletteAlpha,  Stored::GifIndex,
                                           Stored::GreyKey,   Stored::OneBitEntry,   Stored::Deep48Mask,
                                           Stored::RgbKey,    Stored::PlainPalette,  Stored::FullyTransparent};

inline const char* NameOf(Stored kind) {
    switch (kind) {
        case Stored::Opaque24: return "opaque 24 bits";
        case Stored::Mask: return "mask";
        case Stored::SecondMaskAlone: return "second mask alone";
        case Stored::Alpha32: return "32-bit alpha";
        case Stored::PaletteAlpha: return "palette alpha";
        case Stored::GifIndex: return "GIF transparent index";
        case Stored::GreyKey: return "grey colour key";
        case Stored::OneBitEntry: return "1 bit, a transparent entry";
        case Stored::Deep48Mask: return "48 bits and a mask";
        case Stored::RgbKey: return "RGB colour key";
        case Stored::PlainPalette: return "plain palette";
        case Stored::FullyTransparent: return "fully transparent";
    }
    return "?";
}

// An odd width, so every layout's rows carry padding somewhere.
inline constexpr int kWidth = 13, kHeight = 6;

inline uint32_t Scrambled(uint32_t i, uint32_t seed) {
    uint32_t x = i * 2654435761u ^ (seed * 40503u + 0x9E3779B9u);
    x ^= x >> 15;
    x *= 2246822519u;
    return x ^ (x >> 13);
}

inline void AttachBytes(CQORImg& image, const std::vector<BYTE>& bytes, bool second) {
    CGlobalHandle block(Platform::GlobalAlloc(Platform::GPTR, bytes.size()));
    std::copy(bytes.begin(), bytes.end(), static_cast<BYTE*>(block.Get()));
    const int size = static_cast<int>(bytes.size());
    ASSERT_EQ(second ? image.AttachMask2(block.Get(), size) : image.AttachMask(block.Get(), size), 1);
    block.Detach();
}

// A kWidth x kHeight picture of kind with varied colours; its alpha takes 0, 255
// and levels between wherever the kind has levels.
inline void MakeStored(CQORImg& image, Stored kind, uint32_t seed = 1) {
    const int pixels = kWidth * kHeight;
    std::vector<BYTE> alpha(pixels);
    for (int i = 0; i < pixels; ++i) alpha[i] = static_cast<BYTE>(Scrambled(i, seed + 1));
    alpha[0] = 0;
    alpha[1] = 255;
    switch (kind) {
        case Stored::Opaque24:
        case Stored::Mask:
        case Stored::SecondMaskAlone:
        case Stored::Alpha32:
        case Stored::RgbKey:
        case Stored::FullyTransparent: {
            const int bytes = kind == Stored::Alpha32 ? 4 : 3;
            ASSERT_EQ(image.Create(kWidth, kHeight, 8 * bytes), 1);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    BYTE* p = image.GetLine(y) + bytes * x;
                    const uint32_t c = Scrambled(y * kWidth + x, seed);
                    // The key colour takes every fifth pixel.
                    const bool key = kind == Stored::RgbKey && (x + y) % 5 == 0;
                    p[0] = key ? 10 : static_cast<BYTE>(c);
                    p[1] = key ? 200 : static_cast<BYTE>(c >> 8);
                    p[2] = key ? 30 : static_cast<BYTE>(c >> 16);
                    if (bytes == 4) p[3] = alpha[y * kWidth + x];
                }
            if (kind == Stored::Mask) AttachBytes(image, alpha, false);
            if (kind == Stored::SecondMaskAlone) AttachBytes(image, alpha, true);
            if (kind == Stored::FullyTransparent) AttachBytes(image, std::vector<BYTE>(pixels, 0), false);
            if (kind == Stored::RgbKey) {
                std::vector<BYTE> key(pixels);
                for (int y = 0; y < kHeight; ++y)
                    for (int x = 0; x < kWidth; ++x) key[y * kWidth + x] = (x + y) % 5 == 0 ? 0 : 255;
                AttachBytes(image, key, false);
            }
            break;
        }
        case Stored::Deep48Mask: {
            ASSERT_EQ(image.Create(kWidth, kHeight, 48), 1);
            for (int y = 0; y < kHeight; ++y) {
                uint16_t* row = reinterpret_cast<uint16_t*>(image.GetLine(y));
                for (int i = 0; i < 3 * kWidth; ++i) row[i] = static_cast<uint16_t>(Scrambled(y * 3 * kWidth + i, seed));
            }
            AttachBytes(image, alpha, false);
            break;
        }
        case Stored::PaletteAlpha:
        case Stored::GifIndex:
        case Stored::PlainPalette:
        case Stored::GreyKey: {
            ASSERT_EQ(image.Create(kWidth, kHeight, 8), 1);
            if (kind == Stored::GreyKey) {
                image.GetPalette().SetGrayRamp();
            } else {
                // A full table (TGA writes no other), the pixels use its first eight.
                RGBQUAD entries[256];
                for (int i = 0; i < 256; ++i) {
                    const uint32_t c = Scrambled(1000 + i, seed);
                    entries[i] = RGBQUAD{static_cast<BYTE>(c), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c >> 16), 0};
                }
                image.GetPalette().SetEntries(entries, 256);
            }
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const int index = (x * 5 + y * 3 + x * y) % 8;
                    // Grey levels: eight levels, 0 (the key) among them.
                    image.GetLine(y)[x] = static_cast<BYTE>(kind == Stored::GreyKey ? index * 36 : index);
                }
            if (kind == Stored::GifIndex) image.SetPropertyLong("TRANSPARENTCOLOR0", 3);
            if (kind == Stored::PaletteAlpha) SetPaletteAlpha(image, std::vector<BYTE>{0, 255, 128, 40, 255, 200, 0, 255});
            if (kind == Stored::GreyKey) SetPaletteAlpha(image, std::vector<BYTE>{0});
            break;
        }
        case Stored::OneBitEntry: {
            ASSERT_EQ(image.Create(kWidth, kHeight, 1), 1);
            image.GetPalette().GetEntries()[0] = RGBQUAD{20, 120, 220, 0};
            image.GetPalette().GetEntries()[1] = RGBQUAD{240, 30, 90, 0};
            for (int y = 0; y < kHeight; ++y)
                for (int i = 0; i < image.GetWidthBytes(); ++i)
                    image.GetLine(y)[i] = static_cast<BYTE>(Scrambled(y * 7 + i, seed));
            SetPaletteAlpha(image, std::vector<BYTE>{255, 0});
            break;
        }
    }
    image.InvalidateCaches();
}

// The alpha of each pixel (AlphaPlaneOf); empty when the picture is opaque.
inline std::vector<BYTE> AlphaOf(const CQORImg& image) {
    std::vector<BYTE> alpha;
    AlphaPlaneOf(image, alpha);
    return alpha;
}

// The second mask's bytes; empty without one.
inline std::vector<BYTE> SecondMaskOf(const CQORImg& image) {
    if (image.GetMask2() == nullptr || image.GetMask2Size() <= 0) return {};
    return std::vector<BYTE>(image.GetMask2(), image.GetMask2() + image.GetMask2Size());
}

// The palette transparency the picture records, as text ("" for none).
inline std::string PaletteTransparencyOf(const CQORImg& image) {
    std::string text;
    const CNameVariantPairs& properties = image.GetProperties();
    const std::string frameKey = "TRANSPARENTCOLOR" + std::to_string(image.GetFrameIndex());
    if (properties.Contains(frameKey)) text += "index " + std::to_string(properties.Get(frameKey).GetLong());
    if (properties.Contains("PALETTEALPHA")) {
        const CArraySimple<unsigned char> bytes = properties.Get("PALETTEALPHA").GetBytes();
        text += "alpha";
        for (int i = 0; i < bytes.GetSize(); ++i) text += " " + std::to_string(bytes.GetData()[i]);
    }
    return text;
}

// The warnings on the picture, joined.
inline std::string WarningsOf(const CQORImg& image) {
    std::string text;
    for (int i = 0; image.GetProperties().Contains("WARNING" + std::to_string(i)); ++i)
        text += image.GetProperties().Get("WARNING" + std::to_string(i)).AsString();
    return text;
}

}  // namespace QOR::StorageTest
