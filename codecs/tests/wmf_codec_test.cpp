// The WMF and EMF decoder and encoder: sizes from placeable headers and frames,
// the background colour, the round trip of an image through an enhanced
// metafile, damaged and hostile files, and pictures compared with Inkscape and
// libwmf both ways.

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/tests/codec_test_support.h"
#include "codecs/tests/decode_outcome_table.h"
#include "codecs/wmf_codec.h"
#include "image/tests/draw_library_preload.h"
#include "platform/drawing/gdi.h"
#include "platform/tests/cost_in_child.h"
#include "platform/tests/drawing_canvas.h"
#include "platform/tests/run_again.h"
#include "platform/tests/scratch_folder.h"

using namespace QOR;
using namespace QOR::CodecTest;

namespace {

std::string W16(int v) { return Le16(static_cast<uint32_t>(v) & 0xFFFF); }

// A Windows metafile from (function, parameter words) records.
std::string Wmf(const std::vector<std::pair<int, std::vector<int>>>& records, int objects = 4) {
    std::string body;
    for (const auto& [function, words] : records) {
        body += Le32(static_cast<uint32_t>(3 + words.size())) + W16(function);
        for (int w : words) body += W16(w);
    }
    body += Le32(3) + W16(0);
    return W16(1) + W16(9) + W16(0x300) + Le32(static_cast<uint32_t>((18 + body.size()) / 2)) + W16(objects) +
           Le32(10) + W16(0) + body;
}

std::string Placeable(int left, int top, int right, int bottom, int unitsPerInch) {
    std::string h = Le32(0x9AC6CDD7) + W16(0) + W16(left) + W16(top) + W16(right) + W16(bottom) + W16(unitsPerInch) +
                    Le32(0);
    uint16_t sum = 0;
    for (size_t i = 0; i < 20; i += 2)
        sum ^= static_cast<uint16_t>(static_cast<uint8_t>(h[i]) | (static_cast<uint8_t>(h[i + 1]) << 8));
    return h + W16(sum);
}

// Red rectangle over the left half of a 100 x 100 window, drawn without an outline.
const std::vector<std::pair<int, std::vector<int>>> kLeftHalfRed = {
    {0x020C, {100, 100}},
    {0x02FC, {0, 0x00FF, 0x0000, 0}},
    {0x012D, {0}},
    {0x02FA, {5, 0, 0, 0, 0}},
    {0x012D, {1}},
    {0x041B, {101, 51, 0, 0}},
};

Outcome DecodeFile(const std::string& path, CQORImg& image) {
    CDataSource source;
    if (!source.OpenFile(path.c_str())) return {99, "cannot open"};
    CWMFDecoder decoder;
    return OutcomeOf([&] { decoder.Decode(&image, source, 0); });
}

COLORREF At(const CQORImg& image, int x, int y) { return image.GetPixelRGB(x, y); }

// The share of pixels whose channels differ from b's by more than 64, and the mean
// absolute difference per channel, of two pictures of one size.
struct Difference {
    double farPixels = 1, meanChannel = 255;
};
Difference Compare(const PortableMap& a, const PortableMap& b) {
    Difference d;
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return d;
    size_t far = 0;
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); i += 3) {
        int worst = 0;
        for (int c = 0; c < 3; ++c) {
            int diff = std::abs(a.pixels[i + c] - b.pixels[i + c]);
            worst = std::max(worst, diff);
            sum += diff;
        }
        far += worst > 64;
    }
    d.farPixels = static_cast<double>(far) / (a.pixels.size() / 3);
    d.meanChannel = sum / a.pixels.size();
    return d;
}

PortableMap MapOf(const CQORImg& image) {
    PortableMap map;
    map.width = image.GetWidth();
    map.height = image.GetHeight();
    map.pixels = RgbPixels(image);
    return map;
}

// The picture in file (any format ImageMagick reads) at width x height over white.
bool ReadScaled(const std::string& file, int width, int height, PortableMap* out, const TempFolder& folder) {
    const std::string ppm = folder.File("scaled.ppm");
    if (!RunCommand("convert " + file + " -background white -flatten -resize " + std::to_string(width) + "x" +
                    std::to_string(height) + "! -depth 8 " + ppm + " 2>/dev/null"))
        return false;
    return ReadPortableMap(ppm, out);
}

// The outside renderers' pictures and ours agree when at most this share of
// pixels differs by more than a quarter of the range, and the channels by this
// much on average: edges are antialiased there and not here, and sizes are
// rounded from millimetres.
constexpr double kFarPixelsTolerance = 0.05;
constexpr double kMeanChannelTolerance = 8;

}  // namespace

TEST(WmfCodec, PlaceableHeaderGivesTheSizeOnTheScreen) {
    const std::string file = Placeable(0, 0, 1440, 720, 1440) + Wmf(kLeftHalfRed);
    CImgFileInfo info{};
    ASSERT_TRUE(InfoWith<CWMFDecoder>(file, &info).Succeeded());
    EXPECT_EQ(info.width, 96);
    EXPECT_EQ(info.height, 48);
    EXPECT_EQ(info.bitsPerPixel, 24);
    CQORImg image;
    Outcome outcome = DecodeWith<CWMFDecoder>(file, image);
    ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
    EXPECT_EQ(image.GetWidth(), 96);
    EXPECT_EQ(image.GetHeight(), 48);
    EXPECT_EQ(At(image, 20, 24), Platform::RGB(255, 0, 0));
    EXPECT_EQ(At(image, 70, 24), Platform::RGB(255, 255, 255));
    // A box drawn right to left and bottom to top is as large.
    const std::string reversed = Placeable(1440, 720, 0, 0, 1440) + Wmf(kLeftHalfRed);
    ASSERT_TRUE(InfoWith<CWMFDecoder>(reversed, &info).Succeeded());
    EXPECT_EQ(info.width, 96);
    EXPECT_EQ(info.height, 48);
    CQORImg flipped;
    outcome = DecodeWith<CWMFDecoder>(reversed, flipped);
    ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
    EXPECT_EQ(flipped.GetWidth(), 96);
    EXPECT_EQ(flipped.GetHeight(), 48);
}

