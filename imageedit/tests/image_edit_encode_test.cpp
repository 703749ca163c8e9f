// The Encode aspect: streams of the owner's image and their decoding back into the
// same pixel rows, the settings they leave behind, and damaged or hostile streams
// and geometries refused quickly with the system's texts.

#include <zlib.h>

#include <random>

#include "imageedit/tests/image_edit_test_support.h"
#include "objects/array_objects.h"
#include "platform/tests/cost_in_child.h"

using namespace QOR;
using namespace ImageEditTests;

namespace {

std::vector<BYTE> BytesOf(IQORArrayByteSp* array) {
    std::vector<BYTE> bytes(static_cast<size_t>(array->GetSize()));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = array->GetAt(static_cast<int>(i));
    return bytes;
}

CArraySimple<unsigned char> ArrayOf(const std::vector<BYTE>& bytes) {
    CArraySimple<unsigned char> array;
    array.SetData(bytes.data(), static_cast<int>(bytes.size()));
    return array;
}

class EncodeTest : public ImageEditTest {
protected:
    // width x height of random pixels at bits (8: grey ramp; 1: black and white);
    // the format defaults off so the stored settings are what is written.
    CQORPtr<IQORImageEditSp> Picture(int width, int height, int bits, unsigned seed = 7) {
        CQORPtr<IQORImageEditSp> edit = NewEdit();
        EXPECT_EQ(edit->Create(width, height, bits), 1);
        std::mt19937 random(seed);
        BYTE* pixels = static_cast<BYTE*>(edit->GetImageMemory());
        // Runs of equal bytes as well as noise, so every code kind occurs.
        for (int i = 0; i < edit->GetImageSizeInBytes(); ++i)
            pixels[i] = (i / 37) % 3 == 0 ? static_cast<BYTE>(i / 37) : static_cast<BYTE>(random());
        if (bits == 8) edit->GetPalette()->SetGrayRamp();
        if (bits == 1) edit->GetPalette()->SetBlackWhite();
        edit->GetFileFormatSettings()->SetApplyFormatDefaults(0);
        return edit;
    }
};

}  // namespace

