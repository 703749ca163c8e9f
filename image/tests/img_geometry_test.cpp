/*
 * Checks the geometry of CQORImg (quarter and free turns, flips, crops, resizes, turning upright)
 * and its grey conversions. Expected results come from pamflip and ImageMagick where installed,
 * from the resize kernels called directly, from a grey picture standing in for a mask, and from
 * worked values. The failure tests share one pattern: fill an image, snapshot it as an ImageState,
 * provoke a refusal, a cancel through the sink or a failed allocation, then compare the message
 * and the whole state. Each image is built inside its own test or loop round, so no test depends
 * on another having run.
 */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/qor_img.h"
#include "image/tests/img_operation_test_support.h"
#include "platform/global_memory.h"
#include "raster/tests/raster_test_support.h"

using namespace QOR;
using namespace QOR::ImageTest;
using namespace QOR::RasterTest;

namespace {

// A sink that cancels at its report number cancelAt (0-based) and counts the
// change notices.
class CancelingSink : public ScriptedSink {
public:
    using ScriptedSink::ScriptedSink;
    // Counts without passing the call on. Tests take the count before an operation and compare the
    // difference, because Create already sends one notice.
    void ImageChanged() override { ++changes; }
    int changes = 0;
};

// The image of a portable map: P6 24 bits, P5 8 bits (grey ramp), P4 1 bit.
void Load(CQORImg& image, const PortableMap& map) {
    // The kind alone decides the depth, and any character other than '6' and '5' falls through to
    // 1 bit.
    const int bits = map.kind == '6' ? 24 : map.kind == '5' ? 8 : 1;
    // A failed ASSERT returns from this helper only, not from the test that called it, so the
    // caller goes on with whatever image it has.
    ASSERT_EQ(image.Create(map.width, map.height, bits), 1);
    // Guards the copy below: it works only while the image stores its rows as tightly as the map
    // does, top row first and with no extra bytes at the row ends.
    ASSERT_EQ(static_cast<size_t>(image.GetImageSizeInBytes()), map.pixels.size());
    memcpy(image.GetImageMemory(), map.pixels.data(), map.pixels.size());
}

// The inverse of Load. The kind is taken from the caller and not checked against the image's
// depth, so it has to be the one the picture was loaded with.
PortableMap Save(const CQORImg& image, char kind) {
    PortableMap map;
    map.kind = kind;
    map.width = image.GetWidth();
    map.height = image.GetHeight();
    map.pixels = PixelBytes(image);
    return map;
}

// Builds a reproducible picture: the same seed gives the same bytes, so a failure can be repeated.
PortableMap RandomMap(char kind, int width, int height, uint32_t seed) {
    PortableMap map;
    map.kind = kind;
    map.width = width;
    map.height = height;
    // Rows take whole bytes: a width of 13 gives 39 bytes for '6', 13 for '5' and (13 + 7) / 8 = 2
    // for '4'.
    const size_t rowBytes = kind == '6' ? 3 * width : kind == '5' ? width : (width + 7) / 8;
    map.pixels = RandomBytes(rowBytes * height, seed);
    // With a width of 13, five bits of the last byte are used: 0xFF << 3 cut to a byte is 0xF8,
    // which keeps those five and clears the three behind them. Without this the comparison with
    // the tool's output would fail on bits that belong to no pixel.
    if (kind == '4' && width % 8 != 0) {
        // The tools write zero padding bits.
        for (int y = 0; y < height; ++y) map.pixels[(y + 1) * rowBytes - 1] &= static_cast<BYTE>(0xFF << (8 - width % 8));
    }
    return map;
}

// Pairs a pamflip option with the call that must give the same picture. forOneBit is false for the
// turns because Rotate refuses 1-bit images, as the refusal test further down expects.
struct Turn {
    const char* option;
    std::function<void(CQORImg&)> apply;
    bool forOneBit;
};

// The angles 450 and -90 lie outside one turn on purpose: they have to be brought to 90 and 270
// first, and so share the options of those two.
const Turn kTurns[] = {
    {"-cw", [](CQORImg& i) { i.Rotate(90); }, false},
    {"-r180", [](CQORImg& i) { i.Rotate(180); }, false},
    {"-ccw", [](CQORImg& i) { i.Rotate(270); }, false},
    {"-cw", [](CQORImg& i) { i.Rotate(450); }, false},
    {"-ccw", [](CQORImg& i) { i.Rotate(-90); }, false},
    {"-lr", [](CQORImg& i) { i.FlipHorizontal(); }, true},
    {"-tb", [](CQORImg& i) { i.FlipVertical(); }, true},
};

TEST(Geometry, QuarterTurnsAndFlipsEqualPamflip) {
    if (!HaveTool("pamflip")) GTEST_SKIP() << "netpbm's pamflip is not installed";
    for (char kind : {'6', '5', '4'}) {
        // The sides differ, so exchanged dimensions show, and 13 is no multiple of 8, so 1-bit
        // rows end inside a byte and a horizontal flip has to shift bits and not just reverse
        // bytes. The kind's character code doubles as the seed.
        const PortableMap picture = RandomMap(kind, 13, 6, kind);
        for (const Turn& turn : kTurns) {
            if (kind == '4' && !turn.forOneBit) continue;
            const PortableMap expected = Pamflip(picture, turn.option);
            // Without a sink the flips work in place, with one on a copy.
            for (bool withSink : {false, true}) {
                CancelingSink sink;
                // The sink is declared before the image, so it is destroyed after it and the
                // pointer the image was given stays valid for the image's whole life.
                CQORImg image(withSink ? &sink : nullptr);
                Load(image, picture);
                turn.apply(image);
                const PortableMap ours = Save(image, kind);
                EXPECT_EQ(ours.width, expected.width) << turn.option << " P" << kind;
                EXPECT_EQ(ours.height, expected.height) << turn.option << " P" << kind;
                EXPECT_EQ(ours.pixels, expected.pixels) << turn.option << " P" << kind << " sink " << withSink;
                // The operation may have exchanged the sides or the buffer. This and the next
                // check make sure that row length, total size and row lookup all describe the new
                // layout: the last row must end exactly where the pixels end.
                EXPECT_EQ(image.GetWidthBytes() * image.GetHeight(), image.GetImageSizeInBytes());
                EXPECT_EQ(image.GetLine(image.GetHeight() - 1),
                          image.GetImageMemory() + image.GetImageSizeInBytes() - image.GetWidthBytes());
                if (withSink) {
                    EXPECT_EQ(sink.changes, 2) << turn.option;  // Create, then the operation
                }
            }
        }
    }
}

// ---- Masks go with the pixels -------------------------------------------------------------

// A mask as an 8-bit grey picture, so an operation's pixel rule is the mask's model.
void MakeGreyPicture(CQORImg& grey, const BYTE* plane, int width, int height) {
    ASSERT_EQ(grey.Create(width, height, 8), 1);
    // With the ramp an index equals its grey level, so the picture's index bytes can be compared
    // with mask bytes directly.
    grey.GetPalette().SetGrayRamp();
    grey.SetTransparentColor(0);  // uncovered corners: grey 0, a transparent mask byte
    memcpy(grey.GetImageMemory(), plane, static_cast<size_t>(width) * height);
}

// Each operation runs on a picture with two masks and on two 8-bit pictures holding the same bytes
// as those masks. Whatever the operation does to the 8-bit pixels it must do to the masks,
// including the fill of the corners that a free turn uncovers.
TEST(Geometry, EveryOperationMovesTheMasksWithThePixels) {
    struct Operation {
        const char* name;
        // The same call is applied to the masked image and to both models, so it must not depend
        // on the image's depth or contents.
        std::function<void(CQORImg&)> apply;
        bool oneBit;
    } operations[] = {
        {"Rotate 90", [](CQORImg& i) { i.Rotate(90); }, false},
        {"Rotate 180", [](CQORImg& i) { i.Rotate(180); }, false},
        {"Rotate 270", [](CQORImg& i) { i.Rotate(-90); }, false},
        {"Rotate 33", [](CQORImg& i) { i.Rotate(33); }, false},
        {"Rotate 200.5", [](CQORImg& i) { i.Rotate(200.5); }, false},
        {"RotateKeepingDpi 90", [](CQORImg& i) { i.RotateKeepingDpi(90); }, false},
        {"RotateKeepingDpi 30", [](CQORImg& i) { i.RotateKeepingDpi(30); }, false},
        {"FlipHorizontal", [](CQORImg& i) { i.FlipHorizontal(); }, true},
        {"FlipVertical", [](CQORImg& i) { i.FlipVertical(); }, true},
        {"Crop", [](CQORImg& i) { RECT r{2, 1, 9, 4}; i.Crop(r); }, true},
        {"Crop clipped", [](CQORImg& i) { RECT r{-3, 3, 40, 40}; i.Crop(r); }, true},
    };
    const int w = 13, h = 6;
    for (int bits : {1, 8, 24}) {
        for (const Operation& op : operations) {
            if (bits == 1 && !op.oneBit) continue;
            SCOPED_TRACE(std::string(op.name) + ", " + std::to_string(bits) + " bits");
            CQORImg image(nullptr);
            MakeRandom(image, w, h, bits, bits);
            // Thirteen pixels use five bits of each row's second byte; 0xF8 clears the three
            // padding bits that the random fill may have set.
            if (bits == 1)
                for (int y = 0; y < h; ++y) image.GetLine(y)[1] &= 0xF8;
            // Different seeds make the masks differ, so an operation that moved one mask twice or
            // exchanged the two would be caught.
            const std::vector<BYTE> mask = RandomBytes(w * h, 7), mask2 = RandomBytes(w * h, 8);
            HGLOBAL block = Platform::GlobalAlloc(Platform::GPTR, w * h);
            memcpy(block, mask.data(), mask.size());
            // The block holds one byte per pixel. The test does not free it after attaching, and
            // the second mask gets a block of its own.
            ASSERT_EQ(image.AttachMask(block, w * h), 1);
            block = Platform::GlobalAlloc(Platform::GPTR, w * h);
            memcpy(block, mask2.data(), mask2.size());
            ASSERT_EQ(image.AttachMask2(block, w * h), 1);
            CQORImg model(nullptr), model2(nullptr);
            MakeGreyPicture(model, mask.data(), w, h);
            MakeGreyPicture(model2, mask2.data(), w, h);
            op.apply(image);
            op.apply(model);
            op.apply(model2);
            // The sizes are asserted, not just expected, because the pixel count and the mask
            // ranges read below are derived from them.
            ASSERT_EQ(image.GetWidth(), model.GetWidth());
            ASSERT_EQ(image.GetHeight(), model.GetHeight());
            const int pixelsNow = image.GetWidth() * image.GetHeight();
            ASSERT_TRUE(image.HasMask());
            // Stops the test before the vectors below would read past the end of a mask that kept
            // its old size.
            ASSERT_EQ(image.GetMaskSize(), pixelsNow);
            ASSERT_EQ(image.GetMask2Size(), pixelsNow);
            EXPECT_EQ(std::vector<BYTE>(image.GetMask(), image.GetMask() + pixelsNow), PixelBytes(model));
            EXPECT_EQ(std::vector<BYTE>(image.GetMask2(), image.GetMask2() + pixelsNow), PixelBytes(model2));
        }
    }
}

TEST(Geometry, AnArbitraryTurnLeavesTheUncoveredCornersTransparent) {
    CQORImg image(nullptr);
    ASSERT_EQ(image.Create(20, 10, 24), 1);
    HGLOBAL block = Platform::GlobalAlloc(Platform::GPTR, 200);
    // Covers the whole 20 x 10 picture, so every 0 found after the turn must come from the corner
    // fill.
    memset(block, 255, 200);
    ASSERT_EQ(image.AttachMask(block, 200), 1);
    image.Rotate(45);
    ASSERT_TRUE(image.HasMask());
    const int w = image.GetWidth(), h = image.GetHeight();
    EXPECT_EQ(image.GetMask()[0], 0);                       // a corner outside the picture
    EXPECT_EQ(image.GetMask()[w * h - 1], 0);
    // Row h / 2, column w / 2 of a plane with one byte per pixel and w bytes per row.
    EXPECT_EQ(image.GetMask()[(h / 2) * w + w / 2], 255);  // the centre stays opaque
}

// The masked picture as raw RGBA bytes, rows top-down.
std::vector<BYTE> Rgba(const CQORImg& image) {
    std::vector<BYTE> rgba;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) {
            const BYTE* p = image.GetLine(y) + 3 * x;
            rgba.insert(rgba.end(), {p[0], p[1], p[2], image.GetMask()[y * image.GetWidth() + x]});
        }
    return rgba;
}

