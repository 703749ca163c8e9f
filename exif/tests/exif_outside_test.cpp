// The Exif reader against exiftool and exiv2 on JPEGs that exiftool writes with
// chosen tags, in both byte orders, with GPS data and a thumbnail: the same tags
// with the same types in every IFD the reader walks, and the same values.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/builtin_codecs.h"
#include "exif/exif_read.h"
#include "exif/tests/exif_test_support.h"
#include "image/qor_img.h"
#include "platform/tests/outside_tools.h"
#include "platform/tests/scratch_folder.h"

using QOR::CExifRead;

namespace {

// Runs exiv2 and exiftool as outside programs, turns their printed lines into maps by regular
// expression, and holds CExifRead's entries against those maps. The tests that make their own
// pictures put a JPEG in a scratch folder first, then read the same file with the tools and with
// the reader, and look both results up by IFD and tag. Tools and reader number and format things
// differently, so small helpers translate type names, fractions, version numbers and separators
// before values are compared. Lookups that miss give a text naming the side that lacks the tag, so
// a tag absent on both sides still fails. A missing tool skips a test instead of failing it.
struct ToolLine {
    int tag;
    // The type name as exiv2 prints it, such as Short; TypeNumber turns it into the number that
    // the reader gives.
    std::string type;
    int count;
    // The rest of the printed line. The tests take it from here for the GPS pointer alone; other
    // values are compared with exiftool's.
    std::string value;
};

// exiv2 -pv: the lines of the IFDs the reader walks, by IFD number and tag.
std::map<std::pair<int, int>, ToolLine> Exiv2Lines(const std::string& path) {
    // Translates exiv2's group names to the reader's IFD numbers: 255 for the Exif sub-IFD, 256
    // for the interoperability IFD. A group absent here, such as GPS data, is dropped below,
    // because the reader has no entries to set against it.
    static const std::map<std::string, int> kGroups = {{"Image", 0}, {"Thumbnail", 1}, {"Photo", 255}, {"Iop", 256}};
    std::map<std::pair<int, int>, ToolLine> lines;
    // Warnings go to /dev/null, so that only tag lines reach the parser; the quotes keep a path
    // with blanks in one piece.
    std::istringstream in(OutputOf("exiv2 -pv '" + path + "' 2>/dev/null"));
    std::string line;
    // Captures the hex tag, group, type, count and value; the tag's name is matched but not kept.
    // A line with 0x0112, Image, Orientation, Short, 1 and 6 becomes key {0, 274} with type Short,
    // count 1 and value "6".
    static const std::regex kLine(R"(^0x([0-9a-f]{4}) (\w+) +\w+ +(\w+) +(\d+)  ?(.*)$)");
    while (std::getline(in, line)) {
        std::smatch m;
        // A line of another form, for example the continuation of a text with a line break in it,
        // is passed over and does not end the parse.
        if (!std::regex_match(line, m, kLine)) continue;
        auto group = kGroups.find(m[2]);
        if (group == kGroups.end()) continue;
        // The capture has lost its 0x prefix, so the base has to be given: "0112" is 274.
        const int tag = std::stoi(m[1], nullptr, 16);
        // Assignment lets a later line with the same IFD and tag replace an earlier one.
        lines[{group->second, tag}] = {tag, m[3], std::stoi(m[4]), m[5]};
    }
    return lines;
}

// exiftool -j -a -G1 -n: "Group:Name" -> the value as written (quotes removed).
std::map<std::string, std::string> ExiftoolValues(const std::string& path) {
    // JSON output puts one tag on a line, which lets a line pattern do the parsing; -a keeps
    // duplicates, -G1 puts the exact IFD before the name, and -n gives numbers instead of
    // exiftool's texts.
    std::map<std::string, std::string> values;
    std::istringstream in(OutputOf("exiftool -j -a -G1 -n '" + path + "' 2>/dev/null"));
    std::string line;
    // Group 3 is the inside of a quoted value and may hold commas; group 4 is a bare value and
    // stops at the comma. JSON escapes within a quoted value stay as written.
    static const std::regex kLine(R"(^\s*\"([^\"]+)\": (\"(.*)\"|([^,]*)),?$)");
    while (std::getline(in, line)) {
        std::smatch m;
        // Asks whether group 3 took part, not whether it is empty: a value of "" matches it with
        // no characters and has to stay an empty text.
        if (std::regex_match(line, m, kLine)) values[m[1]] = m[3].matched ? m[3].str() : m[4].str();
    }
    return values;
}

// Maps exiv2's type names to the type numbers of the TIFF format. A name outside the table gives
// -1, which is no number of the table, so the type comparison reports it.
int TypeNumber(const std::string& name) {
    static const std::map<std::string, int> kTypes = {{"Byte", 1},  {"Ascii", 2},  {"Short", 3},     {"Long", 4},
                                                       {"Rational", 5}, {"SByte", 6}, {"Undefined", 7}, {"SShort", 8},
                                                       {"SLong", 9},  {"SRational", 10}};
    auto it = kTypes.find(name);
    return it == kTypes.end() ? -1 : it->second;
}

// "a/b c/d " -> {a/b, c/d} as numbers.
std::vector<double> Rationals(const std::string& text) {
    // Each word has to be a fraction. "1/125 " gives {0.008}: extraction stops at the trailing
    // blank, and the parts on either side of the slash are converted on their own.
    std::vector<double> numbers;
    std::istringstream in(text);
    std::string pair;
    while (in >> pair) {
        const size_t slash = pair.find('/');
        const double d = std::stod(pair.substr(slash + 1));
        // A zero denominator gives NAN, which no EXPECT_NEAR accepts, so such a value fails
        // visibly instead of comparing as an infinity.
        numbers.push_back(d == 0 ? NAN : std::stod(pair.substr(0, slash)) / d);
    }
    return numbers;
}

std::string VersionOf(const std::string& text) {
    return text.size() == 4 ? "[" + text.substr(0, 1) + "." + text.substr(1, 1) + "." + text.substr(2, 1) + "." +
                                  text.substr(3, 1) + "]"
                            : text;
}

// The fixture of the tests that run once per byte order. The parameter, "II" or "MM", is spelled
// as exiftool expects and prints it, so it can go straight into a command line and into a
// comparison.
class ExifOutside : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the bodies may call the tools
        // without asking again.
        if (!HaveTool("exiftool") || !HaveTool("exiv2") || !HaveTool("convert"))
            GTEST_SKIP() << "exiftool, exiv2 or ImageMagick is not installed";
    }
    // Googletest makes a new fixture for each test, so the two byte orders do not share files
    // although they use the same names.
    ScratchFolder dir_;
};

}  // namespace

