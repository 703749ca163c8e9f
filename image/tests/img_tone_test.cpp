// The image's tone and colour operations: which layouts each takes, its messages,
// that a failure or a cancel leaves the image as it was, and what the operations
// that do more than call one kernel compute.

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/qor_img.h"
#include "image/tests/img_operation_test_support.h"
#include "raster/tests/raster_test_support.h"

using namespace QOR;
using namespace QOR::ImageTest;
using namespace QOR::RasterTest;

namespace {

// Passed to an image as its sink, this stands for a listener that cancels: built with 0, it makes
// each operation in the cancel test end with the cancel message. The constructors come from
// ScriptedSink, so the script is given in the same form as there.
class CancelingSink : public ScriptedSink {
public:
    using ScriptedSink::ScriptedSink;
    // Replaces the inherited handling of the notification with a plain count.
    void ImageChanged() override { ++changes; }
    int changes = 0;
};

// A flat curve of 256 points, the length the multitone operation accepts; one of 255 points is
// refused further down.
std::vector<int> Curve(int value) { return std::vector<int>(256, value); }

// An empty curve marks the end of the inks: curves after it are not looked at, whatever their
// length.
const std::vector<int> kNoCurve;

}  // namespace

// Runs each operation on layouts it must refuse and compares both the message and the picture, so
// a refusal that comes after the first changed pixel fails too.
TEST(ImgTone, LayoutsAndMessages) {
    // Only refused calls get this table here, so its contents do not matter. The lambda holds it
    // by reference, which is valid because both live until the test ends.
    BYTE table[256] = {};
    struct Case {
        const char* name;
        std::function<void(CQORImg&)> run;
        // An operation can refuse different layouts in different words, so every layout is paired
        // with its own message.
        std::vector<std::pair<int, const char*>> refused;  // layout -> message
    } cases[] = {
        {"brightness", [](CQORImg& i) { i.AdjustBrightnessContrast(10, 10); },
         {{1, "Requires 8bpp or 24bpp Images! Please convert it to 24bpp format."}, {32, "Error"}}},
        {"invert", [](CQORImg& i) { i.Invert(); },
         {{16, "Can't invert 16 BitPerPixel Images! Please convert it to a different format."},
          {48, "Can't invert 48 BitPerPixel Images! Please convert it to a different format."}}},
        {"table", [&](CQORImg& i) { i.ApplyLookUpTable(table); },
         {{1, "Requires 8bpp or 24bpp Images! Please convert it to 24bpp format."},
          {16, "Requires 8bpp or 24bpp Images! Please convert it to 24bpp format."}}},
        {"hsv", [](CQORImg& i) { i.AdjustHSV(1, 2, 3); },
         {{1, "Requires 24bpp Images! Please convert it to 24bpp format."},
          {8, "Requires 24bpp Images! Please convert it to 24bpp format."},
          {32, "Error"}}},
        {"black and white", [](CQORImg& i) { i.ConvertToBlackWhite(); },
         {{1, "Requires 8bpp or 24bpp Images!"}, {48, "Error"}}},
        {"replace", [](CQORImg& i) { i.ReplaceColor(0, 1, 0, 0, 0); },
         {{1, "Requires 24bpp Images!"}, {8, "Requires 24bpp Images!"}, {32, "Error"}}},
        {"multitone", [](CQORImg& i) { i.ApplyMultitone(Curve(9), 0, kNoCurve, 0, kNoCurve, 0, kNoCurve, 0); },
         {{1, "Requires 24bpp Image!"}, {8, "Requires 24bpp Image!"}, {48, "Error"}}},
        {"stretch", [](CQORImg& i) { i.StretchHistogram(1, 1); },
         {{1, "Requires 8bpp grayscale or 24bpp Image!"}, {32, "Invalid colorformat!"}}},
        {"levels", [](CQORImg& i) { i.AutoLevels(1, 1); },
         {{1, "Requires 8bpp grayscale or 24bpp Image!"}, {32, "Error"}}},
        {"threshold", [](CQORImg& i) { i.AdaptiveThreshold(3, 3, 0); },
         {{1, "Requires 8bpp grayscale Image!"}, {24, "Requires 8bpp grayscale Image!"}, {16, "Error"}}},
        {"range", [](CQORImg& i) { i.ScaleHdrToRange(0, 9); },
         {{8, "Requires High Dynamic Range (HDR) imagedata!"}, {24, "Requires High Dynamic Range (HDR) imagedata!"}}},
    };
    for (const Case& c : cases)
        for (auto [bits, message] : c.refused) {
            // A new image for each pair keeps an earlier case from influencing the next one.
            CQORImg image;
            MakeRandom(image, 5, 4, bits, 1);
            const ImageState before(image);
            // MessageOf gives "(no exception)" when nothing is thrown, so an operation that
            // accepts a layout listed as refused fails this comparison.
            EXPECT_EQ(MessageOf([&] { c.run(image); }), message) << c.name << " at " << bits;
            EXPECT_EQ(ImageState(image), before) << c.name << " at " << bits;
        }
    // Operations without the validity test speak for an empty image too.
    CQORImg empty;
    EXPECT_EQ(MessageOf([&] { empty.StretchHistogram(0, 0); }), "Invalid colorformat!");
    EXPECT_EQ(MessageOf([&] { empty.AutoLevels(0, 0); }), "Error");
    // Starting at -1 lets the check for 0 below prove that GetHistogram writes the count before it
    // throws, and that 0 is not merely the initial value.
    int count = -1;
    CArraySimple<qlong> l, r, g, b;
    EXPECT_EQ(MessageOf([&] { empty.GetHistogram(l, r, g, b, &count); }), "Error");
    EXPECT_EQ(count, 0);
    EXPECT_EQ(MessageOf([&] { empty.Invert(); }), "(no exception)");  // the others return at once
}