// A Windows metafile without a placeable header has one size, a 10 mm square on
// the screen: in its header read, from memory and from its file alike.
TEST(WmfCodec, PlainMetafilesHaveOneSizeOnEveryRoad) {
    const std::string wmf = Wmf(kLeftHalfRed);
    Platform::HDC screen = Platform::GetDC(nullptr);
    const double perMmX = double(GetDeviceCaps(screen, Platform::HORZRES)) / Platform::GetDeviceCaps(screen, Platform::HORZSIZE);
    const double perMmY = double(GetDeviceCaps(screen, Platform::VERTRES)) / Platform::GetDeviceCaps(screen, Platform::VERTSIZE);
    Platform::ReleaseDC(nullptr, screen);
    const long width = std::lround(10 * perMmX), height = std::lround(10 * perMmY);
    EXPECT_EQ(width, 38);
    CImgFileInfo info{};
    ASSERT_TRUE(InfoWith<CWMFDecoder>(wmf, &info).Succeeded());
    EXPECT_EQ(info.width, width);
    EXPECT_EQ(info.height, height);
    CQORImg image;
    ASSERT_TRUE(DecodeWith<CWMFDecoder>(wmf, image).Succeeded());
    EXPECT_EQ(image.GetWidth(), width);
    EXPECT_EQ(image.GetHeight(), height);
    TempFolder folder;
    WriteFileBytes(folder.File("plain.wmf"), wmf);
    CQORImg fromFile;
    Outcome outcome = DecodeFile(folder.File("plain.wmf"), fromFile);
    ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
    EXPECT_EQ(fromFile.GetWidth(), width);
    EXPECT_EQ(fromFile.GetHeight(), height);
    for (const CQORImg* picture : {&image, &fromFile}) {
        EXPECT_EQ(At(*picture, 5, 20), Platform::RGB(255, 0, 0));
        EXPECT_EQ(At(*picture, 30, 20), Platform::RGB(255, 255, 255));
    }
}

// An enhanced metafile has the size its frame has on the screen, whatever the
// resolution of the device it was recorded for: a 9 mm frame recorded for a
// 1200-dpi device is 34 x 34 pixels, as one recorded for the screen.
TEST(WmfCodec, EnhancedMetafilesTakeTheirFramesSizeOnTheScreen) {
    for (int dpi : {96, 300, 1200}) {
        SCOPED_TRACE(dpi);
        Platform::HDC device = Platform::CreatePrinterDC(dpi * 8, dpi * 8, dpi);
        const Platform::RECT frame{0, 0, 900, 900};
        Platform::HDC dc = Platform::CreateEnhMetaFileA(device, nullptr, &frame, nullptr);
        ASSERT_NE(dc, nullptr);
        // The left half red, in the device's pixels.
        const int side = static_cast<int>(std::lround(9 / 25.4 * dpi));
        Platform::HBRUSH red = Platform::CreateSolidBrush(Platform::RGB(255, 0, 0));
        Platform::SelectObject(dc, red);
        Platform::SelectObject(dc, Platform::GetStockObject(Platform::NULL_PEN));
        Platform::Rectangle(dc, 0, 0, side / 2 + 1, side + 1);
        Platform::HENHMETAFILE emf = Platform::CloseEnhMetaFile(dc);
        Platform::DeleteObject(red);
        Platform::DeleteDC(device);
        ASSERT_NE(emf, nullptr);
        std::string bytes(Platform::GetEnhMetaFileBits(emf, 0, nullptr), '\0');
        Platform::GetEnhMetaFileBits(emf, static_cast<unsigned>(bytes.size()), reinterpret_cast<uint8_t*>(bytes.data()));
        Platform::DeleteEnhMetaFile(emf);
        CQORImg image;
        Outcome outcome = DecodeWith<CWMFDecoder>(bytes, image);
        ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
        EXPECT_EQ(image.GetWidth(), 34);
        EXPECT_EQ(image.GetHeight(), 34);
        EXPECT_EQ(At(image, 8, 17), Platform::RGB(255, 0, 0));
        EXPECT_EQ(At(image, 26, 17), Platform::RGB(255, 255, 255));
    }
}

TEST(WmfCodec, ProbeRefusesOtherHeaders) {
    RegisterBuiltInCodecs();
    std::string wmf = Wmf(kLeftHalfRed);
    wmf[0] = 3;
    CDataSource source;
    source.OpenMemory(wmf.data(), static_cast<int>(wmf.size()));
    CWMFDecoder decoder;
    CQORImg image;
    EXPECT_EQ(decoder.CanDecode(&image, source), 0);
    EXPECT_EQ(DecodeWith<CWMFDecoder>(wmf, image).text, "Invalid file header!");
}

