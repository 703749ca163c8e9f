// Files whose names do not say what they are: an extension the registry does not
// know (netpbm's .pnm, none at all) and an extension another format's decoder
// refuses (a JPEG named .tif, a PNG named .jpg) load by their content; a damaged
// file of the format its name gives keeps that decoder's message.

#include <gtest/gtest.h>

#include <string>

#include "codecs/tests/codec_test_support.h"
#include "codecs/tests/jbig_test_support.h"

using namespace QOR;
using namespace QOR::CodecTest;

namespace {

// The message of a load, or "" when it succeeded.
std::string LoadFile(CQORImg& image, const std::string& path) {
    try {
        image.LoadFromFile(path.c_str(), 0);
    } catch (const CTextException& e) {
        return e.GetText();
    }
    return "";
}

// Writes bytes as name into folder and loads it by its name: the picture that
// loading the bytes as format gives.
void ExpectLoadsAs(const TempFolder& folder, const std::string& name, const std::string& bytes, qorImgFormat format) {
    SCOPED_TRACE(name);
    const std::string path = folder.File(name);
    WriteFileBytes(path, bytes);
    CQORImg image, direct;
    EXPECT_EQ(LoadFile(image, path), "");
    ASSERT_EQ(LoadBytes(direct, bytes, format), "");
    EXPECT_EQ(RgbPixels(image), RgbPixels(direct));
    qorImgFormat detected = 0;
    image.DetectFileFormatOfFile(path.c_str(), &detected);
    EXPECT_EQ(detected, format);
}

std::string Encoded(qorImgFormat format, int bits = 24) {
    CQORImg image;
    FillFromMap(image, PhotoLike(13, 9, 70, bits == 24 ? '6' : '5'));
    if (bits != 24) image.GetPalette().SetGrayRamp();
    return SaveBytes(image, format);
}

}  // namespace

TEST(ContentDetection, UnknownExtensionsLoadByContent) {
    RegisterBuiltInCodecs();
    TempFolder folder;
    const std::string ppm = Encoded(qorImgFormatPpm), pgm = Encoded(qorImgFormatPgm, 8);
    const struct {
        const char* name;
        const std::string* bytes;
        qorImgFormat format;
    } cases[] = {
        {"picture.pnm", &ppm, qorImgFormatPpm}, {"GREY.PNM", &pgm, qorImgFormatPgm},
        {"no-extension", &ppm, qorImgFormatPpm}, {"scan.xyz", &pgm, qorImgFormatPgm},
    };
    for (const auto& c : cases) {
        ExpectLoadsAs(folder, c.name, *c.bytes, c.format);
        CQORImg info;
        info.GetFileInfoOfFile(folder.File(c.name).c_str(), 0);
        EXPECT_EQ(PropertyText(info, "WIDTH"), "13");
    }
    // What no decoder takes still fails as before.
    const std::string text = folder.File("notes.xyz");
    WriteFileBytes(text, "just some words, no picture");
    CQORImg image;
    EXPECT_EQ(LoadFile(image, text), "Error detecting FileFormat!");
}

TEST(ContentDetection, NetpbmsOwnPnmFilesLoad) {
    if (!HaveTool("pnmtopnm") && !HaveTool("pamtopnm")) GTEST_SKIP() << "netpbm is not installed";
    RegisterBuiltInCodecs();
    TempFolder folder;
    const std::string ppm = folder.File("in.ppm"), pnm = folder.File("out.pnm");
    WriteFileBytes(ppm, Encoded(qorImgFormatPpm));
    ASSERT_TRUE(RunCommand("pamtopnm " + ppm + " > " + pnm + " 2>/dev/null"));
    CQORImg image, direct;
    EXPECT_EQ(LoadFile(image, pnm), "");
    ASSERT_EQ(LoadFile(direct, ppm), "");
    EXPECT_EQ(RgbPixels(image), RgbPixels(direct));
}

TEST(ContentDetection, ContentThatContradictsTheExtensionWins) {
    RegisterBuiltInCodecs();
    TempFolder folder;
    const std::string jpeg = Encoded(qorImgFormatJpeg), png = Encoded(qorImgFormatPng), gif = Encoded(qorImgFormatGif, 8);
    const std::string tiff = Encoded(qorImgFormatTiff), bmp = Encoded(qorImgFormatBmp);
    const struct {
        const char* name;
        const std::string* bytes;
        qorImgFormat format;
    } cases[] = {
        {"photo.tif", &jpeg, qorImgFormatJpeg}, {"shot.jpg", &png, qorImgFormatPng}, {"anim.png", &gif, qorImgFormatGif},
        {"scan.bmp", &tiff, qorImgFormatTiff},  {"old.PCX", &bmp, qorImgFormatBmp},
    };
    for (const auto& c : cases) {
        ExpectLoadsAs(folder, c.name, *c.bytes, c.format);
        CQORImg counter;
        const bool frames = c.format == qorImgFormatTiff || c.format == qorImgFormatGif;
        EXPECT_EQ(counter.GetFrameCountOfFile(folder.File(c.name).c_str(), 0), frames ? 1 : 0) << c.name;
    }
}

// A damaged file of the format its name gives: the message is that decoder's, as
// when the format is named in the call, also where another format's probe takes
// the file and that decoder fails too.
TEST(ContentDetection, ADamagedFileKeepsItsDecodersMessage) {
    RegisterBuiltInCodecs();
    TempFolder folder;
    const std::string jpeg = Encoded(qorImgFormatJpeg), png = Encoded(qorImgFormatPng);
    // A JBIG header whose first resolution layer is 1 begins as a metafile does
    // (type 1): the metafile's probe takes what the JBIG decoder refused.
    auto jbigFromLayer1 = [](uint32_t side) {
        std::string bytes = JbigHeader(side, side, 0, 1, 128) + "\xFF\x02\xFF\x02";
        bytes[0] = 1;
        return bytes;
    };
    const struct {
        const char* name;
        std::string bytes;
        qorImgFormat format;
    } cases[] = {
        {"layer1.jbg", jbigFromLayer1(1000), qorImgFormatJbig},
        {"huge.jbg", jbigFromLayer1(100000), qorImgFormatJbig},
        {"cut.jpg", jpeg.substr(0, 1), qorImgFormatJpeg},
        {"bad.jpg", "\xFF\xD8\xFF\x01" + jpeg.substr(4, 40), qorImgFormatJpeg},
        {"bad.png", "\x89PNX" + png.substr(4), qorImgFormatPng},
        // A TGA header has no mark of its own: garbage named .png is no TGA.
        {"tga-like.png", std::string("\0\0\x02", 3) + std::string(15, '\0') + std::string(30, '\x10'), qorImgFormatPng},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.File(c.name);
        WriteFileBytes(path, c.bytes);
        CQORImg byName, named;
        const std::string message = LoadFile(byName, path);
        EXPECT_NE(message, "");
        try {
            named.LoadFromFile(path.c_str(), c.format);
            ADD_FAILURE() << "loaded";
        } catch (const CTextException& e) {
            EXPECT_EQ(message, e.GetText());
        }
    }
}
