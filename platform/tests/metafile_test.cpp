// The metafile layer: what a metafile DC records plays back as the same drawing;
// Windows metafiles become enhanced ones; placeable headers; records that are
// unknown, short, oversized or hostile are skipped without harm.

#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/drawing/metafile.h"
#include "platform/drawing/system_draw_libraries.h"
#include "platform/tests/cost_in_child.h"
#include "platform/tests/drawing_canvas.h"
#include "platform/tests/scratch_folder.h"
#include "platform/tests/target_kinds.h"

using namespace QOR::Platform;

namespace {

// A reference device of exactly 10 pixels per millimetre (1000 pixels, 100 mm).
struct Reference {
    HDC dc = CreatePrinterDC(1000, 1000, 254);
    ~Reference() { DeleteDC(dc); }
};

// What draw records on a metafile DC whose frame is 100 x 80 reference pixels.
template <typename Draw>
HENHMETAFILE Recorded(Draw draw) {
    Reference ref;
    RECT frame{0, 0, 1000, 800};
    HDC mdc = CreateEnhMetaFileA(ref.dc, nullptr, &frame, nullptr);
    draw(mdc);
    return CloseEnhMetaFile(mdc);
}

void DrawScene(HDC dc) {
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    HPEN blue = CreatePen(PS_SOLID, 3, RGB(0, 0, 255));
    HGDIOBJ oldBrush = SelectObject(dc, red);
    HGDIOBJ oldPen = SelectObject(dc, blue);
    Rectangle(dc, 5, 5, 40, 30);
    SelectObject(dc, GetStockObject(BLACK_PEN));
    SaveDC(dc);
    HBRUSH green = CreateSolidBrush(RGB(0, 160, 0));
    SelectObject(dc, green);
    Ellipse(dc, 50, 10, 90, 40);
    RestoreDC(dc, -1);
    POINT line[] = {{5, 60}, {30, 45}, {60, 70}, {95, 50}};
    Polyline(dc, line, 4);
    POINT triangle[] = {{60, 75}, {95, 75}, {78, 55}};
    Polygon(dc, triangle, 3);
    RECT box{70, 2, 98, 8};
    FillRect(dc, &box, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // A 2 x 2 bitmap stretched to 16 x 16.
    uint8_t bits[16] = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0};
    BITMAPINFO info{};
    info.bmiHeader = BITMAPINFOHEADER{40, 2, 2, 1, 32, BI_RGB, 16, 0, 0, 0, 0};
    StretchDIBits(dc, 10, 62, 16, 16, 0, 0, 2, 2, bits, &info, DIB_RGB_COLORS, SRCCOPY);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(red);
    DeleteObject(green);
    DeleteObject(blue);
}

// Little-endian bytes.
struct Bytes {
    std::string s;
    Bytes& W(int v) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>((v >> 8) & 0xFF);
        return *this;
    }
    Bytes& D(uint32_t v) { return W(v & 0xFFFF).W(v >> 16); }
};

// A Windows metafile: the header and the records given as (function, words).
std::string Wmf(const std::vector<std::pair<int, std::vector<int>>>& records, int objects = 4) {
    Bytes body;
    for (const auto& [function, words] : records) {
        body.D(static_cast<uint32_t>(3 + words.size())).W(function);
        for (int w : words) body.W(w);
    }
    body.D(3).W(0);
    Bytes h;
    h.W(1).W(9).W(0x300).D(static_cast<uint32_t>((18 + body.s.size()) / 2)).W(objects).D(10).W(0);
    return h.s + body.s;
}

const std::vector<std::pair<int, std::vector<int>>> kRedSquare = {
    {0x020C, {100, 100}},                   // window extent 100 x 100
    {0x02FC, {0, 0x00FF, 0x0000, 0}},       // solid red brush, slot 0
    {0x012D, {0}},                          // selected
    {0x02FA, {5, 0, 0, 0, 0}},              // null pen, slot 1
    {0x012D, {1}},
    {0x041B, {75, 75, 25, 25}},             // rectangle 25,25 - 75,75
};

// The enhanced metafile of a Windows one shown width x height hundredths of a
// millimetre large (1000: 100 reference pixels).
HENHMETAFILE FromWmf(const std::string& wmf, int width, int height) {
    METAFILEPICT picture{MM_ANISOTROPIC, width, height, nullptr};
    Reference ref;
    return SetWinMetaFileBits(static_cast<unsigned>(wmf.size()), reinterpret_cast<const uint8_t*>(wmf.data()), ref.dc,
                              &picture);
}

HENHMETAFILE FromWmf(const std::string& wmf, int extent) { return FromWmf(wmf, extent, extent); }

// Time and peak memory of converting wmf (10 mm square) and playing it onto a
// 100 x 100 canvas, in a child measured against the bounds given: code 1 when it
// converted, values[0] 1 when the canvas is red at (50, 50).
QOR::Testing::ChildCost PlayWmfInChild(const std::string& wmf, double seconds = 1.0, int64_t megabytes = 100) {
    return QOR::Testing::CostInChildWithin([&](QOR::Testing::ChildReport& report) {
        HENHMETAFILE emf = FromWmf(wmf, 1000);
        report.code = emf != nullptr;
        if (emf == nullptr) return;
        TestCanvas canvas(100, 100);
        RECT all{0, 0, 100, 100};
        PlayEnhMetaFile(canvas.dc, emf, &all);
        DeleteEnhMetaFile(emf);
        report.values[0] = canvas.At(50, 50) == RGB(255, 0, 0);
    }, seconds, megabytes);
}

}  // namespace

