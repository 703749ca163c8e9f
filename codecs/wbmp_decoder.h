#pragma once
// CWBMPDecoder: wireless bitmaps of type 0 (format 16) as 1-bit images, palette
// entry 0 black and 1 white, at the screen's resolution. The header read sets
// "TYPE", "WIDTH", "HEIGHT", "COLORDEPTH" (1) and "CHANNELS" (1).
//
// Width and height are the format's multi-byte integers. Files of an older writer
// of ours hold sizes of 128 to 255 as single bytes: such a header is read that way
// when the multi-byte reading does not describe the file's data exactly and the
// single-byte one does.
//
// Errors (through ThrowDecoderError): code 0 "Unsupported WBMP type" for a type
// other than 0; code 0 "Invalid WBMP type" for a header shorter than four bytes,
// a width or height of 0, or an integer that does not end within five bytes or
// exceeds INT32_MAX; code 10 when the image cannot be created. A picture larger
// than the always-allowed size that the rows present cannot hold raises the data
// source's code 11 before anything is allocated; a smaller one whose rows end
// early decodes, the missing rows black.
//
// The format has no signature, so the probe that content detection runs is
// stricter than the header read: it takes a file only when its fixed header byte
// is 0 (no extension headers) and the header and its rows fill the data exactly,
// to the last byte. Anything else starting with two zero bytes (an ICC profile
// announces its size there) is a WBMP only when the caller names the format.

#include "codecs/pic_codec.h"

namespace QOR {

class CWBMPDecoder : public CPicDecoder {
public:
    // With info: width, height, 1 bit per pixel and the screen's resolution. 1.
    int ReadHeader(CDataSource& source, CImgFileInfo* info) override;
    // 1 when the data from the source's position is a whole WBMP file and no more.
    int Probe(CDataSource& source) override;
    void DecodeImage(CDataSource& source, int* param) override;

    struct Header {
        int32_t width = 0;
        int32_t height = 0;
    };
    // Reads and checks the header from the source's position, leaves the source at
    // the first row and sets the header properties of the bound image. *whole (when
    // given) tells whether the fixed header byte is 0 and the rows end exactly where
    // the data does.
    void ReadWbmpHeader(CDataSource& source, Header* header, bool* whole = nullptr);
};

}  // namespace QOR
