#pragma once
// CPNGDecoder: PNG files (format 6) through libpng.
//
// Image depth by colour type and bit depth: grey and palette of 1 bit stay 1-bit;
// grey and palette of 2, 4 and 8 bits become 8-bit (grey under a grey palette,
// palette under the file's palette in 256 entries); grey of 16 bits 8-bit (the high
// byte); RGB 24-bit; RGB with alpha 24-bit with the alpha in the image's mask,
// grey with alpha (8 or 16 bits) 8-bit under the grey palette with the alpha in
// the mask, so a grey profile still describes the samples. A tRNS chunk of palette
// pictures and grey ones of up to 8 bits makes no mask: it is kept as the property
// "PALETTEALPHA" (bytes: the alpha of each palette index from 0, indexes past its
// end opaque). A tRNS colour key of RGB (8 or 16 bits) makes the picture 24-bit
// with a mask, one of grey of 16 bits 8-bit grey with a mask, 0 where a pixel
// equals the key at the file's own depth (16-bit samples compared before they are
// reduced), 255 elsewhere; a key beyond the range of 8-bit
// samples matches nothing and is ignored. The header read sets "TYPE",
// "WIDTH", "HEIGHT", "COLORDEPTH" (bits per sample), "SUBTYPE", "DPIX" and "DPIY",
// and for a colour key that the load makes a mask "COLORKEY", its samples as the
// file states them in decimal ("red green blue", or the grey level).
//
// Errors: libpng's code 2 "Decoder error: " + its message (also left in the
// decoder error text); data that ends early code 11 from the data source, also for
// a picture larger than the file's compressed data can inflate to (before anything
// is allocated); an image or mask that cannot be made code 10, and an allocation
// of libpng that failed code 10 "Out of memory!". Every ancillary chunk but pHYs
// and iCCP (and tRNS, which libpng keeps) is skipped unread: nothing uses them,
// libpng allocates whatever length one claims, and a small file of compressed text
// chunks would keep libpng inflating for many seconds.
//
// An iCCP profile becomes the bytes property "ICCPROFILE": at most what the chunk's
// compressed bytes can inflate to and at most 64 MB (PngProfileLimit), refused
// before anything more than its header is inflated when that states more. A profile libpng drops (damaged, too large,
// of a colour space the picture's samples cannot have) is named in "WARNING0", ...
// as "Warning in PNG decoder: the embedded ICC profile of <size> was left out:
// <why>; colours shown as stored;\n" (the size where the file states one), and
// libpng's other notes on the chunk as "Warning in PNG decoder: iCCP: <note>;\n",
// numbers in decimal. With the image's sRGB conversion
// on (CQORImg::SetSrgbConversion) the picture comes out in sRGB through it
// (codecs/srgb_conversion.h). A decoded picture keeps only a profile of its
// samples' colour space (KeepProfileThatFits).

#include <cstdint>

#include "codecs/pic_codec.h"

namespace QOR {

// The largest profile an iCCP chunk may give is what its compressed bytes can
// inflate to, never less than the floor (libpng's own limit for any chunk) and
// never more than the most: real profiles, large device tables included, stay
// well within 64 MB, and one that states more costs seconds and hundreds of MB to
// inflate and keep, so it is left out with a warning.
constexpr int64_t kPngProfileFloorBytes = 8000000;
constexpr int64_t kPngProfileMostBytes = int64_t{64} << 20;
int64_t PngProfileLimit(int64_t iccpChunkBytes);

// The first iCCP chunk of the PNG file in source (from its signature at the
// source's position, which is kept): the bytes of its data the file holds, and the size its
// profile's header states (its first four bytes, inflated), 0 where it cannot be
// read. Both 0 without such a chunk before the image data. Reads the chunk
// headers before it and at most a few hundred bytes of the chunk; never throws.
struct CPngIccpChunk {
    int64_t dataBytes = 0;
    int64_t statedBytes = 0;
};
CPngIccpChunk FindPngIccpChunk(CDataSource& source);

// The bytes the PNG decoder takes for the profile of the file in source: its
// stated size when the load keeps a profile of that size (PngProfileLimit of the
// chunk), else 0.
int64_t PngProfileBytesToHold(CDataSource& source);

class CPngReader;
struct CPngHeader;

class CPNGDecoder : public CPicDecoder {
public:
    void DecodeImage(CDataSource& source, int* param) override;
    // 1 when the next 4 bytes are the start of the PNG signature; never throws.
    int Probe(CDataSource& source) override;
    // With info: width, height, the bit depth per sample (as the depth) and the
    // resolution from pHYs (the screen's without one). 1.
    int ReadHeader(CDataSource& source, CImgFileInfo* info) override;

private:
    // Reads the chunks up to the image data and sets the header properties.
    void ReadPngHeader(CPngReader& reader, CPngHeader& header);
};

}  // namespace QOR
