// The pixels the generator writes: reductions as sharp as a filtered resize,
// strongly reduced fine detail averaged, and transparent pixels laid over white.
// Pictures are made, and the output read back, with ImageMagick.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lcms2.h>

#include "generator/tests/generator_program.h"
#include "platform/tests/outside_tools.h"
#include "platform/tests/scratch_folder.h"

namespace fs = std::filesystem;
using GeneratorTest::kProgram;
using GeneratorTest::PixelAt;

namespace {

class GeneratorPictures : public GeneratorTest::GeneratorFolder {
protected:
    void Make(const std::string& arguments) {
        const std::string command = "convert " + arguments;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // -e: every picture re-encoded, also those that could be copied.
    void Run() {
        const std::string command = "'" + kProgram + "' -t 1 -v 80 -u 600 -q 100 -r 100 -e -i '" + pics() +
                                    "/*.*' -o '" + out() + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
};

}  // namespace

// One-pixel stripes and a checkerboard, reduced 2.4 and 18 times: an averaging
// reduction gives an even grey; sampling gives black, white or moire. The
// outermost two pixels, whose filter loses its taps beyond the border, stray
// further, as ImageMagick's do.
TEST_F(GeneratorPictures, FinePatternsReduceToEvenGrey) {
    const struct {
        const char* name;
        int (*white)(int x, int y);
    } patterns[] = {
        {"columns", [](int x, int) { return x & 1; }},
        {"rows", [](int, int y) { return y & 1; }},
        {"checks", [](int x, int y) { return (x + y) & 1; }},
    };
    const int width = 1440, height = 960;
    for (const auto& p : patterns) {
        std::string map = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) map += p.white(x, y) ? '\xFF' : '\0';
        const std::string pgm = dir_.Write(std::string(p.name) + ".pgm", map);
        Make("'" + pgm + "' '" + pics() + "/" + p.name + ".png'");
    }
    Run();
    for (const auto& p : patterns) {
        for (const char* folder : {"images", "thumbnails"}) {
            const std::string path = out() + "/" + folder + "/" + p.name + ".jpg";
            SCOPED_TRACE(path);
            const std::string size = OutputOf("identify -format '%w %h' '" + path + "'");
            const int w = std::atoi(size.c_str()), h = std::atoi(size.c_str() + size.find(' '));
            const std::string grey = OutputOf("convert '" + path + "' -depth 8 gray:- 2>/dev/null");
            ASSERT_EQ(grey.size(), static_cast<size_t>(w) * h);
            int low = 255, high = 0, outerLow = 255, outerHigh = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int v = static_cast<unsigned char>(grey[static_cast<size_t>(y) * w + x]);
                    const bool outer = x < 2 || y < 2 || x >= w - 2 || y >= h - 2;
                    (outer ? outerLow : low) = std::min(outer ? outerLow : low, v);
                    (outer ? outerHigh : high) = std::max(outer ? outerHigh : high, v);
                }
            EXPECT_GE(low, 120);
            EXPECT_LE(high, 136);
            EXPECT_GE(outerLow, 100);
            EXPECT_LE(outerHigh, 155);
        }
    }
}

// A detailed picture (a fractal landscape in grey with grain), as PNG and as JPEG,
// reduced to 600 and 80 pixels: each output is as close to ImageMagick's Lanczos
// -resize (kept at 16 bits, so that no rounding of its own counts) as that resize
// saved by ImageMagick as JPEG at the same quality and chroma sampling, within 1.5
// dB. An area average followed by a bilinear pass blurs twice and ends 5 to 15 dB
// short.
TEST_F(GeneratorPictures, ReductionsAreAsSharpAsAFilteredResize) {
    if (!HaveTool("compare")) GTEST_SKIP() << "ImageMagick's compare is not installed";
    const std::string source = dir_ / "detail.png";
    Make("-size 1200x800 -seed 4 plasma:fractal -colorspace gray -seed 9 -attenuate 0.3 +noise Gaussian "
         "-type TrueColor PNG24:'" + source + "'");
    Make("'" + source + "' PNG24:'" + pics() + "/detail.png'");
    Make("'" + source + "' -quality 95 -type TrueColor '" + pics() + "/photo.jpg'");
    Run();
    const auto psnr = [](const std::string& a, const std::string& b) {
        return std::atof(OutputOf("compare -metric PSNR '" + a + "' '" + b + "' null: 2>&1").c_str());
    };
    for (const char* name : {"detail", "photo"}) {
        for (const char* folder : {"images", "thumbnails"}) {
            const std::string ours = out() + "/" + folder + "/" + name + ".jpg";
            SCOPED_TRACE(ours);
            const std::string size = OutputOf("identify -format '%wx%h' '" + ours + "'");
            ASSERT_FALSE(size.empty());
            const std::string reference = dir_ / (std::string(name) + folder + ".png");
            const std::string theirs = dir_ / (std::string(name) + folder + ".jpg");
            const std::string input = std::string(name) == "detail" ? source : pics() + "/photo.jpg";
            Make("'" + input + "' -resize '" + size + "!' -depth 16 PNG48:'" + reference + "'");
            Make("'" + reference + "' -quality 100 '" + theirs + "'");
            EXPECT_GE(psnr(ours, reference), psnr(theirs, reference) - 1.5);
        }
    }
}

