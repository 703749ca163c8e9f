// The image's overlays, blend modes, filters, contour, despeckle, labelling and
// drawing: dispatch by layout, messages, and that a failure changes nothing.

#include <cmath>
#include <cstring>

#include "image/tests/img_operation_test_support.h"
#include "raster/tests/raster_test_support.h"

using namespace QOR;
using namespace QOR::ImageTest;

namespace {

// Returns the text of a thrown CTextException, or an empty string when the action returns
// normally, so comparing with a message also fails when nothing was refused. Exceptions of other
// types pass through to the test framework.
std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const CTextException& e) {
        return e.GetText();
    }
    return "";
}

// One pixel of a, one of b: the blend of mode at full opacity.
int Blend(int mode, BYTE a, BYTE b) {
    CQORImg image;
    EXPECT_EQ(image.Create(1, 1, 8), 1);
    image.GetImageMemory()[0] = a;
    // The overlay call takes no mode argument, so the mode has to be set on the image first.
    // Opacity 100 matters too: below it the mode's table is not used.
    image.SetOverlayMode(mode);
    const BYTE source[1] = {b};
    image.OverlayRGBA(source, 1, 1, 0, 0, 100, 0);
    return image.GetImageMemory()[0];
}

// Each row gives the image's pixel, the source pixel and the exact result, rounding included. Mode
// 3 multiplies and divides by 256: 255 * 128 = 32640 gives 127, not 128. Mode 1 averages and
// rounds down: (10 + 201) / 2 = 105. Mode 12 is mode 10 with the operands swapped, so (100, 200)
// under one equals (200, 100) under the other.
TEST(ImgBlend, ModesThroughTheirTables) {
    struct Case {
        int mode, a, b, expected;
    } cases[] = {
        {0, 10, 200, 200},  {1, 10, 201, 105},  {2, 10, 200, 10},   {3, 255, 128, 127}, {3, 128, 255, 127},
        {4, 10, 0, 0},      {4, 200, 100, 115}, {5, 255, 0, 255},   {5, 100, 50, 41},   {5, 200, 100, 185},
        {6, 10, 200, 200},  {7, 100, 100, 161}, {8, 10, 255, 255},  {8, 100, 128, 201}, {9, 100, 128, 201},
        {10, 100, 200, 156}, {10, 200, 100, 189}, {11, 128, 0, 64},  {11, 128, 255, 180}, {11, 0, 255, 0},
        {12, 100, 200, 189}, {12, 200, 100, 156}, {13, 255, 3, 255}, {13, 200, 100, 181}, {14, 10, 201, 105},
        {15, 10, 20, 0},    {15, 100, 200, 244}, {16, 10, 200, 190}, {17, 100, 100, 122}, {17, 255, 255, 2},
        {18, 10, 200, 200}, {22, 10, 200, 200},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Blend(c.mode, BYTE(c.a), BYTE(c.b)), c.expected) << "mode " << c.mode << " (" << c.a << ", " << c.b << ")";
}

TEST(ImgBlend, PsdKeys) {
    // The variants of "norm" and "mul" show that letter case and surrounding blanks do not affect
    // the lookup.
    struct Case {
        const char* key;
        int mode;
    } cases[] = {{"norm", 0}, {"Norm", 0}, {" mul ", 3}, {"MUL", 3}, {"dark", 2}, {"div", 8},  {"lddg", 9},
                 {"idiv", 4}, {"lbrn", 5}, {"smud", 17}, {"hue", 18}, {"sat", 19}, {"lum", 20}, {"colr", 21}};
    CQORImg image;
    // 7 is the result of none of the keys below, so finding it again after the loop proves that
    // the lookup returns a mode without selecting it.
    image.SetOverlayMode(7);
    for (const Case& c : cases) EXPECT_EQ(image.PsdBlendModeFromKey(c.key), c.mode) << c.key;
    EXPECT_EQ(image.GetOverlayMode(), 7);
    EXPECT_EQ(ErrorOf([&] { image.PsdBlendModeFromKey("abcd"); }), "Unsupported PSD blendmode!");
    // The codes do not follow the order of the modes: 20 maps to 4 and 21 to 3, so subtracting a
    // constant from the mode would swap those two.
    EXPECT_EQ(CQORImg::HslBlendCode(19), 2);
    EXPECT_EQ(CQORImg::HslBlendCode(20), 4);
    EXPECT_EQ(CQORImg::HslBlendCode(21), 3);
    EXPECT_EQ(CQORImg::HslBlendCode(18), 1);
    // "div" and "lddg" share one table.
    BYTE* divTable = nullptr;
    BYTE* lddgTable = nullptr;
    // The table returned depends on the mode set at the time of the call, hence the mode change
    // before each request. The pointers are compared, not the contents.
    image.SetOverlayMode(8);
    image.GetBlendTable(&divTable);
    image.SetOverlayMode(9);
    image.GetBlendTable(&lddgTable);
    EXPECT_EQ(divTable, lddgTable);
}

