#pragma once
// CBMPDecoder: Windows bitmaps (format 1) into a CQORImg.
//
// Reads the 14-byte file header (unless in packed-DIB mode), an info header
// (12-byte core, 40-byte "v3" and its 52- and 56-byte forms that hold the masks,
// 108-byte "v4", 124-byte "v5"), the colour table and the pixels: 1, 4, 8, 16, 24
// and 32 bits per pixel, uncompressed, RLE4, RLE8 (deltas included) and bit
// fields, rows bottom-up or (negative height) top-down. 1-bit files give 1-bit
// images, 4- and 8-bit files 8-bit palette images, the others 24-bit images;
// 32-bit files and 16-bit bit-field files with an alpha mask also get a mask: an
// alpha mask declares the alpha, kept as it is, all zeros included; the fourth
// byte of a file without one is read as opaque when it is 0 everywhere
// (image/img_transparency.h). The ICC profile a v5 header embeds
// (colour space type 'MBED') becomes the bytes property "ICCPROFILE" when it is an
// RGB profile (another is left out with a warning; one outside the file is passed
// over); with the image's sRGB conversion on the picture comes out in sRGB through
// it (codecs/srgb_conversion.h). Errors: code 1 not a bitmap, 2 unsupported header
// or depth, 10 image or mask not created, 11 data ends early.

#include <cstdint>

#include "codecs/bmp_format.h"
#include "codecs/pic_codec.h"

namespace QOR {

class CBMPDecoder : public CPicDecoder {
public:
    int ReadHeader(CDataSource& source, CImgFileInfo* info) override;
    // Writes the depth produced (1, 8 or 24) through param.
    void DecodeImage(CDataSource& source, int* param) override;

    // Nonzero: the data starts with the info header (no file header) and "SUBTYPE"
    // begins with "DIB".
    void SetPackedDib(int packedDib) { packedDib_ = packedDib; }

    // The field of value under mask, scaled to bits bits: widened by repeating its
    // bits below themselves (so full scale stays full scale), or narrowed by
    // dropping low bits. 0 for a zero mask.
    static BYTE ExtractMaskedBits(uint32_t value, uint32_t mask, int bits);

private:
    // The headers as read, the colour table and where the pixels start.
    struct Header {
        CBitmapInfoHeader info;
        RGBQUAD palette[256] = {};
        int paletteCount = 0;
        uint32_t pixelOffset = 0;  // from the file header; 0 in packed-DIB mode
        int64_t fileStart = 0;     // where the file header stands in the source
    };

    // Reads file header, info header, masks and colour table, sets the header
    // properties, and leaves the source at the pixel data.
    void ReadBitmapHeaders(CDataSource& source, Header& header);
    static void ReadInfoHeader(CDataSource& source, CBitmapInfoHeader& info);
    // Keeps the profile a v5 header places in the file (infoStart: where the info
    // header starts, from which its offset counts) and returns to where it was.
    void ReadProfile(CDataSource& source, int64_t infoStart, const CBitmapInfoHeader& info);
    static void ReadColorTable(CDataSource& source, Header& header, uint64_t entries, int entryBytes);
    // Moves to the pixel data: to the file header's offset (from the file header)
    // when it lies ahead inside the source, else past what is left of the colour
    // table.
    void SeekToPixels(CDataSource& source, const Header& header, uint64_t tableBytesLeft);

    void ReadUncompressedRows(CDataSource& source, const CBitmapInfoHeader& header, bool topDown);
    void ReadRleRows(CDataSource& source, int width, int height, bool nibbles, bool topDown);

    int packedDib_ = 0;
};

}  // namespace QOR