TEST(WmfCodec, EncodedImageDecodesBackOnItsBackground) {
    CQORImg original;
    ASSERT_TRUE(original.Create(100, 100, 24));
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            original.SetPixelRGB(x, y, Platform::RGB(x * 2, y * 2, (x + y) % 256));
    std::string emf;
    int written = 0;
    Outcome outcome = EncodeWith<CWMFEncoder>(original, &emf, &written);
    ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
    EXPECT_EQ(written, static_cast<int>(emf.size()));
    // The frame: the image's size on the screen in 0.01 mm.
    Platform::HDC screen = Platform::GetDC(nullptr);
    const int horzSize = Platform::GetDeviceCaps(screen, Platform::HORZSIZE), horzRes = Platform::GetDeviceCaps(screen, Platform::HORZRES);
    const int vertSize = Platform::GetDeviceCaps(screen, Platform::VERTSIZE), vertRes = Platform::GetDeviceCaps(screen, Platform::VERTRES);
    Platform::ReleaseDC(nullptr, screen);
    ASSERT_GE(emf.size(), 108u);
    auto le32 = [&](size_t at) {
        return static_cast<int32_t>(static_cast<uint8_t>(emf[at]) | (static_cast<uint8_t>(emf[at + 1]) << 8) |
                                    (static_cast<uint8_t>(emf[at + 2]) << 16) | (static_cast<uint8_t>(emf[at + 3]) << 24));
    };
    EXPECT_EQ(le32(0), 1);
    EXPECT_EQ(le32(32), 100 * horzSize * 100 / horzRes);
    EXPECT_EQ(le32(36), 100 * vertSize * 100 / vertRes);

    TempFolder folder;
    const std::string path = folder.File("image.emf");
    WriteFileBytes(path, emf);
    CQORImg back;
    outcome = DecodeFile(path, back);
    ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
    ASSERT_EQ(back.GetWidth(), 100);
    ASSERT_EQ(back.GetHeight(), 100);
    Difference d = Compare(MapOf(original), MapOf(back));
    EXPECT_LE(d.farPixels, 0.0) << d.meanChannel;
    EXPECT_LE(d.meanChannel, 1.0);
    // From memory too.
    CQORImg fromMemory;
    outcome = DecodeWith<CWMFDecoder>(emf, fromMemory);
    ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
    EXPECT_EQ(fromMemory.GetWidth(), 100);

    // What the frame leaves uncovered shows the background colour.
    CQORImg tiny;
    ASSERT_TRUE(tiny.Create(4, 4, 24));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) tiny.SetPixelRGB(x, y, Platform::RGB(0, 0, 0));
    std::string tinyEmf;
    ASSERT_TRUE(EncodeWith<CWMFEncoder>(tiny, &tinyEmf).Succeeded());
    // Frame twice as wide as the picture drawn.
    std::string wide = tinyEmf;
    const int32_t right = static_cast<int32_t>(static_cast<uint8_t>(wide[32]) | (static_cast<uint8_t>(wide[33]) << 8));
    std::string doubled = Le32(static_cast<uint32_t>(right * 2));
    wide.replace(32, 4, doubled);
    CQORImg onBackground;
    onBackground.SetWmfBackgroundColor(Platform::RGB(0, 200, 0));
    outcome = DecodeWith<CWMFDecoder>(wide, onBackground);
    ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
    EXPECT_EQ(onBackground.GetWidth(), 8);
    EXPECT_EQ(At(onBackground, 1, 1), Platform::RGB(0, 0, 0));
    EXPECT_EQ(At(onBackground, 6, 1), Platform::RGB(0, 200, 0));
}

// The encoder draws through the image's drawer, whatever its settings: the DIB
// drawing library, the device kernels without it, no cache, and the transparent
// and blending modes, which need a cached device bitmap a metafile never gets and
// so draw the whole picture. Layouts the drawer does not draw go through a 24-bit
// copy, and the image keeps its own.
TEST(WmfCodec, EncoderDrawsThroughTheImageDrawer) {
    struct Settings {
        const char* name;
        int useDrawDib, useCache, drawMode;
    };
    const Settings settings[] = {
        {"DrawDib", 1, 1, 0},         {"device kernels", 0, 1, 0},    {"no cache", 0, 0, 0},
        {"no cache, DrawDib", 1, 0, 0}, {"transparent colour", 1, 1, 5}, {"opacity", 1, 1, 6},
        {"opacity, kernels", 0, 1, 6},
    };
    for (int bits : {1, 8, 24, 32, 48}) {
        CQORImg original;
        ASSERT_TRUE(original.Create(37, 23, 24));
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x)
                original.SetPixelRGB(x, y, (x / 5 + y / 4) % 2 ? Platform::RGB(x * 6, 255 - y * 9, 40)
                                                                : Platform::RGB(255, 255, 255));
        if (bits != 24) original.ConvertBitDepth(bits == 48 ? 24 : bits, 0, 0);
        if (bits == 48) {
            // 48 bits from the 24-bit samples, each byte doubled.
            CQORImg wide;
            ASSERT_TRUE(wide.Create(37, 23, 48));
            for (int y = 0; y < 23; ++y)
                for (int x = 0; x < 37 * 3; ++x) {
                    BYTE v = original.GetLine(y)[x];
                    wide.GetLine(y)[2 * x] = v;
                    wide.GetLine(y)[2 * x + 1] = v;
                }
            original.Assign(wide);
        }
        ASSERT_EQ(original.GetBitsPerPixel(), bits);
        CQORImg expected;
        expected.Assign(original);
        if (bits != 24) expected.ConvertBitDepth(24, 0, 0);
        for (const Settings& s : settings) {
            SCOPED_TRACE(std::string(s.name) + ", " + std::to_string(bits) + " bits");
            CQORImgDrawer& drawer = original.GetDrawer();
            drawer.useDrawDib = s.useDrawDib;
            drawer.useCache = s.useCache;
            drawer.drawMode = s.drawMode;
            drawer.opacity = 50;
            drawer.transparentColor = Platform::RGB(255, 255, 255);
            std::string emf;
            Outcome outcome = EncodeWith<CWMFEncoder>(original, &emf);
            ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
            EXPECT_EQ(original.GetBitsPerPixel(), bits);
            CQORImg back;
            back.SetWmfBackgroundColor(Platform::RGB(0, 0, 0));
            outcome = DecodeWith<CWMFDecoder>(emf, back);
            ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
            ASSERT_EQ(back.GetWidth(), 37);
            ASSERT_EQ(back.GetHeight(), 23);
            EXPECT_EQ(RgbPixels(back), RgbPixels(expected));
        }
    }
}

TEST(WmfCodec, FailedWritesAreReported) {
    CQORImg image;
    ASSERT_TRUE(image.Create(20, 20, 24));
    std::vector<char> small(64);
    CDataSource target;
    target.OpenMemoryForWrite(small.data(), static_cast<int>(small.size()));
    CWMFEncoder encoder;
    int written = 0;
    Outcome outcome = OutcomeOf([&] { encoder.Encode(&image, target, &written); });
    EXPECT_EQ(outcome.code, kWriteFailedCode) << outcome.text;
}

