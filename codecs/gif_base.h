#pragma once
// CGIFBase: the LZW coding of GIF image data, shared by the GIF decoder and
// encoder (and usable on its own: the data of one image, from its minimum code size
// byte up to, but not including, its block terminator).
//
// Reading: DecodeLzw reads the minimum code size and the codes from the data
// sub-blocks and hands the pixels over one line at a time. Writing: three coders
// turn pixels into codes in data sub-blocks: one code per pixel (EncodePlain),
// LZW with a 5003-slot hash table (EncodeLzw), and a run-length coder that lets the
// decoder's own table growth stand for runs of equal pixels (EncodeRunLength).
// Every code stream they write is valid GIF data that any decoder reads back to the
// same pixels.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "image/data_source.h"
#include "platform/types.h"

namespace QOR {

class CGIFCodeWriter;

// The pixels of a 1-bit (packed, most significant bit first) or 8-bit image, one
// at a time in row order, for the coders. After each finished row it reports
// row / height to the target's progress sink.
class CGIFPixelReader {
public:
    // rows: height row pointers; the reader does not own them.
    CGIFPixelReader(const BYTE* const* rows, int width, int height, int bitsPerPixel, CDataSource* progress);

    // The next pixel value, or -1 when none is left.
    int Next() {
        if (remaining_ == 0) return -1;
        --remaining_;
        const int pixel = *pixel_++;
        if (++column_ == width_) {
            if (remaining_ > 0) OpenRow();
            if (progress_ != nullptr) progress_->NotifyProgress(static_cast<double>(row_) / height_);
        }
        return pixel;
    }

private:
    void OpenRow();

    const BYTE* const* rows_;
    int width_;
    int height_;
    int bitsPerPixel_;
    CDataSource* progress_;
    int64_t remaining_;
    int row_ = -1;
    int column_ = 0;
    const BYTE* pixel_ = nullptr;
    std::vector<BYTE> unpacked_;  // a 1-bit row as one byte per pixel
};

class CGIFBase {
public:
    // Codes have at most this many bits; a table holds 4096 codes.
    static constexpr int kMaxCodeBits = 12;
    static constexpr int kTableSize = 1 << kMaxCodeBits;

    CGIFBase();
    ~CGIFBase();
    CGIFBase(const CGIFBase&) = delete;
    CGIFBase& operator=(const CGIFBase&) = delete;

    // ---- Reading ------------------------------------------------------------------
    // Receives each line (pixels, count) and answers a negative value to stop.
    using LineStore = std::function<int(const BYTE* pixels, int count)>;

    // Decodes the image data at the source's position into lines of lineLength
    // pixels (a last short line goes out with its own count). A minimum code size
    // outside 2..9, or a line length below 1, decodes nothing. Data that ends early
    // ends the decoding quietly. Codes that name no table entry yet are read as the
    // entry being made (the first code after a clear as 0), so any input gives
    // pixels without reading outside the tables. The number of such codes: a
    // stream that any encoder wrote has none.
    int64_t DecodeLzw(CDataSource& source, int lineLength, const LineStore& store);

    // The most pixels that dataBytes of image data with the minimum code size
    // minCodeSize can decode to (codes have at least minCodeSize + 1 bits, and none
    // gives more than a table's worth of pixels).
    static uint64_t MaxDecodedPixels(uint64_t dataBytes, int minCodeSize);

    // ---- Writing ------------------------------------------------------------------
    // Each writes the codes of all pixels, from a clear code to the end code, as data
    // sub-blocks (length byte, bytes) to target. minCodeSize (2..8) must cover the
    // pixel values. The caller writes the minimum code size byte before and the
    // block terminator after. A failed write raises the target's write error.
    void EncodePlain(CGIFPixelReader& pixels, int minCodeSize, CDataSource& target);
    void EncodeLzw(CGIFPixelReader& pixels, int minCodeSize, CDataSource& target);
    void EncodeRunLength(CGIFPixelReader& pixels, int minCodeSize, CDataSource& target);

private:
    // ---- Reading state ----
    // The next byte of the source through the input buffer; -1 at the end.
    int NextInputByte();
    // The next code of codeSize_ bits, the end code at a block terminator, -1 at the
    // end of the data.
    int ReadCode();

    CDataSource* input_ = nullptr;
    std::unique_ptr<BYTE[]> inputBuffer_;
    int inputCount_ = 0;
    int inputPosition_ = 0;
    int blockLeft_ = 0;      // bytes left in the current data sub-block
    uint32_t bitBuffer_ = 0;
    int bitCount_ = 0;
    int codeSize_ = 0;
    int endCode_ = 0;
    std::unique_ptr<BYTE[]> suffix_;
    std::unique_ptr<uint16_t[]> prefix_;
    std::unique_ptr<BYTE[]> stack_;

    // ---- Writing state ----
    // The code width of the plain and LZW coders: OutputCode sends a code at the
    // current width, then widens the codes as the decoder will (or returns to the
    // initial width after a clear); the end code flushes everything.
    void StartCodes(int minCodeSize, CDataSource& target);
    void OutputCode(int code);

    std::unique_ptr<CGIFCodeWriter> writer_;
    int initialBits_ = 0;
    int codeBits_ = 0;
    int maxCode_ = 0;
    int nextFree_ = 0;
    bool clearFlag_ = false;
    int clearCode_ = 0;
    int endOfData_ = 0;
    std::unique_ptr<int32_t[]> hashKeys_;
    std::unique_ptr<uint16_t[]> hashCodes_;
};

}  // namespace QOR
