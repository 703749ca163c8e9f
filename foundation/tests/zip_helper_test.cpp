/*
 * Verifies compression and decompression of byte arrays, files and streams in zlib format. Samples
 * of different sizes and compressibility are sent round trip, and exchanged with Python's zlib so
 * that a mistake shared by both directions cannot hide. The remaining tests cover failures:
 * damaged or cut streams, missing or identical files, unwritable destinations and oversized output
 * must raise the expected message, with existing destinations kept where an unzip fails. The last
 * test bounds the peak memory of a large unzip.
 */
#include "foundation/zip_helper.h"

#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "foundation/encoder.h"
#include "foundation/tests/test_helpers.h"
#include "platform/tests/cost_in_child.h"
#include "platform/tests/outside_tools.h"
#include "platform/tests/scratch_folder.h"

using namespace QOR;
using namespace QOR::Testing;

namespace {

using Bytes = CArraySimple<unsigned char>;


// Samples that compress well, not at all, and everything between.
std::vector<std::string> Samples() {
    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string noise(100000, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    std::string text;
    while (text.size() < 50000) text += "a picture of a gallery, line " + std::to_string(text.size()) + "\n";
    // Other tests pick samples by position, [4] for the text and [5] for the noise, so add new
    // ones at the end. The lengths 4095 to 4097 straddle a power of two, where chunked processing
    // tends to go wrong.
    return {"x", std::string(4095, 'a'), std::string(4096, '\0'), std::string(4097, 'b'), text, noise,
            std::string(1 << 20, '\0')};
}

std::string Zipped(const std::string& bytes) { return TextOf(CQOREncoder().ZipBytes(BytesOf(bytes))); }

// Runs Python's zlib module over every file "<name>.plain" of folder, writing its
// compression to "<name>.theirs", and over every "<name>.ours", writing its
// decompression to "<name>.back". One interpreter start for all samples.
void PythonZlib(const std::string& folder) {
    // The shell sees the program in single quotes and Python sees the folder in double quotes, so
    // the folder's path may contain neither. rsplit cuts only the last extension: "0.plain"
    // becomes "0.theirs".
    std::system(("python3 -c 'import glob, zlib\n"
                 "def convert(pattern, ext, op):\n"
                 "    for f in glob.glob(pattern):\n"
                 "        open(f.rsplit(\".\", 1)[0] + ext, \"wb\").write(op(open(f, \"rb\").read()))\n"
                 "convert(\"" + folder + "/*.plain\", \".theirs\", zlib.compress)\n"
                 "convert(\"" + folder + "/*.ours\", \".back\", zlib.decompress)'")
                    .c_str());
}

}  // namespace

TEST(ZipHelper, BytesRoundTripAsZlibStreams) {
    for (const std::string& sample : Samples()) {
        SCOPED_TRACE(sample.size());
        std::string zipped = Zipped(sample);
        // A zlib stream has at least a 2-byte header and a 4-byte checksum.
        ASSERT_GE(zipped.size(), 6u);
        EXPECT_EQ(static_cast<unsigned char>(zipped[0]), 0x78);  // deflate, window bits 15
        // The format requires the two header bytes, read as one big-endian number, to be a
        // multiple of 31: 0x78 0x9C is 30876, or 31 * 996.
        EXPECT_EQ((static_cast<unsigned char>(zipped[0]) * 256 + static_cast<unsigned char>(zipped[1])) % 31, 0);
        EXPECT_EQ(TextOf(CQOREncoder().UnzipBytes(BytesOf(zipped))), sample);
    }
}

TEST(ZipHelper, AgreesWithPythonZlibBothWays) {
    if (!HaveTool("python3")) GTEST_SKIP() << "python3 is not installed";
    ScratchFolder dir;
    const std::vector<std::string> samples = Samples();
    for (size_t i = 0; i < samples.size(); ++i) {
        const std::string name = dir / std::to_string(i);
        dir.Write(std::to_string(i) + ".plain", samples[i]);
        CQOREncoder().ZipFile(name + ".plain", name + ".ours");
    }
    // Has to run between the loops: it needs every .plain and .ours file, and makes the .back and
    // .theirs files that are read next.
    PythonZlib(dir.Path());
    for (size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(samples[i].size());
        const std::string name = dir / std::to_string(i);
        EXPECT_EQ(ScratchFolder::Read(name + ".back"), samples[i]);
        EXPECT_EQ(TextOf(CQOREncoder().UnzipBytes(BytesOf(ScratchFolder::Read(name + ".theirs")))), samples[i]);
        CQOREncoder().UnzipFile(name + ".theirs", name + ".mine");
        EXPECT_EQ(ScratchFolder::Read(name + ".mine"), samples[i]);
    }
}

// Empty input is neither an error nor an empty stream: the call returns without touching the
// output, and ZipBytes gives an empty array, without even a header.
TEST(ZipHelper, EmptyInputLeavesTheOutputAlone) {
    Bytes out = BytesOf("kept");
    CQOREncoder().ZipBytesInto(Bytes(), out);
    EXPECT_EQ(TextOf(out), "kept");
    CQOREncoder().UnzipBytesInto(Bytes(), out);
    EXPECT_EQ(TextOf(out), "kept");
    EXPECT_EQ(CQOREncoder().ZipBytes(Bytes()).GetSize(), 0);
}

// Damaged streams: each fails with the pump's message and leaves out as it was.
TEST(ZipHelper, DamagedStreamsFail) {
    const std::string sample = Samples()[4];
    const std::string good = Zipped(sample);
    // XOR with 0x55 changes four bits, so the byte is sure to differ. At position 0 it turns 0x78
    // into 0x2D, whose low four bits no longer name the deflate method.
    auto flipped = [&](size_t at) {
        std::string s = good;
        s[at] = static_cast<char>(s[at] ^ 0x55);
        return s;
    };
    struct Case {
        const char* what;
        std::string stream;
    } cases[] = {
        {"no zlib data", "plain text, not compressed"},
        {"bad header", flipped(0)},
        {"bad check bits", flipped(1)},
        {"damaged deflate data", flipped(good.size() / 2)},
        {"bad checksum", flipped(good.size() - 1)},
        {"header only", good.substr(0, 2)},
        {"cut in the deflate data", good.substr(0, good.size() / 2)},
        {"cut in the checksum", good.substr(0, good.size() - 2)},
        {"checksum missing", good.substr(0, good.size() - 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes out = BytesOf("kept");
        EXPECT_EQ(MessageOf([&] { CQOREncoder().UnzipBytesInto(BytesOf(c.stream), out); }), "Can't unzip stream!");
        EXPECT_EQ(TextOf(out), "kept");
    }
}

TEST(ZipHelper, FileErrors) {
    ScratchFolder dir;
    std::string target = dir.Write("target", "old");
    const std::string missing = dir / "missing";
    // The missing source is noticed before the destination is opened for writing, which is why
    // target still holds its old contents after both calls.
    EXPECT_EQ(MessageOf([&] { CQOREncoder().ZipFile(missing, target); }), "File '" + missing + "' does not exist!");
    EXPECT_EQ(MessageOf([&] { CQOREncoder().UnzipFile(missing, target); }), "File '" + missing + "' does not exist!");
    EXPECT_EQ(ScratchFolder::Read(target), "old");

    std::string notZlib = dir.Write("plain.txt", "not compressed");
    EXPECT_EQ(MessageOf([&] { CQOREncoder().UnzipFile(notZlib, dir / "out"); }), "Can't unzip stream!");
}

TEST(ZipHelper, StreamPumps) {
    std::istringstream in("stream contents");
    // Readable and writable, as the first pump fills it and the second drains it.
    std::stringstream zipped;
    CZipHelper().ZipStream(in, zipped);
    std::ostringstream out;
    CZipHelper().UnzipStream(zipped, out);
    EXPECT_EQ(out.str(), "stream contents");
}

// Zipping or unzipping a file onto itself would destroy it.
TEST(ZipHelper, SameSourceAndDestinationIsRefused) {
    ScratchFolder dir;
    const std::string plain = dir.Write("plain", "the only copy");
    const std::string zipped = dir.Write("zipped", Zipped("the only copy"));
    // Together with the "/./" path below, the links give one file several names, so comparing path
    // texts would not be enough to recognize it.
    std::filesystem::create_symlink(plain, dir / "link");
    std::filesystem::create_hard_link(zipped, dir / "hard");
    struct Case {
        bool zip;
        std::string source, destination;
    } cases[] = {
        {true, plain, plain}, {true, plain, dir / "link"}, {true, dir.Path() + "/./plain", plain},
        {false, zipped, zipped}, {false, zipped, dir / "hard"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        EXPECT_EQ(MessageOf([&] {
                      if (c.zip) CQOREncoder().ZipFile(c.source, c.destination);
                      else CQOREncoder().UnzipFile(c.source, c.destination);
                  }),
                  "Source and destination are the same file: '" + c.destination + "'!");
    }
    EXPECT_EQ(ScratchFolder::Read(plain), "the only copy");
    // Compressing the same bytes again gives the same stream, so the expected contents can simply
    // be recomputed.
    EXPECT_EQ(ScratchFolder::Read(zipped), Zipped("the only copy"));
}

// A destination that cannot be created or written ends the operation with an error.
TEST(ZipHelper, UnwritableDestinationRaises) {
    ScratchFolder dir;
    const std::string plain = dir.Write("plain", Samples()[4]);
    const std::string zipped = dir.Write("zipped", Zipped(Samples()[4]));
    std::filesystem::create_directory(dir / "folder");
    // One target has no parent folder and the other is itself a folder, so neither can be opened
    // as a file.
    std::vector<std::string> targets = {dir / "missing/out", dir / "folder"};
    if (std::filesystem::exists("/dev/full")) targets.push_back("/dev/full");  // every write fails: disk full
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        const std::string expected = "Can't write to file '" + target + "'! ";  // then the system's text
        // Only the beginning is compared, since the system's error text after it depends on the
        // cause.
        EXPECT_EQ(MessageOf([&] { CQOREncoder().ZipFile(plain, target); }).substr(0, expected.size()), expected);
        EXPECT_EQ(MessageOf([&] { CQOREncoder().UnzipFile(zipped, target); }).substr(0, expected.size()), expected);
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
}

// A failed unzip leaves the destination as it was: no partial file in its place.
TEST(ZipHelper, FailedUnzipLeavesNoPartialDestination) {
    ScratchFolder dir;
    // Noise hardly compresses, so even half of its stream unpacks to a large amount of data before
    // the cut is noticed.
    const std::string good = Zipped(Samples()[5]);
    // The second cut drops just the last checksum byte: all the data has been unpacked when the
    // error appears, and it still must not reach the destination.
    for (const std::string& bad : {good.substr(0, good.size() / 2), good.substr(0, good.size() - 1)}) {
        const std::string source = dir.Write("bad.z", bad);
        const std::string existing = dir.Write("existing", "old contents");
        EXPECT_EQ(MessageOf([&] { CQOREncoder().UnzipFile(source, existing); }), "Can't unzip stream!");
        EXPECT_EQ(ScratchFolder::Read(existing), "old contents");
        EXPECT_EQ(MessageOf([&] { CQOREncoder().UnzipFile(source, dir / "new"); }), "Can't unzip stream!");
        EXPECT_FALSE(std::filesystem::exists(dir / "new"));
    }
    // Only bad.z and existing remain; both rounds reuse these names, so the count doesn't grow.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);  // no temporary file left
}

// Unzipped data is bounded: deflate itself never expands more than 1032-fold, and
// nothing beyond the stated cap is written.
TEST(ZipHelper, UnzipStopsAtItsBound) {
    const std::string zeros(1 << 20, '\0');
    const std::string zipped = Zipped(zeros);
    EXPECT_LE(zeros.size(), zipped.size() * kUnzipMaxExpansion);
    // The limit is inclusive: exactly 1 << 20 bytes pass, and one byte less already fails. Even
    // then, whatever was written before the error stays within the limit.
    for (uint64_t limit : {uint64_t{1} << 20, (uint64_t{1} << 20) - 1, uint64_t{4096}}) {
        SCOPED_TRACE(limit);
        std::istringstream in(zipped);
        std::ostringstream out;
        std::string message = MessageOf([&] { CZipHelper().UnzipStream(in, out, limit); });
        EXPECT_EQ(message, limit >= zeros.size() ? "(no exception)" : "Can't unzip stream!");
        EXPECT_LE(out.str().size(), limit);
    }
    EXPECT_EQ(kUnzipMaxBytes, uint64_t{1} << 30);
}

// A byte array unzips into its destination with the data held once: a 32 MB
// result peaks near 32 MB, not twice that.
TEST(ZipHelper, ByteArraysUnzipIntoTheirDestination) {
    constexpr int64_t kMegabytes = 32;
    // A zlib stream of that many zeros, made from a small buffer at zlib's fastest level.
    const std::string zeros(1 << 20, '\0');
    // This buffer is never replaced or enlarged during the loop, so the entire compressed stream
    // has to fit in it.
    std::string zipped(1 << 20, '\0');
    z_stream stream{};
    ASSERT_EQ(deflateInit(&stream, 1), Z_OK);
    stream.next_out = reinterpret_cast<Bytef*>(zipped.data());
    stream.avail_out = static_cast<uInt>(zipped.size());
    // The same megabyte of zeros is fed in 32 times, so the plain data never exists in full here.
    for (int64_t i = 0; i < kMegabytes; ++i) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        stream.avail_in = static_cast<uInt>(zeros.size());
        // Only the last piece is sent with Z_FINISH, and Z_STREAM_END then confirms that the
        // stream is complete and fitted into the buffer.
        ASSERT_EQ(deflate(&stream, i + 1 < kMegabytes ? Z_NO_FLUSH : Z_FINISH), i + 1 < kMegabytes ? Z_OK : Z_STREAM_END);
    }
    zipped.resize(stream.total_out);
    deflateEnd(&stream);
    const Bytes input = BytesOf(zipped);
    // The unzip runs in a child so that its peak is measured apart from this process. The memory
    // bound is 32 * 13 / 10 = 41, which leaves room for one copy of the result but not for the 64
    // that two would take.
    ChildCost cost = CostInChildWithin([&](ChildReport& report) {
        Bytes out = CQOREncoder().UnzipBytes(input);
        // The size travels back in the report, because out exists only in the child.
        report.values[0] = out.GetSize();
    }, 2.0, kMegabytes * 13 / 10);
    ASSERT_TRUE(cost.finished) << cost.Describe();
    EXPECT_EQ(cost.report.values[0], kMegabytes << 20);
    EXPECT_CHEAP(cost, 2.0, kMegabytes * 13 / 10);
}
