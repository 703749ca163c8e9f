// The JPEG decoder against djpeg (the same library's own decoder) and ImageMagick,
// its header properties and resolution, and the files it must refuse.

#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "codecs/builtin_codecs.h"
#include "codecs/decode_limits.h"
#include "codecs/jpeg_decoder.h"
#include "codecs/tests/codec_test_support.h"
#include "codecs/tests/icc_test_support.h"
#include "image/tests/image_test_support.h"
#include "platform/screen.h"
#include "platform/tests/cost_in_child.h"

using namespace QOR;
using namespace QOR::CodecTest;

namespace {

constexpr const char* kNoTools = "cjpeg and djpeg (libjpeg-turbo-progs) are not installed";

// cjpeg's file of map with the given options.
std::string MakeJpeg(const TempFolder& folder, const PortableMap& map, const std::string& options,
                     const std::string& name = "picture") {
    const std::string pnm = folder.File(name + ".pnm"), jpg = folder.File(name + ".jpg");
    EXPECT_TRUE(WritePortableMap(pnm, map));
    EXPECT_TRUE(RunCommand("cjpeg " + options + " -outfile " + jpg + " " + pnm));
    return jpg;
}

// djpeg's decoding of a file, with the floating-point inverse DCT our decoder uses
// (a damaged file's warnings make djpeg end with status 2).
PortableMap Djpeg(const TempFolder& folder, const std::string& jpg, const std::string& options = "") {
    const std::string out = folder.File("djpeg.pnm");
    EXPECT_TRUE(RunCommand("djpeg -dct float -pnm " + options + " -outfile " + out + " " + jpg +
                           " 2>/dev/null || [ $? -eq 2 ]"));
    PortableMap map;
    EXPECT_TRUE(ReadPortableMap(out, &map));
    return map;
}

// The byte ranges of the scans of a JPEG file: each from its SOS marker to the
// marker after its entropy-coded data.
std::vector<std::pair<size_t, size_t>> ScanRanges(const std::string& jpeg) {
    std::vector<std::pair<size_t, size_t>> scans;
    size_t i = 2;
    while (i + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[i]) == 0xFF) {
        const unsigned char marker = static_cast<unsigned char>(jpeg[i + 1]);
        if (marker == 0xD9) break;
        const size_t length = static_cast<unsigned char>(jpeg[i + 2]) << 8 | static_cast<unsigned char>(jpeg[i + 3]);
        size_t next = i + 2 + length;
        if (marker == 0xDA) {
            // Entropy data ends at a marker other than a stuffed zero or a restart.
            while (next + 1 < jpeg.size() &&
                   !(static_cast<unsigned char>(jpeg[next]) == 0xFF && jpeg[next + 1] != 0 &&
                     (static_cast<unsigned char>(jpeg[next + 1]) & 0xF8) != 0xD0)) {
                ++next;
            }
            scans.emplace_back(i, next);
        }
        i = next;
    }
    return scans;
}

// One scan of a script: the components it holds, its band and its bits.
struct Scan {
    std::vector<int> components;
    int ss, se, ah, al;
};

// libjpeg's lossless rewrite of jpeg with the given scans (a script its encoder
// checks, of any length: jpegtran's -scans reads at most 100), Huffman tables
// made for each scan or arithmetic coding. Empty when libjpeg refuses.
std::string WithScans(const std::string& jpeg, const std::vector<Scan>& scans, bool arithmetic = false) {
    struct Errors {
        jpeg_error_mgr pub;
        jmp_buf jump;
    } errors;
    jpeg_decompress_struct in{};
    jpeg_compress_struct out{};
    in.err = out.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = [](j_common_ptr cinfo) { longjmp(reinterpret_cast<Errors*>(cinfo->err)->jump, 1); };
    std::vector<jpeg_scan_info> info(scans.size());
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    std::string result;
    if (setjmp(errors.jump) == 0) {
        jpeg_create_decompress(&in);
        jpeg_create_compress(&out);
        jpeg_mem_src(&in, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
        jpeg_read_header(&in, TRUE);
        jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&in);
        jpeg_copy_critical_parameters(&in, &out);
        for (size_t i = 0; i < scans.size(); ++i) {
            info[i].comps_in_scan = static_cast<int>(scans[i].components.size());
            for (size_t c = 0; c < scans[i].components.size(); ++c) info[i].component_index[c] = scans[i].components[c];
            info[i].Ss = scans[i].ss;
            info[i].Se = scans[i].se;
            info[i].Ah = scans[i].ah;
            info[i].Al = scans[i].al;
        }
        out.scan_info = info.data();
        out.num_scans = static_cast<int>(info.size());
        out.arith_code = arithmetic ? TRUE : FALSE;
        out.optimize_coding = arithmetic ? FALSE : TRUE;
        jpeg_mem_dest(&out, &buffer, &size);
        jpeg_write_coefficients(&out, coefficients);
        jpeg_finish_compress(&out);
        jpeg_finish_decompress(&in);
        result.assign(reinterpret_cast<const char*>(buffer), size);
    }
    jpeg_destroy_compress(&out);
    jpeg_destroy_decompress(&in);
    free(buffer);
    return result;
}

// Each component's DC coefficients in a scan of their own, then its AC coefficients
// in bands of width: 66 scans of a colour picture for bands of 3, 99 for 2, 192 for 1.
std::vector<Scan> SingleBands(int components, int width) {
    std::vector<Scan> scans;
    for (int c = 0; c < components; ++c) scans.push_back({{c}, 0, 0, 0, 0});
    for (int k = 1; k < 64; k += width) {
        for (int c = 0; c < components; ++c) scans.push_back({{c}, k, std::min(k + width - 1, 63), 0, 0});
    }
    return scans;
}

