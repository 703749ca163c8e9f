// The image drawer and the anti-aliased drawer, checked by the pixels they leave
// on memory device contexts.

#include "image/img_drawer.h"

#include <cairo.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "image/img_drawer_aa.h"
#include "image/tests/draw_library_preload.h"
#include "image/qor_img.h"
#include "objects/clip_region_object.h"
#include "platform/tests/drawing_canvas.h"
#include "platform/tests/run_again.h"
#include "platform/tests/scratch_folder.h"

namespace QOR {
namespace {

namespace P = Platform;
using P::RGB;
using P::TestCanvas;


// White is also what a TestCanvas holds before anything is drawn: two tests below skip Fill and
// expect kWhite around their image.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kGreen = RGB(0, 200, 0);

// A 24-bit image whose pixel (x, y) is colour(x, y).
void Make24(CQORImg& image, int width, int height, const std::function<COLORREF(int, int)>& colour) {
    // ASSERT_EQ returns from this helper only. After a failed Create the calling test runs on and
    // fails at its pixel checks.
    ASSERT_EQ(image.Create(width, height, 24), 1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.SetPixelRGB(x, y, colour(x, y));
}

// Colours that tell a pixel's position.
COLORREF PositionColour(int x, int y) { return RGB(x * 9 + 3, y * 9 + 5, 77); }

// RECT's right and bottom are exclusive, so {0, 0, width, height} covers the canvas to its last
// row and column. The brush belongs to this function and is deleted once the fill is done.
void Fill(TestCanvas& canvas, COLORREF colour) {
    P::HBRUSH brush = P::CreateSolidBrush(colour);
    RECT all{0, 0, canvas.width, canvas.height};
    P::FillRect(canvas.dc, &all, brush);
    P::DeleteObject(brush);
}

// The channels are compared one by one because a COLORREF packs them into one number: a difference
// of 1 in blue alone would be 65536 between the packed values.
bool Near(COLORREF a, COLORREF b, int tolerance) {
    return std::abs(P::GetRValue(a) - P::GetRValue(b)) <= tolerance &&
           std::abs(P::GetGValue(a) - P::GetGValue(b)) <= tolerance &&
           std::abs(P::GetBValue(a) - P::GetBValue(b)) <= tolerance;
}

// Every canvas pixel: inside {x, y, w, h} expect(x', y') of the offsets, else
// outside; each channel within tolerance.
void ExpectArea(const TestCanvas& canvas, int x, int y, int w, int h, const std::function<COLORREF(int, int)>& expect,
                COLORREF outside, const char* what, int tolerance = 0) {
    // The count goes up only for a mismatch, since wrong++ stands behind the &&. The first five
    // bad pixels are printed, the others are just counted, and the check after the loops reports
    // the total.
    int wrong = 0;
    for (int j = 0; j < canvas.height; ++j)
        for (int i = 0; i < canvas.width; ++i) {
            // The area is half-open: x = 2 and w = 7 cover the columns 2 to 8. expect is called
            // only for pixels inside it, so it need not handle offsets outside 0..w-1 and 0..h-1.
            bool in = i >= x && i < x + w && j >= y && j < y + h;
            COLORREF want = in ? expect(i - x, j - y) : outside;
            if (!Near(canvas.At(i, j), want, tolerance) && wrong++ < 5)
                ADD_FAILURE() << what << ": pixel " << i << "," << j << " is " << std::hex << canvas.At(i, j)
                              << " not " << want;
        }
    EXPECT_EQ(wrong, 0) << what;
}

// One setting of the two switches that UsePath copies into a drawer. The name goes into the
// failure trace to tell which setting was running.
struct DrawPath {
    int useCache;
    int useDrawDib;
    const char* name;
};
// The four combinations of the two switches. Tests that loop over them expect the same pixels from
// each, so a difference between the paths shows up as a failure under that path's name.
const DrawPath kPaths[] = {
    {1, 1, "cached DIB through DrawDib"},
    {1, 0, "cached device bitmap"},
    {0, 1, "DIB through DrawDib without cache"},
    {0, 0, "device kernels"},
};

// Sets an image up for one path. With fillBackground at 0 the pixels around the drawn area must
// keep the canvas colour, which ExpectArea checks.
void UsePath(CQORImg& image, const DrawPath& path) {
    CQORImgDrawer& drawer = image.GetDrawer();
    drawer.useCache = path.useCache;
    drawer.useDrawDib = path.useDrawDib;
    drawer.fillBackground = 0;
    // The same image goes through the paths one after another. What an earlier path cached has to
    // go first, or the next one could be drawn from it and prove nothing about its own code.
    image.GetDrawer().FreeCache();
}

// Each bit depth builds an image and an expect function giving the colour of a source position.
// The four paths then draw that image whole and in part and are held to the same function.
TEST(ImgDrawer, DrawsAtOneToOneOnEveryPath) {
    for (int bits : {24, 8, 1}) {
        CQORImg image;
        // This image serves the 24-bit round. The 8-bit and 1-bit rounds call Create again on the
        // same object and fill it anew.
        Make24(image, 7, 5, PositionColour);
        std::function<COLORREF(int, int)> expect = PositionColour;
        if (bits == 8) {
            ASSERT_EQ(image.Create(7, 5, 8), 1);
            image.GetPalette().SetDefaultForBitDepth(8);
            // The index x * 30 + y runs from 0 to 6 * 30 + 4 = 184, so it fits a byte, and as y
            // stays below 30 no two pixels share an index.
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 7; ++x) image.SetPixelIndex(x, y, static_cast<unsigned char>(x * 30 + y));
            // The lambda holds the image by reference and reads the palette when pixels are
            // compared. The image must therefore outlive expect, which holds within one round of
            // the loop.
            expect = [&image](int x, int y) {
                RGBQUAD e = image.GetPalette().GetEntries()[x * 30 + y];
                return RGB(e.rgbRed, e.rgbGreen, e.rgbBlue);
            };
        } else if (bits == 1) {
            ASSERT_EQ(image.Create(7, 5, 1), 1);
            image.GetPalette().SetBlackWhite();
            // Bits are only ever set here, so the black pixels rely on Create leaving the rows
            // zeroed. The leftmost pixel is the highest bit: in row 0 the pixels 0, 3 and 6 are
            // set, which makes 0x80 | 0x10 | 0x02 = 0x92.
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 7; ++x)
                    if ((x + y) % 3 == 0) image.GetLine(y)[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
            expect = [](int x, int y) { return (x + y) % 3 == 0 ? kWhite : RGB(0, 0, 0); };
        }
        for (const DrawPath& path : kPaths) {
            SCOPED_TRACE(testing::Message() << bits << " bits, " << path.name);
            TestCanvas canvas(12, 10);
            Fill(canvas, kGreen);
            UsePath(image, path);
            // DrawToDC takes the edges of a rectangle, with right and bottom included: 2 to 8 is 7
            // columns and 3 to 7 is 5 rows, exactly the image. Draw and DrawRegionToDC take a
            // width and a height instead.
            image.GetDrawer().DrawToDC(canvas.dc, 2, 3, 8, 7, 5, nullptr);
            ExpectArea(canvas, 2, 3, 7, 5, expect, kGreen, "1:1");

            // A part of the image, from the top-down source position (2, 1).
            Fill(canvas, kGreen);
            // Source row 1 with height 2 has to give the image rows 1 and 2. Counted from the
            // bottom of the 5 rows, the same numbers would give rows 2 and 3, and the comparison
            // would fail.
            EXPECT_EQ(image.GetDrawer().DrawRegionToDC(canvas.dc, 4, 4, 3, 2, 5, 2, 1, 3, 2), 1);
            ExpectArea(canvas, 4, 4, 3, 2, [&](int x, int y) { return expect(x + 2, y + 1); }, kGreen, "part");
        }
    }
}

// The tolerance stays 0 here, so a path that mixes neighbouring pixels while scaling fails. Only
// whole-pixel picking inside the 2 x 2 blocks passes.
TEST(ImgDrawer, StretchesUpAndDown) {
    CQORImg image;
    // 2 x 2 blocks of one colour, so that any nearest pixel of a block is right.
    Make24(image, 8, 6, [](int x, int y) { return PositionColour(x / 2, y / 2); });
    for (const DrawPath& path : kPaths) {
        SCOPED_TRACE(path.name);
        UsePath(image, path);
        TestCanvas canvas(20, 16);
        Fill(canvas, kGreen);
        // A source size of -1 stands for the whole image. 8 x 6 pixels go to 16 x 12, so a block
        // of 2 x 2 grows to 4 x 4 and the expected block number is x / 4, y / 4.
        image.GetDrawer().Draw(canvas.dc, 1, 2, 16, 12, 0, 0, -1, -1, 0);
        ExpectArea(canvas, 1, 2, 16, 12, [](int x, int y) { return PositionColour(x / 4, y / 4); }, kGreen, "up");

        Fill(canvas, kGreen);
        // Halving the size leaves one pixel for each block, so destination pixel (x, y) is simply
        // block (x, y).
        image.GetDrawer().Draw(canvas.dc, 3, 1, 4, 3, 0, 0, -1, -1, 0);
        ExpectArea(canvas, 3, 1, 4, 3, PositionColour, kGreen, "down");

        // Nothing for an empty source; a source beyond the image is cut to it.
        Fill(canvas, kGreen);
        // The source width is 0 while its height is 3, so one empty side is enough for nothing to
        // be drawn. All 320 canvas pixels stay green, which is why the next draw needs no new
        // Fill.
        image.GetDrawer().Draw(canvas.dc, 0, 0, 4, 4, 0, 0, 0, 3, 0);
        EXPECT_EQ(canvas.Count(kGreen), 20 * 16);
        // From (6, 4) the 8 x 6 image has only 2 x 2 pixels left, and they form block (3, 2). Had
        // the 50 x 50 request been scaled uncut, the four destination pixels would not all show
        // that block.
        image.GetDrawer().Draw(canvas.dc, 0, 0, 2, 2, 6, 4, 50, 50, 0);
        ExpectArea(canvas, 0, 0, 2, 2, [](int, int) { return PositionColour(3, 2); }, kGreen, "cut source");
    }
}

TEST(ImgDrawer, TransparentColourLeavesTheBackground) {
    // PositionColour has 77 in blue throughout, so no ordinary pixel can equal this key. The holes
    // are exactly the two diagonals.
    const COLORREF key = RGB(255, 0, 255);
    CQORImg image;
    Make24(image, 6, 6, [&](int x, int y) { return x == y || x == 5 - y ? key : PositionColour(x, y); });
    image.SetTransparentColor(key);
    CQORImgDrawer& drawer = image.GetDrawer();
    drawer.drawMode = kDrawModeTransparent;
    drawer.useDrawDib = 0;
    auto expect = [&](int x, int y) { return x == y || x == 5 - y ? kGreen : PositionColour(x, y); };
    TestCanvas canvas(16, 16);
    Fill(canvas, kGreen);
    drawer.DrawToDC(canvas.dc, 1, 1, 6, 6, 5, nullptr);
    ExpectArea(canvas, 1, 1, 6, 6, expect, kGreen, "1:1");

    Fill(canvas, kGreen);
    // Each source pixel becomes a 2 x 2 block, and the match must be exact. A trace of the key
    // colour around the holes, or a mask scaled differently from the colours, would show.
    drawer.Draw(canvas.dc, 2, 2, 12, 12, 0, 0, -1, -1, 0);
    ExpectArea(canvas, 2, 2, 12, 12, [&](int x, int y) { return expect(x / 2, y / 2); }, kGreen, "stretched");

    // A part drawn unscaled covers only its destination.
    Fill(canvas, kGreen);
    // The part takes columns 2 to 4 of rows 3 and 4. The diagonals cross it at (2, 3), (3, 3) and
    // (4, 4), so the canvas pixels (8, 8), (9, 8) and (10, 9) must stay green.
    drawer.DrawRegionToDC(canvas.dc, 8, 8, 3, 2, 5, 2, 3, 3, 2);
    ExpectArea(canvas, 8, 8, 3, 2, [&](int x, int y) { return expect(x + 2, y + 3); }, kGreen, "part");

    // An 8-bit image keys on the colour of palette entry transparentColor.
    CQORImg indexed;
    ASSERT_EQ(indexed.Create(4, 1, 8), 1);
    indexed.GetPalette().SetGrayRamp();
    // The pixels hold the indexes 2, 3, 4 and 5. On the grey ramp entry n is the grey n, so keying
    // on index 3 opens only pixel 1, while its neighbours show RGB(2, 2, 2) and RGB(4, 4, 4).
    for (int x = 0; x < 4; ++x) indexed.SetPixelIndex(x, 0, static_cast<unsigned char>(x + 2));
    indexed.SetTransparentColor(3);
    indexed.GetDrawer().drawMode = kDrawModeTransparent;
    indexed.GetDrawer().useDrawDib = 0;
    Fill(canvas, kGreen);
    indexed.GetDrawer().Draw(canvas.dc, 0, 0, 4, 1, 0, 0, -1, -1, 0);
    EXPECT_EQ(canvas.At(0, 0), RGB(2, 2, 2));
    EXPECT_EQ(canvas.At(1, 0), kGreen);
    EXPECT_EQ(canvas.At(2, 0), RGB(4, 4, 4));
}

// The weighted mean of two channel values, with 127 added so that the division rounds to nearest.
// Alpha 255 returns the source exactly and alpha 0 the destination. For source 32, destination 200
// and alpha 127 it is (4064 + 25600 + 127) / 255 = 116.
int BlendChannel(int source, int destination, int alpha) {
    return (source * alpha + destination * (255 - alpha) + 127) / 255;
}

TEST(ImgDrawer, OpacityBlendsOverTheBackground) {
    CQORImg image;
    Make24(image, 5, 4, PositionColour);
    CQORImgDrawer& drawer = image.GetDrawer();
    drawer.drawMode = kDrawModeAlphaBlend;
    drawer.useDrawDib = 0;
    struct Case {
        double opacity;
        int alpha;
    };
    // Opacity is a percentage turned into an alpha of 0 to 255 with the fraction dropped: 50 gives
    // 127.5, hence 127. Values outside 0 to 100 are cut to the range, so 150 acts as 100 and -20
    // as 0.
    for (Case c : {Case{50, 127}, Case{150, 255}, Case{-20, 0}, Case{100, 255}}) {
        SCOPED_TRACE(c.opacity);
        drawer.SetOpacity(c.opacity);
        image.GetDrawer().FreeCache();
        for (int scale : {1, 2}) {
            TestCanvas canvas(14, 12);
            Fill(canvas, kGreen);
            drawer.Draw(canvas.dc, 1, 1, 5 * scale, 4 * scale, 0, 0, -1, -1, 0);
            // The background is kGreen, so the destination channels of the blend are 0, 200 and 0.
            // The tolerance of 1 leaves room for a blend that rounds differently from
            // BlendChannel.
            ExpectArea(canvas, 1, 1, 5 * scale, 4 * scale,
                       [&](int x, int y) {
                           COLORREF s = PositionColour(x / scale, y / scale);
                           return RGB(BlendChannel(P::GetRValue(s), 0, c.alpha),
                                      BlendChannel(P::GetGValue(s), 200, c.alpha),
                                      BlendChannel(P::GetBValue(s), 0, c.alpha));
                       },
                       kGreen, "blend", 1);
        }
    }
}

TEST(ImgDrawer, AlphaMaskOfA32BitImage) {
    // The fourth byte of a 32-bit pixel is its transparency: 0 opaque, 255 clear.
    const int transparency[4] = {0, 255, 128, 64};
    CQORImg image;
    ASSERT_EQ(image.Create(4, 1, 32), 1);
    for (int x = 0; x < 4; ++x) {
        // The bytes lie in the order red, green, blue, transparency, as the expected channels
        // below show: 200 must arrive as red and 40 as blue.
        BYTE* p = image.GetLine(0) + x * 4;
        p[0] = 200;
        p[1] = 100;
        p[2] = 40;
        p[3] = static_cast<BYTE>(transparency[x]);
    }
    CQORImgDrawer& drawer = image.GetDrawer();
    drawer.drawMode = kDrawModeAlphaBlend;
    drawer.useDrawDib = 0;
    for (double opacity : {100.0, 50.0}) {
        drawer.SetOpacity(opacity);
        drawer.FreeCache();
        TestCanvas canvas(4, 1);
        Fill(canvas, kGreen);
        drawer.Draw(canvas.dc, 0, 0, 4, 1, 0, 0, -1, -1, 0);
        int constant = static_cast<int>(opacity * 255 / 100);
        for (int x = 0; x < 4; ++x) {
            // The pixel's own alpha and the constant one multiply. At opacity 50 the constant is
            // 127, so transparency 128 gives 127 * 127 / 255 = 63, and red 200 over 0 comes out as
            // 49. Two roundings in a row are why the tolerance is 2.
            int alpha = (255 - transparency[x]) * constant / 255;
            COLORREF p = canvas.At(x, 0);
            SCOPED_TRACE(testing::Message() << "opacity " << opacity << ", pixel " << x);
            EXPECT_NEAR(P::GetRValue(p), BlendChannel(200, 0, alpha), 2);
            EXPECT_NEAR(P::GetGValue(p), BlendChannel(100, 200, alpha), 2);
            EXPECT_NEAR(P::GetBValue(p), BlendChannel(40, 0, alpha), 2);
        }
    }
    EXPECT_EQ(image.GetBitsPerPixel(), 32);
    // Byte 7 is the transparency of pixel 1. Turning transparency into alpha, or applying the
    // opacity, must happen on a copy: done in place, this 255 would change and the second opacity
    // would start from altered pixels.
    EXPECT_EQ(image.GetLine(0)[7], 255);
}

// Without MSIMG32.DLL's blend (the search finds a file that is no library, or a
// library without AlphaBlend, along LD_LIBRARY_PATH of a new process) the two
// blending tests above still draw what they expect: through the drawing layer's
// own blend.
TEST(ImgDrawer, BlendsWithoutItsLibrary) {
    ScratchFolder folder;
    const std::string planted = folder / "MSIMG32.DLL";
    // The two ways in which the library can fail: the file does not load, or it loads and lacks
    // the function. Both write to the same path, so the copy has to overwrite what the first kind
    // left there.
    const struct {
        const char* what;
        std::function<void()> plant;
    } kinds[] = {
        {"no library", [&] { std::ofstream(planted) << "not a library"; }},
        {"a library without AlphaBlend",
         [&] {
             std::filesystem::copy_file(TINDRAVEL_BINARY_DIR "/bin/MSVFW32.DLL", planted,
                                        std::filesystem::copy_options::overwrite_existing);
         }},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.what);
        kind.plant();
        // The filter names the two tests as text, so renaming either of them has to be repeated
        // here.
        const std::string output = Testing::RunTestsAgain(
            "ImgDrawer.OpacityBlendsOverTheBackground:ImgDrawer.AlphaMaskOfA32BitImage",
            {{"LD_LIBRARY_PATH", folder.Path()}});
        // The count matters as well as the pass: a filter that matches no test would also end with
        // success, but not with "2 tests". The exit code is checked separately because a process
        // can still fail after it has printed its summary.
        EXPECT_NE(output.find("[  PASSED  ] 2 tests."), std::string::npos) << output;
        EXPECT_NE(output.find("exit=0"), std::string::npos) << output;
    }
}

TEST(ImgDrawer, ClipsToTheRectangle) {
    CQORImg image;
    Make24(image, 30, 30, PositionColour);
    CQORImgDrawer& drawer = image.GetDrawer();
    drawer.backColor = RGB(10, 20, 30);
    TestCanvas canvas(40, 40);
    Fill(canvas, kGreen);
    // Unstretched, centred (alignment 4) in a 10 x 10 rectangle: only the rectangle changes.
    drawer.alignment = 4;
    // The 30 x 30 image centred on a rectangle of 10 x 10 at (5, 5) starts at 5 + (10 - 30) / 2 =
    // -5. Canvas pixel (5, 5) therefore shows image pixel (10, 10), and clipping hides the rest.
    drawer.DrawToDC(canvas.dc, 5, 5, 14, 14, 5, nullptr);
    ExpectArea(canvas, 5, 5, 10, 10, [](int x, int y) { return PositionColour(x + 10, y + 10); }, kGreen, "clipped");

    // A caller's clip object narrows it further.
    Fill(canvas, kGreen);
    CQORPtr<IQORClipRegionHierarchySp> clip = CClipRegionHierarchySp::Create();
    RECT left{0, 0, 10, 40};
    // The pushed rectangle ends before column 10, so together with the drawing rectangle it leaves
    // the columns 5 to 9. Every Push needs its Pop: the canvas is filled and drawn on again below
    // and must be free of this clip by then.
    clip->PushRect(canvas.dc, &left, P::WINDING, P::RGN_COPY);
    drawer.DrawToDC(canvas.dc, 5, 5, 14, 14, 5, clip.Get());
    clip->Pop(canvas.dc);
    ExpectArea(canvas, 5, 5, 5, 10, [](int x, int y) { return PositionColour(x + 10, y + 10); }, kGreen, "narrowed");

    // Without clipping the whole image shows.
    Fill(canvas, kGreen);
    drawer.SetIgnoreClipping(1);
    drawer.DrawToDC(canvas.dc, 5, 5, 14, 14, 5, nullptr);
    // The image still starts at -5, so canvas (0, 0) shows image pixel (5, 5). Its last pixel (29,
    // 29) lands on (24, 24), and (25, 25) lies just beyond it.
    EXPECT_EQ(canvas.At(0, 0), PositionColour(5, 5));
    EXPECT_EQ(canvas.At(24, 24), PositionColour(29, 29));
    EXPECT_EQ(canvas.At(25, 25), kGreen);
    drawer.SetIgnoreClipping(0);

    // Stretched to fill (proportionally) with the background around it.
    Fill(canvas, kGreen);
    drawer.stretchMode = 3;
    drawer.proportional = 1;
    // The rectangle is 40 x 20, so keeping the proportions makes the square image 20 x 20, centred
    // on columns 10 to 29. Column 20 is 10 columns into it, at 1.5 source pixels each, hence
    // source column 15. Row 20 is below the rectangle.
    drawer.DrawToDCWithView(canvas.dc, 0, 0, 39, 19, 5, 1, 4, 3, nullptr);
    EXPECT_EQ(canvas.At(0, 0), RGB(10, 20, 30));
    EXPECT_EQ(canvas.At(39, 19), RGB(10, 20, 30));
    EXPECT_EQ(canvas.At(20, 0), PositionColour(15, 0));
    EXPECT_EQ(canvas.At(20, 20), kGreen);
}

TEST(ImgDrawer, NaturalSizeFollowsTheDeviceResolution) {
    CQORImg image;
    Make24(image, 100, 50, [](int, int) { return RGB(1, 2, 3); });
    image.SetDpiX(96);
    image.SetDpiY(96);
    HDC printer = P::CreatePrinterDC(300, 200, 192);
    image.GetDrawer().backColor = RGB(9, 9, 9);
    // With -1 for right and bottom the size follows from the resolutions: a 96 dpi image on a 192
    // dpi device doubles to 200 x 100. From (10, 10) its last pixel is (209, 109).
    image.GetDrawer().DrawToDC(printer, 10, 10, -1, -1, 5, nullptr);
    EXPECT_EQ(P::GetPixel(printer, 10, 10), RGB(1, 2, 3));
    EXPECT_EQ(P::GetPixel(printer, 209, 109), RGB(1, 2, 3));
    // The background reaches one pixel further than the image, to 210, and the paper is untouched
    // from 211 on.
    EXPECT_EQ(P::GetPixel(printer, 210, 110), RGB(9, 9, 9));
    EXPECT_EQ(P::GetPixel(printer, 211, 110), kWhite);
    P::DeleteDC(printer);
}

TEST(ImgDrawer, CacheMemoryAndDevices) {
    CQORImg image;
    Make24(image, 100, 100, PositionColour);
    TestCanvas canvas(100, 100);
    image.GetDrawer().DrawToDC(canvas.dc, 0, 0, 99, 99, 5, nullptr);
    // The cached copy is 100 * 100 * 3 = 30000 bytes and the result is counted in millions of
    // bytes, hence 0.03. Rows of 300 bytes are already a multiple of four, so no padding adds to
    // it.
    EXPECT_DOUBLE_EQ(image.GetDrawCacheMemory(), 0.03);
    image.RefreshDrawCache(0, 0);
    EXPECT_DOUBLE_EQ(image.GetDrawCacheMemory(), 0.0);

    // A bitmap for a display, none for a printer (which still gets its pixels).
    image.GetDrawer().useDrawDib = 0;
    image.GetDrawer().DrawToDC(canvas.dc, 0, 0, 99, 99, 5, nullptr);
    // Only the presence of a bitmap is checked, not its size. This also gives the printer check
    // below its meaning, since the same settings do cache for a display.
    EXPECT_GT(image.GetDrawCacheMemory(), 0.0);
    image.GetDrawer().FreeCache();
    HDC printer = P::CreatePrinterDC(120, 120, 96);
    image.GetDrawer().DrawToDC(printer, 0, 0, 99, 99, 5, nullptr);
    EXPECT_DOUBLE_EQ(image.GetDrawCacheMemory(), 0.0);
    EXPECT_EQ(P::GetPixel(printer, 7, 3), PositionColour(7, 3));
    P::DeleteDC(printer);

    // Changed pixels free the cache, so the next paint shows them.
    image.GetDrawer().DrawToDC(canvas.dc, 0, 0, 99, 99, 5, nullptr);
    image.Invert();
    image.GetDrawer().DrawToDC(canvas.dc, 0, 0, 99, 99, 5, nullptr);
    COLORREF p = PositionColour(4, 4);
    EXPECT_EQ(canvas.At(4, 4), RGB(255 - P::GetRValue(p), 255 - P::GetGValue(p), 255 - P::GetBValue(p)));
}

TEST(ImgDrawer, DrawingNeverChangesTheImage) {
    CQORImg image;
    ASSERT_EQ(image.Create(4, 3, 48), 1);
    // Every byte is 0x80, so the 16-bit samples are 0x8080 in either byte order and come down to
    // 0x80. A flat picture also stays flat under smoothing, which lets the three modes share one
    // expected colour.
    for (int i = 0; i < image.GetImageSizeInBytes(); ++i) image.GetImageMemory()[i] = 0x80;
    for (int mode : {kDrawModeNormal, kDrawModeAntialias, kDrawModeAlphaBlend}) {
        TestCanvas canvas(10, 10);
        image.GetDrawer().drawMode = mode;
        image.GetDrawer().Draw(canvas.dc, 0, 0, 8, 6, 0, 0, -1, -1, 0);
        EXPECT_EQ(image.GetBitsPerPixel(), 48) << mode;
        EXPECT_EQ(canvas.At(1, 1), RGB(0x80, 0x80, 0x80)) << mode;
    }
}

TEST(ImgDrawer, ModeTwoFillsTheBackgroundOnly) {
    CQORImg image;
    Make24(image, 6, 6, PositionColour);
    image.GetDrawer().drawMode = kDrawModeNone;
    image.GetDrawer().backColor = RGB(1, 2, 3);
    TestCanvas canvas(10, 10);
    // The edges 0 to 5 are inclusive, so 6 x 6 = 36 pixels take the background colour and the
    // other 64 of the canvas stay white. No image pixel may appear among them.
    image.GetDrawer().DrawToDC(canvas.dc, 0, 0, 5, 5, 5, nullptr);
    EXPECT_EQ(canvas.Count(RGB(1, 2, 3)), 36);
    EXPECT_EQ(canvas.Count(kWhite), 64);
}

// A disk of radius r around (c, c) in a size x size picture, 1 bit, black on white.
void MakeDisk(CQORImg& image, int size, double c, double r) {
    ASSERT_EQ(image.Create(size, size, 1), 1);
    image.GetPalette().SetBlackWhite();
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Distances are measured from the pixel's centre, hence the 0.5. This matches Cairo's
            // coordinates, where whole numbers lie on pixel edges, so both disks sit in the same
            // place.
            double dx = x + 0.5 - c, dy = y + 0.5 - c;
            if (dx * dx + dy * dy > r * r) image.GetLine(y)[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
        }
}

// Cairo's anti-aliased rendering of the disk, grey levels of size x size pixels.
std::vector<int> CairoDisk(int size, double c, double r) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, size, size);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_arc(cr, c, c, r, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_destroy(cr);
    // Cairo may hold back drawing, so the surface has to be flushed before its memory is read.
    // That memory belongs to the surface, so the grey levels are copied out before the surface is
    // destroyed.
    cairo_surface_flush(surface);
    std::vector<int> grey(static_cast<size_t>(size) * size);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Rows are stepped by the stride Cairo reports, which need not equal the width in bytes.
    // Shifting by 8 picks green, which for a grey picture equals the other channels.
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            grey[static_cast<size_t>(y) * size + x] =
                (reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride)[x] >> 8) & 0xFF;
    cairo_surface_destroy(surface);
    return grey;
}

