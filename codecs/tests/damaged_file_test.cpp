// Damaged JPEG and PNG files: cut at several points, header fields changed, absurd
// sizes, and random mutations; and tiny files of every format that announce huge
// pictures. Each ends in the codec's error or a defined picture, never in a crash,
// a hang or a huge allocation: every decode runs in a child process and is held to
// about a second and 100 MB (run under the sanitizers too).

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "codecs/bmp_decoder.h"
#include "codecs/decode_limits.h"
#include "codecs/gif_decoder.h"
#include "codecs/ico_decoder.h"
#include "codecs/jbig_codec.h"
#include "codecs/jpeg_decoder.h"
#include "codecs/jpeg_encoder.h"
#include "codecs/png_decoder.h"
#include "codecs/png_encoder.h"
#include "codecs/pict_decoder.h"
#include "codecs/psd_decoder.h"
#include "codecs/pcx_decoder.h"
#include "codecs/pnm_decoder.h"
#include "codecs/tga_decoder.h"
#include "codecs/tests/codec_test_support.h"
#include "codecs/tests/decode_outcome_table.h"
#include "codecs/tests/jbig_test_support.h"
#include "codecs/tests/png_test_support.h"
#include "codecs/tests/psd_test_support.h"
#include "codecs/tests/tiff_test_support.h"
#include "codecs/tiff/tiff_decoder.h"
#include "codecs/wbmp_decoder.h"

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

// The damaged-file tables of the codecs' own tests serve here too.
using Case = CodecTest::DecodeCase;
template <typename TDecoder>
void ExpectOutcomes(const std::vector<Case>& cases) {
    CodecTest::ExpectDecodeOutcomes<TDecoder>(cases);
}

// A decoder's whole decode of bytes, as a plain function.
using DecodeFunction = Outcome (*)(const std::string&, CQORImg&);

template <typename TDecoder>
Outcome Decode(const std::string& bytes, CQORImg& image) {
    return DecodeWith<TDecoder>(bytes, image);
}

// Mutations of a file: one to four bytes changed, or the file cut; for PNG the
// changed chunk's CRC is made to fit half of the time, so that libpng reads on.
// They are decoded in one child process, each held to the bound on its own.
void ExpectNoCrashOnMutations(DecodeFunction decode, const std::string& original, bool png, uint32_t seed,
                              int count) {
    const CMutations mutations(original, seed, count, [png](std::string& bytes, std::mt19937& rng) {
        if (png && rng() % 2) {
            for (const PngChunk& chunk : PngChunks(bytes)) FixPngCrc(bytes, chunk.offset);
        }
    });
    const BatchCost batch = CheckInChild(count, [&](int n) -> std::string {
        CQORImg image;
        const Outcome outcome = decode(mutations[n], image);
        if (outcome.Succeeded()) return "";
        // The portable maps and JBIG raise their header and data errors without the prefix;
        // libtiff's refusal to open a file comes as its own text and ";".
        const bool tiffOpen = outcome.code == 0 && !outcome.text.empty() && outcome.text.back() == ';';
        const bool allowed = outcome.text.rfind("Decoder error: ", 0) == 0 || outcome.text == kEndOfFile ||
                             outcome.text.rfind("Invalid P", 0) == 0 || tiffOpen ||
                             outcome.text.rfind("Invalid Jbig", 0) == 0 || outcome.text.rfind("JBIG Decoder", 0) == 0;
        return allowed ? "" : outcome.text;
    });
    EXPECT_BATCH_WELL(batch);
}

template <typename TDecoder>
void ExpectNoCrashOnMutations(const std::string& original, bool png, uint32_t seed, int count) {
    ExpectNoCrashOnMutations(&Decode<TDecoder>, original, png, seed, count);
}

}  // namespace

TEST(DamagedJpeg, EndsInTheDecodersErrorOrADefinedPicture) {
    const std::string baseline = EncodedJpeg(false), progressive = EncodedJpeg(true);
    const size_t sos = JpegMarkerOffset(baseline, 0xDA);
    std::string lossless = baseline;
    lossless[JpegMarkerOffset(baseline, 0xC0) + 1] = static_cast<char>(0xC3);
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
        {"width 0", JpegWithFrameSize(baseline, 0, 32), 6, ""},
        {"height 0", JpegWithFrameSize(baseline, 48, 0), 6, ""},
        {"65535 wide", JpegWithFrameSize(baseline, 65535, 32), 6,
         "Decoder error: Maximum supported image dimension is 65500 pixels;"},
        {"60000 x 60000", JpegWithFrameSize(baseline, 60000, 60000), 10, "Decoder error: Invalid Size!"},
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
    PngPicture keyed = RandomPngPicture(17, 11, PNG_COLOR_TYPE_RGB, 16, 103);
    keyed.interlace = 1;
    keyed.transparentColour = true;
    ExpectNoCrashOnMutations<CPNGDecoder>(WritePng(keyed), true, 104, 200);
}

// ---- Tiny files that announce huge pictures ------------------------------------------------