// A save whose drawing library is at fault names the fault: a file that is no
// library, and a library without the DrawDib functions, each found first along
// LD_LIBRARY_PATH of a new process (the library is bound once a process).
TEST(WmfCodec, ASaveNamesTheDrawingLibrarysFault) {
    ScratchFolder folder;
    const std::string planted = folder / "MSVFW32.DLL";
    const struct {
        const char* what;
        std::function<void()> plant;
        std::string fault;
    } kinds[] = {
        {"no library", [&] { std::ofstream(planted) << "not a library"; },
         "Can't load dll 'MSVFW32.DLL': " + planted + ": "},
        {"a library without the DrawDib functions",
         [&] {
             std::filesystem::copy_file(TINDRAVEL_BINARY_DIR "/bin/MSIMG32.DLL", planted,
                                        std::filesystem::copy_options::overwrite_existing);
         },
         "Function 'DrawDibOpen' not found in dll 'MSVFW32.DLL'!"},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.what);
        kind.plant();
        const std::string output = Testing::RunTestsAgain(
            "WmfCodec.SaveWithTheDrawingLibraryUnderTest",
            {{"LD_LIBRARY_PATH", folder.Path()}, {"TINDRAVEL_TEST_DRAWING_FAULT", kind.fault}});
        EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
        EXPECT_NE(output.find("exit=0"), std::string::npos) << output;
    }
}

// Run by the test above, in a process of its own.
TEST(WmfCodec, SaveWithTheDrawingLibraryUnderTest) {
    const char* fault = std::getenv("TINDRAVEL_TEST_DRAWING_FAULT");
    if (fault == nullptr) GTEST_SKIP() << "run by WmfCodec.ASaveNamesTheDrawingLibrarysFault";
    CQORImg image;
    ASSERT_TRUE(image.Create(20, 20, 24));
    std::vector<char> bytes(1 << 16);
    CDataSource target;
    target.OpenMemoryForWrite(bytes.data(), static_cast<int>(bytes.size()));
    CWMFEncoder encoder;
    int written = 0;
    const Outcome outcome = OutcomeOf([&] { encoder.Encode(&image, target, &written); });
    const std::string expected = std::string("Can't draw the image into the metafile! ") + fault;
    EXPECT_EQ(outcome.text.substr(0, expected.size()), expected) << outcome.text;
}

TEST(WmfCodec, DamagedAndHostileFiles) {
    const std::string good = Placeable(0, 0, 1440, 1440, 1440) + Wmf(kLeftHalfRed);
    auto withRecords = [](std::vector<std::pair<int, std::vector<int>>> extra, int objects = 4) {
        auto records = kLeftHalfRed;
        records.insert(records.end(), extra.begin(), extra.end());
        return Placeable(0, 0, 1440, 1440, 1440) + Wmf(records, objects);
    };
    const std::string zeroSize = good.substr(0, good.size() - 6) + Le32(0) + W16(0x041B) + std::string(8, '\0');
    const std::string pastEnd = good.substr(0, good.size() - 6) + Le32(0x7FFFFFFF) + W16(0x041B);
    const std::vector<int> dib = {0x0020, 0x00CC, 0, 16, 16, 0, 0, 100, 100, 0, 0, 40, 0, 0x7FFF, 0, 0x7FFF, 0, 1, 24, 0, 0};
    // Enhanced metafile bytes whose frame and reference device are absurd.
    CQORImg tiny;
    ASSERT_TRUE(tiny.Create(2, 2, 24));
    std::string emf;
    ASSERT_TRUE(EncodeWith<CWMFEncoder>(tiny, &emf).Succeeded());
    std::string noDevice = emf;
    noDevice.replace(72, 16, std::string(16, '\0'));
    std::string hugeFrame = emf;
    hugeFrame.replace(24, 16, Le32(0x80000000) + Le32(0x80000000) + Le32(0x7FFFFFFF) + Le32(0x7FFFFFFF));
    std::string emptyFrame = emf;
    emptyFrame.replace(24, 16, std::string(16, '\0'));
    const std::string setBits = "Can't set WMF bits!";
    std::vector<DecodeCase> cases = {
        {"good", good, kDecodesToAPicture, ""},
        {"zero-size record", zeroSize, kDecodesToAPicture, ""},
        {"record past the end", pastEnd, kDecodesToAPicture, ""},
        {"absurd object count", withRecords({{0x012D, {65000}}, {0x02FC, {0, 0, 0, 0}}}, 65535), kDecodesToAPicture, ""},
        {"bitmap header past its record", withRecords({{0x0F43, dib}}), kDecodesToAPicture, ""},
        {"huge shapes", withRecords({{0x0418, {32767, 32767, -32768, -32768}}}), kDecodesToAPicture, ""},
        {"placeable key only", good.substr(0, 4), kEndOfDataCode, ""},
        {"metafile header cut", good.substr(0, 30), kEndOfDataCode, ""},
        {"not a metafile", Placeable(0, 0, 10, 10, 96) + std::string(18, '\x07'), 0, "Invalid file header!"},
        {"header size wrong", Placeable(0, 0, 10, 10, 96) + W16(1) + W16(3) + std::string(14, '\0'), 0, ""},
        {"reference device of no size", noDevice, 0, "Can't read metafile header!"},
        {"empty frame", emptyFrame, 0, "Can't read metafile header!"},
        {"huge frame", hugeFrame, kDecodesToAPicture, ""},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // In a child process, held to the bound of a small hostile file.
        const ChildDecode decode = DecodeInChild([&](CQORImg& image) { return DecodeWith<CWMFDecoder>(c.bytes, image); });
        EXPECT_DECODE_CHEAP(decode);
        const Outcome& outcome = decode.outcome;
        EXPECT_EQ(outcome.code, c.code) << outcome.text;
        if (!c.text.empty()) {
            EXPECT_EQ(outcome.text, c.text);
        }
        if (c.name == std::string("header size wrong")) {
            EXPECT_EQ(outcome.text.rfind(setBits, 0), 0u) << outcome.text;
        }
        if (outcome.Succeeded()) {
            EXPECT_LE(int64_t{decode.width} * decode.height, MetafileRenderPixelLimit(c.bytes.size()));
            EXPECT_LE(decode.width, kMetafileRenderSideMax);
        }
    }
    ExpectNoCrashOnMutations<CWMFDecoder>(good, 27, 300,
                                          {"Invalid file header!", setBits, "End of file", "Can't read metafile header!"});
    ExpectNoCrashOnMutations<CWMFDecoder>(emf, 28, 300,
                                          {"Invalid file header!", setBits, "End of file", "Can't read metafile header!"});
}