// Has exiftool write one rich Exif block, then compares in two stages: first the set of entries
// with exiv2, in both directions, then the values with exiftool, grouped by how the reader formats
// them.
TEST_P(ExifOutside, EntriesMatchExiftoolAndExiv2) {
    const std::string byteOrder = GetParam();
    const std::string path = dir_ / "photo.jpg", thumb = dir_ / "thumb.jpg";
    // The picture and its thumbnail differ in size, 64x48 against 16x12, so the size check at the
    // end can tell which of them was decoded. The && makes a failure of either command show in the
    // status.
    const std::string make = "convert -size 64x48 gradient:red-blue '" + path + "' && convert -size 16x12 "
                             "gradient:white-black '" + thumb + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    // -all= clears the old metadata, so the new block is created in the chosen byte order. A #
    // after a tag name hands exiftool the raw number instead of its text, and <= takes the
    // thumbnail from a file. The user comment holds characters beyond ASCII, given as UTF-8 bytes.
    const std::string write =
        "exiftool -q -overwrite_original -all= -ExifByteOrder=" + byteOrder +
        " -Make='Outside Camera Co' -Model='OC 7' -Software='exif test' -ModifyDate='2024:02:29 23:59:58'"
        " -Artist='Somebody' -Copyright='None at all' -Orientation#=6 -XResolution=300 -YResolution=300"
        " -ResolutionUnit=inches -YCbCrPositioning#=2"
        " -ExposureTime=1/125 -FNumber=5.6 -ISO=400 -ExposureProgram#=3 -MeteringMode#=5 -LightSource#=10"
        " -ExifIFD:Flash#=1 -FocalLength=50 -ExifVersion=0230 -FlashpixVersion=0100 '-ComponentsConfiguration#=1 2 3 0'"
        " -DateTimeOriginal='2024:02:29 12:00:01' -CreateDate='2024:02:29 12:00:02' -ColorSpace#=1"
        " -ExifImageWidth=64 -ExifImageHeight=48 -ExposureCompensation=-0.5 -SubSecTime=042"
        " '-UserComment=A user comment, Gr\xc3\xbc\xc3\x9f\xc3\xa9 \xe2\x82\xac' -InteropIndex=R98 -InteropVersion=0100"
        " -FileSource#=3 -SceneType#=1"
        " -GPSLatitude=48.5 -GPSLatitudeRef=N -GPSLongitude=11.25 -GPSLongitudeRef=E -GPSAltitude=500"
        " '-ThumbnailImage<=" + thumb + "' '" + path + "'";
    ASSERT_EQ(std::system(write.c_str()), 0) << write;

    const auto exiv2 = Exiv2Lines(path);
    const auto tags = ExiftoolValues(path);
    // The fallback text differs from the "(missing)" of the reader's lookups below, so a tag that
    // neither side has does not count as a match.
    auto exiftool = [&tags](const std::string& key) {
        auto it = tags.find(key);
        return it == tags.end() ? "(exiftool has no " + key + ")" : it->second;
    };
    // Confirms that the file really has the byte order of the parameter; otherwise both runs could
    // test the same one without notice.
    ASSERT_EQ(exiftool("File:ExifByteOrder"), byteOrder);
    // Guards the parser: if exiv2's output no longer fitted the pattern, the map would be nearly
    // empty and the check for entries the reader missed would pass without saying anything.
    ASSERT_GT(exiv2.size(), 30u);

    CExifRead reader(path.c_str());
    ASSERT_EQ(reader.ReadFromJpeg(), 1) << reader.GetErrorText();

    // Every entry of the walked IFDs is exiv2's, with its type and count, and
    // exiv2 lists no entry there that the reader missed.
    std::map<std::pair<int, int>, const QOR::CExifEntry*> ours;
    for (const auto& entry : reader.GetEntryList()) {
        const int ifd = entry->GetIfdNumber();
        // IFD 2001 marks the readable comment that the reader adds itself; exiv2 has no line for
        // it, and it is checked separately below.
        if (ifd == 2001) continue;
        ASSERT_TRUE(ifd == 0 || ifd == 1 || ifd == 255 || ifd == 256) << "IFD " << ifd;
        // Holds plain pointers to entries that the reader's list owns, so the reader has to
        // outlive this map.
        ours[{ifd, entry->GetTag()}] = entry.get();
        auto line = exiv2.find({ifd, entry->GetTag()});
        // This has to be an ASSERT, because the next checks dereference the iterator.
        ASSERT_NE(line, exiv2.end()) << "IFD " << ifd << " tag " << entry->GetTag();
        EXPECT_EQ(entry->GetType(), TypeNumber(line->second.type)) << "tag " << entry->GetTag();
        EXPECT_EQ(static_cast<int>(entry->GetCount()), line->second.count) << "tag " << entry->GetTag();
    }
    // The other direction: the loop above finds entries that exiv2 lacks, this one finds those
    // that the reader lacks.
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
    // Fractions are compared as numbers, since the reader shows "300/1 " where exiftool prints
    // 300. The ASSERT on the size protects the access to numbers[0] that follows.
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
        {255, 41728, "ExifIFD:FileSource"},      {255, 41729, "ExifIFD:SceneType"},
    };
    // The reader leaves these as plain decimal numbers in the value, so the texts can be compared
    // directly.
    for (const auto& n : numbers) EXPECT_EQ(value(n.ifd, n.tag), exiftool(n.key)) << n.key;
    // The meanings are the reader's own wording and are spelled out here, because exiftool -n
    // prints numbers alone. ExposureProgram was written as 3 and has to come back as "aperture
    // priority".
    EXPECT_EQ(description(255, 34850), "aperture priority");
    EXPECT_EQ(description(255, 37383), "multi-segment");
    EXPECT_EQ(description(255, 37384), "flash");
    EXPECT_EQ(description(255, 37385), "flash was used");
    EXPECT_EQ(description(1, 259), "JPEG compression");
    // The thumbnail's offset counts from the TIFF header, 12 bytes into the file.
    EXPECT_EQ(std::stol(value(1, 513)) + 12, std::stol(exiftool("IFD1:ThumbnailOffset")));

    // Values with texts of their own.
    EXPECT_EQ(exiftool("IFD0:Orientation"), "6");
    // For this tag the text takes the place of the number in the value, so 6 reads "upper right";
    // the number itself is still to be had from GetOrientation.
    EXPECT_EQ(value(0, 274), "upper right");
    EXPECT_EQ(reader.GetOrientation(), 6);
    EXPECT_EQ(value(0, 296), "inch");
    EXPECT_EQ(value(0, 531), "the datum point");
    EXPECT_EQ(value(255, 34855), exiftool("ExifIFD:ISO"));
    EXPECT_EQ(value(255, 36864), VersionOf(exiftool("ExifIFD:ExifVersion")));
    EXPECT_EQ(value(255, 40960), VersionOf(exiftool("ExifIFD:FlashpixVersion")));
    EXPECT_EQ(value(256, 2), VersionOf(exiftool("InteropIFD:InteropVersion")));
    // The configuration was written as the four bytes 1 2 3 0, and the reader shows bytes in its
    // version form.
    EXPECT_EQ(value(255, 37121), "[1.2.3.0]");
    EXPECT_EQ(value(255, 40961), exiftool("ExifIFD:ColorSpace"));

    // The readable comment follows the UserComment entry.
    const auto& list = reader.GetEntryList();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i]->GetTag() == 37510 && list[i]->GetIfdNumber() == 255) {
            // The readable entry is looked for at the next position, so that position has to exist
            // before list[i + 1] is touched.
            ASSERT_LT(i + 1, list.size());
            EXPECT_EQ(list[i + 1]->GetIfdNumber(), 2001);
            EXPECT_EQ(list[i + 1]->GetValue().ToStdString(), exiftool("ExifIFD:UserComment"));
        }

    // GPS: the pointer is exiv2's, formatted as hex; the GPS IFD itself is not walked.
    ASSERT_TRUE(tags.count("GPS:GPSLatitude"));
    char pointer[32];
    ASSERT_TRUE(exiv2.count({0, 34853}));
    // The reader pads the hex number with blanks to four places: an offset of 2114 is written "0x
    // 842". exiv2 prints the pointer in decimal, so it is converted first. Two characters and at
    // most eight digits fit the buffer easily.
    snprintf(pointer, sizeof pointer, "0x%4x", static_cast<unsigned>(std::stoul(exiv2.at({0, 34853}).value)));
    EXPECT_EQ(value(0, 34853), pointer);

    // The thumbnail is exiftool's picture.
    QOR::CQORImg* thumbnail = reader.GetThumbnail();
    ASSERT_TRUE(thumbnail->IsValid());
    // 16 by 12 is the size of the thumbnail; the main picture would give 64 by 48.
    EXPECT_EQ(thumbnail->GetWidth(), 16);
    EXPECT_EQ(thumbnail->GetHeight(), 12);
}


