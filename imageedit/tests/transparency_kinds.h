#pragma once
// The kinds of transparency a picture can hold, as pictures of any size: the
// transparency tests' shared fixtures (the table of every call,
// advanced/tests/transparency_table.h, and the tests beside it). Each kind is made
// the way its decoder leaves it (a mask, a second mask, a 32-bit picture's fourth
// byte, a PNG's tRNS as PALETTEALPHA, a GIF frame's TRANSPARENTCOLOR), and the
// alpha of each pixel is read back as one plane or two (PlanesOf); a plane moved
// as the pixels are is modelled by the same call on the plane as a grey picture
// (GreyPictureOf, ValuesOf) and by ImageMagick's same operation (MagickAlpha).

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/tests/test_helpers.h"
#include "image/img_transparency.h"
#include "imageedit/image_edit_object.h"
#include "imageedit/image_factory.h"
#include "platform/global_memory.h"
#include "raster/tests/raster_test_support.h"

namespace TransparencyTable {

using namespace QOR;

// The kinds of transparency a picture can hold, and pictures without any.
enum class Kind {
    Mask,          // 24 bits with an 8-bit mask of the picture's size
    Mask2,         // 24 bits with a mask and a second mask (Mask2) of the picture's size; the second is read
    Alpha32,       // 32 bits whose fourth byte is alpha (FourthByteIsAlpha)
    PaletteAlpha,  // 8 bits whose entries carry alpha (a PNG's tRNS: PALETTEALPHA)
    GifIndex,      // 8 bits with a transparent index (a GIF frame's TRANSPARENTCOLOR0), 256 entries
    Opaque,        // 24 bits, nothing transparent
    SecondMask,    // 24 bits with a second mask of the picture's size alone
    GreyKey,       // a grey PNG's colour key: 8-bit grey levels under the grey ramp with PALETTEALPHA
    OneBitEntry,   // a two-colour PNG with tRNS: 1 bit, PALETTEALPHA of two entries
    Mask48,        // 48 bits with a mask
    RgbKey,        // an RGB PNG's colour key: 24 bits, the key colour's pixels 0 in the mask, the others 255
    PlainPalette,  // 8 bits under a palette of colours, nothing transparent
    Transparent,   // 24 bits whose mask is 0 throughout
};
inline constexpr Kind kAllKinds[] = {Kind::Mask, Kind::Mask2, Kind::Alpha32, Kind::PaletteAlpha, Kind::GifIndex};
// Every way a picture stores transparency, and the opaque pictures beside them.
inline constexpr Kind kEveryKind[] = {Kind::Opaque,       Kind::Mask,       Kind::Mask2,    Kind::SecondMask,
                                      Kind::Alpha32,      Kind::PaletteAlpha, Kind::GifIndex, Kind::GreyKey,
                                      Kind::OneBitEntry,  Kind::Mask48,     Kind::RgbKey,   Kind::PlainPalette,
                                      Kind::Transparent};

inline const char* NameOf(Kind kind) {
    switch (kind) {
        case Kind::Mask: return "mask";
        case Kind::Mask2: return "second mask";
        case Kind::Alpha32: return "32-bit alpha";
        case Kind::PaletteAlpha: return "palette alpha";
        case Kind::GifIndex: return "GIF transparent index";
        case Kind::Opaque: return "opaque 24 bits";
        case Kind::SecondMask: return "second mask alone";
        case Kind::GreyKey: return "grey colour key";
        case Kind::OneBitEntry: return "1 bit with a transparent entry";
        case Kind::Mask48: return "48 bits with a mask";
        case Kind::RgbKey: return "RGB colour key";
        case Kind::PlainPalette: return "plain palette";
        case Kind::Transparent: return "fully transparent";
    }
    return "?";
}

// The pictures' size: an odd width, so 8- and 24-bit rows carry padding.
inline constexpr int kWidth = 13, kHeight = 6;

inline CQORImg& ImageOf(IQORImageEditSp* edit) { return edit->GetImageEditCpp()->GetImage(); }

// A new global block holding bytes.
inline HGLOBAL BlockOf(const std::vector<BYTE>& bytes) {
    HGLOBAL block = Platform::GlobalAlloc(Platform::GPTR, bytes.size());
    memcpy(block, bytes.data(), bytes.size());
    return block;
}

// A width x height picture of kind with random colours and alpha of every level
// (fully transparent, partly and opaque pixels all occur where the kind allows).
inline void MakePictureOf(CQORImg& image, Kind kind, int width, int height, uint32_t seed = 1) {
    const int pixels = width * height;
    const std::vector<BYTE> colours = RasterTest::RandomBytes(6 * pixels + 24, seed);
    std::vector<BYTE> alpha = RasterTest::RandomBytes(pixels, seed + 1);
    // A 32-bit picture whose fourth byte is 0 throughout holds no alpha.
    alpha[0] = kind == Kind::Alpha32 && pixels == 1 ? 100 : 0;
    if (pixels > 1) alpha[1] = 255;
    const auto attach = [&](const std::vector<BYTE>& plane, bool second) {
        EXPECT_EQ(second ? image.AttachMask2(BlockOf(plane), pixels) : image.AttachMask(BlockOf(plane), pixels), 1);
    };
    switch (kind) {
        case Kind::Mask:
        case Kind::Mask2:
        case Kind::Alpha32:
        case Kind::Opaque:
        case Kind::SecondMask:
        case Kind::RgbKey:
        case Kind::Transparent: {
            const int bits = kind == Kind::Alpha32 ? 32 : 24, bytes = bits / 8;
            EXPECT_EQ(image.Create(width, height, bits), 1);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < bytes; ++c)
                        image.GetLine(y)[bytes * x + c] = c == 3 ? alpha[y * width + x] : colours[4 * (y * width + x) + c];
            if (kind == Kind::Mask || kind == Kind::Mask2) attach(alpha, false);
            if (kind == Kind::Transparent) attach(std::vector<BYTE>(pixels, 0), false);
            if (kind == Kind::Mask2 || kind == Kind::SecondMask) {
                std::vector<BYTE> second = RasterTest::RandomBytes(pixels, seed + 2);
                second[0] = 255;
                if (pixels > 2) second[2] = 0;
                attach(second, true);
            }
            if (kind == Kind::RgbKey) {
                // Every third pixel has the key colour, transparent; the rest opaque.
                std::vector<BYTE> key(pixels, 255);
                for (int i = 0; i < pixels; i += 3) {
                    BYTE* p = image.GetLine(i / width) + 3 * (i % width);
                    p[0] = 10, p[1] = 200, p[2] = 30;
                    key[i] = 0;
                }
                attach(key, false);
            }
            break;
        }
        case Kind::Mask48: {
            EXPECT_EQ(image.Create(width, height, 48), 1);
            for (int y = 0; y < height; ++y)
                memcpy(image.GetLine(y), colours.data() + static_cast<size_t>(y) * 6 * width, 6 * static_cast<size_t>(width));
            attach(alpha, false);
            break;
        }
        case Kind::PaletteAlpha:
        case Kind::GifIndex:
        case Kind::PlainPalette: {
            EXPECT_EQ(image.Create(width, height, 8), 1);
            RGBQUAD entries[256] = {};
            for (int i = 0; i < 8; ++i)
                entries[i] = RGBQUAD{colours[3 * i], colours[3 * i + 1], colours[3 * i + 2], 0};
            // A GIF's table holds a power of two entries; a PNG's as many as it uses.
            image.GetPalette().SetEntries(entries, kind == Kind::GifIndex ? 256 : 8);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) image.GetLine(y)[x] = static_cast<BYTE>((x * 5 + y * 3 + x * y + 3) % 8);
            if (kind == Kind::GifIndex) {
                image.SetPropertyLong("TRANSPARENTCOLOR0", 3);
            } else if (kind == Kind::PaletteAlpha) {
                SetPaletteAlpha(image, {0, 255, 128, 40, 255, 200, 0, 255});
            }
            break;
        }
        case Kind::GreyKey: {
            // As a grey PNG of 8 bits with tRNS loads: one level transparent, the
            // first pixel's.
            EXPECT_EQ(image.Create(width, height, 8), 1);
            image.GetPalette().SetGrayRamp();
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) image.GetLine(y)[x] = static_cast<BYTE>(colours[y * width + x] & 0xF0);
            std::vector<BYTE> entryAlpha(256, 255);
            entryAlpha[image.GetLine(0)[0]] = 0;
            SetPaletteAlpha(image, entryAlpha);
            break;
        }
        case Kind::OneBitEntry: {
            // A two-colour PNG with tRNS: entry 0 transparent, both colours grey.
            EXPECT_EQ(image.Create(width, height, 1), 1);
            image.GetPalette().SetBlackWhite();
            // The bits past the last pixel of a row are 0.
            const BYTE last = static_cast<BYTE>(0xFF << ((8 - width % 8) % 8));
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < (width + 7) / 8; ++x)
                    image.GetLine(y)[x] = static_cast<BYTE>(colours[y * width + x] & (x == (width - 1) / 8 ? last : 0xFF));
            SetPaletteAlpha(image, {0, 255});
            break;
        }
    }
    image.InvalidateCaches();
}

