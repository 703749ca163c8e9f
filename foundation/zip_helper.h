#pragma once
// CZipHelper: zlib compression (RFC 1950 streams: deflate at zlib's default level,
// window bits 15, memory level 8, default strategy) of files, byte arrays and
// standard streams. Holds no data; make one on the spot for each call.

#include <cstdint>
#include <iosfwd>
#include <string>

#include "foundation/array_simple.h"

namespace QOR {

class CZipHelper {
public:
    // File to file. A missing source raises "File '%s' does not exist!" before
    // anything is touched; a failure of the pump raises its message.
    void ZipFile(const std::string& source, const std::string& destination) const;
    void UnzipFile(const std::string& source, const std::string& destination) const;

    // Byte array to byte array. An empty input returns at once and leaves out as it
    // was; on failure out is unchanged.
    void ZipBytes(const CArraySimple<unsigned char>& in, CArraySimple<unsigned char>& out) const;
    void UnzipBytes(const CArraySimple<unsigned char>& in, CArraySimple<unsigned char>& out) const;

    // The pumps under all four: everything in is read, passed through the zlib
    // compressor or decompressor and written to out. Any failure (damaged data, a
    // stream error) raises "Can't zip stream!" or "Can't unzip stream!".
    void ZipStream(std::istream& in, std::ostream& out) const;
    void UnzipStream(std::istream& in, std::ostream& out) const;
};

}  // namespace QOR
