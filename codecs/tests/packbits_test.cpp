// PackBits: the writer's exact codes, decoding back (bytes, and the units and strides
// of PSD and PICT rows), and a sink that refuses.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codecs/packbits.h"
#include "codecs/tests/codec_test_support.h"
#include "image/data_source.h"

using namespace QOR;
using namespace QOR::CodecTest;

namespace {

// Codes one row into a fresh vector. The tests below use it both for exact codes and as the source
// of input for the decoders.
std::vector<BYTE> Encode(const std::vector<BYTE>& row) {
    std::vector<BYTE> out;
    PackBitsEncodeRow(row.data(), row.size(), out);
    return out;
}

std::vector<BYTE> Repeat(BYTE value, size_t count) { return std::vector<BYTE>(count, value); }

// Neighbouring bytes always differ, even where the value wraps from 255 to 0, so such a row
// contains no runs and is coded as literals only.
std::vector<BYTE> Ascending(size_t count) {
    std::vector<BYTE> row(count);
    for (size_t i = 0; i < count; ++i) row[i] = static_cast<BYTE>(i);
    return row;
}

}  // namespace

TEST(PackBits, WritesTheShortestCodesOfEachRow) {
    // A literal's header is its length less one and a literal holds at most 128 bytes. The 200
    // bytes therefore split into 128 with header 127 and 72 with header 71.
    std::vector<BYTE> literal200 = {127};
    const std::vector<BYTE> first128 = Ascending(128);
    literal200.insert(literal200.end(), first128.begin(), first128.end());
    literal200.push_back(71);
    for (size_t i = 128; i < 200; ++i) literal200.push_back(static_cast<BYTE>(i));
    // A run's header is 257 less its length: 4 copies give 253, 2 give 255, and the limit of 128
    // gives 129. A run of 300 is split into 128 + 128 + 44, the last with header 213. Joining 1,
    // 2, 2, 3 into one literal takes 5 bytes, where three separate codes would take 6.
    const struct {
        const char* name;
        std::vector<BYTE> row, code;
    } cases[] = {
        {"run of four", {0, 0, 0, 0}, {253, 0}},
        {"literal of three", {1, 2, 3}, {2, 1, 2, 3}},
        {"run of 300", Repeat(7, 300), {129, 7, 129, 7, 213, 7}},
        {"a run of two between literals joins them", {1, 2, 2, 3}, {3, 1, 2, 2, 3}},
        {"200 different bytes", Ascending(200), literal200},
        {"run of two alone", {5, 5}, {255, 5}},
        {"run, then literal", {9, 9, 9, 1}, {254, 9, 0, 1}},
        {"empty row", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Encode(c.row), c.code) << c.name;
}

TEST(PackBits, RandomRowsDecodeToThemselves) {
    std::mt19937 rng(7);
    for (int n = 0; n < 300; ++n) {
        // Lengths run from 0 to 699, so empty rows are tried too.
        std::vector<BYTE> row(rng() % 700);
        // Runs of random lengths between literals.
        for (size_t i = 0; i < row.size();) {
            // About one run in three may reach 200, past the 128 that one code can hold, so split
            // runs are covered. The rest are 1 to 3 long, around the point where a run is worth
            // its own code.
            const size_t run = 1 + rng() % (rng() % 3 == 0 ? 200 : 3);
            const BYTE v = static_cast<BYTE>(rng() % 4);
            for (size_t k = 0; k < run && i < row.size(); ++k) row[i++] = v;
        }
        const std::vector<BYTE> code = Encode(row);
        // One extra byte serves as a guard. The row's values are only 0 to 3, so a stray write
        // cannot pass for 0xEE.
        std::vector<BYTE> back(row.size() + 1, 0xEE);
        size_t produced = 0;
        // The return value counts code bytes consumed, while produced counts bytes written; both
        // must come out exact.
        EXPECT_EQ(PackBitsDecodeRow(code.data(), code.size(), back.data(), row.size(), &produced), code.size());
        EXPECT_EQ(produced, row.size());
        EXPECT_TRUE(std::equal(row.begin(), row.end(), back.begin()));
        EXPECT_EQ(back[row.size()], 0xEE) << "written past the row";
    }
}

TEST(PackBits, DecodingStopsAtTheEndOfEitherSide) {
    const std::vector<BYTE> code = {253, 7, 2, 1, 2};  // a run of 4, a literal cut short
    std::vector<BYTE> out(10, 0);
    size_t produced = 0;
    // The run gives four sevens. Header 2 announces three bytes but two are left, so those are
    // copied, giving 6 bytes out with all 5 bytes of input used.
    EXPECT_EQ(PackBitsDecodeRow(code.data(), code.size(), out.data(), out.size(), &produced), code.size());
    EXPECT_EQ(produced, 6u);
    EXPECT_EQ(std::vector<BYTE>(out.begin(), out.begin() + 6), (std::vector<BYTE>{7, 7, 7, 7, 1, 2}));
    // With room for two, the run is cut short but its header and value both count as consumed,
    // hence 2; the literal after it is not begun.
    EXPECT_EQ(PackBitsDecodeRow(code.data(), code.size(), out.data(), 2, &produced), 2u);
    EXPECT_EQ(produced, 2u);
    const std::vector<BYTE> noOp = {128, 0, 9};
    // Header 128 codes nothing and is skipped, then header 0 copies the single byte 9. All three
    // input bytes are used although the output has room for only one.
    EXPECT_EQ(PackBitsDecodeRow(noOp.data(), noOp.size(), out.data(), 1, &produced), 3u);
    EXPECT_EQ(out[0], 9);
}

// Unlike the row decoder above, which cuts a code short, this one refuses a code that does not fit
// and writes none of it. What earlier codes produced stays and is counted.
TEST(PackBits, UnitsRefuseOverrunsAsPsdAndPictRowsDo) {
    // The literals are split so that a hex escape does not swallow the letters after it, and
    // lengths are given because some inputs contain zero bytes. 0xF9 means 8 copies and just fits,
    // while 0xF8 means 9 and is refused. In the literal past the row, "ab" leaves room for one
    // unit, so "cd" is dropped whole.
    const struct {
        const char* name;
        std::string in;
        int outUnits;
        bool ok;
        std::string out;  // the units written
    } cases[] = {
        {"literal", std::string("\x02" "abc", 4), 8, true, "abc"},
        {"repeat", std::string("\xFE" "x", 2), 8, true, "xxx"},
        {"-128 is nothing", std::string("\x80\x00" "q", 3), 8, true, "q"},
        {"exactly the row", std::string("\xF9" "z", 2), 8, true, "zzzzzzzz"},
        {"repeat past the row", std::string("\xF8" "z", 2), 8, false, ""},
        {"literal past the row", std::string("\x01" "ab" "\x01" "cd", 6), 3, false, "ab"},
        {"literal past the input", std::string("\x05" "ab", 3), 8, false, ""},
        {"repeat without its byte", std::string("\x00" "a" "\xFE", 3), 8, false, "a"},
        {"empty", "", 8, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer is longer than any row in the table, so the byte just past the row can be
        // checked for an overrun.
        std::vector<BYTE> out(16, '.');
        const PackBitsDecoded decoded = PackBitsDecodeUnits(reinterpret_cast<const BYTE*>(c.in.data()), c.in.size(),
                                                           out.data(), static_cast<size_t>(c.outUnits), 1, 1, false);
        EXPECT_EQ(decoded.fitted, c.ok);
        EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(decoded.produced)), c.out);
        EXPECT_EQ(out[static_cast<size_t>(c.outUnits)], '.');
    }
}

