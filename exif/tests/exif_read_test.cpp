// The Exif reader on blocks the tests lay out byte by byte, in both byte orders:
// IFD walks and numbering, the tag texts, user comments, thumbnails, maker notes
// and the failures.

#include "exif/exif_read.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/builtin_codecs.h"
#include "exif/maker_note.h"
#include "exif/tests/exif_test_support.h"
#include "image/qor_img.h"
#include "platform/tests/scratch_folder.h"

using namespace exif_test;
using QOR::CExifRead;

namespace {

// Lays out TIFF blocks with TiffBuilder, wraps them as JPEG bytes, runs CExifRead over them and
// compares the entries it lists with literal texts. Entries go through JpegOf or a builder into
// ExifSegment and JpegWith, then through Read or ReadWith into a Result, whose rows Find searches
// by IFD and tag. Read is for tests that need the listing alone; ReadWith leaves the reader with
// the caller, who can go on to ask for the orientation or the thumbnail's pixels. Many tests run
// the same content in both byte orders and expect the same texts.
struct Row {
    // Main IFDs count 0, 1, 2 along their chain; 255 is the Exif sub-IFD, 256 the interoperability
    // IFD, 2000 stands for maker-note entries and 2001 for the readable user comment.
    int ifd;
    int tag;
    std::string name, description, value;
};

// A copy of everything the tests look at after one read, so it stays usable once the reader is
// gone. The rows are filled after a failed read as well, which lets a test check what was kept.
struct Result {
    int ok = 0;
    std::string error;
    std::vector<Row> rows;
    // Both stay 0 when there is no valid thumbnail, so a width of 0 is how the tests recognise
    // that none was decoded.
    int thumbWidth = 0, thumbHeight = 0;
};

// Reads once and collects the outcome. The reader comes by reference, because some callers set an
// option before the call or question the reader after it.
Result ReadWith(CExifRead& reader) {
    Result r;
    r.ok = reader.ReadFromJpeg();
    r.error = reader.GetErrorText();
    std::vector<std::string> cells;
    reader.GetEntries(cells);
    // An entry takes five cells in a fixed order: IFD, tag, name, description, value. Ten cells
    // give rows at 0 and 5; the i + 4 bound keeps an incomplete last group from being read.
    for (size_t i = 0; i + 4 < cells.size(); i += 5)
        r.rows.push_back({std::stoi(cells[i]), std::stoi(cells[i + 1]), cells[i + 2], cells[i + 3], cells[i + 4]});
    QOR::CQORImg* thumbnail = reader.GetThumbnail();
    // The thumbnail object is asked whether it is valid even after a failed read, so GetThumbnail
    // has to return an object in that case too.
    if (thumbnail->IsValid()) {
        r.thumbWidth = thumbnail->GetWidth();
        r.thumbHeight = thumbnail->GetHeight();
    }
    return r;
}

// The reader lives only for this call; the Result holds copies and does not depend on it.
Result Read(const Bytes& jpeg) {
    CExifRead reader(jpeg.data(), static_cast<int>(jpeg.size()));
    return ReadWith(reader);
}

// The JPEG of a block whose IFD0 holds entries (and, when given, an Exif sub-IFD).
Bytes JpegOf(bool motorola, const std::vector<Entry>& ifd0, const std::vector<Entry>& exif = {}) {
    TiffBuilder t(motorola);
    std::vector<Entry> first = ifd0;
    // The pointer names the sub-IFD by its index, 1, so the Exif IFD has to be the second one
    // added below. With no Exif entries neither the pointer nor the IFD is written.
    if (!exif.empty()) first.push_back(t.ToIfd(34665, 1));
    t.AddIfd(first, true);
    if (!exif.empty()) t.AddIfd(exif, false);
    return JpegWith(ExifSegment(t.Build()));
}

// Gives the first row that matches, or nullptr. The pointer leads into r.rows, so r has to stay
// alive and unchanged while it is used.
const Row* Find(const Result& r, int ifd, int tag) {
    for (const Row& row : r.rows)
        if (row.ifd == ifd && row.tag == tag) return &row;
    return nullptr;
}

}  // namespace

// ---- Tag texts ---------------------------------------------------------------------

