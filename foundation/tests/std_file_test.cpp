/*
 * Checks text-line, stream and whole-buffer file access against real files in a scratch folder.
 * Input bytes mostly come from the scratch folder's own writer and output is compared byte for
 * byte, so reading and writing are tested apart as well as in round trips. Failures are reported
 * in two styles: the line functions and CStdFile::WriteLine raise a CTextException naming the
 * path, while the whole-file functions answer 0. Write errors are provoked with /dev/full, and
 * those checks are left out where that device does not exist.
 */
#include "foundation/std_file.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/text_exception.h"
#include "foundation/tests/test_helpers.h"
#include "platform/tests/scratch_folder.h"
#include "platform/tests/target_kinds.h"

using namespace QOR;

TEST(TextLines, KeepEmptyAndTrailingEntry) {
    ScratchFolder dir;
    std::string path = dir.Write("two.txt", "first\r\n\r\nsecond\r\n");
    std::vector<String> lines{String("kept")};
    // With 1, empty lines are kept: three line ends split the text into "first", "", "second" and
    // the empty rest behind the last one.
    ReadTextLines(path, &lines, 1);
    // Not cleared first; the end of the file gives one empty entry.
    EXPECT_EQ(Texts(lines), (std::vector<std::string>{"kept", "first", "", "second", ""}));
    lines.clear();
    // With 0, both the blank line in the middle and the empty rest are dropped, leaving two of the
    // four entries.
    ReadTextLines(path, &lines, 0);
    EXPECT_EQ(Texts(lines), (std::vector<std::string>{"first", "second"}));
    // A last line without a line end, LF-only ends, and a CR inside a line.
    lines.clear();
    // Only LF ends a line here, but the text is then cut at its first CR, so "b\rc" arrives as "b"
    // and the "c" is lost.
    ReadTextLines(dir.Write("mixed.txt", "a\nb\rc\nlast"), &lines, 0);
    EXPECT_EQ(Texts(lines), (std::vector<std::string>{"a", "b", "last"}));
    lines.clear();
    ReadTextLines(dir.Write("empty.txt", ""), &lines, 1);
    EXPECT_EQ(Texts(lines), (std::vector<std::string>{""}));
}

TEST(TextLines, LongLinesArriveWhole) {
    ScratchFolder dir;
    std::string longLine(20000, 'x');
    // In a run of equal letters a swapped or repeated piece would go unnoticed; one different
    // character fixes the position.
    longLine[9999] = 'y';
    std::string path = dir.Write("long.html", "<script>" + longLine + "</script>\r\nnext\r\n");
    std::vector<String> lines;
    ReadTextLines(path, &lines, 0);
    ASSERT_EQ(lines.size(), 2u);
    // 8 characters of "<script>", 20000 of the line and 9 of "</script>"; the CR LF is not
    // counted.
    EXPECT_EQ(lines[0].GetLength(), 20017);
    EXPECT_EQ(std::string(lines[0].GetText()), "<script>" + longLine + "</script>");
    // Rewriting it keeps the line in one piece.
    WriteTextLines(&lines, dir / "copy.html", 0);
    EXPECT_EQ(ScratchFolder::Read(dir / "copy.html"), "<script>" + longLine + "</script>\r\nnext\r\n");
}

