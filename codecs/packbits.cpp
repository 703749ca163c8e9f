#include "codecs/packbits.h"

#include <algorithm>
#include <cstring>

#include "foundation/text_exception.h"
#include "image/data_source.h"

namespace QOR {

void PackBitsEncodeRow(const BYTE* row, size_t length, std::vector<BYTE>& out) {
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
    size_t ip = 0, op = 0;
    while (ip < inLength && op < outLength) {
        const int code = in[ip++];
        if (code < 128) {
            const size_t count = std::min({static_cast<size_t>(code) + 1, inLength - ip, outLength - op});
            memcpy(out + op, in + ip, count);
            op += count;
            ip += std::min(static_cast<size_t>(code) + 1, inLength - ip);
        } else if (code > 128) {
            if (ip >= inLength) break;
            const size_t count = std::min(static_cast<size_t>(257 - code), outLength - op);
            memset(out + op, in[ip++], count);
            op += count;
        }
    }
    if (produced != nullptr) *produced = op;
    return ip;
}

CPackBitsWriter::CPackBitsWriter(const BYTE* data, int size, int rowLength, CDataSource* sink)
    : data_(data), size_(size), rowLength_(rowLength), sink_(sink) {
    buffer_.reserve(kBufferSize);
}

void CPackBitsWriter::Compress() {
    if (rowLength_ <= 0) return;
    const BYTE* row = data_;
    for (int remaining = size_; remaining > 0; remaining -= rowLength_, row += rowLength_) {
        EncodeRow(row, std::min(remaining, rowLength_));
    }
}

void CPackBitsWriter::EncodeRow(const BYTE* row, int length) {
    buffer_.clear();
    if (length > 0) PackBitsEncodeRow(row, static_cast<size_t>(length), buffer_);
    size_t done = 0;
    do {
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
