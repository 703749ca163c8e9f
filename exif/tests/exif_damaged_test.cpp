// The Exif reader on damaged blocks: positions, counts and chains that point
// anywhere end in an error text or an empty value, never in a read outside the
// block, a hang or a huge allocation. Run under the sanitizers by make test.

#include <chrono>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/builtin_codecs.h"
#include "exif/exif_read.h"
#include "exif/tests/exif_test_support.h"
#include "image/qor_img.h"
#include "platform/tests/cost_in_child.h"

using namespace exif_test;
using namespace QOR::Testing;
using QOR::CExifRead;

namespace {

struct Outcome {
    int ok;
    std::string error;
    std::vector<std::string> cells;
};

Outcome ReadBytes(const Bytes& jpeg) {
    CExifRead reader(jpeg.data(), static_cast<int>(jpeg.size()));
    Outcome o;
    o.ok = reader.ReadFromJpeg();
    o.error = reader.GetErrorText();
    reader.GetEntries(o.cells);
    return o;
}

// The value cell of the first entry with the tag, or "(none)".
std::string ValueOf(const Outcome& o, int tag) {
    for (size_t i = 0; i + 4 < o.cells.size(); i += 5)
        if (o.cells[i + 1] == std::to_string(tag)) return o.cells[i + 4];
    return "(none)";
}

Bytes Jpeg(const Bytes& tiff) { return JpegWith(ExifSegment(tiff)); }

// A TIFF block with one IFD of the given entries.
Bytes OneIfd(bool motorola, std::vector<Entry> entries) {
    TiffBuilder t(motorola);
    t.AddIfd(std::move(entries), true);
    return t.Build();
}

// Sets the 4 bytes at position of tiff to value in the block's byte order.
void Poke32(Bytes& tiff, size_t position, uint32_t value, bool motorola) {
    TiffBuilder t(motorola);
    tiff.replace(position, 4, t.U32(value));
}

}  // namespace