// A progression by successive approximation: each coefficient of each component
// first sent without its low bits (DC without dcBits, AC in bands of width without
// acBits), then refined a bit at a time, band by band; with count, bands in turn
// are given more bits to refine (up to 10) until the scans make up count.
std::vector<Scan> Refined(int components, int dcBits, int acBits, int width, int count = 0) {
    std::vector<std::vector<int>> bits(components, std::vector<int>(64, acBits));
    for (int c = 0; c < components; ++c) bits[c][0] = dcBits;
    std::vector<std::pair<int, int>> bands;  // first and last coefficient
    for (int k = 1; k < 64; k += width) bands.push_back({k, std::min(k + width - 1, 63)});
    auto total = [&] {
        size_t n = 0;
        for (int c = 0; c < components; ++c) {
            n += bits[c][0] + 1;
            for (const auto& band : bands) n += bits[c][band.first] + 1;
        }
        return n;
    };
    for (size_t i = 0; total() < static_cast<size_t>(count) && i < 64 * 10 * 4; ++i) {
        const auto& band = bands[i / components % bands.size()];
        int& b = bits[i % components][band.first];
        if (b < 10) ++b;
    }
    std::vector<Scan> scans;
    for (int c = 0; c < components; ++c) scans.push_back({{c}, 0, 0, 0, bits[c][0]});
    for (const auto& band : bands) {
        for (int c = 0; c < components; ++c) scans.push_back({{c}, band.first, band.second, 0, bits[c][band.first]});
    }
    for (int a = 10; a > 0; --a) {
        for (int c = 0; c < components; ++c) {
            if (bits[c][0] >= a) scans.push_back({{c}, 0, 0, a, a - 1});
            for (const auto& band : bands) {
                if (bits[c][band.first] >= a) scans.push_back({{c}, band.first, band.second, a, a - 1});
            }
        }
    }
    return scans;
}

// A picture of one colour, or of noise.
PortableMap Plain(char kind, int width, int height, bool noise) {
    PortableMap map;
    map.kind = kind;
    map.width = width;
    map.height = height;
    map.pixels.assign(static_cast<size_t>(width) * height * (kind == '5' ? 1 : 3), 140);
    std::mt19937 rng(static_cast<uint32_t>(width * 31 + height));
    if (noise) {
        for (BYTE& b : map.pixels) b = static_cast<BYTE>(rng());
    }
    return map;
}

// Keeps the depth the decoder reports through its parameter.
struct DepthRecordingDecoder : CJPGDecoder {
    void DecodeImage(CDataSource& source, int* param) override {
        CJPGDecoder::DecodeImage(source, param);
        *produced = *param;
    }
    int* produced = nullptr;
};

// Decodes the JPEG bytes (or, given path, the file there, read through the C
// runtime) at 1/denominator in a child process held to seconds and megabytes;
// its report holds the error code, the picture's width (values[0]) and the error text.
Testing::ChildCost DecodeCostInChild(const std::string& bytes, const char* path, int denominator, double seconds,
                                     int megabytes) {
    return Testing::CostInChildWithin(
        [&](Testing::ChildReport& report) {
            CDataSource source;
            if (path != nullptr ? !source.OpenFile(path)
                                : !source.OpenMemory(bytes.data(), static_cast<int>(bytes.size()))) {
                return;
            }
            CJPGDecoder decoder;
            decoder.SetScaleDenominator(denominator);
            CQORImg image;
            const Outcome outcome = OutcomeOf([&] { decoder.Decode(&image, source, 0); });
            report.code = outcome.code;
            report.values[0] = image.GetWidth();
            report.SetText(outcome.text);
        },
        seconds, megabytes);
}

}  // namespace

