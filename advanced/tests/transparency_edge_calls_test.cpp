// Transparency through the calls at the picture's edge: the advanced library's
// transformations (the object's own and the ImageProcessing aspect's road through
// it), a refused overlay, the encoders and the clipboard, each run over the kinds
// of transparency a picture can have (imageedit/tests/transparency_kinds.h: a
// mask, a second mask, a 32-bit picture's alpha, palette alpha, a GIF's
// transparent index), beside the table of every call
// (transparency_table_test.cpp). A call that refuses says so in words and leaves
// the picture as it was. Palette pictures are despeckled and counted by their
// colours: the results are those of the same call at 24 bits.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "advanced/advanced_img_proc_object.h"
#include "image/img_transparency.h"
#include "image/qor_img.h"
#include "imageedit/tests/image_edit_test_support.h"
#include "imageedit/tests/transparency_kinds.h"
#include "platform/tests/scratch_folder.h"

using namespace QOR;
using namespace ImageEditTests;
using TransparencyTable::Kind;
using TransparencyTable::kAllKinds;
using TransparencyTable::kHeight;
using TransparencyTable::kWidth;
using TransparencyTable::AlphaOf;
using TransparencyTable::NameOf;

namespace {

bool IsPaletteKind(Kind kind) { return kind == Kind::PaletteAlpha || kind == Kind::GifIndex; }

// Everything a call could change of a picture: layout, pixels, palette, alpha.
struct State {
    int width, height, bits;
    std::vector<BYTE> pixels, palette, alpha;
    bool operator==(const State&) const = default;
};

State StateOf(IQORImageEditSp* edit, Kind kind) {
    const CQORImg& image = edit->GetImageEditCpp()->GetImage();
    State s{edit->GetWidth(), edit->GetHeight(), edit->GetBitsPerPixel(), {}, {}, AlphaOf(edit, kind)};
    const BYTE* pixels = static_cast<const BYTE*>(edit->GetImageMemory());
    if (pixels != nullptr) s.pixels.assign(pixels, pixels + edit->GetImageSizeInBytes());
    const BYTE* entries = reinterpret_cast<const BYTE*>(image.GetPalette().GetEntries());
    if (entries != nullptr) s.palette.assign(entries, entries + 4 * image.GetPalette().GetCount());
    return s;
}

// The folder the advanced library is found in.
std::string LibraryFolder() { return std::filesystem::path(TINDRAVEL_AIP_LIBRARY).parent_path().string(); }

class TransparencyEdgeTest : public ImageEditTest {
protected:
    ScopedEnv libraries_{"LD_LIBRARY_PATH", LibraryFolder().c_str()};

    CQORPtr<IQORImageEditSp> Picture(Kind kind, uint32_t seed = 1) {
        return TransparencyTable::MakePicture(factory.Get(), kind, seed);
    }
};

IQORImageEditImageProcessingCpp* Advanced(IQORImageEditSp* edit) {
    edit->SetAdvancedProcessingEnabled(1);
    return edit->GetImageProcessing();
}

}  // namespace

// A 32-bit picture with a mask as well flips through the library with advanced
// processing on: its fourth byte and its mask both move.
TEST_F(TransparencyEdgeTest, AThirtyTwoBitPictureFlipsWithItsMask) {
    for (const bool horizontal : {true, false}) {
        SCOPED_TRACE(horizontal ? "FlipHorizontal" : "FlipVertical");
        CQORPtr<IQORImageEditSp> edit = Picture(Kind::Alpha32);
        CQORImg& image = edit->GetImageEditCpp()->GetImage();
        std::vector<BYTE> mask(kWidth * kHeight);
        for (size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<BYTE>(i * 37 % 256);
        ASSERT_EQ(image.AttachMask(Block(mask), kWidth * kHeight), 1);
        std::vector<BYTE> fourth;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) fourth.push_back(image.GetLine(y)[4 * x + 3]);
        horizontal ? Advanced(edit)->FlipHorizontal() : Advanced(edit)->FlipVertical();
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const int from = horizontal ? y * kWidth + kWidth - 1 - x : (kHeight - 1 - y) * kWidth + x;
                ASSERT_EQ(image.GetMask()[y * kWidth + x], mask[from]) << x << ", " << y;
                ASSERT_EQ(image.GetLine(y)[4 * x + 3], fourth[from]) << x << ", " << y;
            }
    }
}