// Every compression and depth the aspect writes strips of, at the default
// settings (format defaults on, TIFF predictor 2, which Deflate rows carry) and
// with the stored settings written as they are: its own decoders give back the
// pixels (the image as the encoding writes it from its working copy: 1-bit made
// min-is-white, 24-bit reduced to 8 for LZW by the defaults); the picture itself
// stays as it was.
TEST_F(EncodeTest, TiffStripsDecodeToThePixelsTheyCameFrom) {
    using Decoder =
        std::function<CQORPtr<IQORArrayByteSp>(IQORImageEditEncodeCpp*, int, int, int, CArraySimple<unsigned char>&)>;
    const Decoder lzw = [](auto* e, int w, int h, int b, auto& d) { return e->DecodeLzw(w, h, b, d); };
    const Decoder deflate = [](auto* e, int w, int h, int b, auto& d) { return e->DecodeDeflate(w, h, b, d); };
    const Decoder group4 = [](auto* e, int w, int h, int b, auto& d) { return e->DecodeCcitt(w, h, b, -1, d); };
    const Decoder group3 = [](auto* e, int w, int h, int b, auto& d) { return e->DecodeCcitt(w, h, b, 0, d); };
    const Decoder packBits = [](auto* e, int w, int h, int b, auto& d) { return e->DecodePackBits(w, h, b, d); };
    struct Case {
        const char* name;
        int bits;
        int compression;
        int defaults;   // the apply-defaults switch
        int predictor;  // the TIFF predictor setting of both objects
        int writtenBits;
        int writtenCompression;  // as the defaults leave it
        Decoder decode;
    };
    const Case cases[] = {
        {"LZW grey", 8, 5, 1, 2, 8, 5, lzw},
        {"LZW colour, reduced to a palette", 24, 5, 1, 2, 8, 5, lzw},
        {"LZW colour as stored", 24, 5, 0, 2, 24, 5, lzw},
        {"LZW black and white", 1, 5, 1, 2, 1, 5, lzw},
        {"Deflate grey", 8, 32946, 1, 2, 8, 32946, deflate},
        {"Deflate colour", 24, 32946, 1, 2, 24, 32946, deflate},
        {"Deflate black and white", 1, 32946, 1, 2, 1, 32946, deflate},
        {"Deflate 8 grey as stored", 8, 8, 0, 2, 8, 8, deflate},
        {"Deflate 8 colour as stored", 24, 8, 0, 2, 24, 8, deflate},
        {"Deflate 8 black and white as stored", 1, 8, 0, 2, 1, 8, deflate},
        {"Deflate grey without predictor", 8, 32946, 1, 1, 8, 32946, deflate},
        {"Deflate colour without predictor", 24, 8, 0, 1, 24, 8, deflate},
        // Deflate's code 8 is Deflate to the defaults as 32946 is (it became PackBits).
        {"Deflate 8 grey, kept by the defaults", 8, 8, 1, 2, 8, 8, deflate},
        {"Deflate 8 black and white, kept by the defaults", 1, 8, 1, 2, 1, 8, deflate},
        {"PackBits colour", 24, 32773, 1, 2, 24, 32773, packBits},
        {"group 4", 1, 4, 1, 2, 1, 4, group4},
        {"group 3, group 4 by the defaults", 1, 3, 1, 2, 1, 4, group4},
        {"group 3 as stored", 1, 3, 0, 2, 1, 3, group3},
    };
    for (const Case& c : cases) {
        CQORPtr<IQORImageEditSp> source = Picture(45, 23, c.bits);
        source->GetFileFormatSettings()->SetApplyFormatDefaults(c.defaults);
        source->GetFileFormatSettings()->SetTiffCompression(c.compression);
        source->GetFileFormatSettings()->SetTiffPredictor(c.predictor);
        const std::vector<BYTE> before = Pixels(source);
        CQORPtr<IQORArrayByteSp> strips = source->GetEncode()->EncodeTiffStrips();
        // The encoding works on a copy: the picture and its settings stay.
        EXPECT_EQ(Pixels(source), before) << c.name;
        EXPECT_EQ(source->GetBitsPerPixel(), c.bits) << c.name;
        EXPECT_EQ(source->GetFileFormatSettings()->GetTiffCompression(), c.compression) << c.name;
        // The picture as the encoding writes it.
        CQORImg written;
        source->GetImageEditCpp()->GetImage().CopyForSave(written);
        if (c.bits == 1) written.MakeMinIsWhite();
        if (c.defaults != 0) written.ApplyFormatDefaults(qorImgFormatTiff);
        const std::vector<BYTE> pixels(written.GetImageMemory(),
                                       written.GetImageMemory() + written.GetImageSizeInBytes());
        ASSERT_EQ(written.GetBitsPerPixel(), c.writtenBits) << c.name;
        ASSERT_EQ(written.GetTiffCompression(), c.writtenCompression) << c.name;
        EXPECT_EQ(BytesOf(source->GetEncode()->EncodeTiffStrips2()), BytesOf(strips)) << c.name;
        EXPECT_EQ(BytesOf(source->GetEncode()->EncodeTiffStrips3()), BytesOf(strips)) << c.name;

        CQORPtr<IQORImageEditSp> target = NewEdit();
        target->GetFileFormatSettings()->SetTiffPredictor(c.predictor);
        CArraySimple<unsigned char> data = ArrayOf(BytesOf(strips));
        std::vector<BYTE> decoded = BytesOf(c.decode(target->GetEncode(), 45, 23, c.writtenBits, data));
        ASSERT_EQ(decoded.size(), pixels.size()) << c.name;
        std::vector<BYTE> expected = pixels;
        if (c.writtenBits == 1) {
            // The same bits; the pad bits at each row's end are not the picture.
            const int rowBytes = written.GetWidthBytes();
            for (int y = 0; y < 23; ++y) {
                decoded[static_cast<size_t>(y * rowBytes + rowBytes - 1)] &= 0xF8;
                expected[static_cast<size_t>(y * rowBytes + rowBytes - 1)] &= 0xF8;
            }
        }
        size_t differing = 0;
        for (size_t i = 0; i < decoded.size(); ++i) differing += decoded[i] != expected[i];
        EXPECT_EQ(differing, 0u) << c.name << ": of " << decoded.size() << " bytes";
        if (c.writtenCompression == 32773) continue;
        // The TIFF decoders leave the work area without pixels, the compression
        // they used and the predictor setting kept.
        EXPECT_EQ(target->HasImage(), 0) << c.name;
        EXPECT_EQ(target->GetFileFormatSettings()->GetTiffCompression(),
                  c.writtenCompression == 8 ? 32946 : c.writtenCompression)
            << c.name;
        EXPECT_EQ(target->GetFileFormatSettings()->GetTiffPredictor(), c.predictor) << c.name;
    }
}