// Each kind of transparency: the left half is a colour (opaque or half
// transparent), the right half fully transparent. Both outputs look as
// ImageMagick's flattening onto white does.
TEST_F(GeneratorPictures, TransparencyIsLaidOverWhite) {
    const struct {
        const char* file;
        const char* make;
    } pictures[] = {
        {"rgba.png", "-fill 'rgba(255,0,0,0.5)' -draw 'rectangle 0,0 59,89' PNG32:"},
        {"greyalpha.png", "-fill 'graya(20%,0.5)' -draw 'rectangle 0,0 59,89' -colorspace gray PNG:"},
        {"palette.png", "-fill blue -draw 'rectangle 0,0 59,89' PNG8:"},
        {"grey.png", "-fill 'gray(40%)' -draw 'rectangle 0,0 59,89' -colorspace gray -depth 8 "
                     "-define png:color-type=0 PNG:"},
        {"index.gif", "-fill blue -draw 'rectangle 0,0 59,89' GIF:"},
    };
    for (const auto& p : pictures) Make("-size 120x90 xc:none " + std::string(p.make) + "'" + pics() + "/" + p.file + "'");
    Run();
    for (const auto& p : pictures) {
        const std::string source = pics() + "/" + p.file;
        const std::string name = fs::path(p.file).stem().string() + ".jpg";
        const std::array<int, 3> left = PixelAt(source, 30, 45, true), right = PixelAt(source, 90, 45, true);
        ASSERT_EQ(right, (std::array<int, 3>{255, 255, 255})) << p.file;
        // The picture at its own size and the thumbnail (80 x 60).
        for (auto [folder, scale] : {std::pair{"images", 1.0}, std::pair{"thumbnails", 80.0 / 120}}) {
            const std::string path = out() + "/" + folder + "/" + name;
            for (auto [x, expected] : {std::pair{30, left}, std::pair{90, right}}) {
                const std::array<int, 3> ours = PixelAt(path, static_cast<int>(x * scale), static_cast<int>(45 * scale));
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(ours[c], expected[c], 6) << path << " at x " << x << " channel " << c;
            }
        }
    }
}

// A JPEG 2000 file with an alpha component (loaded through the filter library as a
// 32-bit picture, its alpha in the fourth byte) is laid over white as ImageMagick
// flattens it, not shown with its hidden colours.
TEST_F(GeneratorPictures, AThirtyTwoBitPictureIsLaidOverWhiteByItsAlpha) {
    const fs::path bin = fs::path(kProgram).parent_path();
    if (!fs::exists(bin / "QORJ2K50.DLL")) GTEST_SKIP() << "the JPEG 2000 filter library is not built";
    if (!HaveTool("opj_compress")) GTEST_SKIP() << "opj_compress is not installed";
    const std::string png = dir_ / "dot.png";
    Make("-size 120x90 xc:'rgba(0,0,0,0)' -fill 'rgba(200,30,30,0.5)' -draw 'rectangle 0,0 59,89' PNG32:'" + png + "'");
    const std::string command = "opj_compress -i '" + png + "' -o '" + pics() + "/dot.jp2' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    Run();
    for (auto [folder, scale] : {std::pair{"images", 1.0}, std::pair{"thumbnails", 80.0 / 120}}) {
        const std::string path = out() + "/" + folder + "/dot.jpg";
        for (int x : {30, 90}) {
            const std::array<int, 3> expected = PixelAt(pics() + "/dot.jp2", x, 45, true);
            ASSERT_NE(expected[0], -1);
            const std::array<int, 3> ours = PixelAt(path, static_cast<int>(x * scale), static_cast<int>(45 * scale));
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(ours[c], expected[c], 6) << path << " at x " << x << " channel " << c;
        }
    }
}