TEST(TextLines, WriteUsesCrLfAndAppends) {
    ScratchFolder dir;
    std::vector<String> lines{String("a"), String(""), String("b")};
    std::string path = dir / "out.txt";
    // The old text is longer than the 8 bytes written next, so a write without truncation would
    // leave a visible tail.
    dir.Write("out.txt", "old contents that must go");
    WriteTextLines(&lines, path, 0);
    EXPECT_EQ(ScratchFolder::Read(path), "a\r\n\r\nb\r\n");
    std::vector<String> more{String("c")};
    // The last argument 1 adds to the end of the file, where 0 above replaced the contents.
    WriteTextLines(&more, path, 1);
    EXPECT_EQ(ScratchFolder::Read(path), "a\r\n\r\nb\r\nc\r\n");
    std::vector<String> back;
    ReadTextLines(path, &back, 0);
    EXPECT_EQ(Texts(back), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(TextLines, Errors) {
    ScratchFolder dir;
    // Both helpers turn a raised exception into its message, so a call that wrongly succeeds shows
    // up as "(no exception)".
    auto read = [](const std::string& p) {
        return MessageOf([&] {
            std::vector<String> lines;
            ReadTextLines(p, &lines, 0);
        });
    };
    auto write = [](const std::string& p) {
        return MessageOf([&] {
            std::vector<String> lines{String("x")};
            WriteTextLines(&lines, p, 0);
        });
    };
    EXPECT_EQ(read(dir / "missing.txt"), "Cannot open file '" + (dir / "missing.txt") + "'!");
    EXPECT_EQ(read(dir.Path()), "Cannot open file '" + dir.Path() + "'!");  // a folder is not a file
    // Missing parent folders are not created; the open simply fails.
    EXPECT_EQ(write(dir / "no/such/folder.txt"), "Cannot open file '" + (dir / "no/such/folder.txt") + "'!");
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "/dev/full is absent";
    // A full device: the failure shows when the data is written out.
    EXPECT_EQ(write("/dev/full"), "Can't write to file '/dev/full'!");
}

TEST(StdFile, WriteLineRaisesWithThePath) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "/dev/full is absent";
    CStdFile file;
    file.Open("/dev/full", "wb");
    // Without a buffer the write reaches the device inside WriteLine. With one, a single character
    // could wait there and the error would appear only at a flush or close. setvbuf has to come
    // before any other operation on the stream.
    setvbuf(file.GetFile(), nullptr, _IONBF, 0);
    try {
        file.WriteLine("x", 1);
        FAIL() << "no exception";
    } catch (const CTextException& e) {
        EXPECT_STREQ(e.GetText(), "Can't write to file '/dev/full'!");
    }
}

TEST(StdFile, SizeKeepsThePosition) {
    ScratchFolder dir;
    std::string path = dir.Write("ten.bin", "0123456789");
    CStdFile file;
    file.Open(path, "rb");
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(std::string(file.GetPath().GetText()), path);
    char buffer[4];
    ASSERT_EQ(fread(buffer, 1, 4, file.GetFile()), 4u);
    // GetSize has to restore the position: the 4 bytes just read leave it at 4, and it must still
    // be 4 afterwards.
    EXPECT_EQ(file.GetSize(), 10);
    EXPECT_EQ(file.Tell(), 4);
    EXPECT_EQ(file.Seek(-2, SEEK_END), 0);
    EXPECT_EQ(file.Tell(), 8);
    // Unlike GetSize, GetStreamSize does not restore the position; it moves from 8 to the start of
    // the file.
    EXPECT_EQ(GetStreamSize(file.GetFile()), 10);
    EXPECT_EQ(file.Tell(), 0);
    EXPECT_EQ(GetStreamSize(nullptr), 0);
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.IsOpen());
    // Closing also clears the stored path.
    EXPECT_EQ(file.GetPath().GetLength(), 0);
}

TEST(StdFile, BackslashesAreSeparators) {
    ScratchFolder dir;
    std::filesystem::create_directory(dir / "sub");
    dir.Write("sub/a.txt", "hi");
    std::string windowsStyle = dir.Path() + "\\sub\\a.txt";
    CStdFile file;
    EXPECT_TRUE(file.TryOpen(windowsStyle, "rb"));
    // The stored path is the converted one, with '/' throughout, not the text passed in.
    EXPECT_EQ(std::string(file.GetPath().GetText()), dir / "sub/a.txt");
}

TEST(StripLineEnd, CutsAtTheFirstLineEnd) {
    // The text is cut in place, so these must be writable arrays and not pointers to literals.
    // Whichever of CR and LF comes first decides: b is cut at its LF, c at a lone CR.
    char a[] = "text\r\n";
    char b[] = "one\ntwo\r";
    char c[] = "cr\rmiddle\n";
    StripLineEnd(a);
    StripLineEnd(b);
    StripLineEnd(c);
    EXPECT_STREQ(a, "text");
    EXPECT_STREQ(b, "one");
    EXPECT_STREQ(c, "cr");
    StripLineEnd(nullptr);
}

