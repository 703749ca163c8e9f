// Damaged JPEG and PNG files: cut at several points, header fields changed, absurd
// sizes, and random mutations. Each ends in the codec's error or a defined picture,
// never in a crash, a hang or a huge allocation (run under the sanitizers too).

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "codecs/jpeg_decoder.h"
#include "codecs/jpeg_encoder.h"
#include "codecs/png_decoder.h"
#include "codecs/png_encoder.h"
#include "codecs/tests/codec_test_support.h"
#include "codecs/tests/png_test_support.h"

using namespace QOR;
using namespace QOR::CodecTest;

namespace {

constexpr int kDecodes = -1;
const std::string kEndOfFile = "End of file reached while decoding.\n";

std::string EncodedJpeg(bool progressive) {
    CQORImg image;
    FillFromMap(image, PhotoLike(48, 32, 90));
    image.SetJpegProgressive(progressive);
    std::string bytes;
    EncodeWith<CJPEGEncoder>(image, &bytes);
    return bytes;
}

std::string EncodedPng() {
    CQORImg image;
    FillFromMap(image, PhotoLike(24, 16, 91));
    std::string bytes;
    EncodeWith<CPNGEncoder>(image, &bytes);
    return bytes;
}

// Where the marker (second byte) starts in a JPEG file's header.
size_t MarkerOffset(const std::string& jpeg, int marker) {
    for (size_t i = 2; i + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[i]) == 0xFF;) {
        if (static_cast<unsigned char>(jpeg[i + 1]) == marker) return i;
        i += 2 + (static_cast<unsigned char>(jpeg[i + 2]) << 8 | static_cast<unsigned char>(jpeg[i + 3]));
    }
    ADD_FAILURE() << "no marker " << marker;
    return 0;
}

// The frame header with another height and width.
std::string WithFrameSize(std::string jpeg, int width, int height) {
    const size_t sof = MarkerOffset(jpeg, 0xC0);
    jpeg[sof + 5] = static_cast<char>(height >> 8), jpeg[sof + 6] = static_cast<char>(height);
    jpeg[sof + 7] = static_cast<char>(width >> 8), jpeg[sof + 8] = static_cast<char>(width);
    return jpeg;
}

// IHDR with its fields changed (and its CRC made to fit again).
std::string WithHeader(std::string png, uint32_t width, uint32_t height, int bitDepth, int colorType) {
    WriteBigEndian(png, 16, width);
    WriteBigEndian(png, 20, height);
    png[24] = static_cast<char>(bitDepth);
    png[25] = static_cast<char>(colorType);
    FixPngCrc(png, 8);
    return png;
}

PngChunk Chunk(const std::string& png, const std::string& type) {
    for (const PngChunk& c : PngChunks(png)) {
        if (c.type == type) return c;
    }
    ADD_FAILURE() << "no chunk " << type;
    return {0, "", ""};
}

struct Case {
    std::string name;
    std::string bytes;
    int code;          // kDecodes, or the code raised
    std::string text;  // the exact message, or empty for any
};

template <typename TDecoder>
void ExpectOutcomes(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CQORImg image;
        const Outcome outcome = DecodeWith<TDecoder>(c.bytes, image);
        EXPECT_EQ(outcome.code, c.code) << outcome.text;
        if (!c.text.empty()) {
            EXPECT_EQ(outcome.text, c.text);
        }
        // The probe never throws, whatever the bytes.
        CDataSource source;
        source.OpenMemory(c.bytes.data(), static_cast<int>(c.bytes.size()));
        TDecoder probe;
        CQORImg scratch;
        probe.CanDecode(&scratch, source);
    }
}

// Mutations of a file: one to four bytes changed, or the file cut; for PNG the
// changed chunk's CRC is made to fit half of the time, so that libpng reads on.
template <typename TDecoder>
void ExpectNoCrashOnMutations(const std::string& original, bool png, uint32_t seed, int count) {
    std::mt19937 rng(seed);
    for (int n = 0; n < count; ++n) {
        std::string bytes = original;
        if (rng() % 5 == 0) {
            bytes.resize(rng() % bytes.size());
        } else {
            const int changes = 1 + static_cast<int>(rng() % 4);
            for (int i = 0; i < changes; ++i) {
                // Half of the changes land in the first 200 bytes, where the headers are.
                const size_t limit = rng() % 2 ? std::min<size_t>(200, bytes.size()) : bytes.size();
                bytes[rng() % limit] = static_cast<char>(rng());
            }
            if (png && rng() % 2) {
                for (const PngChunk& chunk : PngChunks(bytes)) FixPngCrc(bytes, chunk.offset);
            }
        }
        SCOPED_TRACE(n);
        CQORImg image;
        const Outcome outcome = DecodeWith<TDecoder>(bytes, image);
        if (!outcome.Succeeded()) {
            EXPECT_TRUE(outcome.text.rfind("Decoder error: ", 0) == 0 || outcome.text == kEndOfFile) << outcome.text;
        }
    }
}

}  // namespace