// Each operation runs twice on equal pictures, once cancelled and once to the end. The second run
// shows that the first had something to undo or hold back.
TEST(ImgTone, CancelLeavesThePixels) {
    // The number is the bit depth of the picture the operation runs on; each depth is one the
    // operation accepts, as the uncancelled run below must not throw.
    const std::vector<std::pair<int, std::function<void(CQORImg&)>>> operations = {
        {24, [](CQORImg& i) { i.AdjustBrightnessContrast(20, 30); }},
        {48, [](CQORImg& i) { i.AdjustBrightnessContrast(20, 30); }},
        {1, [](CQORImg& i) { i.Invert(); }},
        {24, [](CQORImg& i) { i.AdjustHSV(30, 10, 10); }},
        {24, [](CQORImg& i) { i.ConvertToBlackWhite(); }},
        {24, [](CQORImg& i) { i.ReplaceColor(0, 0xFFFFFF, 90000, 1, 0); }},
        {24, [](CQORImg& i) { i.StretchHistogram(5, 5); }},
        {16, [](CQORImg& i) { i.AutoLevels(5, 5); }},
        {8, [](CQORImg& i) { i.AdaptiveThreshold(3, 3, 0); }},
    };
    for (const auto& [bits, run] : operations) {
        // Declared before the image that holds its address, so it is destroyed after it.
        CancelingSink sink(0);
        CQORImg image(&sink);
        MakeRandom(image, 40, 250, bits, 2);
        const ImageState before(image);
        const std::string message = MessageOf([&] { run(image); });
        // Only the end of the message is compared, as an operation may put its own words in front.
        EXPECT_TRUE(message.ends_with("Operation canceled!")) << bits << ": " << message;
        EXPECT_EQ(ImageState(image), before) << bits;
        // Without cancel the same operation changes the picture.
        CQORImg other;
        // The same arguments give the same pixels, so this picture starts out equal to the saved
        // state, and any difference after the run comes from the operation.
        MakeRandom(other, 40, 250, bits, 2);
        run(other);
        EXPECT_NE(ImageState(other), before) << bits;
    }
}

