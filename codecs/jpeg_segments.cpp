#include "codecs/jpeg_segments.h"

#include <algorithm>
#include <cstring>

#include "codecs/byte_order.h"

namespace QOR {

namespace {

constexpr int kSoi = 0xD8;
constexpr int kEoi = 0xD9;
constexpr int kSos = 0xDA;

// Markers that stand alone, without a length: TEM, RST0 to RST7 and SOI.
bool StandsAlone(int code) { return code == 0x01 || (code >= 0xD0 && code <= kSoi); }

}  // namespace

bool JpegSegment::StartsWith(const unsigned char* data, const void* prefix, size_t size) const {
    return available >= size && memcmp(data + dataAt, prefix, size) == 0;
}

CJpegSegmentWalker::CJpegSegmentWalker(const unsigned char* data, size_t size, size_t soiWithin)
    : data_(data), size_(data == nullptr ? 0 : size) {
    const size_t last = std::min(size_, soiWithin);
    for (size_t i = 0; i + 1 < last; ++i) {
        if (data_[i] == 0xFF && data_[i + 1] == kSoi) {
            at_ = i + 2;
            found_ = true;
            return;
        }
    }
    ended_ = true;
}

bool CJpegSegmentWalker::Next(JpegSegment& segment) {
    while (!ended_) {
        // Up to the next FF, then past the fill bytes to the marker's code.
        const unsigned char* ff = static_cast<const unsigned char*>(memchr(data_ + at_, 0xFF, size_ - at_));
        if (ff == nullptr) break;
        size_t at = static_cast<size_t>(ff - data_);
        while (at + 1 < size_ && data_[at + 1] == 0xFF) ++at;
        if (at + 1 >= size_) break;
        const int code = data_[at + 1];
        at_ = at + 2;
        // FF 00 is a stuffed byte, no marker.
        if (code == 0x00 || StandsAlone(code)) continue;
        if ((code == kSos && !throughScans_) || code == kEoi || at_ + 2 > size_) break;
        const size_t field = GetBigEndian16(data_ + at_);
        if (field < 2) break;  // a length that does not even count itself
        segment.marker = code;
        segment.markerAt = at;
        segment.dataAt = at_ + 2;
        segment.length = field - 2;
        segment.available = std::min(segment.length, size_ - segment.dataAt);
        at_ = segment.dataAt + segment.available;
        // A segment the data cuts short is the last one.
        if (segment.available < segment.length) ended_ = true;
        return true;
    }
    ended_ = true;
    return false;
}

}  // namespace QOR