// A kWidth x kHeight picture of kind (MakePictureOf) in a new image-editing object.
inline CQORPtr<IQORImageEditSp> MakePicture(IQORImageFactorySp* factory, Kind kind, uint32_t seed = 1) {
    CQORPtr<IQORImageEditSp> edit = factory->CreateImageEdit();
    MakePictureOf(ImageOf(edit.Get()), kind, kWidth, kHeight, seed);
    return edit;
}

// The alpha of each pixel, rows top-down; empty when the picture is opaque
// throughout. The second mask for Kind::Mask2 (empty without one of the picture's
// size), else what AlphaPlaneOf reads: the mask, a 32-bit fourth byte, or the
// alpha of the palette indexes.
inline std::vector<BYTE> AlphaOf(IQORImageEditSp* edit, Kind kind) {
    const CQORImg& image = ImageOf(edit);
    std::vector<BYTE> alpha;
    if (kind == Kind::Mask2) {
        const int pixels = image.GetWidth() * image.GetHeight();
        if (image.GetMask2() == nullptr || image.GetMask2Width() != 0 || image.GetMask2Size() != pixels) return {};
        alpha.assign(image.GetMask2(), image.GetMask2() + pixels);
        for (BYTE a : alpha)
            if (a != 255) return alpha;
        return {};
    }
    AlphaPlaneOf(image, alpha);
    return alpha;
}