TEST(ExifRead, TagTextsInBothByteOrders) {
    // Each case names its byte order, because the expected text can depend on it: ResolutionUnit 5
    // reads "undefined" in a Motorola block and "5" in an Intel one. Offsets show their format
    // too: 2114 is 0x842, padded with a blank to "0x 842".
    struct Case {
        const char* what;
        bool motorola;
        // A function instead of a finished entry, since the bytes of the values depend on the byte
        // order of the builder it is given.
        std::function<Entry(const TiffBuilder&)> entry;
        const char* name;
        const char* description;
        const char* value;
    } cases[] = {
        {"orientation 6 II", false, [](auto& t) { return t.Short(274, {6}); }, "Orientation", "", "upper right"},
        {"orientation 6 MM", true, [](auto& t) { return t.Short(274, {6}); }, "Orientation", "", "upper right"},
        {"orientation 2", true, [](auto& t) { return t.Short(274, {2}); }, "Orientation", "", "2"},
        {"resolution unit 5 MM", true, [](auto& t) { return t.Short(296, {5}); }, "ResolutionUnit", "", "undefined"},
        {"resolution unit 5 II", false, [](auto& t) { return t.Short(296, {5}); }, "ResolutionUnit", "", "5"},
        {"resolution unit 2", true, [](auto& t) { return t.Short(296, {2}); }, "ResolutionUnit", "", "inch"},
        {"compression 5", true, [](auto& t) { return t.Short(259, {5}); }, "Compression", "5=Vendor Unique Number", "5"},
        {"compression 6", false, [](auto& t) { return t.Short(259, {6}); }, "Compression", "JPEG compression", "6"},
        {"light source 4", false, [](auto& t) { return t.Short(37384, {4}); }, "LightSource", "4", "4"},
        {"flash 1", true, [](auto& t) { return t.Short(37385, {1}); }, "Flash", "flash was used", "1"},
        {"exif version II", false, [](auto& t) { return t.Undefined(36864, "0220"); }, "ExifVersion", "", "[0.2.2.0]"},
        {"exif version MM", true, [](auto& t) { return t.Undefined(36864, "0230"); }, "ExifVersion", "", "[0.2.3.0]"},
        {"flashpix II", false, [](auto& t) { return t.Undefined(40960, "0100"); }, "FlashPixVersion", "", "[0.1.0.0]"},
        {"flashpix MM", true, [](auto& t) { return t.Undefined(40960, "0100"); }, "FlashPixVersion", "", "[0.1.0.0]"},
        {"components II", false, [](auto& t) { return t.Undefined(37121, Bytes("\1\2\3\0", 4)); },
         "ComponentConfiguration", "", "[1.2.3.0]"},
        {"components MM", true, [](auto& t) { return t.Undefined(37121, Bytes("\1\2\3\0", 4)); },
         "ComponentConfiguration", "", "[1.2.3.0]"},
        {"exif offset", false, [](auto& t) { return t.Raw(34665, 4, 1, 2114); }, "ExifOffset", "", "0x 842"},
        {"iso one value MM", true, [](auto& t) { return t.Short(34855, {200}); }, "ISOSpeedRatings",
         "CCD sensitivity equivalent to Ag-Hr film speedrate", "200"},
        {"iso two values II", false, [](auto& t) { return t.Short(34855, {100, 400}); }, "ISOSpeedRatings",
         "CCD sensitivity equivalent to Ag-Hr film speedrate", "100,400"},
        {"exposure time", true, [](auto& t) { return t.Rational(33434, {{1, 250}}); }, "ExposureTime", "", "1/250 "},
        {"zero denominator", false, [](auto& t) { return t.Rational(33437, {{8, 0}, {-3, 2}}, 10); }, "FNumber", "",
         "8/0 -3/2 "},
        {"rational count 0", true, [](auto& t) { return t.Rational(282, {}); }, "XResolution", "", ""},
        {"make", true, [](auto& t) { return t.Ascii(271, "Sample Camera Works"); }, "Make", "", "Sample Camera Works"},
        {"short ascii", false, [](auto& t) { return t.Ascii(272, "X1"); }, "Model", "", "X1"},
        {"type 11", false, [](auto& t) { return t.Raw(271, 11, 1, 5); }, "Make", "", ""},
        {"unknown tag", false, [](auto& t) { return t.Short(41985, {1}); }, "", "", ""},
        {"bits per sample", false, [](auto& t) { return t.Short(258, {8, 8, 8}); }, "BitsPerSample", "", "8,8,8"},
        {"new subfile", false, [](auto& t) { return t.Long(254, {1}); }, "NewSubfileType", "indicates thumbnail\"", ""},
        {"planar", false, [](auto& t) { return t.Short(284, {2}); }, "PlanarConfiguration", "planer", ""},
        {"security", false, [](auto& t) { return t.Undefined(37394, "S", 2); }, "SecurityClassification", "S=Secret",
         "S"},
        {"interlace", true, [](auto& t) { return t.Short(34857, {1}); }, "Interlace", "",
         "1=vertical field 1, horizontal field 1 (video field 1, \"odd\" lines)"},
        {"gps pointer", true, [](auto& t) { return t.Raw(34853, 4, 1, 0x1234); }, "GPSInfo",
         "place to find more GPS info, more code needs to be written to decode this data", "0x1234"},
        {"word rule", false, [](auto& t) { return t.Long(514, {4321}); }, "JpegIFByteCount", "", "4321"},
        {"interoperability offset", true, [](auto& t) { return t.Raw(40965, 4, 1, 0x01020304); },
         "ExifInteroperabilityOffset", "", "[1.2.3.4]"},
    };
    for (const Case& c : cases) {
        // JpegOf lays the entry out with a builder of its own, so both have to get the same byte
        // order or the values would not fit the block around them.
        TiffBuilder t(c.motorola);
        const Entry entry = c.entry(t);
        Result r = Read(JpegOf(c.motorola, {entry}));
        // Pointers elsewhere (ExifOffset, interoperability) lead outside the
        // block: the walk they start ends there, the read still succeeds.
        ASSERT_EQ(r.ok, 1) << c.what << ": " << r.error;
        const Row* row = Find(r, 0, entry.tag);
        // Stops here if the row is missing, as the checks below follow the pointer.
        ASSERT_NE(row, nullptr) << c.what;
        EXPECT_EQ(row->name, c.name) << c.what;
        EXPECT_EQ(row->description, c.description) << c.what;
        EXPECT_EQ(row->value, c.value) << c.what;
    }
}

