// Raw image streams: strips, IDAT data and encoded files written from an image and
// decoded back into raw pixel rows; damaged and hostile encoded data.

#include <string>
#include <vector>

#include <zlib.h>

#include <gtest/gtest.h>

#include "codecs/pdf/pdf_encoder.h"
#include "codecs/tests/codec_test_support.h"
#include "codecs/tests/decode_outcome_table.h"
#include "codecs/tests/icc_test_support.h"
#include "codecs/srgb_conversion.h"

namespace QOR::CodecTest {
namespace {

using Bytes = CArraySimple<unsigned char>;

// A picture of bits per pixel (1, 8 grey, 24, 32) with runs and noise; defaults off.
void MakeRawPicture(CQORImg& image, int bits, int width, int height, uint32_t seed) {
    ASSERT_TRUE(image.Create(width, height, bits));
    image.SetApplyFormatDefaults(0);
    std::vector<BYTE> noise = RandomBytes(static_cast<size_t>(image.GetImageSizeInBytes()), seed);
    for (int y = 0; y < height; ++y) {
        BYTE* row = image.GetLine(y);
        for (int x = 0; x < image.GetWidthBytes(); ++x) {
            const BYTE r = noise[static_cast<size_t>(y) * image.GetWidthBytes() + x];
            row[x] = (x / 5 + y / 3) % 4 == 0 ? r : static_cast<BYTE>(x * 7 + y);
        }
    }
}

// What a write operation appends to a growing buffer.
template <typename F>
std::string Written(F write) {
    CDataSource target;
    target.OpenGrowableBuffer();
    write(target);
    return WrittenBytes(target);
}

Bytes ToArray(const std::string& bytes) { return Bytes(bytes.data(), static_cast<int>(bytes.size())); }

// Raw rows of image's size with the bits past the width of 1-bit rows cleared:
// they belong to no pixel, and the coders need not keep them.
std::vector<BYTE> PictureBytes(std::vector<BYTE> rows, const CQORImg& image) {
    const int rowBytes = image.GetWidthBytes();
    if (image.GetBitsPerPixel() == 1 && image.GetWidth() % 8 != 0) {
        for (size_t end = static_cast<size_t>(rowBytes); end <= rows.size(); end += static_cast<size_t>(rowBytes)) {
            rows[end - 1] &= static_cast<BYTE>(0xFF00 >> (image.GetWidth() % 8));
        }
    }
    return rows;
}

std::vector<BYTE> ArrayBytes(Bytes& array, const CQORImg& image) {
    return PictureBytes(std::vector<BYTE>(array.GetData(), array.GetData() + array.GetSize()), image);
}

TEST(PdfRawStreams, TiffStripsDecodeToThePixels) {
    RegisterBuiltInCodecs();
    struct Case {
        const char* name;
        int bits;
        int compression;
        int t4Options;
        int predictor;
        int k;  // CCITT only
    } cases[] = {
        {"G4", 1, 4, 0, 1, -1},         {"G3 one-dimensional", 1, 3, 0, 1, 0}, {"G3 two-dimensional", 1, 3, 1, 1, 1},
        {"1 bit LZW", 1, 5, 0, 1, 0},   {"8 bit LZW", 8, 5, 0, 1, 0},          {"24 bit LZW", 24, 5, 0, 1, 0},
        {"8 bit Flate", 8, 32946, 0, 1, 0}, {"24 bit Flate predictor 2", 24, 32946, 0, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CQORImg image;
        MakeRawPicture(image, c.bits, 77, 41, 3);
        image.SetTiffCompression(c.compression);
        image.SetTiffGroup3Options(c.t4Options);
        image.SetTiffPredictor(c.predictor);
        CPDFEncoder writer;
        writer.BindImage(&image);
        const std::string strips = Written([&](CDataSource& t) {
            c.compression <= 4 ? writer.WriteCcittData(t) : writer.WriteLzwFlateData(t);
        });
        ASSERT_FALSE(strips.empty());
        // The strips alone: no TIFF header.
        EXPECT_NE(strips.substr(0, 2), "MM");

        CQORImg decoded;
        decoded.SetTiffPredictor(c.predictor);
        CPDFEncoder reader;
        reader.BindImage(&decoded);
        Bytes out;
        const Bytes encoded = ToArray(strips);
        if (c.compression <= 4) {
            reader.DecodeCcittData(77, 41, c.bits, c.k, encoded, out);
        } else {
            // The predictor the rows carry is asked for; the image's setting plays no part.
            decoded.SetTiffPredictor(3 - c.predictor);
            if (c.compression == 5) reader.DecodeLzwData(77, 41, c.bits, encoded, out, c.predictor);
            else reader.DecodeFlateData(77, 41, c.bits, encoded, out, c.predictor);
            EXPECT_EQ(decoded.GetTiffPredictor(), 3 - c.predictor);
        }
        EXPECT_TRUE(ArrayBytes(out, image) == PictureBytes(PixelsOf(image), image));
        // The decoding image is cleared again.
        EXPECT_FALSE(decoded.IsValid());
    }
}

// The block a stream is coded in has room for the profile the TIFF and JPEG
// writers put beside the pixels: a 387 KB profile on a small picture overflowed
// it ("Error writing to file!"). The JPEG carries the profile whole.
TEST(PdfRawStreams, ALargeProfileFitsTheBlockOfTheStream) {
    RegisterBuiltInCodecs();
    const std::string profile = LargeRgbProfile();
    ASSERT_GT(profile.size(), 380000u);
    CQORImg image;
    MakeRawPicture(image, 24, 77, 41, 3);
    SetEmbeddedProfile(image, reinterpret_cast<const unsigned char*>(profile.data()), profile.size());
    image.SetTiffCompression(5);
    CPDFEncoder writer;
    writer.BindImage(&image);
    std::string strips, jpeg;
    try {
        strips = Written([&](CDataSource& t) { writer.WriteLzwFlateData(t); });
        jpeg = Written([&](CDataSource& t) { writer.WriteJpegData(t); });
    } catch (const CTextException& e) {
        FAIL() << e.GetText();
    }
    CQORImg decoded;
    CPDFEncoder reader;
    reader.BindImage(&decoded);
    Bytes out;
    reader.DecodeLzwData(77, 41, 24, ToArray(strips), out);
    EXPECT_TRUE(ArrayBytes(out, image) == PictureBytes(PixelsOf(image), image));
    CQORImg again;
    ASSERT_EQ(LoadBytes(again, jpeg, qorImgFormatJpeg), "");
    EXPECT_TRUE(KeptProfile(again) == profile);
}

TEST(PdfRawStreams, StripsOfAOneBitImageMakeItMinIsWhite) {
    RegisterBuiltInCodecs();
    CQORImg image;
    MakeRawPicture(image, 1, 16, 4, 5);
    image.GetPalette().SetBlackWhite();
    image.SetTiffCompression(4);
    const std::vector<BYTE> before = PixelsOf(image);
    const std::vector<BYTE> colours = RgbPixels(image);
    CPDFEncoder writer;
    writer.BindImage(&image);
    Written([&](CDataSource& t) { writer.WriteCcittData(t); });
    EXPECT_TRUE(image.GetPalette().IsMinIsWhite());
    std::vector<BYTE> inverted = before;
    for (BYTE& b : inverted) b = static_cast<BYTE>(~b);
    EXPECT_TRUE(PixelsOf(image) == inverted);
    EXPECT_TRUE(RgbPixels(image) == colours);
}

TEST(PdfRawStreams, PngIdatDataDecodesWithItsPredictor) {
    RegisterBuiltInCodecs();
    struct Case {
        int bits;
        int colorType;
    } cases[] = {{24, 2}, {8, 0}, {1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        CQORImg image;
        MakeRawPicture(image, c.bits, 50, 30, 7);
        image.SetPngColorType(c.colorType);
        CPDFEncoder writer;
        writer.BindImage(&image);
        const std::string idat = Written([&](CDataSource& t) { writer.WritePngIdatData(t); });
        // The zlib stream of the filtered rows, a filter byte before each.
        std::vector<BYTE> rows(static_cast<size_t>(30) * (1 + image.GetWidthBytes()) + 1);
        uLongf length = static_cast<uLongf>(rows.size());
        ASSERT_EQ(uncompress(rows.data(), &length, reinterpret_cast<const Bytef*>(idat.data()), idat.size()), Z_OK);
        EXPECT_EQ(length, rows.size() - 1);

        CQORImg decoded;
        decoded.SetPngColorType(c.colorType);
        CPDFEncoder reader;
        reader.BindImage(&decoded);
        Bytes out;
        reader.DecodePngPredictorData(50, 30, c.bits, 15, ToArray(idat), out);
        EXPECT_TRUE(ArrayBytes(out, image) == PictureBytes(PixelsOf(image), image));
        EXPECT_FALSE(decoded.IsValid());
    }
}

// A PNG encoder in place of the real one, writing the chunks it is given.
std::string g_FakePng;
void WriteFakePng(CQORImg&, CDataSource& target, int* written) {
    target.WriteChecked(g_FakePng.data(), static_cast<int>(g_FakePng.size()));
    *written = target.GetSize();
}

std::string Chunk(const std::string& type, const std::string& data) {
    auto be32 = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    return be32(static_cast<uint32_t>(data.size())) + type + data + be32(0);
}

TEST(PdfRawStreams, IdatChunksMustFollowEachOther) {
    RegisterBuiltInCodecs();
    CCodecEntryPoints fake;
    fake.encode = &WriteFakePng;
    const CCodecEntryPoints real = CCodecTable::SetEncoder(qorImgFormatPng, fake);
    const std::string signature = "\x89PNG\r\n\x1a\n";
    const std::string ihdr = Chunk("IHDR", std::string(13, '\0'));
    struct Case {
        std::string file;
        std::string message;  // "" : success with the data "abcdef"
    } cases[] = {
        {signature + ihdr + Chunk("IDAT", "abc") + Chunk("IDAT", "") + Chunk("IDAT", "def") + Chunk("IEND", ""), ""},
        {signature + ihdr + Chunk("IDAT", "abc") + Chunk("tEXt", "x") + Chunk("IDAT", "def") + Chunk("IEND", ""),
         "PNG IDAT chunk sequence broken"},
        {signature + ihdr + Chunk("IDAT", "abcdef"), "Seek in PNG file failed!"},
        {signature + ihdr + Chunk("IDAT", "abcdef").substr(0, 9), "End of file reached while decoding.\n"},
        {signature + ihdr + Chunk("tEXt", std::string(5, 'x')).substr(0, 12), "Seek in PNG file failed!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        g_FakePng = c.file;
        CQORImg image;
        MakeRawPicture(image, 24, 4, 4, 1);
        CPDFEncoder writer;
        writer.BindImage(&image);
        std::string data;
        const Outcome outcome = OutcomeOf([&] { data = Written([&](CDataSource& t) { writer.WritePngIdatData(t); }); });
        EXPECT_EQ(outcome.text, c.message);
        if (c.message.empty()) {
            EXPECT_EQ(data, "abcdef");
        }
    }
    CCodecTable::Restore(qorImgFormatPng, real);
}

TEST(PdfRawStreams, DecodeOperationsAndTheBoundImage) {
    RegisterBuiltInCodecs();
    // Empty data: neither the result nor the image changes.
    CQORImg image;
    MakeRawPicture(image, 8, 3, 3, 1);
    CPDFEncoder encoder;
    encoder.BindImage(&image);
    Bytes out(std::string("xyz").data(), 3);
    encoder.DecodeLzwData(3, 3, 8, Bytes(), out);
    EXPECT_EQ(out.GetSize(), 3);
    EXPECT_TRUE(image.IsValid());

    // A whole file decodes at its own size, whatever size is given.
    CQORImg photo;
    FillFromMap(photo, PhotoLike(30, 20, 2));
    const std::string jpeg = SaveBytes(photo, qorImgFormatJpeg);
    encoder.DecodeJpegData(1, 1, 1, ToArray(jpeg), out);
    EXPECT_EQ(out.GetSize(), 30 * 20 * 3);
    EXPECT_EQ(image.GetWidth(), 30);

    // The JPEG writer gives the same file as the container's save.
    CPDFEncoder writer;
    writer.BindImage(&photo);
    EXPECT_EQ(Written([&](CDataSource& t) { writer.WriteJpegData(t); }), jpeg);
}

TEST(PdfRawStreams, EncodeBuffersHoldTheWorstCases) {
    RegisterBuiltInCodecs();
    // Noise takes more than the 3 bytes a pixel (and 65 KB) of a fixed buffer: LZW
    // codes of 24-bit noise, 32-bit PNG rows.
    struct Case {
        int bits;
        int compression;
    } cases[] = {{24, 5}, {32, 0}};
    for (const Case& c : cases) {
        CQORImg image;
        ASSERT_TRUE(image.Create(400, 400, c.bits));
        image.SetApplyFormatDefaults(0);
        const std::vector<BYTE> noise = RandomBytes(static_cast<size_t>(image.GetImageSizeInBytes()), 9);
        std::copy(noise.begin(), noise.end(), image.GetImageMemory());
        image.SetTiffCompression(c.compression);
        image.SetPngColorType(6);
        CPDFEncoder writer;
        writer.BindImage(&image);
        const std::string data = Written([&](CDataSource& t) {
            c.bits == 32 ? writer.WritePngIdatData(t) : writer.WriteLzwFlateData(t);
        });
        EXPECT_GT(data.size(), 400u * 400 * 3 + 66560);
    }
}

// Encoded data from outside: hostile sizes, noise and cut streams end in an error
// or in pixels of the size asked for, quickly.
TEST(PdfRawStreams, DamagedEncodedData) {
    RegisterBuiltInCodecs();
    CQORImg source;
    MakeRawPicture(source, 1, 64, 64, 4);
    source.SetTiffCompression(4);
    CPDFEncoder writer;
    writer.BindImage(&source);
    const std::string g4 = Written([&](CDataSource& t) { writer.WriteCcittData(t); });
    source.SetTiffCompression(5);
    const std::string lzw = Written([&](CDataSource& t) { writer.WriteLzwFlateData(t); });
    source.SetPngColorType(0);
    const std::string idat = Written([&](CDataSource& t) { writer.WritePngIdatData(t); });
    const std::vector<BYTE> noise = RandomBytes(300, 8);
    const std::string random(noise.begin(), noise.end());

    enum Kind { kG4, kG3, kLzw, kFlate, kPng };
    struct Case {
        Kind kind;
        int width, height;
        std::string data;
        bool mustFail;
    };
    std::vector<Case> cases = {
        {kG4, 1000000, 1000000, g4.substr(0, 50), true},
        {kLzw, 100000, 100000, lzw, true},
        {kFlate, 50000, 50000, random, true},
        {kPng, 60000, 60000, idat, true},
        {kG3, 64, 64, random, false},
        {kLzw, 64, 64, random, false},
        {kFlate, 64, 64, random, false},
        {kPng, 64, 64, random, false},
        {kG4, 0, 64, g4, true},
        {kG4, 64, -5, g4, true},
    };
    for (size_t cut : {size_t{1}, g4.size() / 2, g4.size() - 1}) cases.push_back({kG4, 64, 64, g4.substr(0, cut), false});
    for (size_t cut : {size_t{2}, lzw.size() / 3}) cases.push_back({kLzw, 64, 64, lzw.substr(0, cut), false});
    for (size_t cut : {size_t{3}, idat.size() / 2}) cases.push_back({kPng, 64, 64, idat.substr(0, cut), false});

    // In one child process, each case held to the bound of a small hostile input.
    const BatchCost batch = CheckInChild(static_cast<int>(cases.size()), [&](int i) -> std::string {
        const Case& c = cases[static_cast<size_t>(i)];
        CQORImg image;
        image.SetPngColorType(0);
        CPDFEncoder reader;
        reader.BindImage(&image);
        Bytes out;
        const Bytes encoded = ToArray(c.data);
        const Outcome outcome = OutcomeOf([&] {
            switch (c.kind) {
                case kG4: reader.DecodeCcittData(c.width, c.height, 1, -1, encoded, out); break;
                case kG3: reader.DecodeCcittData(c.width, c.height, 1, 0, encoded, out); break;
                case kLzw: reader.DecodeLzwData(c.width, c.height, 1, encoded, out); break;
                case kFlate: reader.DecodeFlateData(c.width, c.height, 1, encoded, out); break;
                case kPng: reader.DecodePngPredictorData(c.width, c.height, 1, 15, encoded, out); break;
            }
        });
        if (c.mustFail && outcome.Succeeded()) return "decoded, though it must fail";
        if (outcome.Succeeded() && out.GetSize() != 8 * 64) return "decoded " + std::to_string(out.GetSize()) + " bytes";
        return "";
    });
    EXPECT_BATCH_WELL(batch);
}

}  // namespace
}  // namespace QOR::CodecTest