// Our enhanced metafile rendered by Inkscape, and Inkscape's metafiles (enhanced
// and Windows) of a simple drawing rendered by us and by libwmf.
namespace {

// An enhanced metafile of what draw records on a metafile DC over a frame of
// width x height screen pixels; extra records go in right after the header.
std::string RecordedEmf(int width, int height, const std::function<void(Platform::HDC)>& draw,
                        const std::string& extra = "") {
    using namespace Platform;
    HDC screen = GetDC(nullptr);
    const int64_t horzSize = GetDeviceCaps(screen, HORZSIZE), vertSize = GetDeviceCaps(screen, VERTSIZE);
    const int64_t horzRes = GetDeviceCaps(screen, HORZRES), vertRes = GetDeviceCaps(screen, VERTRES);
    RECT frame{0, 0, static_cast<int32_t>(width * horzSize * 100 / horzRes),
               static_cast<int32_t>(height * vertSize * 100 / vertRes)};
    HDC dc = CreateEnhMetaFileA(screen, nullptr, &frame, nullptr);
    draw(dc);
    HENHMETAFILE emf = CloseEnhMetaFile(dc);
    ReleaseDC(nullptr, screen);
    std::string bytes(GetEnhMetaFileBits(emf, 0, nullptr), '\0');
    GetEnhMetaFileBits(emf, static_cast<unsigned>(bytes.size()), reinterpret_cast<uint8_t*>(bytes.data()));
    DeleteEnhMetaFile(emf);
    const size_t headerSize = static_cast<uint8_t>(bytes[4]) | static_cast<uint8_t>(bytes[5]) << 8;
    return bytes.insert(headerSize, extra);
}

// One enhanced metafile record of 32-bit values.
std::string EmfRecord(uint32_t type, const std::vector<int64_t>& values) {
    std::string r = Le32(type) + Le32(static_cast<uint32_t>(8 + 4 * values.size()));
    for (int64_t v : values) r += Le32(static_cast<uint32_t>(v));
    return r;
}

// A clip path: a polygon of the given points, selected as the clip region.
std::string ClipPath(const std::vector<std::pair<int, int>>& points) {
    std::vector<int64_t> polygon = {0, 0, 0, 0, static_cast<int64_t>(points.size())};
    for (const auto& [x, y] : points) polygon.insert(polygon.end(), {x, y});
    return EmfRecord(59, {}) + EmfRecord(3, polygon) + EmfRecord(60, {}) + EmfRecord(67, {5});
}

constexpr COLORREF kRedBGR = 0x0000FF;  // Platform::RGB(255, 0, 0)

// Draws with a red brush selected, and frees the brush afterwards.
template <typename Draw>
void WithRedBrush(Platform::HDC dc, Draw&& draw) {
    const Platform::HBRUSH brush = Platform::CreateSolidBrush(Platform::RGB(255, 0, 0));
    const Platform::HGDIOBJ old = Platform::SelectObject(dc, brush);
    draw();
    Platform::SelectObject(dc, old);
    Platform::DeleteObject(brush);
}

}  // namespace

