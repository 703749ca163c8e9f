#pragma once
// CPCXDecoder: ZSoft PCX files (format 3) into a CQORImg; CDCXDecoder: multi-page
// DCX files (format 17), whose page of the frame index it hands to a CPCXDecoder.
//
// Bits per pixel and planes: 1 x 1 gives a 1-bit image (black, white); 1 x 2..4,
// 2 x 1 and 4 x 1 give 8-bit images with the header's 16-colour palette; 8 x 1 an
// 8-bit image with the 256-colour palette that follows the data (or ends the
// file); 8 x 3 a 24-bit image. Bytes per line must hold the width (code 7). The
// header read sets "TYPE", "WIDTH", "HEIGHT", "COLORDEPTH", "CHANNELS", "DPIX",
// "DPIY" and "COMPRESSION"; DCX adds "FRAMES".
//
// Errors: code 1 not PCX (or DCX), unknown encoding, a DCX frame index or page
// offset that is not there; 2 unsupported bits and planes; 7 structure errors
// (runs past the end of the image, no 256-colour palette, bytes per line too
// small); 10 image not created; 11 data ends early (also before anything is
// allocated, for a picture larger than the run-length data present can describe).

#include <vector>

#include "codecs/pcx_format.h"
#include "codecs/pic_codec.h"

namespace QOR {

class CPCXDecoder : public CPicDecoder {
public:
    // 0 unless manufacturer 10 and encoding 1; with info: width, height, the
    // header's resolution and bits per pixel x planes.
    int ReadHeader(CDataSource& source, CImgFileInfo* info) override;
    // Writes the depth produced (1, 8 or 24) through param.
    void DecodeImage(CDataSource& source, int* param) override;

private:
    void ReadPcxHeader(CDataSource& source, CPcxHeader& header);
};

class CDCXDecoder : public CPicDecoder {
public:
    int ReadHeader(CDataSource& source, CImgFileInfo* info) override;
    void DecodeImage(CDataSource& source, int* param) override;
    // The page count of the table.
    int GetFrameCount(CDataSource& source) override;

private:
    // Reads the magic and the page offsets; sets "FRAMES".
    void ReadPageTable(CDataSource& source, std::vector<uint32_t>& pages);
    // Moves the source to the page of the frame index.
    void SeekToFrame(CDataSource& source, const std::vector<uint32_t>& pages);
};

}  // namespace QOR
