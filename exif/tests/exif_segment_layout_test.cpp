// The Exif reader and the orientation reader on JPEGs whose segments around the
// Exif block vary: comments and APPn segments that end in FF, fill bytes, a large
// APP2, XMP beside the Exif block, an Exif segment inside a comment or a profile,
// segments the file cuts short. Both readers find the block exiftool reads, or
// none where it reads none; hostile layouts end cheaply. Run under the sanitizers
// by make test.

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exif/exif_orientation.h"
#include "exif/exif_read.h"
#include "exif/tests/exif_test_support.h"
#include "platform/tests/cost_in_child.h"
#include "platform/tests/outside_tools.h"
#include "platform/tests/scratch_folder.h"

using namespace exif_test;
using namespace QOR::Testing;
using QOR::CExifRead;

namespace {

// An Exif segment whose IFD0 names make and model and holds orientation, with an
// Exif sub-IFD and, when preview is given, IFD1 pointing at that JPEG.
Bytes ExifOf(const std::string& make, const std::string& model, int orientation, const Bytes& preview = "") {
    TiffBuilder t(true);
    t.AddIfd({t.Ascii(271, make), t.Ascii(272, model), t.Short(274, {static_cast<uint32_t>(orientation)}),
              t.ToIfd(34665, 1)},
             true);
    t.AddIfd({t.Rational(33434, {{1, 250}}), t.Short(34855, {200}), t.Undefined(36864, "0232")}, false);
    if (!preview.empty()) {
        const int blob = t.AddBlob(preview);
        t.AddIfd({t.Short(259, {6}), t.ToBlob(513, blob), t.Long(514, {static_cast<uint32_t>(preview.size())})},
                 true);
    }
    return ExifSegment(t.Build());
}

Bytes Segment(char marker, const Bytes& data) {
    const size_t length = data.size() + 2;
    return Bytes{'\xFF', marker, char(length >> 8), char(length & 0xFF)} + data;
}

// The photo's block. Its preview carries an Exif block of its own, which a reader
// that loses its way in the segments finds instead.
const Bytes& PhotoExif() {
    static const Bytes exif = ExifOf("Walker Camera Works", "WCW 3", 6,
                                     "\xFF\xD8" + ExifOf("Preview maker", "P", 3) + SmallJpeg(16, 12).substr(2));
    return exif;
}

struct Layout {
    const char* what;
    Bytes file;
    bool found;  // whether the photo's block is read
};

// The layouts around an Exif segment, before picture (a JPEG from the segment
// after its SOI on).
std::vector<Layout> Layouts(const Bytes& exif = PhotoExif(), const Bytes& picture = SmallJpeg(40, 30).substr(2)) {
    auto photo = [&](const Bytes& before, const Bytes& after = "") { return "\xFF\xD8" + before + exif + after + picture; };
    const Bytes app0 = Segment('\xE0', Bytes("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
    const Bytes xmp = Segment('\xE1', Bytes("http://ns.adobe.com/xap/1.0/\0", 29) + "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
    const Bytes decoy = ExifOf("Decoy maker", "D", 3);
    // 60 KB of data full of FF bytes, with an Exif segment among them.
    Bytes large = Bytes("Walker test data\0", 17) + decoy;
    while (large.size() < 60000) large += char(large.size() * 7 % 256);
    const Bytes scan = Segment('\xDA', Bytes("\x01\x01\x00\x00\x3F\x00", 6)) + Bytes(300, '\x55');
    return {
        {"nothing before", photo(""), true},
        {"a comment of one FF byte", photo(Segment('\xFE', "\xFF")), true},
        {"APP15 of one FF byte", photo(Segment('\xEF', "\xFF")), true},
        {"APP2 of two bytes ending in FF", photo(Segment('\xE2', Bytes("\0\xFF", 2))), true},
        {"APP3 of three FF bytes", photo(Segment('\xE3', "\xFF\xFF\xFF")), true},
        {"fill bytes after SOI", photo("\xFF\xFF\xFF"), true},
        {"fill bytes between segments", photo(app0 + "\xFF\xFF" + Segment('\xFE', "\xFF") + "\xFF\xFF\xFF"), true},
        {"a stuffed zero and markers without a length", photo(Bytes("\xFF\x00\xFF\xD0\xFF\x01", 6)), true},
        {"after a 60 KB APP2 holding an Exif segment", photo(app0 + Segment('\xE2', large)), true},
        {"an XMP segment before", photo(xmp), true},
        {"an XMP segment after", photo(app0, xmp), true},
        {"an Exif segment inside a comment before", photo(Segment('\xFE', decoy)), true},
        {"only inside a comment", "\xFF\xD8" + app0 + Segment('\xFE', exif) + picture, false},
        {"after the first scan", photo(app0 + scan), false},
        {"a comment running past the end", photo(Bytes("\xFF\xFE\xFF\xFF", 4)), false},
        {"a comment whose length counts less than itself", photo(Bytes("\xFF\xFE\x00\x01", 4)), false},
        {"the Exif segment cut short", ("\xFF\xD8" + app0 + exif).substr(0, 22 + exif.size() / 2), false},
    };
}

struct Reading {
    int ok = 0;
    std::vector<std::string> cells;
    int orientation = 0;
    int thumbnailWidth = 0;
};

Reading ReadWith(CExifRead& reader) {
    Reading r;
    r.ok = reader.ReadFromJpeg();
    reader.GetEntries(r.cells);
    r.orientation = reader.GetOrientation();
    if (reader.GetThumbnail()->IsValid()) r.thumbnailWidth = reader.GetThumbnail()->GetWidth();
    return r;
}

Reading ReadMemory(const Bytes& jpeg) {
    CExifRead reader(jpeg.data(), static_cast<int>(jpeg.size()));
    return ReadWith(reader);
}

// The value cell of the IFD0 entry with the tag, or "(none)".
std::string Ifd0Value(const Reading& r, int tag) {
    for (size_t i = 0; i + 4 < r.cells.size(); i += 5)
        if (r.cells[i] == "0" && r.cells[i + 1] == std::to_string(tag)) return r.cells[i + 4];
    return "(none)";
}

// Entries of the IFDs exiftool counts (IFD0, IFD1, Exif, interoperability).
int CountedEntries(const Reading& r) {
    int count = 0;
    for (size_t i = 0; i + 4 < r.cells.size(); i += 5)
        if (r.cells[i] == "0" || r.cells[i] == "1" || r.cells[i] == "255" || r.cells[i] == "256") ++count;
    return count;
}

// What exiftool -v1 reads from the first Exif block of a file.
struct ToolReading {
    std::string make = "(none)", model = "(none)";
    int orientation = 1;
    int entries = 0;
};

// exiftool -v1 over the files in one run, each file's reading in order.
std::vector<ToolReading> ExiftoolRead(const std::vector<std::string>& paths) {
    std::string command = "exiftool -v1";
    for (const std::string& path : paths) command += " '" + path + "'";
    std::istringstream in(OutputOf(command + " 2>/dev/null"));
    static const std::regex kDirectory(R"(\+ \[(IFD0|IFD1|ExifIFD|InteropIFD) directory with (\d+) entries\])");
    static const std::regex kValue(R"(^  \| \d+\) +(Make|Model|Orientation) = (.*)$)");
    std::vector<ToolReading> readings;
    bool inBlock = false, done = false;
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (line.rfind("======== ", 0) == 0) {
            readings.emplace_back();
            inBlock = done = false;
        } else if (readings.empty() || done) {
            continue;
        } else if (line.rfind("JPEG ", 0) == 0) {
            done = readings.back().entries > 0;  // the first block only
            inBlock = line.rfind("JPEG APP1 ", 0) == 0;
        } else if (inBlock && std::regex_search(line, m, kDirectory)) {
            readings.back().entries += std::stoi(m[2]);
        } else if (inBlock && std::regex_match(line, m, kValue)) {
            ToolReading& t = readings.back();
            if (m[1] == "Make") t.make = m[2];
            if (m[1] == "Model") t.model = m[2];
            if (m[1] == "Orientation") t.orientation = std::stoi(m[2]);
        }
    }
    return readings;
}

}  // namespace

// Every layout: the Exif reader over memory and over the file reads the photo's
// block entry for entry as it reads it with nothing around it (never the preview's
// or a decoy's), or fails where the block is not whole before the first scan; the
// orientation reader gives the orientation the Exif reader found.
TEST(ExifSegmentLayouts, BothReadersFindThePhotosBlock) {
    ScratchFolder dir;
    const std::vector<Layout> layouts = Layouts();
    const Reading plain = ReadMemory(layouts[0].file);
    ASSERT_EQ(plain.ok, 1);
    ASSERT_EQ(Ifd0Value(plain, 271), "Walker Camera Works");
    ASSERT_EQ(plain.orientation, 6);
    ASSERT_EQ(plain.thumbnailWidth, 16);
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.what);
        const std::string path = dir.Write("photo.jpg", layout.file);
        const Reading memory = ReadMemory(layout.file);
        CExifRead fileReader(path.c_str());
        const Reading file = ReadWith(fileReader);
        EXPECT_EQ(memory.ok, layout.found ? 1 : 0);
        EXPECT_EQ(file.ok, memory.ok);
        if (layout.found) {
            EXPECT_EQ(memory.cells, plain.cells);
            EXPECT_EQ(file.cells, plain.cells);
            EXPECT_EQ(file.thumbnailWidth, 16);
        } else {
            EXPECT_EQ(Ifd0Value(memory, 271), "(none)");
            EXPECT_EQ(Ifd0Value(file, 271), "(none)");
        }
        EXPECT_EQ(QOR::ReadExifOrientation(path.c_str()), layout.found ? 6 : 1);
    }
}