TEST(WholeFiles, RoundTripWithTerminator) {
    ScratchFolder dir;
    std::string bytes(1000, '\0');
    // Because 7 is odd, i * 7 runs through all 256 byte values, NUL, CR and LF included. Any text
    // conversion or stop at a NUL would change the result.
    for (int i = 0; i < 1000; ++i) bytes[i] = static_cast<char>(i * 7);
    std::string path = dir / "data.bin";
    EXPECT_EQ(WriteBufferToFile(bytes.data(), 1000, path), 1);
    EXPECT_EQ(ScratchFolder::Read(path), bytes);
    char* data = nullptr;
    int size = -1;
    ASSERT_EQ(ReadFileToBuffer(path, &data, &size), 1);
    ASSERT_EQ(size, 1000);
    EXPECT_EQ(memcmp(data, bytes.data(), 1000), 0);
    // The buffer has one byte more than size reports, holding a NUL. The caller owns it and frees
    // it with delete[].
    EXPECT_EQ(data[1000], '\0');
    delete[] data;

    // An empty buffer makes an empty file, which reads back as size 0.
    EXPECT_EQ(WriteBufferToFile(nullptr, 0, path), 1);
    ASSERT_EQ(ReadFileToBuffer(path, &data, &size), 1);
    EXPECT_EQ(size, 0);
    // Even for size 0 a buffer with the terminator is allocated, so it must be freed as well.
    EXPECT_EQ(data[0], '\0');
    delete[] data;
}

// A link keeps leading to its file, a device stays a device, a pipe is refused
// (it would block), and a write that fails keeps the old bytes.
TEST(WholeFiles, WritingKeepsWhatTheTargetIs) {
    TargetKinds::ExpectTargetsKeepTheirKind(
        [](const std::string& target) { return WriteBufferToFile("whole file", 10, String(target)) == 1; }, false);
}

TEST(WholeFiles, FailuresAnswerZero) {
    ScratchFolder dir;
    // Both outputs start with wrong values to prove that a failure resets them. This pointer is
    // only compared, never read or freed.
    char* data = reinterpret_cast<char*>(1);
    int size = 5;
    EXPECT_EQ(ReadFileToBuffer(dir / "missing", &data, &size), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(ReadFileToBuffer(dir.Path(), &data, &size), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(WriteBufferToFile("abc", 3, dir / "no/folder.bin"), 0);
    EXPECT_EQ(WriteBufferToFile("abc", -1, dir / "neg.bin"), 0);
    // A null buffer is refused only when bytes are asked for; with length 0 it was accepted above.
    EXPECT_EQ(WriteBufferToFile(nullptr, 3, dir / "null.bin"), 0);
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_EQ(WriteBufferToFile("abc", 3, "/dev/full"), 0);
    }
}

TEST(WholeFiles, FilesBeyondAnIntAreRefused) {
    // A sparse file of 3 GiB: its size does not fit the int the callers count in.
    ScratchFolder dir;
    std::string path = dir / "big.bin";
    {
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // Seeking past the end and writing one byte gives a size of 3 * 2^30 + 1 = 3221225473,
        // above the int limit of 2147483647. The cast comes before the shift because 3 << 30 would
        // overflow an int.
        ASSERT_EQ(fseeko(f, static_cast<off_t>(3) << 30, SEEK_SET), 0);
        fputc('x', f);
        fclose(f);
    }
    char* data = nullptr;
    int size = 0;
    EXPECT_EQ(ReadFileToBuffer(path, &data, &size), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0);
    CStdFile file;
    file.Open(path, "rb");
    // GetStreamSize answers -1 for a size it cannot express, so callers must tell that apart from
    // 0; GetSize gives the full 64-bit value.
    EXPECT_EQ(GetStreamSize(file.GetFile()), -1);
    EXPECT_EQ(file.GetSize(), (static_cast<int64_t>(3) << 30) + 1);
}