// Writes colour and mask as one RGBA picture, lets convert do the operation on it, and compares
// all four channels at once, so a mask that moved differently from its pixels cannot pass.
TEST(Geometry, AMaskedPictureTurnsFlipsAndCropsAsImageMagicksDo) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    struct Case {
        const char* options;
        // The crop case shows how the rectangle counts: 6x3+4+2 keeps columns 4 to 9 and rows 2 to
        // 4, and the RECT names just these, so its right and bottom edges are inclusive. The
        // +repage drops the crop's offset from the result.
        std::function<void(CQORImg&)> apply;
    } cases[] = {
        {"-flop", [](CQORImg& i) { i.FlipHorizontal(); }},
        {"-flip", [](CQORImg& i) { i.FlipVertical(); }},
        {"-rotate 90", [](CQORImg& i) { i.Rotate(90); }},
        {"-rotate 180", [](CQORImg& i) { i.Rotate(180); }},
        {"-rotate 270", [](CQORImg& i) { i.Rotate(270); }},
        {"-crop 6x3+4+2 +repage", [](CQORImg& i) { RECT r{4, 2, 9, 4}; i.Crop(r); }},
    };
    const int w = 13, h = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        CQORImg image(nullptr);
        ASSERT_EQ(image.Create(w, h, 24), 1);
        const std::vector<BYTE> pixels = RandomBytes(3 * w * h, 3);
        memcpy(image.GetImageMemory(), pixels.data(), pixels.size());
        HGLOBAL block = Platform::GlobalAlloc(Platform::GPTR, w * h);
        // 29 is odd, so i * 29 + 3 repeats modulo 256 only after 256 steps. The 91 mask bytes are
        // therefore all different and any misplaced one shows.
        for (int i = 0; i < w * h; ++i) static_cast<BYTE*>(block)[i] = static_cast<BYTE>(i * 29 + 3);
        ASSERT_EQ(image.AttachMask(block, w * h), 1);
        TempFolder folder;
        const std::string in = folder.File("in.rgba"), out = folder.File("out.rgba");
        {
            // The enclosing block ends the stream's life, which flushes and closes the file before
            // convert reads it.
            const std::vector<BYTE> rgba = Rgba(image);
            std::ofstream file(in, std::ios::binary);
            file.write(reinterpret_cast<const char*>(rgba.data()), static_cast<std::streamsize>(rgba.size()));
        }
        // Raw RGBA has no header, so the size and depth have to be given before the input. The
        // size is that of the untouched picture; convert works out the result's own.
        ASSERT_TRUE(RunCommand("convert -size " + std::to_string(w) + "x" + std::to_string(h) + " -depth 8 rgba:" +
                               in + " " + c.options + " -depth 8 rgba:" + out));
        std::ifstream file(out, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::vector<BYTE> expected((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // Applied only now, because the input file had to be written from the picture before the
        // operation.
        c.apply(image);
        ASSERT_TRUE(image.HasMask());
        EXPECT_EQ(Rgba(image), expected);
    }
}

// ---- Resize ------------------------------------------------------------------------------

TEST(Resize, EachLayoutAndKernelGetsItsArguments) {
    // The container's result equals the kernel run on the same rows: any
    // exchanged width, height or palette argument would show.
    struct Case {
        // A 1-bit picture has a single kernel, so both of its cases expect the same bytes and show
        // that the smooth flag makes no difference there.
        int bits, smooth;
    } cases[] = {{24, 1}, {24, 0}, {8, 1}, {8, 0}, {1, 1}, {1, 0}};
    for (const Case& c : cases) {
        CQORImg image;
        ASSERT_EQ(image.Create(23, 17, c.bits), 1);
        const std::vector<BYTE> source = RandomBytes(static_cast<size_t>(image.GetImageSizeInBytes()), c.bits);
        memcpy(image.GetImageMemory(), source.data(), source.size());
        RGBQUAD entries[256];
        for (int i = 0; i < 256; ++i) entries[i] = {static_cast<BYTE>(i * 7), static_cast<BYTE>(i * 3), static_cast<BYTE>(255 - i), 0};
        // Only 8-bit pictures take these entries. The smooth 8-bit kernel gets the same table
        // directly below, so its result depends on the image handing over its own palette.
        if (c.bits == 8) image.GetPalette().SetEntries(entries, 256);
        // One side shrinks from 23 to 9 and the other grows from 17 to 31. With four different
        // numbers, any two exchanged arguments change the result.
        const int width = 9, height = 31;
        std::vector<BYTE> expected(static_cast<size_t>(CQORImgBase::ComputeImageSize(width, height, c.bits)));
        // The kernels do not agree on their argument order: Resize1Bit and ResizeSmooth8 take the
        // new size first, ResizeBilinear24 and ResizeNearest the source first.
        CImgUtil util;
        if (c.bits == 1)
            ASSERT_EQ(util.Resize1Bit(width, height, 23, 17, source.data(), expected.data()), 1);
        else if (c.bits == 8 && c.smooth)
            ASSERT_EQ(util.ResizeSmooth8(width, height, 23, 17, source.data(), 256, entries, expected.data()), 1);
        else if (c.smooth)
            ASSERT_EQ(util.ResizeBilinear24(source.data(), 23, 17, expected.data(), width, height, 3), 1);
        else
            ASSERT_EQ(util.ResizeNearest(source.data(), 23, 17, c.bits / 8, expected.data(), width, height), 1);
        image.Resize(width, height, c.smooth);
        EXPECT_EQ(image.GetWidth(), width);
        EXPECT_EQ(image.GetHeight(), height);
        EXPECT_EQ(image.GetBitsPerPixel(), c.bits);
        EXPECT_EQ(PixelBytes(image), expected) << c.bits << " " << c.smooth;
        // Row lookup must point into the new buffer with the new row length, which the comparison
        // of the pixels alone need not reveal.
        EXPECT_EQ(image.GetLine(height - 1), image.GetImageMemory() + (height - 1) * image.GetWidthBytes());
    }
}

// A 1-bit picture's mask is resampled onto the pixels the 1-bit kernel picks (it
// rounds to the nearer pixel, where the byte kernels truncate): a mask that is the
// picture itself, 255 where a bit is set, stays the picture at every size.
TEST(Resize, AOneBitPicturesMaskStaysOnItsPixels) {
    const int w = 17, h = 9;
    // The four sizes cover wider but lower, smaller both ways, larger both ways, and narrower but
    // higher.
    for (const auto& [newWidth, newHeight] : {std::pair{29, 7}, std::pair{5, 3}, std::pair{40, 13}, std::pair{9, 18}}) {
        for (int smooth : {0, 1}) {
            SCOPED_TRACE(std::to_string(newWidth) + " x " + std::to_string(newHeight));
            CQORImg image;
            ASSERT_EQ(image.Create(w, h, 1), 1);
            const std::vector<BYTE> bits = RandomBytes(static_cast<size_t>(image.GetImageSizeInBytes()), 12);
            memcpy(image.GetImageMemory(), bits.data(), bits.size());
            // Reads the leftmost pixel from the top bit: x = 10 is byte 1 shifted right by 7 - 2 =
            // 5. The image is captured by reference, so the lambda reads the source before Resize
            // and the resized picture after it.
            const auto bit = [&](int x, int y) { return (image.GetLine(y)[x >> 3] >> (7 - (x & 7))) & 1; };
            HGLOBAL block = Platform::GlobalAlloc(Platform::GPTR, w * h);
            // Makes the mask a copy of the picture, one byte per pixel, so that after the resize
            // each mask byte can be checked against the bit at the same place.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) static_cast<BYTE*>(block)[y * w + x] = bit(x, y) ? 255 : 0;
            ASSERT_EQ(image.AttachMask(block, w * h), 1);
            image.Resize(newWidth, newHeight, smooth);
            ASSERT_TRUE(image.HasMask());
            for (int y = 0; y < newHeight; ++y)
                for (int x = 0; x < newWidth; ++x)
                    ASSERT_EQ(image.GetMask()[y * newWidth + x], bit(x, y) ? 255 : 0) << x << ", " << y;
        }
    }
}

TEST(Resize, KeepsPaletteResolutionAndColourResamplesMasks) {
    RecordingSink sink;
    CQORImg image(&sink);
    ASSERT_EQ(image.Create(6, 4, 8), 1);
    // A short palette: the smooth resize picks only among its entries.
    const RGBQUAD four[4] = {{0, 0, 0, 0}, {0, 0, 255, 0}, {0, 255, 0, 0}, {255, 255, 255, 0}};
    image.GetPalette().SetEntries(four, 4);
    const std::vector<BYTE> indexes = RandomBytes(24, 9);
    // Random bytes reach 255, but only four entries exist; & 3 keeps each index within 0 to 3.
    for (size_t i = 0; i < 24; ++i) image.GetImageMemory()[i] = indexes[i] & 3;
    image.SetDpiX(300);
    image.SetDpiY(150);
    image.SetTransparentColor(0x123456);
    // GPTR memory comes zeroed, so the 6 x 4 mask starts as 24 bytes of 0.
    ASSERT_EQ(image.AttachMask(Platform::GlobalAlloc(Platform::GPTR, 24), 24), 1);
    const ImageState before(image);
    // Taken after the setup, so that only notices sent by Resize count below.
    const int changes = sink.changes;
    image.Resize(17, 9, 1);
    const ImageState after(image);
    EXPECT_EQ(after.palette, before.palette);
    // A smooth resize blends colours and then has to pick an entry; index 4 or higher would point
    // past the short palette.
    for (BYTE index : after.pixels) EXPECT_LT(index, 4);
    EXPECT_EQ(after.dpiX, 300);
    EXPECT_EQ(after.dpiY, 150);
    EXPECT_EQ(image.GetTransparentColor(), 0x123456u);
    // The mask (transparent throughout) is resampled with the pixels.
    ASSERT_TRUE(image.HasMask());
    EXPECT_EQ(after.mask, std::vector<BYTE>(17 * 9, 0));
    EXPECT_EQ(sink.changes, changes + 1);
    // Nothing happens at the same size or without pixels.
    image.Resize(17, 9, 0);
    EXPECT_EQ(ImageState(image), after);
    EXPECT_EQ(sink.changes, changes + 1);
    CQORImg empty;
    // An image that was never created must take the call quietly and stay invalid.
    empty.Resize(5, 5, 1);
    EXPECT_FALSE(empty.IsValid());
}

TEST(Resize, RefusalsLeaveTheImageAsItWas) {
    struct Case {
        // A width of 2 marks the cases refused for their depth; the others are refused for their
        // size. 50000 x 50000 at 24 bits needs 7,500,000,000 bytes, more than a 32-bit int holds,
        // and 2147483647 is the largest such int, so even rounding that width up to whole bytes
        // would overflow.
        int bits, width, height;
        const char* errorText;  // the image's
    } cases[] = {
        {32, 2, 2, ""},  {16, 2, 2, ""},       {48, 2, 2, ""}, {24, 0, 5, "Invalid Size!"},
        {24, 5, -3, "Invalid Size!"}, {24, 50000, 50000, "Invalid Size!"}, {1, 2147483647, 9, "Invalid Size!"},
    };
    for (const Case& c : cases) {
        CQORImg image;
        ASSERT_EQ(image.Create(7, 5, c.bits), 1);
        // The temporary vector lives until the end of the full expression, so its data is still
        // there while memcpy reads it.
        memcpy(image.GetImageMemory(), RandomBytes(image.GetImageSizeInBytes(), 4).data(), image.GetImageSizeInBytes());
        const ImageState before(image);
        // The two kinds of refusal report differently: the depth message stands alone and leaves
        // the image's error text empty, while the size message is a fixed opening followed by that
        // error text.
        const std::string expected = c.width == 2 ? "Can't resize " + std::to_string(c.bits) +
                                                         " BitPerPixel Images! Please convert it to a different format."
                                                   : "Error resizing Image! Invalid Size!";
        EXPECT_EQ(MessageOf([&] { image.Resize(c.width, c.height, 1); }), expected) << c.bits;
        EXPECT_STREQ(image.GetErrorText(), c.errorText) << c.bits << " " << c.width;
        EXPECT_EQ(ImageState(image), before) << c.bits << " " << c.width;
    }
}

TEST(Resize, ACancelLeavesTheImageByteIdentical) {
    struct Case {
        int bits, smooth;
    } cases[] = {{24, 1}, {24, 0}, {8, 1}, {8, 0}, {1, 0}};
    for (const Case& c : cases) {
        // Cancels at the third report, so the resize is already under way and has results to throw
        // away.
        CancelingSink sink(2);
        CQORImg image(&sink);
        ASSERT_EQ(image.Create(40, 30, c.bits), 1);
        memcpy(image.GetImageMemory(), RandomBytes(image.GetImageSizeInBytes(), 5).data(), image.GetImageSizeInBytes());
        ASSERT_EQ(image.AttachMask(Platform::GlobalAlloc(Platform::GPTR, 1200), 1200), 1);
        const ImageState before(image);
        // Comparing the address as well shows that the image kept its own block and was not given
        // a new one with equal contents.
        const BYTE* pixels = image.GetImageMemory();
        const int changes = sink.changes;
        EXPECT_EQ(MessageOf([&] { image.Resize(20, 15, c.smooth); }), "Error resizing Image! Operation canceled!")
            << c.bits << " " << c.smooth;
        EXPECT_EQ(ImageState(image), before);
        EXPECT_EQ(image.GetImageMemory(), pixels);
        EXPECT_TRUE(image.HasMask());
        // A canceled resize sends no change notice, unlike a canceled turn, which sends one all
        // the same. The end of the progress is still reported once.
        EXPECT_EQ(sink.changes, changes);
        EXPECT_EQ(sink.ends, 1);
    }
}

// Run in a child process: a resize whose new block the address space cannot take.
// The exit code tells what went wrong (0: the image stayed as it was).
int ResizeUnderAnAddressSpaceLimit() {
    // 50 x 40 pixels of 3 bytes are the 6000 bytes filled below. The codes are 2 for a failed
    // Create, 3 for a limit that could not be set, 4 for a wrong message and 5 for a changed
    // image.
    CQORImg image;
    if (image.Create(50, 40, 24) != 1) return 2;
    memcpy(image.GetImageMemory(), RandomBytes(6000, 6).data(), 6000);
    const ImageState before(image);
    // The limit of 256 MiB is set after the image and its snapshot exist. The new picture needs
    // 20000 * 20000 * 3 = 1,200,000,000 bytes, which cannot fit under it, while the small
    // allocations of the check itself still can.
    if (!ImageTest::CapAddressSpace(256u << 20)) return 3;
    const std::string message = MessageOf([&] { image.Resize(20000, 20000, 1); });
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the message and lets further text follow.
    if (message.rfind("Out of memory error allocating 1200000000 bytes!", 0) != 0) return 4;
    return ImageState(image) == before ? 0 : 5;
}

TEST(Resize, AFailedAllocationLeavesTheImageByteIdentical) {
    if (ImageTest::kSanitized) GTEST_SKIP() << "the sanitizer's allocator does not fail under an address-space limit";
    // EXPECT_EXIT runs the statement in a child process, so the limit ends with it and does not
    // touch the other tests. _exit hands over the code without running exit handlers or static
    // destructors.
    EXPECT_EXIT(_exit(ResizeUnderAnAddressSpaceLimit()), ::testing::ExitedWithCode(0), "");
}

// ---- Rotation ----------------------------------------------------------------------------

TEST(Rotate, FortyFiveDegreesFillsTheCornersWithTheTransparentColour) {
    CQORImg image;
    // 100 * 100 * 3 = 30000 bytes of 200, so a pixel from inside the picture reads 0xC8 in each
    // channel, whatever the resampling does between neighbours.
    FillRgb(image, 100, 100, std::vector<BYTE>(30000, 200));
    image.SetTransparentColor(0x00FF8040);
    image.Rotate(45);
    EXPECT_EQ(image.GetWidth(), 140);
    EXPECT_EQ(image.GetHeight(), 141);
    // 140 columns of 3 bytes, with nothing added at the row's end.
    EXPECT_EQ(image.GetWidthBytes(), 420);
    // The first and the last pixel lie in uncovered corners, and (70, 70) is the middle of the
    // turned picture.
    EXPECT_EQ(image.GetPixelRGB(0, 0), 0x00FF8040u);
    EXPECT_EQ(image.GetPixelRGB(139, 140), 0x00FF8040u);
    EXPECT_EQ(image.GetPixelRGB(70, 70), 0x00C8C8C8u);

    // 8 bits: the palette entry nearest to the colour (white by default).
    CQORImg grey;
    ASSERT_EQ(grey.Create(20, 10, 8), 1);
    memset(grey.GetImageMemory(), 9, 200);
    grey.Rotate(30);
    EXPECT_EQ(grey.GetWidth(), 21);
    EXPECT_EQ(grey.GetHeight(), 18);
    // Index 255 is white in the grey ramp that Create left in place. The middle pixel keeps index
    // 9, so the fill touched only the corners.
    EXPECT_EQ(grey.GetPixelIndex(0, 0), 255);
    EXPECT_EQ(grey.GetPixelIndex(10, 9), 9);
    EXPECT_TRUE(grey.IsGray8());
}

// Covers three ways to fail: a depth that Rotate does not take, a cancel at a given report, and an
// angle without a value. A quarter turn names its angle in the message after bringing it into
// range, so -90 reports 270; other angles are not named.
TEST(Rotate, RefusalsAndCancelsLeaveTheImage) {
    struct Case {
        int bits;
        double angle;
        // Reports count from 0, so -1 matches none of them and the case has to fail for another
        // reason.
        int cancelAt;
        const char* message;
    } cases[] = {
        {1, 90, -1, "Can't rotate 1 BitPerPixel Images! Please convert it to a different format."},
        {32, 90, -1, "Can't rotate 32 BitPerPixel Images! Please convert it to a different format."},
        {48, 10, -1, "Can't rotate 48 BitPerPixel Images! Please convert it to a different format."},
        {16, 180, -1, "Can't rotate 16 BitPerPixel Images! Please convert it to a different format."},
        {24, 90, 1, "Error rotating Image 90!"},
        {8, 180, 0, "Error rotating Image 180!"},
        {24, -90, 3, "Error rotating Image 270!"},
        {24, 33, 2, "Error rotating Image!"},
        {8, INFINITY, -1, "Error rotating Image!"},
        {24, NAN, -1, "Error rotating Image!"},
    };
    for (const Case& c : cases) {
        CancelingSink sink(c.cancelAt);
        CQORImg image(&sink);
        ASSERT_EQ(image.Create(9, 7, c.bits), 1);
        memcpy(image.GetImageMemory(), RandomBytes(image.GetImageSizeInBytes(), 8).data(), image.GetImageSizeInBytes());
        const ImageState before(image);
        const int changes = sink.changes;
        EXPECT_EQ(MessageOf([&] { image.Rotate(c.angle); }), c.message) << c.angle;
        EXPECT_EQ(ImageState(image), before) << c.angle;
        // The change notice goes out however the operation ended.
        EXPECT_EQ(sink.changes, changes + 1) << c.angle;
    }
}

// A turn whose bounding box truncates to no column or no row would leave an
// image without pixels: it is refused, and the picture stays as it was.
TEST(Rotate, ABoundingBoxWithoutPixelsIsRefused) {
    struct Case {
        int width, height, bits;
        double angle;
    } cases[] = {{1, 1, 24, 10}, {1, 5, 8, 3}, {5, 1, 24, -2}, {1, 1, 8, 45}};
    for (const Case& c : cases) {
        for (bool keepDpi : {false, true}) {
            CancelingSink sink(-1);
            CQORImg image(&sink);
            ASSERT_EQ(image.Create(c.width, c.height, c.bits), 1);
            memset(image.GetImageMemory(), 77, static_cast<size_t>(image.GetImageSizeInBytes()));
            const ImageState before(image);
            // Both entry points must give the same refusal, so that RotateKeepingDpi leaves no
            // resampled picture behind when the turn that follows is refused.
            EXPECT_EQ(MessageOf([&] { keepDpi ? image.RotateKeepingDpi(c.angle) : image.Rotate(c.angle); }),
                      "Error rotating Image!")
                << c.width << " x " << c.height << " by " << c.angle;
            EXPECT_EQ(ImageState(image), before) << c.width << " x " << c.height << " by " << c.angle;
            EXPECT_TRUE(image.IsValid());
        }
    }
}

// The angle is changed in place through the pointer. For 1000000.5, 2777 whole turns are 999720,
// which leaves 280.5. The tiny -1e-20 comes out as 360 itself, because 360 - 1e-20 rounds to 360
// in a double; callers must allow for that upper end.
TEST(Rotate, NormalizeAngle) {
    struct Case {
        double angle, expected;
    } cases[] = {{450, 90}, {-90, 270}, {720, 0}, {-720, 0}, {359.5, 359.5}, {-0.25, 359.75},
                 {1e6 + 0.5, 280.5}, {-1e-20, 360}, {0, 0}};
    for (const Case& c : cases) {
        double angle = c.angle;
        CQORImg::NormalizeAngle(&angle);
        EXPECT_EQ(angle, c.expected) << c.angle;
        // -0.0 compares equal to 0, so the check above would accept it for -720; only the sign bit
        // tells the two apart.
        EXPECT_FALSE(std::signbit(angle)) << c.angle;
    }
    // Huge angles end at once, inside the range; an infinite one has no value.
    double huge = 1e300;
    // Taking 360 from 1e300 leaves the double unchanged, so a loop that subtracts whole turns
    // would not end here.
    CQORImg::NormalizeAngle(&huge);
    EXPECT_GE(huge, 0);
    EXPECT_LT(huge, 360);
    double infinite = -INFINITY;
    CQORImg::NormalizeAngle(&infinite);
    EXPECT_TRUE(std::isnan(infinite));
}

TEST(Rotate, KeepingDpiMakesSquarePixelsFirst) {
    // A 300 x 200 picture resampled to square pixels (quarter turns never are),
    // then turned as a picture of that size is.
    struct Case {
        // The lower resolution is raised to the higher one and its side grows in proportion. At
        // 200 x 100 dpi the height becomes 200 * 200 / 100 = 400; at 100 x 300 dpi the width
        // becomes 300 * 300 / 100 = 900. A quarter turn by 90 only exchanges the resolutions, and
        // 180 keeps them.
        int dpiX, dpiY;
        double angle;
        int squareWidth, squareHeight, endDpiX, endDpiY;
    } cases[] = {
        {200, 100, 45, 300, 400, 200, 200},
        {100, 300, -330, 900, 200, 300, 300},
        {200, 100, 90, 300, 200, 100, 200},
        {200, 100, 180, 300, 200, 200, 100},
        {150, 150, 45, 300, 200, 150, 150},
    };
    for (const Case& c : cases) {
        CQORImg image;
        ASSERT_EQ(image.Create(300, 200, 24), 1);
        image.SetDpiX(c.dpiX);
        image.SetDpiY(c.dpiY);
        image.RotateKeepingDpi(c.angle);
        // An empty picture of the squared size, turned by plain Rotate, supplies the expected
        // sides. Only sizes and resolutions are compared, so neither picture needs contents.
        CQORImg square;
        ASSERT_EQ(square.Create(c.squareWidth, c.squareHeight, 24), 1);
        square.Rotate(c.angle);
        EXPECT_EQ(image.GetWidth(), square.GetWidth()) << c.angle;
        EXPECT_EQ(image.GetHeight(), square.GetHeight()) << c.angle;
        EXPECT_EQ(image.GetDpiX(), c.endDpiX) << c.angle;
        EXPECT_EQ(image.GetDpiY(), c.endDpiY) << c.angle;
    }

    // A resolution ratio no picture can follow: the resample refuses, nothing changes.
    CQORImg extreme;
    ASSERT_EQ(extreme.Create(30, 20, 24), 1);
    // Square pixels would need a height of 20 * 2000000000 = 40,000,000,000 rows. The message is
    // the resize's, which shows that the call failed before any turn began.
    extreme.SetDpiX(2000000000);
    extreme.SetDpiY(1);
    EXPECT_EQ(MessageOf([&] { extreme.RotateKeepingDpi(10); }), "Error resizing Image! Invalid Size!");
    EXPECT_EQ(extreme.GetHeight(), 20);
    EXPECT_EQ(extreme.GetDpiY(), 1);
}

TEST(Rotate, KeepingDpiLeavesTheImageWhenTheTurnFails) {
    struct Case {
        // At 200 x 100 dpi the 20 rows become 40, which use up reports 0 to 39. Canceling at 40 or
        // 41 therefore hits the first or second report of the turn, when the resample has already
        // succeeded.
        int bits, cancelAt;
        double angle;
        const char* message;
    } cases[] = {
        // The resample to 30 x 40 reports 40 rows; the turn is canceled after them.
        {24, 41, 30, "Error rotating Image!"},
        {8, 40, 10, "Error rotating Image!"},
        {24, -1, NAN, "Error rotating Image!"},
        {1, -1, 45, "Can't rotate 1 BitPerPixel Images! Please convert it to a different format."},
    };
    for (const Case& c : cases) {
        CancelingSink sink(c.cancelAt);
        CQORImg image(&sink);
        ASSERT_EQ(image.Create(30, 20, c.bits), 1);
        memcpy(image.GetImageMemory(), RandomBytes(image.GetImageSizeInBytes(), 13).data(), image.GetImageSizeInBytes());
        ASSERT_EQ(image.AttachMask(Platform::GlobalAlloc(Platform::GPTR, 600), 600), 1);
        image.SetDpiX(200);
        image.SetDpiY(100);
        const ImageState before(image);
        EXPECT_EQ(MessageOf([&] { image.RotateKeepingDpi(c.angle); }), c.message) << c.bits << " " << c.angle;
        // The state has to be that from before the resample: 30 x 20 pixels with the old mask and
        // both old resolutions, not the squared picture in between.
        EXPECT_EQ(ImageState(image), before) << c.bits << " " << c.angle;
    }
}

// ---- Flips -------------------------------------------------------------------------------

TEST(Flip, RefusalsAndCancelsLeaveTheImage) {
    for (int bits : {1, 8, 24, 32}) {
        for (bool horizontal : {true, false}) {
            // Cancels at the second report, when the flip has already begun. With a sink the flip
            // works on a copy, which is why the image can still be unchanged. At 32 bits the depth
            // is refused instead, hence the other message.
            CancelingSink sink(1);
            CQORImg image(&sink);
            ASSERT_EQ(image.Create(9, 6, bits), 1);
            memcpy(image.GetImageMemory(), RandomBytes(image.GetImageSizeInBytes(), 10).data(), image.GetImageSizeInBytes());
            const ImageState before(image);
            const std::string message = MessageOf([&] {
                if (horizontal)
                    image.FlipHorizontal();
                else
                    image.FlipVertical();
            });
            EXPECT_EQ(message, bits == 32 ? "Can't flip 32 BitPerPixel Images! Please convert it to a different format."
                                          : "Error flipping Image! Operation canceled!")
                << bits;
            EXPECT_EQ(ImageState(image), before) << bits << " " << horizontal;
        }
    }
}

// ---- Grey ----------------------------------------------------------------------------------

TEST(Grey, ConvertToGrayscaleStaysTwentyFourBits) {
    CQORImg image;
    // With the common weights 0.299, 0.587 and 0.114 the first pixel comes to 2.99 + 117.4 + 3.42
    // = 123.81, and the expected 123 is that value cut off, not rounded. White and the grey 77
    // must come out unchanged.
    FillRgb(image, 3, 1, {10, 200, 30, 255, 255, 255, 77, 77, 77});
    image.ConvertToGrayscale();
    EXPECT_EQ(image.GetBitsPerPixel(), 24);
    EXPECT_EQ(PixelBytes(image), (std::vector<BYTE>{123, 123, 123, 255, 255, 255, 77, 77, 77}));
    // Depths of 8 bits and below get a message of their own, different from the one for 32 bits.
    for (int bits : {1, 8}) {
        CQORImg other;
        ASSERT_EQ(other.Create(2, 2, bits), 1);
        EXPECT_EQ(MessageOf([&] { other.ConvertToGrayscale(); }),
                  "Requires 24bpp Images! Please convert it to 24bpp format.");
    }
    CQORImg rgba;
    ASSERT_EQ(rgba.Create(2, 2, 32), 1);
    EXPECT_EQ(MessageOf([&] { rgba.ConvertToGrayscale(); }),
              "Can't convert to grayscale 32 BitPerPixel Images! Please convert it to a different format.");
}

TEST(Grey, ConvertToGray8FromEachLayout) {
    // 24 bits: the level of each pixel.
    CQORImg rgb;
    FillRgb(rgb, 2, 1, {10, 200, 30, 255, 255, 255});
    rgb.ConvertToGray8();
    EXPECT_TRUE(rgb.IsGray8());
    EXPECT_EQ(PixelBytes(rgb), (std::vector<BYTE>{123, 255}));

    // 8 bits: the level of each index's colour, with and without a sink.
    for (bool withSink : {false, true}) {
        CancelingSink sink;
        CQORImg indexed(withSink ? &sink : nullptr);
        ASSERT_EQ(indexed.Create(3, 1, 8), 1);
        RGBQUAD entries[256] = {};
        entries[1] = {128, 128, 128, 0};  // palette levels have no 0.1: 127
        entries[2] = {255, 255, 255, 0};
        indexed.GetPalette().SetEntries(entries, 256);
        // The indexes 2 and 1 have to become the levels 255 and 127, so merely replacing the
        // palette and leaving the bytes alone would fail.
        const BYTE row[3] = {2, 1, 0};
        memcpy(indexed.GetImageMemory(), row, 3);
        indexed.ConvertToGray8();
        EXPECT_TRUE(indexed.IsGray8());
        EXPECT_EQ(PixelBytes(indexed), (std::vector<BYTE>{255, 127, 0}));
    }

    // 1 bit: 9 pixels a row through the two entries.
    CQORImg mono;
    ASSERT_EQ(mono.Create(9, 1, 1), 1);
    // 0xC1 is 11000001 and gives the first eight pixels; the top bit of 0x80 is the ninth. Set
    // bits become 255, clear bits 0, and the seven bits after the ninth pixel must not turn into
    // pixels.
    mono.GetImageMemory()[0] = 0xC1;
    mono.GetImageMemory()[1] = 0x80;
    mono.ConvertToGray8();
    EXPECT_EQ(mono.GetBitsPerPixel(), 8);
    EXPECT_EQ(PixelBytes(mono), (std::vector<BYTE>{255, 255, 0, 0, 0, 0, 0, 255, 255}));
    EXPECT_TRUE(mono.IsGray8());

    // Already grey: nothing happens, not even a notice.
    RecordingSink sink;
    CQORImg grey(&sink);
    ASSERT_EQ(grey.Create(4, 4, 8), 1);
    const int changes = sink.changes;
    grey.ConvertToGray8();
    EXPECT_EQ(sink.changes, changes);
}

TEST(Grey, ConvertToGray8FailuresLeaveTheImage) {
    struct Case {
        // A paletteCount of 0 leaves the palette as Create made it.
        int bits, paletteCount, cancelAt;
        const char* message;
    } cases[] = {
        {8, 256, 1, "Error converting to 8Bit grayscale Image! Operation canceled!"},
        {24, 0, 0, "Error converting to 8Bit grayscale Image! Operation canceled!"},
        {1, 2, 2, "Error converting to 8Bit grayscale Image! Operation canceled!"},
        {32, 0, -1, "Error"},
    };
    for (const Case& c : cases) {
        CancelingSink sink(c.cancelAt);
        CQORImg image(&sink);
        ASSERT_EQ(image.Create(8, 30, c.bits), 1);
        memcpy(image.GetImageMemory(), RandomBytes(image.GetImageSizeInBytes(), 11).data(), image.GetImageSizeInBytes());
        // The random palette matters for the 8-bit case: with the grey ramp from Create the image
        // would already count as grey, the conversion would return at once, and there would be no
        // report to cancel at.
        if (c.paletteCount > 0) {
            std::vector<BYTE> entries = RandomBytes(4 * static_cast<size_t>(c.paletteCount), 12);
            image.GetPalette().SetEntries(reinterpret_cast<const RGBQUAD*>(entries.data()), c.paletteCount);
        }
        const ImageState before(image);
        EXPECT_EQ(MessageOf([&] { image.ConvertToGray8(); }), c.message) << c.bits;
        EXPECT_EQ(ImageState(image), before) << c.bits;
    }
}

}  // namespace