// An 8-bit picture takes one of two paths: under the grey ramp its bytes are levels and are
// changed, while under other palettes the entries are changed and the bytes stay as indexes.
TEST(ImgTone, BrightnessOfPaletteImagesAndInversion) {
    CQORImg grey;
    MakeRandom(grey, 6, 3, 8, 3);  // the grey ramp: the pixels change
    // Zero brightness and zero contrast must be an exact identity, with no rounding; a second
    // picture made from the same arguments serves as the reference.
    grey.AdjustBrightnessContrast(0, 0);
    CQORImg fresh;
    MakeRandom(fresh, 6, 3, 8, 3);
    EXPECT_EQ(ImageState(grey), ImageState(fresh));
    grey.AdjustBrightnessContrast(-100, 0);
    // Brightness -100 takes every level down to 0; 6 x 3 pixels of one byte give the 18 bytes.
    EXPECT_EQ(PixelBytes(grey), std::vector<BYTE>(18, 0));
    CQORImg colour;
    MakeRandom(colour, 6, 3, 8, 3);
    // This palette and the red entry below replace the grey ramp, which sends the next calls down
    // the palette path.
    colour.GetPalette().SetBlackWhite();
    colour.GetPalette().SetCount(3);
    // RGBQUAD lists blue, green, red, reserved, so the 255 in third place is red.
    RGBQUAD red{0, 0, 255, 0};
    colour.GetPalette().SetEntry(1, red);
    const std::vector<BYTE> pixels = PixelBytes(colour);
    colour.AdjustBrightnessContrast(-100, 0);  // only the palette changes
    EXPECT_EQ(PixelBytes(colour), pixels);
    RGBQUAD entry;
    colour.GetPalette().GetEntry(1, entry);
    // Red goes from 255 to 0 while green and blue were 0 already, so entry 1 is now black and the
    // inversion below must turn all three channels to 255.
    EXPECT_EQ(entry.rgbRed, 0);
    // Invert works on a colour palette's colours, as on the 24-bit pixels of the
    // same colours: the indexes stay. InvertPalette swaps a two-entry palette.
    colour.Invert();
    EXPECT_EQ(PixelBytes(colour), pixels);
    colour.GetPalette().GetEntry(1, entry);
    EXPECT_EQ(entry.rgbRed, 255);
    EXPECT_EQ(entry.rgbGreen, 255);
    EXPECT_EQ(entry.rgbBlue, 255);
    EXPECT_EQ(colour.GetPalette().GetCount(), 3);
    CQORImg bits;
    MakeRandom(bits, 9, 2, 1, 4);
    bits.InvertPalette();
    bits.GetPalette().GetEntry(0, entry);
    // After the swap entry 0 holds what entry 1 held before, here white.
    EXPECT_EQ(entry.rgbRed, 255);
    CQORImg noPalette;
    noPalette.InvertPalette();  // nothing to do
}

// Covers three operations whose result can be worked out pixel by pixel: a table, the reduction to
// black and white, and the exchange of one colour.
TEST(ImgTone, LookUpTableBlackWhiteAndReplace) {
    CQORImg image;
    MakeRandom(image, 4, 4, 24, 5);
    BYTE table[256];
    for (int i = 0; i < 256; ++i) table[i] = BYTE(i / 2);
    // The expected bytes have to be taken before the call, which changes the image in place. One
    // table serves all three channels, so it can be applied byte by byte without regard to colour.
    std::vector<BYTE> expected = PixelBytes(image);
    for (BYTE& b : expected) b = table[b];
    image.ApplyLookUpTable(table);
    EXPECT_EQ(PixelBytes(image), expected);
    EXPECT_EQ(MessageOf([&] { image.ApplyLookUpTable(nullptr); }), "Can't apply LookUpTable!");
    CQORImg bw;
    // The first pixel is white but for one level of blue, 254, and must still turn black; the
    // threshold in this default call leaves only the full white pixel white.
    FillRgb(bw, 2, 1, {255, 255, 254, 255, 255, 255});
    bw.ConvertToBlackWhite();
    EXPECT_EQ(PixelBytes(bw), (std::vector<BYTE>{0, 0, 0, 255, 255, 255}));
    // Tolerance 3: one level off in each channel matches, two in one channel not; a
    // negative tolerance means exactly.
    CQORImg rc;
    FillRgb(rc, 3, 1, {11, 21, 31, 12, 20, 30, 10, 20, 30});
    // A COLORREF keeps red in its lowest byte, so 0x1E140A is red 10, green 20, blue 30. The
    // results fit a sum of squared differences: 11, 21, 31 gives 1 + 1 + 1 = 3 and matches, while
    // 12, 20, 30 gives 4 and does not.
    rc.ReplaceColor(0x1E140A, 0x000000, 3, 0, 0);
    EXPECT_EQ(PixelBytes(rc), (std::vector<BYTE>{0, 0, 0, 12, 20, 30, 0, 0, 0}));
    FillRgb(rc, 2, 1, {11, 21, 31, 10, 20, 30});
    // The pixel that matched at tolerance 3 now stays, and only the exact colour is replaced.
    rc.ReplaceColor(0x1E140A, 0x000000, -1, 0, 0);
    EXPECT_EQ(PixelBytes(rc), (std::vector<BYTE>{11, 21, 31, 0, 0, 0}));
}

