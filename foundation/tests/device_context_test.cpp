/*
 * Checks the device context wrapper, the text label and two numeric helpers by drawing on a small
 * canvas and reading pixels and DC state back. Labels are followed through their usual order:
 * Measure finds the text's size, AnchorRect shifts that rectangle around the anchor point, and
 * Draw paints into it. Several tests also check what is left behind: borrowed DCs stay open, owned
 * objects are released, and fonts, colours and modes selected for the work are put back.
 */
#include "foundation/device_context.h"

#include <gtest/gtest.h>

#include "foundation/gdi_object.h"
#include "platform/tests/drawing_canvas.h"

using namespace QOR;
namespace P = QOR::Platform;

namespace {
constexpr COLORREF kWhite = P::RGB(255, 255, 255);
}

TEST(DeviceContext, MarkersAreCirclesOfHalfTheDiameter) {
    struct Case {
        int diameter;
        int pixels;  // a radius r circle fills (2r - 1)^2 minus corners: no outline, one pixel smaller
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {4, 9}};
    for (const Case& c : cases) {
        P::TestCanvas canvas(12, 12);
        CDeviceContext dc(canvas.dc);
        // The colour carries a set top byte, yet plain red is counted below, so that byte must not
        // affect the painted pixels.
        dc.DrawMarker(5, 5, c.diameter, P::RGB(255, 0, 0) | 0xFF000000);
        EXPECT_EQ(canvas.Count(P::RGB(255, 0, 0)), c.pixels) << c.diameter;
        // Matches the red count, so no pixel may have a third colour, such as that of an outline.
        EXPECT_EQ(canvas.CountNot(kWhite), c.pixels) << c.diameter;
    }
}

TEST(DeviceContext, OwnsMemoryDCsAndBorrowsOthers) {
    P::TestCanvas canvas(4, 4);
    {
        CDeviceContext borrowed(canvas.dc);
        EXPECT_EQ(borrowed.IsOwned(), 0);
    }
    EXPECT_EQ(P::GetDeviceCaps(canvas.dc, P::HORZRES), 4);  // still open
    int live = P::GetLiveGdiObjectCount();
    {
        CDeviceContext memory;
        EXPECT_NE(memory.CreateCompatible(canvas.dc), nullptr);
        EXPECT_EQ(memory.IsOwned(), 1);
        // The test never deletes this brush; the wrapper has to, or the live count after the block
        // would be one too high.
        memory.SetOwnedObject(P::CreateSolidBrush(0));
        // The cast selects the window constructor, and a null window stands for the whole screen.
        CDeviceContext screen(static_cast<HWND>(nullptr));
        EXPECT_EQ(P::GetDeviceCaps(screen.GetHDC(), P::LOGPIXELSX), 96);
        int level = memory.SaveDC();
        EXPECT_EQ(memory.RestoreDC(level), 1);
    }
    EXPECT_EQ(P::GetLiveGdiObjectCount(), live);
}

TEST(DeviceContext, TextExtentOnAScreenDCWhenNoneIsHeld) {
    CFont font;
    ASSERT_EQ(font.CreatePointFont(100, "DejaVu Sans", nullptr), 1);
    CDeviceContext none;
    SIZE withoutDC = none.GetTextExtent(String("Width"), font.GetHandle());
    P::TestCanvas canvas(4, 4);
    SIZE onCanvas = CDeviceContext::GetTextExtentOnDC(canvas.dc, String("Width"), font.GetHandle());
    EXPECT_GT(withoutDC.cx, 20);
    EXPECT_EQ(withoutDC.cx, onCanvas.cx);
    EXPECT_EQ(withoutDC.cy, onCanvas.cy);
    // The selection is undone.
    EXPECT_NE(P::GetCurrentObject(canvas.dc, P::OBJ_FONT), font.GetHandle());
}