namespace {

// exiftool -a -G1 -D -n -t: (group, tag) -> the value as exiftool prints it.
std::map<std::pair<std::string, int>, std::string> ExiftoolTagValues(const std::string& path) {
    // Keyed by tag number, unlike ExiftoolValues, so reader entries can be looked up without
    // knowing exiftool's tag names. -D prints the decimal number and -t separates the columns with
    // tabs.
    std::map<std::pair<std::string, int>, std::string> values;
    std::istringstream in(OutputOf("exiftool -a -G1 -D -n -t '" + path + "' 2>/dev/null"));
    std::string line;
    // Group, number and value are kept, the name between them is skipped. Lines whose number
    // column holds no digits, as for data that is not a tag in the file, do not match.
    static const std::regex kLine(R"(^([^\t]+)\t(\d+)\t[^\t]*\t(.*)$)");
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_match(line, m, kLine)) values[{m[1], std::stoi(m[2])}] = m[3];
    }
    return values;
}

// "320 240" gives "320". Without a blank, find returns npos and the whole text comes back.
std::string FirstWord(const std::string& text) { return text.substr(0, text.find(' ')); }

// The whole text has to be digits after an optional minus: "-7" passes, while "0.5" and an empty
// text do not.
bool IsInteger(const std::string& text) { return std::regex_match(text, std::regex("-?[0-9]+")); }