TEST(ImgOverlay, OpacityModeAndPosition) {
    CQORImg image;
    // Two equal pixels, so that the second shows whether the first overlay wrote past its single
    // pixel.
    FillRgb(image, 2, 1, {255, 128, 7, 255, 128, 7});
    const BYTE over[3] = {128, 255, 0};
    image.SetOverlayMode(3);
    image.OverlayRGBA(over, 1, 1, 0, 0, 100, 0);
    EXPECT_EQ(PixelBytes(image), (std::vector<BYTE>{127, 127, 0, 255, 128, 7}));
    image.OverlayRGBA(over, 1, 1, 1, 0, 50, 0);  // below full opacity: the plain mix
    // The mix halves and rounds down: (255 + 128) / 2 = 191, (128 + 255) / 2 = 191, 7 / 2 = 3. The
    // middle channel tells the two paths apart: mixing in the mode 3 product, 127, would give 127
    // there.
    EXPECT_EQ(PixelBytes(image), (std::vector<BYTE>{127, 127, 0, 191, 191, 3}));

    CQORImg wide;
    ASSERT_EQ(wide.Create(8, 1, 8), 1);
    const std::vector<BYTE> source(10, 9);
    // With the left edge at -5, source columns 5 to 9 land on image columns 0 to 4, and the three
    // columns beyond the source keep their zeros.
    wide.OverlayRGBA(source.data(), 10, 1, -5, 0, 100, 0);
    EXPECT_EQ(PixelBytes(wide), (std::vector<BYTE>{9, 9, 9, 9, 9, 0, 0, 0}));
}

TEST(ImgOverlay, BlackWhiteAndGray) {
    CQORImg bits;
    ASSERT_EQ(bits.Create(8, 1, 1), 1);
    bits.GetImageMemory()[0] = 0xFF;
    const BYTE source[1] = {0x0F};
    bits.OverlayRGBA(source, 8, 1, 0, 0, 10, 0);  // copies clear bits as well, opacity aside
    EXPECT_EQ(bits.GetImageMemory()[0], 0x0F);
    // Reset to the complement of the source, so that the result tells adding from copying: 0xF0 |
    // 0x0F is 0xFF, while a copy would leave 0x0F.
    bits.GetImageMemory()[0] = 0xF0;
    bits.OverlayBlackWhite(source, 8, 1, 0, 0, 0);  // only adds set bits
    EXPECT_EQ(bits.GetImageMemory()[0], 0xFF);

    CQORImg grey;
    ASSERT_EQ(grey.Create(2, 1, 8), 1);
    // Alpha works per pixel: 0 keeps the image's 0, 255 takes the source's 200.
    const BYTE values[2] = {200, 200}, alpha[2] = {0, 255};
    grey.OverlayGray(values, 2, 1, alpha, 0, 0);
    EXPECT_EQ(PixelBytes(grey), (std::vector<BYTE>{0, 200}));
    EXPECT_EQ(ErrorOf([&] { bits.OverlayGray(values, 2, 1, alpha, 0, 0); }),
              "Requires 8bit grayscale or 24bpp Images! Please convert it to the required format.");
    EXPECT_EQ(ErrorOf([&] { grey.OverlayBlackWhite(values, 2, 1, 0, 0, 0); }),
              "Requires 1bit black&white or 24bpp Images! Please convert it to the proper format.");
    EXPECT_EQ(ErrorOf([&] { bits.OverlayImage(values, 2, 1, 0, 0, 100, 0, 0); }),
              "Requires grayscale or 24bpp Images! Please convert it to 24bpp format.");
    // The image's own pixels as the source: refused, nothing changed.
    const ImageState before(grey);
    // Size, position and opacity are valid here, which leaves the shared pixel memory as the
    // reason for the refusal.
    EXPECT_EQ(ErrorOf([&] { grey.OverlayRGBA(grey.GetImageMemory(), 2, 1, 0, 0, 100, 0); }),
              "Error overlaying Image! Invalid Parameter!");
    EXPECT_EQ(ImageState(grey), before);
}

