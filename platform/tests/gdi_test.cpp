#include "platform/drawing/gdi.h"

#include <gtest/gtest.h>

#include "platform/tests/cost_in_child.h"
#include "platform/tests/drawing_canvas.h"

#include <climits>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace QOR::Platform;
using QOR::COLORREF;

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

using Canvas = TestCanvas;

}  // namespace

TEST(Gdi, OnePixelLineLeavesOutItsLastPoint) {
    Canvas canvas(12, 12);
    HPEN pen = CreatePen(PS_SOLID, 1, kRed);
    HGDIOBJ old = SelectObject(canvas.dc, pen);
    MoveToEx(canvas.dc, 1, 1, nullptr);
    LineTo(canvas.dc, 9, 5);
    EXPECT_EQ(canvas.At(1, 1), kRed);
    EXPECT_EQ(canvas.At(8, 5), kRed);  // the pixel before the end point
    EXPECT_EQ(canvas.At(9, 5), kWhite);  // the end point itself is not drawn
    EXPECT_EQ(canvas.Count(kRed), 8);    // one pixel per column from 1 to 8
    // A vertical line of a bottom-up DIB lands in the same place on the surface.
    Canvas up(4, 6, true);
    SelectObject(up.dc, pen);
    MoveToEx(up.dc, 2, 0, nullptr);
    LineTo(up.dc, 2, 3);
    EXPECT_EQ(up.Picture(kRed), "..#.\n..#.\n..#.\n....\n....\n....\n");
    // Row 0 of the surface is the last row of a bottom-up DIB's memory.
    EXPECT_EQ(up.bits[5 * 4 + 2], 0x00FF0000u);
    // A line from far outside costs no more than its visible part.
    Canvas far(8, 8);
    SelectObject(far.dc, pen);
    MoveToEx(far.dc, -2000000000, 4, nullptr);
    LineTo(far.dc, 2000000000, 4);
    EXPECT_EQ(far.Picture(kRed), "........\n........\n........\n........\n########\n........\n........\n........\n");
    SelectObject(far.dc, GetStockObject(BLACK_PEN));
    SelectObject(up.dc, GetStockObject(BLACK_PEN));
    SelectObject(canvas.dc, old);
    EXPECT_EQ(DeleteObject(pen), 1);
}

// The pixels of a one-pixel polyline as the full walk lays them: every step from
// each point to the next (the last point left out), the pattern counted on every
// step, pixels off the surface skipped. 'on' and 'gap' are the pen's and the
// background's colours (gap 0: the gaps stay as they are).
void WalkedPolyline(std::vector<COLORREF>& surface, int width, int height, const std::vector<POINT>& points,
                    const std::vector<int>& pattern, COLORREF on, COLORREF gap) {
    int period = 0;
    for (int v : pattern) period += v;
    int64_t pos = 0;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        int64_t x = points[i].x, y = points[i].y;
        const int64_t bx = points[i + 1].x, by = points[i + 1].y;
        const int64_t dx = std::llabs(bx - x), dy = -std::llabs(by - y);
        const int sx = x < bx ? 1 : -1, sy = y < by ? 1 : -1;
        for (int64_t err = dx + dy; x != bx || y != by;) {
            bool draw = true;
            if (period > 0) {
                int64_t at = pos++ % period;
                for (size_t k = 0; k < pattern.size(); ++k) {
                    if (at < pattern[k]) {
                        draw = k % 2 == 0;
                        break;
                    }
                    at -= pattern[k];
                }
            }
            if (x >= 0 && y >= 0 && x < width && y < height && (draw || gap != 0))
                surface[size_t(y) * width + size_t(x)] = draw ? on : gap;
            const int64_t e2 = 2 * err;
            if (e2 >= dy) err += dy, x += sx;
            if (e2 <= dx) err += dx, y += sy;
        }
    }
}