TEST(JpegDecoder, PixelsEqualDjpegs) {
    if (!HaveTool("cjpeg") || !HaveTool("djpeg")) GTEST_SKIP() << kNoTools;
    TempFolder folder;
    const PortableMap colour = PhotoLike(301, 203, 1), grey = PhotoLike(301, 203, 2, '5');
    struct Case {
        const char* name;
        bool grey;
        const char* cjpeg;
        int options;  // the decoder's option word
        const char* djpeg;
    } cases[] = {
        {"baseline", false, "-quality 85", 0, ""},
        {"progressive", false, "-progressive", 0, ""},
        {"grey", true, "", 0, ""},
        {"grey progressive", true, "-progressive", 0, ""},
        {"4:4:4", false, "-sample 1x1", 0, ""},
        {"4:2:2", false, "-sample 2x1", 0, ""},
        {"restart markers", false, "-restart 1", 0, ""},
        {"arithmetic coding", false, "-arithmetic", 0, ""},
        {"fancy upsampling off", false, "", 1, "-nosmooth"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string jpg = MakeJpeg(folder, c.grey ? grey : colour, c.cjpeg);
        const PortableMap expected = Djpeg(folder, jpg, c.djpeg);
        CQORImg image;
        int produced = 0;
        const Outcome outcome = DecodeWith<DepthRecordingDecoder>(ReadFile(jpg), image, [&](DepthRecordingDecoder& d) {
            d.SetOptions(c.options);
            d.produced = &produced;
        });
        ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
        EXPECT_EQ(produced, c.grey ? 8 : 24);
        EXPECT_EQ(image.GetBitsPerPixel(), c.grey ? 8 : 24);
        EXPECT_EQ(image.IsGray8(), c.grey ? 1 : 0);
        EXPECT_EQ(PixelsOf(image), expected.pixels);
    }
}

// Decoding at 1/2, 1/4 and 1/8 of the size: the same pixels as djpeg's -scale (the
// sizes rounded up), also for a file cut in its data; the header properties keep the
// full size.
TEST(JpegDecoder, ScaledDecodesEqualDjpegsScaling) {
    if (!HaveTool("cjpeg") || !HaveTool("djpeg")) GTEST_SKIP() << kNoTools;
    TempFolder folder;
    const PortableMap colour = PhotoLike(301, 203, 3), grey = PhotoLike(301, 203, 4, '5');
    struct Case {
        const char* name;
        bool grey;
        const char* cjpeg;
        double cut;  // the part of the file kept
    } cases[] = {
        {"baseline", false, "-quality 85", 1.0},
        {"progressive", false, "-progressive", 1.0},
        {"grey", true, "", 1.0},
        {"4:2:2", false, "-sample 2x1", 1.0},
        {"cut", false, "", 0.4},
    };
    for (const Case& c : cases) {
        const std::string whole = ReadFile(MakeJpeg(folder, c.grey ? grey : colour, c.cjpeg));
        const std::string jpg = folder.File("scaled.jpg");
        WriteFile(jpg, whole.substr(0, static_cast<size_t>(whole.size() * c.cut)));
        for (int denominator : {1, 2, 4, 8}) {
            SCOPED_TRACE(testing::Message() << c.name << " at 1/" << denominator);
            CQORImg image;
            const Outcome outcome = DecodeWith<CJPGDecoder>(
                ReadFile(jpg), image, [&](CJPGDecoder& d) { d.SetScaleDenominator(denominator); });
            ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
            EXPECT_EQ(image.GetWidth(), (301 + denominator - 1) / denominator);
            EXPECT_EQ(image.GetHeight(), (203 + denominator - 1) / denominator);
            EXPECT_EQ(PropertyText(image, "WIDTH"), "301");
            EXPECT_EQ(PixelsOf(image), Djpeg(folder, jpg, "-scale 1/" + std::to_string(denominator)).pixels);
        }
    }
    CJPGDecoder decoder;
    for (int odd : {0, 3, 16, -2}) {
        decoder.SetScaleDenominator(odd);
        EXPECT_EQ(decoder.GetScaleDenominator(), 1) << odd;
    }
}

TEST(JpegDecoder, HeaderPropertiesThroughTheContainer) {
    if (!HaveTool("cjpeg")) GTEST_SKIP() << kNoTools;
    RegisterBuiltInCodecs();
    TempFolder folder;
    struct Case {
        char kind;
        const char* subtype;
        int channels;
        int bits;
    } cases[] = {{'6', "RGB", 3, 24}, {'5', "Grayscale", 1, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subtype);
        const std::string jpg = MakeJpeg(folder, PhotoLike(64, 40, 3, c.kind), "");
        for (bool infoOnly : {false, true}) {
            CQORImg image;
            if (infoOnly) {
                image.GetFileInfoOfFile(jpg.c_str(), qorImgFormatJpeg);
            } else {
                image.LoadFromFile(jpg.c_str(), qorImgFormatJpeg);
                EXPECT_EQ(image.GetBitsPerPixel(), c.bits);
                EXPECT_EQ(image.GetWidth(), 64);
            }
            const CNameVariantPairs& p = image.GetProperties();
            EXPECT_EQ(p.Get("TYPE").GetString(), "JPEG (JPG)");
            EXPECT_EQ(p.Get("SUBTYPE").GetString(), c.subtype);
            EXPECT_EQ(p.Get("WIDTH").GetLong(), 64);
            EXPECT_EQ(p.Get("HEIGHT").GetLong(), 40);
            EXPECT_EQ(p.Get("COLORDEPTH").GetLong(), c.channels * 8);
            EXPECT_EQ(p.Get("CHANNELS").GetLong(), c.channels);
        }
    }
}

// The JFIF density (patched into cjpeg's header) as "DPIX"/"DPIY" text and as the
// image's resolution, after a load and after a file-information call.
TEST(JpegDecoder, DensityBecomesTextAndResolution) {
    if (!HaveTool("cjpeg")) GTEST_SKIP() << kNoTools;
    RegisterBuiltInCodecs();
    TempFolder folder;
    const std::string jfif = ReadFile(MakeJpeg(folder, PhotoLike(16, 16, 4), ""));
    ASSERT_EQ(jfif.substr(6, 5), std::string("JFIF\0", 5));
    const int screenX = Platform::GetScreenLogPixelsX(), screenY = Platform::GetScreenLogPixelsY();
    struct Case {
        int unit, x, y;
        const char* textX;
        const char* textY;
        int dpiX, dpiY;
    } cases[] = {
        {1, 72, 72, "72dots/inch", "72dots/inch", 72, 72},
        {1, 300, 150, "300dots/inch", "150dots/inch", 300, 150},
        {2, 118, 118, "118dots/cm", "118dots/cm", 299, 299},
        {2, 1000, 1000, "1000dots/cm", "1000dots/cm", 2540, 2540},
        // x 100 x 2540 leaves 32 bits from about 8,450 dots per centimetre on.
        {2, 65535, 10000, "65535dots/cm", "10000dots/cm", 166458, 25400},
        {0, 1, 1, "1", "1", screenX, screenY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.textX);
        std::string bytes = jfif;
        bytes[13] = static_cast<char>(c.unit);
        bytes[14] = static_cast<char>(c.x >> 8), bytes[15] = static_cast<char>(c.x);
        bytes[16] = static_cast<char>(c.y >> 8), bytes[17] = static_cast<char>(c.y);
        CQORImg loaded, info;
        loaded.LoadFromMemory(bytes.data(), static_cast<int>(bytes.size()), qorImgFormatJpeg);
        info.GetFileInfoOfMemory(bytes.data(), static_cast<int>(bytes.size()), qorImgFormatJpeg);
        for (CQORImg* image : {&loaded, &info}) {
            EXPECT_EQ(image->GetProperties().Get("DPIX").GetString(), c.textX);
            EXPECT_EQ(image->GetProperties().Get("DPIY").GetString(), c.textY);
            EXPECT_EQ(image->GetDpiX(), c.dpiX);
            EXPECT_EQ(image->GetDpiY(), c.dpiY);
        }
    }
}

// Adobe CMYK files decode to 24 bits; the information record says so too, so that a
// file that loads is not refused by the information call.
TEST(JpegDecoder, CmykDecodesTo24BitsLikeImageMagick) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    TempFolder folder;
    const std::string ppm = folder.File("rgb.ppm"), jpg = folder.File("cmyk.jpg");
    ASSERT_TRUE(WritePortableMap(ppm, PhotoLike(48, 32, 5)));
    ASSERT_TRUE(RunCommand("convert " + ppm + " -colorspace CMYK -quality 95 " + jpg));
    const std::string bytes = ReadFile(jpg);

    CQORImg image;
    ASSERT_TRUE(DecodeWith<CJPGDecoder>(bytes, image).Succeeded());
    EXPECT_EQ(image.GetBitsPerPixel(), 24);
    EXPECT_EQ(image.GetProperties().Get("SUBTYPE").GetString(), "C/M/Y/K");
    EXPECT_EQ(image.GetProperties().Get("COLORDEPTH").GetLong(), 32);
    EXPECT_EQ(image.GetProperties().Get("CHANNELS").GetLong(), 4);
    const std::string theirs = CommandOutput("convert " + jpg + " -colorspace sRGB -depth 8 rgb:-");
    // ImageMagick rounds where the decoder truncates, and takes another inverse DCT.
    EXPECT_LE(MaxDifference(PixelsOf(image), std::vector<BYTE>(theirs.begin(), theirs.end())), 2);

    CImgFileInfo info;
    ASSERT_TRUE(InfoWith<CJPGDecoder>(bytes, &info).Succeeded());
    EXPECT_EQ(info.bitsPerPixel, 24);
    EXPECT_EQ(info.width, 48);
    EXPECT_EQ(info.height, 32);
}

