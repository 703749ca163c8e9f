// The drop shadow without the advanced library: the moved mask lands where the
// angle and distance say, the hard-edged composite is exact pixel by pixel, the
// noise follows its seed, and the contour band raises the library's absence.
// The band itself is checked beside the library (advanced/tests).

#include <cstdint>
#include <cstring>

#include "imageedit/image_shadow.h"
#include "imageedit/tests/shadow_test_support.h"

using namespace QOR;
using namespace ImageEditTests;

namespace {

const char* const kNoAdvancedLibrary =
    "Can't load dll 'QORAIPAP50.DLL': QORAIPAP50.DLL: cannot open shared object file: No such file or directory";
constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kShadow = 0x402010;
constexpr COLORREF kWhite = 0xFFFFFF;

class ImageShadowTest : public ImageEditTest {
protected:
    void SetUp() override {
        FillColour(object, 40, 30, kRed);
        FillMask(mask, 40, 30, square);
    }

    CQORPtr<IQORImageEditSp> object = NewEdit();
    CQORPtr<IQORImageEditSp> mask = NewEdit();
    const Box square{12, 10, 8, 6};
    const CLineContour line{"line", 100};
};

}  // namespace

TEST_F(ImageShadowTest, TheMovedMaskLandsByAngleAndDistance) {
    struct Case {
        int angle, distance, dx, dy;
    };
    // 0 throws to the left, 90 down; x = trunc(-cos a x d), y = trunc(sin a x d).
    const Case cases[] = {
        {0, 10, -10, 0}, {90, 10, 0, 10}, {180, 4, 4, 0}, {270, 5, 0, -5},
        {45, 10, -7, 7}, {135, 5, 3, 3},  {0, 0, 0, 0},   {90, -3, 0, 0},
    };
    CMaskCreator creator;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.angle << " degrees, distance " << c.distance);
        CQORPtr<IQORImageEditSp> moved = creator.CreateMovedMask(mask, c.angle, c.distance);
        ASSERT_EQ(moved->GetBitsPerPixel(), 8);
        EXPECT_NE(moved.Get(), mask.Get());
        EXPECT_EQ(Bounds(moved), (Box{square.left + c.dx, square.top + c.dy, square.width, square.height}));
        EXPECT_EQ(Grey(moved, square.left + c.dx, square.top + c.dy), 255);
    }
    // Moved past the edge, the part outside is cut off.
    CQORPtr<IQORImageEditSp> cut = creator.CreateMovedMask(mask, 0, 15);
    EXPECT_EQ(Bounds(cut), (Box{0, square.top, 5, square.height}));
}

TEST_F(ImageShadowTest, HardEdgedCompositeIsExact) {
    // Size 0 skips the band: the shadow is the object's square moved 3 right and
    // 3 down, in the shadow colour, under the red object on white.
    CImageShadow shadow(object, mask, 135, 5, 0, 0, line, 0, static_cast<int>(kShadow), static_cast<int>(kWhite));
    CQORPtr<IQORImageEditSp> shadowMask = shadow.GetShadowMask();
    const Box moved{square.left + 3, square.top + 3, square.width, square.height};
    EXPECT_EQ(Bounds(shadowMask), moved);
    // Before a composite the shadow layer has no pixels.
    EXPECT_EQ(shadow.GetShadowImage()->HasImage(), 0);
    CQORPtr<IQORImageEditSp> composite = shadow.GetComposite();
    ASSERT_EQ(composite->GetBitsPerPixel(), 24);
    ASSERT_EQ(composite->GetWidth(), 40);
    ASSERT_EQ(composite->GetHeight(), 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const COLORREF expected = square.Contains(x, y) ? kRed : moved.Contains(x, y) ? kShadow : kWhite;
            ASSERT_EQ(Colour(composite, x, y), expected) << "at " << x << ", " << y;
        }
    EXPECT_EQ(Colour(shadow.GetShadowImage(), 0, 0), kShadow);
    EXPECT_EQ(shadow.GetObjectImage().Get(), object.Get());
    EXPECT_EQ(shadow.GetObjectMask().Get(), mask.Get());
    // The object and its mask are the caller's, untouched.
    EXPECT_EQ(Colour(object, 0, 0), kRed);
    EXPECT_EQ(Bounds(mask), square);
}

TEST_F(ImageShadowTest, CompositesAreComposedOnce) {
    CImageShadow shadow(object, mask, 90, 2, 0, 0, line, 0, static_cast<int>(kShadow), static_cast<int>(kWhite));
    CQORPtr<IQORImageEditSp> first = shadow.GetComposite();
    const std::vector<BYTE> once = Pixels(first);
    CQORPtr<IQORImageEditSp> second = shadow.GetComposite();
    EXPECT_EQ(second.Get(), first.Get());
    EXPECT_EQ(Pixels(second), once);
    // The inner composite lays the shadow onto the object once, and starts from
    // the background again rather than over the first composite.
    CQORPtr<IQORImageEditSp> inner = shadow.GetComposite2();
    const std::vector<BYTE> shaded = Pixels(object);
    const std::vector<BYTE> innerOnce = Pixels(inner);
    EXPECT_EQ(Pixels(shadow.GetComposite2()), innerOnce);
    EXPECT_EQ(Pixels(object), shaded);
    // Outside the object the inner composite is the bare background.
    EXPECT_EQ(Colour(inner, square.left, square.top + square.height + 1), kWhite);
}