// Orientations 1 to 8 turned upright, against the mapping each one names, in
// every layout: the depth, palette and mask go with the pixels, and a quarter
// turn exchanges the sides and the resolutions.
TEST(TurnUpright, EveryOrientationInEveryLayout) {
    // Where stored pixel (x, y) of a w x h picture shows once upright: a function of
    // x, y, w, h giving the upright (X, Y); quarter-turned ones are h x w.
    struct Case {
        // X and Y map a stored pixel to its upright place, and swaps says whether the sides change
        // over. For orientation 6 with an 11 x 3 picture, stored (0, 0) goes to X = 3 - 1 - 0 = 2,
        // Y = 0, the top right corner of the 3 x 11 result.
        int orientation;
        bool swaps;
        int (*X)(int x, int y, int w, int h);
        int (*Y)(int x, int y, int w, int h);
    } cases[] = {
        {1, false, [](int x, int, int, int) { return x; }, [](int, int y, int, int) { return y; }},
        {2, false, [](int x, int, int w, int) { return w - 1 - x; }, [](int, int y, int, int) { return y; }},
        {3, false, [](int x, int, int w, int) { return w - 1 - x; }, [](int, int y, int, int h) { return h - 1 - y; }},
        {4, false, [](int x, int, int, int) { return x; }, [](int, int y, int, int h) { return h - 1 - y; }},
        {5, true, [](int, int y, int, int) { return y; }, [](int x, int, int, int) { return x; }},
        {6, true, [](int, int y, int, int h) { return h - 1 - y; }, [](int x, int, int, int) { return x; }},
        {7, true, [](int, int y, int, int h) { return h - 1 - y; }, [](int x, int, int w, int) { return w - 1 - x; }},
        {8, true, [](int, int y, int, int) { return y; }, [](int x, int, int w, int) { return w - 1 - x; }},
    };
    // Sides that end 1-bit rows inside a byte, either way round.
    const int w = 11, h = 3;
    // Returns a pixel as bytes so that one comparison serves every depth: a single 0 or 1 for 1
    // bit, otherwise the pixel's own bytes, six of them at 48 bits.
    auto pixelOf = [](const CQORImg& image, int x, int y) {
        const BYTE* row = image.GetLine(y);
        if (image.GetBitsPerPixel() == 1) return std::vector<BYTE>{static_cast<BYTE>(row[x / 8] >> (7 - x % 8) & 1)};
        const int bytes = image.GetBytesPerPixel();
        return std::vector<BYTE>(row + x * bytes, row + (x + 1) * bytes);
    };
    for (int bits : {1, 8, 16, 24, 48}) {
        for (const Case& c : cases) {
            SCOPED_TRACE("bits " + std::to_string(bits) + ", orientation " + std::to_string(c.orientation));
            CQORImg image(nullptr);
            ASSERT_EQ(image.Create(w, h, bits), 1);
            image.SetDpiX(300);
            image.SetDpiY(150);
            const size_t bytes = static_cast<size_t>(image.GetImageSizeInBytes());
            // 37 is odd, so the values repeat only after 256 bytes. The largest picture here has
            // 11 * 3 * 6 = 198, so from 8 bits up no two pixels are alike and a misplaced one
            // shows.
            for (size_t i = 0; i < bytes; ++i) image.GetImageMemory()[i] = static_cast<BYTE>(i * 37 + 11);
            // A 1-bit row's padding bits stay clear, as the container keeps them.
            if (bits == 1)
                for (int y = 0; y < h; ++y) image.GetLine(y)[1] &= 0xE0;
            HGLOBAL mask = Platform::GlobalAlloc(Platform::GPTR, w * h);
            // The 33 mask bytes run from 1 to 161 without wrapping, so each value occurs once.
            for (int i = 0; i < w * h; ++i) static_cast<BYTE*>(mask)[i] = static_cast<BYTE>(i * 5 + 1);
            ASSERT_EQ(image.AttachMask(mask, w * h), 1);
            // The copy has to be taken before the turn and has to include the mask, since the loop
            // below reads both pixels and mask from it.
            CQORImg stored(nullptr);
            image.CopyImageTo(stored);
            // Unlike Rotate, which refuses 1, 16 and 48 bits, this turn has to handle all of them.
            image.TurnUpright(c.orientation);
            ASSERT_EQ(image.GetBitsPerPixel(), bits);
            ASSERT_EQ(image.GetWidth(), c.swaps ? h : w);
            ASSERT_EQ(image.GetHeight(), c.swaps ? w : h);
            EXPECT_EQ(image.GetDpiX(), c.swaps ? 150 : 300);
            EXPECT_EQ(image.GetDpiY(), c.swaps ? 300 : 150);
            ASSERT_TRUE(image.HasMask());
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // Walking the stored pixels reaches each upright pixel exactly once, because
                    // the mappings are one to one, so the whole result is covered.
                    const int X = c.X(x, y, w, h), Y = c.Y(x, y, w, h);
                    EXPECT_EQ(pixelOf(image, X, Y), pixelOf(stored, x, y)) << x << "," << y;
                    EXPECT_EQ(image.GetMask()[Y * image.GetWidth() + X], stored.GetMask()[y * w + x]) << x << "," << y;
                }
            // Both possible widths, 11 and 3, leave three used bits in the last byte. 0xFF >> 3 is
            // 0x1F, the five padding bits, which must still be clear after the turn.
            const int used = image.GetWidth() % 8;
            if (bits == 1 && used != 0)
                for (int y = 0; y < image.GetHeight(); ++y)
                    EXPECT_EQ(image.GetLine(y)[image.GetWidth() / 8] & (0xFF >> used), 0) << "padding of row " << y;
        }
    }
}