// Metafiles of a few kilobytes whose records each paint the whole picture, or
// far beyond it, or clip by regions of millions of rows: each decodes within
// about a second and 100 MB. The player lays down at most 32 times the picture
// and then stops, keeping what it drew, and says so in a warning.
TEST(WmfCodec, ManyLargeRecordsStayCheap) {
    // Placeable metafiles of a 1500-unit window at 96 units per inch: pictures
    // of 1500 pixels a side. Painting one whole thousands of times costs
    // seconds; the budget stops at 32 times.
    auto fullWindow = [](int rectangles) {
        std::vector<std::pair<int, std::vector<int>>> records = {
            {0x020C, {1500, 1500}}, {0x02FC, {0, 0x00FF, 0, 0}}, {0x012D, {0}}};
        for (int i = 0; i < rectangles; ++i) records.push_back({0x041B, {1500, 1500, 0, 0}});
        return Placeable(0, 0, 1500, 1500, 96) + Wmf(records);
    };
    std::vector<std::pair<int, std::vector<int>>> text = {
        {0x020C, {1000, 1000}}, {0x02FB, {-32768, 0, 0, 0, 400, 0, 0, 0, 'A', 0}}, {0x012D, {0}}};
    for (int k = 0; k < 20; ++k) {
        std::vector<int> words = {2000};
        for (int i = 0; i < 1000; ++i) words.push_back('W' | ('M' << 8));
        words.insert(words.end(), {100, -10000});
        text.push_back({0x0521, words});
    }
    std::vector<std::pair<int, int>> zigzag;
    for (int i = 0; i < 400; ++i) zigzag.emplace_back(i * 10, i % 2 == 0 ? -1000000000 : 1000000000);
    // A region record (RGN_COPY) of 20000 small rectangles, in reference pixels.
    std::vector<int64_t> manyBoxes = {32 + 20000 * 16, 5, 32, 1, 20000, 20000 * 16, 0, 0, 1000, 1000};
    for (int i = 0; i < 20000; ++i) manyBoxes.insert(manyBoxes.end(), {i % 1000, i / 20, i % 1000 + 2, i / 20 + 1});
    struct Case {
        const char* name;
        std::string bytes;
        bool cutShort;    // the player stopped at its budget
        int redAt[2];     // a pixel drawn red, or -1
    };
    const std::vector<Case> cases = {
        {"100 full-window rectangles", fullWindow(100), true, {500, 500}},
        {"3000 full-window rectangles", fullWindow(3000), true, {100, 900}},
        {"20 texts of 2000 characters in a huge font", Placeable(0, 0, 1000, 1000, 96) + Wmf(text), true, {-1, -1}},
        {"50 ellipses at the ends of the range",
         RecordedEmf(1000, 1000, [](Platform::HDC dc) {
             WithRedBrush(dc, [&] {
                 for (int i = 0; i < 50; ++i) Platform::Ellipse(dc, INT_MIN, INT_MIN, INT_MAX, INT_MAX);
             });
         }), true, {500, 500}},
        {"a clip path of 400 points whose rows all differ",
         RecordedEmf(800, 600, [](Platform::HDC dc) {
             WithRedBrush(dc, [&] { Platform::Rectangle(dc, 0, 0, 800, 600); });
         }, ClipPath(zigzag)), true, {-1, -1}},
        {"a clip path of a triangle",
         RecordedEmf(800, 600, [](Platform::HDC dc) {
             WithRedBrush(dc, [&] { Platform::Rectangle(dc, 0, 0, 800, 600); });
         }, ClipPath({{0, 0}, {800, 0}, {0, 600}})), false, {100, 100}},
        {"a clip region of 20000 rectangles",
         RecordedEmf(1000, 1000, [](Platform::HDC dc) {
             WithRedBrush(dc, [&] { Platform::Rectangle(dc, 0, 0, 1000, 1000); });
         }, EmfRecord(75, manyBoxes)), false, {21, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Testing::ChildCost cost = Testing::CostInChildWithin(
            [&](Testing::ChildReport& report) {
                CQORImg image;
                const Outcome outcome = DecodeWith<CWMFDecoder>(c.bytes, image);
                report.code = outcome.code;
                report.SetText(PropertyText(image, "WARNING0"));
                if (!outcome.Succeeded()) return;
                report.values[0] = image.GetWidth();
                if (c.redAt[0] >= 0) report.values[1] = At(image, c.redAt[0], c.redAt[1]) == kRedBGR;
                // The triangle clip: the corner off the triangle keeps its background.
                report.values[2] = At(image, image.GetWidth() - 2, image.GetHeight() - 2) == kRedBGR;
            }, 1.0, 100,
            std::chrono::seconds(60), 1024);
        ASSERT_TRUE(cost.finished) << cost.Describe();
        EXPECT_EQ(cost.report.code, -1);
        EXPECT_GT(cost.report.values[0], 0);
        if (c.redAt[0] >= 0) {
            EXPECT_EQ(cost.report.values[1], 1);
        }
        if (c.name == std::string("a clip path of a triangle")) {
            EXPECT_EQ(cost.report.values[2], 0);
        }
        EXPECT_EQ(std::string(cost.report.text).find("Warning in WMF") == 0, c.cutShort) << cost.report.text;
        EXPECT_CHEAP(cost, 1.0, 100);
    }
}

TEST(WmfCodec, OutsideRenderersDrawTheSamePictures) {
    if (!HaveTool("inkscape") || !HaveTool("convert")) GTEST_SKIP() << "inkscape or ImageMagick not installed";
    TempFolder folder;
    // Ours: an image of four coloured blocks.
    CQORImg blocks;
    ASSERT_TRUE(blocks.Create(80, 60, 24));
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x)
            blocks.SetPixelRGB(x, y, x < 40 ? (y < 30 ? Platform::RGB(255, 0, 0) : Platform::RGB(0, 0, 255))
                                            : (y < 30 ? Platform::RGB(0, 160, 0) : Platform::RGB(250, 220, 0)));
    std::string emf;
    ASSERT_TRUE(EncodeWith<CWMFEncoder>(blocks, &emf).Succeeded());
    WriteFileBytes(folder.File("ours.emf"), emf);
    WriteFileBytes(folder.File("drawing.svg"),
                   "<svg xmlns='http://www.w3.org/2000/svg' width='120' height='90' viewBox='0 0 120 90'>"
                   "<rect x='0' y='0' width='120' height='90' fill='#ffffff'/>"
                   "<rect x='10' y='10' width='50' height='40' fill='#ff0000'/>"
                   "<circle cx='85' cy='55' r='25' fill='#0000ff'/>"
                   "<polygon points='10,80 50,60 60,85' fill='#00a000'/></svg>");
    ASSERT_TRUE(RunCommand("cd " + folder.File("") + " && inkscape drawing.svg --export-type=emf,wmf,png "
                           "--export-background=white >/dev/null 2>&1 && inkscape ours.emf --export-type=png "
                           "--export-filename=ours.png >/dev/null 2>&1"));

    PortableMap theirs;
    ASSERT_TRUE(ReadScaled(folder.File("ours.png"), 80, 60, &theirs, folder));
    Difference d = Compare(MapOf(blocks), theirs);
    std::printf("ours by Inkscape: %.4f far pixels, %.2f mean\n", d.farPixels, d.meanChannel);
    EXPECT_LE(d.farPixels, kFarPixelsTolerance);
    EXPECT_LE(d.meanChannel, kMeanChannelTolerance);

    for (const char* name : {"drawing.emf", "drawing.wmf"}) {
        SCOPED_TRACE(name);
        CQORImg decoded;
        Outcome outcome = DecodeFile(folder.File(name), decoded);
        ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
        PortableMap reference;
        ASSERT_TRUE(ReadScaled(folder.File("drawing.png"), decoded.GetWidth(), decoded.GetHeight(), &reference, folder));
        d = Compare(MapOf(decoded), reference);
        std::printf("%s by us against Inkscape: %.4f far pixels, %.2f mean\n", name, d.farPixels, d.meanChannel);
        EXPECT_LE(d.farPixels, kFarPixelsTolerance);
        EXPECT_LE(d.meanChannel, kMeanChannelTolerance);
        if (std::string(name) == "drawing.wmf" && HaveTool("wmf2gd")) {
            ASSERT_TRUE(RunCommand("wmf2gd -t png -o " + folder.File("libwmf.png") + " " + folder.File(name) +
                                   " >/dev/null 2>&1"));
            PortableMap libwmf;
            ASSERT_TRUE(ReadScaled(folder.File("libwmf.png"), decoded.GetWidth(), decoded.GetHeight(), &libwmf, folder));
            d = Compare(MapOf(decoded), libwmf);
            std::printf("%s by us against libwmf: %.4f far pixels, %.2f mean\n", name, d.farPixels, d.meanChannel);
            EXPECT_LE(d.farPixels, kFarPixelsTolerance);
            EXPECT_LE(d.meanChannel, kMeanChannelTolerance);
        }
    }
}

// A Windows metafile's META_OFFSETCLIPRGN moves its clipping where Inkscape
// moves it: a fill clipped to 0..99 of a 200-unit picture lands at 100..199 when
// the clipping moves by 100, and at 0..49 across, 30..129 down when it moves by
// -50 and 30.
TEST(WmfCodec, OffsetClipRegionMovesTheClippingAsInkscapeDoes) {
    if (!HaveTool("inkscape") || !HaveTool("convert")) GTEST_SKIP() << "inkscape or ImageMagick not installed";
    TempFolder folder;
    for (const auto& [dx, dy] : {std::pair{100, 100}, std::pair{-50, 30}}) {
        SCOPED_TRACE(std::to_string(dx) + ", " + std::to_string(dy));
        const std::string name = "offset" + std::to_string(dx) + ".wmf";
        WriteFileBytes(folder.File(name), Placeable(0, 0, 200, 200, 96) +
                                              Wmf({{0x020B, {0, 0}},
                                                   {0x020C, {200, 200}},
                                                   {0x0416, {100, 100, 0, 0}},  // clip to 0,0 - 100,100
                                                   {0x0220, {dy, dx}},          // moved
                                                   {0x02FC, {0, 0x00FF, 0x0000, 0}},
                                                   {0x012D, {0}},
                                                   {0x02FA, {5, 0, 0, 0, 0}},
                                                   {0x012D, {1}},
                                                   {0x041B, {201, 201, 0, 0}}}));
        ASSERT_TRUE(RunCommand("cd " + folder.File("") + " && inkscape " + name +
                               " --export-type=png --export-filename=theirs.png --export-background=white "
                               ">/dev/null 2>&1 && convert theirs.png -crop 200x200+0+0 +repage -depth 8 theirs.ppm"));
        PortableMap theirs;
        ASSERT_TRUE(ReadPortableMap(folder.File("theirs.ppm"), &theirs));
        CQORImg decoded;
        Outcome outcome = DecodeFile(folder.File(name), decoded);
        ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
        ASSERT_EQ(decoded.GetWidth(), 200);
        ASSERT_EQ(decoded.GetHeight(), 200);
        ASSERT_EQ(theirs.width, 200);
        ASSERT_EQ(theirs.height, 200);
        const PortableMap ours = MapOf(decoded);
        auto red = [](const PortableMap& m, size_t i) {
            return m.pixels[i] > 128 && m.pixels[i + 1] < 128 && m.pixels[i + 2] < 128;
        };
        size_t inked = 0, apart = 0;
        for (size_t i = 0; i + 2 < theirs.pixels.size(); i += 3) {
            inked += red(theirs, i);
            apart += red(theirs, i) != red(ours, i);
        }
        EXPECT_EQ(inked, dx == 100 ? 10000u : 5000u);
        EXPECT_LE(apart, 200u) << "pixels red in one picture only";
        EXPECT_TRUE(red(ours, 3 * (static_cast<size_t>(dy + 50) * 200 + static_cast<size_t>(std::max(dx, 0) + 25))));
    }
}

// Inkscape's markers example is drawn with styled pens of every kind: thick
// dotted bars (wide dotted pens in the Windows metafile, geometric pens with
// the user's dashes in the enhanced one) and thin dashed lines. Our pictures of
// both metafiles have the size of Inkscape's own pictures of them (the enhanced
// one is recorded for a 1200-dpi device) and are compared with them. A wide
// dotted pen of a Windows metafile draws solid here, as the system draws it,
// where Inkscape draws it dotted: that metafile is checked for drawing the
// bars at all. At the screen's size our one-pixel lines are aliased where
// Inkscape's are shades of grey, so the enhanced one's dashes are checked on a
// playback at half its reference device's size, reduced to Inkscape's.
TEST(WmfCodec, StyledPensOfInkscapesMarkersExample) {
    const std::string example = "/usr/share/inkscape/examples/markers.svg";
    if (!HaveTool("inkscape") || !HaveTool("convert")) GTEST_SKIP() << "inkscape or ImageMagick not installed";
    if (!std::ifstream(example).good()) GTEST_SKIP() << "Inkscape's markers example is not installed";
    TempFolder folder;
    ASSERT_TRUE(RunCommand("cd " + folder.File("") + " && cp " + example + " markers.svg && inkscape markers.svg "
                           "--export-type=emf,wmf >/dev/null 2>&1 && mv markers.wmf markers-wmf.wmf && inkscape "
                           "markers.emf markers-wmf.wmf --export-type=png --export-background=white >/dev/null 2>&1"));
    for (const char* name : {"markers.emf", "markers-wmf.wmf"}) {
        SCOPED_TRACE(name);
        CQORImg decoded;
        Outcome outcome = DecodeFile(folder.File(name), decoded);
        ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
        const std::string png = folder.File(std::string(name).substr(0, std::string(name).find('.')) + ".png");
        PortableMap theirs;
        ASSERT_TRUE(RunCommand("convert " + png + " -background white -flatten -depth 8 " + folder.File("theirs.ppm")));
        ASSERT_TRUE(ReadPortableMap(folder.File("theirs.ppm"), &theirs));
        EXPECT_EQ(decoded.GetWidth(), theirs.width);
        EXPECT_EQ(decoded.GetHeight(), theirs.height);
        PortableMap ours = MapOf(decoded);
        if (std::string(name) == "markers.emf") {
            // The playback at half the reference device's size, six
            // times Inkscape's.
            Platform::HENHMETAFILE emf = Platform::GetEnhMetaFileA(folder.File(name).c_str());
            ASSERT_NE(emf, nullptr);
            Platform::ENHMETAHEADER h{};
            Platform::GetEnhMetaFileHeader(emf, sizeof h, &h);
            const int w = static_cast<int>(std::lround(h.rclFrame.right * double(h.szlDevice.cx) / (h.szlMillimeters.cx * 200.0)));
            const int ht = static_cast<int>(std::lround(h.rclFrame.bottom * double(h.szlDevice.cy) / (h.szlMillimeters.cy * 200.0)));
            ASSERT_GT(w, theirs.width * 6);
            Platform::TestCanvas canvas(w, ht);
            Platform::RECT all{0, 0, w, ht};
            ASSERT_TRUE(Platform::PlayEnhMetaFile(canvas.dc, emf, &all));
            Platform::DeleteEnhMetaFile(emf);
            PortableMap large;
            large.width = w;
            large.height = ht;
            large.pixels.reserve(static_cast<size_t>(w) * ht * 3);
            for (int y = 0; y < ht; ++y)
                for (int x = 0; x < w; ++x) {
                    const uint32_t c = canvas.At(x, y);
                    large.pixels.insert(large.pixels.end(), {static_cast<BYTE>(c & 0xFF), static_cast<BYTE>(c >> 8 & 0xFF),
                                                             static_cast<BYTE>(c >> 16 & 0xFF)});
                }
            ASSERT_TRUE(WritePortableMap(folder.File("large.ppm"), large));
            ASSERT_TRUE(ReadScaled(folder.File("large.ppm"), theirs.width, theirs.height, &ours, folder));
        }
        const Difference d = Compare(ours, theirs);
        // The share of the pixels Inkscape inks that we ink too.
        size_t inked = 0, both = 0;
        for (size_t i = 0; i < theirs.pixels.size(); i += 3) {
            auto dark = [&](const PortableMap& m) {
                return std::min({m.pixels[i], m.pixels[i + 1], m.pixels[i + 2]}) < 160;
            };
            inked += dark(theirs);
            both += dark(theirs) && dark(ours);
        }
        const double covered = static_cast<double>(both) / static_cast<double>(std::max<size_t>(inked, 1));
        std::printf("%s by us against Inkscape: %.4f far pixels, %.2f mean, %.3f of its ink\n", name, d.farPixels,
                    d.meanChannel, covered);
        if (std::string(name) == "markers.emf") {
            EXPECT_LE(d.farPixels, 0.02);
        } else {
            EXPECT_GE(covered, 0.75);
            EXPECT_LE(d.farPixels, 0.15);
        }
    }
}

TEST(WmfCodec, ContainerSavesAndDetectsFormat93) {
    CQORImg image;
    ASSERT_TRUE(image.Create(30, 20, 24));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) image.SetPixelRGB(x, y, x < 15 ? Platform::RGB(0, 0, 255) : Platform::RGB(255, 255, 0));
    const std::string emf = SaveBytes(image, qorImgFormatWmf);
    ASSERT_GT(emf.size(), 108u);
    CQORImg back;
    ASSERT_EQ(LoadBytes(back, emf, qorImgFormatUnknown), "");
    EXPECT_EQ(back.GetWidth(), 30);
    EXPECT_EQ(back.GetHeight(), 20);
    EXPECT_EQ(At(back, 3, 10), Platform::RGB(0, 0, 255));
    EXPECT_EQ(At(back, 26, 10), Platform::RGB(255, 255, 0));
}