// The anchor counts down the columns: anchor / 3 is the column and anchor % 3 the row. Each column
// step shifts the 40 x 16 rectangle left by 20 and each row step up by 8, so 4 gives (80, 92) and
// 2 gives (100, 84). Values outside 0 to 8, here 9 and -1, leave it in place.
TEST(DeviceContext, TextLabelAnchorsAndFormats) {
    struct Case {
        int anchor;
        RECT moved;
    } cases[] = {{0, {100, 100, 140, 116}}, {4, {80, 92, 120, 108}}, {8, {60, 84, 100, 100}},
                 {2, {100, 84, 140, 100}},  {9, {100, 100, 140, 116}}, {-1, {100, 100, 140, 116}}};
    for (const Case& c : cases) {
        CTextLabel label(String("x"), nullptr, 0, c.anchor, 0);
        RECT r{100, 100, 140, 116};
        label.AnchorRect(&r);
        EXPECT_EQ(r.left, c.moved.left) << c.anchor;
        EXPECT_EQ(r.top, c.moved.top) << c.anchor;
        EXPECT_EQ(r.right, c.moved.right) << c.anchor;
        EXPECT_EQ(r.bottom, c.moved.bottom) << c.anchor;
    }
    CTextLabel single(String("one"), nullptr, 0, 0, 0);
    EXPECT_EQ(single.GetDrawTextFormat(), P::DT_LEFT | P::DT_SINGLELINE);
    CTextLabel twoLines(String("one\ntwo"), nullptr, 0, 5, 0);
    EXPECT_EQ(twoLines.IsMultiLine(), 1);
    twoLines.SetWordBreak(1);
    // The format stays left-aligned although anchor 5 is in the centre column, so the anchor's
    // centring does not show in these flags.
    EXPECT_EQ(twoLines.GetDrawTextFormat(), P::DT_LEFT | P::DT_WORDBREAK);
}

TEST(DeviceContext, TwoLineLabelAnchoredInTheCentreColumnIsCentred) {
    // "i" and "WWWW" on two lines, anchored at 5 (centre column, bottom row):
    // the narrow line's ink sits in the middle of the wide one.
    P::TestCanvas canvas(200, 100);
    CFont font;
    font.CreatePointFont(200, "DejaVu Sans", nullptr);
    CTextLabel label(String("i\nWWWW"), font.GetHandle(), P::RGB(0, 0, 255), 5, 0);
    RECT box{100, 90, 1100, 1090}, measured;
    label.Measure(canvas.dc, &box, &measured);
    EXPECT_EQ(label.GetAlignment(), 0);  // restored after measuring
    EXPECT_GT(measured.right - measured.left, 60);
    label.AnchorRect(&measured);
    EXPECT_EQ(measured.bottom, 90);
    label.Draw(canvas.dc, measured);
    // Starting values no pixel can have: if no ink is found, left stays greater than right and the
    // assertion after the loop fails.
    int left = 200, right = -1;
    // Only the upper half of the label is searched, which is the line with the narrow "i". Just
    // pixels of the pure text colour count, so blended edge pixels are missed; the tolerance of 3
    // leaves room for that.
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 200; ++x)
            if (canvas.At(x, y) == P::RGB(0, 0, 255) && y < measured.top + (measured.bottom - measured.top) / 2) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_LE(left, right);
    EXPECT_NEAR((left + right) / 2.0, (measured.left + measured.right) / 2.0, 3);
    // The DC's state is as it was.
    EXPECT_EQ(P::GetBkMode(canvas.dc), P::OPAQUE);
    EXPECT_EQ(P::GetTextColor(canvas.dc), 0u);
}

TEST(DeviceContext, NumericHelpers) {
    // The helper works with pi rounded to nine decimals. The exact comparisons pin this, so a more
    // precise constant would fail here.
    EXPECT_EQ(DegreesToRadians(180), 3.141592654);
    EXPECT_NE(DegreesToRadians(180), 3.141592653589793);
    EXPECT_EQ(IsNearZero(1e-10, 1e-9), 1);
    // The sign is ignored and the limit itself still counts as near zero.
    EXPECT_EQ(IsNearZero(-1e-9, 1e-9), 1);
    EXPECT_EQ(IsNearZero(0.5, 1e-9), 0);
}