TEST(DamagedJpeg, EndsInTheDecodersErrorOrADefinedPicture) {
    const std::string baseline = EncodedJpeg(false), progressive = EncodedJpeg(true);
    const size_t sos = MarkerOffset(baseline, 0xDA);
    std::string lossless = baseline;
    lossless[MarkerOffset(baseline, 0xC0) + 1] = static_cast<char>(0xC3);
    ExpectOutcomes<CJPGDecoder>({
        {"empty", "", 6, "Decoder error: Empty input file;"},
        {"start of image only", baseline.substr(0, 2), 6, "Decoder error: JPEG datastream contains no image;"},
        {"cut in the JFIF header", baseline.substr(0, 12), 6, ""},
        {"cut in the tables", baseline.substr(0, sos / 2), 6, ""},
        {"cut after the scan header", baseline.substr(0, sos + 14), kDecodes, ""},
        {"cut in the entropy data", baseline.substr(0, (sos + baseline.size()) / 2), kDecodes, ""},
        {"no end of image", baseline.substr(0, baseline.size() - 2), kDecodes, ""},
        {"progressive cut in its last scan", progressive.substr(0, progressive.size() - 10), kDecodes, ""},
        {"not a JPEG", "\x89PNG\r\n\x1a\n" + baseline, 6, "Decoder error: Not a JPEG file: starts with 0x89 0x50;"},
        {"width 0", WithFrameSize(baseline, 0, 32), 6, ""},
        {"height 0", WithFrameSize(baseline, 48, 0), 6, ""},
        {"65535 wide", WithFrameSize(baseline, 65535, 32), 6,
         "Decoder error: Maximum supported image dimension is 65500 pixels;"},
        {"60000 x 60000", WithFrameSize(baseline, 60000, 60000), 10, "Decoder error: Invalid Size!"},
        {"lossless frame", lossless, 6, ""},
    });
}

TEST(DamagedPng, EndsInTheDecodersErrorOrADefinedPicture) {
    const std::string png = EncodedPng();
    const PngChunk idat = Chunk(png, "IDAT");
    const size_t idatOffset = idat.offset;
    std::string idatCrc = png;
    idatCrc[idatOffset + 8 + idat.data.size()] ^= 0x40;
    std::string badStream = png;
    badStream[idatOffset + 8] ^= 0x7F;  // the zlib header
    FixPngCrc(badStream, idatOffset);
    std::string ihdrCrc = png;
    ihdrCrc[29] ^= 0x01;

    // A 4-bit palette picture whose indexes reach past its palette, cut to two colours.
    PngPicture overrun = RandomPngPicture(9, 5, PNG_COLOR_TYPE_PALETTE, 4, 92);
    for (size_t i = 0; i < overrun.samples.size(); ++i) overrun.samples[i] = static_cast<int>(i % 16);
    std::string overrunBytes = WritePng(overrun);
    const PngChunk fullPalette = Chunk(overrunBytes, "PLTE");
    overrunBytes.replace(fullPalette.offset, 12 + fullPalette.data.size(),
                         MakePngChunk("PLTE", fullPalette.data.substr(0, 6)));
    std::string noPalette = overrunBytes;
    const PngChunk plte = Chunk(noPalette, "PLTE");
    noPalette.erase(plte.offset, 12 + plte.data.size());

    ExpectOutcomes<CPNGDecoder>({
        {"empty", "", 11, kEndOfFile},
        {"signature only", png.substr(0, 8), 11, kEndOfFile},
        {"cut in IHDR", png.substr(0, 20), 11, kEndOfFile},
        {"cut in IDAT", png.substr(0, idatOffset + 8 + idat.data.size() / 2), 11, kEndOfFile},
        {"no IEND", png.substr(0, png.size() - 12), 11, kEndOfFile},
        {"IHDR CRC", ihdrCrc, 2, "Decoder error: IHDR: CRC error"},
        {"IDAT CRC", idatCrc, 2, "Decoder error: IDAT: CRC error"},
        {"damaged zlib stream", badStream, 2, ""},
        {"width 0", WithHeader(png, 0, 16, 8, 2), 2, "Decoder error: Invalid IHDR data"},
        {"2,000,000 wide", WithHeader(png, 2000000, 16, 8, 2), 2, "Decoder error: Invalid IHDR data"},
        {"4 bits of RGB", WithHeader(png, 24, 16, 4, 2), 2, "Decoder error: Invalid IHDR data"},
        {"colour type 5", WithHeader(png, 24, 16, 8, 5), 2, "Decoder error: Invalid IHDR data"},
        {"100,000 x 100,000", WithHeader(png, 100000, 100000, 8, 2), 10, "Decoder error: Invalid Size!"},
        {"50,000 x 50,000 RGBA", WithHeader(png, 50000, 50000, 16, 6), 10, "Decoder error: Invalid Size!"},
        {"palette indexes past the palette", overrunBytes, kDecodes, ""},
        {"no palette", noPalette, 2, ""},
    });
}

TEST(DamagedJpeg, RandomMutationsNeverCrash) {
    ExpectNoCrashOnMutations<CJPGDecoder>(EncodedJpeg(false), false, 93, 200);
    ExpectNoCrashOnMutations<CJPGDecoder>(EncodedJpeg(true), false, 94, 200);
}

TEST(DamagedPng, RandomMutationsNeverCrash) {
    ExpectNoCrashOnMutations<CPNGDecoder>(EncodedPng(), true, 95, 200);
    PngPicture interlaced = RandomPngPicture(21, 13, PNG_COLOR_TYPE_RGB_ALPHA, 16, 96);
    interlaced.interlace = 1;
    ExpectNoCrashOnMutations<CPNGDecoder>(WritePng(interlaced), true, 97, 200);
    ExpectNoCrashOnMutations<CPNGDecoder>(WritePng(RandomPngPicture(30, 9, PNG_COLOR_TYPE_PALETTE, 2, 98)), true, 99,
                                          200);
}