// The aspect's Deflate decoder undoes the TIFF predictor of the work area's
// setting, as its strips carry it: rows as they are with setting 1, horizontal
// differences with 2 (the default); the setting stays as it was. LZW strips carry
// no predictor whatever the setting.
TEST_F(EncodeTest, DeflateDataDecodesWithThePredictorSetting) {
    const std::vector<BYTE> pixels = Pixels(Picture(20, 6, 24));
    std::vector<BYTE> differences = pixels;
    for (size_t row = 0; row < 6; ++row)
        for (size_t i = 3; i < 60; ++i)
            differences[row * 60 + i] = static_cast<BYTE>(pixels[row * 60 + i] - pixels[row * 60 + i - 3]);
    auto zipped = [](const std::vector<BYTE>& bytes) {
        std::vector<BYTE> out(compressBound(static_cast<uLong>(bytes.size())));
        uLongf size = static_cast<uLongf>(out.size());
        EXPECT_EQ(compress(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size())), Z_OK);
        out.resize(size);
        return ArrayOf(out);
    };
    CArraySimple<unsigned char> plain = zipped(pixels), differenced = zipped(differences);
    CQORPtr<IQORImageEditSp> work = NewEdit();
    ASSERT_EQ(work->GetFileFormatSettings()->GetTiffPredictor(), 2);
    EXPECT_EQ(BytesOf(work->GetEncode()->DecodeDeflate(20, 6, 24, differenced)), pixels);
    EXPECT_EQ(work->GetFileFormatSettings()->GetTiffPredictor(), 2);
    work->GetFileFormatSettings()->SetTiffPredictor(1);
    EXPECT_EQ(BytesOf(work->GetEncode()->DecodeDeflate(20, 6, 24, plain)), pixels);
    EXPECT_EQ(work->GetFileFormatSettings()->GetTiffPredictor(), 1);

    CQORPtr<IQORImageEditSp> source = Picture(20, 6, 8);
    source->GetFileFormatSettings()->SetTiffCompression(5);
    CArraySimple<unsigned char> lzw = ArrayOf(BytesOf(source->GetEncode()->EncodeTiffStrips()));
    EXPECT_EQ(BytesOf(NewEdit()->GetEncode()->DecodeLzw(20, 6, 8, lzw)), Pixels(source));
}

TEST_F(EncodeTest, PngIdatDecodesThroughThePredictorWrapper) {
    CQORPtr<IQORImageEditSp> source = Picture(31, 17, 24);
    source->GetFileFormatSettings()->SetPngColorType(2);
    CArraySimple<unsigned char> idat = ArrayOf(BytesOf(source->GetEncode()->EncodePngIdat()));
    ASSERT_GT(idat.GetSize(), 0);
    CQORPtr<IQORImageEditSp> target = NewEdit();
    for (int predictor : {10, 15}) {
        EXPECT_EQ(BytesOf(target->GetEncode()->DecodePngPredictor(31, 17, 24, predictor, idat)), Pixels(source));
        EXPECT_EQ(target->HasImage(), 0);
    }
    // Refused before the work area is touched.
    FillRgb(target, 3, 2);
    EXPECT_EQ(MessageOf([&] { target->GetEncode()->DecodePngPredictor(31, 17, 24, 9, idat); }),
              "Invalid PNG predictor value 9!");
    EXPECT_EQ(target->GetWidth(), 3);
}