std::string WithoutTrailingBlanks(std::string text) {
    // For a text of blanks alone the search gives npos, and npos + 1 wraps to 0, so everything is
    // erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// Tags of the word rule whose first value exiftool prints as a number.
constexpr int kWordTags[] = {255, 317, 322, 323, 324, 325, 330, 514, 34859, 37393, 37398, 41728, 41729};

// Compares the reader with exiftool on one real camera file; the number of
// values compared.
int CompareWithExiftool(const std::string& path) {
    // Here 2000, the reader's number for maker-note entries, joins the map under exiftool's group
    // name. Entries with other IFD numbers are passed over, apart from the readable comment, which
    // is handled first.
    static const std::map<int, std::string> kGroups = {
        {0, "IFD0"}, {1, "IFD1"}, {255, "ExifIFD"}, {256, "InteropIFD"}, {2000, "Casio"}};
    // Maker-note rows that replace the number with a text of their own, and
    // those exiftool converts (millimetres to metres).
    static const std::set<int> kNotRaw = {8, 9, 20, 25, 31, 32, 33, 8210, 8226};
    const auto tool = ExiftoolTagValues(path);
    CExifRead reader(path.c_str());
    // A thumbnail that does not decode fails the whole read, and then the values of that file
    // could not be compared.
    reader.SetSkipThumbnails(1);
    // A file that the reader turns down adds nothing to the count and is no failure here; the
    // caller requires only that the total is above zero.
    if (!reader.ReadFromJpeg()) return 0;
    int compared = 0;
    const auto& list = reader.GetEntryList();
    for (size_t i = 0; i < list.size(); ++i) {
        const QOR::CExifEntry& entry = *list[i];
        const std::string value = entry.GetValue().ToStdString();
        // This comes before the group lookup, because 2001 is not in kGroups and the comment would
        // be skipped there.
        if (entry.GetIfdNumber() == 2001) {
            auto it = tool.find({"ExifIFD", 37510});
            if (it == tool.end()) continue;
            // exiftool drops the blanks that pad a comment.
            EXPECT_EQ(WithoutTrailingBlanks(value), it->second) << path << " UserComment";
            ++compared;
            continue;
        }
        auto group = kGroups.find(entry.GetIfdNumber());
        if (group == kGroups.end()) continue;
        auto it = tool.find({group->second, entry.GetTag()});
        // A tag that exiftool does not list is neither an error nor counted, so the count stands
        // for comparisons really made.
        if (it == tool.end()) continue;
        const int tag = entry.GetTag();
        if (group->first == 2000) {
            if (entry.GetName().GetLength() == 0 || kNotRaw.count(tag) || tag == 4 || tag == 8192) continue;
            // Texts as they are, numbers by their first value.
            EXPECT_EQ(entry.GetType() == 2 ? value : FirstWord(value), entry.GetType() == 2 ? it->second
                                                                                             : FirstWord(it->second))
                << path << " maker note tag " << tag;
            ++compared;
        } else if (std::find(std::begin(kWordTags), std::end(kWordTags), tag) != std::end(kWordTags) &&
                   IsInteger(FirstWord(it->second))) {
            // The reader shows one number for these tags, so a list such as "128 256" is compared
            // by its 128 alone. The IsInteger test above keeps out values that exiftool prints as
            // text.
            EXPECT_EQ(value, FirstWord(it->second)) << path << " " << group->second << " tag " << tag;
            ++compared;
        }
    }
    return compared;
}

}  // namespace