TEST(ImgFilter, MatrixFiltersAndMessages) {
    CQORImg image;
    ASSERT_EQ(image.Create(3, 3, 8), 1);
    memset(image.GetImageMemory(), 100, 9);
    // One outlier among nine equal pixels: the centre's neighbourhood holds eight values of 100
    // and one of 10, so its median is 100.
    image.GetImageMemory()[4] = 10;
    image.Median();
    EXPECT_EQ(PixelBytes(image), std::vector<BYTE>(9, 100));
    image.Soften(100);
    EXPECT_EQ(PixelBytes(image), std::vector<BYTE>(9, 0));
    EXPECT_EQ(ErrorOf([&] { image.ApplyMatrixFilter(50, 5); }), "Error applying the matrix! Invalid matrix operation!");
    EXPECT_EQ(ErrorOf([&] { image.ApplyUserMatrix({1, 1, 1, 1, 1, 1, 1, 1}, 1, 3, 3, 100, 0, 0); }),
              "Array size doesn't match FilterCols and nFilterRows!");
    // Four coefficients do match 2 x 2, so this passes the count check that stopped the previous
    // call and is refused for the matrix's shape instead.
    EXPECT_EQ(ErrorOf([&] { image.ApplyUserMatrix({1, 1, 1, 1}, 1, 2, 2, 100, 0, 0); }),
              "Error applying the user defined matrix! Invalid Matrix!");
    image.ApplyUserMatrix({0, 0, 0, 0, 1, 0, 0, 0, 0}, 1, 3, 3, 100, 1, 0);
    EXPECT_EQ(PixelBytes(image), std::vector<BYTE>(9, 0));

    CQORImg bits;
    ASSERT_EQ(bits.Create(3, 3, 1), 1);
    EXPECT_EQ(ErrorOf([&] { bits.Sharpen(50); }),
              "Requires Grayscale or 24bpp Images! Please convert it to 24bpp format.");
    EXPECT_EQ(ErrorOf([&] { image.SmoothBlackWhite(); }), "Requires 1bpp Images!");
    // Smoothing replaces the 1-bit picture with an 8-bit grey one; the option is set beforehand to
    // show that it survives the change of layout.
    bits.SetBitOption(5);
    bits.SmoothBlackWhite();
    EXPECT_EQ(bits.GetBitsPerPixel(), 8);
    EXPECT_TRUE(bits.IsGray8());
    EXPECT_EQ(bits.GetBitOption(), 5);

    RecordingSink sink;
    CQORImg empty(&sink);
    // An image without pixels is not an error for the filter: the call returns normally and still
    // sends one change notice.
    empty.ApplyMatrixFilter(50, 0);
    EXPECT_EQ(sink.changes, 1);
}