// A refused overlay changes neither picture: the depths are compared before
// either is converted.
TEST_F(TransparencyEdgeTest, ARefusedOverlayLeavesBothPicturesAsTheyWere) {
    for (const Kind kind : kAllKinds)
        for (const int overlayBits : {1, 8, 16, 24}) {
            // 24, 32 and 48 bits meet as 24, the others as 8-bit grey.
            const bool colour = !IsPaletteKind(kind);
            if (colour == (overlayBits == 24)) continue;
            SCOPED_TRACE(std::string(NameOf(kind)) + " under a " + std::to_string(overlayBits) + "-bit overlay");
            CQORPtr<IQORImageEditSp> edit = Picture(kind);
            CQORPtr<IQORImageEditSp> overlay = NewEdit();
            ASSERT_EQ(overlay->Create(5, 3, overlayBits), 1);
            if (overlayBits == 8) FillPalette(overlay, 5, 3);
            const State before = StateOf(edit, kind), overlayBefore = StateOf(overlay, Kind::Mask);
            EXPECT_EQ(MessageOf([&] { edit->OverlayAlpha(overlay, 1, 1, 50, 0, -1); }),
                      "Overlay image colordepth differs from this colordepth!");
            EXPECT_TRUE(StateOf(edit, kind) == before);
            EXPECT_TRUE(StateOf(overlay, Kind::Mask) == overlayBefore);
        }
}

// An encode writes from a working copy: the picture keeps its depth, pixels and
// transparency whether the encode succeeds or is refused.
TEST_F(TransparencyEdgeTest, EncodesLeaveThePictureAsItWas) {
    const struct {
        const char* name;
        std::function<void(IQORImageEditSp*)> run;
    } encodes[] = {
        {"EncodeJpeg", [](IQORImageEditSp* e) { e->GetEncode()->EncodeJpeg(); }},
        {"EncodeTiffStrips", [](IQORImageEditSp* e) { e->GetEncode()->EncodeTiffStrips(); }},
        {"EncodePngIdat", [](IQORImageEditSp* e) { e->GetEncode()->EncodePngIdat(); }},
        {"EncodePackBits", [](IQORImageEditSp* e) { e->GetEncode()->EncodePackBits(); }},
    };
    for (const Kind kind : kAllKinds)
        for (const auto& encode : encodes) {
            SCOPED_TRACE(std::string(encode.name) + " of a picture with " + NameOf(kind));
            CQORPtr<IQORImageEditSp> edit = Picture(kind);
            const State before = StateOf(edit, kind);
            EXPECT_EQ(MessageOf([&] { encode.run(edit); }), "(no exception)");
            EXPECT_TRUE(StateOf(edit, kind) == before);
        }
    // A JPEG wider than the format counts is refused after the defaults' depth
    // conversion: of the copy, not of the picture.
    CQORPtr<IQORImageEditSp> wide = NewEdit();
    ASSERT_EQ(wide->Create(65501, 1, 48), 1);
    const State before = StateOf(wide, Kind::Mask);
    EXPECT_NE(MessageOf([&] { wide->GetEncode()->EncodeJpeg(); }), "(no exception)");
    EXPECT_TRUE(StateOf(wide, Kind::Mask) == before);
}