// Real camera files, when a folder of them is named (for example the Exif test
// pictures of the exiftool and libexif source packages): the word-rule values,
// the type-2 maker-note values and the readable user comments as exiftool -n
// reads them.
TEST(ExifCameraFiles, ValuesMatchExiftool) {
    // Camera pictures are not made by the test, so it runs only where this environment variable
    // names a folder of them.
    const char* folder = std::getenv("TINDRAVEL_CAMERA_JPEGS");
    if (folder == nullptr || !HaveTool("exiftool"))
        GTEST_SKIP() << "set TINDRAVEL_CAMERA_JPEGS to a folder of camera JPEGs (and install exiftool)";
    int files = 0, values = 0;
    for (const auto& file : std::filesystem::recursive_directory_iterator(folder)) {
        std::string extension = file.path().extension().string();
        // Lower case first, so that .JPG counts as well as .jpg.
        std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
        if (!file.is_regular_file() || (extension != ".jpg" && extension != ".jpeg")) continue;
        values += CompareWithExiftool(file.path().string());
        ++files;
    }
    // A folder without a usable picture fails, since a run that compared nothing should not look
    // like a success.
    EXPECT_GT(values, 0) << files << " files";
    std::printf("%d values of %d files compared\n", values, files);
}

// A type-2 maker note laid out as the tests lay it out reads the same with
// exiftool: its values out of line count from the main TIFF header.
TEST_P(ExifOutside, TypeTwoMakerNoteMatchesExiftool) {
    // t follows the parameter, while m, which lays out the note's entries, stays big-endian in
    // both runs: the note has a byte order independent of the block around it.
    const bool motorola = std::string(GetParam()) == "MM";
    const std::string path = dir_ / "note.jpg";
    ASSERT_EQ(std::system(("convert -size 16x16 xc:gray '" + path + "'").c_str()), 0);
    exif_test::TiffBuilder t(motorola), m(true);
    const exif_test::Bytes tiff = exif_test::TiffWithMakerNote(
        motorola, {t.Ascii(271, "CASIO COMPUTER CO.,LTD"), t.Ascii(272, "QV-1")}, {t.Short(37383, {2})},
        {m.Short(2, {320, 240}), m.Short(25, {4}), m.Ascii(12294, "New York"), m.Short(12308, {50}),
         m.Long(8209, {87, 93})},
        {t.Short(41495, {2})});
    std::string photo = ScratchFolder::Read(path);
    // Position 2 is just behind the two-byte SOI marker, so the Exif segment comes before every
    // other segment of the picture.
    photo.insert(2, exif_test::ExifSegment(tiff));
    dir_.Write("note.jpg", photo);

    const auto tool = ExiftoolTagValues(path);
    CExifRead reader(path.c_str());
    ASSERT_EQ(reader.ReadFromJpeg(), 1) << reader.GetErrorText();
    // Keeps maker-note entries alone, because the note's tag numbers are a numbering of their own
    // and small ones could meet the same number in another IFD.
    std::map<int, std::string> ours;
    for (const auto& entry : reader.GetEntryList())
        if (entry->GetIfdNumber() == 2000) ours[entry->GetTag()] = entry->GetValue().ToStdString();
    auto exiftool = [&tool](int tag) {
        auto it = tool.find({"Casio", tag});
        return it == tool.end() ? std::string("(exiftool has none)") : it->second;
    };
    // Checks exiftool's side against the known text first, which shows that it did decode the
    // note.
    EXPECT_EQ(exiftool(12294), "New York");
    EXPECT_EQ(ours[12294], exiftool(12294));
    EXPECT_EQ(ours[12308], exiftool(12308));
    // Two values were written, 320 and 240, and the reader shows the first; 8209 with 87 and 93
    // goes the same way.
    EXPECT_EQ(ours[2], FirstWord(exiftool(2)));
    EXPECT_EQ(ours[8209], FirstWord(exiftool(8209)));
    // The reader names this value where exiftool -n prints the 4 that was written, so each side is
    // checked against its own form.
    EXPECT_EQ(ours[25], "Fluorescent");
    EXPECT_EQ(exiftool(25), "4");
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ExifOutside, ::testing::Values("II", "MM"));

