#pragma once
// CTGAEncoder: a CQORImg as an uncompressed TGA file (format 7), top row first.
// 8-bit images become colour-mapped files (a 256-entry map of 24-bit entries);
// 24-bit images true-colour files, of 32 bits with the mask as alpha when the image
// has a mask, else of 24 bits. Errors: code 25 another depth, 26 a write failed,
// an 8-bit palette of other than 256 entries, or a side longer than the 16-bit
// size fields hold (65535), 31 a mask of another size than the image.

#include "codecs/pic_codec.h"

namespace QOR {

class CTGAEncoder : public CPicEncoder {
public:
    // *written receives the target's size.
    void EncodeImage(CDataSource& target, int* written) override;

private:
    void WriteHeader(CDataSource& target);
    void WriteRows(CDataSource& target);
};

}  // namespace QOR