// Strengths beyond the int range, infinite or NaN are held at the range's ends
// (NaN as 0) before any conversion: 1e20 filters as fully as 100.
TEST(ImgFilter, HugeAndNanStrengths) {
    // The noise has a fixed seed, so two calls with the same preset and layout start from
    // identical pixels and can differ only through the strength.
    auto filtered = [](int preset, double strength, int bits) {
        CQORImg image;
        EXPECT_EQ(image.Create(5, 4, bits), 1);
        const std::vector<BYTE> noise = QOR::RasterTest::RandomBytes(size_t(image.GetImageSizeInBytes()), 7);
        memcpy(image.GetImageMemory(), noise.data(), noise.size());
        image.ApplyMatrixFilter(strength, preset);
        return PixelBytes(image);
    };
    for (int bits : {8, 24})
        for (int preset : {0, 1, 3}) {
            for (double strength : {1e20, 2147483648.0, HUGE_VAL})
                EXPECT_EQ(filtered(preset, strength, bits), filtered(preset, 100, bits)) << preset << " " << strength;
            // For the presets, anything below zero acts as 0, so the negative extremes and NaN
            // share one expected picture.
            for (double strength : {-1e20, -HUGE_VAL, std::nan("")})
                EXPECT_EQ(filtered(preset, strength, bits), filtered(preset, 0, bits)) << preset << " " << strength;
        }
    // A user matrix is not limited to 0 to 100: its strength is held at the ends of the int range,
    // so the expected values below are those ends, and a negative strength stays negative.
    auto user = [](double strength) {
        CQORImg image;
        EXPECT_EQ(image.Create(4, 3, 8), 1);
        for (int i = 0; i < 12; ++i) image.GetImageMemory()[i] = static_cast<BYTE>(20 * i);
        image.ApplyUserMatrix({0, -1, 0, -1, 5, -1, 0, -1, 0}, 1, 3, 3, strength, 0, 0);
        return PixelBytes(image);
    };
    EXPECT_EQ(user(1e20), user(2147483647.0));
    EXPECT_EQ(user(std::nan("")), user(0));
    EXPECT_EQ(user(-HUGE_VAL), user(-2147483648.0));
}

TEST(ImgFilter, CancelLeavesThePixels) {
    RecordingSink sink;
    // An answer of 0 from the sink cancels the running operation. The sink is declared before the
    // image that points to it, so it is destroyed after it.
    sink.answer = 0;
    CQORImg image(&sink);
    ASSERT_EQ(image.Create(4, 4, 24), 1);
    memset(image.GetImageMemory(), 50, 48);
    // One differing pixel gives the filter something to alter; on a flat picture, unchanged pixels
    // would prove little.
    image.GetImageMemory()[0] = 250;
    const ImageState before(image);
    EXPECT_EQ(ErrorOf([&] { image.Sharpen(100); }), "Error applying the matrix! Operation canceled!");
    EXPECT_EQ(ImageState(image), before);
    EXPECT_EQ(ErrorOf([&] { image.Despeckle(256, 1); }), "Operation canceled!");
    EXPECT_EQ(ImageState(image), before);
}