// Rows that read their value from the value field, on files exiftool writes with
// chosen values in both byte orders: the reader shows exiftool -n's numbers (its
// ", " where exiftool has a blank), and the texts of the rows that name a value
// are those of exiftool's numbers.
TEST(ExifOwnTypeValues, MatchExiftoolInBothByteOrders) {
    if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    const std::string jpeg = exif_test::SmallJpeg(16, 8);
    ASSERT_FALSE(jpeg.empty());
    ScratchFolder dir;

    // Two sets of values: the second puts SubjectArea out of line.
    const struct {
        const char* options;
        // Two SHORTs take four bytes and fit the value field; the three of the second set take six
        // and have to be stored elsewhere in the block.
        const char* subjectArea;
        const char* areaDescription;
    } sets[] = {
        {"-ColorSpace#=65535 '-SubjectLocation#=1200 800' '-SubjectArea#=10 20' '-TimeZoneOffset#=-5 9'"
         " '-YCbCrSubSampling#=2 1' -PlanarConfiguration#=2 -SubfileType#=1 -Orientation#=3 -ResolutionUnit#=3"
         " -YCbCrPositioning#=2 -SecurityClassification=S",
         "10 20", "column number, row number"},
        {"-ColorSpace#=1 '-SubjectLocation#=640 480' '-SubjectArea#=1200 800 300' -TimeZoneOffset#=9"
         " '-YCbCrSubSampling#=2 2' -PlanarConfiguration#=1 -SubfileType#=0 -Orientation#=8 -ResolutionUnit#=2"
         " -YCbCrPositioning#=1 -SecurityClassification=C",
         "1200 800 300", "column number, row number, diameter of circle"},
    };
    for (const char* byteOrder : {"II", "MM"})
        for (const auto& set : sets) {
            const std::string path = dir / (std::string(byteOrder) + ".jpg");
            // Writes the bare JPEG again before each run, so no tag of the previous set is left in
            // the file.
            dir.Write(std::string(byteOrder) + ".jpg", jpeg);
            const std::string write = "exiftool -q -overwrite_original -ExifByteOrder=" + std::string(byteOrder) + " " +
                                      set.options + " '" + path + "'";
            ASSERT_EQ(std::system(write.c_str()), 0) << write;
            const auto tool = ExiftoolTagValues(path);
            CExifRead reader(path.c_str());
            ASSERT_EQ(reader.ReadFromJpeg(), 1) << reader.GetErrorText();
            std::map<int, const QOR::CExifEntry*> ours;
            // Keyed by tag without the IFD, so a tag found in two IFDs would keep its later entry.
            // The pointers belong to the reader of this round of the loop.
            for (const auto& entry : reader.GetEntryList()) ours[entry->GetTag()] = entry.get();
            auto value = [&](int tag) {
                return ours.count(tag) ? ours[tag]->GetValue().ToStdString() : std::string("(missing)");
            };
            auto description = [&](int tag) {
                return ours.count(tag) ? ours[tag]->GetDescription().ToStdString() : std::string("(missing)");
            };
            auto exiftool = [&tool](const char* group, int tag) {
                auto it = tool.find({group, tag});
                return it == tool.end() ? std::string("(exiftool has none)") : it->second;
            };
            // Brings "1200, 800" to exiftool's "1200 800".
            auto blanks = [](std::string text) { return std::regex_replace(text, std::regex(", "), " "); };
            const std::string where = std::string(byteOrder) + " " + set.options;

            // Makes sure that exiftool stored the count of values this set is about, because the
            // expected description depends on it.
            ASSERT_EQ(exiftool("ExifIFD", 37396), set.subjectArea) << where;
            for (int tag : {40961, 41492, 37396, 34858})
                EXPECT_EQ(blanks(value(tag)), exiftool("ExifIFD", tag)) << where << " tag " << tag;
            EXPECT_EQ(description(37396), set.areaDescription) << where;
            EXPECT_EQ(description(41492), "column number, row number") << where;
            EXPECT_EQ(description(40961), "") << where;

            // Rows that name their value: the names of exiftool's numbers.
            const std::map<std::string, std::string> orientation = {{"3", "lower right"}, {"8", "lower left"}};
            const std::map<std::string, std::string> unit = {{"2", "inch"}, {"3", "centimeter"}};
            const std::map<std::string, std::string> positioning = {{"1", "center of pixel array"},
                                                                    {"2", "the datum point"}};
            const std::map<std::string, std::string> planar = {{"1", "chunky format"}, {"2", "planer"}};
            const std::map<std::string, std::string> subfile = {{"0", "indicates main image\""},
                                                                {"1", "indicates thumbnail\""}};
            // The lookup goes by the number exiftool read back. A number outside the small table
            // makes at() throw, which also fails the test.
            EXPECT_EQ(value(274), orientation.at(exiftool("IFD0", 274))) << where;
            EXPECT_EQ(value(296), unit.at(exiftool("IFD0", 296))) << where;
            EXPECT_EQ(value(531), positioning.at(exiftool("IFD0", 531))) << where;
            EXPECT_EQ(description(284), planar.at(exiftool("IFD0", 284))) << where;
            EXPECT_EQ(description(254), subfile.at(exiftool("IFD0", 254))) << where;
            EXPECT_EQ(reader.GetOrientation(), std::stoi(exiftool("IFD0", 274))) << where;
            const std::string subsampling = exiftool("IFD0", 530);
            // Limits the cases to the two that the sets write, so the choice between "equal" and
            // "half" below covers them all.
            ASSERT_TRUE(subsampling == "2 1" || subsampling == "2 2") << subsampling;
            // The first number is 2 in both sets, so the width is halved each time; the second, 1
            // or 2, decides the height.
            EXPECT_NE(value(530).find("ImageWidth of this chroma image is half"), std::string::npos) << value(530);
            EXPECT_NE(value(530).find(subsampling == "2 1" ? "(height) of this chroma image is equal"
                                                           : "(height) of this chroma image is half"),
                      std::string::npos)
                << where << ": " << value(530);
            EXPECT_EQ(value(37394), exiftool("ExifIFD", 37394)) << where;
        }
}