namespace {

// A 16 x 16 picture through our encoder: grey ('5') or colour ('6').
std::string SmallJpeg(char kind, bool progressive) {
    CQORImg image;
    FillFromMap(image, PhotoLike(16, 16, 100, kind));
    image.SetJpegGrayscale(kind == '5');
    image.SetJpegProgressive(progressive);
    std::string bytes;
    EXPECT_TRUE(EncodeWith<CJPEGEncoder>(image, &bytes).Succeeded());
    return bytes;
}

// A 4 x 4 RGB PNG whose IHDR announces width x height.
std::string PngAnnouncing(uint32_t width, uint32_t height) {
    return WithHeader(WritePng(RandomPngPicture(4, 4, PNG_COLOR_TYPE_RGB, 8, 101)), width, height, 8, 2);
}

// A 4 x 4 PNG with a colour key (RGB of 8 bits or grey of 16), which loads as 24
// bits and a mask, whose IHDR announces width x height.
std::string KeyedPngAnnouncing(uint32_t width, uint32_t height, int colorType, int bitDepth) {
    PngPicture picture = RandomPngPicture(4, 4, colorType, bitDepth, 102);
    picture.transparentColour = true;
    return WithHeader(WritePng(picture), width, height, bitDepth, colorType);
}

// The signature and IHDR of a small PNG, then a chunk of type whose length field
// claims about 2 GB, and a few bytes of it.
std::string PngWithHugeChunk(const std::string& type) {
    std::string bytes = EncodedPng().substr(0, 33);
    bytes += std::string("\x7F\xFF\xFF\xF0", 4) + type + std::string(12, '\x01');
    return bytes;
}

std::string GifAnnouncing(int width, int height) {
    std::string bytes = "GIF89a" + Le16(width) + Le16(height) + std::string("\x80\x00\x00", 3) +
                        std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
    bytes += ',' + Le16(0) + Le16(0) + Le16(width) + Le16(height) + '\0';
    return bytes + EncodeGifData(1, {0, 1, 1, 0}, 2, 2, 8) + ';';
}

// A bitmap announcing width x height: 24-bit with a few bytes of rows, or RLE8 of
// a two-colour table whose data is at once the end of the bitmap.
std::string BmpAnnouncing(int width, int height, bool rle) {
    const std::string table = rle ? Le32(0) + Le32(0xFFFFFF) : "";
    const std::string pixels = rle ? std::string("\x00\x01", 2) : std::string(12, '\x40');
    const uint32_t offset = static_cast<uint32_t>(54 + table.size());
    return "BM" + Le32(offset + static_cast<uint32_t>(pixels.size())) + Le32(0) + Le32(offset) + Le32(40) +
           Le32(static_cast<uint32_t>(width)) + Le32(static_cast<uint32_t>(height)) + Le16(1) + Le16(rle ? 8 : 24) +
           Le32(rle ? 1 : 0) + Le32(static_cast<uint32_t>(pixels.size())) + Le32(2835) + Le32(2835) +
           Le32(rle ? 2 : 0) + Le32(0) + table + pixels;
}

// A run-length TGA of width x height whose few packets each repeat 128 pixels.
std::string TgaAnnouncing(int width, int height) {
    std::string bytes = std::string("\0\0\x0A", 3) + std::string(9, '\0') + Le16(width) + Le16(height) + "\x18\x20";
    for (int i = 0; i < 100; ++i) bytes += std::string("\xFF\x10\x20\x30", 4);
    return bytes;
}

// An 8-bit PCX of width x height with a few runs of 63 bytes.
std::string PcxAnnouncing(int width, int height) {
    std::string bytes = std::string("\x0A\x05\x01\x08", 4) + Le16(0) + Le16(0) + Le16(width - 1) + Le16(height - 1);
    bytes += std::string(53, '\0') + '\x01' + Le16(width + (width & 1)) + std::string(60, '\0');
    for (int i = 0; i < 100; ++i) bytes += "\xFF\x11";
    return bytes;
}

// An icon directory announcing 65535 entries, with room for a few.
std::string IcoAnnouncing() { return Le16(0) + Le16(1) + Le16(65535) + std::string(400, '\x01'); }

// A TIFF of width x height whose one strip (or every tile) is a few bytes of data.
std::string TiffAnnouncing(uint32_t width, uint32_t height, uint16_t bits, uint16_t samples, uint16_t photometric,
                           uint16_t compression, std::vector<TiffEntry> more = {}) {
    return SimpleTiff(width, height, bits, samples, photometric, compression, std::string(60, '\x55'), more);
}

struct BoundCase {
    std::string name;
    std::string bytes;
    DecodeFunction decode;
    int code;          // kDecodes, or the code raised
    std::string text;  // the exact message, or empty for any
};

// Each case decoded in a child process: a file of at most maxBytes, decoded within
// about a second and 100 MB, ending in the case's code and text, its picture (if
// any) of at most the size that is always allowed; more adds a table's own checks.
void ExpectBoundCases(const std::vector<BoundCase>& cases, size_t maxBytes,
                      const std::function<void(const BoundCase&, const ChildDecode&)>& more = {}) {
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LE(c.bytes.size(), maxBytes);
        const ChildDecode result = DecodeInChild([&](CQORImg& image) { return c.decode(c.bytes, image); });
        EXPECT_DECODE_CHEAP(result);
        EXPECT_EQ(result.outcome.code, c.code) << result.outcome.text;
        if (!c.text.empty()) {
            EXPECT_EQ(result.outcome.text, c.text);
        }
        EXPECT_LE(result.imageBytes, static_cast<int64_t>(kImageBytesAlwaysAllowed));
        if (more) more(c, result);
    }
}

