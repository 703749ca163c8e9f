// The image container's Exif reads through the link the Exif library registers.

#include "exif/exif_image_link.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "codecs/builtin_codecs.h"
#include "exif/tests/exif_test_support.h"
#include "foundation/tests/test_helpers.h"
#include "image/qor_img.h"
#include "platform/tests/scratch_folder.h"

using namespace exif_test;
using QOR::CQORImg;

TEST(ExifImageLink, FileReadTakesTheThumbnailMemoryReadNever) {
    QOR::RegisterExifReader();
    // Three sizes keep the outcomes apart: this thumbnail is 16 x 12, the main picture 40 x 30 and
    // the container starts at 5 x 5, so the width alone tells which one the image holds.
    const Bytes thumb = SmallJpeg(16, 12);
    TiffBuilder t(false);
    t.AddIfd({t.Short(274, {1})}, true);
    // The index returned here is what tag 513 refers to below; tag 514 carries the byte length.
    const int blob = t.AddBlob(thumb);
    t.AddIfd({t.Short(259, {6}), t.ToBlob(513, blob), t.Long(514, {static_cast<uint32_t>(thumb.size())})}, true);
    const Bytes jpeg = JpegWith(ExifSegment(t.Build()), SmallJpeg(40, 30));

    CQORImg image(nullptr);
    ASSERT_EQ(image.Create(5, 5, 8), 1);
    std::vector<std::string> entries;
    image.ReadExifFromMemory(reinterpret_cast<const QOR::BYTE*>(jpeg.data()), static_cast<int>(jpeg.size()), entries);
    EXPECT_EQ(entries.size() % 5, 0u);
    // Five strings describe one entry, and the block holds four (274, then 259, 513 and 514), so
    // at least 20 strings.
    EXPECT_GE(entries.size(), 5u * 4);
    EXPECT_EQ(image.GetWidth(), 5) << "a memory read leaves the pixels";

    ScratchFolder dir;
    const std::string path = dir.Path() + "/t.jpg";
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before it is read.
    std::ofstream(path, std::ios::binary) << jpeg;
    std::vector<std::string> fromFile;
    image.ReadExifFromFile(path.c_str(), fromFile);
    EXPECT_EQ(fromFile, entries);
    EXPECT_EQ(image.GetWidth(), 16) << "the file read replaces the image by the thumbnail";
    EXPECT_EQ(image.GetHeight(), 12);

    EXPECT_EQ(MessageOf([&] { image.ReadExifFromFile("", fromFile); }), "Invalid Filename!");
    const std::string missing = dir.Path() + "/none.jpg";
    EXPECT_NE(MessageOf([&] { image.ReadExifFromFile(missing.c_str(), fromFile); }), "(no exception)");
    // Both failed reads must leave the thumbnail from the earlier read in place.
    EXPECT_EQ(image.GetWidth(), 16);
}