// Our enhanced metafile of an image, written again as a placeable Windows
// metafile, drawn by libwmf and by us: drawn through the DIB drawing library (a
// DIB record) and through the device kernels (a blit of a bitmap).
TEST(WmfCodec, LibwmfDrawsOurMetafileAsWindowsRecords) {
    CQORImg blocks;
    ASSERT_TRUE(blocks.Create(64, 48, 24));
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            blocks.SetPixelRGB(x, y, x < 32 ? (y < 24 ? Platform::RGB(255, 0, 0) : Platform::RGB(0, 0, 255))
                                            : (y < 24 ? Platform::RGB(0, 160, 0) : Platform::RGB(250, 220, 0)));
    for (int useDrawDib : {1, 0}) {
        SCOPED_TRACE(useDrawDib ? "DrawDib" : "device kernels");
        blocks.GetDrawer().useDrawDib = useDrawDib;
        std::string emf;
        ASSERT_TRUE(EncodeWith<CWMFEncoder>(blocks, &emf).Succeeded());
        Platform::HENHMETAFILE handle = Platform::SetEnhMetaFileBits(static_cast<unsigned>(emf.size()),
                                                                     reinterpret_cast<const uint8_t*>(emf.data()));
        ASSERT_NE(handle, nullptr);
        std::vector<uint8_t> records = Platform::WriteWinMetaFile(handle, Platform::RECT{0, 0, 64, 48});
        Platform::DeleteEnhMetaFile(handle);
        std::vector<uint8_t> header = Platform::MakePlaceableHeader(Platform::PlaceableMetaHeader{0, 0, 64, 48, 96});
        const std::string wmf = std::string(header.begin(), header.end()) + std::string(records.begin(), records.end());

        CQORImg ours;
        Outcome outcome = DecodeWith<CWMFDecoder>(wmf, ours);
        ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
        EXPECT_EQ(ours.GetWidth(), 64);
        EXPECT_EQ(ours.GetHeight(), 48);
        Difference d = Compare(MapOf(blocks), MapOf(ours));
        EXPECT_LE(d.farPixels, 0.0);

        if (!HaveTool("wmf2gd") || !HaveTool("convert")) continue;
        TempFolder folder;
        WriteFileBytes(folder.File("ours.wmf"), wmf);
        ASSERT_TRUE(RunCommand("wmf2gd -t png -o " + folder.File("libwmf.png") + " " + folder.File("ours.wmf") +
                               " >/dev/null 2>&1"));
        PortableMap libwmf;
        ASSERT_TRUE(ReadScaled(folder.File("libwmf.png"), 64, 48, &libwmf, folder));
        d = Compare(MapOf(blocks), libwmf);
        std::printf("ours as WMF by libwmf: %.4f far pixels, %.2f mean\n", d.farPixels, d.meanChannel);
        EXPECT_LE(d.farPixels, kFarPixelsTolerance);
        EXPECT_LE(d.meanChannel, kMeanChannelTolerance);
    }
}