TEST(Gdi, CosmeticLinesCutToTheSurfaceLayTheFullWalksPixels) {
    const int width = 31, height = 19;
    struct Style {
        int style;
        std::vector<int> pattern;
        int bkMode;
    };
    const Style styles[] = {{PS_SOLID, {}, OPAQUE}, {PS_DASH, {18, 6}, TRANSPARENT}, {PS_DOT, {3, 3}, OPAQUE},
                            {PS_DASHDOTDOT, {9, 3, 3, 3, 3, 3}, TRANSPARENT}};
    std::mt19937 random(1215);
    for (int range : {60, 5000, 200000}) {
        std::uniform_int_distribution<int> coordinate(-range, range), column(0, width - 1), row(0, height - 1);
        for (int i = 0; i < (range > 10000 ? 40 : 300); ++i) {
            const Style& style = styles[i % 4];
            // Two segments; the first one's middle is a pixel of the surface, so it crosses it.
            POINT a{coordinate(random), coordinate(random)};
            POINT b{2 * column(random) - a.x, 2 * row(random) - a.y};
            POINT c{coordinate(random), coordinate(random)};
            const std::vector<POINT> points = {a, b, c};
            Canvas canvas(width, height);
            HPEN pen = CreatePen(style.style, 0, kRed);
            HGDIOBJ old = SelectObject(canvas.dc, pen);
            SetBkMode(canvas.dc, style.bkMode);
            SetBkColor(canvas.dc, kBlue);
            Polyline(canvas.dc, points.data(), 3);
            SelectObject(canvas.dc, old);
            DeleteObject(pen);
            std::vector<COLORREF> walked(size_t(width) * height, kWhite), drawn(walked.size());
            WalkedPolyline(walked, width, height, points, style.pattern, kRed, style.bkMode == OPAQUE ? kBlue : 0);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) drawn[size_t(y) * width + x] = canvas.At(x, y);
            ASSERT_EQ(drawn, walked) << "style " << style.style << ": " << a.x << "," << a.y << " - " << b.x << ","
                                     << b.y << " - " << c.x << "," << c.y;
        }
    }
}

