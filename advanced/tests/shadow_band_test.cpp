// The drop shadow's soft band, which runs through the advanced library's 5 x 5
// Gaussian: the band of a symmetric shape is symmetric, a moved shadow is the same
// band moved by the angle and distance, composites are composed once, the spread
// is kept to 0..100 and the contour setting picks the profile.

#include <filesystem>

#include "imageedit/image_shadow.h"
#include "imageedit/tests/shadow_test_support.h"
#include "platform/tests/scratch_folder.h"

using namespace QOR;
using namespace ImageEditTests;

namespace {

std::string LibraryFolder() { return std::filesystem::path(TINDRAVEL_AIP_LIBRARY).parent_path().string(); }

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kBlue = 0xFF0000;

class ShadowBandTest : public ImageEditTest {
protected:
    // A width x height red object with the box as its mask.
    void MakeObject(int width, int height, const Box& box) {
        FillColour(object, width, height, 0x0000FF);
        FillMask(mask, width, height, box);
    }
    CQORPtr<IQORImageEditSp> ShadowMask(int angle, int distance, int spread, int size, const CBaseContour& contour,
                                        int noise = 0) {
        CImageShadow shadow(object, mask, angle, distance, spread, size, contour, noise, 0, static_cast<int>(kWhite));
        return shadow.GetShadowMask();
    }

    ScopedEnv libraries_{"LD_LIBRARY_PATH", LibraryFolder().c_str()};
    CQORPtr<IQORImageEditSp> object = NewEdit();
    CQORPtr<IQORImageEditSp> mask = NewEdit();
    const CLineContour line{"line", 100};
};

}  // namespace

TEST_F(ShadowBandTest, TheBandOfASymmetricShapeIsSymmetric) {
    const int n = 41;
    const Box square{15, 15, 11, 11};
    MakeObject(n, n, square);
    for (int size : {3, 8}) {
        SCOPED_TRACE(size);
        CQORPtr<IQORImageEditSp> m = ShadowMask(0, 0, 0, size, line);
        ASSERT_EQ(m->GetBitsPerPixel(), 8);
        int soft = 0;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const int v = Grey(m, x, y);
                ASSERT_EQ(v, Grey(m, n - 1 - x, y)) << x << ", " << y;
                ASSERT_EQ(v, Grey(m, x, n - 1 - y)) << x << ", " << y;
                ASSERT_EQ(v, Grey(m, y, x)) << x << ", " << y;
                if (square.Contains(x, y)) ASSERT_EQ(v, 255) << x << ", " << y;
                soft += v > 0 && v < 255;
            }
        EXPECT_GT(soft, 4 * square.width);
        // The line profile falls away from the shape, to nothing far off.
        for (int x = square.left + square.width; x + 1 < n; ++x) EXPECT_GE(Grey(m, x, 20), Grey(m, x + 1, 20)) << x;
        EXPECT_GT(Grey(m, square.left + square.width, 20), Grey(m, square.left + square.width + size, 20));
        EXPECT_EQ(Grey(m, 0, 0), 0);
    }
}

TEST_F(ShadowBandTest, TheShadowLandsAtItsAngleAndDistance) {
    const int width = 61, height = 51;
    MakeObject(width, height, Box{25, 20, 10, 8});
    const CQORPtr<IQORImageEditSp> still = ShadowMask(0, 0, 20, 6, line);
    struct Case {
        int angle, distance, dx, dy;
    };
    const Case cases[] = {{0, 6, -6, 0}, {90, 6, 0, 6}, {180, 5, 5, 0}, {270, 4, 0, -4}, {135, 10, 7, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.angle << " degrees, distance " << c.distance);
        CQORPtr<IQORImageEditSp> moved = ShadowMask(c.angle, c.distance, 20, 6, line);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int sx = x - c.dx, sy = y - c.dy;
                const int expected = sx >= 0 && sx < width && sy >= 0 && sy < height ? Grey(still, sx, sy) : 0;
                ASSERT_EQ(Grey(moved, x, y), expected) << x << ", " << y;
            }
    }
}