std::vector<BoundCase> TinyFilesAnnouncingHugePictures() {
    const std::string colour = SmallJpeg('6', false), grey = SmallJpeg('5', false);
    const std::string greyProgressive = SmallJpeg('5', true), colourProgressive = SmallJpeg('6', true);
    auto cutAtScan = [](const std::string& jpeg, size_t extra) { return jpeg.substr(0, JpegScanDataOffset(jpeg) + extra); };
    const std::string outOfMemory = "Decoder error: Out of memory!";
    return {
        {"JPEG 26000 x 26000, cut in its scan", cutAtScan(JpegWithFrameSize(colour, 26000, 26000), 20),
         &Decode<CJPGDecoder>, 11, kEndOfFile},
        {"JPEG 26000 x 26000, whole", JpegWithFrameSize(colour, 26000, 26000), &Decode<CJPGDecoder>, 11, kEndOfFile},
        {"JPEG progressive grey 65473 x 16487", cutAtScan(JpegWithFrameSize(greyProgressive, 65473, 16487), 0),
         &Decode<CJPGDecoder>, 11, kEndOfFile},
        // 16 MB pictures are always allowed: the decoder stops where the data ends.
        {"JPEG grey 4000 x 4000", JpegWithFrameSize(grey, 4000, 4000), &Decode<CJPGDecoder>, kDecodes, ""},
        {"JPEG 2300 x 2300, cut in its scan", cutAtScan(JpegWithFrameSize(colour, 2300, 2300), 20),
         &Decode<CJPGDecoder>, kDecodes, ""},
        {"JPEG progressive 2000 x 1500", cutAtScan(JpegWithFrameSize(colourProgressive, 2000, 1500), 0),
         &Decode<CJPGDecoder>, kDecodes, ""},
        // ... but libjpeg's 32 MB of coefficients are not, for so little data.
        {"JPEG progressive grey 4000 x 4000", cutAtScan(JpegWithFrameSize(greyProgressive, 4000, 4000), 0),
         &Decode<CJPGDecoder>, 10, outOfMemory},
        {"PNG 20000 x 20000", PngAnnouncing(20000, 20000), &Decode<CPNGDecoder>, 11, kEndOfFile},
        {"PNG 1000000 x 1000000", PngAnnouncing(1000000, 1000000), &Decode<CPNGDecoder>, 10,
         "Decoder error: Invalid Size!"},
        {"PNG 20000 x 20000, RGB with a colour key", KeyedPngAnnouncing(20000, 20000, PNG_COLOR_TYPE_RGB, 8),
         &Decode<CPNGDecoder>, 11, kEndOfFile},
        {"PNG 20000 x 20000, 16-bit grey with a colour key", KeyedPngAnnouncing(20000, 20000, PNG_COLOR_TYPE_GRAY, 16),
         &Decode<CPNGDecoder>, 11, kEndOfFile},
        {"PNG pCAL of 2 GB", PngWithHugeChunk("pCAL"), &Decode<CPNGDecoder>, 11, kEndOfFile},
        {"PNG sCAL of 2 GB", PngWithHugeChunk("sCAL"), &Decode<CPNGDecoder>, 11, kEndOfFile},
        {"PNG eXIf of 2 GB", PngWithHugeChunk("eXIf"), &Decode<CPNGDecoder>, 11, kEndOfFile},
        {"PNG iCCP of 2 GB", PngWithHugeChunk("iCCP"), &Decode<CPNGDecoder>, 11, kEndOfFile},
        {"PNG private chunk of 2 GB", PngWithHugeChunk("prVt"), &Decode<CPNGDecoder>, 11, kEndOfFile},
        {"GIF 65535 x 65535", GifAnnouncing(65535, 65535), &Decode<CGIFDecoder>, 0, "Decoder error: Invalid GIF Format"},
        {"GIF 4000 x 4000", GifAnnouncing(4000, 4000), &Decode<CGIFDecoder>, kDecodes, ""},
        {"TGA RLE 65535 x 65535", TgaAnnouncing(65535, 65535), &Decode<CTGADecoder>, 11, kEndOfFile},
        {"TGA RLE 2000 x 2000", TgaAnnouncing(2000, 2000), &Decode<CTGADecoder>, 11, kEndOfFile},
        {"PCX 65534 x 65534", PcxAnnouncing(65534, 65534), &Decode<CPCXDecoder>, 11, kEndOfFile},
        {"PCX 2000 x 2000", PcxAnnouncing(2000, 2000), &Decode<CPCXDecoder>, 11, kEndOfFile},
        {"PPM 2000000000 x 2000000000", "P6 2000000000 2000000000 255 " + std::string(200, '\x7F'), &Decode<CPPMDecoder>,
         11, kEndOfFile},
        {"PGM text 40000 x 40000", "P2 40000 40000 255 " + std::string(200, '1'), &Decode<CPGMDecoder>, 0,
         "Invalid PGM data!"},
        {"WBMP 100000 x 100000", std::string("\0\0\x86\x8D\x20\x86\x8D\x20", 8) + std::string(400, '\x55'),
         &Decode<CWBMPDecoder>, 11, kEndOfFile},
        {"WBMP 8000 x 8000", std::string("\0\0\xBE\x40\xBE\x40", 6) + std::string(400, '\x55'), &Decode<CWBMPDecoder>,
         kDecodes, ""},
        {"JBIG 100000 x 100000", JbigAnnouncing(100000, 100000, 1), &Decode<CJBIGDecoder>, 10,
         "Decoder error: Decoding JBIG: its planes would hold 10000.0 M pixels, more than the 301.5 M its 202 stripe "
         "bytes allow!"},
        {"JBIG 4000 x 4000", JbigAnnouncing(4000, 4000, 1), &Decode<CJBIGDecoder>, 0, ""},
        {"JBIG blank 11000 x 11000", BlankJbig(11000, 11000), &Decode<CJBIGDecoder>, kDecodes, ""},
        {"ICO 65535 entries", IcoAnnouncing(), &Decode<CIconDecoder>, 11, kEndOfFile},
        {"BMP 30000 x 30000", BmpAnnouncing(30000, 30000, false), &Decode<CBMPDecoder>, 11, kEndOfFile},
        {"BMP RLE8 30000 x 30000", BmpAnnouncing(30000, 30000, true), &Decode<CBMPDecoder>, 11, kEndOfFile},
        {"BMP RLE8 4000 x 4000", BmpAnnouncing(4000, 4000, true), &Decode<CBMPDecoder>, kDecodes, ""},
        {"TIFF LZW RGB 100000 x 100000", TiffAnnouncing(100000, 100000, 8, 3, 2, 5), &Decode<CTIFFDecoder>, 11,
         kEndOfFile},
        {"TIFF grey 60000 x 60000", TiffAnnouncing(60000, 60000, 8, 1, 1, 1), &Decode<CTIFFDecoder>, 11, kEndOfFile},
        {"TIFF G4 1000000 x 20000", TiffAnnouncing(1000000, 20000, 1, 1, 0, 4), &Decode<CTIFFDecoder>, 11, kEndOfFile},
        {"TIFF 16-bit RGB 30000 x 30000", TiffAnnouncing(30000, 30000, 16, 3, 2, 8), &Decode<CTIFFDecoder>, 11,
         kEndOfFile},
        {"TIFF 4000 x 4000 grey, a strip too short for its first row", TiffAnnouncing(4000, 4000, 8, 1, 1, 1),
         &Decode<CTIFFDecoder>, 7, ""},
        {"TIFF LZW RGB 2000 x 2000", TiffAnnouncing(2000, 2000, 8, 3, 2, 5), &Decode<CTIFFDecoder>, 13,
         "Decoder error: Invalid TIFF"},
        {"TIFF 4294967295 rows of one row each", TiffAnnouncing(100, 0xFFFFFFFFu, 8, 1, 1, 5, {TiffLong(278, 1)}),
         &Decode<CTIFFDecoder>, 0, ""},
        {"TIFF tiles of 32768 x 32768", TiffAnnouncing(100, 100, 8, 3, 2, 5, {TiffLong(322, 32768), TiffLong(323, 32768),
                                                                              TiffLong(324, 8), TiffLong(325, 60)}),
         &Decode<CTIFFDecoder>, 13, ""},
        {"TIFF 16-bit grey tiles of 32768 x 32768", TiffAnnouncing(100, 100, 16, 1, 1, 5, {TiffLong(322, 32768),
                                                                                            TiffLong(323, 32768),
                                                                                            TiffLong(324, 8),
                                                                                            TiffLong(325, 60)}),
         &Decode<CTIFFDecoder>, 11, kEndOfFile},
        {"TIFF tiled LZW 100000 x 100000", TiffAnnouncing(100000, 100000, 8, 3, 2, 5, {TiffLong(322, 16),
                                                                                        TiffLong(323, 16),
                                                                                        TiffLong(324, 8),
                                                                                        TiffLong(325, 60)}),
         &Decode<CTIFFDecoder>, 0, "Incorrect count for \"TileOffsets\";"},
    };
}

}  // namespace

