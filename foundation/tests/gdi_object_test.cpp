/*
 * Checks the wrappers around GDI handles: fonts, the owning base object, pens and brushes, and the
 * guard that restores a selection. The wrappers own their handle and delete it at the end unless
 * it was detached first. A font makes its handle on the first request and keeps it, so later
 * settings wait until the handle is deleted. Fonts report failure with a text exception, pens with
 * a separate GDI exception.
 */
#include "foundation/gdi_object.h"

#include <gtest/gtest.h>

#include <limits>

#include "foundation/tests/test_helpers.h"
#include "foundation/text_exception.h"
#include "platform/tests/drawing_canvas.h"

using namespace QOR;
namespace P = QOR::Platform;

namespace {

LOGFONTA FontOf(HFONT font) {
    // Zeroed first, so fields that the call does not fill read as 0 and not as leftovers.
    LOGFONTA lf{};
    P::GetObjectA(font, sizeof lf, &lf);
    return lf;
}

}  // namespace

TEST(GdiObject, PointFontHeightsComeFromTruncatedTenthsOnTheScreen) {
    // 96 dpi: height = 96 * tenths / 720, truncated; 7.49 points are 74 tenths (9.87 -> 9).
    struct Case {
        double points;
        int height;
    } cases[] = {{10, -13}, {7.49, -9}, {7.5, -10}, {12, -16}};
    for (const Case& c : cases) {
        // 10 points are 100 tenths: 96 * 100 / 720 = 13.33, cut to 13. 7.5 points are 75 tenths
        // and give exactly 10. The sign is negative because GDI reads a negative height as
        // character height without the internal leading.
        CQORFont font("DejaVu Sans", c.points);
        EXPECT_EQ(FontOf(font.GetHandle()).lfHeight, c.height) << c.points;
    }
}