TEST(ImgFilter, ContourDespeckleAndLabels) {
    CQORImg image;
    ASSERT_EQ(image.Create(9, 9, 8), 1);
    image.GetImageMemory()[4 * 9 + 4] = 255;
    CArraySimple<unsigned char> profile(3, 1);
    profile.GetData()[0] = 200;
    profile.GetData()[1] = 100;
    profile.GetData()[2] = 50;
    // Mode 3 is set to show that the contour neither uses nor loses the caller's mode. Multiplying
    // would give 255 * 200 / 256 = 199 at the centre and 0 on the black around it, not the 200 and
    // 50 expected below.
    image.SetOverlayMode(3);
    image.CreateContour(3, profile);
    EXPECT_EQ(image.GetOverlayMode(), 3);
    EXPECT_EQ(image.GetImageMemory()[4 * 9 + 4], 200);
    // The profile is indexed by distance from the shape: two pixels to the right of the centre
    // takes the third entry, 50.
    EXPECT_EQ(image.GetImageMemory()[4 * 9 + 6], 50);
    EXPECT_EQ(ErrorOf([&] { image.CreateContour(0, profile); }),
              "Error creating contour Image! Parameter 'Size' ranges from 1 to 254!");

    CQORImg colour;
    FillRgb(colour, 3, 1, {0, 0, 0, 255, 255, 255, 0, 0, 0});
    EXPECT_EQ(ErrorOf([&] { colour.CreateContour(3, profile); }),
              "Requires 8bpp grayscale Images! Please convert it to grayscale format.");
    // 256 is the top of the accepted tolerance range. Both black pixels are replaced by the white
    // between them.
    colour.Despeckle(256, 1);
    EXPECT_EQ(PixelBytes(colour), std::vector<BYTE>(9, 255));
    EXPECT_EQ(ErrorOf([&] { colour.Despeckle(0, 1); }), "Tolerance value ranges from 1 to 256!");
    std::vector<double> features;
    EXPECT_EQ(ErrorOf([&] { colour.LabelRegions(0, 0, features); }), "Requires 8bpp grayscale Image!");

    CQORImg grey;
    ASSERT_EQ(grey.Create(3, 3, 8), 1);
    grey.LabelRegions(7, 0, features);
    EXPECT_EQ(features, (std::vector<double>{1, 1, 0, 0, 1, 1, 1, 1}));
    // The second argument is the tolerance: 0 was accepted above, and -1 is the first value below
    // the range.
    EXPECT_EQ(ErrorOf([&] { grey.LabelRegions(0, -1, features); }), "Invalid color tolerance!");
}

TEST(ImgDraw, RectangleCornerMovesLineClips) {
    RecordingSink sink;
    CQORImg image(&sink);
    ASSERT_EQ(image.Create(100, 100, 8), 1);
    // A negative corner is moved to 0 while the size stays 20 x 20, so the fill covers rows and
    // columns 0 to 19; clipping would have ended it at 9. An 8-bit image takes the low byte of the
    // colour, 0x105 becoming 5.
    image.DrawRectangle(-10, -10, 20, 20, 0x105);
    const BYTE* p = image.GetImageMemory();
    EXPECT_EQ(p[0], 5);
    EXPECT_EQ(p[19 * 100 + 19], 5);
    EXPECT_EQ(p[20 * 100 + 19], 0);
    EXPECT_EQ(p[19 * 100 + 20], 0);
    const int changes = sink.changes;
    // Unlike the rectangle, the line keeps its course and loses what lies outside: from -5 to 200
    // leaves columns 0 to 99 of row 50.
    image.DrawLine(-5, 50, 200, 50, 9);
    EXPECT_EQ(p[50 * 100], 9);
    EXPECT_EQ(p[50 * 100 + 99], 9);
    EXPECT_EQ(sink.changes, changes);  // a line sends no change notice
}

TEST(ImgDraw, HistogramImage) {
    CQORImg image;
    std::vector<int> values(256, 0);
    EXPECT_EQ(ErrorOf([&] { image.CreateHistogramImage(values.data(), 255, 10); }),
              "Histogram array size has to be 256!");
    // The call creates the picture itself, 256 columns by the given height, so the image needs no
    // Create first.
    image.CreateHistogramImage(values.data(), 256, 10);  // all zero: white, no bars
    ASSERT_EQ(image.GetWidth(), 256);
    EXPECT_EQ(PixelBytes(image), std::vector<BYTE>(256 * 10, 255));
    values[3] = 100;
    values[4] = 50;
    // Bars are scaled to the largest value and stand on the bottom row: 100 fills the 10 rows, and
    // 50 fills 5, rows 5 to 9, which leaves row 4 white. A zero value draws nothing, not even in
    // row 9.
    image.CreateHistogramImage(values.data(), 256, 10);
    const BYTE* p = image.GetImageMemory();
    EXPECT_EQ(p[0 * 256 + 3], 0);   // the largest bar reaches the top row
    EXPECT_EQ(p[4 * 256 + 4], 255);
    EXPECT_EQ(p[5 * 256 + 4], 0);   // half as high
    EXPECT_EQ(p[9 * 256 + 5], 255);
}

}  // namespace
