#pragma once
// The table of transparency: every call that makes or changes a picture, run over
// a picture of each kind of transparency the library holds, and the alpha each
// pixel has afterwards compared with what it should be.
//
// A row names a call and what becomes of the alpha: kept as it was (tone, filters,
// depth conversions), moved with the pixels (geometry, resampling, copies and cuts:
// the call run on the alpha itself as an 8-bit grey picture gives the expected
// alpha, and ImageMagick's same operation on the RGBA picture as well where the row
// names one), or refused in words, the picture then as it was.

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

// The kinds of transparency a picture can hold.
enum class Kind {
    Mask,          // 24 bits with an 8-bit mask of the picture's size
    Mask2,         // 24 bits with a mask and a second mask (Mask2) of the picture's size; the second is read
    Alpha32,       // 32 bits whose fourth byte is alpha (FourthByteIsAlpha)
    PaletteAlpha,  // 8 bits whose entries carry alpha (a PNG's tRNS: PALETTEALPHA)
    GifIndex,      // 8 bits with a transparent index (a GIF frame's TRANSPARENTCOLOR0)
};
inline constexpr Kind kAllKinds[] = {Kind::Mask, Kind::Mask2, Kind::Alpha32, Kind::PaletteAlpha, Kind::GifIndex};

inline const char* NameOf(Kind kind) {
    switch (kind) {
        case Kind::Mask: return "mask";
        case Kind::Mask2: return "second mask";
        case Kind::Alpha32: return "32-bit alpha";
        case Kind::PaletteAlpha: return "palette alpha";
        case Kind::GifIndex: return "GIF transparent index";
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

// A kWidth x kHeight picture of kind with random colours and alpha of every
// level (fully transparent, partly and opaque pixels all occur).
inline CQORPtr<IQORImageEditSp> MakePicture(IQORImageFactorySp* factory, Kind kind, uint32_t seed = 1) {
    CQORPtr<IQORImageEditSp> edit = factory->CreateImageEdit();
    CQORImg& image = ImageOf(edit.Get());
    const int pixels = kWidth * kHeight;
    const std::vector<BYTE> colours = RasterTest::RandomBytes(4 * pixels, seed);
    std::vector<BYTE> alpha = RasterTest::RandomBytes(pixels, seed + 1);
    alpha[0] = 0;
    alpha[1] = 255;
    switch (kind) {
        case Kind::Mask:
        case Kind::Mask2:
        case Kind::Alpha32: {
            const int bits = kind == Kind::Alpha32 ? 32 : 24, bytes = bits / 8;
            EXPECT_EQ(image.Create(kWidth, kHeight, bits), 1);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    for (int c = 0; c < bytes; ++c)
                        image.GetLine(y)[bytes * x + c] =
                            c == 3 ? alpha[y * kWidth + x] : colours[4 * (y * kWidth + x) + c];
            if (kind == Kind::Alpha32) break;
            EXPECT_EQ(image.AttachMask(BlockOf(alpha), pixels), 1);
            if (kind == Kind::Mask2) {
                std::vector<BYTE> second = RasterTest::RandomBytes(pixels, seed + 2);
                second[2] = 0;
                second[3] = 255;
                EXPECT_EQ(image.AttachMask2(BlockOf(second), pixels), 1);
            }
            break;
        }
        case Kind::PaletteAlpha:
        case Kind::GifIndex: {
            EXPECT_EQ(image.Create(kWidth, kHeight, 8), 1);
            RGBQUAD entries[8];
            for (int i = 0; i < 8; ++i)
                entries[i] = RGBQUAD{colours[3 * i], colours[3 * i + 1], colours[3 * i + 2], 0};
            image.GetPalette().SetEntries(entries, 8);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) image.GetLine(y)[x] = static_cast<BYTE>((x * 5 + y * 3 + x * y) % 8);
            if (kind == Kind::GifIndex) {
                image.SetPropertyLong("TRANSPARENTCOLOR0", 3);
            } else {
                const unsigned char entryAlpha[8] = {0, 255, 128, 40, 255, 200, 0, 255};
                CQORVariant value;
                value.SetBytes(CArraySimple<unsigned char>(entryAlpha, 8));
                image.GetProperties().Set("PALETTEALPHA", value);
            }
            break;
        }
    }
    image.InvalidateCaches();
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

// Where two alpha planes of a width-pixel row length first differ, for a failure's
// message.
inline std::string FirstDifference(const std::vector<BYTE>& got, const std::vector<BYTE>& expected, int width) {
    if (got.size() != expected.size())
        return "sizes " + std::to_string(got.size()) + " and " + std::to_string(expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != expected[i])
            return "first at (" + std::to_string(i % width) + ", " + std::to_string(i / width) + "): " +
                   std::to_string(got[i]) + " and " + std::to_string(expected[i]);
    return "none";
}

// What becomes of the alpha.
enum class Outcome {
    Kept,   // each pixel keeps its alpha (the picture's geometry stays)
    Moved,  // the alpha moves as the pixels do: the call (or the row's model) on the alpha as grey
};

using Call = std::function<CQORPtr<IQORImageEditSp>(const CQORPtr<IQORImageEditSp>& edit)>;

// A call that changes its picture in place; the result is the picture itself.
inline Call InPlace(std::function<void(IQORImageEditSp*)> change) {
    return [change](const CQORPtr<IQORImageEditSp>& edit) {
        change(edit.Get());
        return edit;
    };
}

struct Row {
    const char* name;
    Call call;  // gives the picture with the result: the one it was given or a new one
    Outcome outcome = Outcome::Moved;
    // ImageMagick's options for the same operation on the RGBA picture, or null.
    const char* magick = nullptr;
    // The call the alpha's grey model takes where it differs from call (a canvas
    // colour that is white, opaque, on the model), or empty.
    Call model = nullptr;
    // The words a kind is refused with (the picture then stays as it was), or ""
    // where the call takes that kind.
    std::function<std::string(Kind)> refusal = nullptr;
};

// Runs every row over every kind of kinds.
inline void RunTable(IQORImageFactorySp* factory, const std::vector<Row>& rows,
                     const std::vector<Kind>& kinds = std::vector<Kind>(std::begin(kAllKinds), std::end(kAllKinds))) {
    for (const Row& row : rows) {
        for (Kind kind : kinds) {
            SCOPED_TRACE(std::string(row.name) + ", " + NameOf(kind));
            CQORPtr<IQORImageEditSp> picture = MakePicture(factory, kind);
            const std::vector<BYTE> before = AlphaOf(picture.Get(), kind);
            ASSERT_FALSE(before.empty());
            const std::string refusal = row.refusal ? row.refusal(kind) : std::string();
            if (!refusal.empty()) {
                const std::vector<BYTE> pixels(ImageOf(picture.Get()).GetImageMemory(),
                                               ImageOf(picture.Get()).GetImageMemory() +
                                                   ImageOf(picture.Get()).GetImageSizeInBytes());
                EXPECT_EQ(MessageOf([&] { row.call(picture); }), refusal);
                EXPECT_EQ(picture->GetWidth(), kWidth);
                EXPECT_EQ(picture->GetHeight(), kHeight);
                EXPECT_EQ(std::vector<BYTE>(ImageOf(picture.Get()).GetImageMemory(),
                                            ImageOf(picture.Get()).GetImageMemory() +
                                                ImageOf(picture.Get()).GetImageSizeInBytes()),
                          pixels);
                EXPECT_EQ(AlphaOf(picture.Get(), kind), before);
                continue;
            }
            CQORPtr<IQORImageEditSp> result;
            const std::string message = MessageOf([&] { result = row.call(picture); });
            ASSERT_EQ(message, "(no exception)");
            ASSERT_TRUE(result.Get() != nullptr);
            const std::vector<BYTE> after = AlphaOf(result.Get(), kind);
            if (row.outcome == Outcome::Kept) {
                EXPECT_EQ(after, before);
                continue;
            }
            CQORPtr<IQORImageEditSp> grey = GreyPictureOf(factory, before, kWidth, kHeight);
            CQORPtr<IQORImageEditSp> moved = (row.model ? row.model : row.call)(grey);
            ASSERT_EQ(result->GetWidth(), moved->GetWidth());
            ASSERT_EQ(result->GetHeight(), moved->GetHeight());
            const std::vector<BYTE> model = ValuesOf(moved.Get());
            EXPECT_EQ(after, model) << "the call on the alpha as grey; "
                                    << FirstDifference(after, model, result->GetWidth());
            std::vector<BYTE> magick;
            if (row.magick != nullptr && MagickAlpha(before, kWidth, kHeight, row.magick, magick)) {
                EXPECT_EQ(after, magick) << "ImageMagick: " << row.magick << "; "
                                         << FirstDifference(after, magick, result->GetWidth());
            }
        }
    }
}

}  // namespace TransparencyTable
