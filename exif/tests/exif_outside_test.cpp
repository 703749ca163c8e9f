// The Exif reader against exiftool and exiv2 on JPEGs that exiftool writes with
// chosen tags, in both byte orders, with GPS data and a thumbnail: the same tags
// with the same types in every IFD the reader walks, and the same values.

#include <cmath>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exif/exif_read.h"
#include "image/qor_img.h"
#include "platform/tests/outside_tools.h"
#include "platform/tests/scratch_folder.h"

using QOR::CExifRead;

namespace {

struct ToolLine {
    int tag;
    std::string type;
    int count;
    std::string value;
};

// exiv2 -pv: the lines of the IFDs the reader walks, by IFD number and tag.
std::map<std::pair<int, int>, ToolLine> Exiv2Lines(const std::string& path) {
    static const std::map<std::string, int> kGroups = {{"Image", 0}, {"Thumbnail", 1}, {"Photo", 255}, {"Iop", 256}};
    std::map<std::pair<int, int>, ToolLine> lines;
    std::istringstream in(OutputOf("exiv2 -pv '" + path + "' 2>/dev/null"));
    std::string line;
    static const std::regex kLine(R"(^0x([0-9a-f]{4}) (\w+) +\w+ +(\w+) +(\d+)  ?(.*)$)");
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, kLine)) continue;
        auto group = kGroups.find(m[2]);
        if (group == kGroups.end()) continue;
        const int tag = std::stoi(m[1], nullptr, 16);
        lines[{group->second, tag}] = {tag, m[3], std::stoi(m[4]), m[5]};
    }
    return lines;
}

// exiftool -j -a -G1 -n: "Group:Name" -> the value as written (quotes removed).
std::map<std::string, std::string> ExiftoolValues(const std::string& path) {
    std::map<std::string, std::string> values;
    std::istringstream in(OutputOf("exiftool -j -a -G1 -n '" + path + "' 2>/dev/null"));
    std::string line;
    static const std::regex kLine(R"(^\s*\"([^\"]+)\": (\"(.*)\"|([^,]*)),?$)");
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_match(line, m, kLine)) values[m[1]] = m[3].matched ? m[3].str() : m[4].str();
    }
    return values;
}

int TypeNumber(const std::string& name) {
    static const std::map<std::string, int> kTypes = {{"Byte", 1},  {"Ascii", 2},  {"Short", 3},     {"Long", 4},
                                                       {"Rational", 5}, {"SByte", 6}, {"Undefined", 7}, {"SShort", 8},
                                                       {"SLong", 9},  {"SRational", 10}};
    auto it = kTypes.find(name);
    return it == kTypes.end() ? -1 : it->second;
}

// "a/b c/d " -> {a/b, c/d} as numbers.
std::vector<double> Rationals(const std::string& text) {
    std::vector<double> numbers;
    std::istringstream in(text);
    std::string pair;
    while (in >> pair) {
        const size_t slash = pair.find('/');
        const double d = std::stod(pair.substr(slash + 1));
        numbers.push_back(d == 0 ? NAN : std::stod(pair.substr(0, slash)) / d);
    }
    return numbers;
}

std::string VersionOf(const std::string& text) {
    return text.size() == 4 ? "[" + text.substr(0, 1) + "." + text.substr(1, 1) + "." + text.substr(2, 1) + "." +
                                  text.substr(3, 1) + "]"
                            : text;
}

class ExifOutside : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (!HaveTool("exiftool") || !HaveTool("exiv2") || !HaveTool("convert"))
            GTEST_SKIP() << "exiftool, exiv2 or ImageMagick is not installed";
    }
    ScratchFolder dir_;
};

}  // namespace