// Rows that take their value from the value field show the entry's values of
// its own type: BYTEs and SBYTEs, 16-bit SHORTs and 32-bit LONGs in the block's
// byte order, out of line when they do not fit in the field.
TEST(ExifRead, RowsShowValuesOfTheirOwnTypeInBothByteOrders) {
    // Makes signed shorts from the unsigned helper: the bit patterns go in as SHORTs, and the type
    // is changed to 8 afterwards, which leaves size and count as they are.
    auto signedShorts = [](const TiffBuilder& t, uint16_t tag, std::vector<int> values) {
        std::vector<uint32_t> words;
        // Cutting to 16 bits comes first: -5 becomes 65531, whereas a direct conversion to 32 bits
        // would give 4294967291, which is no 16-bit word.
        for (int v : values) words.push_back(static_cast<uint16_t>(v));
        Entry e = t.Short(tag, words);
        e.type = 8;
        return e;
    };
    // There is no byte order in these cases: every one runs in both, with the same expected
    // description and value. Where the description depends on the count, four values give the
    // rectangle form even when they are single bytes.
    struct Case {
        const char* what;
        std::function<Entry(const TiffBuilder&)> entry;
        const char* description;
        const char* value;
    } cases[] = {
        {"colour space uncalibrated", [](auto& t) { return t.Short(40961, {65535}); }, "", "65535"},
        {"colour space sRGB", [](auto& t) { return t.Short(40961, {1}); }, "", "1"},
        {"subject location", [](auto& t) { return t.Short(41492, {1200, 800}); }, "column number, row number",
         "1200, 800"},
        {"subject area point", [](auto& t) { return t.Short(37396, {10, 20}); }, "column number, row number",
         "10, 20"},
        {"subject area circle", [](auto& t) { return t.Short(37396, {1200, 800, 300}); },
         "column number, row number, diameter of circle", "1200, 800, 300"},
        {"subject area rectangle", [](auto& t) { return t.Short(37396, {1200, 800, 400, 260}); },
         "column number, row number, width, heigth", "1200, 800, 400, 260"},
        {"subject location as bytes", [](auto& t) { return t.Undefined(41492, Bytes("\1\2\3\4", 4), 1); },
         "column number, row number, width, heigth", "1, 2, 3, 4"},
        {"subject area circle as bytes", [](auto& t) { return t.Undefined(37396, Bytes("\x0A\x14\x1E", 3), 1); },
         "column number, row number, diameter of circle", "10, 20, 30"},
        {"time zone", [&](auto& t) { return signedShorts(t, 34858, {-5}); },
         "Time Zone Offset (in hours) of DateTimeOriginal tag-value relative to Greenwich Mean Time", "-5"},
        {"time zone two", [&](auto& t) { return signedShorts(t, 34858, {9, -2}); },
         "Time Zone Offset (in hours) of DateTimeOriginal tag-value relative to Greenwich Mean Time", "9, -2"},
        {"time zone as signed bytes", [](auto& t) { return t.Undefined(34858, Bytes("\xFB\x09", 2), 6); },
         "Time Zone Offset (in hours) of DateTimeOriginal tag-value relative to Greenwich Mean Time", "-5, 9"},
        {"time zone one signed byte", [](auto& t) { return t.Undefined(34858, Bytes("\xF7", 1), 6); },
         "Time Zone Offset (in hours) of DateTimeOriginal tag-value relative to Greenwich Mean Time", "-9"},
        {"orientation 262", [](auto& t) { return t.Short(274, {262}); }, "", "262"},
        {"orientation out of line", [](auto& t) { return t.Short(274, {8, 1, 1}); }, "", "lower left"},
        {"resolution unit", [](auto& t) { return t.Short(296, {3}); }, "", "centimeter"},
        {"positioning", [](auto& t) { return t.Short(531, {2}); }, "", "the datum point"},
        {"subsampling", [](auto& t) { return t.Short(530, {2, 1}); }, "",
         "ImageWidth of this chroma image is half the ImageWidth of the associated luma image"
         "ImageLength (height) of this chroma image is equal to the ImageLength of the associated luma image"},
        {"pattern", [](auto& t) { return t.Short(33421, {2, 3}); }, "CFARepeatRows, CFARepeatCols", "2, 3"},
        {"new subfile", [](auto& t) { return t.Long(254, {1}); }, "indicates thumbnail\"", ""},
        {"new subfile 257", [](auto& t) { return t.Long(254, {257}); }, "257", ""},
        {"planar", [](auto& t) { return t.Short(284, {2}); }, "planer", ""},
        {"security", [](auto& t) { return t.Ascii(37394, "C"); }, "C=Confidential", "C"},
        {"iso as long", [](auto& t) { return t.Long(34855, {400}); },
         "CCD sensitivity equivalent to Ag-Hr film speedrate", "400"},
        {"iso three values out of line", [](auto& t) { return t.Short(34855, {100, 200, 400}); },
         "CCD sensitivity equivalent to Ag-Hr film speedrate", "100,200"},
        {"interlace as long", [](auto& t) { return t.Long(34857, {2}); }, "",
         "2=vertical field 2, horizontal field 1 (video field 2, \"even\" lines)"},
        // The count gives the form, whatever the values: a rectangle at the
        // left edge, a circle of no diameter.
        {"subject area rectangle at column 0", [](auto& t) { return t.Short(37396, {100, 200, 0, 50}); },
         "column number, row number, width, heigth", "100, 200, 0, 50"},
        {"subject area circle of diameter 0", [](auto& t) { return t.Short(37396, {100, 200, 0}); },
         "column number, row number, diameter of circle", "100, 200, 0"},
        // Unsigned types stay unsigned past 2^31; the signed ones keep their sign.
        {"subject distance infinity", [](auto& t) { return t.Rational(37382, {{4294967295, 1}}); }, "",
         "4294967295/1 "},
        {"focal plane resolution 2^31", [](auto& t) { return t.Rational(41486, {{2147483648, 1000}}); }, "",
         "2147483648/1000 "},
        {"exposure bias signed", [](auto& t) { return t.Rational(37380, {{-1, 3}}, 10); }, "", "-1/3 "},
        {"long 3000000000", [](auto& t) { return t.Long(40962, {3000000000u}); }, "", "3000000000"},
        {"word rule long", [](auto& t) { return t.Long(514, {4294967295u}); }, "", "4294967295"},
        {"signed long", [](auto& t) { Entry e = t.Long(40962, {4294967295u}); e.type = 9; return e; }, "", "-1"},
        {"compression as long", [](auto& t) { return t.Long(259, {3000000000u}); },
         "3000000000=Vendor Unique Number", "3000000000"},
        {"new subfile 2^32 - 1", [](auto& t) { return t.Long(254, {4294967295u}); }, "4294967295", ""},
        {"iso as long past 2^31", [](auto& t) { return t.Long(34855, {2147483648u}); },
         "CCD sensitivity equivalent to Ag-Hr film speedrate", "2147483648"},
        {"signed byte", [](auto& t) { return t.Undefined(40961, Bytes("\xFB", 1), 6); }, "", "-5"},
        {"byte 251", [](auto& t) { return t.Undefined(40961, Bytes("\xFB", 1), 1); }, "", "251"},
    };
    for (bool motorola : {false, true})
        for (const Case& c : cases) {
            TiffBuilder t(motorola);
            const Entry entry = c.entry(t);
            // The entry goes into IFD0 whatever its tag, so tags that usually stand in the Exif
            // sub-IFD are tested without one.
            Result r = Read(JpegOf(motorola, {entry}));
            ASSERT_EQ(r.ok, 1) << c.what << ": " << r.error;
            const Row* row = Find(r, 0, entry.tag);
            ASSERT_NE(row, nullptr) << c.what;
            EXPECT_EQ(row->description, c.description) << c.what << (motorola ? " MM" : " II");
            EXPECT_EQ(row->value, c.value) << c.what << (motorola ? " MM" : " II");
        }
}