// A GIF that fits is copied, its frames kept: where its transparency shows the page
// through (which shows pictures on a dark frame) it is laid over white in the copy,
// frame by frame, as ImageMagick composes and flattens each; an opaque one is copied
// as it is. A copied GIF is listed at its screen's size, which a browser shows,
// also when its frame is smaller.
TEST_F(GeneratorPictures, ACopiedGifKeepsItsFramesItsTransparencyLaidOverWhite) {
    Make("-size 60x40 xc:none -fill 'rgb(20,20,120)' -draw 'rectangle 0,0 29,39' '" + pics() + "/logo.gif'");
    Make("-size 60x40 xc:white -fill 'rgb(20,20,120)' -draw 'rectangle 0,0 29,39' '" + pics() + "/plain.gif'");
    // Three frames on a transparent background, one cleared after each, and the same
    // drawn as an optimised animation (later frames only what changed).
    const std::string frames = "-dispose background -delay 20 "
                               "\\( -size 60x40 xc:none -fill red -draw 'rectangle 0,0 19,19' \\) "
                               "\\( -size 60x40 xc:none -fill lime -draw 'rectangle 20,10 39,29' \\) "
                               "\\( -size 60x40 xc:none -fill blue -draw 'rectangle 40,20 59,39' \\) -loop 0 ";
    Make(frames + "'" + pics() + "/anim.gif'");
    Make("-dispose none -delay 20 \\( -size 60x40 xc:none -fill red -draw 'rectangle 0,0 19,19' \\) "
         "\\( -clone 0 -fill lime -draw 'rectangle 20,10 39,29' \\) "
         "\\( -clone 1 -fill blue -draw 'rectangle 40,20 59,39' \\) -layers OptimizeTransparency -loop 0 '" +
         pics() + "/optimised.gif'");
    // A 16 x 16 frame on a 32 x 32 screen.
    Make("-size 32x32 xc:red -crop 16x16+8+8 '" + pics() + "/framed.gif'");
    // Four greys, 2 x 2, whose transparent index (3) names no pixel.
    const std::string greys = std::string("GIF89a\x02\0\x02\0\x81\0\0", 13) +
                              std::string("\x40\x40\x40\x80\x80\x80\xC0\xC0\xC0\x20\x20\x20", 12) +
                              std::string("\x21\xF9\x04\x01\0\0\x03\0", 8) +
                              std::string(",\0\0\0\0\x02\0\x02\0\0\x02\x03\x44\x04\x05\0;", 17);
    dir_.Write("pics/greys.gif", greys);
    ASSERT_EQ(OutputOf("convert '" + pics() + "/greys.gif' -depth 8 gray:- | od -An -tu1 | tr -s ' '"),
              " 64 128 192 64\n");
    const std::string command = "'" + kProgram + "' -t 1 -v 80 -u 600 -i '" + pics() + "/*.*' -o '" + out() +
                                "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const auto overWhite = [](const std::string& path) {
        return OutputOf("convert '" + path + "' -coalesce -background white -alpha remove -alpha off -depth 8 rgb:- "
                        "2>/dev/null");
    };
    const auto frameCount = [](const std::string& path) { return OutputOf("identify '" + path + "' | wc -l"); };
    const auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    ASSERT_EQ(frameCount(pics() + "/anim.gif"), "3\n");
    for (const char* folder : {"images", "thumbnails"}) {
        SCOPED_TRACE(folder);
        for (const char* name : {"logo.gif", "anim.gif", "optimised.gif"}) {
            SCOPED_TRACE(name);
            const std::string copy = out() + "/" + folder + "/" + name;
            ASSERT_TRUE(fs::exists(copy));
            EXPECT_EQ(frameCount(copy), frameCount(pics() + "/" + name));
            EXPECT_EQ(overWhite(copy), overWhite(pics() + "/" + name));
            EXPECT_EQ(OutputOf("identify -format '%A' '" + copy + "[0]'"), "False") << "no transparency left";
        }
        EXPECT_EQ(bytes(out() + "/" + folder + "/plain.gif"), bytes(pics() + "/plain.gif"));
        EXPECT_EQ(bytes(out() + "/" + folder + "/framed.gif"), bytes(pics() + "/framed.gif"));
        EXPECT_EQ(bytes(out() + "/" + folder + "/greys.gif"), greys);
    }
    const std::string list = ScratchFolder::Read(out() + "/pics.xml");
    const size_t framed = list.find("path = \"framed.gif\"");
    ASSERT_NE(framed, std::string::npos) << list;
    const std::string entry = list.substr(framed, list.find("thumbpath", framed) - framed);
    EXPECT_NE(entry.find("width = \"32\""), std::string::npos) << entry;
    EXPECT_NE(entry.find("height = \"32\""), std::string::npos) << entry;
}

