/*
 * Checks the drawing objects made by the utils factory, mostly by drawing on a small canvas and
 * reading pixels back. Pure white, red and blue stand for background, pen and brush, so colour
 * counts tell which style part was used. Further tests cover the font object's kept handle, the
 * cast object and the anti-aliased device context loaded from its own library. Live-object counts
 * and queries on the caller's DC confirm that objects go away while the DC they were given stays
 * open.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "foundation/files.h"
#include "objects/gdiplus_provider/provider.h"
#include "objects/tests/draw_style_fake.h"
#include "objects/tests/test_support.h"
#include "objects/utils_factory.h"
#include "platform/tests/drawing_canvas.h"
#include "platform/tests/scratch_folder.h"

using namespace QOR;
using namespace QOR::Testing;
namespace P = QOR::Platform;

namespace {

constexpr COLORREF kWhite = P::RGB(255, 255, 255);
constexpr COLORREF kRed = P::RGB(255, 0, 0);
constexpr COLORREF kBlue = P::RGB(0, 0, 255);

// Members are built in this order and destroyed in reverse, so dc, made from the two before it, is
// gone before the canvas it draws on.
struct Drawing {
    CQORPtr<IQORUtilsFactorySp> factory = CQORUtilsFactorySp::Create();
    P::TestCanvas canvas{40, 40};
    CQORPtr<IQORDeviceContextSp> dc = factory->CreateDeviceContext(canvas.dc);
};

LOGFONTA FontOf(HFONT font) {
    LOGFONTA lf{};
    P::GetObjectA(font, sizeof lf, &lf);
    return lf;
}

}  // namespace

TEST(DrawingObjects, LinesAndPolygonsFollowTheStyleParts) {
    Drawing d;
    FakePen pen(1, kRed);
    FakeBrush brush(kBlue, 100);
    FakeStyle outline(&pen, nullptr, nullptr, 1, kWhite);
    d.dc->DrawLine(2, 2, 10, 2, &outline);
    // A GDI line leaves out its end point: x runs from 2 to 9, which is 8 pixels.
    EXPECT_EQ(d.canvas.Count(kRed), 8);
    d.dc->DrawLine(2, 2, 10, 2, nullptr);  // no style: nothing
    FakeStyle noPen(nullptr, &brush, nullptr);
    d.dc->DrawLine(2, 4, 10, 4, &noPen);
    // Still the 8 pixels of the first line, as a style without a pen draws none; its brush does
    // not step in.
    EXPECT_EQ(d.canvas.Count(kRed), 8);

    // Brush only: the pen already in the DC (the stock black pen) draws the outline.
    d.canvas.Clear();
    RECT small{20, 20, 30, 30};
    d.dc->DrawRectangle(&small, &noPen);
    EXPECT_EQ(d.canvas.At(20, 20), P::RGB(0, 0, 0));
    EXPECT_EQ(d.canvas.At(25, 25), kBlue);

    // Pen only: the outline, inside unfilled; the background settings are back afterwards.
    d.canvas.Clear();
    // The outline style has mode 1, so finding OPAQUE after the call proves that the mode was put
    // back.
    P::SetBkMode(d.canvas.dc, P::OPAQUE);
    RECT box{5, 5, 15, 15};
    d.dc->DrawRectangle(&box, &outline);
    EXPECT_EQ(d.canvas.At(5, 5), kRed);
    EXPECT_EQ(d.canvas.At(15, 15), kRed);  // the closed outline reaches the last corner
    EXPECT_EQ(d.canvas.At(10, 10), kWhite);
    EXPECT_EQ(P::GetBkMode(d.canvas.dc), P::OPAQUE);

    // Pen and brush; a brush of kind 101 leaves the DC's background alone, other
    // kinds set it for the call (seen behind a hatch).
    struct Case {
        int kind;
        COLORREF behindHatch;
    } cases[] = {{101, P::RGB(0, 255, 0)}, {100, P::RGB(0, 0, 0)}};
    for (const Case& c : cases) {
        d.canvas.Clear();
        // In opaque mode the gaps of a hatch are filled with the background colour; in transparent
        // mode they would stay white and hide the difference between the colours.
        P::SetBkMode(d.canvas.dc, P::OPAQUE);
        P::SetBkColor(d.canvas.dc, P::RGB(0, 255, 0));
        FakeBrush hatch(kBlue, c.kind, P::HS_HORIZONTAL);
        FakeStyle style(&pen, &hatch, nullptr, 2, P::RGB(0, 0, 0));
        d.dc->DrawRectangle(&box, &style);
        EXPECT_EQ(d.canvas.At(10, 12), kBlue) << c.kind;  // hatch line at y % 8 == 4
        // 10 % 8 is 2, between two hatch lines, so the background shows: the DC's green for kind
        // 101, the style's black for kind 100.
        EXPECT_EQ(d.canvas.At(10, 10), c.behindHatch) << c.kind;
        EXPECT_EQ(P::GetBkColor(d.canvas.dc), P::RGB(0, 255, 0)) << c.kind;
    }
}

TEST(DrawingObjects, PolygonHolesAreLeftOutThroughTheClipStack) {
    Drawing d;
    FakePen pen(1, kRed);
    FakeBrush brush(kBlue, 101);
    FakeStyle style(&pen, &brush, nullptr);
    CQORPtr<IQORClipRegionHierarchySp> clip = d.factory->CreateClipRegionHierarchy();
    POINT outer[] = {{2, 2}, {30, 2}, {30, 30}, {2, 30}};
    // The ring is closed by repeating its first point, which is why four corners count as 5.
    POINT holes[] = {{10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}};
    int counts[] = {5};
    d.dc->DrawPolygonWithHoles(clip.Get(), outer, 4, 1, counts, holes, &style);
    EXPECT_EQ(d.canvas.At(5, 5), kBlue);
    EXPECT_EQ(d.canvas.At(15, 15), kWhite);  // the hole
    EXPECT_EQ(d.canvas.At(10, 15), kRed);    // the hole's outline
    EXPECT_EQ(d.canvas.At(20, 15), kRed);
    // The stack is popped again: nothing is clipped afterwards.
    RECT all{0, 0, 40, 40}, bound = clip->GetBoundingRect();
    EXPECT_EQ(bound.left, -2147483647);
    P::FillRect(d.canvas.dc, &all, static_cast<P::HBRUSH>(P::GetStockObject(P::BLACK_BRUSH)));
    // All 40 * 40 pixels turn black, so no clip region was left in the DC either.
    EXPECT_EQ(d.canvas.Count(0), 1600);
    // Without holes the clip stack is not touched.
    d.canvas.Clear();
    RECT limit{0, 0, 20, 40};
    clip->PushRect(d.canvas.dc, &limit, 2, 1);
    d.dc->DrawPolygonWithHoles(clip.Get(), outer, 4, 0, nullptr, nullptr, &style);
    // Inside the polygon but right of the pushed limit at x = 20; the point at x = 15 is filled.
    EXPECT_EQ(d.canvas.At(25, 25), kWhite);
    EXPECT_EQ(d.canvas.At(15, 25), kBlue);
    EXPECT_EQ(clip->HasIntersectEntry(), 1);
}

TEST(DrawingObjects, PointsAndEllipses) {
    Drawing d;
    FakePen thin(0, kRed), wide(4, kRed);
    FakeBrush brush(kBlue, 100);
    FakeStyle noWidth(&thin, &brush, nullptr), marker(&wide, &brush, nullptr);
    // The pen width gives the point its size, so width 0 leaves nothing to draw, brush or not.
    d.dc->DrawPoint(10, 10, &noWidth, 0);
    EXPECT_EQ(d.canvas.CountNot(kWhite), 0);
    d.dc->DrawPoint(10, 10, &marker, 0);
    EXPECT_EQ(d.canvas.Count(kBlue), 9);  // radius 2 without outline
    d.canvas.Clear();
    // The same zero-width pen does draw an outline here, since GDI gives such a pen one pixel.
    FakeStyle ring(&thin, nullptr, nullptr);
    RECT r{5, 5, 25, 25};
    d.dc->DrawEllipse(&r, &ring);
    EXPECT_EQ(d.canvas.At(15, 15), kWhite);  // the stock null brush: not filled
    EXPECT_GT(d.canvas.Count(kRed), 40);
}

TEST(DrawingObjects, TextIsAnchoredAndNeverRotated) {
    Drawing d;
    FakePen pen(1, kRed);
    FakeFont font(-16, -30);
    FakeStyle style(&pen, nullptr, &font);
    SIZE normal = d.dc->GetTextExtent("Hi", &style);
    // The last argument picks the alternate font, whose height of 30 against 16 makes the text
    // taller.
    SIZE alternate = d.dc->GetTextExtentEx("Hi", &style, 1);
    EXPECT_GT(alternate.cy, normal.cy);
    FakeStyle noFont(&pen, nullptr, nullptr);
    SIZE none = d.dc->GetTextExtent("Hi", &noFont);
    EXPECT_EQ(none.cx, 0);
    EXPECT_EQ(none.cy, 0);
    // An angle of 0.5 suppresses the text. The 1e-10 in the next call is drawn, so angles that
    // close to 0 count as none.
    d.dc->DrawTextEx("Hi", 20, 20, &style, 0, 0.5, 0);
    EXPECT_EQ(d.canvas.CountNot(kWhite), 0);
    // Anchor 8 (right, bottom): the text ends left of and above (20, 20).
    d.dc->DrawText("Hi", 20, 20, &style, 8, 1e-10);
    // Text takes the pen's colour, so red pixels are its ink. Starting at -1 makes the lower
    // bounds below fail when nothing was drawn.
    int inkRight = -1, inkBottom = -1;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            if (d.canvas.At(x, y) == kRed) {
                inkRight = std::max(inkRight, x);
                inkBottom = std::max(inkBottom, y);
            }
    EXPECT_GT(inkRight, 14);
    EXPECT_LT(inkRight, 20);
    // Looser than the right edge, because neither letter goes below the baseline and the font's
    // descent stays empty above y = 20.
    EXPECT_GT(inkBottom, 10);
    EXPECT_LT(inkBottom, 20);
    EXPECT_EQ(d.canvas.CountNot(kWhite), d.canvas.Count(kRed));  // transparent background
    // Level 1 is the first save, so the drawing calls before it left no saved state behind.
    EXPECT_EQ(d.dc->SaveDC(), 1);
    d.dc->RestoreDC(-1);
    EXPECT_EQ(P::RestoreDC(d.canvas.dc, -1), 0);
}

TEST(DrawingObjects, ReleasingTheObjectLeavesTheCallersDCOpen) {
    int live = g_LibraryContext.GetLiveObjectCount();
    P::TestCanvas canvas(4, 4);
    {
        CQORPtr<IQORUtilsFactorySp> factory = CQORUtilsFactorySp::Create();
        CQORPtr<IQORDeviceContextSp> dc = factory->CreateDeviceContext(canvas.dc);
        EXPECT_EQ(dc->GetRefCount(), 1);
        EXPECT_TRUE(dc->Supports(qorIID_DeviceContext));
    }
    EXPECT_EQ(P::GetDeviceCaps(canvas.dc, P::HORZRES), 4);
    EXPECT_EQ(g_LibraryContext.GetLiveObjectCount(), live);
}

TEST(DrawingObjects, FontObjectMakesItsHandleOnce) {
    CQORPtr<IQORUtilsFactorySp> factory = CQORUtilsFactorySp::Create();
    CQORPtr<IQORFontSp> font = factory->CreateFont("DejaVu Sans", 10);
    EXPECT_EQ(font->GetRefCount(), 1);
    font->SetSize(12);
    HFONT first = font->GetHandle();
    // 12 points at 96 dots per inch are 12 * 96 / 72 = 16 pixels; the size set before the first
    // handle replaced the 10 from creation.
    EXPECT_EQ(FontOf(first).lfHeight, -16);
    font->SetBold(1);
    // Later changes do not reach a handle that exists: the same one comes back, with weight 0.
    EXPECT_EQ(font->GetHandleForDC(nullptr), first);
    EXPECT_EQ(FontOf(font->GetHandle()).lfWeight, 0);
    font->DeleteHandle();
    // DeleteHandle forces a new handle, which picks up the bold setting as weight 700. The handle
    // in first must not be used from here on.
    EXPECT_EQ(FontOf(font->GetHandle()).lfWeight, 700);
    EXPECT_EQ(font->GetBold(), 1);
    EXPECT_EQ(font->GetSize(), 12);
    CQORPtr<IQORObjectSp> owner = font->GetOwnerObject();
    EXPECT_EQ(font->GetRefCount(), 2);
}

TEST(DrawingObjects, CastObjectHandsOutInterfacesThroughItsSlots) {
    CQORPtr<IQORUtilsFactorySp> factory = CQORUtilsFactorySp::Create();
    CQORPtr<IQORCastSp> cast = factory->CreateCast();
    CQORPtr<IQORArrayByteSp> bytes = factory->CreateArrayByte();
    CQORPtr<IQORObjectSp> object = QueryInterfacePtr<IQORObjectSp>(bytes.Get());
    int before = bytes->GetRefCount();
    {
        CQORPtr<IQORObjectSp> a = cast->ToObject(object.Get());
        CQORPtr<IQORObjectSp> b = cast->ToObject2(object.Get());
        CQORPtr<IQORObjectSp> c = cast->ToObject3(object.Get());
        EXPECT_EQ(a.Get(), object.Get());
        EXPECT_EQ(b.Get(), object.Get());
        EXPECT_EQ(c.Get(), object.Get());
        EXPECT_EQ(bytes->GetRefCount(), before + 3);
    }
    EXPECT_TRUE(cast->IsArrayByte(object.Get()));
    EXPECT_FALSE(cast->IsImageEdit(object.Get()));
    EXPECT_FALSE(cast->IsImageStandard(object.Get()));
    EXPECT_FALSE(cast->IsInterface6(object.Get()));
    // A braced list needs one common type, so only conversions with the same return type fit here;
    // ToImageEdit and ToImageStandard are called on their own below.
    for (auto to : {&IQORCastSp::ToImageTwain, &IQORCastSp::ToTwain, &IQORCastSp::ToInterface6}) {
        EXPECT_EQ(MessageOf([&] { (cast.Get()->*to)(object.Get()); }), "Interface not available!");
    }
    EXPECT_EQ(MessageOf([&] { cast->ToImageEdit(object.Get()); }), "Interface not available!");
    EXPECT_EQ(MessageOf([&] { cast->ToImageStandard(object.Get()); }), "Interface not available!");
    EXPECT_EQ(bytes->GetRefCount(), before);
}

// One test, as the library context keeps the provider's library once loaded: first
// without it anywhere the search looks, then with the one the build put beside the
// programs, found along LD_LIBRARY_PATH through the real loader.
TEST(DrawingObjects, GdiPlusDeviceContextComesFromTheProvidersLibrary) {
    CQORPtr<IQORUtilsFactorySp> factory = CQORUtilsFactorySp::Create();
    P::TestCanvas canvas{40, 40};
    // The DC handle is passed to the provider as two 32-bit halves.
    int32_t low = GdiPlusProviderLow(canvas.dc), high = GdiPlusProviderHigh(canvas.dc);
    {
        ScratchFolder empty;
        ScopedEnv libraries("LD_LIBRARY_PATH", empty.Path().c_str());
        EXPECT_EQ(MessageOf([&] { factory->CreateGdiPlusDeviceContext(low, high, 0); }),
                  "Can't load dll 'QORGDPAP50.DLL': QORGDPAP50.DLL: cannot open shared object file: No such file "
                  "or directory");
    }
    std::string folder = std::filesystem::path(TINDRAVEL_GDIPLUS_PROVIDER).parent_path().string();
    ScopedEnv libraries("LD_LIBRARY_PATH", folder.c_str());

    FakePen pen(1, kRed);
    FakeBrush brush(kBlue, 100);
    FakeStyle style(&pen, &brush, nullptr);
    // Pixels of blended colours along the edges of an ellipse and a slanted line.
    auto blended = [&](IQORDeviceContextSp* dc) {
        canvas.Clear();
        RECT box{4, 4, 36, 28};
        dc->DrawEllipse(&box, &style);
        dc->DrawLine(2, 38, 38, 31, &style);
        return canvas.CountNot(kWhite) - canvas.Count(kRed) - canvas.Count(kBlue);
    };
    // Taken after the factory exists, so the + 2 below stands for plain and smooth.
    int live = g_LibraryContext.GetLiveObjectCount();
    {
        CQORPtr<IQORDeviceContextSp> plain = factory->CreateDeviceContext(canvas.dc);
        CQORPtr<IQORDeviceContextSp> smooth = factory->CreateGdiPlusDeviceContext(low, high, 0);
        ASSERT_NE(smooth.Get(), nullptr);
        // Guards against passing with some other copy of the library found on the search path.
        EXPECT_EQ(P::GetModuleFileName(g_LibraryContext.GetGdiPlusDll()->GetModule()), TINDRAVEL_GDIPLUS_PROVIDER);
        EXPECT_EQ(smooth->GetRefCount(), 1);
        EXPECT_TRUE(smooth->Supports(qorIID_DeviceContext));
        // The library's object counts among the program's own: one state per process.
        EXPECT_EQ(g_LibraryContext.GetLiveObjectCount(), live + 2);

        EXPECT_EQ(blended(plain.Get()), 0);
        int smoothEdges = blended(smooth.Get());
        EXPECT_GT(smoothEdges, 40);
        // Anti-aliasing is the object's, not the DC's: plain drawing stays hard-edged.
        EXPECT_FALSE(P::GetDCAntialias(canvas.dc));
        EXPECT_EQ(blended(plain.Get()), 0);
        EXPECT_EQ(blended(smooth.Get()), smoothEdges);

        // Leaves a handle value that was valid once, to show that a deleted DC is refused like one
        // that never existed.
        HDC freed = P::CreateCompatibleDC(nullptr);
        P::DeleteDC(freed);
        struct Bad {
            int32_t a, b, c;
            const char* message;
        };
        // The cases are two flag values other than 0, a null handle, a handle with one bit flipped
        // and the deleted one.
        for (const Bad& bad : {Bad{low, high, 1, "Unknown flags 1 for the anti-aliased device context!"},
                               Bad{low, high, -1, "Unknown flags -1 for the anti-aliased device context!"},
                               Bad{0, 0, 0, "No device context for the anti-aliased device context!"},
                               Bad{low, high ^ 1, 0, "No device context for the anti-aliased device context!"},
                               Bad{GdiPlusProviderLow(freed), GdiPlusProviderHigh(freed), 0,
                                   "No device context for the anti-aliased device context!"}}) {
            EXPECT_EQ(MessageOf([&] { factory->CreateGdiPlusDeviceContext(bad.a, bad.b, bad.c); }), bad.message)
                << bad.a << " " << bad.b << " " << bad.c;
        }
        EXPECT_EQ(g_LibraryContext.GetLiveObjectCount(), live + 2);
    }
    EXPECT_EQ(g_LibraryContext.GetLiveObjectCount(), live);
    EXPECT_EQ(P::GetDeviceCaps(canvas.dc, P::HORZRES), 40);
    // It states the version the installation check asks of the library's files.
    DWORD versionMS = 0, versionLS = 0;
    EXPECT_EQ(GetFileVersion(TINDRAVEL_GDIPLUS_PROVIDER, &versionMS, &versionLS), 1);
    // Each value packs two 16-bit numbers, high half first, so the two together read 5.0.5.6.
    EXPECT_EQ(versionMS, 0x00050000u);
    EXPECT_EQ(versionLS, 0x00050006u);
}
