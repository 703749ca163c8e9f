/*
 * Turns GIF code streams into lines of pixels and pixels into code streams. Reading goes from a
 * buffered byte reader through sub-block and bit unpacking to the LZW table, whose strings are
 * unwound on a stack and handed to the caller's line store. Writing pulls pixels one at a time
 * from CGIFPixelReader, and each coder sends its codes through a CGIFCodeWriter, which packs bits
 * and sub-blocks. The decoder adds one table entry for each code after the first that follows a
 * clear, so the coders must widen their codes and clear in step with that growth. The plain and
 * LZW coders share the width state of CGIFBase; the run-length coder keeps its own.
 */
#include "codecs/gif_base.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codecs/pic_codec.h"

namespace QOR {

namespace {

// DecodeLzw reads ahead by up to this many bytes, so afterwards the source's position does not
// mark the end of the image data.
constexpr int kInputBufferSize = 16384;
constexpr int kHashSize = 5003;
// An 8-bit pixel shifted by 4 is at most 4080, and XOR with a 12-bit prefix code gives at most
// 4095, so the first hash index lies inside the 5003 slots.
constexpr int kHashShift = 4;
constexpr int kLzwPacketSize = 254;
constexpr int kRunLengthPacketSize = 255;
// Longest run the run-length coder counts at once; a longer one goes out in parts.
constexpr int kMaxCountedRun = 1 << 30;

}  // namespace

// Packs codes least significant bit first into bytes and the bytes into data
// sub-blocks of up to packetSize bytes.
class CGIFCodeWriter {
public:
    CGIFCodeWriter(CDataSource& target, int packetSize) : target_(target), packetSize_(packetSize) {}

    // Fewer than 8 bits remain between calls, so a 12-bit code makes at most 19 bits in the
    // accumulator. Example with 3-bit codes 4, 1, 5: 4 + (1 << 3) + (5 << 6) = 0x14C, so byte 0x4C
    // goes out and one bit, 1, stays for the next byte.
    void Put(int code, int bits) {
        accumulator_ |= static_cast<uint32_t>(code) << count_;
        count_ += bits;
        while (count_ >= 8) {
            PutByte(accumulator_ & 0xFF);
            accumulator_ >>= 8;
            count_ -= 8;
        }
    }
    // The bits left as a last byte, and the packet written.
    void Finish() {
        if (count_ > 0) PutByte(accumulator_ & 0xFF);
        accumulator_ = 0;
        count_ = 0;
        WritePacket();
    }

private:
    void PutByte(uint32_t byte) {
        packet_[1 + fill_++] = static_cast<char>(byte);
        if (fill_ == packetSize_) WritePacket();
    }
    void WritePacket() {
        // A sub-block of length 0 would be read as the block terminator, so an empty packet is not
        // written.
        if (fill_ == 0) return;
        packet_[0] = static_cast<char>(fill_);
        target_.WriteChecked(packet_, fill_ + 1);
        fill_ = 0;
    }

