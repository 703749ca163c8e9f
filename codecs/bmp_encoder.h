#pragma once
// CBMPEncoder: a CQORImg as a Windows bitmap (format 1) with a 40-byte info header:
// 1-, 8- and 24-bit images uncompressed, 8-bit images RLE8-compressed while the
// image's BmpRleCompression setting is on. Rows go bottom-up; the resolution is
// not written (0 pixels per metre). Errors: code 2 another depth, 17 no palette,
// 19 no pixels (RLE8: no palette), 20 a header not written, 21 any other write.

#include <cstdint>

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
    };

    // File header, info header and colour table.
    static void WriteHeaders(CDataSource& target, const Layout& layout, uint32_t compression, uint32_t fileSize,
                             uint32_t imageBytes);
    void WriteRows(CDataSource& target, const Layout& layout);
    void WriteRle8(CDataSource& target, const Layout& layout);
};

}  // namespace QOR
