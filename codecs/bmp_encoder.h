#pragma once
// CBMPEncoder: a CQORImg as a Windows bitmap (format 1) with a 40-byte info header:
// 1-, 8- and 24-bit images uncompressed, 8-bit images RLE8-compressed while the
// image's BmpRleCompression setting is on. Rows go bottom-up; the resolution is
// not written (0 pixels per metre). A picture whose pixels are in an RGB profile
// (ProfileToSave, codecs/srgb_conversion.h) gets a 124-byte v5 header instead,
// colour space type 'MBED', and the profile after the pixels; a profile left out
// is named in a warning on the image. A 24-bit picture with a mask of one byte a
// pixel (HasAlphaMask) is written as 32 bits, blue, green, red and the mask as
// alpha, under a v5 header with bit-field compression and those four masks. Errors: code 2 another depth, 17 no palette,
// 19 no pixels (RLE8: no palette), 20 a header not written, 21 any other write.

#include <cstdint>
#include <vector>

#include "codecs/pic_codec.h"

namespace QOR {

class CBMPEncoder : public CPicEncoder {
public:
    // *written receives the target's size.
    void EncodeImage(CDataSource& target, int* written) override;

private:
    // What the headers say of the bound image.
    struct Layout {
        int width = 0;
        int height = 0;
        int bitCount = 0;
        int colors = 0;               // colour-table entries
        const RGBQUAD* palette = nullptr;
        uint32_t rowBytes = 0;        // a file row, padded to 4 bytes
        const std::vector<unsigned char>* profile = nullptr;  // written after the pixels

        // 40 bytes, or 124 (v5) for a file with a profile.
        uint32_t HeaderSize() const;
        // Where the pixels start: after the file header, info header and colour table.
        uint64_t PixelOffset() const;
        // The bytes of the file when its pixels take imageBytes.
        uint64_t FileSize(uint64_t imageBytes) const;
    };

    // File header, info header and colour table. imageBytes 0xFFFFFFFF: not known
    // yet (file size, image size and profile offset are patched later).
    static void WriteHeaders(CDataSource& target, const Layout& layout, uint32_t compression, uint32_t imageBytes);
    void WriteRows(CDataSource& target, const Layout& layout);
    void WriteRle8(CDataSource& target, const Layout& layout);
    // Where the profile starts, counted from the info header, after imageBytes of pixels.
    static uint32_t ProfileOffset(const Layout& layout, uint64_t imageBytes);
    static void WriteProfile(CDataSource& target, const Layout& layout);
};

}  // namespace QOR
