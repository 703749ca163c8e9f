// The GIF LZW coding as a unit: the three coders against the decoder, known code
// streams, and hostile code streams.

#include "codecs/gif_base.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "codecs/tests/codec_test_support.h"
#include "codecs/tests/decode_outcome_table.h"

using namespace QOR;
using CodecTest::BatchCost;
using CodecTest::CheckInChild;
using CodecTest::EncodeGifData;
using CodecTest::RandomBytes;

namespace {

// Decodes image data into lines of lineLength; every line as delivered.
std::vector<std::vector<BYTE>> Decode(const std::string& data, int lineLength, int maxLines = 1 << 30) {
    std::vector<std::vector<BYTE>> lines;
    CDataSource source;
    source.OpenMemory(data.data(), static_cast<int>(data.size()));
    CGIFBase base;
    base.DecodeLzw(source, lineLength, [&](const BYTE* pixels, int count) {
        EXPECT_LE(count, lineLength);
        lines.emplace_back(pixels, pixels + count);
        return static_cast<int>(lines.size()) >= maxLines ? -1 : 0;
    });
    return lines;
}

std::vector<BYTE> Joined(const std::vector<std::vector<BYTE>>& lines) {
    std::vector<BYTE> all;
    for (const auto& line : lines) all.insert(all.end(), line.begin(), line.end());
    return all;
}

// Image data holding the given codes, each with its own bit width, packed least
// significant bit first into one sub-block per 255 bytes.
std::string CodeStream(int minCodeSize, const std::vector<std::pair<int, int>>& codes, bool terminate = true) {
    std::string bytes;
    uint32_t accumulator = 0;
    int count = 0;
    for (auto [code, bits] : codes) {
        accumulator |= static_cast<uint32_t>(code) << count;
        count += bits;
        while (count >= 8) {
            bytes += static_cast<char>(accumulator & 0xFF);
            accumulator >>= 8;
            count -= 8;
        }
    }
    if (count > 0) bytes += static_cast<char>(accumulator & 0xFF);
    std::string data(1, static_cast<char>(minCodeSize));
    for (size_t i = 0; i < bytes.size(); i += 255) {
        const std::string block = bytes.substr(i, 255);
        data += static_cast<char>(block.size());
        data += block;
    }
    if (terminate) data += '\0';
    return data;
}

// Pictures the coders meet: noise, runs of random length, one colour, and steps.
std::vector<BYTE> Picture(const std::string& kind, int count, int bits, uint32_t seed) {
    const int values = bits == 1 ? 2 : 256;
    std::mt19937 rng(seed);
    std::vector<BYTE> pixels(static_cast<size_t>(count));
    if (kind == "noise") {
        for (BYTE& p : pixels) p = static_cast<BYTE>(rng() % values);
    } else if (kind == "runs") {
        for (size_t i = 0; i < pixels.size();) {
            const BYTE value = static_cast<BYTE>(rng() % values);
            for (size_t n = 1 + rng() % 300; n > 0 && i < pixels.size(); --n) pixels[i++] = value;
        }
    } else if (kind == "flat") {
        std::fill(pixels.begin(), pixels.end(), static_cast<BYTE>(values - 1));
    } else {
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<BYTE>((i / 7) % values);
    }
    return pixels;
}

}  // namespace

TEST(GifLzw, EveryCoderDecodesBackToThePixels) {
    struct Size {
        int width, height;
    };
    // Large enough for several full code tables, and odd widths for the bit rows.
    const Size sizes[] = {{1, 1}, {2, 2}, {9, 3}, {257, 131}, {1000, 61}};
    for (int coder : {0, 1, 2}) {
        for (int bits : {1, 8}) {
            for (const char* kind : {"noise", "runs", "flat", "steps"}) {
                for (const Size& size : sizes) {
                    const std::vector<BYTE> pixels = Picture(kind, size.width * size.height, bits, 7);
                    const std::string data = EncodeGifData(coder, pixels, size.width, size.height, bits);
                    const auto lines = Decode(data, size.width);
                    ASSERT_EQ(lines.size(), static_cast<size_t>(size.height))
                        << "coder " << coder << " bits " << bits << " " << kind << " " << size.width;
                    EXPECT_EQ(Joined(lines), pixels) << "coder " << coder << " bits " << bits << " " << kind << " "
                                                     << size.width << "x" << size.height;
                }
            }
        }
    }
}