// A copy puts on the clipboard what the paste reads: the alpha goes as a 32-bit
// DIB's fourth byte, 48-bit samples as their high bytes. The clipboard has no
// place for a second mask; the caller's picture keeps it.
TEST_F(TransparencyEdgeTest, TheClipboardCarriesTheAlpha) {
    for (const Kind kind : kAllKinds) {
        SCOPED_TRACE(NameOf(kind));
        CQORPtr<IQORImageEditSp> edit = Picture(kind);
        const State before = StateOf(edit, kind);
        ASSERT_EQ(MessageOf([&] { edit->GetClipboard()->CopyToClipboard(); }), "(no exception)");
        EXPECT_TRUE(StateOf(edit, kind) == before);
        CQORPtr<IQORImageEditSp> pasted = NewEdit();
        ASSERT_EQ(MessageOf([&] { pasted->GetClipboard()->PasteFromClipboard(); }), "(no exception)");
        ASSERT_EQ(pasted->GetWidth(), kWidth);
        ASSERT_EQ(pasted->GetHeight(), kHeight);
        // The picture's alpha (for the second mask's kind its first mask); the
        // second mask itself stays behind.
        std::vector<BYTE> alpha, expected;
        AlphaPlaneOf(pasted->GetImageEditCpp()->GetImage(), alpha);
        AlphaPlaneOf(edit->GetImageEditCpp()->GetImage(), expected);
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(alpha, expected);
        EXPECT_EQ(pasted->GetImageEditCpp()->GetImage().GetMask2(), nullptr);
        // The colours come back as the 24-bit conversion of the picture has them.
        CQORPtr<IQORImageEditSp> colours = edit->CreateCopy();
        colours->GetColor()->ConvertBitDepth(24, 0, 1);
        ASSERT_EQ(pasted->GetBitsPerPixel(), 24);
        EXPECT_EQ(Pixels(pasted), Pixels(colours));
    }
    CQORPtr<IQORImageEditSp> wide = NewEdit();
    ASSERT_EQ(wide->Create(5, 3, 48), 1);
    uint16_t* samples = static_cast<uint16_t*>(wide->GetImageMemory());
    for (int i = 0; i < 5 * 3 * 3; ++i) samples[i] = static_cast<uint16_t>(i * 1409 + 7);
    ASSERT_EQ(MessageOf([&] { wide->GetClipboard()->CopyToClipboard(); }), "(no exception)");
    EXPECT_EQ(wide->GetBitsPerPixel(), 48);
    CQORPtr<IQORImageEditSp> pasted = NewEdit();
    ASSERT_EQ(MessageOf([&] { pasted->GetClipboard()->PasteFromClipboard(); }), "(no exception)");
    ASSERT_EQ(pasted->GetBitsPerPixel(), 24);
    const BYTE* bytes = static_cast<const BYTE*>(pasted->GetImageMemory());
    for (int y = 0; y < 3; ++y)
        for (int i = 0; i < 15; ++i)
            EXPECT_EQ(bytes[y * pasted->GetWidthBytes() + i], samples[y * 15 + i] >> 8) << y << ", " << i;
}

// Despeckle and the histograms of a palette picture work on its colours: the
// same results as the same call on its 24-bit conversion. The transparency stays
// where the colour stays.
TEST_F(TransparencyEdgeTest, PalettePicturesAreDespeckledAndCountedByColour) {
    for (const Kind kind : kAllKinds) {
        if (kind == Kind::Alpha32) continue;
        SCOPED_TRACE(NameOf(kind));
        CQORPtr<IQORImageEditSp> edit = Picture(kind, 23);
        CQORPtr<IQORImageEditSp> colours = edit->CreateCopy();
        colours->GetColor()->ConvertBitDepth(24, 0, 1);
        ASSERT_EQ(colours->GetBitsPerPixel(), 24);

        CArraySimple<qlong> histograms[2][4];
        edit->GetHistogram()->GetHistograms(histograms[0][0], histograms[0][1], histograms[0][2], histograms[0][3]);
        colours->GetHistogram()->GetHistograms(histograms[1][0], histograms[1][1], histograms[1][2],
                                               histograms[1][3]);
        for (int c = 0; c < 4; ++c) {
            ASSERT_EQ(histograms[0][c].GetSize(), 256) << c;
            EXPECT_TRUE(std::equal(histograms[0][c].GetData(), histograms[0][c].GetData() + 256,
                                   histograms[1][c].GetData()))
                << c;
        }

        const State before = StateOf(edit, kind);
        const std::vector<BYTE> coloursBefore = Pixels(colours);
        edit->GetImageProcessing()->Despeckle(4, 256);
        colours->GetImageProcessing()->Despeckle(4, 256);
        EXPECT_NE(Pixels(colours), coloursBefore);
        EXPECT_EQ(edit->GetBitsPerPixel(), before.bits);
        CQORPtr<IQORImageEditSp> seen = edit->CreateCopy();
        seen->GetColor()->ConvertBitDepth(24, 0, 1);
        EXPECT_EQ(Pixels(seen), Pixels(colours));
        std::vector<BYTE> alpha = AlphaOf(edit, kind);
        // Despeckled away, the only transparent index leaves the picture opaque.
        if (alpha.empty()) alpha.assign(before.alpha.size(), 255);
        ASSERT_EQ(alpha.size(), before.alpha.size());
        if (!IsPaletteKind(kind)) {
            EXPECT_EQ(alpha, before.alpha);
            continue;
        }
        // A pixel that kept its colour keeps its transparency.
        const BYTE* indexes = static_cast<const BYTE*>(edit->GetImageMemory());
        const int stride = edit->GetWidthBytes();
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (indexes[y * stride + x] == before.pixels[y * stride + x])
                    EXPECT_EQ(alpha[y * kWidth + x], before.alpha[y * kWidth + x]) << x << ", " << y;
    }
}
