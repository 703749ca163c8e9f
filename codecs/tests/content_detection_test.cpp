// Files whose names do not say what they are: an extension the registry does not
// know (netpbm's .pnm, none at all) and an extension another format's decoder
// refuses (a JPEG named .tif, a PNG named .jpg) load by their content; a damaged
// file of the format its name gives keeps that decoder's message.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "codecs/tests/codec_test_support.h"
#include "codecs/tests/icc_test_support.h"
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

// WBMP has no signature: by content a file is one only when its header is whole
// and the rows fill the file to its last byte. Colour profiles (their size comes
// first, as two zero bytes), other zero-led files and WBMPs cut short or padded are
// WBMPs only under their own extension.
TEST(ContentDetection, WbmpOnlyWhenWholeOrNamed) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    RegisterBuiltInCodecs();
    TempFolder folder;
    // ImageMagick's WBMPs, of one and of two multi-byte digits, made by one run.
    const char* const sizes[] = {"16x2", "9x3", "130x7", "300x129"};
    std::string command = "convert";
    for (const char* size : sizes) {
        if (command != "convert") command += " +delete";
        command += std::string(" -size ") + size + " pattern:checkerboard -threshold 50% -write wbmp:" +
                   folder.File(std::string("im") + size + ".wbmp");
    }
    ASSERT_TRUE(RunCommand(command + " null: 2>/dev/null")) << command;
    struct Case {
        std::string name;
        std::string bytes;
        bool byContent;            // detected as WBMP whatever the name
        bool loadsByName = true;   // loads as a WBMP named .wbmp
    };
    std::vector<Case> cases;
    for (const char* size : sizes) cases.push_back({size, ReadFileBytes(folder.File(std::string("im") + size + ".wbmp")), true});
    const std::string real = cases[2].bytes;
    cases.push_back({"cut by a byte", real.substr(0, real.size() - 1), false});
    cases.push_back({"padded by a byte", real + '\0', false});
    cases.push_back({"extension headers", std::string(1, '\0') + '\x80' + real.substr(2), false});
    cases.push_back({"header only", std::string("\0\0\x08\x02", 4), false});
    cases.push_back({"zeros", std::string(64, '\0'), false, false});
    cases.push_back({"size then text", std::string("\0\0\x0C\x48", 4) + "lcms" + std::string(40, 'p'), false});
    std::vector<std::string> profiles;
    for (const char* dir : {"/usr/share/color/icc", "/usr/share/color/icc/colord"}) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(dir, error))
            if (entry.path().extension() == ".icc") profiles.push_back(entry.path());
    }
    std::sort(profiles.begin(), profiles.end());
    for (const std::string& profile : profiles) cases.push_back({profile, ReadFileBytes(profile), false, false});
    if (profiles.empty()) cases.push_back({"Adobe RGB", AdobeRgbProfile(), false, false});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qorImgFormat detected = 0;
        CQORImg image;
        try {
            image.DetectFileFormatOfMemory(c.bytes.data(), static_cast<int>(c.bytes.size()), &detected);
        } catch (const CTextException&) {
        }
        EXPECT_EQ(detected == qorImgFormatWbmp, c.byContent);
        // Under a name that says nothing, and under the format's own.
        const std::string unnamed = folder.File("file.icc"), named = folder.File("file.wbmp");
        WriteFileBytes(unnamed, c.bytes);
        WriteFileBytes(named, c.bytes);
        CQORImg byContent, byName;
        const std::string message = LoadFile(byContent, unnamed);
        EXPECT_EQ(message == "", c.byContent) << message;
        if (c.loadsByName) {
            EXPECT_EQ(LoadFile(byName, named), "");
        }
    }
}

// ImageMagick writes 8-bit SGI files run-length coded: magic 474 and storage 1 read
// as a TGA header of image type 1 with a colour map type of 218 and a pixel depth
// of 0, which is no TGA. Content detection leaves such a file to the filter
// libraries (the gallery's Magick edit takes what the built-in ones do not
// detect) instead of giving it to the TGA decoder, which refused it.
TEST(ContentDetection, RunLengthSgiIsNoTga) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    RegisterBuiltInCodecs();
    TempFolder folder;
    for (const char* picture : {"xc:'#336699'", "gradient:red-blue"}) {
        SCOPED_TRACE(picture);
        const std::string path = folder.File("made.bin");
        ASSERT_TRUE(RunCommand(std::string("convert -size 16x16 ") + picture + " -depth 8 'sgi:" + path + "'"));
        const std::string bytes = ReadFile(path);
        ASSERT_EQ(bytes.substr(0, 3), std::string("\x01\xDA\x01", 3));
        CQORImg image;
        qorImgFormat format = -1;
        try {
            image.DetectFileFormatOfMemory(bytes.data(), static_cast<int>(bytes.size()), &format);
            ADD_FAILURE() << "detected as " << format;
        } catch (const CTextException& e) {
            EXPECT_EQ(std::string(e.GetText()).rfind("Error detecting fileformat!", 0), 0u) << e.GetText();
        }
        EXPECT_EQ(format, 0);
        EXPECT_EQ(LoadFile(image, path), "Error detecting FileFormat!");
    }
}