TEST(Metafile, RecordedDrawingPlaysBackAsTheSamePicture) {
    TestCanvas direct(100, 80), played(100, 80);
    DrawScene(direct.dc);
    Reference ref;
    RECT frame{0, 0, 1000, 800};
    HDC mdc = CreateEnhMetaFileA(ref.dc, nullptr, &frame, "test\0scene\0");
    ASSERT_NE(mdc, nullptr);
    EXPECT_TRUE(IsMetafileDC(mdc));
    EXPECT_EQ(GetDeviceCaps(mdc, HORZSIZE), 100);
    EXPECT_EQ(GetDeviceCaps(mdc, TECHNOLOGY), DT_METAFILE);
    DrawScene(mdc);
    HENHMETAFILE recorded = CloseEnhMetaFile(mdc);
    ASSERT_NE(recorded, nullptr);
    // Written out and read back in its file format.
    std::vector<uint8_t> bytes(GetEnhMetaFileBits(recorded, 0, nullptr));
    ASSERT_EQ(GetEnhMetaFileBits(recorded, static_cast<unsigned>(bytes.size()), bytes.data()), bytes.size());
    DeleteEnhMetaFile(recorded);
    HENHMETAFILE emf = SetEnhMetaFileBits(static_cast<unsigned>(bytes.size()), bytes.data());
    ASSERT_NE(emf, nullptr);
    ENHMETAHEADER h{};
    ASSERT_GE(GetEnhMetaFileHeader(emf, sizeof h, &h), 88u);
    EXPECT_EQ(h.dSignature, ENHMETA_SIGNATURE);
    EXPECT_EQ(h.nBytes, bytes.size());
    EXPECT_EQ(h.rclFrame.right, 1000);
    EXPECT_EQ(h.szlMillimeters.cx, 100);
    EXPECT_GE(h.nHandles, 2);
    RECT all{0, 0, 100, 80};
    ASSERT_TRUE(PlayEnhMetaFile(played.dc, emf, &all));
    DeleteEnhMetaFile(emf);
    int differ = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x) differ += direct.At(x, y) != played.At(x, y);
    EXPECT_EQ(differ, 0) << played.Picture(RGB(255, 0, 0));
    // Spot checks of the picture itself.
    EXPECT_EQ(played.At(20, 20), RGB(255, 0, 0));
    EXPECT_EQ(played.At(70, 25), RGB(0, 160, 0));
    EXPECT_EQ(played.At(80, 5), RGB(0, 0, 0));
    EXPECT_EQ(played.At(12, 64), RGB(0, 0, 255));   // top-left of the bottom-up bitmap: its second row
    EXPECT_EQ(played.At(20, 72), RGB(0, 255, 0));
}

// Pens of ExtCreatePen are recorded with their type, cap, join and user style,
// and play back as they were drawn.
TEST(Metafile, ExtendedPensPlayBackAsDrawn) {
    auto draw = [](HDC dc) {
        LOGBRUSH blue{BS_SOLID, RGB(0, 0, 255), 0};
        const QOR::DWORD lengths[] = {7, 4, 2, 4}, pixels[] = {3, 2};
        HPEN pens[] = {ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_FLAT | PS_JOIN_MITER, 3, &blue, 4, lengths),
                       ExtCreatePen(PS_GEOMETRIC | PS_DOT | PS_ENDCAP_SQUARE, 2, &blue, 0, nullptr),
                       ExtCreatePen(PS_COSMETIC | PS_USERSTYLE, 1, &blue, 2, pixels)};
        POINT zigzag[] = {{5, 10}, {40, 30}, {70, 8}, {95, 35}};
        SelectObject(dc, pens[0]);
        Polyline(dc, zigzag, 4);
        SelectObject(dc, pens[1]);
        SelectObject(dc, GetStockObject(NULL_BRUSH));
        Rectangle(dc, 10, 45, 60, 75);
        SelectObject(dc, pens[2]);
        MoveToEx(dc, 65, 75, nullptr);
        LineTo(dc, 95, 48);
        SelectObject(dc, GetStockObject(BLACK_PEN));
        SelectObject(dc, GetStockObject(WHITE_BRUSH));
        for (HPEN pen : pens) DeleteObject(pen);
    };
    TestCanvas direct(100, 80), played(100, 80);
    draw(direct.dc);
    HENHMETAFILE emf = Recorded(draw);
    RECT all{0, 0, 100, 80};
    ASSERT_TRUE(PlayEnhMetaFile(played.dc, emf, &all));
    DeleteEnhMetaFile(emf);
    EXPECT_GT(direct.Count(RGB(0, 0, 255)), 150);
    EXPECT_EQ(played.Picture(RGB(0, 0, 255)), direct.Picture(RGB(0, 0, 255)));
}

TEST(Metafile, PlaysScaledIntoTheTargetRectangle) {
    Reference ref;
    RECT frame{0, 0, 1000, 1000};
    HDC mdc = CreateEnhMetaFileA(ref.dc, nullptr, &frame, nullptr);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    SelectObject(mdc, GetStockObject(NULL_PEN));
    SelectObject(mdc, red);
    Rectangle(mdc, 50, 50, 101, 101);  // the lower right quarter
    HENHMETAFILE emf = CloseEnhMetaFile(mdc);
    DeleteObject(red);
    TestCanvas canvas(40, 40);
    RECT target{0, 0, 40, 40};
    ASSERT_TRUE(PlayEnhMetaFile(canvas.dc, emf, &target));
    DeleteEnhMetaFile(emf);
    EXPECT_EQ(canvas.At(30, 30), RGB(255, 0, 0));
    EXPECT_EQ(canvas.At(10, 10), RGB(255, 255, 255));
    EXPECT_EQ(canvas.At(10, 30), RGB(255, 255, 255));
}

