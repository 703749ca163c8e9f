// Transparency through the calls that exchange a picture: a packed DIB
// (CreateDib, CreateFromDib), the clipboard, another image-editing object
// (AttachImageOf), a copy of the container (Assign) and an encoded file
// (EncodeFormat), each run over every way a picture stores transparency
// (image/tests/transparency_storage.h). Each keeps the alpha of every pixel; what
// a DIB or a format has no place for (a second mask) is named in a warning; the
// new picture holds nothing of the one it replaced. The files are checked with
// tiffinfo and ImageMagick.

#include <functional>

#include "codecs/tests/codec_test_support.h"
#include "image/tests/transparency_storage.h"
#include "imageedit/tests/image_edit_test_support.h"
#include "platform/clipboard.h"

using namespace QOR;
using namespace ImageEditTests;
using namespace QOR::StorageTest;

namespace {

class ExchangeTransparency : public ImageEditTest {
protected:
    CQORPtr<IQORImageEditSp> Picture(Stored kind) {
        CQORPtr<IQORImageEditSp> edit = NewEdit();
        MakeStored(ImageOf(edit.Get()), kind);
        return edit;
    }
    static CQORImg& ImageOf(IQORImageEditSp* edit) { return edit->GetImageEditCpp()->GetImage(); }
};

// The colours a picture shows, as its 24-bit conversion has them.
std::vector<BYTE> ColoursOf(const CQORImg& image) {
    CQORImg copy;
    copy.Assign(image);
    if (copy.GetBitsPerPixel() != 24) copy.ConvertBitDepth(24, 0, 0);
    return CodecTest::RgbPixels(copy);
}

// What a destination held before a call gave it another picture: a mask of 0
// everywhere (at the very size of the pictures) and palette alpha, so that any of
// it left behind shows.
void HoldOtherTransparency(CQORImg& image) {
    MakeStored(image, Stored::FullyTransparent, 9);
    SetPaletteAlpha(image, std::vector<unsigned char>(256, 0));
    image.SetPropertyLong("TRANSPARENTCOLOR0", 0);
}

}  // namespace

// Through a DIB (CreateDib then CreateFromDib) and the clipboard a picture keeps
// the alpha of every pixel and its colours (as 24 bits where it has alpha); a
// second mask, which a DIB has no place for, is named in a warning on the copied
// picture. Through AttachImageOf and Assign it keeps everything: alpha, second
// mask and palette transparency. The picture the call replaced leaves nothing.
TEST_F(ExchangeTransparency, EveryExchangeCarriesEveryKind) {
    struct Row {
        const char* name;
        std::function<void(IQORImageEditSp* from, IQORImageEditSp* to)> call;
        bool throughDib;  // what a DIB carries: the alpha, 24-bit colours beside it
    } rows[] = {
        {"CreateDib, CreateFromDib",
         [](IQORImageEditSp* from, IQORImageEditSp* to) {
             Platform::HGLOBAL dib = from->CreateDib();
             ASSERT_NE(dib, nullptr);
             to->CreateFromDib(dib);
             Platform::GlobalFree(dib);
         },
         true},
        {"clipboard",
         [](IQORImageEditSp* from, IQORImageEditSp* to) {
             from->GetClipboard()->CopyToClipboard();
             ASSERT_NE(to->GetClipboard()->PasteFromClipboard(), 0);
         },
         true},
        {"AttachImageOf",
         [](IQORImageEditSp* from, IQORImageEditSp* to) {
             ASSERT_EQ(to->AttachImageOf(from->GetImageStandardSp().Get()), 1);
         },
         false},
        {"Assign",
         [](IQORImageEditSp* from, IQORImageEditSp* to) {
             to->GetImageEditCpp()->GetImage().Assign(from->GetImageEditCpp()->GetImage());
         },
         false},
    };
    for (const Row& row : rows) {
        for (Stored kind : kEveryStorage) {
            SCOPED_TRACE(std::string(row.name) + ", " + NameOf(kind));
            CQORPtr<IQORImageEditSp> from = Picture(kind);
            CQORImg& source = ImageOf(from.Get());
            CQORPtr<IQORImageEditSp> to = NewEdit();
            HoldOtherTransparency(ImageOf(to.Get()));
            const std::vector<BYTE> pixels = Pixels(from), alpha = AlphaOf(source), second = SecondMaskOf(source);
            ASSERT_EQ(MessageOf([&] { row.call(from.Get(), to.Get()); }), "(no exception)");
            const CQORImg& made = ImageOf(to.Get());
            // The alpha of every pixel, also of a fully transparent picture.
            EXPECT_EQ(AlphaOf(made), alpha) << "alpha";
            EXPECT_EQ(Pixels(from), pixels);
            if (row.throughDib) {
                EXPECT_EQ(ColoursOf(made), ColoursOf(source));
                EXPECT_TRUE(SecondMaskOf(made).empty());
                const bool warned = WarningsOf(source).find("Warning in DIB writer: the second mask was left out of "
                                                            "the DIB: the format has no place for one;\n") !=
                                    std::string::npos;
                EXPECT_EQ(warned, kind == Stored::SecondMaskAlone) << WarningsOf(source);
                if (alpha.empty()) EXPECT_EQ(made.HasMask(), 0);
            } else {
                EXPECT_EQ(made.GetBitsPerPixel(), source.GetBitsPerPixel());
                EXPECT_EQ(Pixels(to), pixels);
                EXPECT_EQ(SecondMaskOf(made), second);
                EXPECT_EQ(PaletteTransparencyOf(made), PaletteTransparencyOf(source));
                EXPECT_TRUE(WarningsOf(source).empty()) << WarningsOf(source);
            }
        }
    }
}

