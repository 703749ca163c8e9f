// Damaged JPEG and PNG files: cut at several points, header fields changed, absurd
// sizes, and random mutations; and tiny files of every format that announce huge
// pictures. Each ends in the codec's error or a defined picture, never in a crash,
// a hang or a huge allocation (run under the sanitizers too).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "codecs/bmp_decoder.h"
#include "codecs/decode_limits.h"
#include "codecs/gif_decoder.h"
#include "codecs/jpeg_decoder.h"
#include "codecs/jpeg_encoder.h"
#include "codecs/png_decoder.h"
#include "codecs/png_encoder.h"
#include "codecs/tests/codec_test_support.h"
#include "codecs/tests/png_test_support.h"
#include "codecs/tests/tiff_test_support.h"
#include "codecs/tiff/tiff_decoder.h"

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

// A decoder's whole decode of bytes, as a plain function.
using DecodeFunction = Outcome (*)(const std::string&, CQORImg&);

template <typename TDecoder>
Outcome Decode(const std::string& bytes, CQORImg& image) {
    return DecodeWith<TDecoder>(bytes, image);
}

// Mutations of a file: one to four bytes changed, or the file cut; for PNG the
// changed chunk's CRC is made to fit half of the time, so that libpng reads on.
void ExpectNoCrashOnMutations(DecodeFunction decode, const std::string& original, bool png, uint32_t seed,
                              int count) {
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
        const Outcome outcome = decode(bytes, image);
        if (!outcome.Succeeded()) {
            // libtiff's refusal to open a file comes as its own text and ";".
            const bool tiffOpen = outcome.code == 0 && !outcome.text.empty() && outcome.text.back() == ';';
            EXPECT_TRUE(outcome.text.rfind("Decoder error: ", 0) == 0 || outcome.text == kEndOfFile || tiffOpen)
                << outcome.text;
        }
    }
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
}

// ---- Tiny files that announce huge pictures ------------------------------------------------

namespace {

// What a decode in a child process came to, and what it cost there.
struct ChildDecode {
    bool finished = false;  // the child ended by itself and reported
    int code = kDecodes;
    char text[256] = {};
    int width = 0, height = 0;
    int64_t imageBytes = 0;
    double cpuSeconds = 0;   // user and system time of the decode
    int64_t peakGrowthKb = 0;  // peak resident memory above what the child had before
};

int64_t StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stoll(line.substr(strlen(field)));
    }
    return 0;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Decodes bytes in a forked child (killed after 60 s), so that neither its time nor
// its memory can harm the test process.
ChildDecode DecodeInChild(DecodeFunction decode, const std::string& bytes) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        alarm(60);
        // Resets the peak resident size to the present one.
        std::ofstream("/proc/self/clear_refs") << "5";
        const int64_t before = StatusKb("VmRSS:");
        const double start = CpuSeconds();
        ChildDecode report;
        CQORImg image;
        const Outcome outcome = decode(bytes, image);
        report.cpuSeconds = CpuSeconds() - start;
        report.peakGrowthKb = StatusKb("VmHWM:") - before;
        report.code = outcome.code;
        snprintf(report.text, sizeof report.text, "%s", outcome.text.c_str());
        report.width = image.GetWidth();
        report.height = image.GetHeight();
        report.imageBytes = static_cast<int64_t>(image.GetWidthBytes()) * image.GetHeight();
        report.finished = true;
        const ssize_t written = write(pipeEnds[1], &report, sizeof report);
        _exit(written == sizeof report ? 0 : 1);
    }
    close(pipeEnds[1]);
    ChildDecode report;
    size_t got = 0;
    for (ssize_t n; got < sizeof report && (n = read(pipeEnds[0], reinterpret_cast<char*>(&report) + got,
                                                      sizeof report - got)) > 0;) {
        got += static_cast<size_t>(n);
    }
    close(pipeEnds[0]);
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    if (got != sizeof report || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return report;
}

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
        {"PNG pCAL of 2 GB", PngWithHugeChunk("pCAL"), &Decode<CPNGDecoder>, 11, kEndOfFile},
        {"PNG sCAL of 2 GB", PngWithHugeChunk("sCAL"), &Decode<CPNGDecoder>, 11, kEndOfFile},
        {"PNG eXIf of 2 GB", PngWithHugeChunk("eXIf"), &Decode<CPNGDecoder>, 11, kEndOfFile},
        {"PNG iCCP of 2 GB", PngWithHugeChunk("iCCP"), &Decode<CPNGDecoder>, 11, kEndOfFile},
        {"PNG private chunk of 2 GB", PngWithHugeChunk("prVt"), &Decode<CPNGDecoder>, 11, kEndOfFile},
        {"GIF 65535 x 65535", GifAnnouncing(65535, 65535), &Decode<CGIFDecoder>, 0, "Decoder error: Invalid GIF Format"},
        {"GIF 4000 x 4000", GifAnnouncing(4000, 4000), &Decode<CGIFDecoder>, kDecodes, ""},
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

#if defined(__SANITIZE_ADDRESS__)
constexpr double kCpuSecondsAllowed = 5.0;  // the sanitizers' own cost
#else
constexpr double kCpuSecondsAllowed = 1.0;
#endif
constexpr int64_t kPeakGrowthAllowedKb = 100 * 1024;

}  // namespace

// A file of a few hundred bytes costs at most a second and 100 MB, whatever it
// announces: it fails with the decoder's error, or gives a picture of at most the
// size that is always allowed.
TEST(DecodeBound, TinyFilesAnnouncingHugePicturesStaySmallAndQuick) {
    for (const BoundCase& c : TinyFilesAnnouncingHugePictures()) {
        SCOPED_TRACE(c.name);
        EXPECT_LE(c.bytes.size(), 700u);
        const ChildDecode result = DecodeInChild(c.decode, c.bytes);
        ASSERT_TRUE(result.finished) << "the decode did not end within 60 s, or crashed";
        EXPECT_LT(result.cpuSeconds, kCpuSecondsAllowed);
        EXPECT_LT(result.peakGrowthKb, kPeakGrowthAllowedKb);
        EXPECT_EQ(result.code, c.code) << result.text;
        if (!c.text.empty()) {
            EXPECT_EQ(result.text, c.text);
        }
        EXPECT_LE(result.imageBytes, static_cast<int64_t>(kImageBytesAlwaysAllowed));
        if (c.code == kDecodes) {
            EXPECT_GT(result.width, 1);
        }
    }
}

TEST(DecodeBound, RandomMutationsOfTheTinyFilesNeverCrash) {
    uint32_t seed = 200;
    for (const BoundCase& c : TinyFilesAnnouncingHugePictures()) {
        SCOPED_TRACE(c.name);
        ExpectNoCrashOnMutations(c.decode, c.bytes, c.name.rfind("PNG", 0) == 0, seed++, 30);
    }
}