// Values of 2^31 and more in the unsigned types, the signed types' negative
// values, SubjectArea's forms by its count and an ISO of one value, as exiftool
// -n reads them, in both byte orders.
TEST(ExifOwnTypeValues, UnsignedAndSignedValuesMatchExiftool) {
    if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    const std::string jpeg = exif_test::SmallJpeg(16, 8);
    ASSERT_FALSE(jpeg.empty());
    ScratchFolder dir;
    for (bool motorola : {false, true}) {
        exif_test::TiffBuilder t(motorola);
        exif_test::Entry signedShorts = t.Short(34858, {static_cast<uint16_t>(-5), 9});
        // -5 is stored as the 16-bit pattern 65531 by the unsigned helper and then relabelled as
        // type 8, signed short. The size stays the same, so only the reading of the bits changes;
        // the signed long below does the same with type 9.
        signedShorts.type = 8;
        exif_test::Entry signedLong = t.Long(37393, {static_cast<uint32_t>(-7)});
        signedLong.type = 9;
        t.AddIfd({t.Long(256, {3000000000u}), t.Long(257, {4294967295u}), t.Rational(282, {{4294967295, 1}}),
                  t.ToIfd(34665, 1)},
                 true);
        // The sub-IFD that the pointer with index 1 in IFD0 leads to. The trailing 10 makes a
        // rational signed, which the two negative fractions need.
        t.AddIfd({t.Rational(37382, {{4294967295, 1}}), t.Rational(41486, {{2147483648, 1000}}),
                  t.Rational(41487, {{3000000000, 2147483649}}), t.Rational(37380, {{-1, 3}}, 10),
                  t.Rational(37379, {{-2147483647 - 1, 100}}, 10), t.Long(40962, {3000000000u}),
                  t.Long(40963, {2147483648u}), t.Short(37396, {100, 200, 0, 50}), t.Short(41492, {65535, 40000}),
                  t.Short(40961, {65535}), signedShorts, signedLong, t.Short(34855, {65535})},
                 false);
        std::string photo = jpeg;
        photo.insert(2, exif_test::ExifSegment(t.Build()));
        const std::string name = motorola ? "MM.jpg" : "II.jpg";
        dir.Write(name, photo);
        const auto tool = ExiftoolTagValues(dir / name);

        CExifRead reader((dir / name).c_str());
        // The values alone matter here, so no picture is decoded.
        reader.SetSkipThumbnails(1);
        ASSERT_EQ(reader.ReadFromJpeg(), 1) << reader.GetErrorText();
        std::map<std::pair<int, int>, std::string> ours;
        for (const auto& entry : reader.GetEntryList())
            ours[{entry->GetIfdNumber(), entry->GetTag()}] = entry->GetValue().ToStdString();
        const struct {
            int ifd, tag;
            const char* group;
            // Chooses the comparison: fractions by number with a tolerance, everything else by
            // text.
            bool rational;
        } rows[] = {
            {0, 256, "IFD0", false},      {0, 257, "IFD0", false},      {0, 282, "IFD0", true},
            {255, 37382, "ExifIFD", true}, {255, 41486, "ExifIFD", true}, {255, 41487, "ExifIFD", true},
            {255, 37380, "ExifIFD", true}, {255, 37379, "ExifIFD", true}, {255, 40962, "ExifIFD", false},
            {255, 40963, "ExifIFD", false}, {255, 37396, "ExifIFD", false}, {255, 41492, "ExifIFD", false},
            {255, 40961, "ExifIFD", false}, {255, 34858, "ExifIFD", false}, {255, 37393, "ExifIFD", false},
            {255, 34855, "ExifIFD", false},
        };
        for (const auto& row : rows) {
            const std::string where = std::string(motorola ? "MM" : "II") + " " + row.group + " tag " +
                                      std::to_string(row.tag);
            auto it = tool.find({row.group, row.tag});
            ASSERT_NE(it, tool.end()) << where;
            // Has to come before ours[...], which would quietly insert an empty text for a missing
            // key.
            ASSERT_TRUE(ours.count({row.ifd, row.tag})) << where;
            const std::string value = ours[{row.ifd, row.tag}];
            if (row.rational) {
                const std::vector<double> numbers = Rationals(value);
                ASSERT_EQ(numbers.size(), 1u) << where << ": " << value;
                const double expected = std::stod(it->second);
                // The tolerance grows with the value, because exiftool prints a rounded decimal:
                // for 1/3 it allows about 3.3e-10, for 4294967295 about 4.3. A wrong sign or a
                // value cut to 31 bits is far outside it.
                EXPECT_NEAR(numbers[0], expected, std::fabs(expected) * 1e-9) << where << ": " << value;
            } else {
                EXPECT_EQ(std::regex_replace(value, std::regex(", "), " "), it->second) << where;
            }
        }
    }
}