TEST(Metafile, WindowsMetafileBecomesAnEnhancedOne) {
    HENHMETAFILE emf = FromWmf(Wmf(kRedSquare), 1000);  // 10 mm: 100 reference pixels
    ASSERT_NE(emf, nullptr);
    ENHMETAHEADER h{};
    GetEnhMetaFileHeader(emf, sizeof h, &h);
    EXPECT_EQ(h.rclFrame.right, 1000);
    EXPECT_EQ(h.rclFrame.bottom, 1000);
    TestCanvas canvas(100, 100);
    RECT all{0, 0, 100, 100};
    ASSERT_TRUE(PlayEnhMetaFile(canvas.dc, emf, &all));
    DeleteEnhMetaFile(emf);
    EXPECT_EQ(canvas.At(50, 50), RGB(255, 0, 0));
    EXPECT_EQ(canvas.At(26, 26), RGB(255, 0, 0));
    EXPECT_EQ(canvas.At(20, 50), RGB(255, 255, 255));
    EXPECT_EQ(canvas.At(80, 80), RGB(255, 255, 255));
    // The Windows metafile object keeps its bytes.
    std::string wmf = Wmf(kRedSquare);
    HMETAFILE handle = SetMetaFileBitsEx(static_cast<unsigned>(wmf.size()), reinterpret_cast<const uint8_t*>(wmf.data()));
    ASSERT_NE(handle, nullptr);
    std::vector<uint8_t> back(GetMetaFileBitsEx(handle, 0, nullptr));
    GetMetaFileBitsEx(handle, static_cast<unsigned>(back.size()), back.data());
    EXPECT_EQ(std::string(back.begin(), back.end()), wmf);
    DeleteMetaFile(handle);
}

TEST(Metafile, PlaceableHeaderRoundTripsWithItsChecksum) {
    PlaceableMetaHeader h{-10, 0, 1430, 720, 1440};
    std::vector<uint8_t> bytes = MakePlaceableHeader(h);
    ASSERT_EQ(bytes.size(), 22u);
    uint16_t sum = 0;
    for (size_t i = 0; i < 20; i += 2) sum ^= static_cast<uint16_t>(bytes[i] | (bytes[i + 1] << 8));
    EXPECT_EQ(sum, bytes[20] | (bytes[21] << 8));
    PlaceableMetaHeader back;
    ASSERT_TRUE(ReadPlaceableHeader(bytes.data(), bytes.size(), &back));
    EXPECT_EQ(back.left, -10);
    EXPECT_EQ(back.right, 1430);
    EXPECT_EQ(back.unitsPerInch, 1440);
    EXPECT_FALSE(ReadPlaceableHeader(bytes.data(), 21, &back));
}

