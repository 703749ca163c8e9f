#pragma once
// CIconDecoder: Windows icon files (format 8) and, as CCursorDecoder, cursor files
// (format 9) into a CQORImg.
//
// One entry of the directory is chosen (each entry whose width and colour bits are
// both at least the best so far becomes the best, so a later equal one wins) and
// drawn as the system draws an icon on a white background: white AND the AND mask,
// XOR the XOR image; an entry of 32 bits whose alpha is not 0 everywhere is laid
// over white by its alpha instead. Entries stored as PNG are decoded by the PNG
// decoder and laid over white by their alpha (a palette PNG by its tRNS alpha per
// index). The result is a 24-bit image without a mask. The header read sets
// "TYPE", "WIDTH", "HEIGHT" and "COLORDEPTH".
//
// Only the entry's data size and offset are taken from the directory; the rest
// from the entry's own header, which must be a bitmap info header of at least 40
// bytes whose colour table, XOR image and AND mask lie inside the entry's data.
// Errors: code 1 not an icon (cursor); 2 no entry, an unsupported bit count or
// compression, entry data that does not hold what its header announces ("Decoding
// Icon: Invalid Icondata."); 10 an entry offset that cannot be reached; 11 data
// ends early.

#include <cstdint>
#include <vector>

#include "codecs/pic_codec.h"

namespace QOR {

class CIconDecoder : public CPicDecoder {
public:
    // With info: width, icon height, the depth of the entry's bit count (1 -> 1,
    // 4 and 8 -> 8, 24 and 32 -> 24) and the screen resolution. 1.
    int ReadHeader(CDataSource& source, CImgFileInfo* info) override;
    void DecodeImage(CDataSource& source, int* param) override;

    // 1 (the default): an icon file; 0: a cursor file.
    void SetIconFlag(int flag) { iconFlag_ = flag; }
    int GetIconFlag() const { return iconFlag_; }

private:
    struct Entry {
        uint32_t size = 0;    // of the entry's data
        uint32_t offset = 0;  // from the start of the file
        int width = 0;
        int height = 0;       // of the icon (half the header's)
        int bitCount = 0;     // as the header says (PNG: bits per sample x samples)
        int64_t colorBits = 0;  // planes x bit count (both 16-bit: 64 bits hold it)
        bool png = false;
        int64_t workingBytes = 0;  // what decoding it holds beside the image (see ChooseEntry)
    };

    void ReadIconDirectory(CDataSource& source, std::vector<Entry>& entries);
    // The best entry (see above), its properties set; false without entries.
    bool SelectEntry(const std::vector<Entry>& entries, Entry* chosen);
    // Reads and selects; code 2 "Decoding Icon: Illegal Icon." without an entry, code
    // 10 "Decoding Icon: the picture of the PNG entry is too large." for a PNG entry
    // whose decoded bytes pass what 64 bits hold.
    Entry ChooseEntry(CDataSource& source);
    void DrawBitmapEntry(const std::vector<BYTE>& data);
    void DrawPngEntry(const std::vector<BYTE>& data);

    int iconFlag_ = 1;
};

class CCursorDecoder : public CIconDecoder {
public:
    CCursorDecoder() { SetIconFlag(0); }
};

}  // namespace QOR