TEST_P(ExifOutside, EntriesMatchExiftoolAndExiv2) {
    const std::string byteOrder = GetParam();
    const std::string path = dir_ / "photo.jpg", thumb = dir_ / "thumb.jpg";
    const std::string make = "convert -size 64x48 gradient:red-blue '" + path + "' && convert -size 16x12 "
                             "gradient:white-black '" + thumb + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const std::string write =
        "exiftool -q -overwrite_original -all= -ExifByteOrder=" + byteOrder +
        " -Make='Outside Camera Co' -Model='OC 7' -Software='exif test' -ModifyDate='2024:02:29 23:59:58'"
        " -Artist='Somebody' -Copyright='None at all' -Orientation#=6 -XResolution=300 -YResolution=300"
        " -ResolutionUnit=inches -YCbCrPositioning#=2"
        " -ExposureTime=1/125 -FNumber=5.6 -ISO=400 -ExposureProgram#=3 -MeteringMode#=5 -LightSource#=10"
        " -ExifIFD:Flash#=1 -FocalLength=50 -ExifVersion=0230 -FlashpixVersion=0100 '-ComponentsConfiguration#=1 2 3 0'"
        " -DateTimeOriginal='2024:02:29 12:00:01' -CreateDate='2024:02:29 12:00:02' -ColorSpace#=1"
        " -ExifImageWidth=64 -ExifImageHeight=48 -ExposureCompensation=-0.5 -SubSecTime=042"
        " -UserComment='A user comment' -InteropIndex=R98 -InteropVersion=0100"
        " -GPSLatitude=48.5 -GPSLatitudeRef=N -GPSLongitude=11.25 -GPSLongitudeRef=E -GPSAltitude=500"
        " '-ThumbnailImage<=" + thumb + "' '" + path + "'";
    ASSERT_EQ(std::system(write.c_str()), 0) << write;

    const auto exiv2 = Exiv2Lines(path);
    const auto tags = ExiftoolValues(path);
    auto exiftool = [&tags](const std::string& key) {
        auto it = tags.find(key);
        return it == tags.end() ? "(exiftool has no " + key + ")" : it->second;
    };
    ASSERT_EQ(exiftool("File:ExifByteOrder"), byteOrder);
    ASSERT_GT(exiv2.size(), 30u);

    CExifRead reader(path.c_str());
    ASSERT_EQ(reader.ReadFromJpeg(), 1) << reader.GetErrorText();

    // Every entry of the walked IFDs is exiv2's, with its type and count, and
    // exiv2 lists no entry there that the reader missed.
    std::map<std::pair<int, int>, const QOR::CExifEntry*> ours;
    for (const auto& entry : reader.GetEntryList()) {
        const int ifd = entry->GetIfdNumber();
        if (ifd == 2001) continue;
        ASSERT_TRUE(ifd == 0 || ifd == 1 || ifd == 255 || ifd == 256) << "IFD " << ifd;
        ours[{ifd, entry->GetTag()}] = entry.get();
        auto line = exiv2.find({ifd, entry->GetTag()});
        ASSERT_NE(line, exiv2.end()) << "IFD " << ifd << " tag " << entry->GetTag();
        EXPECT_EQ(entry->GetType(), TypeNumber(line->second.type)) << "tag " << entry->GetTag();
        EXPECT_EQ(static_cast<int>(entry->GetCount()), line->second.count) << "tag " << entry->GetTag();
    }
    for (const auto& [key, line] : exiv2) EXPECT_TRUE(ours.count(key)) << "IFD " << key.first << " tag " << line.tag;

    auto value = [&](int ifd, int tag) -> std::string {
        auto it = ours.find({ifd, tag});
        return it == ours.end() ? "(missing)" : it->second->GetValue().ToStdString();
    };
    auto description = [&](int ifd, int tag) -> std::string {
        auto it = ours.find({ifd, tag});
        return it == ours.end() ? "(missing)" : it->second->GetDescription().ToStdString();
    };

    // Texts, as exiftool reads them.
    const struct {
        int ifd, tag;
        const char* key;
    } texts[] = {
        {0, 271, "IFD0:Make"},          {0, 272, "IFD0:Model"},
        {0, 305, "IFD0:Software"},      {0, 306, "IFD0:ModifyDate"},
        {0, 315, "IFD0:Artist"},        {0, 33432, "IFD0:Copyright"},
        {255, 36867, "ExifIFD:DateTimeOriginal"}, {255, 36868, "ExifIFD:CreateDate"},
        {255, 37520, "ExifIFD:SubSecTime"}, {256, 1, "InteropIFD:InteropIndex"},
    };
    for (const auto& t : texts) EXPECT_EQ(value(t.ifd, t.tag), exiftool(t.key)) << t.key;

    // Numbers: rationals, numbers with a meaning in the description, the
    // thumbnail's offset and length.
    const struct {
        int ifd, tag;
        const char* key;
    } rationals[] = {
        {0, 282, "IFD0:XResolution"},        {0, 283, "IFD0:YResolution"},   {255, 33434, "ExifIFD:ExposureTime"},
        {255, 33437, "ExifIFD:FNumber"},     {255, 37386, "ExifIFD:FocalLength"},
        {255, 37380, "ExifIFD:ExposureCompensation"}, {1, 282, "IFD1:XResolution"},
    };
    for (const auto& r : rationals) {
        const std::vector<double> numbers = Rationals(value(r.ifd, r.tag));
        ASSERT_EQ(numbers.size(), 1u) << r.key;
        EXPECT_NEAR(numbers[0], std::stod(exiftool(r.key)), 1e-9) << r.key;
    }
    const struct {
        int ifd, tag;
        const char* key;
    } numbers[] = {
        {255, 34850, "ExifIFD:ExposureProgram"}, {255, 37383, "ExifIFD:MeteringMode"},
        {255, 37384, "ExifIFD:LightSource"},     {255, 37385, "ExifIFD:Flash"},
        {255, 40962, "ExifIFD:ExifImageWidth"},  {255, 40963, "ExifIFD:ExifImageHeight"},
        {1, 259, "IFD1:Compression"},            {1, 514, "IFD1:ThumbnailLength"},
    };
    for (const auto& n : numbers) EXPECT_EQ(value(n.ifd, n.tag), exiftool(n.key)) << n.key;
    EXPECT_EQ(description(255, 34850), "aperture priority");
    EXPECT_EQ(description(255, 37383), "multi-segment");
    EXPECT_EQ(description(255, 37384), "flash");
    EXPECT_EQ(description(255, 37385), "flash was used");
    EXPECT_EQ(description(1, 259), "JPEG compression");
    // The thumbnail's offset counts from the TIFF header, 12 bytes into the file.
    EXPECT_EQ(std::stol(value(1, 513)) + 12, std::stol(exiftool("IFD1:ThumbnailOffset")));

    // Values with texts of their own.
    EXPECT_EQ(exiftool("IFD0:Orientation"), "6");
    EXPECT_EQ(value(0, 274), "upper right");
    EXPECT_EQ(reader.GetOrientation(), 6);
    EXPECT_EQ(value(0, 296), "inch");
    EXPECT_EQ(value(0, 531), "the datum point");
    EXPECT_EQ(value(255, 34855), exiftool("ExifIFD:ISO") + ",0");
    EXPECT_EQ(value(255, 36864), VersionOf(exiftool("ExifIFD:ExifVersion")));
    EXPECT_EQ(value(255, 40960), VersionOf(exiftool("ExifIFD:FlashpixVersion")));
    EXPECT_EQ(value(256, 2), VersionOf(exiftool("InteropIFD:InteropVersion")));
    EXPECT_EQ(value(255, 37121), "[1.2.3.0]");
    EXPECT_EQ(value(255, 40961), exiftool("ExifIFD:ColorSpace"));

    // The readable comment follows the UserComment entry.
    const auto& list = reader.GetEntryList();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i]->GetTag() == 37510 && list[i]->GetIfdNumber() == 255) {
            ASSERT_LT(i + 1, list.size());
            EXPECT_EQ(list[i + 1]->GetIfdNumber(), 2001);
            EXPECT_EQ(list[i + 1]->GetValue().ToStdString(), exiftool("ExifIFD:UserComment"));
        }

    // GPS: the pointer is exiv2's, formatted as hex; the GPS IFD itself is not walked.
    ASSERT_TRUE(tags.count("GPS:GPSLatitude"));
    char pointer[32];
    ASSERT_TRUE(exiv2.count({0, 34853}));
    snprintf(pointer, sizeof pointer, "0x%4x", static_cast<unsigned>(std::stoul(exiv2.at({0, 34853}).value)));
    EXPECT_EQ(value(0, 34853), pointer);

    // The thumbnail is exiftool's picture.
    QOR::CQORImg* thumbnail = reader.GetThumbnail();
    ASSERT_TRUE(thumbnail->IsValid());
    EXPECT_EQ(thumbnail->GetWidth(), 16);
    EXPECT_EQ(thumbnail->GetHeight(), 12);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ExifOutside, ::testing::Values("II", "MM"));
