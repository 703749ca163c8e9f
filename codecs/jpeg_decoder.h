#pragma once
// CJPGDecoder: JPEG files (format 4) through libjpeg. Greyscale files become 8-bit
// images under the grey ramp palette; colour and CMYK files 24-bit images (red,
// green, blue). The header read sets "TYPE", "SUBTYPE", "WIDTH", "HEIGHT",
// "COLORDEPTH", "CHANNELS", "DPIX" and "DPIY" and the image's resolution from the
// JFIF density; a colour profile embedded whole in APP2 "ICC_PROFILE" markers
// becomes the bytes property "ICCPROFILE" (left out when a part is missing). With
// the image's sRGB conversion on (CQORImg::SetSrgbConversion) the picture comes out
// in sRGB: CMYK samples through a CMYK profile (complemented ones when the file has
// an Adobe marker), RGB and grey pictures through theirs (codecs/srgb_conversion.h).
// A decoded picture keeps only a profile that describes its pixels
// (KeepProfileThatFits): a CMYK file's only when its samples went through it.
//
// Errors (all with the "Decoder error: " prefix): libjpeg's own (a damaged or empty
// file, not a JPEG) code 6 with libjpeg's message and ";"; an output colour space
// other than grey, RGB or CMYK code 2 "Unsupported colorspace!"; an image that
// cannot be created code 10 with the image's error text; libjpeg out of memory or
// past its memory limit code 10 "Out of memory!". A Huffman-coded picture larger
// than its scan data can describe (codecs/decode_limits.h) is refused with the
// end-of-data error before anything is allocated; an arithmetic-coded one whose
// picture or coefficients take more memory than its scan data allow
// (JpegArithmeticMemoryAllowed) code 10 "Decoding JPG: the arithmetic-coded
// picture needs <p> MB and its coefficients <c> MB, more than the <a> MB each that
// its <b> bytes of scan data allow!", also before anything is allocated. More than 500 scans are code 6, scans whose work
// passes what their data allows code 10 with the budget's refusal
// (codecs/jpeg_library.h, CJpegScanBudget); both are refused before any scan is
// decoded where the data is in memory or a mapped file, else as libjpeg begins
// the scan. Entropy data that ends early is not an error: the
// rest of the picture stays grey, filled without decoding it.
//
// libjpeg's warnings become the image's text properties "WARNING0", "WARNING1", ...
// in the order given, each "Warning in LIBJPEG: " + libjpeg's message + ";\n".

#include "codecs/pic_codec.h"

namespace QOR {

class CJpegDecompressor;

class CJPGDecoder : public CPicDecoder {
public:
    // Decodes the whole picture into the bound image; *param receives the depth
    // made (8 or 24).
    void DecodeImage(CDataSource& source, int* param) override;
    // Reads the header only; with info, fills width, height and depth (24 for CMYK,
    // whose pictures decode to 24 bits) and sets the image's resolution. 1.
    int ReadHeader(CDataSource& source, CImgFileInfo* info) override;

    // Nonzero switches libjpeg's fancy upsampling off; 0 at construction.
    void SetOptions(int options) { options_ = options; }
    int GetOptions() const { return options_; }
    // 2, 4 or 8: DecodeImage makes the picture at 1/denominator of its size, each side
    // rounded up, by libjpeg's scaled inverse transform, which reads the same data but
    // leaves out most of the arithmetic and memory of a full decode. The header
    // properties and the decode bounds stay those of the full picture. 1 at
    // construction; any other value is full size.
    void SetScaleDenominator(int denominator) {
        scaleDenominator_ = denominator == 2 || denominator == 4 || denominator == 8 ? denominator : 1;
    }
    int GetScaleDenominator() const { return scaleDenominator_; }
    // What libjpeg may hold for its own buffers in DecodeImage, in bytes; 0 (the
    // default) leaves only the bound the scan data sets. A picture whose buffers
    // (GetWorkingBytes: a multi-scan file's coefficients, 128 bytes for every block
    // of every component at any scale) would pass it is refused after the header
    // with code 10 "Decoding JPG: the picture needs N MB of decoder memory, more
    // than the M MB allowed!", before anything of it is allocated.
    void SetMemoryLimit(int64_t bytes) { memoryLimit_ = bytes > 0 ? bytes : 0; }

    // The name of a libjpeg colour space code: "Unknown", "Grayscale", "RGB",
    // "Y/Cb/Cr", "C/M/Y/K", "Y/Cb/Cr/K", or "" for any other code.
    static const char* GetColorSpaceName(int colorSpace);

private:
    // Reads the header and sets the properties from it.
    void ReadHeaderProperties(CJpegDecompressor& jpeg);
    // The image's resolution from the JFIF density.
    void SetImageResolution(const CJpegDecompressor& jpeg);
    // libjpeg's warnings so far as the image's WARNINGn properties.
    void KeepWarnings(const CJpegDecompressor& jpeg);

    int options_ = 0;
    int scaleDenominator_ = 1;
    int64_t memoryLimit_ = 0;
};

}  // namespace QOR