// Damaged and hostile Windows metafiles: each plays (or is refused) quickly, and
// what comes before the damage is still drawn.
TEST(Metafile, HostileWindowsMetafilesAreSkippedNotMisread) {
    struct Case {
        const char* name;
        std::string bytes;
        bool drawsSquare;
    };
    std::string good = Wmf(kRedSquare);
    auto with = [&](std::vector<std::pair<int, std::vector<int>>> extra, int objects = 4) {
        auto records = kRedSquare;
        records.insert(records.end(), extra.begin(), extra.end());
        return Wmf(records, objects);
    };
    std::string zeroSize = good.substr(0, good.size() - 6) + Bytes().D(0).W(0x041B).s + std::string(8, '\0');
    std::string pastEnd = good.substr(0, good.size() - 6) + Bytes().D(0x7FFFFFFF).W(0x041B).s;
    // A bitmap record whose header claims far more pixels than the record holds.
    std::vector<int> dib = {0x0020, 0x00CC, 0, 16, 16, 0, 0, 100, 100, 0, 0, 40, 0, 4000, 0, 4000, 0, 1, 24, 0, 0};
    std::vector<int> bigFont = {0x7FFF, 0x7FFF, 0, 0, 700, 0, 0, 0, 'A', 'B', 0};
    std::vector<Case> cases = {
        {"good", good, true},
        {"zero-size record", zeroSize, true},
        {"record past the end", pastEnd, true},
        {"cut inside the rectangle", good.substr(0, good.size() - 9), false},
        {"header only", good.substr(0, 18), false},
        {"absurd object count", with({{0x02FC, {0, 0, 0, 0}}, {0x012D, {65534}}, {0x01F0, {60000}}}, 65535), true},
        {"bitmap header larger than its record", with({{0x0F43, dib}}), true},
        {"huge coordinates", with({{0x0418, {32767, 32767, -32768, -32768}}, {0x0325, {2, -32768, -32768, 32767, 32767}}}), true},
        {"huge font", with({{0x02FB, bigFont}, {0x012D, {2}}, {0x0521, {3, 'a' | ('b' << 8), 'c', -20000, -20000}}}), true},
        {"polygon count past the record", with({{0x0324, {30000, 1, 2}}}), true},
        {"polypolygon counts past the record", with({{0x0538, {2, 30000, 30000, 1, 1}}}), true},
        {"restore below the first save", with({{0x0127, {-50}}, {0x0127, {-1}}}), true},
        {"unknown records", with({{0x0777, {1, 2, 3}}, {0x0001, {}}}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Time and peak memory of the conversion and the playback, in a child.
        const QOR::Testing::ChildCost cost = PlayWmfInChild(c.bytes);
        ASSERT_TRUE(cost.finished) << cost.Describe();
        EXPECT_CHEAP(cost, 1.0, 100);
        ASSERT_EQ(cost.report.code, 1);
        EXPECT_EQ(cost.report.values[0] == 1, c.drawsSquare);
    }
    EXPECT_EQ(FromWmf(good.substr(0, 17), 1000), nullptr);
    EXPECT_EQ(FromWmf("\x03\0\x09\0" + good.substr(4), 1000), nullptr);
}

TEST(Metafile, DamagedEnhancedMetafilesAreRefusedOrCutAtTheDamage) {
    Reference ref;
    RECT frame{0, 0, 1000, 1000};
    HDC mdc = CreateEnhMetaFileA(ref.dc, nullptr, &frame, nullptr);
    SelectObject(mdc, GetStockObject(BLACK_BRUSH));
    Rectangle(mdc, 10, 10, 90, 90);
    HENHMETAFILE emf = CloseEnhMetaFile(mdc);
    std::vector<uint8_t> bytes(GetEnhMetaFileBits(emf, 0, nullptr));
    GetEnhMetaFileBits(emf, static_cast<unsigned>(bytes.size()), bytes.data());
    DeleteEnhMetaFile(emf);
    auto parse = [](std::vector<uint8_t> b) { return SetEnhMetaFileBits(static_cast<unsigned>(b.size()), b.data()); };
    auto plays = [](HENHMETAFILE m) {
        TestCanvas canvas(100, 100);
        RECT all{0, 0, 100, 100};
        bool ok = PlayEnhMetaFile(canvas.dc, m, &all);
        DeleteEnhMetaFile(m);
        return ok && canvas.At(50, 50) == RGB(0, 0, 0);
    };
    EXPECT_TRUE(plays(parse(bytes)));
    std::vector<uint8_t> noSignature = bytes;
    noSignature[40] = 'X';
    EXPECT_EQ(parse(noSignature), nullptr);
    EXPECT_EQ(parse(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 60)), nullptr);
    // The rectangle's record (after the header and one select) with size 0 or past the end.
    const size_t rectangleAt = 108 + 12;
    for (uint32_t size : {0u, 4u, 0x7FFFFFF0u, 6u}) {
        std::vector<uint8_t> damaged = bytes;
        for (int i = 0; i < 4; ++i) damaged[rectangleAt + 4 + i] = static_cast<uint8_t>(size >> (8 * i));
        HENHMETAFILE m = parse(damaged);
        ASSERT_NE(m, nullptr);
        EXPECT_FALSE(plays(m)) << size;
    }
    // A reference device of no size is refused by the player.
    std::vector<uint8_t> noDevice = bytes;
    for (int i = 72; i < 80; ++i) noDevice[i] = 0;
    HENHMETAFILE m = parse(noDevice);
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(plays(m));
}

TEST(Metafile, WrittenAsWindowsRecordsItPlaysTheSame) {
    TestCanvas direct(100, 80), played(100, 80);
    DrawScene(direct.dc);
    HENHMETAFILE emf = Recorded(DrawScene);
    std::vector<uint8_t> wmf = WriteWinMetaFile(emf, RECT{0, 0, 100, 80});
    DeleteEnhMetaFile(emf);
    ASSERT_GT(wmf.size(), 18u);
    METAFILEPICT picture{MM_ANISOTROPIC, 1000, 800, nullptr};
    Reference ref;
    HENHMETAFILE back = SetWinMetaFileBits(static_cast<unsigned>(wmf.size()), wmf.data(), ref.dc, &picture);
    ASSERT_NE(back, nullptr);
    RECT all{0, 0, 100, 80};
    ASSERT_TRUE(PlayEnhMetaFile(played.dc, back, &all));
    DeleteEnhMetaFile(back);
    int differ = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x) differ += direct.At(x, y) != played.At(x, y);
    EXPECT_EQ(differ, 0) << played.Picture(RGB(255, 0, 0));
}

// A metafile DC answers the raster capabilities of its reference device, so the
// device kernels that ask for them draw on it; blits from a memory DC are recorded
// with their pixels and play back the same, also written as Windows records.
TEST(Metafile, BlitsFromMemoryDCsAreRecordedAndReplayed) {
    Reference ref;
    HDC probe = CreateEnhMetaFileA(ref.dc, nullptr, nullptr, nullptr);
    EXPECT_EQ(GetDeviceCaps(probe, RASTERCAPS), GetDeviceCaps(ref.dc, RASTERCAPS));
    EXPECT_EQ(GetDeviceCaps(probe, TECHNOLOGY), DT_METAFILE);
    DeleteEnhMetaFile(CloseEnhMetaFile(probe));
    SetDCRasterCaps(ref.dc, RC_BITBLT);
    probe = CreateEnhMetaFileA(ref.dc, nullptr, nullptr, nullptr);
    EXPECT_EQ(GetDeviceCaps(probe, RASTERCAPS), RC_BITBLT);
    DeleteEnhMetaFile(CloseEnhMetaFile(probe));
    SetDCRasterCaps(ref.dc, kDefaultRasterCaps);

    // A 6 x 4 source: red left half, green right half, a blue bottom row.
    TestCanvas source(6, 4);
    RECT left{0, 0, 3, 3}, right{3, 0, 6, 3}, bottom{0, 3, 6, 4};
    for (auto [rect, colour] : {std::pair{left, RGB(255, 0, 0)}, std::pair{right, RGB(0, 160, 0)},
                                std::pair{bottom, RGB(0, 0, 255)}}) {
        HBRUSH brush = CreateSolidBrush(colour);
        FillRect(source.dc, &rect, brush);
        DeleteObject(brush);
    }
    auto draw = [&](HDC dc) {
        BitBlt(dc, 2, 2, 6, 4, source.dc, 0, 0, SRCCOPY);
        StretchBlt(dc, 10, 2, 12, 8, source.dc, 0, 0, 6, 4, SRCCOPY);
        // Part of the source: its green and blue right half.
        StretchBlt(dc, 2, 12, 9, 6, source.dc, 3, 1, 3, 3, SRCCOPY);
    };
    TestCanvas direct(24, 20), played(24, 20), fromWmf(24, 20);
    draw(direct.dc);
    RECT frame{0, 0, 240, 200};
    HDC mdc = CreateEnhMetaFileA(ref.dc, nullptr, &frame, nullptr);
    draw(mdc);
    HENHMETAFILE emf = CloseEnhMetaFile(mdc);
    ASSERT_NE(emf, nullptr);
    RECT all{0, 0, 24, 20};
    ASSERT_TRUE(PlayEnhMetaFile(played.dc, emf, &all));
    std::vector<uint8_t> wmf = WriteWinMetaFile(emf, RECT{0, 0, 24, 20});
    DeleteEnhMetaFile(emf);
    METAFILEPICT picture{MM_ANISOTROPIC, 240, 200, nullptr};
    HENHMETAFILE back = SetWinMetaFileBits(static_cast<unsigned>(wmf.size()), wmf.data(), ref.dc, &picture);
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(PlayEnhMetaFile(fromWmf.dc, back, &all));
    DeleteEnhMetaFile(back);
    int differ = 0, differWmf = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 24; ++x) {
            differ += direct.At(x, y) != played.At(x, y);
            differWmf += direct.At(x, y) != fromWmf.At(x, y);
        }
    EXPECT_EQ(differ, 0) << played.Picture(RGB(255, 0, 0));
    EXPECT_EQ(differWmf, 0) << fromWmf.Picture(RGB(255, 0, 0));
    EXPECT_EQ(direct.At(5, 13), RGB(0, 160, 0)) << direct.Picture(RGB(0, 160, 0));
    EXPECT_EQ(direct.At(5, 17), RGB(0, 0, 255));
}