// A file of a few hundred bytes costs at most a second and 100 MB, whatever it
// announces: it fails with the decoder's error, or gives a picture of at most the
// size that is always allowed.
TEST(DecodeBound, TinyFilesAnnouncingHugePicturesStaySmallAndQuick) {
    ExpectBoundCases(TinyFilesAnnouncingHugePictures(), 700, [](const BoundCase& c, const ChildDecode& result) {
        if (c.code == kDecodes) {
            EXPECT_GT(result.width, 1);
        }
    });
}

TEST(DecodeBound, RandomMutationsOfTheTinyFilesNeverCrash) {
    uint32_t seed = 200;
    for (const BoundCase& c : TinyFilesAnnouncingHugePictures()) {
        SCOPED_TRACE(c.name);
        ExpectNoCrashOnMutations(c.decode, c.bytes, c.name.rfind("PNG", 0) == 0, seed++, 30);
    }
}

// ---- Photoshop documents and Macintosh pictures -----------------------------------------------

namespace {

// A 6 x 4 RGB document with a PackBits composite over two layers: 3 x 2 raw, and
// 4 x 3 PackBits with a transparency channel.
std::string LayeredPsd() {
    PsdDocument doc;
    doc.width = 6, doc.height = 4, doc.packBits = true;
    for (int c = 0; c < 3; ++c) doc.composite.push_back(std::vector<BYTE>(24, static_cast<BYTE>(40 * c + 1)));
    PsdLayer a;
    a.top = 1, a.left = 1, a.width = 3, a.height = 2;
    a.channels = {{0, std::vector<BYTE>(6, 1)}, {1, std::vector<BYTE>(6, 2)}, {2, std::vector<BYTE>(6, 3)}};
    a.extra = TaggedBlock("lrFX", Be16(0) + Be16(1) + TaggedBlock("dsdw", std::string(30, '\x01') + "8BIMnorm\x01\x01\x80"));
    PsdLayer b;
    b.width = 4, b.height = 3, b.packBits = true;
    b.channels = {{-1, std::vector<BYTE>(12, 9)}, {0, std::vector<BYTE>(12, 4)}, {1, std::vector<BYTE>(12, 5)},
                  {2, std::vector<BYTE>(12, 6)}};
    doc.layers = {a, b};
    return doc.Bytes();
}

std::string Patched(std::string bytes, size_t at, const std::string& with) {
    bytes.replace(at, with.size(), with);
    return bytes;
}

Outcome DecodePsdFrame(const std::string& bytes, CQORImg& image, int frame) {
    return DecodeWith<CPSDDecoder>(bytes, image, [&](CPSDDecoder& d) { d.SetFrameIndex(frame); });
}

// Every frame of the document, and its frame count, end in the decoder's error
// or a picture ("" when they do, else the outcome that did not); mutations of it
// too.
std::string PsdEndsWell(const std::string& bytes) {
    for (int frame = 0; frame < 4; ++frame) {
        CQORImg image;
        const Outcome outcome = DecodePsdFrame(bytes, image, frame);
        if (!outcome.Succeeded() && (outcome.text.rfind("Error decoding PSD: ", 0) != 0 || outcome.code != 0)) {
            return "frame " + std::to_string(frame) + ": " + std::to_string(outcome.code) + " " + outcome.text;
        }
    }
    CDataSource source;
    source.OpenMemory(bytes.data(), static_cast<int>(bytes.size()));
    CPSDDecoder decoder;
    CQORImg image;
    OutcomeOf([&] { decoder.GetFrameCountOf(&image, source); });
    return "";
}

}  // namespace

