/*
 * Builds small test pictures that each hold one kind of content beside their pixels, and reads
 * back the warnings stored on a picture. A test passes a Holds value to MakePicture, saves the
 * result, then collects the picture's warnings with Warnings and looks for the text of WarningOf
 * through Mentions. NameOf labels the same value in failure traces. The Holds value ties these
 * steps together, so a new kind needs a look at each switch: both end in a default meant for
 * Profile.
 */
#pragma once
// Pictures that hold something beside their pixels (graded alpha as a mask or a
// 32-bit picture's fourth byte, palette alpha as a PNG's tRNS, a GIF's
// transparent index, a colour profile), for the tests of what a save keeps, and
// the warnings a save leaves on the picture.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/srgb_conversion.h"
#include "codecs/tests/icc_test_support.h"
#include "image/global_memory.h"
#include "image/qor_img.h"

namespace QOR::CodecTest {

// Eight pixels fill exactly one byte of a 1-bit row and give one column to each of the eight
// palette indexes MakePicture uses.
inline constexpr int kWidth = 8, kHeight = 4;

// OpaqueFourthByte: an opaque 24-bit picture made 32 bits by ConvertBitDepth, its
// fourth byte 0 everywhere: no alpha.
enum class Holds { MaskAlpha, FourthByte, GreyAlpha, DeepAlpha, PaletteAlpha, GifIndex, Profile, OpaqueFourthByte };

inline const char* NameOf(Holds holds) {
    switch (holds) {
        case Holds::MaskAlpha: return "mask";
        case Holds::FourthByte: return "32-bit";
        case Holds::GreyAlpha: return "grey and mask";
        case Holds::DeepAlpha: return "48-bit and mask";
        case Holds::PaletteAlpha: return "tRNS";
        case Holds::GifIndex: return "GIF index";
        case Holds::OpaqueFourthByte: return "32-bit, fourth byte 0";
        default: return "profile";
    }
}

// A picture holding one of the kinds, its colours varied pixel by pixel.
inline void MakePicture(CQORImg& image, Holds holds) {
    // Returns before the shared code below, which would write graded alpha into the fourth byte of
    // a 32-bit picture.
    if (holds == Holds::OpaqueFourthByte) {
        ASSERT_TRUE(image.Create(kWidth, kHeight, 24));
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                BYTE* p = image.GetLine(y) + 3 * x;
                p[0] = BYTE(x * 30), p[1] = BYTE(y * 60), p[2] = BYTE(200 - x * 20);
            }
        image.ConvertBitDepth(32, 0, 0);
        return;
    }
    const bool palette = holds == Holds::PaletteAlpha || holds == Holds::GifIndex || holds == Holds::GreyAlpha;
    // MaskAlpha and Profile both end at 24 bits; what sets them apart is attached after the pixels
    // are filled.
    const int bits = palette ? 8 : holds == Holds::FourthByte ? 32 : holds == Holds::DeepAlpha ? 48 : 24;
    ASSERT_TRUE(image.Create(kWidth, kHeight, bits));
    // GreyAlpha also counts as palette, so it has to be tested first, here and in the pixel loop.
    if (holds == Holds::GreyAlpha) {
        image.GetPalette().SetGrayRamp();
    } else if (palette) {
        image.GetPalette().CreateForBitDepth(8);
        for (int i = 0; i < 256; ++i)
            image.GetPalette().GetEntries()[i] = RGBQUAD{BYTE(i * 7), BYTE(255 - i), BYTE(i * 3), 0};
    }
    std::vector<BYTE> alpha;
    for (int y = 0; y < kHeight; ++y) {
        BYTE* row = image.GetLine(y);
        for (int x = 0; x < kWidth; ++x) {
            const BYTE a = static_cast<BYTE>((x * 37 + y * 90) % 256);  // 0, 255 and grades between
            // The formula gives no 255 in columns 0 to 6, so the last column is forced opaque.
            // Pixel x 2, y 3 gets 74 + 270 = 344, which wraps to 88. The plane is in row order, at
            // y * kWidth + x.
            alpha.push_back(x == kWidth - 1 ? 255 : a);
            if (holds == Holds::GreyAlpha) {
                row[x] = static_cast<BYTE>(x * 30 + y);
            } else if (palette) {
                // With a width of 8 this comes to x itself, so each row uses indexes 0 to 7 once
                // and transparency set on an entry shows as a whole column.
                row[x] = static_cast<BYTE>((x + y * kWidth) % 8);
            } else if (bits == 48) {
                uint16_t* p = reinterpret_cast<uint16_t*>(row) + 3 * x;
                // The largest value is 60000 and the smallest 257, so no sample wraps in 16 bits.
                p[0] = uint16_t(x * 7000 + 0x0101), p[1] = uint16_t(y * 9000 + 0x0303), p[2] = uint16_t(60000 - x * 5000);
            } else {
                BYTE* p = row + (bits / 8) * x;
                p[0] = BYTE(x * 30), p[1] = BYTE(y * 60), p[2] = BYTE(200 - x * 20);
                if (bits == 32) p[3] = alpha.back();
            }
        }
    }
    if (holds == Holds::MaskAlpha || holds == Holds::GreyAlpha || holds == Holds::DeepAlpha) {
        CGlobalHandle mask(Platform::GlobalAlloc(Platform::GPTR, alpha.size()));
        std::copy(alpha.begin(), alpha.end(), static_cast<BYTE*>(mask.Get()));
        ASSERT_TRUE(image.AttachMask(mask.Get(), static_cast<int>(alpha.size())));
        // The picture has taken the block by now; without the release the handle would free it
        // too. If attaching fails, the assertion returns earlier and the handle still frees it.
        mask.Detach();
    } else if (holds == Holds::PaletteAlpha) {
        // Eight entries cover every index in use: column 0 is transparent, column 1 half
        // transparent and the rest opaque.
        std::vector<unsigned char> entries(8, 255);
        entries[0] = 0;
        entries[1] = 128;
        CQORVariant value;
        value.SetBytes(CArraySimple<unsigned char>(entries.data(), static_cast<int>(entries.size())));
        image.GetProperties().Set("PALETTEALPHA", value);
    } else if (holds == Holds::GifIndex) {
        // Index 2 makes the third column transparent.
        image.SetPropertyLong("TRANSPARENTCOLOR0", 2);
    } else if (holds == Holds::Profile) {
        const std::string profile = AdobeRgbProfile();
        SetEmbeddedProfile(image, reinterpret_cast<const unsigned char*>(profile.data()), profile.size());
    }
}

inline std::vector<std::string> Warnings(const CQORImg& image) {
    std::vector<std::string> warnings;
    // Warnings are numbered from 0 without gaps; the first missing number ends the list, and no
    // WARNING0 gives an empty one.
    for (int i = 0; image.GetProperties().Contains("WARNING" + std::to_string(i)); ++i)
        warnings.push_back(image.GetProperties().Get("WARNING" + std::to_string(i)).AsString());
    return warnings;
}

inline bool Mentions(const std::vector<std::string>& warnings, const std::string& what) {
    for (const std::string& w : warnings)
        if (w.find(what) != std::string::npos) return true;
    return false;
}

// The warning a save leaves for what it could not keep.
inline const char* WarningOf(Holds holds) {
    // These are fragments to search for with Mentions, not whole warnings. Ask only for a kind
    // with something to lose: OpaqueFourthByte would get the profile text.
    switch (holds) {
        case Holds::MaskAlpha:
        case Holds::FourthByte:
        case Holds::GreyAlpha:
        case Holds::DeepAlpha: return "the alpha channel was left out";
        case Holds::PaletteAlpha:
        case Holds::GifIndex: return "the transparent palette entries were left out";
        default: return "the ICC profile was left out";
    }
}

}  // namespace QOR::CodecTest
