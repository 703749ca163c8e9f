#pragma once
// CTIFFDecoderBase: what the two TIFF decoders (formats 5 TIFF and 18 FAX) share.
// One directory of a TIFF file is one frame; the frame index is the directory
// number (0 the first), the frame count the number of directories.
//
// The header read, probe and frame count open their own libtiff handle in
// collecting mode (codecs/tiff/tiff_handle.h), so libtiff's complaints about a file
// become "ERROR"/"WARNING" properties of the bound image, also during a probe.
// The information properties: "TYPE" "Tagged Image File (TIFF)", "WIDTH", "HEIGHT",
// "COLORDEPTH" (samples x bits), "DPIX"/"DPIY" and "DPIX2"/"DPIY2" (the tag values
// as "%.2f" + "pixels/inch" or "pixels/cm"), "COMPRESSION" and "SUBTYPE" (the names
// of the tables below) and "FRAMES" (at most 65535); they also set the image's
// TiffCompression to the file's, so that a later save starts from it.
//
// The rows of one-sample directories of 1 to 8 bits (strips) are read by both
// decoders through the shared scanline reader here: 1-bit rows stay packed under a
// two-entry palette, rows of 2 to 8 bits become one palette index per byte.

#include <cstdint>

#include "codecs/pic_codec.h"
#include "codecs/tiff/tiff_handle.h"

namespace QOR {

// The largest raster of 4 bytes a pixel a decoder reads a directory through at
// once; a larger picture goes through it in pieces of this size.
constexpr uint64_t kTiffLargeRasterBytes = 200000000;

class CTIFFDecoderBase : public CPicDecoder {
public:
    // Opens the source, sets the information properties of the first directory and,
    // with info, fills width, height, bits (samples x bits per sample) and the
    // resolution in dots per inch, and the working bytes of a decode (the raster of
    // 4 bytes a pixel it reads through, up to kTiffLargeRasterBytes, a row of
    // tiles or a strip, and for Orientation 5 to 8 the copy the picture is turned
    // into). 1; libtiff's refusal raises its message (code 0).
    int ReadHeader(CDataSource& source, CImgFileInfo* info) override;
    // The number of directories, at most 65535.
    int GetFrameCount(CDataSource& source) override;
    // 0 at once for data that does not start like a TIFF file ("II" or "MM" and
    // 42, or 43 for BigTIFF), so that probing another format's file leaves no
    // libtiff complaint on the image; else the standard probe.
    int Probe(CDataSource& source) override;

    // Sets the information properties of the current directory (see above).
    void SetInfoProperties(CDataSource& source, CTIFFHandle& handle);

    // Names of Compression and PhotometricInterpretation values; "" for others.
    static const char* GetCompressionName(int compression);
    static const char* GetPhotometricName(int photometric);
    // Nonzero when the directory holds an ICC profile (tag 34675).
    static int HasIccProfile(TIFF* tiff);
    // The directory's ICC profile in libtiff's own bytes, valid while the handle is
    // open; no data and size 0 when there is none, or it is empty or over 2 GB.
    struct CIccBytes {
        const unsigned char* data = nullptr;
        uint32_t size = 0;
    };
    static CIccBytes EmbeddedIccProfile(TIFF* tiff);
    // Writes the directory's ICC profile to path. "Can't extract tiff ICC Profile!"
    // (code 0) when there is none or the file cannot be written.
    static void ExtractIccProfile(TIFF* tiff, const char* path);
    // 1 for Compression 2, 3, 4 and 32771.
    static int IsCcittCompressed(CTIFFHandle& handle);
    // Nonzero when the directory has at least one strip.
    static int GetStripCount(CTIFFHandle& handle);

protected:
    // Opens a collecting handle on source and selects the directory of the frame
    // index: outside 0 to 65535, or no such directory, raises code 14 "Invalid TIFF
    // Frame %d". With withInfo the information properties of that directory are set.
    void OpenDirectory(CTIFFHandle& handle, CDataSource& source, int withInfo);
    // The TIFF resolution rule: the image's resolution from the directory's tags.
    void ApplyResolution(TIFF* tiff);
    // Reads the rows of a one-sample directory of 1 to 8 bits in strips that lie in
    // region (left, top, right, bottom inclusive, in directory pixels; it may reach
    // outside the directory, where the picture stays zero) into a new image of the
    // region's size: 1 bit for 1-bit samples, else 8. *depth receives that depth
    // when it is 0. A first read row that fails raises code 7 with libtiff's
    // message (its last warning when it gave no error); a later one ends the
    // reading, the rest staying zero.
    void DecodeScanlineRegion(CTIFFHandle& handle, CDataSource& source, int* depth, const RECT& region);
    // Raises the end-of-data error (code 11) when the directory's data cannot
    // pay for a picture of rows rows and imageBytes (see codecs/tiff/tiff_limits.h),
    // or for a block of bytes of samples held at once.
    void RequireDescribable(TIFF* tiff, CDataSource& source, uint64_t rows, uint64_t imageBytes);
    void RequireBlockDescribable(TIFF* tiff, CDataSource& source, uint64_t bytes);
    // Creates the bound image; failure raises code 10 with the image's error text.
    void CreateImage(int64_t width, int64_t height, int bits);
};

// 16 when one of the first count values of the three maps is 256 or more (a map
// of 16-bit values), else 8 (8-bit values written into the 16-bit map).
int CheckColormapBits(int count, const uint16_t* red, const uint16_t* green, const uint16_t* blue);

}  // namespace QOR