// A copy of a metafile is its own and holds the same bytes; with a file name the
// file holds them too, and a file that cannot be written leaves nothing.
TEST(Metafile, CopiesToMemoryAndFiles) {
    Reference ref;
    RECT frame{0, 0, 1000, 800};
    HDC mdc = CreateEnhMetaFileA(ref.dc, nullptr, &frame, nullptr);
    DrawScene(mdc);
    HENHMETAFILE emf = CloseEnhMetaFile(mdc);
    std::vector<uint8_t> bytes(GetEnhMetaFileBits(emf, 0, nullptr));
    GetEnhMetaFileBits(emf, static_cast<unsigned>(bytes.size()), bytes.data());

    HENHMETAFILE copy = CopyEnhMetaFileA(emf, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, emf);
    EXPECT_TRUE(DeleteEnhMetaFile(emf));
    EXPECT_FALSE(IsEnhMetaFile(emf));
    EXPECT_FALSE(DeleteEnhMetaFile(emf)) << "deleted twice";
    std::vector<uint8_t> copied(GetEnhMetaFileBits(copy, 0, nullptr));
    GetEnhMetaFileBits(copy, static_cast<unsigned>(copied.size()), copied.data());
    EXPECT_EQ(copied, bytes);

    ScratchFolder folder;
    const std::string file = folder / "copy.emf";
    HENHMETAFILE written = CopyEnhMetaFileA(copy, file.c_str());
    ASSERT_NE(written, nullptr);
    DeleteEnhMetaFile(written);
    HENHMETAFILE read = GetEnhMetaFileA(file.c_str());
    ASSERT_NE(read, nullptr);
    std::vector<uint8_t> fromFile(GetEnhMetaFileBits(read, 0, nullptr));
    GetEnhMetaFileBits(read, static_cast<unsigned>(fromFile.size()), fromFile.data());
    EXPECT_EQ(fromFile, bytes);
    DeleteEnhMetaFile(read);

    // A link keeps leading to its file, a device stays a device, and a write that
    // fails keeps the old file.
    TargetKinds::ExpectTargetsKeepTheirKind([&](const std::string& target) {
        HENHMETAFILE again = CopyEnhMetaFileA(copy, target.c_str());
        if (again != nullptr) DeleteEnhMetaFile(again);
        return again != nullptr;
    });
    const std::string nowhere = folder / "missing/copy.emf";
    EXPECT_EQ(CopyEnhMetaFileA(copy, nowhere.c_str()), nullptr);
    EXPECT_EQ(CopyEnhMetaFileA(nullptr, nullptr), nullptr);
    DeleteEnhMetaFile(copy);
}

// A blend on a metafile DC is recorded with the source's alpha and blends onto
// what lies under it where the metafile is played, as the blend does directly.
TEST(Metafile, AlphaBlendsBlendOntoThePlaybackTarget) {
    // A 4 x 4 source, premultiplied: opaque red, half-transparent green, a
    // quarter-opaque blue row and a transparent row.
    TestCanvas source(4, 4);
    const uint32_t rows[4] = {0xFFFF0000u, 0x80008000u, 0x40000040u, 0x00000000u};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) source.bits[y * 4 + x] = rows[y];
    struct Case {
        const char* name;
        BLENDFUNCTION blend;
    } cases[] = {
        {"per-pixel alpha", {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA}},
        {"per-pixel and constant alpha", {AC_SRC_OVER, 0, 128, AC_SRC_ALPHA}},
        {"constant alpha", {AC_SRC_OVER, 0, 100, 0}},
    };
    auto background = [](TestCanvas& canvas) {
        RECT left{0, 0, 12, 20};
        HBRUSH brush = CreateSolidBrush(RGB(0, 0, 200));
        FillRect(canvas.dc, &left, brush);
        DeleteObject(brush);
    };
    Reference ref;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestCanvas direct(24, 20), played(24, 20);
        background(direct);
        background(played);
        ASSERT_EQ(GdiAlphaBlend(direct.dc, 4, 2, 16, 16, source.dc, 0, 0, 4, 4, c.blend), 1);
        RECT frame{0, 0, 240, 200};
        HDC mdc = CreateEnhMetaFileA(ref.dc, nullptr, &frame, nullptr);
        ASSERT_EQ(GdiAlphaBlend(mdc, 4, 2, 16, 16, source.dc, 0, 0, 4, 4, c.blend), 1);
        HENHMETAFILE emf = CloseEnhMetaFile(mdc);
        RECT all{0, 0, 24, 20};
        ASSERT_TRUE(PlayEnhMetaFile(played.dc, emf, &all));
        DeleteEnhMetaFile(emf);
        int differ = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 24; ++x) differ += direct.At(x, y) != played.At(x, y);
        EXPECT_EQ(differ, 0);
        // Half of the green over the blue background, half over white.
        EXPECT_NE(direct.At(6, 7), direct.At(16, 7));
    }
}

