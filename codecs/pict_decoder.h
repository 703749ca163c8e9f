#pragma once
// CPICTDecoder: Macintosh pictures (format 92, versions 1 and 2, load only) into a
// CQORImg. A picture is a stream of drawing opcodes; the decoder draws nothing: it
// walks the opcodes, passing over every drawing command, to the first bit map or
// pixel map (BitsRect, BitsRgn, PackBitsRect, PackBitsRgn, DirectBitsRect) and
// decodes that alone. Bit maps and pixel maps of up to 8 bits give 8-bit palette
// images, 16- and 32-bit pixel maps 24-bit images. A picture with nothing but
// drawing opcodes fails with "PICT contained only vector data!\n".

#include <vector>

#include "codecs/pic_codec.h"

namespace QOR {

// A rectangle as stored: top, left, bottom, right.
struct CPICTRect {
    int top = 0, left = 0, bottom = 0, right = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

struct CPICTPixMap {
    CPICTRect bounds;
    int version = 0;
    int packType = 0;
    uint32_t packSize = 0;
    int resolutionX = 0;
    int resolutionY = 0;
    int pixelType = 0;
    int pixelSize = 0;
    int componentCount = 0;
    int componentSize = 0;
    uint32_t componentOffset = 0;
    uint32_t colorTable = 0;
    uint32_t reserved = 0;
};

// One row of the opcode table: name, the bytes of data after the opcode (-1: a
// 16-bit length word, then that many bytes) and a description.
struct CPICTOpcode {
    const char* name;
    int length;
    const char* description;
};
extern const CPICTOpcode g_PictOpcodes[0xA2];

class CPICTDecoder : public CPicDecoder {
public:
    // Walks to the first bit map and reads its header; 32-bit frames are reported
    // as 24 bits per pixel.
    int ReadHeader(CDataSource& source, CImgFileInfo* info) override;
    void DecodeImage(CDataSource& source, int* param) override;

    enum Kind { KindNone = 0, KindDirect = 1, KindPixMap = 2, KindBitMap = 3 };

private:
    void ReadVersion(CDataSource& source);
    int ReadOpcode(CDataSource& source);
    static CPICTRect ReadRect(CDataSource& source);
    static void ReadPixMap(CDataSource& source, CPICTPixMap& pixMap);
    // Reads a colour table into entries (at most 256 kept); the entry count.
    static int ReadColorTable(CDataSource& source, std::vector<RGBQUAD>& entries);
    void SkipPixPat(CDataSource& source);
    void SetFrameInfo(bool pixMap);
    // Passes over a region: its size word, then size - 2 bytes.
    static void SkipRegion(CDataSource& source);

    void DecodeBitmap(CDataSource& source);
    // Rows of rowBytes (flag bits included; 0: the pixel size's default) into data_.
    void DecodeRows(CDataSource& source, int rowBytes, int pixelSize);
    // The packed or plain bytes of one row, unpacked into row (rowLength units of
    // unitBytes bytes).
    void ReadRow(CDataSource& source, int rowBytes, int countBytesRowLength, std::vector<BYTE>& row, int rowLength,
                 int unitBytes);

    int version_ = 0;
    int kind_ = KindNone;
    CImgFileInfo frame_;
    std::vector<BYTE> data_;
    std::vector<RGBQUAD> palette_;
    int paletteCount_ = 0;
    CPICTPixMap pixMap_;
    int rowBytes_ = 0;
    CPICTRect bitMapBounds_;
    BYTE region_ = 0;
};

}  // namespace QOR
