#pragma once
// How much pixel memory a decoder may ask for on the word of a file's header.
//
// A header can announce a picture of gigabytes in a file of a few bytes. Where the
// coded data bounds what it can describe, a picture costing more than that bound
// is refused before it is created. Small pictures are always allowed, so that
// short or damaged files of ordinary size still decode as far as their data goes.
//
// A picture costs its pixel bytes and, for every row, what a row costs whatever
// its width: the image's pointer to it and the decoder's pass over it (a call
// into its library, a row buffer filled and copied, progress reported), together
// about 8 bytes and 100 to 300 ns. A picture one pixel wide is mostly rows: a
// 16 KB file of Deflate data describes 16 million of them.

#include <cstdint>

namespace QOR {

constexpr uint64_t kImageBytesAlwaysAllowed = uint64_t{16} << 20;

// What a row costs beyond its pixels, counted as bytes of pixels.
constexpr uint64_t kPictureRowCost = 64;

// The cost of a picture of imageBytes bytes in rows rows (UINT64_MAX where it
// passes 64 bits).
inline uint64_t PictureCost(uint64_t imageBytes, uint64_t rows) {
    const unsigned __int128 cost = static_cast<unsigned __int128>(rows) * kPictureRowCost + imageBytes;
    return cost > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(cost);
}

// Whether a picture of imageBytes bytes in rows rows may be created when its coded
// data, dataBytes bytes, can describe at most describableBytes of pixels: up to
// kImageBytesAlwaysAllowed of cost always, beyond that up to the bytes the data
// describes and a row's cost for each byte of it. A row stored as it is takes a
// byte of data at least, so a file that holds its rows always pays for them;
// coded data pays for the rows its bytes could hold stored.
inline bool PictureFitsCodedData(uint64_t imageBytes, uint64_t rows, uint64_t describableBytes, uint64_t dataBytes) {
    const uint64_t cost = PictureCost(imageBytes, rows);
    if (cost <= kImageBytesAlwaysAllowed) return true;
    const unsigned __int128 paid = static_cast<unsigned __int128>(dataBytes) * kPictureRowCost + describableBytes;
    return cost <= paid;
}

// Deflate turns one byte into at most 1032 (a 258-byte match in two bits), so a
// zlib stream of n bytes never inflates to more than n * 1032 bytes.
constexpr uint64_t kDeflateMaxExpansion = 1032;

// Pixels a Huffman-coded JPEG may announce per byte of scan data (from its first
// scan to the end of the file). Huffman coding spends at least a bit on every 8x8
// block of a scan; the most compact files encoders write (a flat picture,
// progressive, with optimised tables) hold a byte per 170 to 250 pixels.
constexpr uint64_t kJpegPixelsPerScanByte = 1024;

// What libjpeg may take for its own buffers (the coefficients of every block of a
// progressive or multi-scan file: up to four components of 64 two-byte values per
// block, 8 bytes a pixel): 16 MB, and 8 KB more per byte of scan data.
constexpr uint64_t kJpegLibraryMemoryAlwaysAllowed = uint64_t{16} << 20;
constexpr uint64_t kJpegLibraryMemoryPerScanByte = 8 * kJpegPixelsPerScanByte;

inline uint64_t JpegLibraryMemoryLimit(uint64_t scanBytes) {
    return kJpegLibraryMemoryAlwaysAllowed + scanBytes * kJpegLibraryMemoryPerScanByte;
}

// Arithmetic coding squeezes a flat picture into a fraction of a bit a block (a
// flat 4000 x 4000 colour picture in three DC scans is 234 bytes), so no ratio of
// pixels to bytes bounds it: its cost does. Its picture, and what libjpeg holds
// for it (the coefficients of every block of a progressive file: 96 MB for a
// 4000 x 4000 colour picture of full-size chroma), may each take 100 MB always and
// 8 KB more for every byte of scan data; its scans' work is bounded as every
// file's is (JpegBlockPassesAllowed).
constexpr uint64_t kJpegArithmeticMemoryAlwaysAllowed = uint64_t{100} << 20;

inline uint64_t JpegArithmeticMemoryAllowed(uint64_t scanBytes) {
    return kJpegArithmeticMemoryAlwaysAllowed + scanBytes * kJpegLibraryMemoryPerScanByte;
}

// The work a JPEG's scans may take, in passes over a block: each scan walks every
// block of its components, however few bytes it holds (a scan of nothing but
// end-of-band runs, or arithmetic coding of a flat picture, takes a few bytes), a
// refinement of AC coefficients reads each block and visits each coefficient of its
// band, an eighth of a pass each (codecs/jpeg_library.h, CJpegScanBudget). A pass
// costs the library about 8 to 20 ns.
//
// All scans together: 32 Mi passes always (a 16 MB picture, 262 144 grey blocks,
// in 128 plain scans), and 8192 more for every byte of scan data. A Huffman-coded file of a valid progression
// sends every block's DC coefficient first with at least a bit, so even 500 scans
// of one coefficient each take less than that: only a flat picture in arithmetic
// coding can describe more work with its bytes.
constexpr uint64_t kJpegBlockPassesAlwaysAllowed = uint64_t{32} << 20;
constexpr uint64_t kJpegBlockPassesPerScanByte = 8192;

inline uint64_t JpegBlockPassesAllowed(uint64_t scanBytes) {
    return kJpegBlockPassesAlwaysAllowed + scanBytes * kJpegBlockPassesPerScanByte;
}

// What they may take once a scan has sent coefficients again, as no step of a
// valid progression does (its scans visit each coefficient at most 14 times): 8 Mi
// passes (libjpeg's own progression takes about 22 passes a block, real files of
// 10 to 14 scans up to 30), and 256 more for every byte of scan data.
constexpr uint64_t kJpegRepeatedPassesAlwaysAllowed = uint64_t{8} << 20;
constexpr uint64_t kJpegRepeatedPassesPerScanByte = 256;

inline uint64_t JpegRepeatedPassesAllowed(uint64_t scanBytes) {
    return kJpegRepeatedPassesAlwaysAllowed + scanBytes * kJpegRepeatedPassesPerScanByte;
}

}  // namespace QOR