// Entries whose values fill less than their four-byte value field: the value
// shows the entry's count of values and nothing of the padding, here 0x77 bytes.
TEST(ExifRead, ValuesComeFromTheCountNotThePadding) {
    struct Case {
        const char* what;
        // Type numbers: 1 is BYTE, 3 SHORT, 4 LONG, 6 SBYTE and 8 SSHORT. They decide below how
        // the values become bytes.
        uint16_t tag, type;
        // Signed values are given as bit patterns of their own width: 65531 is -5 in 16 bits, 251
        // is -5 in 8 bits.
        std::vector<uint32_t> values;
        // The text may show fewer values than the entry has: three ISO bytes 1, 2, 3 are expected
        // as "1,2".
        const char* value;
    } cases[] = {
        {"iso short x1", 34855, 3, {65535}, "65535"},
        {"iso short x2", 34855, 3, {100, 400}, "100,400"},
        {"iso byte x1", 34855, 1, {200}, "200"},
        {"iso byte x3", 34855, 1, {1, 2, 3}, "1,2"},
        {"iso long x1", 34855, 4, {400}, "400"},
        {"time zone sshort x1", 34858, 8, {65531}, "-5"},
        {"time zone sbyte x3", 34858, 6, {9, 251, 3}, "9, -5"},
        {"pattern short x1", 33421, 3, {2}, "2"},
        {"pattern byte x2", 33421, 1, {2, 3}, "2, 3"},
        {"subject area short x1", 37396, 3, {100}, "100"},
        {"subject location byte x3", 41492, 1, {10, 20, 30}, "10, 20, 30"},
        {"subsampling short x1", 530, 3, {2},
         "ImageWidth of this chroma image is half the ImageWidth of the associated luma image"},
        {"bits per sample short x1", 258, 3, {8}, "8"},
    };
    for (bool motorola : {false, true})
        for (const Case& c : cases) {
            TiffBuilder t(motorola);
            // Type 8 starts as an unsigned SHORT, so that its words are written in the block's
            // byte order; the byte types are replaced by an empty entry on the next line.
            Entry entry = c.type == 4 ? t.Long(c.tag, c.values) : t.Short(c.tag, c.values);
            if (c.type == 1 || c.type == 6) entry = t.Undefined(c.tag, {}, c.type);
            // Reached by types 1 and 6 alone, as an entry of type 8 still says 3 at this point.
            // One byte is added per value, and the count is set by hand because the entry was
            // created without data.
            if (entry.type != 3 && entry.type != 4) {
                for (uint32_t v : c.values) entry.data += static_cast<char>(v);
                entry.count = static_cast<uint32_t>(c.values.size());
            }
            // The change to type 8 has to wait until here: made earlier, it would send the entry
            // into the branch above and add its values a second time as single bytes.
            if (c.type == 8) entry.type = 8;
            // Fills the field up to four bytes and leaves the count alone. One SHORT brings two
            // bytes and gets two of padding. The cases hold at most four bytes of values; more
            // would make the unsigned subtraction wrap.
            entry.data += Bytes(4 - entry.data.size(), '\x77');
            Result r = Read(JpegOf(motorola, {entry}));
            ASSERT_EQ(r.ok, 1) << c.what << ": " << r.error;
            const Row* row = Find(r, 0, c.tag);
            ASSERT_NE(row, nullptr) << c.what;
            EXPECT_EQ(row->value, c.value) << c.what << (motorola ? " MM" : " II");
        }
}

// The reader carries what it learnt from PlanarConfiguration along the walk, so the text of a
// StripOffsets entry depends on which entries came before it.
TEST(ExifRead, StripOffsetsTakeThePlanarConfigurationDescribedBefore) {
    TiffBuilder t(false);
    // Tag 273 stands before 284 here, so the configuration is not yet known when the offsets are
    // described, and the first offset is shown alone.
    Bytes jpeg = JpegOf(false, {t.Long(273, {100, 200}), t.Short(284, {1})});
    Result r = Read(jpeg);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(Find(r, 0, 273)->value, "100");
    EXPECT_EQ(Find(r, 0, 273)->description, "");

    TiffBuilder u(true);
    // The configuration now comes in IFD0 and the offsets in IFD1: what was read in one IFD still
    // counts in the next, and both value and description change.
    u.AddIfd({u.Short(284, {1})}, true);
    u.AddIfd({u.Long(273, {300})}, true);
    Result second = Read(JpegWith(ExifSegment(u.Build())));
    ASSERT_EQ(second.ok, 1);
    EXPECT_EQ(Find(second, 1, 273)->value, "300, 1");
    EXPECT_EQ(Find(second, 1, 273)->description, "StripsPerImage");
}