TEST(PackBits, UnitsRoundTripAndLandOnTheirStride) {
    std::mt19937 rng(7);
    for (int n = 0; n < 200; ++n) {
        std::vector<BYTE> row(1 + rng() % 300);
        // Runs of random length, so that repeats and literals both occur.
        for (size_t i = 0; i < row.size();) {
            // The run is clipped to what is left of the row, as fill_n does no bounds check of its
            // own.
            const size_t run = std::min<size_t>(row.size() - i, 1 + rng() % (rng() % 2 ? 3 : 200));
            std::fill_n(row.begin() + static_cast<std::ptrdiff_t>(i), run, static_cast<BYTE>(rng() % 4));
            i += run;
        }
        const std::vector<BYTE> packed = Encode(row);
        // The worst case is one header for each begun 128 bytes: a row of 300 may grow to at most
        // 303.
        EXPECT_LE(packed.size(), row.size() + (row.size() + 127) / 128);
        // Three bytes per unit leave room for stride 3 from offset 1, as for one channel of
        // interleaved pixels. The last unit lands at 3 * size - 2, inside the buffer.
        std::vector<BYTE> out(row.size() * 3);
        const PackBitsDecoded decoded =
            PackBitsDecodeUnits(packed.data(), packed.size(), out.data() + 1, row.size(), 3, 1, false);
        ASSERT_TRUE(decoded.fitted);
        ASSERT_EQ(decoded.produced, row.size());
        for (size_t i = 0; i < row.size(); ++i) ASSERT_EQ(out[1 + 3 * i], row[i]) << i;
    }
    // Two-byte units (16-bit pixels): a repeat copies the pair.
    const std::string in("\xFE\x12\x34\x00\xAB\xCD", 6);
    std::vector<BYTE> out(8);
    // 0xFE repeats the pair 12 34 three times and 0x00 copies the one pair AB CD. Lengths count
    // units, not bytes, so four units fill the 8 bytes.
    ASSERT_TRUE(PackBitsDecodeUnits(reinterpret_cast<const BYTE*>(in.data()), 6, out.data(), 4, 2, 2, false).fitted);
    EXPECT_EQ(out, (std::vector<BYTE>{0x12, 0x34, 0x12, 0x34, 0x12, 0x34, 0xAB, 0xCD}));
}

