#include "foundation/segmented_buffer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/text_exception.h"

using namespace QOR;

namespace {

std::string Contents(const CSegmentedBuffer& buffer) {
    std::string bytes(static_cast<size_t>(buffer.GetSize()), '?');
    buffer.CopyTo(reinterpret_cast<unsigned char*>(bytes.data()));
    return bytes;
}

}  // namespace

TEST(SegmentedBuffer, AppendsAcrossBlocks) {
    CSegmentedBuffer buffer(4);
    EXPECT_EQ(buffer.GetSize(), 0);
    EXPECT_EQ(buffer.GetBlockCount(), 0);
    buffer.AppendString("abcdef");
    ASSERT_EQ(buffer.GetBlockCount(), 2);
    EXPECT_EQ(buffer.GetBlock(0).GetUsed(), 4);
    EXPECT_EQ(buffer.GetBlock(1).GetUsed(), 2);
    EXPECT_EQ(buffer.GetSize(), 6);
    EXPECT_EQ(Contents(buffer), "abcdef");
    CArraySimple<unsigned char> array;
    buffer.CopyToArray(array);
    ASSERT_EQ(array.GetSize(), 6);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(array.GetData()), 6), "abcdef");
    String text;
    buffer.ToString(text);
    EXPECT_EQ(text, String("abcdef"));
    EXPECT_EQ(buffer.GetSize(), 7);  // the terminator stays in the buffer

    // A longer run fills the current block, then opens default blocks.
    buffer.Append("0123456789", 10);
    EXPECT_EQ(buffer.GetSize(), 17);
    EXPECT_EQ(buffer.GetBlockCount(), 5);
    EXPECT_EQ(Contents(buffer), std::string("abcdef\0" "0123456789", 17));
}

TEST(SegmentedBuffer, ClearReusesTheFirstBlock) {
    CSegmentedBuffer buffer(4);
    buffer.AppendString("abcdef");
    const unsigned char* first = buffer.GetBlock(0).GetData();
    buffer.Clear();
    EXPECT_EQ(buffer.GetSize(), 0);
    ASSERT_EQ(buffer.GetBlockCount(), 1);
    EXPECT_EQ(buffer.GetBlock(0).GetCapacity(), 4);
    buffer.AppendString("xy");
    EXPECT_EQ(buffer.GetBlockCount(), 1);
    EXPECT_EQ(buffer.GetBlock(0).GetData(), first);
    EXPECT_EQ(Contents(buffer), "xy");
    String text;
    buffer.ToString(text);
    EXPECT_EQ(text, String("xy"));

    buffer.Reset();
    EXPECT_EQ(buffer.GetBlockCount(), 0);
    EXPECT_EQ(buffer.GetSize(), 0);
    buffer.Clear();  // nothing to keep
    EXPECT_EQ(buffer.GetBlockCount(), 0);
    buffer.AppendChar('z');
    EXPECT_EQ(Contents(buffer), "z");
}

TEST(SegmentedBuffer, ReservedBytesAreZero) {
    CSegmentedBuffer buffer(4);
    buffer.Append(nullptr, 3);
    EXPECT_EQ(buffer.GetSize(), 3);
    EXPECT_EQ(Contents(buffer), std::string(3, '\0'));
    // Reserving in a reused block does not bring its old bytes back.
    buffer.Clear();
    buffer.AppendString("abcd");
    buffer.Clear();
    buffer.Append(nullptr, 4);
    EXPECT_EQ(Contents(buffer), std::string(4, '\0'));
}

TEST(SegmentedBuffer, NothingToAppend) {
    CSegmentedBuffer buffer(4);
    buffer.AppendString(nullptr);
    buffer.Append("abc", 0);
    buffer.Append("abc", -5);
    EXPECT_EQ(buffer.GetSize(), 0);
    EXPECT_EQ(buffer.GetBlockCount(), 0);
    CArraySimple<unsigned char> array(reinterpret_cast<const unsigned char*>("xyz"), 3);
    buffer.CopyToArray(array);
    EXPECT_EQ(array.GetSize(), 0);
    String text("old");
    buffer.ToString(text);
    EXPECT_EQ(text, String());
    EXPECT_EQ(buffer.GetSize(), 1);
}