TEST(JpegDecoder, ProbeAnswersOnlyForJpegAndLeavesTheHeaderProperties) {
    if (!HaveTool("cjpeg")) GTEST_SKIP() << kNoTools;
    TempFolder folder;
    const std::string jpeg = ReadFile(MakeJpeg(folder, PhotoLike(8, 8, 6), ""));
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16), bmp = "BM" + std::string(60, '\0');
    struct Case {
        const std::string* bytes;
        int answer;
    } cases[] = {{&jpeg, 1}, {&png, 0}, {&bmp, 0}};
    for (const Case& c : cases) {
        CQORImg image;
        CDataSource source;
        source.OpenMemory(c.bytes->data(), static_cast<int>(c.bytes->size()));
        CJPGDecoder decoder;
        EXPECT_EQ(decoder.CanDecode(&image, source), c.answer);
        EXPECT_EQ(image.GetProperties().Contains("TYPE"), c.answer);
        EXPECT_EQ(image.IsValid(), 0);
    }
}

TEST(JpegDecoder, ReportsProgressThroughTheDataSource) {
    if (!HaveTool("cjpeg")) GTEST_SKIP() << kNoTools;
    TempFolder folder;
    for (const char* options : {"", "-progressive"}) {
        SCOPED_TRACE(options);
        const std::string bytes = ReadFile(MakeJpeg(folder, PhotoLike(40, 200, 7), options));
        RecordingSink sink;
        CDataSource source(&sink);
        source.OpenMemory(bytes.data(), static_cast<int>(bytes.size()));
        CQORImg image;
        CJPGDecoder decoder;
        decoder.Decode(&image, source, 0);
        ASSERT_GE(sink.fractions.size(), 10u);
        EXPECT_GE(sink.fractions.front(), 0.0);
        EXPECT_LE(sink.fractions.back(), 1.0);
        EXPECT_TRUE(std::is_sorted(sink.fractions.begin(), sink.fractions.end()));
    }
}

// Each scan walks the whole picture again; past 500 scans a file is refused rather
// than decoded for minutes. The files repeat the first AC scan of a progressive
// file, which sets the same coefficients every time.
TEST(JpegDecoder, RefusesFilesWithMoreThan500Scans) {
    if (!HaveTool("cjpeg") || !HaveTool("djpeg")) GTEST_SKIP() << kNoTools;
    TempFolder folder;
    const std::string original = MakeJpeg(folder, PhotoLike(64, 48, 8, '5'), "-progressive");
    const std::string progressive = ReadFile(original);
    const auto scans = ScanRanges(progressive);
    ASSERT_GE(scans.size(), 3u);
    const auto [start, end] = scans[1];
    const std::string scan = progressive.substr(start, end - start);
    struct Case {
        int scans;
        bool decodes;
    } cases[] = {{500, true}, {501, false}, {5000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scans);
        std::string bytes = progressive.substr(0, end);
        for (size_t n = scans.size(); n < static_cast<size_t>(c.scans); ++n) bytes += scan;
        bytes += progressive.substr(end);
        ASSERT_EQ(ScanRanges(bytes).size(), static_cast<size_t>(c.scans));
        CQORImg image;
        const Outcome outcome = DecodeWith<CJPGDecoder>(bytes, image);
        if (c.decodes) {
            ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
            EXPECT_EQ(PixelsOf(image), Djpeg(folder, original).pixels);
        } else {
            EXPECT_EQ(outcome.code, 6);
            EXPECT_EQ(outcome.text, "Decoder error: JPEG file has more than 500 scans;");
        }
    }
}