TEST_F(ImageShadowTest, SizesOfObjectAndMaskMustAgree) {
    CQORPtr<IQORImageEditSp> wide = NewEdit();
    CQORPtr<IQORImageEditSp> tall = NewEdit();
    FillColour(wide, 100, 50, kRed);
    FillMask(tall, 100, 51, square);
    EXPECT_EQ(MessageOf([&] { CImageShadow(wide, tall, 0, 0, 0, 0, line, 0, 0, 0); }),
              "Mask size differs from object size!");
    EXPECT_EQ(MessageOf([&] { CImageShadow(nullptr, tall, 0, 0, 0, 0, line, 0, 0, 0); }), "Invalid Parameter!");
}

TEST_F(ImageShadowTest, TheContourBandNeedsTheAdvancedLibrary) {
    CImageShadow shadow(object, mask, 0, 4, 0, 10, line, 0, 0, static_cast<int>(kWhite));
    EXPECT_EQ(MessageOf([&] { shadow.GetShadowMask(); }), kNoAdvancedLibrary);
    // Nothing was kept: the next getter computes again and fails the same way.
    EXPECT_EQ(MessageOf([&] { shadow.GetComposite(); }), kNoAdvancedLibrary);
    EXPECT_EQ(MessageOf([&] { shadow.GetShadowMask2(); }), kNoAdvancedLibrary);
    // Sizes 0 and 255 skip the band and need no library.
    for (int size : {0, 255, -3}) {
        CImageShadow hard(object, mask, 0, 4, 0, size, line, 0, 0, static_cast<int>(kWhite));
        EXPECT_EQ(Bounds(hard.GetShadowMask()), (Box{square.left - 4, square.top, square.width, square.height}));
    }
}

TEST_F(ImageShadowTest, BandTableStaysInsideWhateverTheSpreadAndContour) {
    // The band table is filled before the library is called: out-of-range spreads
    // and short tables must end in the library's error, never outside a table.
    CShadowEffects effects;
    CLineContour shortTable("line", 100);
    const BYTE two[] = {200, 100};
    shortTable.SetTable(two, 2);
    for (double spread : {-50.0, 0.0, 100.0, 150.0, 1e9})
        for (int size : {1, 10, 254})
            EXPECT_EQ(MessageOf([&] { effects.ApplyContour(mask, size, spread, shortTable); }), kNoAdvancedLibrary)
                << spread << " " << size;
    const CLineContour none("line", 0);
    EXPECT_EQ(MessageOf([&] { effects.ApplyContour(mask, 10, 0, none); }), "Invalid Parameter!");
    EXPECT_EQ(MessageOf([&] { effects.ApplyContour(mask, 0, 0, line); }), "Invalid Parameter!");
    EXPECT_EQ(MessageOf([&] { effects.ApplyContour(mask, 255, 0, line); }), "Invalid Parameter!");
}

// The band table: the spread's share stays 255, the rest follows the contour, and
// its last entry, the band's outer ring and the corners of the square the contour
// kernel stamps, is the contour's last value at every spread, 100 included.
TEST_F(ImageShadowTest, TheBandEndsWithTheContoursLastValue) {
    const CSawtoothContour saw("saw", 100);
    struct Case {
        int size;
        double spread;
        const CBaseContour& contour;
        std::vector<BYTE> band;
    };
    const Case cases[] = {
        {10, 0, line, {255, 229, 204, 178, 153, 127, 102, 76, 51, 2}},
        {5, 0, saw, {0, 102, 51, 51, 5}},
        {4, 50, line, {255, 255, 255, 2}},
        {10, 80, line, {255, 255, 255, 255, 255, 255, 255, 255, 255, 2}},
        // No entry left for the contour: only the last one takes it.
        {10, 95, line, {255, 255, 255, 255, 255, 255, 255, 255, 255, 2}},
        {10, 100, line, {255, 255, 255, 255, 255, 255, 255, 255, 255, 2}},
        {3, 100, saw, {255, 255, 5}},
        {1, 100, line, {2}},
        {1, 0, line, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << ", spread " << c.spread);
        EXPECT_EQ(CShadowEffects::BandTable(c.size, c.spread, c.contour), c.band);
    }
    EXPECT_EQ(CShadowEffects::BandTable(10, 150, line), CShadowEffects::BandTable(10, 100, line));
    EXPECT_EQ(CShadowEffects::BandTable(10, -5, line), CShadowEffects::BandTable(10, 0, line));
}

TEST_F(ImageShadowTest, NoiseFollowsItsSeed) {
    CQORPtr<IQORImageEditSp> grey = NewEdit();
    FillMask(grey, 40, 30, square);
    CShadowEffects effects;
    // No noise: the mask itself.
    EXPECT_EQ(effects.ApplyNoise(grey, 0).Get(), grey.Get());
    EXPECT_EQ(effects.ApplyNoise(grey, -5).Get(), grey.Get());

    auto noisy = [&](unsigned seed, int noise) {
        CShadowEffects seeded;
        seeded.SetNoiseSeed(seed);
        return Pixels(seeded.ApplyNoise(grey, noise));
    };
    const std::vector<BYTE> a = noisy(7, 60);
    EXPECT_EQ(noisy(7, 60), a);
    EXPECT_NE(noisy(8, 60), a);
    const std::vector<BYTE> original = Pixels(grey);
    int changed = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (original[i] == 0) {
            ASSERT_EQ(a[i], 0) << i;
            continue;
        }
        // |255 - trunc(0.6 x r)| with r in 0..255.
        ASSERT_GE(a[i], 255 - 153) << i;
        changed += a[i] != 255;
    }
    // About half the draws are odd, and most of those change the value.
    const int inside = square.width * square.height;
    EXPECT_GT(changed, inside / 4);
    EXPECT_LT(changed, inside * 3 / 4);
    // The caller's mask is untouched; strengths above 100 act as 100.
    EXPECT_EQ(Pixels(grey), original);
    EXPECT_EQ(noisy(3, 400), noisy(3, 100));
}