TEST(ImgTone, Histograms) {
    CQORImg image;
    MakeRandom(image, 7, 5, 24, 6);
    CArraySimple<qlong> l, r, g, b;
    int count = 0;
    image.GetHistogram(l, r, g, b, &count);
    EXPECT_EQ(count, 256);
    EXPECT_EQ(r.GetSize(), 256);
    int64_t sum = 0;
    for (int i = 0; i < 256; ++i) sum += l.GetData()[i];
    // Each pixel is counted once in the lightness histogram, so its bins add up to 7 x 5 = 35.
    EXPECT_EQ(sum, 35);
    CQORImg sixteen;
    MakeRandom(sixteen, 3, 3, 16, 6);
    // The arrays still hold the 24-bit result. A 16-bit picture must resize the first to 65536
    // bins and empty the colour ones, so that no old counts remain.
    sixteen.GetHistogram(l, r, g, b, &count);
    EXPECT_EQ(count, 65536);
    EXPECT_EQ(l.GetSize(), 65536);
    EXPECT_EQ(r.GetSize(), 0);
    CQORImg one;
    MakeRandom(one, 3, 3, 1, 6);
    EXPECT_EQ(MessageOf([&] { one.GetHistogram(l, r, g, b, &count); }), "Requires 8bpp or 24bpp Image!");
}

// Points are given in percent, with -1 for a position that has none. The call rewrites them as
// levels and fills a table that runs in the opposite direction.
TEST(ImgTone, GradationTable) {
    std::vector<int> points(256, -1);
    points[0] = 0;
    points[128] = 50;
    points[255] = 100;
    std::vector<int> table(256);
    CQORImg::BuildGradationTable(points.data(), 256, table.data(), 256, 0);
    // 50 percent of 255 is 127.5, cut to 127; the -1 of an unset point is passed over by this
    // conversion.
    EXPECT_EQ(points[128], 127);  // percent to levels, in place
    EXPECT_EQ(points[255], 255);
    EXPECT_EQ(points[1], -1);
    EXPECT_EQ(table[0], 255);  // reversed
    EXPECT_EQ(table[255], 0);
    // Table position i answers to point 255 - i, so the point at 128 is found at 127.
    EXPECT_EQ(table[255 - 128], 127);
    std::vector<int> two = {0, 100};
    // At least two points and a table that is not empty are required; counts of 1, 0 and -3 and a
    // size of 0 each break one of these. Naming the type of the first pair is enough for the
    // compiler to deduce that of the whole list.
    for (auto [count, size] : {std::pair{1, 256}, {0, 256}, {2, 0}, {-3, 256}})
        EXPECT_EQ(MessageOf([&] { CQORImg::BuildGradationTable(two.data(), count, table.data(), size, 0); }),
                  "Invalid Parameter!")
            << count << " " << size;
    std::vector<int> over = {-50, 300};
    CQORImg::BuildGradationTable(over.data(), 2, table.data(), 256, 1);
    // Percentages outside 0 to 100 are clamped before they become levels: -50 counts as 0 and
    // gives 0, 300 counts as 100 and gives 255.
    EXPECT_EQ(over, (std::vector<int>{0, 255}));
}