TEST(SegmentedBuffer, ExplicitAndDefaultBlockSizes) {
    CSegmentedBuffer buffer(100000);
    auto big = buffer.AddBlock(10);
    EXPECT_EQ(big->GetCapacity(), 10);
    buffer.AppendString("0123456789AB");
    EXPECT_EQ(buffer.GetBlockCount(), 2);
    EXPECT_EQ(buffer.GetBlock(1).GetCapacity(), 100000);
    // A block size that could never take a byte is raised to one.
    CSegmentedBuffer tiny(0);
    tiny.AppendString("abc");
    EXPECT_EQ(tiny.GetBlockCount(), 3);
    EXPECT_EQ(Contents(tiny), "abc");
}

TEST(SegmentedBuffer, SizeBeyondAnIntIsRefused) {
    CSegmentedBuffer buffer(4);
    buffer.Append(nullptr, 4);
    try {
        buffer.Append(nullptr, INT32_MAX);
        FAIL() << "no exception";
    } catch (const CTextException& e) {
        EXPECT_STREQ(e.GetText(), "Out of memory!");
    }
    EXPECT_EQ(buffer.GetSize(), 4);
    EXPECT_EQ(buffer.GetBlockCount(), 1);
}

TEST(AllocBlock, AppendTakesWhatFits) {
    CAllocBlock block(5);
    void* position = nullptr;
    EXPECT_EQ(block.Append("abc", 3, &position), 3);
    EXPECT_EQ(position, block.GetData());
    EXPECT_EQ(block.Append("defg", 4, &position), 2);
    EXPECT_EQ(position, block.GetData() + 3);
    EXPECT_EQ(block.GetFree(), 0);
    EXPECT_EQ(block.Append("x", 0, &position), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block.GetData()), 5), "abcde");
}

// Bytes a caller writes straight into a block it opened count like appended ones:
// the size, the copies and the text all hold them.
TEST(SegmentedBuffer, BytesWrittenThroughAnAddedBlockCount) {
    CSegmentedBuffer buffer(4);
    buffer.AppendString("ab");
    auto block = buffer.AddBlock(6);
    EXPECT_EQ(block->Append("cdefgh", 6, nullptr), 6);
    EXPECT_EQ(buffer.GetSize(), 8);
    buffer.AppendString("ij");  // the added block is full: a default block follows
    EXPECT_EQ(buffer.GetSize(), 10);
    EXPECT_EQ(buffer.GetBlockCount(), 3);
    EXPECT_EQ(Contents(buffer), "abcdefghij");
    CArraySimple<unsigned char> array;
    buffer.CopyToArray(array);
    ASSERT_EQ(array.GetSize(), 10);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(array.GetData()), 10), "abcdefghij");

    // Room left in an added block takes the next appends; bytes written or dropped
    // through it later still show in the size.
    CSegmentedBuffer text(100);
    auto first = text.AddBlock(0);
    first->Append("xyz", 3, nullptr);
    text.AppendString("uv");
    EXPECT_EQ(text.GetSize(), 5);
    EXPECT_EQ(text.GetBlockCount(), 1);
    first->SetUsed(4);
    EXPECT_EQ(text.GetSize(), 4);
    String joined;
    text.ToString(joined);
    EXPECT_EQ(joined, String("xyzu"));
    EXPECT_EQ(text.GetSize(), 5);

    // The same over several blocks, where the text is joined first.
    CSegmentedBuffer several(2);
    several.AppendString("12");
    several.AddBlock(3)->Append("345", 3, nullptr);
    several.ToString(joined);
    EXPECT_EQ(joined, String("12345"));
    EXPECT_EQ(several.GetSize(), 6);

    // Clear empties a reused added block as well.
    several.Clear();
    EXPECT_EQ(several.GetSize(), 0);
    several.AppendString("q");
    EXPECT_EQ(Contents(several), "q");
    CSegmentedBuffer cleared(8);
    cleared.AddBlock(0)->Append("abc", 3, nullptr);
    cleared.Clear();
    EXPECT_EQ(cleared.GetSize(), 0);
    cleared.AppendString("d");
    EXPECT_EQ(Contents(cleared), "d");
}