TEST(PackBits, WriterCodesRowsApartAndReportsARefusedWrite) {
    // Four equal bytes taken as two rows of two. Coded across the row boundary they would be 253,
    // 5; coded apart they give 255, 5 twice.
    const BYTE rows[] = {5, 5, 5, 5};
    std::vector<char> block(64);
    CDataSource sink;
    ASSERT_TRUE(sink.OpenMemoryForWrite(block.data(), static_cast<int>(block.size())));
    CPackBitsWriter(rows, 4, 2, &sink).Compress();
    EXPECT_EQ(std::vector<BYTE>(block.begin(), block.begin() + sink.GetSize()), (std::vector<BYTE>{255, 5, 255, 5}));

    // A row longer than the buffer goes out in pieces, coded as one row.
    const std::vector<BYTE> wide = Ascending(250000);
    // Without runs, the 250000 bytes need 1954 literal headers, 251954 bytes in all, so the target
    // is large enough.
    std::vector<char> big(300000);
    CDataSource bigSink;
    ASSERT_TRUE(bigSink.OpenMemoryForWrite(big.data(), static_cast<int>(big.size())));
    CPackBitsWriter(wide.data(), static_cast<int>(wide.size()), static_cast<int>(wide.size()), &bigSink).Compress();
    // Coding the whole row at once gives the reference: a literal broken off where a piece ends
    // would shift the headers and change the bytes.
    const std::vector<BYTE> expected = Encode(wide);
    ASSERT_EQ(bigSink.GetSize(), static_cast<int>(expected.size()));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), reinterpret_cast<const BYTE*>(big.data())));

    // The two rows need four bytes of code, one more than this target holds.
    std::vector<char> tiny(3);
    CDataSource full;
    ASSERT_TRUE(full.OpenMemoryForWrite(tiny.data(), static_cast<int>(tiny.size())));
    const Outcome outcome = OutcomeOf([&] { CPackBitsWriter(rows, 4, 2, &full).Compress(); });
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.text, "Can't write to datasource!");
}