// Photoshop documents (the composite is the picture, not a layer), Macintosh
// pictures and wireless bitmaps go into the gallery like any other picture.
TEST_F(GeneratorPictures, PhotoshopAndPictPicturesAreTaken) {
    Make("-size 120x90 gradient:red-blue -depth 8 'PNG24:" + dir_ / "composite.png" + "'");
    Make("-size 40x30 xc:lime -depth 8 'PNG24:" + dir_ / "layer.png" + "'");
    // A layered document (the composite, then a layer of its own size and colour)
    // and a picture of direct pixels.
    Make("'" + dir_ / "composite.png" + "' '" + dir_ / "layer.png" + "' -compress RLE '" + pics() + "/layered.psd'");
    Make("'" + dir_ / "composite.png" + "' 'PICT:" + pics() + "/picture.pct'");
    Make("-size 64x48 gradient:yellow-black -depth 8 'PNG24:" + dir_ / "plain.png" + "'");
    Make("'" + dir_ / "plain.png" + "' -compress none '" + pics() + "/plain.psd'");
    Make("-size 120x90 xc:white -fill black -draw 'rectangle 0,0 39,89' -monochrome 'PNG:" + dir_ / "bilevel.png" + "'");
    Make("'" + dir_ / "bilevel.png" + "' 'WBMP:" + pics() + "/bilevel.wbmp'");
    Run();
    const struct {
        const char* output;
        std::string source;
        int width, height;
    } cases[] = {
        {"layered.jpg", dir_ / "composite.png", 120, 90},
        {"picture.jpg", dir_ / "composite.png", 120, 90},
        {"plain.jpg", dir_ / "plain.png", 64, 48},
        {"bilevel.jpg", dir_ / "bilevel.png", 120, 90},
    };
    for (const auto& c : cases) {
        const std::string path = out() + "/images/" + c.output;
        SCOPED_TRACE(path);
        ASSERT_TRUE(fs::exists(path));
        EXPECT_EQ(OutputOf("identify -format '%wx%h' '" + path + "'"),
                  std::to_string(c.width) + "x" + std::to_string(c.height));
        for (auto [x, y] : {std::pair{5, 5}, std::pair{60, 45}, std::pair{c.width - 5, c.height - 5}}) {
            const std::array<int, 3> theirs = PixelAt(c.source, x, y), ours = PixelAt(path, x, y);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(ours[k], theirs[k], 6) << "at " << x << "," << y << " channel " << k;
        }
        EXPECT_TRUE(fs::exists(out() + "/thumbnails/" + c.output));
    }
}

// A colourful photo converted by ImageMagick into Adobe RGB (1998) (Debian's
// icc-profiles-free profile, or ghostscript's), as an editor saves it with its
// profile: both outputs are within 40 dB of ImageMagick's conversion of it to sRGB
// reduced to their size. Read without its profile, as the outputs would be shown
// if they kept its numbers, it is about 24 dB away.
TEST_F(GeneratorPictures, AnAdobeRgbPhotoKeepsItsColours) {
    if (!HaveTool("compare")) GTEST_SKIP() << "ImageMagick's compare is not installed";
    std::string adobe;
    for (const char* path : {"/usr/share/color/icc/compatibleWithAdobeRGB1998.icc",
                             "/usr/share/color/icc/ghostscript/a98.icc"})
        if (adobe.empty() && fs::exists(path)) adobe = path;
    if (adobe.empty()) GTEST_SKIP() << "no Adobe RGB (1998) profile (icc-profiles-free or ghostscript)";
    const std::string srgb = dir_ / "sRGB.icc";
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    ASSERT_TRUE(cmsSaveProfileToFile(profile, srgb.c_str()));
    cmsCloseProfile(profile);
    const std::string photo = pics() + "/adobe.jpg";
    Make("-size 1600x1000 -seed 7 plasma:fractal -modulate 100,160 -profile '" + srgb + "' -profile '" + adobe +
         "' -quality 95 '" + photo + "'");
    Run();
    const auto psnr = [](const std::string& a, const std::string& b) {
        return std::atof(OutputOf("compare -metric PSNR '" + a + "' '" + b + "' null: 2>&1").c_str());
    };
    for (const char* folder : {"images", "thumbnails"}) {
        const std::string ours = out() + "/" + folder + "/adobe.jpg";
        SCOPED_TRACE(ours);
        const std::string size = OutputOf("identify -format '%wx%h' '" + ours + "'");
        ASSERT_FALSE(size.empty());
        const std::string reference = dir_ / (std::string(folder) + ".png");
        const std::string numbers = dir_ / (std::string(folder) + "-numbers.png");
        Make("'" + photo + "' -profile '" + srgb + "' -resize '" + size + "!' -depth 16 PNG48:'" + reference + "'");
        Make("'" + photo + "' +profile '*' -resize '" + size + "!' -depth 16 PNG48:'" + numbers + "'");
        EXPECT_GE(psnr(ours, reference), 40.0);
        EXPECT_LT(psnr(numbers, reference), 35.0);
    }
}
