// Pictures other programs write that once came out wrong or not at all: a TIFF
// with an alpha channel, a TIFF of 12-bit samples, netpbm's .pnm, a JPEG named
// .tif, a TGA of 16-bit grey and alpha and PNGs with a colour key. The generator
// makes a picture of each, transparent areas white. Sources are made with
// ImageMagick (smooth, so that JPEG keeps them near; the TGA by hand: ImageMagick
// misreads 16-bit grey TGA; the PNGs by libpng) and the output read back with it.

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/tests/png_test_support.h"
#include "generator/tests/generator_program.h"
#include "platform/tests/outside_tools.h"
#include "platform/tests/scratch_folder.h"

namespace fs = std::filesystem;
using GeneratorTest::kProgram;
using GeneratorTest::PixelAt;

namespace {

// A 120 x 90 TGA of 16-bit grey pixels (a grey byte, then an alpha byte): the
// left half grey 64 and opaque, the right half transparent.
std::string GreyAlphaTga() {
    std::string tga = {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 120, 0, 90, 0, 16, 0x28};
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x) tga += x < 60 ? std::string("\x40\xFF", 2) : std::string(2, '\0');
    return tga;
}

// A 120 x 90 PNG whose tRNS names one colour transparent: the left half is that
// colour, the right half its near miss (its last sample's lowest bit flipped: at
// 16 bits the same 8-bit level), which stays opaque.
std::string ColourKeyPng(int colorType, int bitDepth, int interlace, const std::vector<int>& key) {
    QOR::CodecTest::PngPicture picture;
    picture.width = 120;
    picture.height = 90;
    picture.colorType = colorType;
    picture.bitDepth = bitDepth;
    picture.interlace = interlace;
    picture.transparentColour = true;  // the first pixel's colour
    for (int y = 0; y < 90; ++y) {
        for (int x = 0; x < 120; ++x) {
            for (size_t k = 0; k < key.size(); ++k)
                picture.samples.push_back(x < 60 || k + 1 < key.size() ? key[k] : key[k] ^ 1);
        }
    }
    return QOR::CodecTest::WritePng(picture);
}

}  // namespace

TEST(GeneratorFormats, PicturesOfOtherProgramsAreMadeAndTransparencyIsWhite) {
    if (!fs::exists(kProgram)) GTEST_SKIP() << "the generator is not built";
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    ScratchFolder dir;
    const std::string pics = dir / "pics", out = dir / "out";
    fs::create_directories(pics);
    const std::string make[] = {
        "-size 120x90 xc:none -fill red -draw 'circle 60,45 60,10' -depth 8 '" + pics + "/transparent.tif'",
        "-size 70x46 gradient:orange-navy -depth 12 '" + pics + "/twelve.tif'",
        "-size 70x46 gradient:teal-pink '" + pics + "/portable.pnm'",
        "-size 70x46 gradient:orange-navy 'JPEG:" + pics + "/camera.tif'",
    };
    for (const std::string& arguments : make) ASSERT_EQ(std::system(("convert " + arguments).c_str()), 0) << arguments;
    dir.Write("pics/greyalpha.tga", GreyAlphaTga());
    dir.Write("pics/key.png", ColourKeyPng(PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_ADAM7, {40, 90, 200}));
    dir.Write("pics/key16.png", ColourKeyPng(PNG_COLOR_TYPE_RGB, 16, PNG_INTERLACE_NONE, {40 * 257, 90 * 257, 200 * 257}));
    dir.Write("pics/greykey16.png", ColourKeyPng(PNG_COLOR_TYPE_GRAY, 16, PNG_INTERLACE_ADAM7, {64 * 257}));
    const std::string command = "'" + kProgram + "' -t 1 -v 80 -u 600 -q 100 -r 100 -e -i '" + pics + "/*.*' -o '" +
                                out + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const struct {
        const char* source;
        const char* output;
        int x, y;                     // a pixel to compare
        std::array<int, 3> expected;  // {-1}: the source's own, laid over white
    } checks[] = {
        {"transparent.tif", "transparent.jpg", 60, 45, {255, 0, 0}},
        {"transparent.tif", "transparent.jpg", 5, 5, {255, 255, 255}},
        {"twelve.tif", "twelve.jpg", 35, 23, {-1, -1, -1}},
        {"portable.pnm", "portable.jpg", 35, 23, {-1, -1, -1}},
        {"camera.tif", "camera.jpg", 35, 23, {-1, -1, -1}},
        {"greyalpha.tga", "greyalpha.jpg", 30, 45, {64, 64, 64}},
        {"greyalpha.tga", "greyalpha.jpg", 90, 45, {255, 255, 255}},
        {"key.png", "key.jpg", 30, 45, {255, 255, 255}},
        {"key.png", "key.jpg", 90, 45, {-1, -1, -1}},
        {"key16.png", "key16.jpg", 30, 45, {255, 255, 255}},
        {"key16.png", "key16.jpg", 90, 45, {40, 90, 200}},
        {"greykey16.png", "greykey16.jpg", 30, 45, {255, 255, 255}},
        {"greykey16.png", "greykey16.jpg", 90, 45, {64, 64, 64}},
    };
    for (const auto& c : checks) {
        const std::string path = out + "/images/" + c.output;
        SCOPED_TRACE(path + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
        ASSERT_TRUE(fs::exists(path));
        ASSERT_TRUE(fs::exists(out + "/thumbnails/" + c.output));
        const std::array<int, 3> expected = c.expected[0] >= 0 ? c.expected : PixelAt(pics + "/" + c.source, c.x, c.y, true);
        const std::array<int, 3> ours = PixelAt(path, c.x, c.y);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(ours[i], expected[i], 6) << "channel " << i;
    }
}