// A DIB of a picture with alpha declares it (a v5 header whose alpha mask names
// the fourth byte), so a fully transparent picture reads back so; one without
// alpha is a plain 40-byte DIB, and a 48-bit one keeps its depth.
TEST_F(ExchangeTransparency, TheDibDeclaresItsAlpha) {
    for (Stored kind : {Stored::Opaque24, Stored::Mask, Stored::FullyTransparent, Stored::PaletteAlpha,
                        Stored::PlainPalette}) {
        SCOPED_TRACE(NameOf(kind));
        CQORPtr<IQORImageEditSp> picture = Picture(kind);
        CGlobalHandle dib(picture->CreateDib());
        const auto* header = static_cast<const Platform::BITMAPINFOHEADER*>(dib.Get());
        const bool alpha = !AlphaOf(ImageOf(picture.Get())).empty();
        EXPECT_EQ(header->biSize, alpha ? 124u : 40u);
        EXPECT_EQ(header->biBitCount, alpha ? 32 : ImageOf(picture.Get()).GetBitsPerPixel());
        if (!alpha) continue;
        EXPECT_EQ(header->biCompression, Platform::BI_BITFIELDS);
        uint32_t alphaMask = 0;
        memcpy(&alphaMask, static_cast<const BYTE*>(dib.Get()) + 52, 4);
        EXPECT_EQ(alphaMask, 0xFF000000u);
    }
    CQORPtr<IQORImageEditSp> deep = NewEdit();
    ASSERT_EQ(deep->Create(5, 3, 48), 1);
    CGlobalHandle dib(deep->CreateDib());
    EXPECT_EQ(static_cast<const Platform::BITMAPINFOHEADER*>(dib.Get())->biBitCount, 48);
    CQORPtr<IQORImageEditSp> back = NewEdit();
    back->CreateFromDib(dib.Get());
    EXPECT_EQ(back->GetBitsPerPixel(), 48);
    // 16- and 32-bit pictures without alpha go as their 24-bit pixels.
    for (int bits : {16, 32}) {
        CQORPtr<IQORImageEditSp> other = NewEdit();
        ASSERT_EQ(other->Create(5, 3, bits), 1);
        CGlobalHandle plain;
        ASSERT_EQ(MessageOf([&] { plain.Attach(other->CreateDib()); }), "(no exception)") << bits;
        EXPECT_EQ(static_cast<const Platform::BITMAPINFOHEADER*>(plain.Get())->biBitCount, 24) << bits;
    }
}

namespace {

struct Format {
    qorImgFormat id;
    const char* name;
    const char* extension;
};

const Format kFormats[] = {{qorImgFormatTiff, "TIFF", "tif"},
                           {qorImgFormatPng, "PNG", "png"},
                           {qorImgFormatBmp, "BMP", "bmp"},
                           {qorImgFormatTga, "TGA", "tga"},
                           {qorImgFormatPsd, "PSD", "psd"}};

}  // namespace

// EncodeFormat gives the file SaveToMemory writes: a picture's alpha goes with it
// into every format that has a place for it (TIFF's extra sample, PNG, BMP, TGA,
// PSD), also a fully transparent one; a second mask is named in a warning. tiffinfo
// finds the TIFF's alpha sample and ImageMagick each file's alpha (PSD aside: it
// reads a composite's alpha from layers only).
TEST_F(ExchangeTransparency, EncodeFormatKeepsWhatTheSaveKeeps) {
    CodecTest::TempFolder folder;
    for (const Format& format : kFormats) {
        for (Stored kind : kEveryStorage) {
            SCOPED_TRACE(std::string(format.name) + ", " + NameOf(kind));
            CQORPtr<IQORImageEditSp> picture = Picture(kind);
            const CQORImg& source = ImageOf(picture.Get());
            const std::vector<BYTE> alpha = AlphaOf(source);
            CQORPtr<IQORArrayByteSp> encoded;
            ASSERT_EQ(MessageOf([&] { encoded = picture->GetEncode()->EncodeFormat(format.id); }), "(no exception)");
            std::string bytes(static_cast<size_t>(encoded->GetSize()), '\0');
            for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(encoded->GetAt(static_cast<int>(i)));
            CQORImg loaded;
            ASSERT_EQ(CodecTest::LoadBytes(loaded, bytes, format.id), "");
            EXPECT_EQ(AlphaOf(loaded), alpha);
            const std::string warnings = WarningsOf(source);
            EXPECT_EQ(warnings.find("the second mask was left out of the saved file") != std::string::npos,
                      kind == Stored::SecondMaskAlone)
                << warnings;
            EXPECT_EQ(warnings.find("alpha channel was left out"), std::string::npos) << warnings;
            EXPECT_EQ(warnings.find("palette entries were left out"), std::string::npos) << warnings;
            const std::string file = folder.File(std::string("encoded.") + format.extension);
            CodecTest::WriteFile(file, bytes);
            if (format.id == qorImgFormatTiff && CodecTest::HaveTool("tiffinfo")) {
                const std::string info = CodecTest::CommandOutput("tiffinfo '" + file + "' 2>&1");
                EXPECT_EQ(info.find("Extra Samples: 1<unassoc-alpha>") != std::string::npos, !alpha.empty()) << info;
            }
            if (format.id == qorImgFormatPsd || !CodecTest::HaveTool("convert")) continue;
            const std::vector<BYTE> rgba = CodecTest::ImageMagickRgba(file);
            ASSERT_EQ(rgba.size(), 4u * kWidth * kHeight);
            std::vector<BYTE> theirs;
            for (size_t i = 3; i < rgba.size(); i += 4) theirs.push_back(rgba[i]);
            EXPECT_EQ(theirs, alpha.empty() ? std::vector<BYTE>(kWidth * kHeight, 255) : alpha) << "ImageMagick";
        }
    }
}