// A file of more than 500 scans is refused before any scan is decoded, however
// valid its progression: libjpeg reads every scan of a progressive file before its
// first row, and a noisy 8000 x 8000 file of 576 scans (30 MB) took 10 s to be
// refused as its 501st began. Data that is not in memory (a file read through the
// C runtime) is counted by libjpeg as its scans begin, with the same refusal.
TEST(JpegDecoder, FilesOfMoreThan500ScansAreRefusedBeforeAnyIsDecoded) {
    if (!HaveTool("cjpeg")) GTEST_SKIP() << kNoTools;
    TempFolder folder;
    const std::string noisy = ReadFile(MakeJpeg(folder, Plain('5', 256, 256, true), "-quality 95"));
    for (int count : {500, 576}) {
        const std::vector<Scan> script = Refined(1, 10, 0, 1, count);
        ASSERT_EQ(script.size(), static_cast<size_t>(count));
        const std::string bytes = WithScans(noisy, script, true);
        ASSERT_EQ(ScanRanges(bytes).size(), static_cast<size_t>(count));
        const std::string path = folder.File("scans.jpg");
        WriteFile(path, bytes);
        for (bool inMemory : {true, false}) {
            SCOPED_TRACE(testing::Message() << count << " scans, " << (inMemory ? "in memory" : "read from a file"));
            CDataSource source;
            ASSERT_TRUE(inMemory ? source.OpenMemory(bytes.data(), static_cast<int>(bytes.size()))
                                 : source.OpenFile(path.c_str()));
            CJPGDecoder decoder;
            CQORImg image;
            const Outcome outcome = OutcomeOf([&] { decoder.Decode(&image, source, 0); });
            if (count == 500) {
                EXPECT_TRUE(outcome.Succeeded()) << outcome.text;
                continue;
            }
            EXPECT_EQ(outcome.code, 6);
            EXPECT_EQ(outcome.text, "Decoder error: JPEG file has more than 500 scans;");
            if (inMemory) {
                EXPECT_EQ(source.Tell(), 0);
            }
        }
    }
}