TEST(ExifRead, IfdNumbersFollowTheWalks) {
    for (bool motorola : {false, true}) {
        TiffBuilder t(motorola);
        // The index in ToIfd counts all added IFDs from 0, sub-IFDs included: 3 is the fourth
        // AddIfd call and 4 the fifth. Moving a call means changing these numbers. The last
        // argument of AddIfd puts an IFD in the main chain or leaves it out.
        t.AddIfd({t.Ascii(271, "Maker"), t.ToIfd(34665, 3)}, true);  // 0
        t.AddIfd({t.Short(259, {6})}, true);                        // 1
        t.AddIfd({t.Short(274, {3})}, true);                        // 2
        t.AddIfd({t.Rational(33434, {{1, 60}}), t.ToIfd(40965, 4)}, false);
        t.AddIfd({t.Ascii(1, "R98"), t.Undefined(2, "0100")}, false);
        Result r = Read(JpegWith(ExifSegment(t.Build())));
        ASSERT_EQ(r.ok, 1) << r.error;
        std::vector<std::pair<int, int>> order;
        for (const Row& row : r.rows) order.emplace_back(row.ifd, row.tag);
        // The main chain is listed to its end before the sub-IFDs: the pointer stands in IFD0, yet
        // the entries of 255 come after those of IFDs 1 and 2, and 256 comes last.
        EXPECT_EQ(order, (std::vector<std::pair<int, int>>{
                             {0, 271}, {0, 34665}, {1, 259}, {2, 274}, {255, 33434}, {255, 40965}, {256, 1}, {256, 2}}));
        EXPECT_EQ(Find(r, 256, 1)->value, "R98") << motorola;
        EXPECT_EQ(Find(r, 256, 2)->value, "[0.1.0.0]") << motorola;
        EXPECT_EQ(Find(r, 2, 274)->value, "lower right");
    }
}

TEST(ExifRead, IfdWithoutExifOffsetGivesNoSubIfdEntries) {
    TiffBuilder t(false);
    Result r = Read(JpegOf(false, {t.Ascii(271, "Maker"), t.Ascii(272, "Model")}));
    ASSERT_EQ(r.ok, 1);
    ASSERT_EQ(r.rows.size(), 2u);
    // No number such as 255 may turn up when nothing points to a sub-IFD.
    for (const Row& row : r.rows) EXPECT_EQ(row.ifd, 0);
}

TEST(ExifRead, ReadableUserComments) {
    for (bool motorola : {false, true}) {
        TiffBuilder t(motorola);
        // UTF-16 text in the block's byte order.
        auto unicode = [&t](std::initializer_list<uint32_t> units) {
            // The first eight bytes of a user comment name its character code; the length is given
            // so that the zero at the end is counted in.
            Bytes text("UNICODE\0", 8);
            // Each unit is written by the block's builder, so the same text has different bytes in
            // the two runs but the same expected UTF-8.
            for (uint32_t u : units) text += t.U16(u);
            return text;
        };
        struct Case {
            Bytes comment;
            // An empty string is not the same as nullptr: it expects the extra entry with an empty
            // value, as for the lone surrogate 0xD800, while a comment that is a bare code with no
            // text expects no entry at all.
            const char* readable;  // nullptr: no extra entry
        } cases[] = {
            {Bytes("ASCII\0\0\0Hello there", 19), "Hello there"},
            {Bytes("ASCII\0\0\0Cut\0after", 17), "Cut"},
            // No terminator: the text ends with the comment's count.
            {Bytes("ASCII\0\0\0abc", 11), "abc"},
            {unicode({'H', 'i', 0xE9, 0x20AC}), "Hi\xc3\xa9\xe2\x82\xac"},
            {unicode({'A', 0, 'B'}), "A"},
            {unicode({0xD800}), ""},
            {Bytes(8, '\0') + "text", nullptr},
            {Bytes("JIS\0\0\0\0\0text", 12), nullptr},
            {Bytes("ASCII\0\0\0", 8), nullptr},
        };
        for (const Case& c : cases) {
            // Tag 41495 follows the comment to show that the walk goes on properly behind the
            // added entry.
            Result r = Read(JpegOf(motorola, {t.Ascii(271, "M")}, {t.Undefined(37510, c.comment), t.Short(41495, {2})}));
            ASSERT_EQ(r.ok, 1) << r.error;
            std::vector<int> ifds;
            for (const Row& row : r.rows) ifds.push_back(row.ifd);
            if (c.readable == nullptr) {
                // IFD0 contributes Make and the pointer to the sub-IFD, hence two zeros, and the
                // two Exif entries stand side by side with nothing between them.
                EXPECT_EQ(ifds, (std::vector<int>{0, 0, 255, 255})) << c.comment;
                continue;
            }
            // Fixes the number of rows as well as their order, which the accesses to rows 2, 3 and
            // 4 below rely on.
            ASSERT_EQ(ifds, (std::vector<int>{0, 0, 255, 2001, 255})) << c.comment;
            EXPECT_EQ(r.rows[3].tag, 37510);
            EXPECT_EQ(r.rows[3].name, "UserCommentReadable");
            EXPECT_EQ(r.rows[3].value, c.readable);
            EXPECT_EQ(r.rows[2].name, "UserComment");
            EXPECT_EQ(r.rows[4].description, "one chip color area sensor");
        }
    }
}

TEST(ExifRead, GetEntriesGivesFiveCellsPerEntry) {
    TiffBuilder t(true);
    // A reader that was given no data and has not read anything has no entries to list.
    CExifRead reader(nullptr, 0);
    // The old content shows that GetEntries replaces what is in the vector and does not append to
    // it.
    std::vector<std::string> cells{"stale"};
    reader.GetEntries(cells);
    EXPECT_TRUE(cells.empty());

    Bytes jpeg = JpegOf(true, {t.Short(274, {1}), t.Short(41985, {7})});
    CExifRead second(jpeg.data(), static_cast<int>(jpeg.size()));
    ASSERT_EQ(second.ReadFromJpeg(), 1);
    second.GetEntries(cells);
    // Tag 41985 is unknown to the reader and still takes its five cells, three of them empty.
    // ReadWith steps through the cells by fives and depends on that.
    EXPECT_EQ(cells, (std::vector<std::string>{"0", "274", "Orientation", "", "upper left", "0", "41985", "", "", ""}));
    EXPECT_EQ(second.GetOrientation(), 1);
}

