#pragma once
// CPdfImageDecoder: turns the image XObject of a PDF page into the pixels of an
// image-edit object. The stored stream bytes pass through the filters of /Filter
// in order, each filter's output feeding the next; the result fills an image of
// 1 (black and white), 8 (palette) or 24 (RGB) bits per pixel: 8-bit grey samples
// become a grey-ramp palette image and CMYK samples are converted to RGB.
//
// Everything in the dictionary is data from outside: the size must be above 0 and
// within the decode limits, and no filter's output may grow beyond what the
// image needs (a compressed bomb is cut off there). Failures are CTextException
// values with code 0.

#include <cstdint>
#include <string>
#include <vector>

#include "objects/image_edit_interface.h"

namespace QORPDF {
class CPDFDictionary;
class CPDFObjectBase;
}  // namespace QORPDF

namespace QOR {

class CLogFile;
class CQORImg;

// The parameters of /DecodeParms with their defaults. Columns, colors and
// bitsPerComponent describe the rows a predictor works on; where a dictionary
// leaves them out (columns and bitsPerComponent 0, colorsGiven false) the image's
// own width, samples per pixel and bits are used.
struct CPdfImageDecodeParms {
    int32_t columns = 0;
    int32_t rows = 0;
    int32_t k = 0;
    bool blackIs1 = false;
    int32_t predictor = 1;
    int32_t colors = 3;
    bool colorsGiven = false;
    int32_t bitsPerComponent = 0;
    std::vector<unsigned char> jbig2Globals;
};

class CPdfImageDecoder {
public:
    // image receives the picture: an image-edit object with the caller's filter
    // libraries (JPEG 2000, JBIG2) bound. log, when not null, gets one line per
    // filter applied.
    CPdfImageDecoder(IQORImageEditSp* image, CLogFile* log);

    // Decodes the image XObject whose dictionary is D (the dictionary of an
    // indirect object with a stream) into the image.
    void DecodeImage(QORPDF::CPDFDictionary* dictionary);

    // The names of /Filter (a name, or the names of an array), empty without one.
    static std::vector<std::string> ReadFilterNames(QORPDF::CPDFDictionary* dictionary);
    static void ReadDecodeParms(QORPDF::CPDFDictionary* dictionary, CPdfImageDecodeParms& parameters);
    // The bytes of an /Indexed colour space's lookup (a string, or a stream's
    // stored bytes); with gray every byte b becomes b, b, b.
    static std::vector<unsigned char> ReadPaletteBytes(QORPDF::CPDFObjectBase* lookup, bool gray);
    // Sets the image's palette from R, G, B triples (at most 256).
    static void ApplyPalette(IQORImageEditSp* image, const std::vector<unsigned char>& bytes);

private:
    // Decodes data through one filter; the output replaces data. The last filter's
    // output is the samples themselves.
    void DecodeImageStream(const std::string& name, int32_t width, int32_t height, int32_t bits,
                           int32_t& components, const CPdfImageDecodeParms& parameters, std::vector<unsigned char>& data,
                           bool& invert, bool last);

    IQORImageEditSp* image_;
    CLogFile* log_;
    size_t outputLimit_ = 0;  // the most bytes one filter may make
};

}  // namespace QOR