// Sizes whose tenths of a point do not fit in 32 bits are held at their ends
// (96 * 2147483647 / 720 pixels); a size that is not a number makes no font.
TEST(GdiObject, FontSizesBeyondAHeightAreHeldAndNaNIsRefused) {
    struct Case {
        double points;
        int height;
    } cases[] = {{2e8, -266666666}, {3e8, -286331152}, {1e20, -286331152}, {-1e20, -286331153},
                 {std::numeric_limits<double>::infinity(), -286331152}};
    // 2e8 points are 2e9 tenths, which still fit and give 266666666. 3e8 would be 3e9 tenths, so
    // it is held at 2147483647 and gives 286331152. The negative end is one larger, 2147483648,
    // hence 286331153; the height stays negative there too.
    for (const Case& c : cases) {
        CQORFont font("DejaVu Sans", 12);
        font.SetSize(c.points);
        EXPECT_EQ(FontOf(font.GetHandle()).lfHeight, c.height) << c.points;
    }
    CQORFont font("DejaVu Sans", 12);
    // SetSize accepts the value without complaint; the refusal comes when the handle is made.
    font.SetSize(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(MessageOf([&] { font.GetHandle(); }), "Invalid 'DejaVu Sans' font object!");
}

TEST(GdiObject, FontHandleKeepsItsSettingsUntilDeleted) {
    CQORFont font(std::string(40, 'F'), 12);
    HFONT first = font.GetHandle();
    LOGFONTA lf = FontOf(first);
    // The field has 32 characters, and the last is needed for the NUL.
    EXPECT_EQ(std::string(lf.lfFaceName), std::string(31, 'F'));  // cut to 31 characters
    EXPECT_EQ(lf.lfWeight, 0);
    EXPECT_EQ(lf.lfCharSet, 1);
    font.SetBold(1);
    font.SetItalic(1);
    font.SetSize(20);
    // The setters change just the stored settings. The existing handle is returned with its old
    // weight until DeleteHandle makes room for a new one.
    EXPECT_EQ(font.GetHandleForDC(nullptr), first);
    EXPECT_EQ(FontOf(font.GetHandle()).lfWeight, 0);
    EXPECT_EQ(font.DeleteHandle(), 1);
    lf = FontOf(font.GetHandle());
    EXPECT_EQ(lf.lfWeight, 700);
    EXPECT_EQ(lf.lfItalic, 1);
    // 20 points are 200 tenths: 96 * 200 / 720 = 26.67, cut to 26.
    EXPECT_EQ(lf.lfHeight, -26);
}

TEST(GdiObject, AttachDetachAndDelete) {
    int live = P::GetLiveGdiObjectCount();
    {
        CGdiObject object;
        EXPECT_EQ(object.DeleteObject(), 0);
        EXPECT_EQ(object.Attach(nullptr), 0);
        HGDIOBJ brush = P::CreateSolidBrush(0);
        EXPECT_EQ(object.Attach(brush), 1);
        // Attaching null fails and leaves the brush that is already held in place.
        EXPECT_EQ(object.Attach(nullptr), 0);
        EXPECT_EQ(object.GetHandle(), brush);
        // Detach gives up ownership without deleting, so the brush must be attached again below or
        // the live count would end one too high.
        EXPECT_EQ(object.Detach(), brush);
        EXPECT_EQ(object.GetHandle(), nullptr);
        object.Attach(brush);
    }
    EXPECT_EQ(P::GetLiveGdiObjectCount(), live);  // the destructor deleted it
}

TEST(GdiObject, PensAndBrushesThrowGdiExceptionsPastTextHandlers) {
    auto refusedPen = [] {
        try {
            // 99 is no pen style, so creation fails and the constructor throws.
            CPen pen(99, 1, 0);
        } catch (const CTextException&) {
            ADD_FAILURE() << "a text handler caught the GDI exception";
        }
    };
    try {
        refusedPen();
        ADD_FAILURE() << "no exception";
    } catch (const CGdiException& e) {
        EXPECT_EQ(e.GetLine(), 41);
        EXPECT_STREQ(e.GetSourceFile(), "..\\Afx\\CGdiObject");
        EXPECT_STREQ(e.GetCategory(), "Resource");
    }
    // A null handle is replaced by the stock null brush, so the wrapper still has something to
    // select.
    CBrush null(static_cast<HBRUSH>(nullptr));
    EXPECT_EQ(null.GetHandle(), P::GetStockObject(P::NULL_BRUSH));
    CBrush solid(P::RGB(1, 2, 3));
    EXPECT_EQ(P::GetObjectType(solid.GetHandle()), P::OBJ_BRUSH);
}

TEST(GdiObject, SelectGuardPutsThePreviousObjectBack) {
    P::TestCanvas canvas(4, 4);
    HGDIOBJ original = P::GetCurrentObject(canvas.dc, P::OBJ_PEN);
    CPen pen(P::PS_SOLID, 1, 0);
    {
        CSelectObjectGuard guard(canvas.dc, pen.GetHandle());
        EXPECT_EQ(P::GetCurrentObject(canvas.dc, P::OBJ_PEN), pen.GetHandle());
        guard.Restore();
        EXPECT_EQ(P::GetCurrentObject(canvas.dc, P::OBJ_PEN), original);
        // Selected again by hand, past the guard. If the destructor restored a second time, the
        // original pen would be back after the scope.
        P::SelectObject(canvas.dc, pen.GetHandle());
    }
    // An explicit Restore leaves nothing for the destructor to do.
    EXPECT_EQ(P::GetCurrentObject(canvas.dc, P::OBJ_PEN), pen.GetHandle());
    // The pen is destroyed before the canvas, and a GDI object must not be deleted while it is
    // selected into a device context.
    P::SelectObject(canvas.dc, original);
}

TEST(GdiObject, NormalizeRectOrdersTheCorners) {
    struct Case {
        RECT in, out;
    } cases[] = {{{10, 20, 0, 5}, {0, 5, 10, 20}}, {{0, 5, 10, 20}, {0, 5, 10, 20}}, {{3, 1, 2, 4}, {2, 1, 3, 4}}};
    // The two axes are ordered separately: in the third case just left and right change places.
    for (Case& c : cases) {
        NormalizeRect(c.in);
        EXPECT_EQ(c.in.left, c.out.left);
        EXPECT_EQ(c.in.top, c.out.top);
        EXPECT_EQ(c.in.right, c.out.right);
        EXPECT_EQ(c.in.bottom, c.out.bottom);
    }
}