// ---- Finding the block -------------------------------------------------------------

TEST(ExifRead, FindingTheSegment) {
    TiffBuilder t(false);
    // Orientation 8 serves as the mark of this block: the loop below asks for it to see that the
    // right segment was read.
    const Bytes exif = ExifSegment([&] {
        TiffBuilder b(false);
        b.AddIfd({b.Short(274, {8})}, true);
        return b.Build();
    }());
    // The length 0x20 counts itself, the 28 characters of the namespace text and two zeros: 2 + 28
    // + 2 = 32. It has to be right, as the reader needs it to reach the segment behind.
    const Bytes xmp = Bytes("\xFF\xE1\x00\x20", 4) + "http://ns.adobe.com/xap/1.0/" + Bytes(2, '\0');
    // The explicit 18 is needed because the literal holds zero bytes: two for the marker and 0x10
    // = 16 for the segment with its length.
    const Bytes app0 = Bytes("\xFF\xE0\x00\x10JFIF\0\1\1\0\0\1\0\1\0\0", 18);
    // The failing cases sit close to the limits. SOI is found behind 100 bytes but not behind 300.
    // A length of 15 leaves 13 bytes after the length field, one less than the 6 of the identifier
    // and the 8 of the TIFF header, and 0x4000 promises far more than the stream holds.
    struct Case {
        const char* what;
        Bytes stream;
        int ok;
        // nullptr means that the wording is left open and just the result is checked; an empty
        // string demands that no error is set.
        const char* error;
    } cases[] = {
        {"after APP0", JpegWith(app0 + exif), 1, ""},
        {"after an XMP segment", JpegWith(app0 + xmp + exif), 1, ""},
        {"SOI after some bytes", Bytes(100, 'x') + JpegWith(exif), 1, ""},
        {"no SOI in 256 bytes", Bytes(300, 'x') + JpegWith(exif), 0, "CExifRead error: No Exif data found!"},
        {"no APP1", JpegWith(app0, Bytes(2000, '\x11') + "\xFF\xD9"), 0, "CExifRead error: No Exif data found!"},
        {"only XMP", JpegWith(xmp), 0, "CExifRead error: No Exif data found!"},
        // The identifier after an empty APP1 lies outside it.
        {"APP1 length 2", JpegWith(Bytes("\xFF\xE1\x00\x02" "Exif\0\0", 10) + Bytes(40, '\0')), 0,
         "CExifRead error: No Exif data found!"},
        {"APP1 length 15", JpegWith(Bytes("\xFF\xE1\x00\x0F" "Exif\0\0II*\0\x08\0\0\0", 18) + Bytes(40, '\0')), 0,
         "CExifRead error: 'Exif' was not found as expected!"},
        {"APP1 longer than the data", JpegWith(Bytes("\xFF\xE1\x40\x00" "Exif\0\0II*\0\x08\0\0\0", 18)), 0,
         "End of file reached while decoding.\n"},
        {"empty", Bytes(), 0, nullptr},
    };
    for (const Case& c : cases) {
        CExifRead reader(c.stream.data(), static_cast<int>(c.stream.size()));
        EXPECT_EQ(reader.ReadFromJpeg(), c.ok) << c.what;
        if (c.error) {
            EXPECT_STREQ(reader.GetErrorText(), c.error) << c.what;
        }
        if (c.ok) {
            // Asked only after a successful read, since the failing cases have no block whose
            // orientation could be expected.
            EXPECT_EQ(reader.GetOrientation(), 8) << c.what;
        }
    }
}

TEST(ExifRead, ByteOrderOtherThanIIOrMMIsReadAsIntel) {
    // The block is laid out as Intel and then loses its mark. The value is read correctly only if
    // an unknown mark is taken as Intel: in the other order the SHORT 6 would be 1536.
    TiffBuilder t(false);
    t.AddIfd({t.Short(274, {6})}, true);
    Bytes tiff = t.Build();
    tiff[0] = 'X';
    tiff[1] = 'Y';
    Result r = Read(JpegWith(ExifSegment(tiff)));
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(Find(r, 0, 274)->value, "upper right");
}

TEST(ExifRead, ReadingAFile) {
    ScratchFolder dir;
    TiffBuilder t(true);
    t.AddIfd({t.Ascii(271, "File maker"), t.Short(274, {5})}, true);
    const std::string path = dir.Path() + "/a.jpg";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the reader opens it.
    std::ofstream(path, std::ios::binary) << JpegWith(ExifSegment(t.Build()));
    CExifRead reader(path.c_str());
    // ReadWith and not Read, because the reader comes from a path here and is asked for the
    // orientation afterwards.
    Result r = ReadWith(reader);
    ASSERT_EQ(r.ok, 1) << r.error;
    EXPECT_EQ(Find(r, 0, 271)->value, "File maker");
    EXPECT_EQ(reader.GetOrientation(), 5);

    CExifRead missing((dir.Path() + "/missing.jpg").c_str());
    // A file that cannot be opened shows up here, as a result of 0 with some error text, and not
    // as an exception from the constructor.
    EXPECT_EQ(missing.ReadFromJpeg(), 0);
    EXPECT_STRNE(missing.GetErrorText(), "");
}

// ---- Thumbnails ----------------------------------------------------------------------