// Bars are drawn in 0 on a ground of 255, scaled so that the largest value takes the full height,
// and they stand on the bottom row.
TEST(ImgTone, HistogramImage) {
    std::vector<int> values(256, 0);
    values[0] = 10;
    values[1] = 5;
    // A negative value must give an empty column, which the check of the bottom row in column 2
    // confirms.
    values[2] = -4;
    CQORImg image;
    image.CreateHistogramImage(values.data(), 256, 4);
    ASSERT_EQ(image.GetWidth(), 256);
    ASSERT_EQ(image.GetHeight(), 4);
    EXPECT_EQ(image.GetBitsPerPixel(), 8);
    EXPECT_EQ(image.GetPixelIndex(0, 0), 0);  // the largest value fills its column
    // Value 5 against the maximum 10 gives 5 * 4 / 10 = 2 rows, so column 1 is ground in rows 0
    // and 1 and bar in rows 2 and 3.
    EXPECT_EQ(image.GetPixelIndex(1, 1), 255);
    EXPECT_EQ(image.GetPixelIndex(1, 2), 0);
    EXPECT_EQ(image.GetPixelIndex(1, 3), 0);
    EXPECT_EQ(image.GetPixelIndex(2, 3), 255);
    EXPECT_EQ(image.GetPixelIndex(255, 3), 255);
    // With all values 0 there is no maximum to divide by; the result must be plain ground. The
    // image is also reused, so its height has to change from 4 to 3.
    image.CreateHistogramImage(std::vector<int>(256, 0).data(), 256, 3);
    EXPECT_EQ(PixelBytes(image), std::vector<BYTE>(256 * 3, 255));
    EXPECT_EQ(MessageOf([&] { image.CreateHistogramImage(values.data(), 255, 4); }),
              "Histogram array size has to be 256!");
}

// Checks that curves are validated before any pixel is touched, that the list ends at the first
// empty curve, and that values above the range act as full ink.
TEST(ImgTone, MultitoneChecksItsCurves) {
    CQORImg image;
    MakeRandom(image, 5, 5, 24, 7);
    const ImageState before(image);
    // A used curve of another length is refused; an empty one ends the inks.
    EXPECT_EQ(MessageOf([&] { image.ApplyMultitone(Curve(1), 0, std::vector<int>(255, 1), 0, kNoCurve, 0, kNoCurve, 0); }),
              "Invalid Parameter!");
    EXPECT_EQ(ImageState(image), before);
    const std::vector<int> zeros = Curve(0), tooShort(3, 9);
    // The three-entry curve stands after an empty one and so causes no refusal. A curve of zeros
    // lays down no ink, which leaves white paper: 5 x 5 x 3 = 75 bytes of 255.
    image.ApplyMultitone(zeros, 0, kNoCurve, 0, tooShort, 0, kNoCurve, 0);
    EXPECT_EQ(PixelBytes(image), std::vector<BYTE>(75, 255));
    EXPECT_EQ(tooShort, std::vector<int>(3, 9));
    const std::vector<int> over = Curve(400);
    // 400 acts as full strength, and full black ink gives 0 in every byte.
    image.ApplyMultitone(over, 0x000000, kNoCurve, 0, kNoCurve, 0, kNoCurve, 0);
    EXPECT_EQ(PixelBytes(image), std::vector<BYTE>(75, 0));
    EXPECT_EQ(over, Curve(400));  // the caller's curve is not changed
}

TEST(ImgTone, AdaptiveThresholdMakesANewPicture) {
    CQORImg image;
    MakeRandom(image, 20, 10, 8, 8);
    const std::vector<BYTE> before = PixelBytes(image);
    image.AdaptiveThreshold(3, 3, 0);
    const std::vector<BYTE> after = PixelBytes(image);
    EXPECT_EQ(after[0], 0);  // outside every window's reach
    for (BYTE b : after) EXPECT_TRUE(b == 0 || b == 255);
    // Pixel 21 is column 1 of row 1 in a picture 20 wide, the first with a complete 3 x 3 window:
    // 0 to 2, 20 to 22 and 40 to 42. Multiplying by 9 compares with the mean without rounding; a
    // centre of 100 gives 255 for a sum of 900 and 0 for 901.
    EXPECT_EQ(after[21], before[21] * 9 >= int(before[0]) + before[1] + before[2] + before[20] + before[21] + before[22] +
                                               before[40] + before[41] + before[42]
                             ? 255
                             : 0);
    CQORImg small;
    MakeRandom(small, 3, 3, 8, 8);
    const ImageState state(small);
    // A window 4 wide does not fit a picture 3 wide. This and the zero width are refused with
    // different messages, and the picture stays as it was after both.
    EXPECT_EQ(MessageOf([&] { small.AdaptiveThreshold(4, 3, 0); }), "Threshold window too large!");
    EXPECT_EQ(MessageOf([&] { small.AdaptiveThreshold(0, 3, 0); }), "Invalid Parameter!");
    EXPECT_EQ(ImageState(small), state);
}