// A brush record is 24 bytes: each hatch plays back as drawn, recorded on a
// metafile DC and through a Windows metafile's brush record.
TEST(Metafile, HatchedBrushesPlayBackWithTheirHatch) {
    for (int hatch : {HS_HORIZONTAL, HS_VERTICAL, HS_FDIAGONAL, HS_BDIAGONAL, HS_CROSS, HS_DIAGCROSS}) {
        SCOPED_TRACE(hatch);
        auto draw = [hatch](HDC dc) {
            HBRUSH brush = CreateHatchBrush(hatch, RGB(0, 0, 255));
            HGDIOBJ old = SelectObject(dc, brush);
            SelectObject(dc, GetStockObject(NULL_PEN));
            Rectangle(dc, 10, 10, 70, 60);
            SelectObject(dc, old);
            SelectObject(dc, GetStockObject(BLACK_PEN));
            DeleteObject(brush);
        };
        TestCanvas direct(100, 80), played(100, 80), fromWmf(100, 80);
        draw(direct.dc);
        HENHMETAFILE emf = Recorded(draw);
        RECT all{0, 0, 100, 80};
        ASSERT_TRUE(PlayEnhMetaFile(played.dc, emf, &all));
        DeleteEnhMetaFile(emf);
        EXPECT_GT(direct.Count(RGB(0, 0, 255)), 200);
        EXPECT_EQ(played.Picture(RGB(0, 0, 255)), direct.Picture(RGB(0, 0, 255)));
        // The same rectangle from Windows records: a window of 100 x 80 units.
        const std::string wmf = Wmf({{0x020C, {80, 100}},
                                     {0x02FC, {BS_HATCHED, 0x0000, 0x00FF, hatch}},
                                     {0x012D, {0}},
                                     {0x02FA, {PS_NULL, 0, 0, 0, 0}},
                                     {0x012D, {1}},
                                     {0x041B, {60, 70, 10, 10}}});
        HENHMETAFILE back = FromWmf(wmf, 1000, 800);
        ASSERT_NE(back, nullptr);
        ASSERT_TRUE(PlayEnhMetaFile(fromWmf.dc, back, &all));
        DeleteEnhMetaFile(back);
        EXPECT_EQ(fromWmf.Picture(RGB(0, 0, 255)), direct.Picture(RGB(0, 0, 255)));
    }
}

// Each object record of a Windows metafile takes the lowest free slot of its
// table; a full table refuses more objects without searching it again, so a
// metafile of a full table's creates and many more stays cheap.
TEST(Metafile, WindowsObjectSlotsStayCheapWhenTheTableFills) {
    // Slots are taken lowest first: after deleting slot 0 the next brush lands in it.
    const std::string reuse = Wmf({{0x020C, {100, 100}},
                                   {0x02FA, {PS_NULL, 0, 0, 0, 0}},       // slot 0
                                   {0x02FC, {0, 0x00FF, 0x0000, 0}},      // slot 1: red
                                   {0x01F0, {0}},                         // slot 0 freed
                                   {0x02FC, {0, 0xFF00, 0x0000, 0}},      // slot 0: green
                                   {0x02FA, {PS_NULL, 0, 0, 0, 0}},       // slot 2
                                   {0x012D, {0}},
                                   {0x012D, {2}},
                                   {0x041B, {75, 75, 25, 25}}});
    HENHMETAFILE emf = FromWmf(reuse, 1000);
    ASSERT_NE(emf, nullptr);
    TestCanvas canvas(100, 100);
    RECT all{0, 0, 100, 100};
    ASSERT_TRUE(PlayEnhMetaFile(canvas.dc, emf, &all));
    DeleteEnhMetaFile(emf);
    EXPECT_EQ(canvas.At(50, 50), RGB(0, 255, 0));

    // A full table of 65,535 objects and 50,000 creates more (1.7 MB); the first
    // brush made is drawn.
    std::vector<std::pair<int, std::vector<int>>> records = {{0x020C, {100, 100}},
                                                             {0x02FC, {0, 0x00FF, 0x0000, 0}},
                                                             {0x012D, {0}}};
    for (int i = 1; i < 65535 + 50000; ++i) records.push_back({0x02FA, {PS_NULL, 0, 0, 0, 0}});
    records.push_back({0x012D, {1}});
    records.push_back({0x041B, {75, 75, 25, 25}});
    const std::string full = Wmf(records, 65535);
    const QOR::Testing::ChildCost cost = PlayWmfInChild(full);
    ASSERT_TRUE(cost.finished) << cost.Describe();
    EXPECT_CHEAP(cost, 1.0, 100);
    EXPECT_EQ(cost.report.code, 1);
    EXPECT_EQ(cost.report.values[0], 1);
}