TEST(ExifRead, JpegThumbnailFromMemoryAndFile) {
    // 16x12, so that it cannot be taken for the 40x30 main picture behind the Exif segment.
    const Bytes thumb = SmallJpeg(16, 12);
    for (bool motorola : {false, true}) {
        TiffBuilder t(motorola);
        t.AddIfd({t.Short(274, {1})}, true);
        // AddBlob gives an index, not an offset; ToBlob puts the offset in when the block is laid
        // out. The index is needed for the entry 513 of the next IFD.
        const int blob = t.AddBlob(thumb);
        // The thumbnail is described in IFD1: 259 with 6 says JPEG, 513 gives its offset and 514
        // its length.
        t.AddIfd({t.Short(259, {6}), t.ToBlob(513, blob), t.Long(514, {static_cast<uint32_t>(thumb.size())})}, true);
        const Bytes jpeg = JpegWith(ExifSegment(t.Build()), SmallJpeg(40, 30));
        Result r = Read(jpeg);
        ASSERT_EQ(r.ok, 1) << r.error;
        EXPECT_EQ(r.thumbWidth, 16);
        EXPECT_EQ(r.thumbHeight, 12);

        ScratchFolder dir;
        const std::string path = dir.Path() + "/t.jpg";
        // The same bytes once more through a file, because the reader has a constructor for each
        // source and both have to find the thumbnail.
        std::ofstream(path, std::ios::binary) << jpeg;
        CExifRead reader(path.c_str());
        Result fromFile = ReadWith(reader);
        ASSERT_EQ(fromFile.ok, 1) << fromFile.error;
        EXPECT_EQ(fromFile.thumbWidth, 16);

        // The entries are all there when thumbnails are skipped.
        CExifRead skipping(jpeg.data(), static_cast<int>(jpeg.size()));
        // Has to be set before the read, as the thumbnail is decoded during it.
        skipping.SetSkipThumbnails(1);
        Result skipped = ReadWith(skipping);
        EXPECT_EQ(skipped.ok, 1);
        // Skipping leaves out the decoding alone: the entries 513 and 514 are still listed, so the
        // number of rows stays the same.
        EXPECT_EQ(skipped.rows.size(), r.rows.size());
        EXPECT_EQ(skipped.thumbWidth, 0);
    }
}

TEST(ExifRead, ThumbnailThatFailsToDecodeFailsTheRead) {
    TiffBuilder t(false);
    t.AddIfd({t.Short(274, {1})}, true);
    // Begins with SOI and a table marker like a real JPEG but has no usable content, so it is
    // taken for a thumbnail and then fails in the decoder.
    const int blob = t.AddBlob(Bytes("\xFF\xD8\xFF\xDB garbage", 12));
    t.AddIfd({t.ToBlob(513, blob)}, true);
    Result r = Read(JpegWith(ExifSegment(t.Build())));
    EXPECT_EQ(r.ok, 0);
    EXPECT_NE(r.error, "");
    // The two rows are the orientation of IFD0 and the offset entry of IFD1; the failure does not
    // take them back.
    EXPECT_EQ(r.rows.size(), 2u) << "the entries read before stay";
}

TEST(ExifRead, RgbThumbnail) {
    for (bool motorola : {false, true}) {
        TiffBuilder t(motorola);
        t.AddIfd({t.Short(274, {1})}, true);
        Bytes pixels;
        // Twelve pixels of three bytes with different channels: pixel 1 is 10, 101, 199. Swapped
        // channels, pixels or rows would therefore show in the comparison.
        for (int i = 0; i < 4 * 3; ++i) pixels += {char(10 * i), char(100 + i), char(200 - i)};
        const int blob = t.AddBlob(pixels);
        // An uncompressed thumbnail is described by width, height, colour model 2 for RGB, offset
        // and byte count. The five entries belong together; the size cannot be taken from the
        // pixels themselves.
        t.AddIfd({t.Long(256, {4}), t.Long(257, {3}), t.Short(262, {2}), t.ToBlob(273, blob),
                  t.Long(279, {static_cast<uint32_t>(pixels.size())})},
                 true);
        CExifRead reader(nullptr, 0);
        const Bytes jpeg = JpegWith(ExifSegment(t.Build()));
        // The reader is kept under a name because its thumbnail's pixels are needed after ReadWith
        // has returned.
        CExifRead memory(jpeg.data(), static_cast<int>(jpeg.size()));
        Result r = ReadWith(memory);
        ASSERT_EQ(r.ok, 1) << r.error;
        ASSERT_EQ(r.thumbWidth, 4);
        ASSERT_EQ(r.thumbHeight, 3);
        EXPECT_EQ(Find(r, 1, 262)->description, "RGB");
        const unsigned char* bytes = memory.GetThumbnail()->GetImageMemory();
        // Compares all 36 bytes in one run. A row has 4 * 3 = 12 bytes, a multiple of four, so
        // rows aligned to four bytes have no gaps that would upset this.
        EXPECT_EQ(Bytes(reinterpret_cast<const char*>(bytes), pixels.size()), pixels);
    }
}

// ---- Maker note ------------------------------------------------------------------------

namespace {

// The JPEG of a block whose IFD0 holds Make and whose Exif sub-IFD holds before,
// a type-2 maker note of notes, then after.
Bytes JpegWithMakerNote(bool motorola, const std::vector<Entry>& before, const std::vector<Entry>& notes,
                        const std::vector<Entry>& after) {
    TiffBuilder t(motorola);
    return JpegWith(ExifSegment(TiffWithMakerNote(motorola, {t.Ascii(271, "M")}, before, notes, after)));
}

}  // namespace