// The same layouts around a block exiftool writes, against exiftool: the same
// Make, Model and Orientation, and as many entries in the IFDs both walk.
TEST(ExifSegmentLayouts, ReadAsExiftoolReadsThem) {
    if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    ScratchFolder dir;
    const std::string written = dir.Write("written.jpg", SmallJpeg(40, 30));
    const std::string thumb = dir.Write("thumb.jpg", "\xFF\xD8" + ExifOf("Preview maker", "P", 3) + SmallJpeg(16, 12).substr(2));
    const std::string write = "exiftool -q -overwrite_original -Make='Outside Camera Co' -Model='OC 7' -Orientation#=6"
                              " -ExposureTime=1/125 -ISO=400 -InteropIndex=R98 '-ThumbnailImage<=" + thumb + "' '" +
                              written + "'";
    ASSERT_EQ(std::system(write.c_str()), 0) << write;
    std::ifstream in(written, std::ios::binary);
    const Bytes photo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The APP1 segment exiftool wrote, and the picture's segments after it.
    const size_t at = photo.find(Bytes("Exif\0\0", 6));
    ASSERT_TRUE(at != Bytes::npos && at >= 6 && photo.compare(at - 4, 2, "\xFF\xE1") == 0);
    const size_t end = at - 2 + (static_cast<unsigned char>(photo[at - 2]) << 8 | static_cast<unsigned char>(photo[at - 1]));
    const std::vector<Layout> layouts = Layouts(photo.substr(at - 4, end - (at - 4)), photo.substr(end));
    std::vector<std::string> paths;
    for (size_t i = 0; i < layouts.size(); ++i)
        paths.push_back(dir.Write("photo" + std::to_string(i) + ".jpg", layouts[i].file));
    const std::vector<ToolReading> tool = ExiftoolRead(paths);
    ASSERT_EQ(tool.size(), layouts.size());
    for (size_t i = 0; i < layouts.size(); ++i) {
        SCOPED_TRACE(layouts[i].what);
        const Reading ours = ReadMemory(layouts[i].file);
        EXPECT_EQ(Ifd0Value(ours, 271), tool[i].make);
        EXPECT_EQ(Ifd0Value(ours, 272), tool[i].model);
        EXPECT_EQ(CountedEntries(ours), tool[i].entries);
        EXPECT_EQ(QOR::ReadExifOrientation(paths[i].c_str()), tool[i].orientation);
        EXPECT_EQ(tool[i].make, layouts[i].found ? "Outside Camera Co" : "(none)");
    }
}

