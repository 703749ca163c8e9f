// Picture files loaded through the OLE layer's picture loader, which reads JPEG,
// GIF, icon and run-length BMP files through the built-in codecs once they are
// registered: files written by ImageMagick give ImageMagick's pixels.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/tests/codec_test_support.h"
#include "foundation/tests/test_helpers.h"
#include "platform/ole_picture.h"

using namespace QOR;
using namespace QOR::CodecTest;

namespace {

// The bitmap's pixels as R, G, B, A bytes, top row first.
std::vector<BYTE> BitmapRgba(Platform::HBITMAP bitmap, int width, int height) {
    Platform::BITMAPINFO info{};
    info.bmiHeader = Platform::BITMAPINFOHEADER{40, width, -height, 1, 32, Platform::BI_RGB, 0, 0, 0, 0, 0};
    std::vector<BYTE> bgra(static_cast<size_t>(width) * height * 4);
    EXPECT_EQ(Platform::GetDIBits(nullptr, bitmap, 0, static_cast<unsigned>(height), bgra.data(), &info,
                                  Platform::DIB_RGB_COLORS),
              height);
    for (size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
    return bgra;
}

}  // namespace

TEST(PictureReader, PictureFilesLoadThroughTheCodecs) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick not installed";
    RegisterBuiltInCodecs();
    TempFolder folder;
    const std::string source = folder.File("source.ppm");
    ASSERT_TRUE(RunCommand("convert -size 24x16 gradient:red-blue -fill '#20C040' -draw 'rectangle 4,4 12,9' " +
                           source));
    struct Case {
        const char* file;
        const char* options;
        int tolerance;  // per channel, against ImageMagick's decoding of the file
    } cases[] = {
        {"picture.jpg", "-quality 92", 6},
        {"picture.gif", "", 0},
        {"picture-rle.bmp", "-type Palette -compress RLE BMP3:", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = folder.File(c.file);
        const std::string target = std::string(c.options).find("BMP3:") != std::string::npos
                                       ? std::string("BMP3:") + path
                                       : path;
        std::string options = c.options;
        if (size_t at = options.find("BMP3:"); at != std::string::npos) options.erase(at);
        ASSERT_TRUE(RunCommand("convert " + source + " " + options + " " + target));
        PortableMap expected;
        ASSERT_TRUE(DecodeWithImageMagick(path, &expected, folder));
        CQORImg image;
        ASSERT_EQ(MessageOf([&] { image.LoadPictureFile(path.c_str()); }), "(no exception)");
        ASSERT_EQ(image.GetWidth(), 24);
        ASSERT_EQ(image.GetHeight(), 16);
        EXPECT_LE(MaxDifference(RgbPixels(image), expected.pixels), c.tolerance);
        Platform::IPicture* picture = image.GetPicture();
        ASSERT_NE(picture, nullptr);
        int16_t type = 0;
        picture->get_Type(&type);
        EXPECT_EQ(type, Platform::PICTYPE_BITMAP);
        picture->Release();
    }

    // An icon file is an icon picture: the image keeps it and takes no pixels, and
    // the icon's colour bitmap is the file's icon drawn on white.
    const std::string icon = folder.File("picture.ico");
    ASSERT_TRUE(RunCommand("convert " + source + " -resize 16x16! -alpha set -channel A -fx 'i<8?1:0.5' +channel " +
                           icon));
    CQORImg image;
    ASSERT_EQ(MessageOf([&] { image.LoadPictureFile(icon.c_str()); }), "(no exception)");
    EXPECT_FALSE(image.IsValid());
    Platform::IPicture* picture = image.GetPicture();
    ASSERT_NE(picture, nullptr);
    int16_t type = 0;
    Platform::OLE_HANDLE handle = 0;
    picture->get_Type(&type);
    picture->get_Handle(&handle);
    EXPECT_EQ(type, Platform::PICTYPE_ICON);
    Platform::ICONINFO info;
    ASSERT_TRUE(Platform::GetIconInfo(reinterpret_cast<Platform::HICON>(handle), &info));
    PortableMap onWhite;
    ASSERT_TRUE(RunCommand("convert " + icon + " -background white -flatten -depth 8 ppm:" + folder.File("icon.ppm")));
    ASSERT_TRUE(ReadPortableMap(folder.File("icon.ppm"), &onWhite));
    std::vector<BYTE> rgb;
    const std::vector<BYTE> rgba = BitmapRgba(info.hbmColor, 16, 16);
    for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), rgba.begin() + i, rgba.begin() + i + 3);
    EXPECT_LE(MaxDifference(rgb, onWhite.pixels), 1);
    picture->Release();

    // Damaged files of those formats are no pictures.
    const std::string jpeg = ReadFileBytes(folder.File("picture.jpg"));
    const std::string gif = ReadFileBytes(folder.File("picture.gif"));
    for (const std::string& damaged : {jpeg.substr(0, 40), gif.substr(0, 13), std::string("GIF89a")}) {
        WriteFileBytes(folder.File("damaged"), damaged);
        CQORImg broken;
        EXPECT_EQ(MessageOf([&] { broken.LoadPictureFile(folder.File("damaged").c_str()); }), "Error");
    }
}