    CDataSource& target_;
    int packetSize_;
    uint32_t accumulator_ = 0;
    int count_ = 0;
    int fill_ = 0;
    // One length byte and up to 255 data bytes.
    char packet_[256] = {};
};

// ---- Pixels -----------------------------------------------------------------------------

CGIFPixelReader::CGIFPixelReader(const BYTE* const* rows, int width, int height, int bitsPerPixel,
                                 CDataSource* progress)
    : rows_(rows),
      width_(width),
      height_(height),
      bitsPerPixel_(bitsPerPixel),
      progress_(progress),
      remaining_(width > 0 && height > 0 ? static_cast<int64_t>(width) * height : 0) {
    // With no pixels the row pointers are not touched, and Next answers -1 from the first call.
    if (remaining_ > 0) OpenRow();
}

void CGIFPixelReader::OpenRow() {
    column_ = 0;
    // row_ starts at -1, so the first call opens row 0.
    if (row_ < height_ - 1) ++row_;
    const BYTE* row = rows_[row_];
    if (bitsPerPixel_ != 1) {
        // An 8-bit row is read in place, so the caller's rows must stay alive and unchanged until
        // the coder is done.
        pixel_ = row;
        return;
    }
    unpacked_.resize(static_cast<size_t>(width_));
    // Bit 7 is the leftmost pixel: byte 0xA0 unpacks to 1, 0, 1, 0, 0, 0, 0, 0.
    for (int x = 0; x < width_; ++x) unpacked_[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
    pixel_ = unpacked_.data();
}

// ---- Reading ----------------------------------------------------------------------------

CGIFBase::CGIFBase() = default;
// Defined here, where CGIFCodeWriter is complete, because the header only declares it and the
// unique_ptr's deleter needs the full type.
CGIFBase::~CGIFBase() = default;

int CGIFBase::NextInputByte() {
    if (inputPosition_ == inputCount_) {
        inputCount_ = input_->Read(inputBuffer_.get(), kInputBufferSize);
        inputPosition_ = 0;
        if (inputCount_ <= 0) {
            // Leaves the buffer empty, so another call asks the source again instead of reading
            // stale bytes.
            inputCount_ = 0;
            return -1;
        }
    }
    return inputBuffer_[inputPosition_++];
}

int CGIFBase::ReadCode() {
    // Codes may straddle sub-blocks: bits already gathered stay in bitBuffer_ while the next
    // length byte is read. At most 11 bits are present before a byte is added, so 32 bits suffice.
    while (bitCount_ < codeSize_) {
        if (blockLeft_ == 0) {
            const int length = NextInputByte();
            if (length < 0) return -1;
            // A terminator before the end code finishes the image normally, and the bits of an
            // incomplete code are dropped.
            if (length == 0) return endCode_;
            blockLeft_ = length;
        }
        const int byte = NextInputByte();
        if (byte < 0) return -1;
        --blockLeft_;
        bitBuffer_ |= static_cast<uint32_t>(byte) << bitCount_;
        bitCount_ += 8;
    }
    const int code = static_cast<int>(bitBuffer_ & ((1u << codeSize_) - 1));
    bitBuffer_ >>= codeSize_;
    bitCount_ -= codeSize_;
    return code;
}

// Counting codes at their narrowest width gives an upper bound. Example: 10 bytes with minimum
// code size 2 hold at most 80 / 3 = 26 codes, which give at most 26 * 27 / 2 = 351 pixels.
uint64_t CGIFBase::MaxDecodedPixels(uint64_t dataBytes, int minCodeSize) {
    // The n-th code after a clear gives at most n pixels, and none more than a table.
    const uint64_t codes = dataBytes * 8 / static_cast<uint64_t>(minCodeSize + 1);
    const uint64_t table = kTableSize;
    if (codes <= table) return codes * (codes + 1) / 2;
    return table * (table + 1) / 2 + (codes - table) * table;
}

int64_t CGIFBase::DecodeLzw(CDataSource& source, int lineLength, const LineStore& store) {
    input_ = &source;
    // The buffers are made on the first decode and kept for later images of this object. The stack
    // needs 4097 places: the unwinding loop stops at 4096 and one more pixel is pushed after it.
    if (!inputBuffer_) {
        inputBuffer_.reset(new BYTE[kInputBufferSize]);
        suffix_.reset(new BYTE[kTableSize]());
        prefix_.reset(new uint16_t[kTableSize]());
        stack_.reset(new BYTE[kTableSize + 2]);
    }
    inputCount_ = inputPosition_ = 0;
    blockLeft_ = 0;
    bitBuffer_ = 0;
    bitCount_ = 0;

    // This byte stands before the first sub-block, so it is read directly and not through
    // ReadCode. At the end of the data it is -1, which the range check also turns away.
    const int minCodeSize = NextInputByte();
    if (minCodeSize < 2 || minCodeSize > 9 || lineLength < 1) return 0;
    // For minimum code size 2: clear is 4, end is 5, entries start at 6, codes begin with 3 bits,
    // and the width grows when slot reaches 8.
    const int clearCode = 1 << minCodeSize;
    endCode_ = clearCode + 1;
    const int firstFree = clearCode + 2;
    int slot = firstFree;
    codeSize_ = minCodeSize + 1;
    int slotLimit = 1 << codeSize_;

    std::unique_ptr<BYTE[]> line(new (std::nothrow) BYTE[static_cast<size_t>(lineLength)]);
    if (!line) ThrowDecoderError(kCodecErrorOutOfMemory, "Out of memory allocating line buffer.");
    int lineFill = 0;
    BYTE* const stack = stack_.get();
    BYTE* const suffix = suffix_.get();
    uint16_t* const prefix = prefix_.get();

    // Starting as true lets a stream without a leading clear code decode too.
    bool tableStart = true;  // no code read since the start or the last clear
    int64_t unknownCodes = 0;
    int previous = 0;
    int firstByte = 0;
    for (;;) {
        int code = ReadCode();
        if (code < 0 || code == endCode_) break;
        if (code == clearCode) {
            // The width must return to its initial value before the next ReadCode, since the code
            // after a clear is already narrow. The tables need no wiping: codes are capped at
            // slot, so old entries are not reached before they are overwritten.
            codeSize_ = minCodeSize + 1;
            slot = firstFree;
            slotLimit = 1 << codeSize_;
            do code = ReadCode();
            while (code == clearCode);
            if (code < 0 || code == endCode_) break;
            tableStart = true;
        }
        int sp = 0;
        if (tableStart) {
            if (code >= slot) {
                code = 0;
                ++unknownCodes;
            }
            previous = firstByte = code;
            stack[sp++] = static_cast<BYTE>(code);
            tableStart = false;
        } else {
            // A code beyond the entry being made is read as that entry.
            if (code > slot) {
                code = slot;
                ++unknownCodes;
            }
            int current = code;
            // The code names the entry that is about to be made, which is the previous string plus
            // its own first pixel. Example with minimum code size 2: after clear, codes 1 and 6
            // give pixel 1, then 1, 1, and entry 6 becomes "1 1".
            if (current == slot) {
                stack[sp++] = static_cast<BYTE>(firstByte);
                current = previous;
            }
            // The chain runs from the last pixel back to the first, hence the stack. An entry's
            // prefix is always a lower code than the entry itself, so the walk ends at a pixel
            // value.
            while (current >= firstFree && sp < kTableSize) {
                stack[sp++] = suffix[current];
                current = prefix[current];
            }
            stack[sp++] = static_cast<BYTE>(current);
            // The new entry is the previous string plus the first pixel of this one. Once all 4096
            // entries exist nothing is added, and decoding goes on with the frozen table until a
            // clear arrives.
            if (slot < slotLimit) {
                firstByte = current;
                suffix[slot] = static_cast<BYTE>(current);
                prefix[slot] = static_cast<uint16_t>(previous);
                ++slot;
                previous = code;
            }
            // With 3-bit codes, filling entry 7 moves slot to 8, so the next code is read with 4
            // bits. At 12 bits the width stays.
            if (slot >= slotLimit && codeSize_ < kMaxCodeBits) {
                slotLimit <<= 1;
                ++codeSize_;
            }
        }
        while (sp > 0) {
            line[lineFill++] = stack[--sp];
            if (lineFill == lineLength) {
                lineFill = 0;
                // A negative answer stops at once, and pixels still on the stack are dropped.
                if (store(line.get(), lineLength) < 0) return unknownCodes;
            }
        }
    }
    if (lineFill > 0) store(line.get(), lineFill);
    return unknownCodes;
}

// ---- Writing ----------------------------------------------------------------------------

void CGIFBase::StartCodes(int minCodeSize, CDataSource& target) {
    writer_ = std::make_unique<CGIFCodeWriter>(target, kLzwPacketSize);
    initialBits_ = minCodeSize + 1;
    codeBits_ = initialBits_;
    maxCode_ = (1 << codeBits_) - 1;
    clearFlag_ = false;
    clearCode_ = 1 << minCodeSize;
    endOfData_ = clearCode_ + 1;
    nextFree_ = clearCode_ + 2;
}

// The code goes out at the old width before any change, because the decoder widens only after
// reading it. A clear code likewise still has the old width, and clearFlag_ then brings the width
// back for what follows.
void CGIFBase::OutputCode(int code) {
    writer_->Put(code, codeBits_);
    if (nextFree_ > maxCode_ || clearFlag_) {
        if (clearFlag_) {
            codeBits_ = initialBits_;
            maxCode_ = (1 << codeBits_) - 1;
            clearFlag_ = false;
        } else {
            ++codeBits_;
            // At the widest codes the table fills up to its last entry; a clear
            // follows before a wider code would be needed.
            maxCode_ = codeBits_ == kMaxCodeBits ? kTableSize : (1 << codeBits_) - 1;
        }
    }
    if (code == endOfData_) writer_->Finish();
}

void CGIFBase::EncodePlain(CGIFPixelReader& pixels, int minCodeSize, CDataSource& target) {
    StartCodes(minCodeSize, target);
    const int firstFree = clearCode_ + 2;
    int pixel = pixels.Next();
    OutputCode(clearCode_);
    while (pixel >= 0) {
        // No strings are looked up here. Codes are bare pixel values, and nextFree_ only counts
        // the entries the decoder makes, so that the width grows with it.
        const int following = pixels.Next();
        OutputCode(pixel);
        // The decoder makes a table entry for every code; when its table is full it
        // must start again.
        if (nextFree_ >= kTableSize) {
            nextFree_ = firstFree;
            clearFlag_ = true;
            OutputCode(clearCode_);
        } else {
            ++nextFree_;
        }
        pixel = following;
    }
    OutputCode(endOfData_);
}

void CGIFBase::EncodeLzw(CGIFPixelReader& pixels, int minCodeSize, CDataSource& target) {
    StartCodes(minCodeSize, target);
    if (!hashKeys_) {
        hashKeys_.reset(new int32_t[kHashSize]);
        hashCodes_.reset(new uint16_t[kHashSize]());
    }
    int32_t* const keys = hashKeys_.get();
    uint16_t* const codes = hashCodes_.get();
    const int firstFree = clearCode_ + 2;
    // -1 marks a free slot, because 0 is a real key (pixel 0 after prefix 0).
    std::fill(keys, keys + kHashSize, -1);

    int prefix = pixels.Next();
    OutputCode(clearCode_);
    if (prefix < 0) {
        OutputCode(endOfData_);
        return;
    }
    int pixel;
    while ((pixel = pixels.Next()) >= 0) {
        // The pixel sits above the 12 bits of the prefix code, so each pair has its own key, at
        // most 20 bits wide.
        const int32_t key = (pixel << kMaxCodeBits) + prefix;
        int i = (pixel << kHashShift) ^ prefix;
        if (keys[i] == key) {
            // The string is already in the table, so it grows by this pixel and nothing is sent.
            // Example with minimum code size 2: pixels 1, 1, 1 send 1, store "1 1" as code 6, then
            // match it, giving the stream 4, 1, 6, 5.
            prefix = codes[i];
            continue;
        }
        if (keys[i] >= 0) {
            // Open addressing with a secondary step.
            const int step = i == 0 ? 1 : kHashSize - i;
            bool found = false;
            do {
                i -= step;
                if (i < 0) i += kHashSize;
                if (keys[i] == key) {
                    found = true;
                    break;
                }
            } while (keys[i] > 0);
            if (found) {
                prefix = codes[i];
                continue;
            }
        }
        // The longest known string ends here. Its code is sent, the string with the new pixel is
        // stored in the slot the search stopped at, and the next string starts with that pixel.
        OutputCode(prefix);
        if (nextFree_ < kTableSize) {
            codes[i] = static_cast<uint16_t>(nextFree_++);
            keys[i] = key;
        } else {
            // With all 4096 codes used, the coder's table and the decoder's are emptied together.
            // The string just met is not stored.
            std::fill(keys, keys + kHashSize, -1);
            nextFree_ = firstFree;
            clearFlag_ = true;
            OutputCode(clearCode_);
        }
        prefix = pixel;
    }
    OutputCode(prefix);
    OutputCode(endOfData_);
}

// ---- Run-length coder -------------------------------------------------------------------

namespace {

// Integer square root by Newton's steps from a power of two above the root.
unsigned IntegerSquareRoot(unsigned x) {
    // Zero must leave here: the steps below would bring r to 0 and divide by it.
    if (x < 2) return x;
    unsigned r = 1;
    for (unsigned v = x; v != 0; v >>= 2) r <<= 1;
    for (;;) {
        const unsigned next = (x / r + r) / 2;
        // The steps can swing between the root and the value above it. For 8 they go 4, 3, 2 and
        // then 3 again, and 2 is returned.
        if (next == r || next == r + 1) return r;
        r = next;
    }
}

// Codes a run of count pixels needs right after a clear, where the k-th code can
// stand for k pixels and at most perClear codes fit between clears.
unsigned RunCost(unsigned count, unsigned perClear) {
    unsigned cost = 0;
    // Codes standing for 1, 2, 3 and so on pixels add up to this many in one full table.
    const unsigned perTriangle = perClear * (perClear + 1) / 2;
    while (count >= perTriangle) {
        cost += perClear;
        count -= perTriangle;
    }
    if (count > 0) {
        // Starts near the answer and moves to the smallest k with k * (k + 1) / 2 >= count.
        // Example: 10 pixels start at 3 and end at k = 4, since 1 + 2 + 3 + 4 = 10.
        unsigned k = IntegerSquareRoot(count);
        while (k * (k + 1) >= 2 * count) --k;
        while (k * (k + 1) < 2 * count) ++k;
        cost += k;
    }
    return cost;
}

// After a clear the decoder makes one table entry per code it reads. When a run of
// a pixel v follows a clear as the codes v, b, b + 1, ... (b the first free code),
// the entry b is "v v", b + 1 "v v v" and so on: code b + k - 2 stands for k
// pixels. The coder keeps track of what the decoder's table holds, sends runs
// through it, and clears the table when that is cheaper than plain codes.
class CRunLengthCoder {
public:
    // Example for minimum code size 8: 9-bit codes, width growth after 255 codes, but an early
    // clear after 254, so plain pixels stay at 9 bits. For size 2 the early clear comes after 9
    // codes, past the first growth at 3.
    CRunLengthCoder(int minCodeSize, CDataSource& target)
        : writer_(target, kRunLengthPacketSize),
          clearCode_(1 << minCodeSize),
          endCode_(clearCode_ + 1),
          baseCode_(clearCode_ + 2),
          initialBits_(minCodeSize + 1),
          initialGrowth_((1 << minCodeSize) - 1),
          initialClearAt_(initialBits_ <= 3 ? 9 : initialGrowth_ - 1),
          maxCodes_(CGIFBase::kTableSize - ((1 << minCodeSize) + 3)) {}

    void Run(CGIFPixelReader& pixels) {
        // Must precede the first Send, since bits_ is still 0 until then.
        DidClear();
        Send(clearCode_);
        for (;;) {
            const int pixel = pixels.Next();
            // The -1 at the end differs from any run's pixel, so the last run is also flushed here
            // before the loop ends.
            if (runCount_ > 0 && pixel != runPixel_) Flush();
            if (pixel < 0) break;
            if (runCount_ > 0 && pixel == runPixel_) {
                if (++runCount_ == kMaxCountedRun) Flush();
            } else {
                runPixel_ = pixel;
                runCount_ = 1;
            }
        }
        Send(endCode_);
        writer_.Finish();
    }

private:
    void Send(int code) { writer_.Put(code, bits_); }

    void DidClear() {
        bits_ = initialBits_;
        growAt_ = initialGrowth_;
        clearAt_ = initialClearAt_;
        sent_ = 0;
        tableRun_ = 0;
        justCleared_ = true;
    }

    void Clear() {
        // Sent before DidClear, because the decoder still reads the clear code at the old width.
        Send(clearCode_);
        DidClear();
    }

    void SendPlain(int code) {
        justCleared_ = false;
        Send(code);
        ++sent_;
        // Each wider code size doubles the code range. For minimum code size 2 the width grows
        // after 3, 11 and 27 codes, as the decoder's does.
        if (sent_ >= growAt_) {
            ++bits_;
            growAt_ += 1 << (bits_ - 1);
        }
        // A clear can happen inside any call of this method. Callers notice it by sent_ being 0 or
        // justCleared_ being true.
        if (sent_ >= clearAt_) Clear();
    }

    void ResetClearAt() {
        // Ends the allowance a run had to fill the whole table, and clears at once if the run went
        // past the early limit.
        clearAt_ = initialClearAt_;
        if (sent_ >= clearAt_) Clear();
    }

    // n is the run length the next code can stand for. Example: 7 pixels of value 1 with minimum
    // code size 2 send 1, 6, 7 (1 + 2 + 3 pixels) and a final plain 1.
    void FlushFromClear(int count) {
        clearAt_ = maxCodes_;
        tablePixel_ = runPixel_;
        int n = 1;
        while (count > 0) {
            if (n == 1) {
                // tableRun_ is set before sending in every branch, so that a forced clear inside
                // SendPlain can leave it at 0.
                tableRun_ = 1;
                SendPlain(runPixel_);
                --count;
            } else if (count >= n) {
                tableRun_ = n;
                SendPlain(baseCode_ + n - 2);
                count -= n;
            } else if (count == 1) {
                // The closing code also makes the decoder add one more pixel to its longest run,
                // so the table now holds a run of tableRun_ + 1.
                ++tableRun_;
                SendPlain(runPixel_);
                count = 0;
            } else {
                ++tableRun_;
                SendPlain(baseCode_ + count - 2);
                count = 0;
            }
            // After a forced clear the entries are gone, and the rest of the run builds them again
            // from a single pixel.
            n = sent_ == 0 ? 1 : n + 1;
        }
        ResetClearAt();
    }

    void FlushClearOrRepeat(int count) {
        // The 1 is the clear code itself. A run of 4 needs 1 + 3 codes and is sent as plain
        // pixels; a run of 5 also needs 1 + 3 and is worth the clear.
        const unsigned withClear = 1 + RunCost(static_cast<unsigned>(count), static_cast<unsigned>(maxCodes_));
        if (withClear < static_cast<unsigned>(count)) {
            Clear();
            FlushFromClear(count);
        } else {
            for (; count > 0; --count) SendPlain(runPixel_);
        }
    }

    // Splits the run into copies of the longest known entry and a remainder. With tableRun_ 4, a
    // run of 11 becomes two codes for 4 pixels and one for 3.
    void FlushWithTable(int count) {
        int repeats = count / tableRun_;
        int leftover = count % tableRun_;
        unsigned leftoverCodes = leftover != 0 ? 1 : 0;
        // Not enough codes are left before the table is full. The repeats then use up what is
        // left, the last of them triggers the clear, and the remainder is costed as a fresh start.
        if (sent_ + repeats + static_cast<int>(leftoverCodes) > maxCodes_) {
            repeats = maxCodes_ - sent_;
            leftover = count - repeats * tableRun_;
            leftoverCodes = 1 + RunCost(static_cast<unsigned>(leftover), static_cast<unsigned>(maxCodes_));
        }
        if (1 + RunCost(static_cast<unsigned>(count), static_cast<unsigned>(maxCodes_)) <
            static_cast<unsigned>(repeats) + leftoverCodes) {
            Clear();
            FlushFromClear(count);
            return;
        }
        clearAt_ = maxCodes_;
        for (; repeats > 0; --repeats) SendPlain(baseCode_ + tableRun_ - 2);
        if (leftover != 0) {
            // The repeats ended in a clear, so entry codes for the remainder no longer exist and
            // it must be built up from a plain pixel.
            if (justCleared_) {
                FlushFromClear(leftover);
            } else if (leftover == 1) {
                SendPlain(runPixel_);
            } else {
                SendPlain(baseCode_ + leftover - 2);
            }
        }
        ResetClearAt();
    }

    void Flush() {
        // A single pixel costs one code whatever the table holds, so no comparison is made.
        if (runCount_ == 1) {
            SendPlain(runPixel_);
        } else if (justCleared_) {
            // The table is already empty, so building runs costs no extra clear code.
            FlushFromClear(runCount_);
        } else if (tableRun_ < 2 || tablePixel_ != runPixel_) {
            FlushClearOrRepeat(runCount_);
        } else {
            FlushWithTable(runCount_);
        }
        runCount_ = 0;
    }

    CGIFCodeWriter writer_;
    const int clearCode_;
    const int endCode_;
    const int baseCode_;
    const int initialBits_;
    const int initialGrowth_;
    const int initialClearAt_;
    const int maxCodes_;  // codes that may follow a clear before the table is full

    int bits_ = 0;
    int growAt_ = 0;    // codes sent at which the width grows next
    int clearAt_ = 0;   // codes sent at which a clear is forced
    int sent_ = 0;      // codes sent since the last clear
    int tableRun_ = 0;  // longest run of tablePixel_ the decoder's table holds
    int tablePixel_ = -1;
    bool justCleared_ = true;
    int runPixel_ = -1;
    int runCount_ = 0;
};

}  // namespace

void CGIFBase::EncodeRunLength(CGIFPixelReader& pixels, int minCodeSize, CDataSource& target) {
    // The coder holds its whole state locally, so this path leaves the width and table state of
    // CGIFBase untouched.
    CRunLengthCoder coder(minCodeSize, target);
    coder.Run(pixels);
}

}  // namespace QOR