// Lines between the ends of the coordinate range: the pixels of the whole walk,
// at the cost of the visible part.
TEST(Gdi, FarOnePixelLinesStepOnlyTheSurface) {
    struct Case {
        const char* name;
        POINT from, to;
        int style;
        std::string picture;  // the 10 x 6 surface; the dots' pattern counts from the far end
    };
    const Case cases[] = {
        {"diagonal", {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, PS_SOLID,
         "#.........\n.#........\n..#.......\n...#......\n....#.....\n.....#....\n"},
        {"flat, right to left", {INT_MAX, 3}, {INT_MIN, 4}, PS_SOLID,
         "..........\n..........\n..........\n##########\n..........\n..........\n"},
        {"steep, dotted", {4, INT_MIN}, {5, INT_MAX}, PS_DOT,
         ".....#....\n..........\n..........\n..........\n.....#....\n.....#....\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QOR::Testing::ChildCost cost = QOR::Testing::CostInChildWithin(
            [&](QOR::Testing::ChildReport& report) {
                Canvas canvas(10, 6);
                HPEN pen = CreatePen(c.style, 0, kRed);
                HGDIOBJ old = SelectObject(canvas.dc, pen);
                SetBkMode(canvas.dc, TRANSPARENT);
                MoveToEx(canvas.dc, c.from.x, c.from.y, nullptr);
                LineTo(canvas.dc, c.to.x, c.to.y);
                SelectObject(canvas.dc, old);
                DeleteObject(pen);
                report.SetText(canvas.Picture(kRed));
            }, 0.1, 20,
            std::chrono::seconds(30));
        ASSERT_TRUE(cost.finished) << cost.Describe();
        EXPECT_CHEAP(cost, 0.1, 20);
        EXPECT_EQ(cost.report.text, c.picture);
    }
}

namespace {
// The lengths of the runs of red and of other pixels along row y, from the first red one.
std::vector<int> Runs(const Canvas& canvas, int y) {
    std::vector<int> runs;
    bool red = false;
    for (int x = 0; x < canvas.width; ++x) {
        bool here = canvas.At(x, y) == kRed;
        if (runs.empty() && !here) continue;
        if (runs.empty() || here != red) runs.push_back(0);
        red = here;
        ++runs.back();
    }
    return runs;
}
}  // namespace

// A styled pen of CreatePen wider than one pixel draws a solid line of its
// width; geometric pens draw their dashes at their width (dash 3, dot and gaps 1
// width long); user styles take the caller's lengths.
TEST(Gdi, StyledPensDrawTheirDashesAtTheirWidth) {
    LOGBRUSH red{BS_SOLID, kRed, 0};
    const QOR::DWORD userLengths[] = {6, 9}, cosmeticLengths[] = {2, 3}, zero[] = {0, 0};
    struct Case {
        const char* name;
        HPEN pen;
        int thickness;             // rows covered in the middle of a dash
        std::vector<int> on, off;  // the lengths of the dashes and gaps, each within 1 pixel
    };
    const Case cases[] = {
        {"dashes of CreatePen, 5 wide", CreatePen(PS_DASH, 5, kRed), 5, {}, {}},
        {"geometric dashes, 4 wide", ExtCreatePen(PS_GEOMETRIC | PS_DASH | PS_ENDCAP_FLAT, 4, &red, 0, nullptr), 4,
         {12}, {4}},
        {"geometric dash-dots, 3 wide",
         ExtCreatePen(PS_GEOMETRIC | PS_DASHDOT | PS_ENDCAP_FLAT | PS_JOIN_MITER, 3, &red, 0, nullptr), 3, {9, 3},
         {3, 3}},
        {"geometric user style, 3 wide",
         ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_FLAT, 3, &red, 2, userLengths), 3, {6}, {9}},
        {"cosmetic user style", ExtCreatePen(PS_COSMETIC | PS_USERSTYLE, 1, &red, 2, cosmeticLengths), 1, {2}, {3}},
        {"cosmetic alternate", ExtCreatePen(PS_COSMETIC | PS_ALTERNATE, 1, &red, 0, nullptr), 1, {1}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.pen, nullptr);
        Canvas canvas(90, 13);
        HGDIOBJ old = SelectObject(canvas.dc, c.pen);
        SetBkMode(canvas.dc, TRANSPARENT);
        MoveToEx(canvas.dc, 4, 6, nullptr);
        LineTo(canvas.dc, 86, 6);
        SelectObject(canvas.dc, old);
        DeleteObject(c.pen);
        const std::vector<int> runs = Runs(canvas, 6);
        // The thickness inside the first dash.
        int first = 0;
        while (first < canvas.width && canvas.At(first, 6) != kRed) ++first;
        int rows = 0;
        for (int y = 0; y < 13; ++y) rows += canvas.At(first + (runs[0] > 2 ? 1 : 0), y) == kRed;
        EXPECT_EQ(rows, c.thickness);
        if (c.on.empty()) {
            ASSERT_LE(runs.size(), 2u);  // solid, then the rest of the row
            EXPECT_GE(runs[0], 82);
            continue;
        }
        ASSERT_GE(runs.size(), 6u);
        // The runs inside the line (the last dash may be cut by the end point).
        for (size_t i = 0; i + 2 < runs.size(); ++i) {
            const std::vector<int>& want = i % 2 == 0 ? c.on : c.off;
            const int length = want[(i / 2) % want.size()];
            EXPECT_NEAR(runs[i], length, 1) << "run " << i;
        }
    }
    // What ExtCreatePen refuses: a cosmetic pen wider than 1, lengths that are all 0,
    // more than 16 of them, lengths without a user style, a geometric alternate pen.
    EXPECT_EQ(ExtCreatePen(PS_COSMETIC | PS_SOLID, 5, &red, 0, nullptr), nullptr);
    EXPECT_EQ(ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE, 2, &red, 2, zero), nullptr);
    EXPECT_EQ(ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE, 2, &red, 17, userLengths), nullptr);
    EXPECT_EQ(ExtCreatePen(PS_GEOMETRIC | PS_DASH, 2, &red, 2, userLengths), nullptr);
    EXPECT_EQ(ExtCreatePen(PS_GEOMETRIC | PS_ALTERNATE, 2, &red, 0, nullptr), nullptr);
}