TEST(AntialiasedDrawer, EdgesMatchCairosRenderingOfTheShape) {
    CQORImg image;
    MakeDisk(image, 200, 100, 60);
    const int size = 50;
    // 200 pixels shrink to 50, a factor of 4, so the centre 100 becomes 25 and the radius 60
    // becomes 15.
    std::vector<int> reference = CairoDisk(size, 25, 15);
    image.GetDrawer().drawMode = kDrawModeAntialias;
    TestCanvas canvas(size, size);
    image.GetDrawer().Draw(canvas.dc, 0, 0, size, size, 0, 0, -1, -1, 0);
    int worst = 0, edges = 0;
    double total = 0;
    std::vector<int> drawn(reference.size());
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            COLORREF p = canvas.At(x, y);
            int v = P::GetGValue(p);
            EXPECT_EQ(P::GetRValue(p), v);
            drawn[static_cast<size_t>(y) * size + x] = v;
            int d = std::abs(v - reference[static_cast<size_t>(y) * size + x]);
            worst = std::max(worst, d);
            total += d;
            edges += v > 40 && v < 215;
        }
    // One pixel may be off by 40 levels because two filters can weigh an edge differently, while
    // the low mean keeps the whole picture close. The count of grey pixels rules out a hard-edged
    // disk, whose pixels are only black or white.
    EXPECT_LE(worst, 40);
    EXPECT_LT(total / (size * size), 3.0);
    EXPECT_GT(edges, 40);  // anti-aliased: grey levels along the whole rim
    EXPECT_EQ(image.GetBitsPerPixel(), 1);

    // Mode 3 keeps dark lines: never lighter than mode 1.
    image.GetDrawer().drawMode = kDrawModeAntialiasDarkLines;
    TestCanvas darker(size, size);
    image.GetDrawer().Draw(darker.dc, 0, 0, size, size, 0, 0, -1, -1, 0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) EXPECT_LE(P::GetGValue(darker.At(x, y)), drawn[static_cast<size_t>(y) * size + x]);

    // Smooth scaling of a 24-bit picture: a flat area stays flat, grey between.
    CQORImg colour;
    Make24(colour, 40, 40, [](int x, int) { return x < 20 ? RGB(0, 0, 0) : kWhite; });
    colour.GetDrawer().drawMode = kDrawModeSmoothScale;
    TestCanvas scaled(100, 10);
    // Scaling 40 columns to 100 moves the step from column 20 to column 50. The columns 10 and 90
    // are far enough away to stay pure, and column 50 sits on the step and must be a mix.
    colour.GetDrawer().Draw(scaled.dc, 0, 0, 100, 10, 0, 0, -1, -1, 0);
    EXPECT_EQ(scaled.At(10, 5), RGB(0, 0, 0));
    EXPECT_EQ(scaled.At(90, 5), kWhite);
    int g = P::GetGValue(scaled.At(50, 5));
    EXPECT_GT(g, 0);
    EXPECT_LT(g, 255);
}