// The alpha a picture holds, as the table compares it: first what AlphaPlaneOf
// reads (the mask, a 32-bit picture's fourth byte, the alpha of the palette
// indexes), second the second mask when it covers the picture pixel for pixel;
// each one byte a pixel, rows top-down, and empty when opaque throughout.
struct Planes {
    std::vector<BYTE> first, second;
    bool operator==(const Planes&) const = default;
};

inline Planes PlanesOf(const CQORImg& image) {
    Planes planes;
    AlphaPlaneOf(image, planes.first);
    const int64_t pixels = static_cast<int64_t>(image.GetWidth()) * image.GetHeight();
    if (image.GetMask2() != nullptr && image.GetMask2Width() == 0 && image.GetMask2Size() == pixels && pixels > 0) {
        planes.second.assign(image.GetMask2(), image.GetMask2() + pixels);
        if (std::all_of(planes.second.begin(), planes.second.end(), [](BYTE a) { return a == 255; }))
            planes.second.clear();
    }
    return planes;
}

// An 8-bit grey picture (grey ramp) whose values are alpha, so a call's pixel
// rule is the alpha's model; the corners an arbitrary turn uncovers take grey 0.
inline CQORPtr<IQORImageEditSp> GreyPictureOf(IQORImageFactorySp* factory, const std::vector<BYTE>& alpha, int width,
                                              int height) {
    CQORPtr<IQORImageEditSp> grey = factory->CreateImageEdit();
    CQORImg& image = ImageOf(grey.Get());
    EXPECT_EQ(image.Create(width, height, 8), 1);
    image.GetPalette().SetGrayRamp();
    image.SetTransparentColor(0);
    for (int y = 0; y < height; ++y) memcpy(image.GetLine(y), alpha.data() + static_cast<size_t>(y) * width, width);
    image.InvalidateCaches();
    return grey;
}

// The values of an 8-bit picture, rows top-down without padding; empty when every
// value is 255 (opaque as alpha).
inline std::vector<BYTE> ValuesOf(IQORImageEditSp* edit) {
    const CQORImg& image = ImageOf(edit);
    std::vector<BYTE> values;
    for (int y = 0; y < image.GetHeight(); ++y) values.insert(values.end(), image.GetLine(y), image.GetLine(y) + image.GetWidth());
    for (BYTE v : values)
        if (v != 255) return values;
    return {};
}

// The alpha ImageMagick's convert gives alpha (width x height) under options, or
// empty (opaque) — as RGBA with the alpha in every channel; false when convert is
// absent or fails.
inline bool MagickAlpha(const std::vector<BYTE>& alpha, int width, int height, const std::string& options,
                        std::vector<BYTE>& result) {
    if (!RasterTest::HaveTool("convert")) return false;
    RasterTest::TempFolder folder;
    const std::string in = folder.File("in.rgba"), out = folder.File("out.rgba");
    {
        std::ofstream file(in, std::ios::binary);
        for (BYTE a : alpha) file.write(std::string(4, static_cast<char>(a)).data(), 4);
    }
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (!RasterTest::RunCommand("convert -size " + size + " -depth 8 rgba:" + in + " " + options + " -depth 8 rgba:" +
                                out))
        return false;
    std::ifstream file(out, std::ios::binary);
    const std::vector<BYTE> rgba((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    result.clear();
    for (size_t i = 3; i < rgba.size(); i += 4) result.push_back(rgba[i]);
    for (BYTE a : result)
        if (a != 255) return true;
    result.clear();
    return true;
}

}  // namespace TransparencyTable