TEST(DamagedPsd, EndsInTheDecodersErrorOrADefinedPicture) {
    const std::string good = LayeredPsd();
    // Offsets: colour data length 26, resources 30, layer section 34, layer count
    // 42, the first record 44 (bounds, channel count at 60, first channel 62).
    const std::string eof = "Error decoding PSD: End of file reached while decoding.\n";
    const std::string prefix = "Error decoding PSD: Decoder error: ";
    struct PsdCase {
        std::string name;
        std::string bytes;
        int frame;
        int code;  // kDecodes, or the code raised
        std::string text;
    };
    std::vector<PsdCase> cases = {
        {"whole, composite", good, 0, kDecodes, ""},
        {"whole, second layer", good, 2, kDecodes, ""},
        {"empty", "", 0, 0, eof},
        {"cut in the header", good.substr(0, 20), 0, 0, eof},
        {"cut in the first record", good.substr(0, 70), 0, 0, eof},
        {"cut in the layer data", good.substr(0, good.size() / 2), 2, 0, ""},
        {"cut in the composite", good.substr(0, good.size() - 3), 0, 0, eof},
        {"colour data of 4 GB", Patched(good, 26, Be32(0xFFFFFFF0)), 0, 0, prefix + "Error skipping color data."},
        {"resources of 4 GB", Patched(good, 30, Be32(0xFFFFFFF0)), 0, 0, prefix + "Error skipping image resources."},
        {"layer section of 4 GB", Patched(good, 34, Be32(0xFFFFFFF0)), 0, 0, ""},
        {"32767 layers", Patched(good, 42, Be16(0x7FFF)), 0, 0, ""},
        {"-32768 layers", Patched(good, 42, Be16(0x8000)), 0, 0, ""},
        {"25 channels in a layer", Patched(good, 60, Be16(25)), 0, 0,
         prefix + "Decoding PSD: Too many channels in a layer."},
        {"channel of 4 GB", Patched(good, 64, Be32(0xFFFFFFFF)), 2, 0, eof},
        {"layer 2^31 wide", Patched(Patched(good, 48, Be32(0x80000000)), 56, Be32(0x7FFFFFFF)), 1, 0, ""},
        {"layer of negative width", Patched(good, 56, Be32(0)), 1, 0, prefix + "Invalid Size!"},
        {"composite 2^31 rows", Patched(good, 14, Be32(0x7FFFFFFF)), 0, 0, prefix + "Invalid Size!"},
        {"composite 100000 x 100000", Patched(good, 14, Be32(100000) + Be32(100000)), 0, 0, prefix + "Invalid Size!"},
        {"composite 10000 x 10000", Patched(good, 14, Be32(10000) + Be32(10000)), 0, 0, eof},
        {"65535 channels", Patched(good, 12, Be16(0xFFFF)), 0, 0, eof},
        {"frame -1", good, -1, 0, prefix + "Decoding PSD: Frame index out of bounds."},
    };
    // A grey picture of 2 x 1 whose only row repeats 4 bytes.
    PsdDocument grey;
    grey.mode = 1, grey.channels = 1, grey.width = 2, grey.height = 1, grey.composite = {{7, 7}}, grey.packBits = true;
    std::string overrun = grey.Bytes();
    overrun = overrun.substr(0, overrun.size() - 5) + Be16(2) + std::string("\xFD\x05", 2);
    cases.push_back({"PackBits row past the row", overrun, 0, 0, prefix + "Error decoding RLE!"});
    // A document without layers keeps its alpha in the composite's next channel.
    PsdDocument alpha;
    alpha.mode = 1, alpha.channels = 2, alpha.width = 2, alpha.height = 1, alpha.composite = {{7, 7}, {5, 5}};
    alpha.packBits = true;
    const std::string withAlpha = alpha.Bytes();
    cases.push_back({"grey and alpha", withAlpha, 0, kDecodes, ""});
    cases.push_back({"cut in the alpha channel", withAlpha.substr(0, withAlpha.size() - 1), 0, 0, eof});
    // Rows of 3 bytes each (a literal of 2), the alpha's count 8 bytes from the end.
    std::string alphaOverrun = Patched(withAlpha, withAlpha.size() - 8, Be16(2));
    alphaOverrun = alphaOverrun.substr(0, alphaOverrun.size() - 3) + std::string("\xFD\x05", 2);
    cases.push_back({"PackBits alpha row past the row", alphaOverrun, 0, 0, prefix + "Error decoding RLE!"});
    for (const PsdCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildDecode decode = DecodeInChild([&](CQORImg& image) { return DecodePsdFrame(c.bytes, image, c.frame); });
        EXPECT_DECODE_CHEAP(decode);
        EXPECT_EQ(decode.outcome.code, c.code) << decode.outcome.text;
        if (!c.text.empty()) {
            EXPECT_EQ(decode.outcome.text, c.text);
        }
    }
    const BatchCost batch =
        CheckInChild(static_cast<int>(cases.size()), [&](int i) { return PsdEndsWell(cases[static_cast<size_t>(i)].bytes); });
    EXPECT_BATCH_WELL(batch);
}

TEST(DamagedPsd, RandomMutationsNeverCrash) {
    const std::string good = LayeredPsd();
    std::mt19937 rng(300);
    std::vector<std::string> mutations;
    for (int n = 0; n < 300; ++n) {
        std::string bytes = good;
        if (rng() % 5 == 0) {
            bytes.resize(rng() % bytes.size());
        } else {
            for (int i = 0, changes = 1 + static_cast<int>(rng() % 4); i < changes; ++i) {
                bytes[rng() % bytes.size()] = static_cast<char>(rng());
            }
        }
        mutations.push_back(std::move(bytes));
    }
    const BatchCost batch = CheckInChild(300, [&](int n) { return PsdEndsWell(mutations[static_cast<size_t>(n)]); });
    EXPECT_BATCH_WELL(batch);
}

namespace {

// A version 2 picture with a clip, a pixel pattern, a comment and an 8-bit pixel
// map of 9 x 2 behind them.
std::string PixMapPict() {
    std::vector<RGBQUAD> table(4, RGBQUAD{10, 20, 30, 0});
    const std::vector<std::vector<BYTE>> rows = {std::vector<BYTE>(10, 1), {0, 1, 2, 3, 0, 1, 2, 3, 0, 1}};
    std::string pict = PictStart(2, 9, 2) + Be16(0x0C00) + std::string(24, '\0') + Be16(0x01) + Be16(10) + Rect(0, 0, 2, 9);
    pict += Be16(0x12) + Be16(1) + std::string(8, '\0') + Be16(0x8000 | 8) + Rect(0, 0, 2, 8) + PixMapFields(0, 8, 1, 8) +
            ColorTable(table) + PictRows({std::vector<BYTE>(8, 1), std::vector<BYTE>(8, 2)}, 8);
    pict += Be16(0xA1) + Be16(1) + Be16(2) + "xy";
    pict += Be16(0x98) + Be16(0x8000 | 10) + Rect(0, 0, 2, 9) + PixMapFields(0, 8, 1, 8) + ColorTable(table) +
            Rect(0, 0, 2, 9) + Rect(0, 0, 2, 9) + Be16(0) + PictRows(rows, 10) + Be16(0xFF);
    return pict;
}

// A picture ends in an error of its decoder or a picture ("" when it does, else
// the outcome that did not).
std::string PictEndsWell(const std::string& bytes) {
    CQORImg image;
    const Outcome outcome = DecodeWith<CPICTDecoder>(bytes, image);
    ProbeWith<CPICTDecoder>(bytes);
    if (outcome.Succeeded() || outcome.code == 0 || outcome.code == 10 || outcome.code == 11) return "";
    return std::to_string(outcome.code) + " " + outcome.text;
}

}  // namespace