TEST(GifLzw, PlainCoderWritesOneCodePerPixelAndWidensAfterTheThirdPixel) {
    // Codes 4 (clear), 1, 0, 1 at 3 bits, then 1 and 5 (end) at 4 bits: 20 bits,
    // packed from the lowest bit, in one sub-block of 3 bytes.
    const std::string data = EncodeGifData(0, {1, 0, 1, 1}, 2, 2, 1);
    EXPECT_EQ(data, std::string("\x02\x03\x0C\x12\x05\x00", 6));
}

TEST(GifLzw, RunAfterAClearGoesOutAsGrowingTableCodes) {
    // Ten pixels of 7 right after the clear: 7 and the codes for runs of 2, 3 and 4.
    const std::string data = EncodeGifData(2, std::vector<BYTE>(10, 7), 10, 1, 8);
    EXPECT_EQ(data, CodeStream(8, {{256, 9}, {7, 9}, {258, 9}, {259, 9}, {260, 9}, {257, 9}}));
    EXPECT_EQ(Joined(Decode(data, 10)), std::vector<BYTE>(10, 7));
}

TEST(GifLzw, LzwCoderCompressesRepeatsAndStaysWithinItsTable) {
    const std::vector<BYTE> flat(1000 * 1000, 3);
    const std::string data = EncodeGifData(1, flat, 1000, 1000, 8);
    // A string grows by one pixel per code: about 1414 codes of at most 12 bits.
    EXPECT_LT(data.size(), 2200u);
    EXPECT_EQ(Joined(Decode(data, 1000)), flat);
    // The bound on what data can decode to holds for this most compressed case.
    EXPECT_GE(CGIFBase::MaxDecodedPixels(data.size() - 2, 8), flat.size());
}

