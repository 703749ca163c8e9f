// The gallery's road with the real codecs: a picture made by ImageMagick is loaded,
// copied, brought to 24 bits, fitted, resized and saved as JPEG through the
// interface exactly as the generator calls it; ImageMagick then reports the
// written file's size and quality. A format whose codec is not registered yet,
// or a missing ImageMagick, skips its case.

#include <cstdio>
#include <ostream>
#include <string>

#include "codecs/builtin_codecs.h"
#include "image/codec_table.h"
#include "imageedit/tests/image_edit_test_support.h"
#include "platform/tests/outside_tools.h"
#include "platform/tests/scratch_folder.h"

using namespace QOR;
using namespace ImageEditTests;

namespace {

struct RoadCase {
    const char* name;
    qorImgFormat format;
    const char* file;
    // ImageMagick's arguments that make the picture, and the coder prefix of the
    // output name.
    const char* make;
    const char* coder;
    // The thumbnail at most 80 x 80.
    int thumbWidth, thumbHeight;
};

const RoadCase kCases[] = {
    {"Jpeg", qorImgFormatJpeg, "photo.jpg", "-size 640x480 gradient:orange-navy -quality 92", "", 80, 59},
    {"Png", qorImgFormatPng, "photo.png", "-size 480x640 gradient:red-cyan -swirl 90", "PNG24:", 59, 80},
    {"Gif8Bit", qorImgFormatGif, "photo.gif", "-size 300x200 gradient:yellow-green -swirl 120 -colors 200", "", 80,
     53},
    {"Bmp", qorImgFormatBmp, "photo.bmp", "-size 200x300 gradient:white-purple", "BMP3:", 53, 80},
    {"Png16Bit", qorImgFormatPng, "photo16.png", "-size 320x240 gradient:blue-pink -depth 16", "PNG48:", 80, 59},
};

// Test names and failure messages show the case's name.
void PrintTo(const RoadCase& c, std::ostream* out) { *out << c.name; }

class GalleryRoad : public ImageEditTest, public ::testing::WithParamInterface<RoadCase> {};

}  // namespace

TEST_P(GalleryRoad, WritesTheFittedJpegWithTheChosenQuality) {
    const RoadCase& c = GetParam();
    if (!HaveTool("convert") || !HaveTool("identify")) GTEST_SKIP() << "ImageMagick is not installed";
    RegisterBuiltInCodecs();
    if (!CCodecTable::Get(c.format).HasDecoder()) GTEST_SKIP() << c.name << ": no decoder registered yet";

    ScratchFolder folder;
    const std::string input = folder / c.file;
    ASSERT_EQ(std::system(("convert " + std::string(c.make) + " " + c.coder + input).c_str()), 0);

    // The road up to the save runs with the decoder alone.
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    CQORPtr<IQORImageEditSp> copy = PrepareGalleryCopy(edit, input, 80);
    EXPECT_EQ(copy->GetWidth(), c.thumbWidth);
    EXPECT_EQ(copy->GetHeight(), c.thumbHeight);
    if (!CCodecTable::Get(qorImgFormatJpeg).HasEncoder()) GTEST_SKIP() << "no JPEG encoder registered yet";

    for (const int quality : {85, 40}) {
        const std::string output = folder / ("thumb" + std::to_string(quality) + ".jpg");
        SaveGalleryCopy(PrepareGalleryCopy(edit, input, 80), output, quality);
        EXPECT_EQ(OutputOf("identify -format '%w %h %Q' " + output),
                  std::to_string(c.thumbWidth) + " " + std::to_string(c.thumbHeight) + " " + std::to_string(quality));
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, GalleryRoad, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RoadCase>& info) { return std::string(info.param.name); });
