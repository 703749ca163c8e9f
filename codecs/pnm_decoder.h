#pragma once
// The portable map decoders: CPPMDecoder (format 14, "P3" text and "P6" binary,
// 24-bit images), CPGMDecoder (format 13, "P2" and "P5", 8-bit images with the grey
// ramp) and CPBMDecoder (format 12, "P1" and "P4", 1-bit images, 0 white, 1 black).
//
// Headers and text data are read with CPortableMapParser. Samples are scaled from
// the maximum value (1 to 65535; binary files of more than 255 hold two bytes per
// sample, most significant first) to 0..255, rounded; a sample above the maximum
// counts as the maximum. Text bit maps read one digit per pixel, separated or not.
// The header read sets "TYPE", "WIDTH", "HEIGHT", "COLORDEPTH", "CHANNELS" and
// "COMPRESSION" ("Text" or "Binary").
//
// Errors (code 0, no prefix): the header error ("Invalid PPM Header!" and the like)
// for a wrong magic, a missing number, a number past INT32_MAX, a maximum value of
// 0 or above 65535, or a header longer than 64 KB; the data error ("Invalid PPM
// data!") for a missing or bad text value. A failed Create raises code 10; a short
// binary raster the data source's code 11, before anything is allocated.

#include "codecs/pic_codec.h"
#include "image/parser_base.h"

namespace QOR {

// The character parser of the portable maps over a decoder's data source. It
// remembers the lengths of a few lines only (all it ever steps back over is one
// character), so a file of many short lines costs no memory for them.
class CPortableMapParser : public ParserBase {
public:
    explicit CPortableMapParser(CDataSource* source);

    // Skips white space and '#' comments to their line end; false when more than
    // limit bytes from the start offset have been read.
    bool SkipCommentsWithin(int start, int limit);
    // Skips TAB, LF, CR and SPACE.
    void SkipSpace();

private:
    void ForgetOldLines();
};

// What distinguishes the three formats.
struct CPortableMapKind {
    char textMagic[3];
    char binaryMagic[3];
    int samples;        // per pixel: 3, 1, or 0 for the bit map (no maximum value)
    int depth;          // of the image: 24, 8, 1
    const char* type;   // "TYPE"
    const char* headerError;
    const char* dataError;
};

class CPortableMapDecoder : public CPicDecoder {
public:
    explicit CPortableMapDecoder(const CPortableMapKind& kind) : kind_(kind) {}

    // With info: width, height, the depth of the kind and the screen resolution. 1.
    int ReadHeader(CDataSource& source, CImgFileInfo* info) override;
    // Writes the depth produced through param.
    void DecodeImage(CDataSource& source, int* param) override;

private:
    struct Header {
        bool binary = false;
        int width = 0;
        int height = 0;
        int maxValue = 1;
    };

    // Parses the header from the source's position, leaves the source at the data
    // and sets the header properties.
    void ParseHeader(CDataSource& source, Header& header);
    void ReadBinary(CDataSource& source, const Header& header);
    void ReadText(CDataSource& source, const Header& header);

    const CPortableMapKind& kind_;
};

extern const CPortableMapKind kPortablePixelMap;
extern const CPortableMapKind kPortableGrayMap;
extern const CPortableMapKind kPortableBitMap;

class CPPMDecoder : public CPortableMapDecoder {
public:
    CPPMDecoder() : CPortableMapDecoder(kPortablePixelMap) {}
};

class CPGMDecoder : public CPortableMapDecoder {
public:
    CPGMDecoder() : CPortableMapDecoder(kPortableGrayMap) {}
};

class CPBMDecoder : public CPortableMapDecoder {
public:
    CPBMDecoder() : CPortableMapDecoder(kPortableBitMap) {}
};

}  // namespace QOR