// Progressive files of every shape libjpeg's encoder accepts load as djpeg decodes
// them: its own progression (jpegtran -progressive), one band of one component in
// each scan (66, 99 and 192 scans of a colour picture), successive approximation
// down to single coefficients (up to 500 scans, the most a file may have), in
// Huffman and arithmetic coding, of noise and of one colour, whole and at 1/8. Scans
// of one coefficient over a flat picture hold next to no data: such files were
// stopped as if their scans repeated each other (a 4000 x 4000 one of 192 scans and
// 137 KB in its 175th scan), the large one here in its 164th.
TEST(JpegDecoder, ProgressiveScriptsDecodeLikeDjpeg) {
    if (!HaveTool("cjpeg") || !HaveTool("djpeg") || !HaveTool("jpegtran")) GTEST_SKIP() << kNoTools;
    TempFolder folder;
    const struct Case {
        const char* name;
        PortableMap picture;
        const char* cjpeg;
        std::vector<Scan> scans;  // none: jpegtran -progressive
        bool arithmetic;
        std::vector<int> denominators = {1, 8};
    } cases[] = {
        {"jpegtran -progressive, noise", Plain('6', 64, 64, true), "-sample 1x1", {}, false},
        {"66 scans, noise", Plain('6', 64, 64, true), "-sample 1x1", SingleBands(3, 3), false},
        {"99 scans, noise", Plain('6', 64, 64, true), "-sample 1x1", SingleBands(3, 2), false},
        {"192 scans, noise", Plain('6', 64, 64, true), "-sample 1x1", SingleBands(3, 1), false},
        {"192 scans, arithmetic, noise", Plain('6', 64, 64, true), "-sample 1x1", SingleBands(3, 1), true},
        {"192 scans, flat", Plain('6', 64, 64, false), "-sample 1x1", SingleBands(3, 1), false},
        {"192 scans, 4:2:0, photo", PhotoLike(301, 203, 21), "", SingleBands(3, 1), false},
        {"successive approximation, 4:2:0, photo", PhotoLike(301, 203, 22), "", Refined(3, 2, 3, 8), false},
        {"successive approximation, arithmetic, photo", PhotoLike(301, 203, 23), "", Refined(3, 1, 2, 5), true},
        {"500 scans of one coefficient, grey noise", Plain('5', 64, 64, true), "", Refined(1, 10, 0, 1, 500), false},
        // Once: its scans cost the same at any scale.
        {"192 scans, arithmetic, flat 1900 x 1900", Plain('6', 1900, 1900, false), "-sample 1x1", SingleBands(3, 1),
         true, {8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string plain = MakeJpeg(folder, c.picture, c.cjpeg);
        const std::string jpg = folder.File("scripted.jpg");
        if (c.scans.empty()) {
            ASSERT_TRUE(RunCommand("jpegtran -progressive -outfile " + jpg + " " + plain));
        } else {
            const std::string bytes = WithScans(ReadFile(plain), c.scans, c.arithmetic);
            ASSERT_EQ(ScanRanges(bytes).size(), c.scans.size());
            WriteFile(jpg, bytes);
        }
        const std::string bytes = ReadFile(jpg);
        for (int denominator : c.denominators) {
            SCOPED_TRACE(denominator);
            CQORImg image;
            const Outcome outcome = DecodeWith<CJPGDecoder>(
                bytes, image, [&](CJPGDecoder& d) { d.SetScaleDenominator(denominator); });
            ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
            EXPECT_EQ(PixelsOf(image), Djpeg(folder, jpg, "-scale 1/" + std::to_string(denominator)).pixels);
        }
    }
}

// Each scan walks every block of the picture, however few bytes it holds: a flat
// 4000 x 4000 grey picture in progressive arithmetic coding is 206 bytes, and
// one of its scans repeated to 499 scans (5 KB) took 1.25 s. A scan that sends
// coefficients again, no step of a valid progression, is charged its passes over
// the blocks against what the file's scan data allows such scans, so such files
// (here of 2000 x 2000), with plain or refining scans, Huffman coded too, stop
// within a fraction of a second with a message naming the bound; the files as
// cjpeg writes them load. Only a flat picture in arithmetic coding can be valid
// and take more than its bytes allow: 500 scans of one coefficient over a 4096 x
// 4096 grey picture, 9 KB, took 0.9 s to be stopped in their 143rd (djpeg decodes
// them in 5.2 s). The scans of data in memory are charged from their headers
// before any is decoded, at any scale, and such a file is refused at once, with the
// message the scan that takes them past the bound gives as it begins in data read
// through the C runtime. Each case runs in a child process, whose time and memory
// are measured.
TEST(JpegDecoder, ScansThatWalkThePictureMoreThanTheirBytesAllowAreStopped) {
    if (!HaveTool("cjpeg")) GTEST_SKIP() << kNoTools;
    TempFolder folder;
    PortableMap flat;
    flat.kind = '5';
    flat.width = flat.height = 2000;
    flat.pixels.assign(4000000, 128);
    const std::string arithmetic = ReadFile(MakeJpeg(folder, flat, "-grayscale -progressive -arithmetic", "a"));
    const std::string huffman = ReadFile(MakeJpeg(folder, flat, "-grayscale -progressive", "h"));
    // The file with its scan at index repeated up to 499 scans in all.
    auto repeated = [](const std::string& jpeg, size_t index) {
        const auto scans = ScanRanges(jpeg);
        EXPECT_EQ(scans.size(), 6u);
        const std::string scan = jpeg.substr(scans[index].first, scans[index].second - scans[index].first);
        std::string bytes = jpeg.substr(0, scans.back().second);
        for (size_t n = scans.size(); n < 499; ++n) bytes += scan;
        return bytes + jpeg.substr(scans.back().second);
    };
    // 500 scans of one coefficient each, a valid progression, over a flat 4096 x
    // 4096 grey picture in arithmetic coding.
    const std::string plain = ReadFile(MakeJpeg(folder, Plain('5', 4096, 4096, false), "", "s"));
    const std::string singleCoefficients = WithScans(plain, Refined(1, 0, 0, 1, 500), true);
    EXPECT_EQ(ScanRanges(singleCoefficients).size(), 500u);
    const std::string refinements = repeated(arithmetic, 5), refinementsFile = folder.File("refinements.jpg");
    WriteFile(refinementsFile, refinements);
    const struct {
        const char* name;
        std::string bytes;
        bool loads;
        double seconds = 1.0;  // the bounds of its cost
        int megabytes = 100;
        int denominator = 1;
        const char* path = nullptr;        // read through the C runtime from there
        const char* sameTextAs = nullptr;  // the case whose refusal it repeats
    } cases[] = {
        {"arithmetic, as cjpeg writes it", arithmetic, true},
        {"Huffman, as cjpeg writes it", huffman, true},
        {"arithmetic, its first AC scan 494 times", repeated(arithmetic, 1), false},
        {"arithmetic, its last AC refinement 494 times", refinements, false},
        {"arithmetic, its last AC refinement 494 times, read through the C runtime", refinements, false, 1.0, 100, 1,
         refinementsFile.c_str(), "arithmetic, its last AC refinement 494 times"},
        {"Huffman, its first AC scan 494 times", repeated(huffman, 1), false},
        {"Huffman, its last AC refinement 494 times", repeated(huffman, 5), false},
        {"500 single coefficients, 4096 x 4096", singleCoefficients, false, 0.05, 12},
        {"500 single coefficients, 4096 x 4096, at 1/8", singleCoefficients, false, 0.05, 12, 8},
    };
    std::map<std::string, std::string> texts;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.bytes.size()) + " bytes");
        const Testing::ChildCost cost = DecodeCostInChild(c.bytes, c.path, c.denominator, c.seconds, c.megabytes);
        EXPECT_CHEAP(cost, c.seconds, c.megabytes);
        texts[c.name] = cost.report.text;
        if (c.sameTextAs != nullptr) {
            EXPECT_EQ(texts[c.name], texts[c.sameTextAs]);
        }
        if (c.loads) {
            EXPECT_EQ(std::string(cost.report.text), "");
            EXPECT_EQ(cost.report.values[0], 2000);
        } else {
            EXPECT_EQ(cost.report.code, 10) << cost.Describe();
            const std::string text = cost.report.text;
            EXPECT_EQ(text.rfind("Decoder error: Decoding JPG: scan ", 0), 0u) << text;
            EXPECT_NE(text.find(" M block passes, more than the "), std::string::npos) << text;
            EXPECT_NE(text.find(" bytes of scan data allow!"), std::string::npos) << text;
        }
    }
}