TEST(Gdi, PolygonWithAHoleInBothFillModes) {
    // An outer square drawn clockwise and an inner square drawn in the same
    // direction: alternate leaves the inner square empty, winding fills it.
    POINT points[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {3, 3}, {7, 3}, {7, 7}, {3, 7}};
    int counts[] = {4, 4};
    struct Case {
        int mode;
        COLORREF inside;
    } cases[] = {{ALTERNATE, kWhite}, {WINDING, kBlue}};
    for (const Case& c : cases) {
        Canvas canvas(12, 12);
        HBRUSH brush = CreateSolidBrush(kBlue);
        SelectObject(canvas.dc, brush);
        SelectObject(canvas.dc, GetStockObject(NULL_PEN));
        SetPolyFillMode(canvas.dc, c.mode);
        PolyPolygon(canvas.dc, points, counts, 2);
        EXPECT_EQ(canvas.At(0, 0), kBlue) << c.mode;
        EXPECT_EQ(canvas.At(9, 9), kBlue) << c.mode;
        EXPECT_EQ(canvas.At(10, 10), kWhite) << c.mode;  // right and bottom edges stay outside
        EXPECT_EQ(canvas.At(5, 5), c.inside) << c.mode;
        EXPECT_EQ(canvas.At(3, 3), c.inside) << c.mode;
        EXPECT_EQ(canvas.At(2, 2), kBlue) << c.mode;
        EXPECT_EQ(canvas.Count(kBlue), c.mode == ALTERNATE ? 100 - 16 : 100) << c.mode;
        SelectObject(canvas.dc, GetStockObject(WHITE_BRUSH));
        DeleteObject(brush);
    }
    // The same rings as a region.
    HRGN alternate = CreatePolyPolygonRgn(points, counts, 2, ALTERNATE);
    HRGN winding = CreatePolyPolygonRgn(points, counts, 2, WINDING);
    EXPECT_TRUE(PtInRegion(alternate, 2, 2));
    EXPECT_FALSE(PtInRegion(alternate, 5, 5));
    EXPECT_TRUE(PtInRegion(winding, 5, 5));
    EXPECT_FALSE(PtInRegion(winding, 10, 5));
    DeleteObject(alternate);
    DeleteObject(winding);
    // Extreme coordinates make bounded regions without overflow.
    HRGN wide = CreateRectRgn(-2147483647, -2147483647, 2147483647, 2147483647);
    EXPECT_TRUE(PtInRegion(wide, 0, 0));
    DeleteObject(wide);
    POINT huge[] = {{-2000000000, -2000000000}, {2000000000, -2000000000}, {0, 2000000000}};
    HRGN triangle = CreatePolygonRgn(huge, 3, ALTERNATE);
    EXPECT_TRUE(PtInRegion(triangle, 0, 0));
    DeleteObject(triangle);
    HRGN ellipse = CreateEllipticRgn(-2147483647, -2147483647, 2147483647, 2147483647);
    EXPECT_TRUE(PtInRegion(ellipse, 0, 0));
    DeleteObject(ellipse);
}

