/*
 * Turns rows of bytes into run-length codes and back. The encoder makes one pass over a row and
 * patches codes already in out when a literal grows. The decoder reads one code at a time and
 * moves two positions, one in the input and one in the output; the row decoder is the same code
 * with one-byte units. The writer codes each row into a buffer it reuses, then passes that to the
 * sink.
 */
#include "codecs/packbits.h"

#include <algorithm>
#include <cstring>

#include "foundation/text_exception.h"
#include "image/data_source.h"

namespace QOR {

void PackBitsEncodeRow(const BYTE* row, size_t length, std::vector<BYTE>& out) {
    // kLiteral: the last code is a literal that can still grow. kLiteralRun: a run follows such a
    // literal and may yet be merged into it. kBase and kRun: a lone byte must open a new literal.
    enum { kBase, kLiteral, kRun, kLiteralRun } state = kBase;
    size_t literal = 0;  // where the code byte of the current literal is in out
    size_t i = 0;
    while (i < length) {
        const BYTE b = row[i++];
        size_t n = 1;
        while (i < length && row[i] == b) ++n, ++i;
        for (;;) {
            if (state == kLiteralRun) {
                // A run of two right after a literal becomes part of it.
                const size_t end = out.size();
                // 255 is the code of a run of two. For A B B C, out holds 0 A 255 B when C comes:
                // the literal's code grows to 2, B replaces the run code, and C then makes it 3 A
                // B B C. Below 126, adding 2 cannot pass 127.
                if (n == 1 && out[end - 2] == 255 && out[literal] < 126) {
                    out[literal] = static_cast<BYTE>(out[literal] + 2);
                    state = out[literal] == 127 ? kBase : kLiteral;
                    out[end - 2] = out[end - 1];
                } else {
                    state = kRun;
                }
                continue;
            }
            if (n > 1) {
                state = state == kLiteral ? kLiteralRun : kRun;
                // A run of 300 gives 129 b twice and leaves 44, coded below as 213 b; a remainder
                // of 1 becomes a literal.
                if (n > 128) {
                    out.push_back(129);
                    out.push_back(b);
                    n -= 128;
                    continue;
                }
                out.push_back(static_cast<BYTE>(257 - n));
                out.push_back(b);
            } else if (state == kLiteral) {
                if (++out[literal] == 127) state = kBase;
                out.push_back(b);
            } else {
                literal = out.size();
                out.push_back(0);
                out.push_back(b);
                state = kLiteral;
            }
            break;
        }
    }
}

size_t PackBitsDecodeRow(const BYTE* in, size_t inLength, BYTE* out, size_t outLength, size_t* produced) {
    const PackBitsDecoded decoded = PackBitsDecodeUnits(in, inLength, out, outLength, 1, 1, true);
    if (produced != nullptr) *produced = decoded.produced;
    return decoded.used;
}

PackBitsDecoded PackBitsDecodeUnits(const BYTE* in, size_t inLength, BYTE* out, size_t outUnits, size_t stride,
                                    size_t unitBytes, bool cutOverruns) {
    PackBitsDecoded result;
    size_t ip = 0, op = 0;
    while (ip < inLength && (!cutOverruns || op < outUnits)) {
        const int code = in[ip++];
        if (code == 128) continue;
        const bool literal = code < 128;
        const size_t count = literal ? static_cast<size_t>(code) + 1 : static_cast<size_t>(257 - code);
        const size_t needed = literal ? count * unitBytes : unitBytes;
        const size_t available = inLength - ip;
        const size_t room = outUnits - op;
        if (needed > available || count > room) {
            result.fitted = false;
            // In cut mode only a run without its whole value unit ends here. ip already stands
            // past the code byte, so used counts that byte.
            if (!cutOverruns || (!literal && available < unitBytes)) break;
        }
        BYTE* to = out + op * stride;
        if (literal) {
            const size_t units = std::min({count, available / unitBytes, room});
            if (stride == unitBytes) {
                memcpy(to, in + ip, units * unitBytes);
            } else {
                for (size_t i = 0; i < units; ++i) memcpy(to + i * stride, in + ip + i * unitBytes, unitBytes);
            }
            op += units;
            // A literal cut by a full output is still skipped whole, so that used leads to the
            // next code.
            ip += std::min(needed, available);
        } else {
            const size_t units = std::min(count, room);
            if (unitBytes == 1 && stride == 1) {
                memset(to, in[ip], units);
            } else {
                for (size_t i = 0; i < units; ++i) memcpy(to + i * stride, in + ip, unitBytes);
            }
            op += units;
            ip += unitBytes;
        }
    }
    result.used = ip;
    result.produced = op;
    return result;
}

CPackBitsWriter::CPackBitsWriter(const BYTE* data, int size, int rowLength, CDataSource* sink)
    : data_(data), size_(size), rowLength_(rowLength), sink_(sink) {
    buffer_.reserve(kBufferSize);
}

void CPackBitsWriter::Compress() {
    if (rowLength_ <= 0) return;
    const BYTE* row = data_;
    // 250 bytes in rows of 100 are coded as rows of 100, 100 and 50.
    for (int remaining = size_; remaining > 0; remaining -= rowLength_, row += rowLength_) {
        EncodeRow(row, std::min(remaining, rowLength_));
    }
}

void CPackBitsWriter::EncodeRow(const BYTE* row, int length) {
    buffer_.clear();
    if (length > 0) PackBitsEncodeRow(row, static_cast<size_t>(length), buffer_);
    size_t done = 0;
    do {
        // buffer_ can grow past its reserve: 250000 code bytes go out as 100000, 100000 and 50000.
        const size_t piece = std::min(buffer_.size() - done, static_cast<size_t>(kBufferSize));
        Flush(buffer_.data() + done, piece);
        done += piece;
    } while (done < buffer_.size());
}

void CPackBitsWriter::Flush(const BYTE* bytes, size_t count) {
    if (count == 0) return;
    if (sink_->Write(reinterpret_cast<const char*>(bytes), static_cast<int>(count)) == 0) {
        ThrowTextException("Can't write to datasource!");
    }
}

}  // namespace QOR