// A file cut in its entropy data decodes as libjpeg decodes it to the end (djpeg),
// but where no scan has data left the decoder stops and fills the rows that are
// left, instead of running libjpeg over them (the highest progress it reports,
// rows done over rows, tells how far it went).
TEST(JpegDecoder, CutFilesDecodeLikeDjpegWithoutDecodingTheRest) {
    if (!HaveTool("cjpeg") || !HaveTool("djpeg")) GTEST_SKIP() << kNoTools;
    TempFolder folder;
    const PortableMap colour = PhotoLike(96, 1200, 11), grey = PhotoLike(96, 1200, 12, '5');
    struct Case {
        const char* name;
        bool grey;
        const char* cjpeg;
        int options;  // the decoder's option word
        const char* djpeg;
        size_t scan;      // the scan in which the file is cut
        double cut;       // where in that scan's data, as a fraction
        double progress;  // the highest progress allowed
    } cases[] = {
        {"baseline", false, "", 0, "", 0, 0.1, 0.3},
        {"grey", true, "", 0, "", 0, 0.1, 0.3},
        {"4:4:4", false, "-sample 1x1", 0, "", 0, 0.5, 0.7},
        {"restart markers", false, "-restart 1", 0, "", 0, 0.1, 0.3},
        {"fancy upsampling off", false, "", 1, "-nosmooth", 0, 0.1, 0.3},
        {"progressive, cut in its first scan", false, "-progressive", 0, "", 0, 0.3, 0.8},
        {"progressive, cut in a later scan", false, "-progressive", 0, "", 4, 0.3, 2.0},
        {"arithmetic coding", false, "-arithmetic", 0, "", 0, 0.2, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string whole = ReadFile(MakeJpeg(folder, c.grey ? grey : colour, c.cjpeg));
        const auto scans = ScanRanges(whole);
        ASSERT_GT(scans.size(), c.scan);
        const auto [start, end] = scans[c.scan];
        const std::string cut = whole.substr(0, start + 20 + static_cast<size_t>((end - start - 20) * c.cut));
        const std::string cutFile = folder.File("cut.jpg");
        WriteFile(cutFile, cut);

        RecordingSink sink;
        CDataSource source(&sink);
        source.OpenMemory(cut.data(), static_cast<int>(cut.size()));
        CJPGDecoder decoder;
        decoder.SetOptions(c.options);
        CQORImg image;
        const Outcome outcome = OutcomeOf([&] { decoder.Decode(&image, source, 0); });
        ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
        EXPECT_EQ(PixelsOf(image), Djpeg(folder, cutFile, c.djpeg).pixels);
        ASSERT_FALSE(sink.fractions.empty());
        EXPECT_LT(*std::max_element(sink.fractions.begin(), sink.fractions.end()), c.progress);
    }
}

// libjpeg's warnings stay on the image, in the form of the other libraries'
// warnings; nothing reaches the terminal.
TEST(JpegDecoder, WarningsBecomePropertiesAndNothingIsPrinted) {
    if (!HaveTool("cjpeg")) GTEST_SKIP() << kNoTools;
    RegisterBuiltInCodecs();
    TempFolder folder;
    const std::string whole = ReadFile(MakeJpeg(folder, PhotoLike(64, 64, 13), ""));
    const std::string cut = whole.substr(0, whole.size() * 2 / 3);
    for (bool throughTheContainer : {false, true}) {
        SCOPED_TRACE(throughTheContainer ? "LoadFromMemory" : "decoder");
        CQORImg image;
        const std::string printed = CapturedTerminalOutput([&] {
            if (throughTheContainer) {
                EXPECT_EQ(LoadBytes(image, cut, qorImgFormatJpeg), "");
            } else {
                EXPECT_TRUE(DecodeWith<CJPGDecoder>(cut, image).Succeeded());
            }
        });
        EXPECT_EQ(printed, "");
        EXPECT_EQ(PropertyText(image, "WARNING0"), "Warning in LIBJPEG: Premature end of JPEG file;\n");
        EXPECT_EQ(PropertyText(image, "WARNING1"), "Warning in LIBJPEG: Corrupt JPEG data: premature end of data segment;\n");
        EXPECT_EQ(PropertyText(image, "WARNING2"), "(none)");
    }
    CQORImg image;
    EXPECT_EQ(LoadBytes(image, whole, qorImgFormatJpeg), "");
    EXPECT_EQ(PropertyText(image, "WARNING0"), "(none)");
}

// The bound on announced sizes leaves room for the most compact files encoders
// write: flat pictures above the always-allowed 16 MB, progressive with optimised
// tables (about one byte of scan data per 170 to 250 pixels).
TEST(JpegDecoder, FlatPicturesAboveTheAlwaysAllowedSizeDecode) {
    if (!HaveTool("cjpeg")) GTEST_SKIP() << kNoTools;
    TempFolder folder;
    struct Case {
        char kind;
        int width, height;
        const char* cjpeg;
    } cases[] = {
        {'5', 4500, 4000, "-progressive -optimize"},
        {'6', 2500, 2400, "-progressive -optimize"},
        {'6', 2500, 2400, "-optimize"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cjpeg);
        PortableMap flat;
        flat.kind = c.kind;
        flat.width = c.width;
        flat.height = c.height;
        flat.pixels.assign(static_cast<size_t>(c.width) * c.height * (c.kind == '5' ? 1 : 3), 200);
        const std::string bytes = ReadFile(MakeJpeg(folder, flat, c.cjpeg));
        CQORImg image;
        const Outcome outcome = DecodeWith<CJPGDecoder>(bytes, image);
        ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
        EXPECT_GT(static_cast<uint64_t>(image.GetWidthBytes()) * image.GetHeight(), kImageBytesAlwaysAllowed);
        EXPECT_EQ(image.GetLine(c.height - 1)[0], 200);
    }
}

// A profile split over APP2 markers (as cameras and editors store one larger than a
// marker holds) is put together in the order of its sequence numbers, whatever the
// order of the markers; one whose parts do not make a whole is left out, and the
// picture still decodes.
TEST(JpegDecoder, AnEmbeddedColourProfileBecomesAProperty) {
    if (!HaveTool("cjpeg")) GTEST_SKIP() << kNoTools;
    RegisterBuiltInCodecs();
    TempFolder folder;
    const std::string plain = ReadFile(MakeJpeg(folder, PhotoLike(32, 24, 3), ""));
    std::string parts[3];
    for (int i = 0; i < 3; ++i) {
        parts[i].resize(i == 2 ? 1000 : 65519);
        for (size_t j = 0; j < parts[i].size(); ++j) parts[i][j] = static_cast<char>(j * 7 + i);
        // Whichever part comes first names the colour space of the colour picture,
        // which a decoded picture keeps only a profile of.
        parts[i].replace(16, 4, "RGB ");
    }
    const std::string whole = parts[0] + parts[1] + parts[2];
    const struct {
        const char* what;
        std::vector<std::string> parts;
        std::vector<int> numbers;
        int count;
        std::string profile;
        int firstCount = 0;  // another count on the first marker
    } cases[] = {
        {"one marker", {parts[2]}, {1}, 1, parts[2]},
        {"three in order", {parts[0], parts[1], parts[2]}, {1, 2, 3}, 3, whole},
        {"three out of order", {parts[2], parts[0], parts[1]}, {3, 1, 2}, 3, whole},
        {"one missing", {parts[0], parts[2]}, {1, 3}, 3, ""},
        {"one twice", {parts[0], parts[0], parts[2]}, {1, 1, 3}, 3, ""},
        {"number past the count", {parts[0], parts[1]}, {1, 3}, 2, ""},
        {"number 0", {parts[0]}, {0}, 1, ""},
        {"counts that differ", {parts[0], parts[1]}, {1, 2}, 2, "", 3},
        {"no profile", {}, {}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = WithIccMarkers(plain, c.parts, c.numbers, c.count);
        if (c.firstCount != 0) bytes[2 + 4 + 12 + 1] = static_cast<char>(c.firstCount);
        const std::string path = folder.File("profile.jpg");
        WriteFile(path, bytes);
        for (bool infoOnly : {false, true}) {
            CQORImg image;
            if (infoOnly) {
                image.GetFileInfoOfFile(path.c_str(), qorImgFormatJpeg);
            } else {
                image.LoadFromFile(path.c_str(), qorImgFormatJpeg);
                EXPECT_EQ(image.GetWidth(), 32);
            }
            const CNameVariantPairs& p = image.GetProperties();
            ASSERT_EQ(p.Contains("ICCPROFILE") != 0, !c.profile.empty());
            if (c.profile.empty()) continue;
            const CArraySimple<unsigned char> profile = p.Get("ICCPROFILE").GetBytes();
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(profile.GetData()), profile.GetSize()), c.profile);
        }
    }
}