TEST(AntialiasedDrawer, SmallDestinationsDrawPlainly) {
    CQORImg image;
    Make24(image, 2, 100, [](int x, int y) { return PositionColour(x, y % 20); });
    image.GetDrawer().drawMode = kDrawModeAntialias;
    image.GetDrawer().useDrawDib = 0;
    TestCanvas canvas(4, 100);
    // The destination is only 2 pixels wide, and at this size the anti-aliasing mode has to give
    // the exact source colours, so the tolerance stays 0. Taking y % 20 keeps green at 176 or
    // less.
    image.GetDrawer().Draw(canvas.dc, 0, 0, 2, 100, 0, 0, -1, -1, 0);
    ExpectArea(canvas, 0, 0, 2, 100, [](int x, int y) { return PositionColour(x, y % 20); }, kWhite, "plain");
}

}  // namespace
}  // namespace QOR

namespace QOR {
namespace {

TEST(AntialiasedDrawer, ErrorBoxIsAFramedPanel) {
    Platform::TestCanvas canvas(60, 40);
    CAntialiasRenderer::DrawErrorBox(canvas.dc, RECT{2, 2, 58, 38}, "Error");
    // The rectangle is 56 x 36. An outline one pixel thick has 2 * (56 + 36) - 4 = 180 pixels, so
    // asking for more than 184 red ones requires a thicker frame.
    EXPECT_GT(canvas.Count(Platform::RGB(255, 0, 0)), 2 * (56 + 36));
    EXPECT_EQ(canvas.At(50, 30), Platform::RGB(232, 232, 208));
    EXPECT_EQ(canvas.At(0, 0), Platform::RGB(255, 255, 255));
    EXPECT_GT(canvas.Count(Platform::RGB(0, 0, 0)), 5);  // the text
}

}  // namespace
}  // namespace QOR