TEST(ExifDamaged, TableOfDamagedBlocks) {
    const TiffBuilder ii(false), mm(true);
    struct Case {
        const char* what;
        Bytes jpeg;
        int ok;
        int tag;            // an entry to look at (0: none)
        const char* value;  // its value text
    };
    std::vector<Case> cases;

    Bytes farIfd0 = OneIfd(false, {ii.Short(274, {6})});
    Poke32(farIfd0, 4, 0xFFFFFFF0u, false);
    cases.push_back({"IFD0 offset past the block", Jpeg(farIfd0), 1, 274, "(none)"});

    Bytes manyEntries = OneIfd(true, {mm.Short(274, {6}), mm.Short(296, {2})});
    manyEntries[8] = '\xFF';
    manyEntries[9] = '\xFF';
    cases.push_back({"entry count 65535", Jpeg(manyEntries), 1, 274, "upper right"});

    Bytes selfLoop = OneIfd(false, {ii.Short(274, {3})});
    Poke32(selfLoop, 8 + 2 + 12, 8, false);
    cases.push_back({"next IFD is itself", Jpeg(selfLoop), 1, 274, "lower right"});

    {
        TiffBuilder t(true);
        t.AddIfd({t.Short(274, {8})}, true);
        t.AddIfd({t.Short(259, {6})}, true);
        Bytes loop = t.Build();
        // IFD1's next offset leads back to IFD0.
        Poke32(loop, 8 + 18 + 2 + 12, 8, true);
        cases.push_back({"two IFDs in a loop", Jpeg(loop), 1, 259, "6"});
    }
    cases.push_back({"ASCII count near 2^32", Jpeg(OneIfd(false, {ii.Raw(271, 2, 0xFFFFFFFFu, 0)})), 1, 271, "II*"});
    cases.push_back({"ASCII offset past the block", Jpeg(OneIfd(true, {mm.Raw(271, 2, 40, 0x7FFFFFF0u)})), 1, 271, ""});
    cases.push_back({"ASCII offset near 2^32", Jpeg(OneIfd(true, {mm.Raw(271, 2, 40, 0xFFFFFFFCu)})), 1, 271, ""});
    {
        // A text without its terminator at the very end of the block.
        Bytes tiff = OneIfd(false, {ii.Raw(271, 2, 10, 0)}) + "ENDLESS";
        Poke32(tiff, 8 + 2 + 8, static_cast<uint32_t>(tiff.size() - 7), false);
        cases.push_back({"string without an end", Jpeg(tiff), 1, 271, "ENDLESS"});
    }
    cases.push_back({"RATIONAL count 2^32-1", Jpeg(OneIfd(false, {ii.Raw(282, 5, 0xFFFFFFFFu, 0)})), 1, 282, "(some)"});
    cases.push_back({"RATIONAL past the block", Jpeg(OneIfd(true, {mm.Raw(33434, 5, 1, 0x10000)})), 1, 33434, ""});
    cases.push_back({"rational rows on a short", Jpeg(OneIfd(true, {mm.Short(33437, {9})})), 1, 33437, ""});
    cases.push_back({"UNDEFINED count 2^32-1", Jpeg(OneIfd(false, {ii.Raw(37500, 7, 0xFFFFFFFFu, 0)})), 1, 37500, "(some)"});
    cases.push_back({"BitsPerSample count 2^32-1", Jpeg(OneIfd(true, {mm.Raw(258, 3, 0xFFFFFFFFu, 0)})), 1, 258, "(some)"});
    cases.push_back({"UserComment count 2^32-1", Jpeg(OneIfd(false, {ii.Raw(37510, 7, 0xFFFFFFFFu, 0)})), 1, 37510, "(some)"});
    {
        Bytes tiff = OneIfd(false, {ii.Raw(37510, 7, 40, 0)}) + Bytes("UNICODE\0A\0B\0C", 14);
        Poke32(tiff, 8 + 2 + 8, static_cast<uint32_t>(tiff.size() - 14), false);
        cases.push_back({"UNICODE comment without an end", Jpeg(tiff), 1, 37510, "(some)"});
    }
    cases.push_back({"ExifOffset past the block", Jpeg(OneIfd(false, {ii.Raw(34665, 4, 1, 0x00FFFFFF)})), 1, 34665, "0xffffff"});
    cases.push_back({"ExifOffset wrapping to -1", Jpeg(OneIfd(true, {mm.Raw(34665, 4, 1, 0xFFFFFFF7u)})), 1, 34665, "0xfffffff7"});
    {
        TiffBuilder t(false);
        t.AddIfd({t.ToIfd(34665, 1)}, true);
        t.AddIfd({t.Raw(40965, 4, 1, 0x7FFFFFFF), t.Raw(34665, 4, 1, 0xFFFF), t.Short(41495, {2})}, false);
        cases.push_back({"sub-IFD moved outside by its own ExifOffset", Jpeg(t.Build()), 1, 40965, "[127.255.255.255]"});
    }
    {
        TiffBuilder t(true);
        Bytes note = Bytes("QVC\0\0\0", 6) + t.U16(2) + t.U16(8) + t.U16(2) + t.U32(0xFFFFFF00u) + t.U32(0);
        t.AddIfd({t.Undefined(37500, note)}, true);
        Bytes tiff = t.Build();
        // The note's count reaches past the block.
        Poke32(tiff, 8 + 2 + 4, 0x7FFFFFF0u, true);
        cases.push_back({"maker note longer than the block", Jpeg(tiff), 1, 37500, "(some)"});
    }
    {
        TiffBuilder t(false);
        t.AddIfd({t.Short(274, {1})}, true);
        t.AddIfd({t.Long(256, {20000}), t.Long(257, {20000}), t.Short(262, {2}), t.Long(273, {8}),
                  t.Long(279, {1200000000u})},
                 true);
        cases.push_back({"RGB thumbnail larger than the data", Jpeg(t.Build()), 0, 274, "upper left"});
    }
    {
        TiffBuilder t(false);
        t.AddIfd({t.Short(274, {1})}, true);
        t.AddIfd({t.Long(256, {65536}), t.Long(257, {65536}), t.Short(262, {2}), t.Long(273, {8}), t.Long(279, {0})},
                 true);
        cases.push_back({"RGB thumbnail size overflowing 32 bits", Jpeg(t.Build()), 1, 274, "upper left"});
    }
    cases.push_back({"JPEG thumbnail past the data", Jpeg(OneIfd(false, {ii.Raw(513, 4, 1, 0x7FFFFF00)})), 1, 513, "2147483392"});

    for (const Case& c : cases) {
        // Each read in a child of its own, its cost measured there; the child
        // reports the value text of the entry looked at.
        const ChildCost cost = CostInChildWithin([&](ChildReport& report) {
            const Outcome o = ReadBytes(c.jpeg);
            report.code = o.ok;
            report.SetText(c.tag == 0 ? o.error : ValueOf(o, c.tag));
        }, 1.0, 100);
        ASSERT_TRUE(cost.finished) << c.what << ": " << cost.Describe();
        EXPECT_CHEAP(cost, 1.0, 100) << c.what;
        EXPECT_EQ(cost.report.code, c.ok) << c.what << ": " << cost.report.text;
        if (c.tag == 0) continue;
        const std::string value = cost.report.text;
        if (std::string(c.value) == "(some)")
            EXPECT_NE(value, "(none)") << c.what;
        else
            EXPECT_EQ(value, c.value) << c.what;
    }
}