TEST_F(ShadowBandTest, CompositesWithASoftBandAreComposedOnce) {
    const Box box{12, 10, 10, 8};
    MakeObject(40, 34, box);
    CImageShadow shadow(object, mask, 90, 4, 0, 6, line, 0, static_cast<int>(kBlue), static_cast<int>(kWhite));
    const std::vector<BYTE> first = Pixels(shadow.GetComposite());
    CQORPtr<IQORImageEditSp> composite = shadow.GetComposite();
    EXPECT_EQ(Pixels(composite), first);
    // Below the object the band fades from the shadow colour to the background.
    const COLORREF band = Colour(composite, box.left + 3, box.top + box.height + 5);
    EXPECT_NE(band, kBlue);
    EXPECT_NE(band, kWhite);
    CQORPtr<IQORImageEditSp> inner = shadow.GetComposite2();
    const std::vector<BYTE> innerOnce = Pixels(inner);
    const std::vector<BYTE> shaded = Pixels(object);
    EXPECT_EQ(Pixels(shadow.GetComposite2()), innerOnce);
    EXPECT_EQ(Pixels(object), shaded);
    // The inner composite is the shaded object on the bare background: the soft
    // edge of the moved shape shows inside the object, nothing outside it.
    int soft = 0;
    for (int y = 0; y < 34; ++y)
        for (int x = 0; x < 40; ++x) {
            const COLORREF c = Colour(inner, x, y);
            if (!box.Contains(x, y)) ASSERT_EQ(c, kWhite) << x << ", " << y;
            soft += c != kBlue && c != 0x0000FFu && box.Contains(x, y);
        }
    EXPECT_GT(soft, 0);
}

TEST_F(ShadowBandTest, SpreadIsAPercentage) {
    MakeObject(40, 34, Box{12, 10, 10, 8});
    const std::vector<BYTE> full = Pixels(ShadowMask(0, 3, 100, 8, line));
    const std::vector<BYTE> none = Pixels(ShadowMask(0, 3, 0, 8, line));
    EXPECT_NE(full, none);
    EXPECT_EQ(Pixels(ShadowMask(0, 3, 150, 8, line)), full);
    EXPECT_EQ(Pixels(ShadowMask(0, 3, 1000000, 8, line)), full);
    EXPECT_EQ(Pixels(ShadowMask(0, 3, -5, 8, line)), none);
    // A table shorter than the contour's length is read only as far as it goes.
    CLineContour shortTable("line", 100);
    const BYTE two[] = {255, 60};
    shortTable.SetTable(two, 2);
    EXPECT_NE(Pixels(ShadowMask(0, 3, 0, 8, shortTable)), none);
}

TEST_F(ShadowBandTest, TheAspectPicksTheProfileAndSeedsTheNoise) {
    MakeObject(40, 34, Box{12, 10, 10, 8});
    IQORImageEditShadowCpp* aspect = object->GetShadow();
    aspect->SetMaskImage(mask);
    aspect->SetDistance(3);
    aspect->SetSize(8);
    auto maskOf = [&](int contour) {
        aspect->SetContour(contour);
        return Pixels(aspect->GetShadowMask());
    };
    const std::vector<BYTE> lineMask = maskOf(1);
    EXPECT_EQ(lineMask, Pixels(ShadowMask(0, 3, 0, 8, line)));
    EXPECT_EQ(maskOf(7), lineMask);
    EXPECT_EQ(maskOf(2), Pixels(ShadowMask(0, 3, 0, 8, CConeContour("cone", 100))));
    EXPECT_EQ(maskOf(3), Pixels(ShadowMask(0, 3, 0, 8, CInvertedConeContour("invcone", 100))));
    EXPECT_EQ(maskOf(4), Pixels(ShadowMask(0, 3, 0, 8, CSawtoothContour("saw", 100))));
    EXPECT_NE(maskOf(2), lineMask);

    auto* shadow = static_cast<CQORImageEditShadow*>(aspect);
    aspect->SetContour(1);
    aspect->SetNoise(70);
    shadow->SetNoiseSeed(5);
    const std::vector<BYTE> noisy = Pixels(aspect->GetShadowMask());
    EXPECT_NE(noisy, lineMask);
    aspect->Invalidate();
    EXPECT_EQ(Pixels(aspect->GetShadowMask()), noisy);
    shadow->SetNoiseSeed(6);
    EXPECT_NE(Pixels(aspect->GetShadowMask()), noisy);
}