TEST_F(EncodeTest, PackBitsRoundTripAndItsBounds) {
    CQORPtr<IQORImageEditSp> source = Picture(50, 9, 24);
    std::vector<BYTE> code = BytesOf(source->GetEncode()->EncodePackBits());
    CArraySimple<unsigned char> data = ArrayOf(code);
    CQORPtr<IQORImageEditSp> work = NewEdit();
    IQORImageEditEncodeCpp* encode = work->GetEncode();
    EXPECT_EQ(BytesOf(encode->DecodePackBits(50, 9, 24, data)), Pixels(source));

    // The output stops at the announced size, and where the data ends.
    std::vector<BYTE> firstRows = Pixels(source);
    firstRows.resize(150 * 2);
    EXPECT_EQ(BytesOf(encode->DecodePackBits(50, 2, 24, data)), firstRows);
    code.resize(code.size() / 2);
    CArraySimple<unsigned char> half = ArrayOf(code);
    const std::vector<BYTE> partial = BytesOf(encode->DecodePackBits(50, 9, 24, half));
    ASSERT_LT(partial.size(), firstRows.size() * 9 / 2 + 150);
    EXPECT_TRUE(std::equal(partial.begin(), partial.end(), Pixels(source).begin()));

    // A run code of 3 bytes declaring a 60000 x 60000 picture makes a few hundred bytes.
    CArraySimple<unsigned char> run = ArrayOf({0x81, 0x55, 0x81});
    EXPECT_EQ(BytesOf(encode->DecodePackBits(60000, 60000, 24, run)), std::vector<BYTE>(128, 0x55));
    CArraySimple<unsigned char> empty;
    EXPECT_EQ(encode->DecodePackBits(0, 0, 7, empty)->GetSize(), 0);
}

