#pragma once
// CTIFFEncoder: writes 1-, 8-, 16-, 24- and 48-bit images as TIFF (formats 5 TIFF and
// 18 FAX) through libtiff, big-endian, one strip and one directory per image.
//
// The image's TiffCompression is written (1 none, 2 and 32771 CCITT RLE, 3 CCITT
// Group 3 with TiffGroup3Options, 4 CCITT Group 4 with TiffGroup4Options, 5 LZW,
// 6 and 7 JPEG at JpegQuality, 8 and 32946 Deflate with TiffPredictor (1 for 1-bit
// images), 32773 PackBits, or any other scheme libtiff writes); CCITT needs a
// 1-bit image and JPEG a 24-bit one (code 22). 1-bit images of two colours other
// than black and white (TwoColoursAreBlackAndWhite) are written as a palette of two
// entries (ColorMap) unless the compression is CCITT; the others are min-is-white
// when their palette's entry 0 is the brighter, else min-is-black; 8-bit images are
// written with their palette as ColorMap (each 8-bit value x 257), except that an
// 8-bit grey ramp with a grey profile is written as min-is-black grey levels, so
// that the profile (tag 34675, ProfileToSave) is kept; 24-bit images
// as RGB (JPEG: YCbCr converted by libtiff); 16-bit images as one 16-bit grey
// sample (min-is-black), 48-bit images as three 16-bit RGB samples. A mask of one
// byte a pixel (HasAlphaMask) beside grey levels (16 bits, or an 8-bit grey ramp,
// then written as min-is-black), 24 or 48 bits is written as an unassociated
// alpha extra sample of the samples' width, except with CCITT and JPEG
// compression. Resolution in dots per inch; Software "QORImage - " + libtiff's version.
// What a save leaves out is warned under the name of the format saved:
// "Warning in TIFF encoder: ..." (CTIFFEncoder), "Warning in FAX encoder: ..."
// (CFaxEncoder, format 18, the same writer).
//
// Errors (with "Encoder error: "): code 16 "Invalid destination bit depth" for
// other depths (nothing written); 17 "No Palette available!"; 22 as above; 10
// "Out of memory allocating Scanline buffer."; 18 "Error writing to file!" when a
// row, a directory or the end of the file could not be written, or libtiff
// reported an error while writing. A handle that cannot be opened raises
// libtiff's message (code 0, no prefix).

#include <tiffio.h>

#include "codecs/pic_codec.h"

namespace QOR {

class CTIFFEncoder : public CPicEncoder {
public:
    void EncodeImage(CDataSource& target, int* written) override;
    // The pages images[0 .. count - 1], each with its own depth and settings;
    // flag nonzero appends them to the TIFF already in target ("ab"), 0 writes a
    // new file.
    void EncodeImages(CQORImg** images, int count, CDataSource& target, int flag, int* written) override;
    // Writes data (size bytes, the whole picture already compressed with the bound
    // image's compression and options) as the single strip of a new file.
    void WriteRawStrip(CDataSource& target, const void* data, int size, int* written);

    // The tags of image, its compression checked against its depth.
    void SetTags(TIFF* tiff, CQORImg& image);
    // ColorMap of 1- and 8-bit images.
    void SetColorMap(TIFF* tiff, CQORImg& image);
    // The rows of image, after its colour map.
    virtual void WriteImageData(CDataSource& target, TIFF* tiff, CQORImg& image);

protected:
    // The format name of the encoder's warnings.
    explicit CTIFFEncoder(const char* warningName) : warningName_(warningName) {}

public:
    CTIFFEncoder() = default;

private:
    const char* warningName_ = "TIFF";
    int copyRows_ = 0;
    int alpha_ = 0;  // the page's mask is written as an extra sample
    int raw_ = 0;    // WriteRawStrip: the strip's samples are the caller's

};

// Format 18: a TIFF written as the image's TIFF settings say (CCITT compression
// among them), its warnings under the name FAX.
class CFaxEncoder : public CTIFFEncoder {
public:
    CFaxEncoder() : CTIFFEncoder("FAX") {}
};

}  // namespace QOR
