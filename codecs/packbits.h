#pragma once
// PackBits, the byte-oriented run-length scheme of TIFF compression 32773 (also
// PDF's RunLengthDecode, PSD and PICT rows, the last with 2-byte units for 16-bit
// pixels).
//
// Codes: a byte n of 0 to 127 is followed by n + 1 literal bytes; a byte 257 - m
// (129 to 255) by one byte that repeats m times (m 2 to 128); 128 is a no-op that
// writers never produce. No end-of-data code is written.
//
// Every row is coded on its own: runs and literals never cross a row boundary.

#include <cstddef>
#include <vector>

#include "platform/types.h"

namespace QOR {

class CDataSource;

// Appends the PackBits code of row[0 .. length - 1] to out. A run of two bytes
// between two literals joins them into one literal (it costs no more and saves a
// code byte); literals hold at most 128 bytes, runs at most 128.
void PackBitsEncodeRow(const BYTE* row, size_t length, std::vector<BYTE>& out);

// Decodes codes from in[0 .. inLength - 1] into out until outLength bytes are made
// or the input ends; a run or literal that reaches past outLength is cut there, a
// literal cut short by the end of the input gives what is there. Answers the
// number of input bytes used; *produced (may be null) receives the bytes made.
size_t PackBitsDecodeRow(const BYTE* in, size_t inLength, BYTE* out, size_t outLength, size_t* produced);

// What a decode of units did: input bytes used, units made, and whether every code
// fitted whole (its bytes within the input, its units within the output).
struct PackBitsDecoded {
    size_t used = 0;
    size_t produced = 0;
    bool fitted = true;
};

// The decoder behind PackBitsDecodeRow, over units of unitBytes bytes (one byte,
// or one 2-byte pixel in the 16-bit rows of pictures): unit i lands at
// out + i * stride (stride = unitBytes for units side by side; the pixel size for
// one channel of interleaved pixels, as PSD rows are). At most outUnits units.
// cutOverruns: as PackBitsDecodeRow (codes cut at the end of input or output,
// decoding stops once the output is full). Otherwise, as PSD and PICT read rows, a
// code that does not fit ends the decode with fitted false, writing nothing of it;
// the units made before stay written, and codes after a full output still count.
PackBitsDecoded PackBitsDecodeUnits(const BYTE* in, size_t inLength, BYTE* out, size_t outUnits, size_t stride,
                                    size_t unitBytes, bool cutOverruns);

// Compresses a block of rows into a data source, row by row, through an output
// buffer of 100000 bytes (a longer row is written in pieces).
class CPackBitsWriter {
public:
    // data: size bytes of rows of rowLength bytes each (not owned); sink: where the
    // code goes (not owned). Both must outlive the writer.
    CPackBitsWriter(const BYTE* data, int size, int rowLength, CDataSource* sink);
    CPackBitsWriter(const CPackBitsWriter&) = delete;
    CPackBitsWriter& operator=(const CPackBitsWriter&) = delete;

    // Codes every row and writes it; a last part shorter than a row is coded as a
    // row of its own. A write the sink refuses raises "Can't write to datasource!"
    // (code 0); the rows written before stay in the sink.
    void Compress();
    // Codes one row and writes it (at least one write per row).
    void EncodeRow(const BYTE* row, int length);

    static constexpr int kBufferSize = 100000;

private:
    // Writes the first count bytes of the buffer.
    void Flush(const BYTE* bytes, size_t count);

    const BYTE* data_;
    int size_;
    int rowLength_;
    CDataSource* sink_;
    std::vector<BYTE> buffer_;
};

}  // namespace QOR