TEST(DamagedPict, EndsInTheDecodersErrorOrADefinedPicture) {
    const std::string pixMap = PixMapPict();
    std::vector<BYTE> rgb(10 * 4 * 3, 0x33);
    const std::string direct = Direct32(rgb, 10, 4, 3, 40);
    // Offsets of the direct picture: the opcode 0x9A at 552, its bounds at 560,
    // pixel size at 586, component count at 588.
    const size_t bounds = 560;
    ASSERT_EQ(direct.substr(552, 2), Be16(0x9A));
    const std::string start = PictStart(2, 4, 4);
    struct PictCase {
        std::string name;
        std::string bytes;
        int code;
        std::string text;
    };
    const std::vector<PictCase> cases = {
        {"pixel map", pixMap, kDecodes, ""},
        {"direct pixels", direct, kDecodes, ""},
        {"cut in the pattern", pixMap.substr(0, 600), 11, kEndOfFile},
        {"cut in the rows", pixMap.substr(0, pixMap.size() - 5), 11, kEndOfFile},
        {"65535 x 65535", Patched(direct, bounds, Rect(0, 0, 65535, 65535)), 11, kEndOfFile},
        {"right left of left", Patched(direct, bounds, Rect(0, 9, 4, 2)), 10, "Decoder error: Invalid Size!"},
        {"256 components", Patched(direct, 588, Be16(256)), 0, "Invalid imagedata size!"},
        {"2 components", Patched(direct, 588, Be16(2)), 0, "Invalid imagedata size!"},
        {"7-bit pixels", Patched(direct, 586, Be16(7)), 0, "Illegal bpp value in unpackBits"},
        {"colour table of 65536", Patched(pixMap, pixMap.find(ColorTable(std::vector<RGBQUAD>(4, RGBQUAD{10, 20, 30, 0})), 580) + 6, Be16(0xFFFF)), 11,
         kEndOfFile},
        {"pattern type 3", Patched(pixMap, 566, Be16(3)), 0, "Unknown pattern type in pixPat."},
        {"long comment past the end", start + Be16(0xA1) + Be16(1) + Be16(0xFFFF) + "x", 11, kEndOfFile},
        {"reserved opcode of 4 GB", start + Be16(0x8100) + Be32(0xFFFFFFFF), 11, kEndOfFile},
        {"region of size 0", start + Be16(0x81) + Be16(0) + Be16(0xFF), 0, "PICT contained only vector data!\n"},
        {"only zero bytes after the frame", std::string(600, '\0'), 11, kEndOfFile},
    };
    for (const PictCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildDecode decode = DecodeInChild([&](CQORImg& image) { return DecodeWith<CPICTDecoder>(c.bytes, image); });
        EXPECT_DECODE_CHEAP(decode);
        EXPECT_EQ(decode.outcome.code, c.code) << decode.outcome.text;
        if (!c.text.empty()) {
            EXPECT_EQ(decode.outcome.text, c.text);
        }
    }
    const BatchCost batch =
        CheckInChild(static_cast<int>(cases.size()), [&](int i) { return PictEndsWell(cases[static_cast<size_t>(i)].bytes); });
    EXPECT_BATCH_WELL(batch);
}

TEST(DamagedPict, RandomMutationsNeverCrash) {
    std::vector<BYTE> rgb(10 * 4 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<BYTE>(i / 5);
    for (const std::string& good : {PixMapPict(), Direct32(rgb, 10, 4, 4, 40)}) {
        std::mt19937 rng(301);
        std::vector<std::string> mutations;
        for (int n = 0; n < 300; ++n) {
            std::string bytes = good;
            if (rng() % 5 == 0) {
                bytes.resize(rng() % bytes.size());
            } else {
                // Most changes land after the 512-byte header, where the opcodes are.
                for (int i = 0, changes = 1 + static_cast<int>(rng() % 4); i < changes; ++i) {
                    bytes[512 + rng() % (bytes.size() - 512)] = static_cast<char>(rng());
                }
            }
            mutations.push_back(std::move(bytes));
        }
        const BatchCost batch = CheckInChild(300, [&](int n) { return PictEndsWell(mutations[static_cast<size_t>(n)]); });
        EXPECT_BATCH_WELL(batch);
    }
}

namespace {

template <int Frame>
Outcome DecodePsd(const std::string& bytes, CQORImg& image) {
    return DecodePsdFrame(bytes, image, Frame);
}

// A grey document of width x height whose PackBits rows are all empty (counts 0).
std::string EmptyRowsPsd(uint32_t width, uint32_t height) {
    return "8BPS" + Be16(1) + std::string(6, '\0') + Be16(1) + Be32(height) + Be32(width) + Be16(8) + Be16(1) + Be32(0) +
           Be32(0) + Be32(0) + Be16(1) + std::string(2 * height, '\0');
}

// A document whose one layer announces width x height on a channel of 10 bytes.
std::string HugeLayerPsd(int width, int height) {
    PsdDocument doc;
    doc.mode = 1, doc.channels = 1, doc.width = 1, doc.height = 1, doc.composite = {{1}};
    PsdLayer layer;
    layer.width = 1, layer.height = 1, layer.channels = {{0, std::vector<BYTE>(8, 0)}};
    doc.layers = {layer};
    std::string bytes = doc.Bytes();
    return Patched(Patched(bytes, 52, Be32(static_cast<uint32_t>(height))), 56, Be32(static_cast<uint32_t>(width)));
}

// A version 1 bit map of width x height whose packed rows are all empty.
std::string EmptyRowsPict(int width, int height) {
    const int rowBytes = (width + 7) / 8;
    std::string pict = PictStart(1, width, height) + "\x98" + Be16(static_cast<uint32_t>(rowBytes)) +
                       Rect(0, 0, height, width) + Rect(0, 0, height, width) + Rect(0, 0, height, width) + Be16(0);
    for (int y = 0; y < height; ++y) pict += rowBytes > 250 ? Be16(0) : std::string(1, '\0');
    return pict + "\xFF";
}

}  // namespace

TEST(DecodeBound, TinyPsdAndPictFilesAnnouncingHugePicturesStaySmallAndQuick) {
    const std::string eof = "Error decoding PSD: End of file reached while decoding.\n";
    const std::vector<BoundCase> cases = {
        {"PSD 10000 x 10000 raw", Patched(Patched(EmptyRowsPsd(4, 4), 38, Be16(0)), 14, Be32(10000) + Be32(10000)),
         &DecodePsd<0>, 0, eof},
        {"PSD 1000000 x 100, empty rows", EmptyRowsPsd(1000000, 100), &DecodePsd<0>, 0, eof},
        {"PSD 60000 x 100, empty rows", EmptyRowsPsd(60000, 100), &DecodePsd<0>, kDecodes, ""},
        {"PSD layer 30000 x 30000", HugeLayerPsd(30000, 30000), &DecodePsd<1>, 0, eof},
        {"PSD 32767 layers", Patched(HugeLayerPsd(1, 1), 42, Be16(0x7FFF)), &DecodePsd<0>, 0, eof},
        {"PICT 65535 x 65535 direct", Patched(Direct32(std::vector<BYTE>(12, 1), 2, 2, 3, 8), 560, Rect(0, 0, 65535, 65535)),
         &Decode<CPICTDecoder>, 11, kEndOfFile},
        {"PICT bit map 65535 x 200, empty rows", EmptyRowsPict(65535, 200), &Decode<CPICTDecoder>, kDecodes, ""},
        {"PICT bit map 65535 x 300, empty rows", EmptyRowsPict(65535, 300), &Decode<CPICTDecoder>, 11, kEndOfFile},
    };
    ExpectBoundCases(cases, 1200);
}

// ---- Tall and thin, wide and short ---------------------------------------------------------

namespace {

// A zlib stream of bytes zero bytes: a few kilobytes for megabytes.
std::string DeflatedZeros(size_t bytes) {
    const std::vector<Bytef> zeros(bytes, 0);
    uLongf size = compressBound(static_cast<uLong>(bytes));
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, zeros.data(), static_cast<uLong>(bytes), 9), Z_OK);
    out.resize(size);
    return out;
}