namespace {

// A 4 x 2 run-length DIB: white, red and blue in its table; the bottom row red,
// the top row blue, red, blue, red. sizeImage 0 leaves the data's size to the record.
std::vector<uint8_t> RunLengthDib(bool four, bool sizeImage) {
    const std::vector<uint8_t> data =
        four ? std::vector<uint8_t>{4, 0x11, 0, 0, 0, 4, 0x21, 0x21, 0, 0, 0, 1}
             : std::vector<uint8_t>{4, 1, 0, 0, 0, 4, 2, 1, 2, 1, 0, 0, 0, 1};
    std::vector<uint8_t> dib(40, 0);
    BITMAPINFOHEADER h{40, 4, 2, 1, static_cast<uint16_t>(four ? 4 : 8), four ? BI_RLE4 : BI_RLE8,
                       sizeImage ? static_cast<uint32_t>(data.size()) : 0, 0, 0, 3, 0};
    std::memcpy(dib.data(), &h, 40);
    for (uint32_t colour : {0x00FFFFFFu, 0x00FF0000u, 0x000000FFu})
        for (int i = 0; i < 4; ++i) dib.push_back(static_cast<uint8_t>(colour >> (8 * i)));
    dib.insert(dib.end(), data.begin(), data.end());
    return dib;
}

// The same picture drawn directly from an uncompressed 8-bit DIB, stretched to
// 40 x 20 at (10, 10).
void DrawExpected(HDC dc) {
    std::vector<uint8_t> dib = RunLengthDib(false, true);
    auto* info = reinterpret_cast<BITMAPINFO*>(dib.data());
    info->bmiHeader.biCompression = BI_RGB;
    info->bmiHeader.biSizeImage = 0;
    const uint8_t rows[8] = {1, 1, 1, 1, 2, 1, 2, 1};
    StretchDIBits(dc, 10, 10, 40, 20, 0, 0, 4, 2, rows, info, DIB_RGB_COLORS, SRCCOPY);
}

}  // namespace

// Bitmap records of run-length DIBs (RLE8 and RLE4) draw their pixels, in enhanced
// metafiles and in Windows ones, whose records may leave the data's size to the
// record; a few bytes of runs that claim a large bitmap cost no more than the data
// and the painting budget allow.
TEST(Metafile, RunLengthBitmapRecordsDrawTheirPixels) {
    TestCanvas expected(100, 80);
    DrawExpected(expected.dc);
    ASSERT_EQ(expected.At(15, 25), RGB(255, 0, 0));
    ASSERT_EQ(expected.At(15, 15), RGB(0, 0, 255));
    for (bool four : {false, true}) {
        SCOPED_TRACE(four ? "RLE4" : "RLE8");
        std::vector<uint8_t> dib = RunLengthDib(four, true);
        const auto* info = reinterpret_cast<const BITMAPINFO*>(dib.data());
        HENHMETAFILE emf = Recorded([&](HDC dc) {
            StretchDIBits(dc, 10, 10, 40, 20, 0, 0, 4, 2, dib.data() + 52, info, DIB_RGB_COLORS, SRCCOPY);
        });
        TestCanvas played(100, 80);
        RECT all{0, 0, 100, 80};
        ASSERT_TRUE(PlayEnhMetaFile(played.dc, emf, &all));
        DeleteEnhMetaFile(emf);
        EXPECT_EQ(played.Picture(RGB(255, 0, 0)), expected.Picture(RGB(255, 0, 0)));
        EXPECT_EQ(played.Picture(RGB(0, 0, 255)), expected.Picture(RGB(0, 0, 255)));

        // A Windows metafile's StretchDIB record, the DIB's header giving no size.
        std::vector<uint8_t> plain = RunLengthDib(four, false);
        if (plain.size() % 2) plain.push_back(0);
        std::vector<int> words = {0x0020, 0x00CC, DIB_RGB_COLORS, 2, 4, 0, 0, 20, 40, 10, 10};
        for (size_t i = 0; i < plain.size(); i += 2) words.push_back(plain[i] | (plain[i + 1] << 8));
        const std::string wmf = Wmf({{0x020C, {80, 100}}, {0x0F43, words}});
        HENHMETAFILE back = FromWmf(wmf, 1000, 800);
        ASSERT_NE(back, nullptr);
        TestCanvas fromWmf(100, 80);
        ASSERT_TRUE(PlayEnhMetaFile(fromWmf.dc, back, &all));
        DeleteEnhMetaFile(back);
        EXPECT_EQ(fromWmf.Picture(RGB(255, 0, 0)), expected.Picture(RGB(255, 0, 0)));
        EXPECT_EQ(fromWmf.Picture(RGB(0, 0, 255)), expected.Picture(RGB(0, 0, 255)));
    }

    // Hostile: a 4096 x 4096 RLE8 bitmap of 14 bytes, and 2000 records of a
    // 1024 x 1024 one (each allowed alone) that the painting budget stops.
    auto wmfOf = [](int side, int count) {
        std::vector<uint8_t> dib = RunLengthDib(false, false);
        for (int at : {4, 8}) std::memcpy(dib.data() + at, &side, 4);
        std::vector<int> words = {0x0020, 0x00CC, DIB_RGB_COLORS, 2, 4, 0, 0, 100, 100, 0, 0};
        for (size_t i = 0; i < dib.size(); i += 2) words.push_back(dib[i] | (dib[i + 1] << 8));
        std::vector<std::pair<int, std::vector<int>>> records = {{0x020C, {100, 100}}};
        for (int i = 0; i < count; ++i) records.push_back({0x0F43, words});
        return Wmf(records);
    };
    for (const std::string& hostile : {wmfOf(4096, 1), wmfOf(1024, 2000)}) {
        const QOR::Testing::ChildCost cost = PlayWmfInChild(hostile);
        ASSERT_TRUE(cost.finished) << cost.Describe();
        EXPECT_CHEAP(cost, 1.0, 100);
        EXPECT_EQ(cost.report.code, 1);
    }
}