TEST(GifLzw, PixelReaderTakesTheLastPixelsOfABitRowFromTheTopBits) {
    const BYTE rows[2][2] = {{0xA5, 0x80}, {0x00, 0x7F}};
    const BYTE* pointers[2] = {rows[0], rows[1]};
    CGIFPixelReader reader(pointers, 9, 2, 1, nullptr);
    std::vector<int> pixels;
    for (int p; (p = reader.Next()) >= 0;) pixels.push_back(p);
    EXPECT_EQ(pixels, (std::vector<int>{1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// A code stream, the line length to decode it with, and the pixels it gives.
struct StreamCase {
    const char* name;
    std::string data;
    int lineLength;
    std::vector<BYTE> pixels;
};

TEST(GifLzw, DecoderReadsUnusualButValidStreams) {
    const StreamCase cases[] = {
        // Code 6 is the entry being made: the previous string plus its first pixel.
        {"code of the entry being made", CodeStream(2, {{4, 3}, {1, 3}, {6, 3}, {5, 3}}), 3, {1, 1, 1}},
        {"no clear code first", CodeStream(2, {{2, 3}, {3, 3}, {6, 3}, {5, 4}}), 4, {2, 3, 2, 3}},
        {"repeated clear codes", CodeStream(2, {{4, 3}, {4, 3}, {4, 3}, {1, 3}, {5, 3}}), 1, {1}},
        {"no end code", CodeStream(2, {{4, 3}, {2, 3}, {2, 3}, {2, 3}, {2, 4}}), 2, {2, 2, 2, 2}},
        {"clear in mid stream", CodeStream(2, {{4, 3}, {1, 3}, {2, 3}, {4, 3}, {3, 3}, {6, 3}, {5, 3}}), 5,
         {1, 2, 3, 3, 3}},
    };
    for (const StreamCase& c : cases) EXPECT_EQ(Joined(Decode(c.data, c.lineLength)), c.pixels) << c.name;
}

TEST(GifLzw, DecoderKeepsDecodingWithAFullTable) {
    // Codes for 4094 runs of 0 fill the table (slots 6 .. 4095), then the codes go
    // on at 12 bits without a clear: they are read, no entry is made.
    std::vector<std::pair<int, int>> codes{{4, 3}, {0, 3}};
    int bits = 3;
    for (int slot = 6; slot < 4096; ++slot) {
        codes.emplace_back(slot, bits);
        if (slot + 1 == (1 << bits) && bits < 12) ++bits;
    }
    codes.emplace_back(1, 12);
    codes.emplace_back(7, 12);
    codes.emplace_back(5, 12);
    const std::vector<BYTE> pixels = Joined(Decode(CodeStream(2, codes), 1000));
    size_t expected = 1;
    for (int slot = 6; slot < 4096; ++slot) expected += static_cast<size_t>(slot - 4);
    ASSERT_EQ(pixels.size(), expected + 1 + 3);
    EXPECT_EQ(std::vector<BYTE>(pixels.end() - 4, pixels.end()), (std::vector<BYTE>{1, 0, 0, 0}));
}

TEST(GifLzw, DecoderTurnsHostileStreamsIntoPixelsOrNothing) {
    const StreamCase cases[] = {
        {"minimum code size 1", std::string("\x01\x02\x4C\x01\x00", 5), 4, {}},
        {"minimum code size 10", std::string("\x0A\x02\x4C\x01\x00", 5), 4, {}},
        {"no data at all", std::string(), 4, {}},
        {"line length 0", CodeStream(2, {{4, 3}, {1, 3}, {5, 3}}), 0, {}},
        // A code far beyond the table is read as the entry being made.
        {"code beyond the table", CodeStream(2, {{4, 3}, {2, 3}, {7, 3}, {5, 3}}), 3, {2, 2, 2}},
        {"first code beyond the table", CodeStream(2, {{4, 3}, {7, 3}, {5, 3}}), 1, {0}},
        {"sub-block cut short", CodeStream(2, {{4, 3}, {1, 3}, {1, 3}, {1, 3}}, false).substr(0, 3), 4, {1}},
        // Pixel values of a 9-bit code size keep their low byte.
        {"code size 9", CodeStream(9, {{512, 10}, {300, 10}, {513, 10}}), 1, {300 & 0xFF}},
    };
    // In a child process, each held to the bound of a small hostile input.
    const BatchCost batch = CheckInChild(static_cast<int>(std::size(cases)), [&](int i) -> std::string {
        const StreamCase& c = cases[i];
        return Joined(Decode(c.data, c.lineLength)) == c.pixels ? "" : std::string(c.name) + ": other pixels";
    });
    EXPECT_BATCH_WELL(batch);
}

TEST(GifLzw, DecoderSurvivesRandomData) {
    // Whatever the bytes, decoding ends, delivers at most the lines asked for, and
    // stays inside its tables (the sanitizer build checks the last part).
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        std::vector<BYTE> noise = RandomBytes(64 + seed * 7, seed);
        noise[0] = static_cast<BYTE>(2 + seed % 8);
        const std::string data(noise.begin(), noise.end());
        const auto lines = Decode(data, 1 + static_cast<int>(seed % 40), 50);
        EXPECT_LE(lines.size(), 50u);
    }
}

TEST(GifLzw, DecoderStopsWhenTheLineStoreSaysSo) {
    const std::vector<BYTE> pixels = Picture("noise", 40 * 30, 8, 3);
    const auto lines = Decode(EncodeGifData(1, pixels, 40, 30, 8), 40, 5);
    EXPECT_EQ(lines.size(), 5u);
}
