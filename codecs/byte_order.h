#pragma once
// Byte-order reads and writes of the codecs: values assembled from, and laid out
// into, byte buffers one byte at a time, so they hold on any host and at any
// alignment. The data source hands out bytes only; these make numbers of them.

#include <cstdint>

#include "image/data_source.h"

namespace QOR {

inline uint16_t GetLittleEndian16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t GetLittleEndian32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

inline void PutLittleEndian16(unsigned char* p, uint32_t value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
}

inline void PutLittleEndian32(unsigned char* p, uint32_t value) {
    PutLittleEndian16(p, value);
    PutLittleEndian16(p + 2, value >> 16);
}

inline uint16_t GetBigEndian16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

inline uint32_t GetBigEndian32(const unsigned char* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

inline void PutBigEndian16(unsigned char* p, uint32_t value) {
    p[0] = static_cast<unsigned char>(value >> 8);
    p[1] = static_cast<unsigned char>(value);
}

inline void PutBigEndian32(unsigned char* p, uint32_t value) {
    PutBigEndian16(p, value >> 16);
    PutBigEndian16(p + 2, value);
}

// The next 2 or 4 bytes of the source as a little-endian value; the source's
// end-of-data error (code 11) when they are not there.
inline uint16_t ReadLittleEndian16(CDataSource& source) { return GetLittleEndian16(source.ReadWord()); }
inline uint32_t ReadLittleEndian32(CDataSource& source) { return GetLittleEndian32(source.ReadDword()); }
inline uint16_t ReadBigEndian16(CDataSource& source) { return GetBigEndian16(source.ReadWord()); }
inline uint32_t ReadBigEndian32(CDataSource& source) { return GetBigEndian32(source.ReadDword()); }

}  // namespace QOR