TEST(ExifDamaged, LongMainChainIsCut) {
    TiffBuilder t(false);
    for (int i = 0; i < 300; ++i) t.AddIfd({t.Short(274, {1})}, true);
    const Outcome o = ReadBytes(Jpeg(t.Build()));
    ASSERT_EQ(o.ok, 1);
    EXPECT_EQ(o.cells.size(), 5u * CExifRead::kMaxChainedIfds);
    EXPECT_EQ(o.cells[o.cells.size() - 5], std::to_string(CExifRead::kMaxChainedIfds - 1));
}

TEST(ExifDamaged, LongTextsAreCut) {
    const TiffBuilder mm(true);
    const Outcome o = ReadBytes(Jpeg(OneIfd(true, {mm.Ascii(270, std::string(5000, 'a')),
                                                   mm.Short(258, std::vector<uint32_t>(1000, 16))})));
    ASSERT_EQ(o.ok, 1);
    EXPECT_EQ(ValueOf(o, 270), std::string(CExifRead::kMaxTextLength, 'a'));
    const std::string bits = ValueOf(o, 258);
    EXPECT_LE(bits.size(), static_cast<size_t>(CExifRead::kMaxTextLength));
    EXPECT_EQ(bits.substr(0, 8), "16,16,16");
}

namespace {

// Blocks that use every walk: both byte orders, the Exif and interoperability
// IFDs, an RGB thumbnail, a user comment and a maker note.
std::vector<Bytes> RichBlocks() {
    std::vector<Bytes> bases;
    for (bool motorola : {false, true}) {
        auto build = [motorola](uint32_t noteAt) {
            TiffBuilder t(motorola);
            TiffBuilder m(true);
            const Bytes note = MakerNote("QVC", {m.Short(25, {1}), m.Ascii(12290, "Fine quality"), m.Long(4, {0})},
                                         noteAt);
            t.AddIfd({t.Ascii(271, "Maker"), t.Short(274, {6}), t.Rational(282, {{72, 1}}), t.ToIfd(34665, 2),
                      t.Short(258, {8, 8, 8})},
                     true);
            t.AddIfd({t.Long(256, {2}), t.Long(257, {2}), t.Short(262, {2}), t.ToBlob(273, 0), t.Long(279, {12})},
                     true);
            t.AddIfd({t.Undefined(37510, Bytes("ASCII\0\0\0comment", 15)), t.Undefined(37500, note),
                      t.Undefined(36864, "0230"), t.ToIfd(40965, 3), t.Short(34855, {100, 200})},
                     false);
            t.AddIfd({t.Ascii(1, "R98"), t.Undefined(2, "0100")}, false);
            t.AddBlob(Bytes(12, '\x40'));
            return t.Build();
        };
        const Bytes draft = build(0);
        bases.push_back(Jpeg(build(static_cast<uint32_t>(draft.find(Bytes("QVC\0\0\0", 6))))));
    }
    return bases;
}

// Runs reads in a child, which reports how many succeeded and the slowest
// read's time in microseconds; measured again while over seconds.
ChildCost CostOfReads(const std::vector<Bytes>& streams, double seconds) {
    return CostInChildWithin([&](ChildReport& report) {
        QOR::RegisterBuiltInCodecs();
        // Processor time of this thread, so a loaded machine does not make a read look slow.
        const auto now = [] {
            timespec t{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
        };
        const auto timed = [&](const Bytes& stream, int64_t* took) {
            const int64_t start = now();
            const int ok = ReadBytes(stream).ok;
            *took = now() - start;
            return ok;
        };
        // A read that looks slow is timed once more: the first read to reach a
        // decoder may pay for a one-time set-up of the process (the screen
        // surface a metafile is first drawn on), which is no cost of the data.
        int64_t slowest = 0;
        for (const Bytes& stream : streams) {
            int64_t took = 0;
            report.values[0] += timed(stream, &took);
            if (took > 5000) {
                int64_t again = 0;
                timed(stream, &again);
                took = std::min(took, again);
            }
            slowest = std::max(slowest, took);
        }
        report.values[1] = slowest;
    }, seconds, 100);
}

}  // namespace

// The APP1 length field set to every length below the real one: every value,
// IFD and entry in turn straddles the end of the block.
TEST(ExifDamaged, EveryShorterBlockLength) {
    for (const Bytes& base : RichBlocks()) {
        ASSERT_EQ(ReadBytes(base).ok, 1);
        const size_t length = (static_cast<unsigned char>(base[4]) << 8) | static_cast<unsigned char>(base[5]);
        std::vector<Bytes> cuts;
        for (size_t shorter = 0; shorter < length; ++shorter) {
            Bytes cut = base;
            cut[4] = static_cast<char>(shorter >> 8);
            cut[5] = static_cast<char>(shorter & 0xFF);
            cuts.push_back(cut);
        }
        // Lengths below 16 cannot hold a TIFF header and fail; the rest succeed.
        const ChildCost cost = CostOfReads(cuts, 1.0);
        ASSERT_TRUE(cost.finished) << cost.Describe();
        EXPECT_CHEAP(cost, 1.0, 100);
        EXPECT_EQ(cost.report.values[0], static_cast<int64_t>(length) - 16);
    }
}

// Thousands of damaged copies of those blocks: each read ends, quickly and
// small, with or without an error.
TEST(ExifDamaged, SeededMutations) {
    std::mt19937 random(20261214);
    std::vector<Bytes> mutations;
    for (const Bytes& base : RichBlocks()) {
        ASSERT_EQ(ReadBytes(base).ok, 1);
        for (int round = 0; round < 4000; ++round) {
            Bytes mutated = base;
            const int changes = 1 + static_cast<int>(random() % 8);
            for (int i = 0; i < changes; ++i) {
                // Past the SOI, the marker and the length field.
                const size_t at = 6 + random() % (mutated.size() - 6);
                switch (random() % 4) {
                    case 0: mutated[at] = '\0'; break;
                    case 1: mutated[at] = '\xFF'; break;
                    case 2: mutated[at] = static_cast<char>(random()); break;
                    default: mutated[at] ^= static_cast<char>(1u << (random() % 8)); break;
                }
            }
            if (random() % 8 == 0) mutated.resize(4 + random() % (mutated.size() - 4));
            mutations.push_back(mutated);
        }
    }
    const ChildCost cost = CostOfReads(mutations, 4.0);
    ASSERT_TRUE(cost.finished) << cost.Describe();
    // 8000 reads together within a few seconds and 100 MB, none above 50 ms.
    EXPECT_CHEAP(cost, 4.0, 100);
    EXPECT_GT(cost.report.values[0], 0);
    EXPECT_LT(cost.report.values[1], SecondsBound(0.05) * 1e6) << "slowest read in microseconds";
}

namespace {

// A Motorola TIFF part of a given length, zero-filled, to be laid out by hand.
class RawTiff {
public:
    explicit RawTiff(size_t length, uint32_t ifd0) : bytes_(length, '\0') {
        bytes_.replace(0, 4, Bytes("MM\0*", 4));
        Put32(4, ifd0);
    }
    void Put16(size_t at, uint32_t v) {
        bytes_[at] = static_cast<char>(v >> 8);
        bytes_[at + 1] = static_cast<char>(v);
    }
    void Put32(size_t at, uint32_t v) {
        Put16(at, v >> 16);
        Put16(at + 2, v & 0xFFFF);
    }
    void PutEntry(size_t at, uint16_t tag, uint16_t type, uint32_t count, uint32_t word) {
        Put16(at, tag);
        Put16(at + 2, type);
        Put32(at + 4, count);
        Put32(at + 8, word);
    }
    void PutText(size_t at, const Bytes& text) { bytes_.replace(at, text.size(), text); }
    const Bytes& Get() const { return bytes_; }

private:
    Bytes bytes_;
};

// The largest TIFF part an APP1 segment holds.
constexpr size_t kLargestTiff = 65535 - 8;

// ifds chained IFDs of 5000 UNDEFINED entries each, every value the same 60 KB
// of the block. IFD i starts 12 bytes after IFD i - 1, so each shares the
// entries of the one before: an entry's value offset, 5000, doubles as the
// entry count of the next IFD.
Bytes OverlappingIfds(int ifds) {
    constexpr uint32_t kEntries = 5000, kFirst = 16;
    RawTiff t(kLargestTiff, kFirst);
    t.Put16(kFirst, kEntries);
    for (uint32_t i = 0; i < kEntries + ifds; ++i) t.PutEntry(kFirst + 2 + 12 * i, 270, 7, 65000, kEntries);
    for (int i = 0; i < ifds; ++i) {
        const uint32_t start = kFirst + 12 * i;
        t.Put32(start + 2 + 12 * kEntries, i + 1 < ifds ? start + 12 : 0);
    }
    return Jpeg(t.Get());
}

// 1000 UserComments, each the same 50 KB of UTF-16 text.
Bytes SharedUnicodeComments() {
    constexpr uint32_t kEntries = 1000, kComment = 8 + 2 + 12 * kEntries + 4;
    RawTiff t(kLargestTiff, 8);
    t.Put16(8, kEntries);
    for (uint32_t i = 0; i < kEntries; ++i) t.PutEntry(10 + 12 * i, 37510, 7, 65000, kComment);
    t.PutText(kComment, Bytes("UNICODE\0", 8));
    for (size_t at = kComment + 8; at + 1 < kLargestTiff; at += 2) t.Put16(at, 0x4E2D);
    return Jpeg(t.Get());
}

// 5000 maker notes over the same type-2 note, whose own IFD is the IFD that
// holds those 5000 entries.
Bytes NestedMakerNotes() {
    constexpr uint32_t kEntries = 5000, kNote = 8, kIfd = kNote + 6;
    RawTiff t(kLargestTiff, kIfd);
    t.PutText(kNote, Bytes("QVC\0\0\0", 6));
    t.Put16(kIfd, kEntries);
    for (uint32_t i = 0; i < kEntries; ++i) t.PutEntry(kIfd + 2 + 12 * i, 37500, 7, 65000, kNote);
    return Jpeg(t.Get());
}

}  // namespace

// Blocks of 64 KB whose entries and IFDs all reuse the same bytes: the read
// ends within about a second and 100 MB, with what it read until then.
TEST(ExifDamaged, BlocksThatReuseTheirBytesStayCheap) {
    const struct {
        const char* what;
        Bytes jpeg;
    } cases[] = {
        {"5000 entries over the same 60 KB", OverlappingIfds(1)},
        {"4 chained IFDs of them", OverlappingIfds(4)},
        {"64 chained IFDs of them", OverlappingIfds(64)},
        {"1000 UNICODE comments over the same 50 KB", SharedUnicodeComments()},
        {"5000 maker notes reading each other", NestedMakerNotes()},
    };
    for (const auto& c : cases) {
        const ChildCost cost = CostInChildWithin(
            [&](ChildReport& report) {
                CExifRead reader(c.jpeg.data(), static_cast<int>(c.jpeg.size()));
                report.code = reader.ReadFromJpeg();
                report.SetText(reader.GetErrorText());
                report.values[0] = static_cast<int64_t>(reader.GetEntryList().size());
            }, 1.0, 100,
            std::chrono::seconds(20), 2000);
        EXPECT_TRUE(cost.finished) << c.what << ": " << cost.Describe();
        EXPECT_CHEAP(cost, 1.0, 100) << c.what;
        EXPECT_EQ(cost.report.code, 1) << c.what << ": " << cost.Describe();
        EXPECT_GT(cost.report.values[0], 0) << c.what;
    }
}