// Arithmetic coding describes a flat picture in a fraction of a bit a block, so
// its files are bounded by what they cost, not by a ratio of pixels to bytes: a
// flat 4000 x 4000 colour picture of full-size chroma in three DC scans (234
// bytes; djpeg takes about a second and 96 MB), the same in cjpeg's progression
// and in sequential arithmetic coding, load as djpeg decodes them, each within
// about a second and the picture and its coefficients. A file whose picture or
// coefficients take more than the bound its bytes allow (the same data announcing
// 6000 x 6000, a sequential grey one 12000 x 12000) is refused at once with a
// message naming the bound, never as a truncated file. Each runs in a child
// process, whose time and memory are measured.
TEST(JpegDecoder, ArithmeticFilesAreBoundByWhatTheyCost) {
    if (!HaveTool("cjpeg") || !HaveTool("djpeg")) GTEST_SKIP() << kNoTools;
    TempFolder folder;
    const std::string scans = folder.File("dc.scans");
    WriteFile(scans, "0: 0 0 0 0;\n1: 0 0 0 0;\n2: 0 0 0 0;\n");
    const PortableMap flat = Plain('6', 4000, 4000, false);
    const std::string dcFile = MakeJpeg(folder, flat, "-arithmetic -sample 1x1 -scans " + scans, "dc");
    const std::string progressiveFile = MakeJpeg(folder, flat, "-arithmetic -progressive", "progressive");
    const std::string sequentialFile = MakeJpeg(folder, flat, "-arithmetic", "sequential");
    const std::string dc = ReadFile(dcFile);
    const std::string greyFile = MakeJpeg(folder, Plain('5', 4000, 4000, false), "-arithmetic -grayscale", "grey");
    const struct {
        const char* name;
        std::string bytes;
        const char* file;  // the file djpeg decodes; none when it is refused
        double seconds;
        int megabytes;
    } cases[] = {
        {"three DC scans, 4:4:4", dc, dcFile.c_str(), 1.0, 145},
        {"cjpeg's progression, 4:2:0", ReadFile(progressiveFile), progressiveFile.c_str(), 1.0, 100},
        {"sequential, 4:2:0", ReadFile(sequentialFile), sequentialFile.c_str(), 1.0, 50},
        {"three DC scans announcing 6000 x 6000", JpegWithFrameSize(dc, 6000, 6000), nullptr, 0.05, 5},
        {"sequential grey announcing 12000 x 12000", JpegWithFrameSize(ReadFile(greyFile), 12000, 12000), nullptr,
         0.05, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.bytes.size()) + " bytes");
        const Testing::ChildCost cost = DecodeCostInChild(c.bytes, nullptr, 1, c.seconds, c.megabytes);
        EXPECT_CHEAP(cost, c.seconds, c.megabytes);
        const std::string text = cost.report.text;
        if (c.file != nullptr) {
            EXPECT_EQ(text, "");
            EXPECT_EQ(cost.report.values[0], 4000);
            CQORImg image;
            ASSERT_TRUE(DecodeWith<CJPGDecoder>(c.bytes, image).Succeeded());
            EXPECT_TRUE(PixelsOf(image) == Djpeg(folder, c.file).pixels);
        } else {
            EXPECT_EQ(cost.report.code, 10) << cost.Describe();
            EXPECT_EQ(text.rfind("Decoder error: Decoding JPG: the arithmetic-coded picture needs ", 0), 0u) << text;
            EXPECT_NE(text.find(" bytes of scan data allow!"), std::string::npos) << text;
        }
    }
}
