#pragma once
// CGIFDecoder: GIF87a and GIF89a files (format 15), one frame at a time.
//
// Every entry operation first scans the whole file: header, global colour table,
// and every block, recording each image descriptor as a frame and setting the
// properties ("TYPE", "COMPRESSION", "FRAMES", per frame n "TRANSPARENTCOLOR" n,
// "FRAMEDELAY" n, "DISPOSALMETHOD" n and "COMMENT" n, and for the selected frame
// "LEFT", "TOP", "WIDTH", "HEIGHT", "COLORDEPTH" and "INTERLACED"). Decoding then
// reads the selected frame (the frame index) alone, at its own size, into a 1-bit
// image (colour tables of up to 2 entries) or an 8-bit image, with a 256-entry
// palette from its local table, else the global table, else a grey ramp; frames are
// not composed on the logical screen. Data that ends early leaves the rows not
// reached 0, without an error. A damaged frame still loads as far as it goes, and
// says so in a WARNINGn property ("GIF frame <n> damaged: ...;\n"): image data that
// breaks off before the last row, pixels whose index is past the frame's colour
// table (they show palette entry 0's zeros), codes that name no table entry. Errors (code 0): "Invalid GIF Format", "Invalid GIF
// Extension", "Invalid GIF code size!", "Invalid GIF Frame %d".

#include <vector>

#include "codecs/gif_base.h"
#include "codecs/pic_codec.h"

namespace QOR {

class CGIFDecoder : public CPicDecoder, public CGIFBase {
public:
    void DecodeImage(CDataSource& source, int* param) override;
    int ReadHeader(CDataSource& source, CImgFileInfo* info) override;
    int GetFrameCount(CDataSource& source) override;

private:
    struct Frame {
        int left = 0;
        int top = 0;
        int width = 0;
        int height = 0;
        int bits = 0;                 // 1, 4 or 8, from the size of the frame's colour table
        int depth = 0;                // image depth: 1 or 8
        int interlaced = 0;
        int localTableOffset = 0;     // the local colour table, read again when decoding
        int localTableSize = 0;       // its entries; 0 without one
        int tableEntries = 0;         // entries of the frame's colour table; 0 without any
        int descriptorOffset = 0;     // just after the image separator
        int dataOffset = 0;           // the minimum code size byte
        int minCodeSize = 0;
        uint64_t dataBytes = 0;       // bytes in the frame's data sub-blocks
    };

    // Reads the whole file into frames_ and sets the properties; the source ends at
    // where the blocks begin.
    void ScanFile(CDataSource& source);
    // Reads an extension (after its introducer) that precedes frame number frame.
    // false when the data ended.
    bool ReadExtension(CDataSource& source, int frame);
    // Reads an image descriptor, its local table and skips its data. false when the
    // data ended (a frame whose data is cut short is still recorded).
    bool ReadImageDescriptor(CDataSource& source);
    // The selected frame; "Invalid GIF Frame %d" when the frame index selects none.
    const Frame& SelectedFrame() const;
    void DecodeFrame(CDataSource& source, const Frame& frame);
    // Stores a decoded line in the next row; -1 when every row has been stored.
    int StoreLine(CDataSource& source, const BYTE* pixels, int count);
    // Puts the frame's damage, found while it decoded, on the image as a warning.
    void WarnOfDamage(const Frame& frame, int64_t unknownCodes);

    std::vector<Frame> frames_;
    RGBQUAD globalPalette_[256] = {};
    int globalPaletteCount_ = 0;
    int globalTableSize_ = 0;

    // Rows of the frame being decoded.
    int lineCounter_ = 0;
    int currentRow_ = 0;
    int rowStep_ = 8;
    int pass_ = 0;
    int interlaced_ = 0;
    int bits_ = 0;
    int tableEntries_ = 0;
    uint64_t storedPixels_ = 0;
    uint64_t pixelsPastTable_ = 0;
};

}  // namespace QOR