TEST_F(EncodeTest, WholeFilesAndTheDefaultsTheyApply) {
    CQORPtr<IQORImageEditSp> source = Picture(20, 12, 24);
    const std::vector<BYTE> jpeg = BytesOf(source->GetEncode()->EncodeJpeg());
    ASSERT_GT(jpeg.size(), 4u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    EXPECT_EQ(BytesOf(source->GetEncode()->EncodeFormat(4)), jpeg);

    // The decoded picture stays in the work area.
    CQORPtr<IQORImageEditSp> target = NewEdit();
    CArraySimple<unsigned char> data = ArrayOf(jpeg);
    const std::vector<BYTE> decoded = BytesOf(target->GetEncode()->DecodeJpeg(0, 0, 0, data));
    EXPECT_EQ(target->GetWidth(), 20);
    EXPECT_EQ(decoded, Pixels(target));
    EXPECT_EQ(decoded.size(), 20u * 12 * 3);

    // With the switch on, the JPEG defaults code at quality 75, on the encoding's
    // copy: the owner's setting stays, as a save leaves it.
    source->GetFileFormatSettings()->SetJpegQuality(75);
    const std::vector<BYTE> quality75 = BytesOf(source->GetEncode()->EncodeJpeg());
    source->GetFileFormatSettings()->SetApplyFormatDefaults(1);
    source->GetFileFormatSettings()->SetJpegQuality(95);
    EXPECT_EQ(BytesOf(source->GetEncode()->EncodeJpeg()), quality75);
    EXPECT_EQ(source->GetFileFormatSettings()->GetJpegQuality(), 95);

    // Without bound filter libraries.
    EXPECT_EQ(MessageOf([&] { source->GetEncode()->EncodeJpeg2000(); }), "There is no Jpeg2000 filter dll assigned!");
    EXPECT_EQ(MessageOf([&] { source->GetEncode()->EncodeJbig2(); }), "There is no Jbig2 filter dll assigned!");
    EXPECT_EQ(MessageOf([&] { source->GetEncode()->DecodeJpeg2000(1, 1, 8, data); }),
              "There is no Jpeg2000 filter dll assigned!");
    EXPECT_EQ(MessageOf([&] { source->GetEncode()->DecodeJbig2(1, 1, 1, data); }),
              "There is no Jbig2 filter dll assigned!");

    // A depth the TIFF encoder cannot write, with the defaults that would convert
    // it switched off: the encoder says so as an encoder.
    CQORPtr<IQORImageEditSp> deep = Picture(6, 4, 32);
    EXPECT_EQ(MessageOf([&] { deep->GetEncode()->EncodeTiffStrips(); }), "Encoder error: Invalid destination bit depth; ");
}

TEST_F(EncodeTest, HostileStreamsAndGeometriesAreRefusedQuickly) {
    std::mt19937 random(3);
    std::vector<BYTE> noise(300);
    for (BYTE& b : noise) b = static_cast<BYTE>(random());
    CArraySimple<unsigned char> garbage = ArrayOf(noise);
    using Decode = std::function<void(IQORImageEditEncodeCpp*)>;
    struct Case {
        const char* name;
        Decode decode;
        const char* message;  // null: any of the decoders' texts
    };
    const Case cases[] = {
        {"zero width", [&](auto* e) { e->DecodeLzw(0, 10, 8, garbage); }, "Invalid Size!"},
        {"negative size", [&](auto* e) { e->DecodeDeflate(-10, -10, 8, garbage); }, "Invalid Size!"},
        {"bits 7", [&](auto* e) { e->DecodeCcitt(10, 10, 7, -1, garbage); }, "Invalid bits per pixel value!"},
        {"bits 16", [&](auto* e) { e->DecodeLzw(10, 10, 16, garbage); }, "Invalid bits per pixel value!"},
        {"png bits 2", [&](auto* e) { e->DecodePngPredictor(10, 10, 2, 10, garbage); }, "Invalid bits per pixel value!"},
        {"packbits bits 0", [&](auto* e) { e->DecodePackBits(10, 10, 0, garbage); }, "Invalid bits per pixel value!"},
        {"huge LZW", [&](auto* e) { e->DecodeLzw(1000000, 1000000, 24, garbage); }, nullptr},
        {"huge Deflate", [&](auto* e) { e->DecodeDeflate(60000, 60000, 8, garbage); }, nullptr},
        {"huge group 4", [&](auto* e) { e->DecodeCcitt(2000000, 2000000, 1, -1, garbage); }, nullptr},
        {"huge PNG", [&](auto* e) { e->DecodePngPredictor(60000, 60000, 24, 10, garbage); }, nullptr},
        {"noise as LZW", [&](auto* e) { e->DecodeLzw(64, 64, 8, garbage); }, nullptr},
        {"noise as Deflate", [&](auto* e) { e->DecodeDeflate(64, 64, 24, garbage); }, nullptr},
        {"noise as group 3", [&](auto* e) { e->DecodeCcitt(640, 64, 1, 1, garbage); }, nullptr},
        {"noise as PNG rows", [&](auto* e) { e->DecodePngPredictor(64, 64, 8, 12, garbage); }, nullptr},
        {"noise as JPEG", [&](auto* e) { e->DecodeJpeg(1, 1, 1, garbage); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In a child process: about a second and 100 MB at most, whatever it announces.
        const Testing::ChildCost cost = Testing::CostInChildWithin([&](Testing::ChildReport& report) {
            CQORPtr<IQORImageEditSp> edit = NewEdit();
            report.SetText(MessageOf([&] { c.decode(edit->GetEncode()); }));
            report.values[0] = edit->GetImageSizeInBytes();
        }, 1.0, 100);
        EXPECT_CHEAP(cost, 1.0, 100);
        const std::string message = cost.report.text;
        // A picture larger than 300 bytes can describe is never made.
        if (std::string(c.name).rfind("huge", 0) == 0) EXPECT_NE(message, "(no exception)");
        if (c.message != nullptr) {
            EXPECT_EQ(message, c.message);
        } else if (message == "(no exception)") {
            // Noise that happens to decode gives at most the announced picture.
            EXPECT_LE(cost.report.values[0], 64 * 64 * 3);
        }
    }
}