TEST(ExifRead, TypeTwoMakerNote) {
    // The note's entries are big-endian in both runs, so one builder outside the loop serves both,
    // while t changes with the block.
    TiffBuilder m(true);
    for (bool motorola : {false, true}) {
        TiffBuilder t(motorola);
        const Bytes jpeg = JpegWithMakerNote(motorola, {t.Short(37383, {2})},
                                             {m.Short(25, {1}), m.Short(9, {21}), m.Short(8, {7}), m.Short(20000, {1}),
                                              m.Ascii(12290, "Fine quality")},
                                             {t.Short(41495, {2})});
        Result r = Read(jpeg);
        ASSERT_EQ(r.ok, 1) << r.error;
        std::vector<std::pair<int, int>> order;
        for (const Row& row : r.rows) order.emplace_back(row.ifd, row.tag);
        // The entries of the note are listed right behind the MakerNote entry 37500, in the note's
        // own order, and the sub-IFD then continues with 41495. This differs from the sub-IFDs,
        // which wait until the main chain is done.
        EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{0, 271}, {0, 34665}, {255, 37383}, {255, 37500}, {2000, 25},
                                                           {2000, 9}, {2000, 8}, {2000, 20000}, {2000, 12290},
                                                           {255, 41495}}));
        EXPECT_EQ(Find(r, 2000, 25)->name, "White Balance");
        EXPECT_EQ(Find(r, 2000, 25)->value, "Daylight");
        // The value is a number that stands for a picture size, and the reader shows the size in
        // place of the 21 that was written.
        EXPECT_EQ(Find(r, 2000, 9)->value, "2592 x 1944 pixels");
        EXPECT_EQ(Find(r, 2000, 8)->value, "7");
        // An unknown tag of the note keeps its row and has no name, as in the other IFDs.
        EXPECT_EQ(Find(r, 2000, 20000)->name, "");
        // With its terminator the text has 13 bytes and does not fit the value field, so this also
        // checks that the reader finds a value stored out of line.
        EXPECT_EQ(Find(r, 2000, 12290)->value, "Fine quality");
        // The whole note in hex: signature, IFD of 5 entries, "Fine quality" padded.
        EXPECT_EQ(Find(r, 255, 37500)->value.size(), 2u * (6 + 2 + 12 * 5 + 4 + 14));
    }
}

TEST(ExifRead, OtherMakerNotesStayHex) {
    TiffBuilder m(true);
    // Three ways to miss: a signature with nothing behind it, a full note with an unknown
    // signature, and a note shorter than the signature.
    for (const Bytes& note : {Bytes("QVC\0\0\0", 6), MakerNote("XYZ", {m.Short(25, {1})}), Bytes("QVC", 3)}) {
        TiffBuilder t(false);
        Result r = Read(JpegOf(false, {t.Undefined(37500, note)}));
        ASSERT_EQ(r.ok, 1) << r.error;
        // One row means that nothing was walked as a maker note; entries under 2000 would add
        // more.
        ASSERT_EQ(r.rows.size(), 1u);
        EXPECT_EQ(r.rows[0].name, "MakerNote");
    }
    // The signature is three known letters and three zeros, and at least one more byte has to
    // follow: seven bytes pass and six do not. In the last call the letters fit but zeros do not
    // follow them.
    EXPECT_EQ(QOR::IsCasioType2MakerNote("DCI\0\0\0\0", 7), 1);
    EXPECT_EQ(QOR::IsCasioType2MakerNote("AOC\0\0\0\0", 7), 1);
    EXPECT_EQ(QOR::IsCasioType2MakerNote("AOC\0\0\0", 6), 0);
    EXPECT_EQ(QOR::IsCasioType2MakerNote("QVCQVCQ", 7), 0);
}

TEST(ExifRead, MakerNotePreviewComesBeforeTheThumbnail) {
    const Bytes preview = SmallJpeg(24, 8), thumb = SmallJpeg(16, 12);
    TiffBuilder t(false);
    const int previewBlob = t.AddBlob(preview);
    const int thumbBlob = t.AddBlob(thumb);
    // Offsets are known only once laid out: build once to learn the preview's.
    auto build = [&](uint32_t previewOffset) {
        // The whole block is built anew on each call. The offset is a LONG of fixed size, so a
        // different value does not move anything, and a position found in one build holds for the
        // next.
        TiffBuilder b(false);
        TiffBuilder m(true);
        const Bytes note = MakerNote("QVC", {m.Long(4, {previewOffset})});
        b.AddIfd({b.Short(274, {1}), b.ToIfd(34665, 2)}, true);
        // Index 1 is the second blob added below, the ordinary thumbnail. Changing the order of
        // the AddBlob calls would make this entry point to the preview.
        b.AddIfd({b.ToBlob(513, 1)}, true);
        b.AddIfd({b.Undefined(37500, note)}, false);
        b.AddBlob(preview);
        b.AddBlob(thumb);
        return b.Build();
    };
    (void)previewBlob;
    (void)thumbBlob;
    Bytes tiff = build(0);
    // Searched in the TIFF block and not in the JPEG, because the offset in the note counts from
    // the TIFF header.
    const uint32_t previewAt = static_cast<uint32_t>(tiff.find(preview));
    Result withPreview = Read(JpegWith(ExifSegment(build(previewAt))));
    ASSERT_EQ(withPreview.ok, 1) << withPreview.error;
    // A width of 24 belongs to the preview and 16 to the thumbnail of IFD1; both are in the file,
    // so the width tells which one was chosen.
    EXPECT_EQ(withPreview.thumbWidth, 24);
    EXPECT_EQ(Find(withPreview, 2000, 4)->name, "Preview Thumbnail Offset");

    // Offsets that lead to no preview: 0, and 100000, which is beyond anything an APP1 segment
    // with its 16-bit length can hold. The read still succeeds and falls back to the thumbnail of
    // IFD1.
    for (uint32_t offset : {0u, 100000u}) {
        Result r = Read(JpegWith(ExifSegment(build(offset))));
        ASSERT_EQ(r.ok, 1) << r.error;
        EXPECT_EQ(r.thumbWidth, 16) << offset;
    }
}
