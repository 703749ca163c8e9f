#pragma once
// CZipHelper: zlib compression (RFC 1950 streams: deflate at zlib's default level,
// window bits 15, memory level 8, default strategy) of files, byte arrays and
// standard streams. Holds no data; make one on the spot for each call.
//
// Unzipping is bounded: deflate turns one byte into at most 1032, so a stream of
// n bytes never yields more than n * 1032 (a few hundred bytes cannot claim more
// than a few hundred kilobytes), and no unzip writes more than 1 GiB; a stream
// that would is refused with "Can't unzip stream!" once the cap is reached.

#include <cstdint>
#include <iosfwd>
#include <string>

#include "foundation/array_simple.h"

namespace QOR {

// Deflate's own limit: a 258-byte match coded in two bits.
constexpr uint64_t kUnzipMaxExpansion = 1032;
// The most bytes any unzip writes.
constexpr uint64_t kUnzipMaxBytes = uint64_t{1} << 30;

class CZipHelper {
public:
    // File to file, in this order: a missing source raises "File '%s' does not
    // exist!" and a destination that is the source itself (the same file under any
    // name) "Source and destination are the same file: '%s'!", both before anything
    // is touched; a destination that cannot be created or written raises "Can't
    // write to file '%s'!" with the system's text; a failure of the pump raises its
    // message. The result is written beside the destination and takes its place
    // only when complete: after a failure the destination is as it was.
    void ZipFile(const std::string& source, const std::string& destination) const;
    void UnzipFile(const std::string& source, const std::string& destination) const;

    // Byte array to byte array. An empty input returns at once and leaves out as it
    // was; on failure out is unchanged. Unzipping holds its result once: the stream
    // is unzipped to count its bytes, then into an array of that size.
    void ZipBytes(const CArraySimple<unsigned char>& in, CArraySimple<unsigned char>& out) const;
    void UnzipBytes(const CArraySimple<unsigned char>& in, CArraySimple<unsigned char>& out) const;

    // The pumps under all four: everything in is read, passed through the zlib
    // compressor or decompressor and written to out. Any failure (damaged or
    // truncated data, a stream that cannot be read or written, more than maxBytes
    // of unzipped data) raises "Can't zip stream!" or "Can't unzip stream!"; out
    // may then hold part of the result, never more than maxBytes.
    void ZipStream(std::istream& in, std::ostream& out) const;
    void UnzipStream(std::istream& in, std::ostream& out, uint64_t maxBytes = kUnzipMaxBytes) const;
};

}  // namespace QOR
