/*
 * Exercises one byte source and sink over memory blocks, growing blocks, plain files, mapped files
 * and a write-only buffer. Each test opens a CDataSource in some mode, moves it with Seek, reads
 * or writes, and compares the bytes, Tell and GetSize with what was expected. Failures show in two
 * ways: openers, Seek and Write return 0, while ReadBlock, WriteChecked and WriteByte raise, with
 * code 11 for missing data and 30 for a failed write. One object is often reopened within a test,
 * so error text and position must follow the latest call. Tests on files work in a ScratchFolder.
 */
#include "image/data_source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "image/tests/image_test_support.h"
#include "platform/tests/scratch_folder.h"

using namespace QOR;

namespace {

// Every byte equals its own offset, so a value that was read also tells the position it came from.
const unsigned char kTen[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

// The length is passed explicitly because kTen starts with a zero byte, which would end a C string
// at once.
std::string Bytes(const unsigned char* p, int n) { return std::string(reinterpret_cast<const char*>(p), n); }

}  // namespace

TEST(DataSource, MemoryBlockReadsExactBlocksAndRaisesElevenAtTheEnd) {
    CDataSource source;
    ASSERT_EQ(source.OpenMemory(kTen, 10), 1);
    EXPECT_EQ(source.GetMode(), CDataSource::ModeMemory);
    EXPECT_EQ(Bytes(source.ReadBlock(10), 10), Bytes(kTen, 10));
    EXPECT_EQ(CodeOf([&] { source.ReadBlock(1); }), 11);
    EXPECT_EQ(MessageOf([&] { source.ReadBlock(1); }), "End of file reached while decoding.\n");
    // The failed reads leave the source usable: it can still be moved back. From 8, four bytes are
    // asked and two are left, so ReadUpTo lowers the length it was given from 4 to 2 instead of
    // raising.
    ASSERT_EQ(source.Seek(8, 0), 1);
    int length = 4;
    const unsigned char* p = source.ReadUpTo(&length);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(p[0], 8);
    EXPECT_EQ(p[1], 9);
}

TEST(DataSource, ShortNegativeAndOverlongBlocksConsumeNothing) {
    CDataSource source;
    ASSERT_EQ(source.OpenMemory(kTen, 10), 1);
    ASSERT_EQ(source.Seek(7, 0), 1);
    // Three bytes are left: asking four raises and leaves the position.
    EXPECT_EQ(CodeOf([&] { source.ReadBlock(4); }), 11);
    EXPECT_EQ(source.Tell(), 7);
    // Position 7 plus INT32_MAX does not fit in 32 bits, so a bounds check that adds the two could
    // wrap and let the read through. A negative length would likewise pass a plain "is it too
    // long" comparison.
    EXPECT_EQ(CodeOf([&] { source.ReadBlock(-1); }), 11);
    EXPECT_EQ(CodeOf([&] { source.ReadBlock(INT32_MAX); }), 11);
    int negative = -5;
    EXPECT_EQ(CodeOf([&] { source.ReadUpTo(&negative); }), 11);
    EXPECT_EQ(source.Tell(), 7);
    // The word takes bytes 7 and 8, which leaves only byte 9 for the huge request below.
    EXPECT_EQ(*source.ReadWord(), 7);
    // A huge ReadUpTo delivers what is there without asking for the whole length.
    int huge = INT32_MAX;
    source.ReadUpTo(&huge);
    EXPECT_EQ(huge, 1);
}

TEST(DataSource, EndOfDataAndMoreDataAtTheLastBytes) {
    CDataSource source;
    ASSERT_EQ(source.OpenMemory(kTen, 10), 1);
    // IsEOF already answers 1 at position 9, with the last byte still unread, while HasMoreData
    // stays 1 until position 10. A loop that stops on IsEOF would lose that byte.
    struct Case {
        int position;
        int eof;
        int more;
    } cases[] = {{8, 0, 1}, {9, 1, 1}};
    for (const Case& c : cases) {
        ASSERT_EQ(source.Seek(c.position, 0), 1);
        EXPECT_EQ(source.IsEOF(), c.eof) << c.position;
        EXPECT_EQ(source.HasMoreData(), c.more) << c.position;
    }
    // The last case left the position at 9, so this reads the final byte and reaches 10.
    source.ReadBlock(1);
    EXPECT_EQ(source.Tell(), 10);
    EXPECT_EQ(source.HasMoreData(), 0);
    EXPECT_EQ(CodeOf([&] { source.ThrowIfEOF(); }), 11);
}

TEST(DataSource, SeekingInAReadOnlyBlock) {
    CDataSource source;
    ASSERT_EQ(source.OpenMemory(kTen, 10), 1);
    // The end of a read-only block is its last byte.
    EXPECT_EQ(source.Seek(0, 2), 1);
    EXPECT_EQ(source.Tell(), 9);
    // Offsets from the end count from position 9, so -9 lands exactly on the first byte.
    EXPECT_EQ(source.Seek(-9, 2), 1);
    EXPECT_EQ(source.Tell(), 0);
    // Each row leaves the valid range 0 to 9: 4 + 6 is 10, 9 - 10 is -1, 9 + 1 is 10, and 7 is no
    // valid origin. Reading can bring the position to 10, but seeking to it is refused.
    struct Case {
        int start, offset, whence;
    } refused[] = {{4, 10, 0}, {4, -1, 0}, {0, -1, 1}, {4, 6, 1}, {4, -10, 2}, {4, 1, 2}, {4, 0, 7}};
    for (const Case& c : refused) {
        ASSERT_EQ(source.Seek(c.start, 0), 1);
        EXPECT_EQ(source.Seek(c.offset, c.whence), 0) << c.offset << " " << c.whence;
        EXPECT_EQ(source.Tell(), c.start);
    }
    // The last refused case left the position at 4, so two back is 2.
    EXPECT_EQ(source.Seek(-2, 1), 1);
    EXPECT_EQ(source.Tell(), 2);
}

TEST(DataSource, WriteBlockNeverFillsItsLastByte) {
    // The filler value differs from everything written below, so a byte that was touched by
    // mistake shows up.
    unsigned char block[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    CDataSource sink;
    ASSERT_EQ(sink.OpenMemoryForWrite(block, 4), 1);
    // A write is all or nothing: four bytes would fill the last byte of the block, so none is
    // taken, and the next write still starts at 0 and ends with size 3.
    EXPECT_EQ(sink.Write("abcd", 4), 0);
    EXPECT_EQ(sink.Write("abc", 3), 1);
    EXPECT_EQ(sink.GetSize(), 3);
    EXPECT_EQ(block[3], 0xEE);
    // Three bytes are in and the fourth is reserved, so even one more byte fails. WriteByte and
    // WriteChecked raise where Write returns 0.
    EXPECT_EQ(CodeOf([&] { sink.WriteByte('x'); }), 30);
    // A block in memory is never called a file.
    EXPECT_EQ(MessageOf([&] { sink.WriteChecked("x", 1); }), "Error writing to memory!");
    EXPECT_TRUE(sink.BlockWasFull());
    // Item counts whose product wraps 32 bits are refused, not copied.
    EXPECT_EQ(sink.WriteItems("x", 0x10000, 0x10000), 0);
    EXPECT_EQ(sink.Write("x", -1), 0);
    // Seeking back and rewriting, then reading what was written.
    ASSERT_EQ(sink.Seek(1, 0), 1);
    EXPECT_EQ(sink.Write("Z", 1), 1);
    ASSERT_EQ(sink.Seek(0, 0), 1);
    EXPECT_EQ(Bytes(sink.ReadBlock(3), 3), "aZc");
    // In a block opened for writing the end lies just after the last byte written, here 3, whereas
    // a read-only block counts its last byte as the end. Four back from 3 would be -1.
    EXPECT_EQ(sink.Seek(0, 2), 1);
    EXPECT_EQ(sink.Tell(), 3);
    EXPECT_EQ(sink.Seek(-4, 2), 0);
}

// A growing block takes what is written as a caller's block would, with room for
// all of it: seeks past the end read 0 and rewrites land in place, across the
// growths.
TEST(DataSource, GrowingBlockGrowsWithWritesAndSeeks) {
    CDataSource sink;
    ASSERT_EQ(sink.OpenGrowingBlock(), 1);
    EXPECT_EQ(sink.GetMode(), CDataSource::ModeMemory);
    std::string expected;
    // The pieces are 8 to 11 bytes long and add up to 53890 bytes, so the block has to grow while
    // its earlier content is kept.
    for (int i = 0; i < 5000; ++i) {
        const std::string piece = "piece " + std::to_string(i) + ";";
        sink.WriteChecked(piece.data(), static_cast<int>(piece.size()));
        expected += piece;
    }
    // This seek alone adds nothing; the byte written next extends the block to 153891 bytes and
    // makes the skipped 100000 bytes part of it.
    ASSERT_EQ(sink.Seek(static_cast<int32_t>(expected.size()) + 100000, 0), 1);
    sink.WriteByte('!');
    expected += std::string(100000, '\0') + "!";
    // Offset 6 is the number in the first piece. The five bytes replaced there run into the second
    // piece, and the size must not change.
    ASSERT_EQ(sink.Seek(6, 0), 1);
    sink.WriteChecked("PIECE", 5);
    expected.replace(6, 5, "PIECE");
    EXPECT_EQ(sink.GetSize(), static_cast<int>(expected.size()));
    EXPECT_EQ(Bytes(sink.GetMemory(), sink.GetSize()), expected);
    EXPECT_FALSE(sink.BlockWasFull());
    ASSERT_EQ(sink.Seek(0, 0), 1);
    EXPECT_EQ(Bytes(sink.ReadBlock(11), 11), expected.substr(0, 11));
    // Past what an int counts it refuses, as a full block does.
    EXPECT_EQ(sink.Seek(INT32_MAX, 0), 0);
    EXPECT_EQ(sink.WriteItems("x", 0x10000, 0x10000), 0);
    // Neither the refused seek nor the refused write may have changed the size.
    EXPECT_EQ(sink.GetSize(), static_cast<int>(expected.size()));
    // Opened again, it starts empty.
    ASSERT_EQ(sink.OpenGrowingBlock(), 1);
    EXPECT_EQ(sink.GetSize(), 0);
}

TEST(DataSource, OpenersRefuseMissingNamesAndMemory) {
    CDataSource source;
    EXPECT_EQ(source.OpenFile(""), 0);
    EXPECT_STREQ(source.GetErrorText(), "Invalid Filename!");
    EXPECT_EQ(source.OpenFile(nullptr), 0);
    EXPECT_EQ(source.OpenFileForWrite("", 0), 0);
    EXPECT_STREQ(source.GetErrorText(), "Invalid Filename!");
    EXPECT_EQ(source.OpenFileMapped(""), 0);
    EXPECT_STREQ(source.GetErrorText(), "Invalid Filename!");
    EXPECT_EQ(source.OpenFile("/nonexistent-folder-of-tindravel/file.jpg"), 0);
    EXPECT_STREQ(source.GetErrorText(), "");
    // A null pointer with a plausible size and a valid pointer with size 0 are both refused before
    // anything is read.
    EXPECT_EQ(source.OpenMemory(nullptr, 10), 0);
    EXPECT_STREQ(source.GetErrorText(), "Invalid Memory!");
    EXPECT_EQ(source.OpenMemory(kTen, 0), 0);
    EXPECT_EQ(source.OpenMemoryForWrite(nullptr, 4), 0);
    EXPECT_STREQ(source.GetErrorText(), "Invalid Memory!");
}

TEST(DataSource, FileReadsReportProgressEveryKilobyteAsked) {
    ScratchFolder folder;
    std::string data(4096, 'q');
    std::string path = folder.Write("data.bin", data);
    RecordingSink sink;
    CDataSource source(&sink);
    ASSERT_EQ(source.OpenFile(path.c_str()), 1);
    EXPECT_EQ(source.GetMode(), CDataSource::ModeFile);
    EXPECT_EQ(source.GetFileName(), path);
    EXPECT_EQ(source.GetSize(), 4096);
    // Eight reads of 512 bytes give one report per 1024 bytes, after every second read: 1024 /
    // 4096 is 0.25, and so on up to 1.0. These fractions are exact in binary, so the doubles can
    // be compared for equality.
    for (int i = 0; i < 8; ++i) source.ReadBlock(512);
    EXPECT_EQ(sink.fractions, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
    EXPECT_EQ(CodeOf([&] { source.ReadBlock(1); }), 11);
    EXPECT_EQ(source.IsEOF(), 0);  // nothing was read past the end
    // The end of a file is its size, unlike that of a read-only block: 4096 - 2 is 4094. Two bytes
    // are left there, so asking for three raises and the position stays.
    EXPECT_EQ(source.Seek(-2, 2), 1);
    EXPECT_EQ(source.Tell(), 4094);
    EXPECT_EQ(CodeOf([&] { source.ReadBlock(3); }), 11);
    EXPECT_EQ(source.Tell(), 4094);
    // 4094 - 5000 is negative, so the seek is refused.
    EXPECT_EQ(source.Seek(-5000, 1), 0);
    // A source opened for reading does not write.
    EXPECT_EQ(source.Write("x", 1), 0);
    EXPECT_EQ(CodeOf([&] { source.WriteChecked("x", 1); }), 30);
}

TEST(DataSource, FilesOfLongNamesAndFoldersOrPipes) {
    ScratchFolder folder;
    // A path far beyond 260 characters, through folders of legal name lengths.
    std::string longFolder = folder.Path();
    for (char c : {'a', 'b', 'c'}) {
        longFolder += "/" + std::string(100, c);
        // mkdir creates one level only, so the folders are made from the outermost inwards.
        ASSERT_EQ(mkdir(longFolder.c_str(), 0700), 0);
    }
    std::string path = longFolder + "/" + std::string(100, 'n') + ".bin";
    { std::ofstream(path, std::ios::binary) << "abc"; }
    // Three folder names of 101 characters with their slashes and a file name of 105 give 408,
    // before the scratch folder's own path is counted.
    ASSERT_GT(path.size(), 400u);
    CDataSource source;
    ASSERT_EQ(source.OpenFile(path.c_str()), 1);
    EXPECT_EQ(source.GetFileName(), path);
    EXPECT_EQ(Bytes(source.ReadBlock(3), 3), "abc");
    EXPECT_EQ(source.OpenFile(folder.Path().c_str()), 0);
    std::string fifo = folder / "pipe";
    // Opening a pipe for reading normally waits until someone opens it for writing. Nobody does
    // here, so an opener that failed to refuse pipes could hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(source.OpenFile(fifo.c_str()), 0);
    EXPECT_EQ(source.OpenFileMapped(fifo.c_str()), 0);
    EXPECT_STREQ(source.GetErrorText(), "Access denied!");
}

TEST(DataSource, WritingAFileThenReadingItBack) {
    ScratchFolder folder;
    std::string path = folder / "out.bin";
    CDataSource sink;
    ASSERT_EQ(sink.OpenFileForWrite(path.c_str(), 0), 1);
    sink.WriteString(String("header"));
    sink.WriteByte('!');
    EXPECT_EQ(sink.GetSize(), 7);
    ASSERT_EQ(sink.Seek(0, 0), 1);
    EXPECT_EQ(Bytes(sink.ReadBlock(6), 6), "header");
    // Writing right after a read continues where the read stopped.
    EXPECT_EQ(sink.WriteChecked("?", 1), 1);
    EXPECT_EQ(sink.Close(), 1);
    EXPECT_EQ(ScratchFolder::Read(path), "header?");
    // Update mode keeps the content.
    ASSERT_EQ(sink.OpenFileForWrite(path.c_str(), 1), 1);
    // The end is 7, so the plus sign is appended after the existing bytes.
    ASSERT_EQ(sink.Seek(0, 2), 1);
    sink.WriteChecked("+", 1);
    sink.Close();
    EXPECT_EQ(ScratchFolder::Read(path), "header?+");
}

TEST(DataSource, MappedFiles) {
    ScratchFolder folder;
    std::string path = folder.Write("mapped.bin", std::string(reinterpret_cast<const char*>(kTen), 10));
    CDataSource source;
    ASSERT_EQ(source.OpenFileMapped(path.c_str()), 1);
    EXPECT_EQ(source.GetMode(), CDataSource::ModeMappedFile);
    EXPECT_EQ(source.GetMemorySize(), 10);
    EXPECT_EQ(Bytes(source.ReadBlock(10), 10), Bytes(kTen, 10));
    EXPECT_EQ(CodeOf([&] { source.ReadBlock(1); }), 11);
    EXPECT_EQ(source.Close(), 1);
    // Close keeps the mode, so GetMode cannot tell whether the source is still open.
    EXPECT_EQ(source.GetMode(), CDataSource::ModeMappedFile);
    // A closed view reads nothing.
    EXPECT_EQ(CodeOf([&] { source.ReadBlock(1); }), 11);

    struct Case {
        // The name is held as a std::string because the paths are built from temporaries; a plain
        // pointer to them would dangle once the table is set up.
        std::string name;
        const char* message;
    } failures[] = {
        {folder.Write("empty.bin", ""), "Error CreateFileMapping! Maybe the file is empty!"},
        {folder / "missing.bin", "File not found!"},
        {folder / "no-folder/missing.bin", "Path not found!"},
        {folder.Path(), "Access denied!"},
    };
    for (const Case& c : failures) {
        EXPECT_EQ(source.OpenFileMapped(c.name.c_str()), 0) << c.name;
        EXPECT_STREQ(source.GetErrorText(), c.message) << c.name;
    }
}

TEST(DataSource, GrowableBufferOnlyWrites) {
    CDataSource sink;
    sink.OpenGrowableBuffer();
    EXPECT_EQ(sink.GetMode(), CDataSource::ModeGrowableBuffer);
    sink.WriteChecked("abc", 3);
    sink.WriteByte('d');
    EXPECT_EQ(sink.Tell(), 4);
    EXPECT_EQ(sink.GetSize(), 4);
    unsigned char out[4];
    sink.GetGrowableBuffer().CopyTo(out);
    EXPECT_EQ(Bytes(out, 4), "abcd");
    // Reading, seeking and asking for more data raise a text of their own in this mode, even Seek,
    // which answers 0 for a refusal elsewhere.
    EXPECT_EQ(MessageOf([&] { sink.ReadBlock(1); }), "Reading from eBinStreamIO not supported!");
    EXPECT_EQ(MessageOf([&] { sink.Seek(0, 0); }), "Seeking from eBinStreamIO not supported!");
    EXPECT_EQ(MessageOf([&] { sink.HasMoreData(); }), "HasMoreData from eBinStreamIO not supported!");
    sink.OpenGrowableBuffer();
    EXPECT_EQ(sink.GetSize(), 0);
}

TEST(DataSource, SharedStateMovesBothSources) {
    CDataSource owner;
    ASSERT_EQ(owner.OpenMemory(kTen, 10), 1);
    {
        // The inner scope ends the sharer before the owner. Until then both use one position: the
        // sharer reads byte 0, the owner then reads byte 1, and both stand at 2.
        CDataSource sharer;
        sharer.ShareState(owner);
        EXPECT_EQ(*sharer.ReadByte(), 0);
        EXPECT_EQ(owner.Tell(), 1);
        EXPECT_EQ(*owner.ReadByte(), 1);
        EXPECT_EQ(sharer.Tell(), 2);
    }
    // The sharer's end leaves the owner's source open.
    EXPECT_EQ(owner.GetNextByte(), 2);
}

TEST(DataSource, NeverOpenedSourceReadsNothing) {
    CDataSource source;
    EXPECT_EQ(source.GetMode(), CDataSource::ModeClosed);
    EXPECT_EQ(CodeOf([&] { source.ReadBlock(1); }), 11);
    char buffer[4];
    // Read reports a count and so answers 0 here, where ReadBlock raises. Close succeeds even
    // though nothing was opened.
    EXPECT_EQ(source.Read(buffer, 4), 0);
    EXPECT_EQ(source.Seek(0, 0), 0);
    EXPECT_EQ(source.Write("x", 1), 0);
    EXPECT_EQ(source.Close(), 1);
}

// Seeks of negative, huge and wrapping offsets on every kind of source: a refused
// seek leaves the position, and the reads and writes after any of them stay inside
// the data (a memory block's guard bytes and a file's bytes unchanged).
TEST(DataSource, HostileSeeksOnEveryKindOfSource) {
    ScratchFolder folder;
    const std::string ten(reinterpret_cast<const char*>(kTen), 10);
    const std::string path = folder / "ten.bin";
    // A block with four guard bytes on each side.
    unsigned char guarded[18];
    struct Kind {
        const char* name;
        bool memory;    // refuses every position outside its bytes
        bool writes;
        std::function<int(CDataSource&)> open;
    } kinds[] = {
        {"memory", true, false, [&](CDataSource& s) { return s.OpenMemory(kTen, 10); }},
        {"memory for writing", true, true,
         [&](CDataSource& s) {
             // The array is refilled on each opening, so one sequence cannot leave its bytes to
             // the next.
             memset(guarded, 0xEE, sizeof guarded);
             memcpy(guarded + 4, kTen, 10);
             // Written up to 9 bytes, so that positions reach the data.
             return s.OpenMemoryForWrite(guarded + 4, 10) && s.Write(ten.data(), 9) && s.Seek(0, 0);
         }},
        {"mapped file", true, false, [&](CDataSource& s) { return s.OpenFileMapped(path.c_str()); }},
        {"file", false, false, [&](CDataSource& s) { return s.OpenFile(path.c_str()); }},
        {"file for update", false, true, [&](CDataSource& s) { return s.OpenFileForWrite(path.c_str(), 1); }},
    };
    struct Seek {
        int32_t offset;
        int whence;
    };
    // Every run starts at position 2, and each seek here falls outside a ten-byte block: 2 - 3 is
    // -1 and 2 + 8 is 10. The last two use invalid origins. The pair of INT32_MAX seeks matters
    // for files, where the first may succeed and the second would then overflow the position.
    const std::vector<std::vector<Seek>> sequences = {
        {{INT32_MIN, 0}}, {{INT32_MIN, 1}}, {{INT32_MIN, 2}}, {{-1, 0}},         {{-3, 1}},
        {{-11, 2}},       {{INT32_MAX, 0}}, {{INT32_MAX, 1}}, {{INT32_MAX, 2}}, {{INT32_MAX, 0}, {INT32_MAX, 1}},
        {{10, 0}},        {{8, 1}},         {{1, 2}},         {{0, 3}},          {{0, -1}},
    };
    for (const Kind& kind : kinds) {
        for (const auto& sequence : sequences) {
            SCOPED_TRACE(testing::Message() << kind.name << ": " << sequence[0].offset << " from "
                                            << sequence[0].whence << " (" << sequence.size() << " seeks)");
            // The file is written anew for each of the 75 runs, because the update kind changes
            // it.
            folder.Write("ten.bin", ten);
            CDataSource source;
            ASSERT_TRUE(kind.open(source));
            ASSERT_EQ(source.Seek(2, 0), 1);
            for (const Seek& seek : sequence) {
                const int before = source.Tell();
                // A file may accept a position past its end, so only a refusal is tied to an
                // unchanged position.
                if (source.Seek(seek.offset, seek.whence) == 0) {
                    EXPECT_EQ(source.Tell(), before);
                }
            }
            if (kind.memory) {
                EXPECT_EQ(source.Tell(), 2) << "a block refuses every position outside it";
            }
            const int at = source.Tell();
            // Both outcomes are allowed, but each has a condition. Four bytes can only come from
            // positions 0 to 6 and must match the data there; otherwise the end-of-data code is
            // raised and the position stays at its old value.
            try {
                const unsigned char* bytes = source.ReadBlock(4);
                ASSERT_TRUE(at >= 0 && at <= 6);
                EXPECT_EQ(Bytes(bytes, 4), ten.substr(at, 4));
            } catch (const CTextException& e) {
                EXPECT_EQ(e.GetCode(), kEndOfDataCode);
                EXPECT_EQ(source.Tell(), at);
            }
            // (A file is not written far past its end: that would only make a sparse file.)
            if (kind.writes && at >= 0 && at <= 10) source.Write("wxyz", 4);
            source.Close();
            if (kind.memory && kind.writes) {
                EXPECT_EQ(std::string(reinterpret_cast<char*>(guarded), 4), std::string(4, '\xEE'));
                EXPECT_EQ(std::string(reinterpret_cast<char*>(guarded) + 14, 4), std::string(4, '\xEE'));
            }
            if (!kind.writes) {
                EXPECT_EQ(ScratchFolder::Read(path), ten);
            }
        }
    }
}