TEST(Gdi, RectangleOutlineAndFillFollowTheSystemsPixels) {
    Canvas canvas(8, 8);
    HPEN pen = CreatePen(PS_SOLID, 1, kRed);
    HBRUSH brush = CreateSolidBrush(kBlue);
    SelectObject(canvas.dc, pen);
    SelectObject(canvas.dc, brush);
    Rectangle(canvas.dc, 1, 1, 6, 5);
    EXPECT_EQ(canvas.Picture(kRed), "........\n.#####..\n.#...#..\n.#...#..\n.#####..\n........\n........\n........\n");
    EXPECT_EQ(canvas.Count(kBlue), 3 * 2);
    // Without an outline the filled area is one pixel smaller.
    SelectObject(canvas.dc, GetStockObject(NULL_PEN));
    RECT all{0, 0, 8, 8};
    FillRect(canvas.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    Rectangle(canvas.dc, 1, 1, 6, 5);
    EXPECT_EQ(canvas.Count(kBlue), 4 * 3);
    SelectObject(canvas.dc, GetStockObject(BLACK_PEN));
    SelectObject(canvas.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(pen);
    DeleteObject(brush);
}

TEST(Gdi, ClippedStretchBlit) {
    // A 2 x 2 source of four colours stretched to 8 x 8, clipped to a rectangle.
    Canvas source(2, 2);
    SetPixel(source.dc, 0, 0, kRed);
    SetPixel(source.dc, 1, 0, kBlue);
    SetPixel(source.dc, 0, 1, RGB(0, 255, 0));
    SetPixel(source.dc, 1, 1, RGB(0, 0, 0));
    Canvas target(10, 10);
    HRGN clip = CreateRectRgn(2, 2, 7, 9);
    SelectClipRgn(target.dc, clip);
    DeleteObject(clip);  // the DC keeps its own copy
    EXPECT_TRUE(StretchBlt(target.dc, 1, 1, 8, 8, source.dc, 0, 0, 2, 2, SRCCOPY));
    EXPECT_EQ(GetPixel(target.dc, 1, 1), CLR_INVALID);  // outside the clip region
    RECT box;
    EXPECT_EQ(GetClipBox(target.dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, 2);
    EXPECT_EQ(box.bottom, 9);
    SelectClipRgn(target.dc, nullptr);
    EXPECT_EQ(target.At(1, 1), kWhite);  // clipped away
    EXPECT_EQ(target.At(2, 2), kRed);
    EXPECT_EQ(target.At(4, 4), kRed);
    EXPECT_EQ(target.At(5, 4), kBlue);
    EXPECT_EQ(target.At(6, 4), kBlue);
    EXPECT_EQ(target.At(7, 4), kWhite);  // right of the clip
    EXPECT_EQ(target.At(4, 5), RGB(0, 255, 0));
    EXPECT_EQ(target.At(6, 8), RGB(0, 0, 0));
    EXPECT_EQ(target.At(6, 9), kWhite);
    // A negative extent runs backwards from its origin pixel and mirrors.
    StretchBlt(target.dc, 0, 0, 2, 1, source.dc, 1, 0, -2, 1, SRCCOPY);
    EXPECT_EQ(target.At(0, 0), kBlue);
    EXPECT_EQ(target.At(1, 0), kRed);
    BitBlt(target.dc, 0, 0, 1, 1, nullptr, 0, 0, DSTINVERT);
    EXPECT_EQ(target.At(0, 0), RGB(255, 255, 0));
}

TEST(Gdi, DibTransfersReadBottomUpRowsAndPalettes) {
    // A 3 x 2 palette DIB of 8 bits, bottom-up: stored row 0 is the lower row.
    alignas(4) uint8_t rows[2][4] = {{1, 0, 1, 0}, {0, 1, 0, 0}};
    struct {
        BITMAPINFOHEADER header;
        QOR::RGBQUAD colors[2];
    } info{{40, 3, 2, 1, 8, BI_RGB, 0, 0, 0, 2, 0}, {{0, 0, 255, 0}, {255, 0, 0, 0}}};
    Canvas canvas(5, 4);
    auto* bmi = reinterpret_cast<const BITMAPINFO*>(&info);
    EXPECT_EQ(SetDIBitsToDevice(canvas.dc, 1, 1, 3, 2, 0, 0, 0, 2, rows, bmi, DIB_RGB_COLORS), 2);
    EXPECT_EQ(canvas.At(1, 1), kRed);   // top row = stored row 1: 0, 1, 0
    EXPECT_EQ(canvas.At(2, 1), kBlue);
    EXPECT_EQ(canvas.At(1, 2), kBlue);  // bottom row = stored row 0: 1, 0, 1
    EXPECT_EQ(canvas.At(2, 2), kRed);
    EXPECT_EQ(StretchDIBits(canvas.dc, 0, 0, 5, 4, 0, 0, 3, 2, rows, bmi, DIB_RGB_COLORS, SRCCOPY), 2);
    EXPECT_EQ(canvas.At(0, 0), kRed);
    EXPECT_EQ(canvas.At(0, 3), kBlue);
    info.header.biBitCount = 7;  // not a DIB layout
    EXPECT_EQ(SetDIBitsToDevice(canvas.dc, 0, 0, 3, 2, 0, 0, 0, 2, rows, bmi, DIB_RGB_COLORS), 0);
}

TEST(Gdi, TextSitsOnItsBaselineWithTheReportedExtents) {
    Canvas canvas(200, 60);
    LOGFONTA lf{};
    lf.lfHeight = -20;
    lstrcpynA(lf.lfFaceName, "DejaVu Sans", 32);
    HFONT font = CreateFontIndirectA(&lf);
    SelectObject(canvas.dc, font);
    SIZE extent;
    ASSERT_TRUE(GetTextExtentPoint32A(canvas.dc, "HHHH", 4, &extent));
    TEXTMETRICA tm;
    ASSERT_TRUE(GetTextMetricsA(canvas.dc, &tm));
    EXPECT_EQ(extent.cy, tm.tmHeight);
    EXPECT_GT(tm.tmAscent, 14);
    EXPECT_GT(extent.cx, 4 * 10);
    EXPECT_LT(extent.cx, 4 * 20);
    SetBkMode(canvas.dc, TRANSPARENT);
    SetTextColor(canvas.dc, kRed);
    SetTextAlign(canvas.dc, TA_BASELINE);
    TextOutA(canvas.dc, 10, 40, "HHHH", 4);
    // 'H' stands on the baseline: ink on row 39, none on row 40; its top is about
    // 0.73 em above the baseline (DejaVu's cap height).
    int top = 60, bottom = -1, left = 200, right = -1;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x)
            if (canvas.At(x, y) == kRed) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
    EXPECT_EQ(bottom, 39);
    EXPECT_NEAR(40 - top, 15, 1);
    EXPECT_GE(left, 10);
    EXPECT_LE(right, 10 + extent.cx);
    EXPECT_GT(right, 10 + extent.cx - 6);
    // DT_CALCRECT reports the same extent; drawing fills the cell's background when opaque.
    RECT r{5, 5, 5, 5};
    EXPECT_EQ(DrawTextA(canvas.dc, "HHHH", -1, &r, DT_CALCRECT | DT_SINGLELINE), extent.cy);
    EXPECT_EQ(r.right - r.left, extent.cx);
    EXPECT_EQ(r.bottom - r.top, extent.cy);
    RECT two{0, 0, 1000, 0};
    EXPECT_EQ(DrawTextA(canvas.dc, "a\r\nb", -1, &two, DT_CALCRECT), 2 * extent.cy);
    SelectObject(canvas.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

TEST(Gdi, SaveAndRestoreBringBackObjectsModesAndClipping) {
    Canvas canvas(10, 10);
    HPEN red = CreatePen(PS_SOLID, 1, kRed);
    SelectObject(canvas.dc, red);
    SetBkMode(canvas.dc, TRANSPARENT);
    int level = SaveDC(canvas.dc);
    EXPECT_EQ(level, 1);
    HPEN blue = CreatePen(PS_SOLID, 1, kBlue);
    SelectObject(canvas.dc, blue);
    SetBkMode(canvas.dc, OPAQUE);
    SetMapMode(canvas.dc, MM_ANISOTROPIC);
    SetWindowExtEx(canvas.dc, 1, 1, nullptr);
    SetViewportExtEx(canvas.dc, 2, 2, nullptr);
    SetViewportOrgEx(canvas.dc, 1, 0, nullptr);
    IntersectClipRect(canvas.dc, 0, 0, 2, 2);
    // A logical unit is 2 x 2 pixels here, shifted one pixel to the right.
    POINT p{3, 2};
    LPtoDP(canvas.dc, &p, 1);
    EXPECT_EQ(p.x, 7);
    EXPECT_EQ(p.y, 4);
    // The selected pen is held: it cannot be deleted while the DC or a saved state has it.
    EXPECT_EQ(DeleteObject(red), 0);
    EXPECT_EQ(RestoreDC(canvas.dc, -1), 1);
    EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_PEN), red);
    EXPECT_EQ(GetBkMode(canvas.dc), TRANSPARENT);
    EXPECT_EQ(GetMapMode(canvas.dc), MM_TEXT);
    RECT box;
    EXPECT_EQ(GetClipBox(canvas.dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.right, 10);
    EXPECT_EQ(RestoreDC(canvas.dc, -1), 0);  // nothing saved any more
    EXPECT_EQ(DeleteObject(blue), 1);
    SelectObject(canvas.dc, GetStockObject(BLACK_PEN));
    EXPECT_EQ(DeleteObject(red), 1);
    // Stock objects survive a DeleteObject.
    EXPECT_EQ(DeleteObject(GetStockObject(NULL_BRUSH)), 1);
    EXPECT_EQ(GetObjectType(GetStockObject(NULL_BRUSH)), OBJ_BRUSH);
}

TEST(Gdi, ScreenAndPrinterContextsReportTheirResolution) {
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
    EXPECT_EQ(GetDeviceCaps(screen, TECHNOLOGY), DT_RASDISPLAY);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    HDC printer = CreatePrinterDC(850, 1100, 100);
    EXPECT_EQ(GetDeviceCaps(printer, LOGPIXELSX), 100);
    EXPECT_EQ(GetDeviceCaps(printer, HORZRES), 850);
    EXPECT_EQ(GetDeviceCaps(printer, TECHNOLOGY), DT_RASPRINTER);
    // One hundredth of an inch is one printer dot in MM_LOENGLISH; y points up.
    SetMapMode(printer, MM_LOENGLISH);
    POINT p{100, -200};
    LPtoDP(printer, &p, 1);
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 200);
    EXPECT_EQ(DeleteDC(printer), 1);
    EXPECT_EQ(CreatePrinterDC(0, 10, 96), nullptr);
}

TEST(Gdi, OnlyDeviceContextsNotYetFreedAreLive) {
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HDC printer = CreatePrinterDC(10, 10, 96);
    for (HDC dc : {screen, memory, printer}) EXPECT_TRUE(IsLiveDC(dc));
    EXPECT_FALSE(IsLiveDC(nullptr));
    HPEN pen = CreatePen(PS_SOLID, 1, 0);
    EXPECT_FALSE(IsLiveDC(reinterpret_cast<HDC>(pen)));
    DeleteObject(pen);
    ReleaseDC(nullptr, screen);
    DeleteDC(memory);
    DeleteDC(printer);
    for (HDC dc : {screen, memory, printer}) EXPECT_FALSE(IsLiveDC(dc));
}

TEST(Gdi, AntialiasedEdgesBlendWhereAliasedOnesDoNot) {
    for (bool aa : {false, true}) {
        Canvas canvas(20, 20);
        SetDCAntialias(canvas.dc, aa);
        HBRUSH brush = CreateSolidBrush(RGB(0, 0, 0));
        SelectObject(canvas.dc, brush);
        SelectObject(canvas.dc, GetStockObject(NULL_PEN));
        Ellipse(canvas.dc, 2, 2, 18, 18);
        int partial = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                COLORREF c = canvas.At(x, y);
                partial += c != kWhite && c != RGB(0, 0, 0);
            }
        if (aa)
            EXPECT_GT(partial, 10);
        else
            EXPECT_EQ(partial, 0);
        SelectObject(canvas.dc, GetStockObject(WHITE_BRUSH));
        DeleteObject(brush);
    }
}

TEST(Gdi, HatchBrushesShowTheBackgroundOnlyWhenOpaque) {
    for (int mode : {TRANSPARENT, OPAQUE}) {
        Canvas canvas(8, 8);
        HBRUSH hatch = CreateHatchBrush(HS_HORIZONTAL, kRed);
        SetBkColor(canvas.dc, kBlue);
        SetBkMode(canvas.dc, mode);
        SelectObject(canvas.dc, hatch);
        SelectObject(canvas.dc, GetStockObject(NULL_PEN));
        Rectangle(canvas.dc, 0, 0, 9, 9);
        EXPECT_EQ(canvas.Count(kRed), 8);
        EXPECT_EQ(canvas.Count(kBlue), mode == OPAQUE ? 56 : 0);
        SelectObject(canvas.dc, GetStockObject(WHITE_BRUSH));
        DeleteObject(hatch);
    }
}

TEST(Gdi, ArcsRunCounterClockwiseFromTheStartRadial) {
    // From the right end of the horizontal diameter to the top of the circle:
    // counter-clockwise on the screen is the upper right quarter.
    for (int direction : {AD_COUNTERCLOCKWISE, AD_CLOCKWISE}) {
        Canvas canvas(22, 22);
        HPEN pen = CreatePen(PS_SOLID, 1, kRed);
        SelectObject(canvas.dc, pen);
        SetArcDirection(canvas.dc, direction);
        Arc(canvas.dc, 1, 1, 21, 21, 21, 11, 11, 1);
        int upperRight = 0, elsewhere = 0;
        for (int y = 0; y < 22; ++y)
            for (int x = 0; x < 22; ++x)
                if (canvas.At(x, y) == kRed) (x >= 10 && y <= 11 ? upperRight : elsewhere)++;
        if (direction == AD_COUNTERCLOCKWISE) {
            EXPECT_GT(upperRight, 10);
            EXPECT_LE(elsewhere, 2);
        } else {
            EXPECT_GT(elsewhere, 3 * upperRight);
        }
        SelectObject(canvas.dc, GetStockObject(BLACK_PEN));
        DeleteObject(pen);
    }
}

TEST(Gdi, DibRowsComeBackAsTheyWereDrawn) {
    Canvas canvas(3, 2, true);
    SetPixel(canvas.dc, 0, 0, kRed);
    SetPixel(canvas.dc, 2, 1, kBlue);
    BITMAPINFO info{};
    ASSERT_EQ(GetDIBits(canvas.dc, canvas.bitmap, 0, 2, nullptr, &info, DIB_RGB_COLORS), 1);
    EXPECT_EQ(info.bmiHeader.biHeight, 2);  // bottom-up like the bitmap
    uint32_t rows[6] = {};
    EXPECT_EQ(GetDIBits(canvas.dc, canvas.bitmap, 0, 2, rows, &info, DIB_RGB_COLORS), 2);
    EXPECT_EQ(rows[2], 0x000000FFu);  // stored row 0 is the lower row
    EXPECT_EQ(rows[3], 0x00FF0000u);
    // PatBlt with the selected brush.
    HBRUSH brush = CreateSolidBrush(kBlue);
    SelectObject(canvas.dc, brush);
    EXPECT_TRUE(PatBlt(canvas.dc, 0, 0, 3, 1, PATCOPY));
    EXPECT_EQ(canvas.At(1, 0), kBlue);
    EXPECT_FALSE(PatBlt(canvas.dc, 0, 0, 1, 1, SRCCOPY));  // needs a source
    SelectObject(canvas.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(brush);
}
