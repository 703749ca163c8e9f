// The Exif orientation of picture files.

#include "exif/exif_orientation.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "codecs/builtin_codecs.h"
#include "exif/tests/exif_test_support.h"
#include "image/qor_img.h"
#include "platform/tests/cost_in_child.h"
#include "platform/tests/outside_tools.h"
#include "platform/tests/scratch_folder.h"

using namespace exif_test;
using namespace QOR::Testing;

TEST(ExifOrientation, OfPictureFiles) {
    ScratchFolder dir;
    auto fileWith = [&](const std::string& name, const Bytes& bytes) { return dir.Write(name, bytes); };
    TiffBuilder mm(true), ii(false);
    mm.AddIfd({mm.Short(274, {6})}, true);
    ii.AddIfd({ii.Short(274, {8})}, true);
    TiffBuilder odd(false);
    odd.AddIfd({odd.Short(274, {9})}, true);
    TiffBuilder none(true);
    none.AddIfd({none.Ascii(271, "M")}, true);
    EXPECT_EQ(QOR::ReadExifOrientation(fileWith("mm.jpg", JpegWith(ExifSegment(mm.Build()))).c_str()), 6);
    EXPECT_EQ(QOR::ReadExifOrientation(fileWith("ii.jpg", JpegWith(ExifSegment(ii.Build()))).c_str()), 8);
    EXPECT_EQ(QOR::ReadExifOrientation(fileWith("odd.jpg", JpegWith(ExifSegment(odd.Build()))).c_str()), 1);
    EXPECT_EQ(QOR::ReadExifOrientation(fileWith("none.jpg", JpegWith(ExifSegment(none.Build()))).c_str()), 1);
    EXPECT_EQ(QOR::ReadExifOrientation(fileWith("plain.png", "\x89PNG\r\n\x1a\n").c_str()), 1);
    EXPECT_EQ(QOR::ReadExifOrientation((dir / "missing.jpg").c_str()), 1);
}

// The orientation read walks the segments up to the first scan: an Exif block
// after other segments, fill bytes or a stray byte is found; one in or after the
// compressed data is not looked for.
TEST(ExifOrientation, ReadUpToTheFirstScan) {
    ScratchFolder dir;
    TiffBuilder t(true);
    t.AddIfd({t.Short(274, {6})}, true);
    const Bytes exif = ExifSegment(t.Build());
    const Bytes app0 = Bytes("\xFF\xE0\x00\x10JFIF\0\1\1\0\0\1\0\1\0\0", 18);
    const Bytes xmp = Bytes("\xFF\xE1\x00\x22", 4) + "http://ns.adobe.com/xap/1.0/" + Bytes(2, '\0');
    const Bytes table = Bytes("\xFF\xDB\x00\x43\x00", 5) + Bytes(64, '\x10');
    const Bytes scan = Bytes("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10) + Bytes(300, '\x55');
    const struct {
        const char* what;
        Bytes file;
        int orientation;
    } cases[] = {
        {"after APP0, XMP and a table", JpegWith(app0 + xmp + table + exif), 6},
        {"after fill bytes and a stray byte", JpegWith(app0 + Bytes("\xFF\xFF\x00", 3) + exif), 6},
        {"after a restart marker", JpegWith(Bytes("\xFF\xD0", 2) + exif), 6},
        {"after the first scan", JpegWith(app0 + table + scan + exif), 1},
        {"after EOI", JpegWith(app0, Bytes("\xFF\xD9", 2) + exif), 1},
        {"segment longer than the file", JpegWith(app0 + exif.substr(0, exif.size() - 5), ""), 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QOR::ReadExifOrientation(dir.Write("photo.jpg", c.file).c_str()), c.orientation) << c.what;
}

// A 1 GB photo without Exif (sparse, so it costs no disk) is read no further
// than its first scan: the read costs nothing like its size.
TEST(ExifOrientation, LargePhotoWithoutExifIsNotReadToItsEnd) {
    ScratchFolder dir;
    const std::string path = dir.Write(
        "large.jpg", JpegWith(Bytes("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10), ""));
    ASSERT_EQ(truncate(path.c_str(), 1 << 30), 0);
    const ChildCost cost = CostInChildWithin(
        [&](ChildReport& report) { report.code = QOR::ReadExifOrientation(path.c_str()); }, 0.05, 10);
    ASSERT_TRUE(cost.finished) << cost.Describe();
    EXPECT_EQ(cost.report.code, 1);
    EXPECT_CHEAP(cost, 0.05, 10);
}