// Hostile layouts: every layout cut at many lengths (so segment lengths point past
// the end), files of fill bytes only, a run of empty segments, an APP1 whose
// length runs past the end, stray bytes before the block. Each read ends, succeeds exactly when the photo's
// block is whole before the cut, and all of them together stay cheap.
TEST(ExifSegmentLayouts, HostileLayoutsEndCheaply) {
    ScratchFolder dir;
    const Bytes exif = PhotoExif();
    struct Hostile {
        Bytes file;
        bool whole;  // whether the photo's block is whole in it
        std::vector<size_t> cuts;  // lengths at which it is read
    };
    std::vector<Hostile> files;
    for (const Layout& layout : Layouts()) {
        const size_t at = layout.file.find(exif);
        Hostile h{layout.file, layout.found && at != Bytes::npos, {}};
        // Every length through the segments before the block and its header, and
        // around the block's end; fewer elsewhere (each failed read costs an
        // exception, which the sanitizers make dear).
        const size_t end = at == Bytes::npos ? 0 : at + exif.size();
        const size_t start = at == Bytes::npos ? 512 : std::min<size_t>(at + 32, 512);
        const size_t sparse = layout.file.size() > 8192 ? 251 : 29;
        for (size_t cut = 0; cut < layout.file.size();
             cut += cut < start || (cut + 16 >= end && cut <= end + 16) ? 1 : sparse)
            h.cuts.push_back(cut);
        files.push_back(std::move(h));
    }
    Bytes emptySegments = "\xFF\xD8";
    for (int i = 0; i < 16384; ++i) emptySegments += Bytes("\xFF\xFE\x00\x02", 4);
    const std::vector<std::pair<Bytes, bool>> odd = {
        {Bytes(65536, '\xFF'), false},
        {"\xFF\xD8" + Bytes(65536, '\xFF'), false},
        {emptySegments, false},
        {"\xFF\xD8\xFF\xE1\xFF\xFF" + exif.substr(4), false},
        // Bytes that are no marker are passed over, as decoders pass them.
        {"\xFF\xD8" + Bytes(200, '\0') + exif, true},
    };
    std::vector<std::pair<std::string, int>> paths;  // a file, its orientation
    for (size_t i = 0; i < odd.size(); ++i) {
        files.push_back({odd[i].first, odd[i].second, {odd[i].first.size()}});
        paths.emplace_back(dir.Write("odd" + std::to_string(i) + ".jpg", odd[i].first), odd[i].second ? 6 : 1);
    }
    const Bytes& block = exif;
    const ChildCost cost = CostInChildWithin(
        [&](ChildReport& report) {
            int wrong = 0;
            std::string first;
            for (const Hostile& h : files) {
                const size_t at = h.file.find(block);
                for (size_t cut : h.cuts) {
                    // The reader is given its own copy, so a read past its end is caught.
                    const std::vector<char> copy(h.file.begin(), h.file.begin() + static_cast<ptrdiff_t>(cut));
                    CExifRead reader(copy.data(), static_cast<int>(copy.size()));
                    reader.SetSkipThumbnails(1);
                    const int expected = h.whole && cut >= at + block.size() ? 1 : 0;
                    if (reader.ReadFromJpeg() != expected && ++wrong == 1)
                        first = std::to_string(cut) + " bytes: " + reader.GetErrorText();
                }
            }
            for (const auto& [path, orientation] : paths)
                if (QOR::ReadExifOrientation(path.c_str()) != orientation) ++wrong;
            report.code = wrong;
            report.SetText(first);
        },
        1.0, 100);
    ASSERT_TRUE(cost.finished) << cost.Describe();
    EXPECT_EQ(cost.report.code, 0) << cost.report.text;
    EXPECT_CHEAP(cost, 1.0, 100);
}