// EMR_OFFSETCLIPRGN moves the metafile's clipping by its logical offset.
TEST(Metafile, OffsetClipRegionMovesTheClipping) {
    HENHMETAFILE recorded = Recorded([](HDC dc) {
        IntersectClipRect(dc, 10, 10, 30, 30);
        MoveToEx(dc, 40, 20, nullptr);  // becomes the offset record below
        RECT all{0, 0, 100, 80};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    });
    std::vector<uint8_t> bytes(GetEnhMetaFileBits(recorded, 0, nullptr));
    GetEnhMetaFileBits(recorded, static_cast<unsigned>(bytes.size()), bytes.data());
    DeleteEnhMetaFile(recorded);
    // The move's record (type, size, x, y) has the offset record's layout.
    bool patched = false;
    for (size_t at = 0; at + 8 <= bytes.size() && !patched;) {
        const uint32_t type = bytes[at] | bytes[at + 1] << 8, size = bytes[at + 4] | bytes[at + 5] << 8;
        if (type == 27 && size == 16) {
            bytes[at] = 26;
            patched = true;
        }
        at += size == 0 ? bytes.size() : size;
    }
    ASSERT_TRUE(patched);
    HENHMETAFILE emf = SetEnhMetaFileBits(static_cast<unsigned>(bytes.size()), bytes.data());
    ASSERT_NE(emf, nullptr);
    TestCanvas played(100, 80);
    RECT all{0, 0, 100, 80};
    ASSERT_TRUE(PlayEnhMetaFile(played.dc, emf, &all));
    DeleteEnhMetaFile(emf);
    EXPECT_EQ(played.Count(RGB(0, 0, 0)), 400) << played.Picture(RGB(0, 0, 0));
    EXPECT_EQ(played.At(60, 40), RGB(0, 0, 0));
    EXPECT_EQ(played.At(20, 20), RGB(255, 255, 255));
}

// META_OFFSETCLIPRGN moves a Windows metafile's clipping by its logical offset
// (y first in the record), as the enhanced record does: a fill clipped to 0..99
// and moved by 100 lands at 100..199, where Inkscape draws it; without clipping
// of its own there is nothing to move.
TEST(Metafile, WindowsOffsetClipRegionMovesTheClipping) {
    struct Case {
        int dx, dy;
        bool clipped;
        RECT red;  // where the fill lands
    };
    const Case cases[] = {
        {100, 100, true, {100, 100, 200, 200}},
        {-50, 30, true, {0, 30, 50, 130}},
        {0, 0, true, {0, 0, 100, 100}},
        {100, 100, false, {0, 0, 200, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + ", " + std::to_string(c.dy) + (c.clipped ? " clipped" : ""));
        std::vector<std::pair<int, std::vector<int>>> records = {{0x020C, {200, 200}}};  // window 200 x 200
        if (c.clipped) records.push_back({0x0416, {100, 100, 0, 0}});                   // clip to 0,0 - 100,100
        records.push_back({0x0220, {c.dy, c.dx}});                                      // offset the clipping
        records.insert(records.end(), {{0x02FC, {0, 0x00FF, 0x0000, 0}},                // red brush
                                       {0x012D, {0}},
                                       {0x02FA, {PS_NULL, 0, 0, 0, 0}},
                                       {0x012D, {1}},
                                       {0x041B, {201, 201, 0, 0}}});                      // fill it all
        HENHMETAFILE emf = FromWmf(Wmf(records), 2000);
        ASSERT_NE(emf, nullptr);
        TestCanvas canvas(200, 200);
        RECT all{0, 0, 200, 200};
        ASSERT_TRUE(PlayEnhMetaFile(canvas.dc, emf, &all));
        DeleteEnhMetaFile(emf);
        EXPECT_EQ(canvas.Count(RGB(255, 0, 0)), (c.red.right - c.red.left) * (c.red.bottom - c.red.top));
        EXPECT_EQ(canvas.At(c.red.left, c.red.top), RGB(255, 0, 0));
        EXPECT_EQ(canvas.At(c.red.right - 1, c.red.bottom - 1), RGB(255, 0, 0));
    }
}

// Objects a Windows metafile creates and deletes leave nothing behind once
// deleted: 1,000,000 brushes made and deleted unused (a 22 MB file) convert and
// play in the memory of the objects alive, not of the records, and the brush
// selected before them still paints.
TEST(Metafile, DeletedObjectsCostNothingOnceDeleted) {
    Bytes body;
    auto record = [&](int function, std::initializer_list<int> words) {
        body.D(static_cast<uint32_t>(3 + words.size())).W(function);
        for (int w : words) body.W(w);
    };
    record(0x020C, {100, 100});
    record(0x02FC, {0, 0x00FF, 0x0000, 0});  // red brush, slot 0
    record(0x012D, {0});
    record(0x02FA, {PS_NULL, 0, 0, 0, 0});   // null pen, slot 1
    record(0x012D, {1});
    for (int i = 0; i < 1000000; ++i) {
        record(0x02FC, {0, 0xFF00, 0x0000, 0});  // a green brush in slot 2, never selected
        record(0x01F0, {2});
    }
    record(0x041B, {75, 75, 25, 25});
    body.D(3).W(0);
    Bytes header;
    header.W(1).W(9).W(0x300).D(static_cast<uint32_t>((18 + body.s.size()) / 2)).W(3).D(7).W(0);
    const std::string wmf = header.s + body.s;
    ASSERT_GT(wmf.size(), 22000000u);
    const QOR::Testing::ChildCost cost = PlayWmfInChild(wmf, 1.0, 30);
    ASSERT_TRUE(cost.finished) << cost.Describe();
    EXPECT_CHEAP(cost, 1.0, 30);
    EXPECT_EQ(cost.report.code, 1);
    EXPECT_EQ(cost.report.values[0], 1);
}