TEST(ImgTone, HighDynamicRangeScaling) {
    CQORImg image;
    // The image is still empty here, so the range of the argument is tested before the image data;
    // 0 and 17 lie just outside each end.
    EXPECT_EQ(MessageOf([&] { image.ScaleHdrToBits(0); }),
              "Invalid BitsPerSample value! BitsPerSample ranges from 1 to 16.");
    EXPECT_EQ(MessageOf([&] { image.ScaleHdrToBits(17); }),
              "Invalid BitsPerSample value! BitsPerSample ranges from 1 to 16.");
    MakeRandom(image, 4, 4, 24, 9);
    // 8 is a valid number of bits, so this time the 24-bit layout is what gets refused.
    EXPECT_EQ(MessageOf([&] { image.ScaleHdrToBits(8); }),
              "Error in scaling down! Requires High Dynamic Range (HDR) imagedata!");
    // Without the advanced library the reduction fails, and the stretched samples
    // do not reach the image.
    CQORImg hdr;
    MakeRandom(hdr, 4, 4, 48, 9);
    const ImageState before(hdr);
    const std::string message = MessageOf([&] { hdr.ScaleHdrToRange(1000, 2000); });
    // Finding the text at position 0 means the message starts with it; the rest, which comes from
    // the failed step, is left open.
    EXPECT_EQ(message.rfind("Error in scaling down! ", 0), 0u) << message;
    EXPECT_EQ(ImageState(hdr), before);
    EXPECT_EQ(MessageOf([&] { hdr.AutoScaleHdr(); }).rfind("Error in scaling down! ", 0), 0u);
    EXPECT_EQ(ImageState(hdr), before);
}

// ---- A colour palette through tone operations and filters ----------------------------------

namespace {

// An 8-bit picture of random indexes under a palette of 40 random colours.
void MakeColourPalettePicture(CQORImg& image) {
    // ASSERT_EQ returns from the function it stands in and therefore needs a void one, which is
    // why the picture is filled through a reference and not returned.
    ASSERT_EQ(image.Create(23, 17, 8), 1);
    const std::vector<BYTE> colours = QOR::RasterTest::RandomBytes(40 * 3, 11);
    image.GetPalette().SetCount(40);
    for (int i = 0; i < 40; ++i) {
        // A reference into the palette itself, so the assignments below need no SetEntry.
        RGBQUAD& e = image.GetPalette().GetEntries()[i];
        // Colours inside 30..220, so a stretch has room at both ends.
        e.rgbRed = static_cast<BYTE>(30 + colours[3 * i] * 190 / 255);
        e.rgbGreen = static_cast<BYTE>(30 + colours[3 * i + 1] * 190 / 255);
        e.rgbBlue = static_cast<BYTE>(30 + colours[3 * i + 2] * 190 / 255);
    }
    const std::vector<BYTE> indexes = QOR::RasterTest::RandomBytes(23 * 17, 12);
    // The remainder keeps each index within the 40 entries set above, so no pixel depends on a
    // colour beyond the palette.
    for (int i = 0; i < 23 * 17; ++i) image.GetImageMemory()[i] = static_cast<BYTE>(indexes[i] % 40);
}

// Gives the colours a picture shows as 24-bit bytes. The conversion is done on a copy, so a
// paletted picture under test keeps its indexes and palette.
std::vector<BYTE> AsRgb(const CQORImg& image) {
    CQORImg copy(nullptr);
    image.CopyImageTo(copy);
    copy.ConvertBitDepth(24, 0, 0);
    return PixelBytes(copy);
}

}  // namespace