// A Deflate TIFF of width x height, bits per sample and samples (grey: min-is-black)
// whose one strip holds every row, zero throughout.
std::string DeflateTiff(uint32_t width, uint32_t height, uint16_t bits, uint16_t samples) {
    const uint64_t rowBytes = (static_cast<uint64_t>(width) * bits * samples + 7) / 8;
    return SimpleTiff(width, height, bits, samples, samples == 3 ? 2 : 1, 8, DeflatedZeros(rowBytes * height));
}

// A 1-bit Deflate TIFF of width x height in tiles of width x tileRows, each tile
// the same stream of zeros.
std::string DeflateTiles(uint32_t width, uint32_t height, uint32_t tileRows) {
    const std::string tile = DeflatedZeros((width + 7) / 8 * static_cast<size_t>(tileRows));
    const uint32_t tiles = (height + tileRows - 1) / tileRows;
    return SimpleTiff(width, height, 1, 1, 1, 8, tile,
                      {TiffLong(322, width), TiffLong(323, tileRows), TiffLongs(324, std::vector<uint32_t>(tiles, 8)),
                       TiffLongs(325, std::vector<uint32_t>(tiles, static_cast<uint32_t>(tile.size())))});
}

// A run-length bitmap (8 or 4 bits) of width x height whose data is count
// end-of-line codes, then the end of the bitmap.
std::string RleBmp(int width, int height, int bits, size_t endsOfLine) {
    std::string bytes = BmpAnnouncing(width, height, true);
    bytes[28] = static_cast<char>(bits);
    const std::string codes = [&] {
        std::string c;
        for (size_t i = 0; i < endsOfLine; ++i) c += std::string(2, '\0');
        return c + std::string("\x00\x01", 2);
    }();
    bytes.replace(bytes.size() - 2, 2, codes);
    return bytes;
}

// A DCX whose one page is pcx.
std::string DcxOf(const std::string& pcx) { return Le32(987654321) + Le32(12) + Le32(0) + pcx; }

// A 1-bit grey PNG of width x height, zero throughout, through libpng.
std::string ZeroPng(uint32_t width, uint32_t height) {
    PngPicture picture;
    picture.width = static_cast<int>(width), picture.height = static_cast<int>(height);
    picture.colorType = PNG_COLOR_TYPE_GRAY, picture.bitDepth = 1;
    picture.samples.assign(static_cast<size_t>(width) * height, 0);
    return WritePng(picture);
}

// An icon directory of one entry, 0 x 0 (256), whose image is png.
std::string IcoOfPng(const std::string& png) {
    return Le16(0) + Le16(1) + Le16(1) + std::string(4, '\0') + Le16(1) + Le16(32) +
           Le32(static_cast<uint32_t>(png.size())) + Le32(22) + png;
}

// A WBMP of width x height (multi-byte integers) with 400 bytes of rows.
std::string WbmpAnnouncing(uint32_t width, uint32_t height) {
    auto multiByte = [](uint32_t v) {
        std::string out(1, static_cast<char>(v & 0x7F));
        for (v >>= 7; v != 0; v >>= 7) out.insert(out.begin(), static_cast<char>(0x80 | (v & 0x7F)));
        return out;
    };
    return std::string("\0\0", 2) + multiByte(width) + multiByte(height) + std::string(400, '\x55');
}

}  // namespace