// Applies each operation to a paletted picture and to its 24-bit twin and demands equal colours.
// For the histogram operations this means that an entry has to weigh as much as the number of
// pixels using it, since the twin counts pixels.
TEST(Tone, PerColourOperationsChangeAColourPaletteAsTheyChangeItsColours) {
    BYTE table[256];
    // A falling table: the darkest possible colour value, 30, becomes 240 and the brightest, 220,
    // becomes 145.
    for (int i = 0; i < 256; ++i) table[i] = static_cast<BYTE>(255 - i / 2);
    const struct {
        const char* name;
        std::function<void(CQORImg&)> apply;
    } operations[] = {
        {"ApplyLookUpTable", [&](CQORImg& i) { i.ApplyLookUpTable(table); }},
        {"StretchHistogram 0 0", [](CQORImg& i) { i.StretchHistogram(0, 0); }},
        {"StretchHistogram 5 10", [](CQORImg& i) { i.StretchHistogram(5, 10); }},
        {"AutoLevels 0 0", [](CQORImg& i) { i.AutoLevels(0, 0); }},
        {"AutoLevels 2 20", [](CQORImg& i) { i.AutoLevels(2, 20); }},
    };
    for (const auto& operation : operations) {
        SCOPED_TRACE(operation.name);
        CQORImg paletted(nullptr);
        MakeColourPalettePicture(paletted);
        CQORImg rgb(nullptr);
        // The twin has to be copied before the operation runs, or it would be changed twice.
        paletted.CopyImageTo(rgb);
        rgb.ConvertBitDepth(24, 0, 0);
        const std::vector<BYTE> indexes = PixelBytes(paletted);
        const std::vector<BYTE> before = AsRgb(paletted);
        operation.apply(paletted);
        operation.apply(rgb);
        // The indexes stay; the colours change as the 24-bit pixels do.
        EXPECT_EQ(PixelBytes(paletted), indexes);
        // The palette must keep its 40 entries and not be filled up to 256.
        EXPECT_EQ(paletted.GetPalette().GetCount(), 40);
        const std::vector<BYTE> after = AsRgb(paletted);
        // Without this check an operation that did nothing to either picture would pass the
        // comparison below.
        EXPECT_NE(after, before);
        EXPECT_EQ(after, PixelBytes(rgb));
    }
}

// Such filters mix the values of neighbouring pixels, and a mean of palette indexes is not a mean
// of colours. The same indexes are therefore refused under a colour palette and accepted under a
// grey ramp.
TEST(Tone, NeighbourhoodFiltersRefuseAColourPalette) {
    const std::string text = "Requires Grayscale or 24bpp Images! Please convert it to 24bpp format.";
    const struct {
        const char* name;
        std::function<void(CQORImg&)> apply;
    } filters[] = {
        {"Sharpen", [](CQORImg& i) { i.Sharpen(50); }},
        {"Blur", [](CQORImg& i) { i.Blur(50); }},
        {"Median", [](CQORImg& i) { i.Median(); }},
        {"Soften", [](CQORImg& i) { i.Soften(50); }},
        {"SmoothWeighted", [](CQORImg& i) { i.SmoothWeighted(); }},
        {"ApplyUserMatrix", [](CQORImg& i) { i.ApplyUserMatrix({1, 1, 1, 1, 1, 1, 1, 1, 1}, 9, 3, 3, 100, 0, 0); }},
    };
    for (const auto& filter : filters) {
        SCOPED_TRACE(filter.name);
        CQORImg paletted(nullptr);
        MakeColourPalettePicture(paletted);
        const ImageState before(paletted);
        EXPECT_EQ(MessageOf([&] { filter.apply(paletted); }), text);
        EXPECT_EQ(ImageState(paletted), before);
        // Under the grey ramp the values are grey levels and the filter runs.
        CQORImg grey(nullptr);
        // The same bytes as in the refused picture, so the palette alone decides between refusal
        // and success.
        MakeColourPalettePicture(grey);
        grey.GetPalette().SetGrayRamp();
        EXPECT_EQ(MessageOf([&] { filter.apply(grey); }), "(no exception)");
    }
}