// A picture one pixel wide costs its rows: each takes a row pointer and a pass of
// the decoder, which a budget of pixel bytes alone did not count (a 16 KB TIFF of
// 1 x 16,777,216 one-bit pixels took 149 MB; a 257 KB RLE8 bitmap of 1 x 67,108,864
// took 517 MB and 8.7 s). Every decoder with a budget, tall and thin and wide and
// short, from a few kilobytes: refused, or decoded within about a second and
// 100 MB.
TEST(DecodeBound, TallThinAndWideShortPicturesCostWhatTheirDataPays) {
    const std::string colour = SmallJpeg('6', false);
    const std::vector<BoundCase> cases = {
        {"TIFF Deflate 1 x 16777216, 1 bit", DeflateTiff(1, 16777216, 1, 1), &Decode<CTIFFDecoder>, 11, kEndOfFile},
        {"TIFF Deflate 1 x 4194304, RGB", DeflateTiff(1, 4194304, 8, 3), &Decode<CTIFFDecoder>, 11, kEndOfFile},
        {"TIFF Deflate 16777216 x 1, 1 bit", DeflateTiff(16777216, 1, 1, 1), &Decode<CTIFFDecoder>, kDecodes, ""},
        {"TIFF Deflate 4194304 x 1, RGB", DeflateTiff(4194304, 1, 8, 3), &Decode<CTIFFDecoder>, kDecodes, ""},
        {"TIFF Deflate tiles of 16 x 1048576, 16 x 4194304", DeflateTiles(16, 4194304, 1048576),
         &Decode<CTIFFDecoder>, 11, kEndOfFile},
        {"TIFF Deflate tiles of 4096 x 16, 4096 x 16", DeflateTiles(4096, 16, 16), &Decode<CTIFFDecoder>, kDecodes, ""},
        {"BMP RLE8 1 x 67108864, 257 KB", RleBmp(1, 67108864, 8, 131072), &Decode<CBMPDecoder>, 11, kEndOfFile},
        {"BMP RLE8 1 x 16777216", RleBmp(1, 16777216, 8, 0), &Decode<CBMPDecoder>, 11, kEndOfFile},
        {"BMP RLE4 1 x 16777216", RleBmp(1, 16777216, 4, 0), &Decode<CBMPDecoder>, 11, kEndOfFile},
        {"BMP RLE8 16000000 x 1", RleBmp(16000000, 1, 8, 0), &Decode<CBMPDecoder>, kDecodes, ""},
        {"BMP 1 x 16777216", BmpAnnouncing(1, 16777216, false), &Decode<CBMPDecoder>, 11, kEndOfFile},
        {"BMP 16777216 x 1", BmpAnnouncing(16777216, 1, false), &Decode<CBMPDecoder>, 11, kEndOfFile},
        {"PCX 1 x 65535", PcxAnnouncing(1, 65535), &Decode<CPCXDecoder>, 11, kEndOfFile},
        {"PCX 65534 x 1", PcxAnnouncing(65534, 1), &Decode<CPCXDecoder>, 11, kEndOfFile},
        {"DCX 1 x 65535", DcxOf(PcxAnnouncing(1, 65535)), &Decode<CDCXDecoder>, 11, kEndOfFile},
        {"DCX 65534 x 1", DcxOf(PcxAnnouncing(65534, 1)), &Decode<CDCXDecoder>, 11, kEndOfFile},
        {"TGA RLE 1 x 65535", TgaAnnouncing(1, 65535), &Decode<CTGADecoder>, 11, kEndOfFile},
        {"TGA RLE 65535 x 1", TgaAnnouncing(65535, 1), &Decode<CTGADecoder>, 11, kEndOfFile},
        {"PSD PackBits 1 x 30000, empty rows", EmptyRowsPsd(1, 30000), &DecodePsd<0>, kDecodes, ""},
        {"PSD PackBits 30000 x 1, empty rows", EmptyRowsPsd(30000, 1), &DecodePsd<0>, kDecodes, ""},
        {"GIF 1 x 65535", GifAnnouncing(1, 65535), &Decode<CGIFDecoder>, kDecodes, ""},
        {"GIF 65535 x 1", GifAnnouncing(65535, 1), &Decode<CGIFDecoder>, kDecodes, ""},
        {"PNG 1 x 1000000, 1 bit", ZeroPng(1, 1000000), &Decode<CPNGDecoder>, 11, kEndOfFile},
        {"PNG 1000000 x 1, 1 bit", ZeroPng(1000000, 1), &Decode<CPNGDecoder>, kDecodes, ""},
        {"ICO of a PNG 1 x 1000000", IcoOfPng(ZeroPng(1, 1000000)), &Decode<CIconDecoder>, 11, kEndOfFile},
        {"ICO of a PNG 1000000 x 1", IcoOfPng(ZeroPng(1000000, 1)), &Decode<CIconDecoder>, kDecodes, ""},
        {"PBM 1 x 16777216", "P4 1 16777216 " + std::string(200, '\x7F'), &Decode<CPBMDecoder>, 11, kEndOfFile},
        {"PBM 16777216 x 1", "P4 16777216 1 " + std::string(200, '\x7F'), &Decode<CPBMDecoder>, 11, kEndOfFile},
        {"PBM text 1 x 16777216", "P1 1 16777216 " + std::string(200, '1'), &Decode<CPBMDecoder>, 0,
         "Invalid PBM data!"},
        {"PGM 1 x 16777216", "P5 1 16777216 255 " + std::string(200, '\x7F'), &Decode<CPGMDecoder>, 11, kEndOfFile},
        {"WBMP 1 x 16777216", WbmpAnnouncing(1, 16777216), &Decode<CWBMPDecoder>, 11, kEndOfFile},
        {"WBMP 16777216 x 1", WbmpAnnouncing(16777216, 1), &Decode<CWBMPDecoder>, kDecodes, ""},
        {"PICT bit map 1 x 65535, empty rows", EmptyRowsPict(1, 65535), &Decode<CPICTDecoder>, kDecodes, ""},
        {"PICT bit map 65535 x 1, empty rows", EmptyRowsPict(65535, 1), &Decode<CPICTDecoder>, kDecodes, ""},
        {"JPEG 1 x 65500", JpegWithFrameSize(colour, 1, 65500), &Decode<CJPGDecoder>, kDecodes, ""},
        {"JPEG 65500 x 1", JpegWithFrameSize(colour, 65500, 1), &Decode<CJPGDecoder>, kDecodes, ""},
        {"JBIG 1 x 16777216", JbigAnnouncing(1, 16777216, 1), &Decode<CJBIGDecoder>, 10, ""},
        {"JBIG 16777216 x 1", JbigAnnouncing(16777216, 1, 1), &Decode<CJBIGDecoder>, 0, ""},
    };
    ExpectBoundCases(cases, 300000);
}
