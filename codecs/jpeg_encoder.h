#pragma once
// CJPEGEncoder: writes the bound image as a JPEG file (format 4) through libjpeg.
// 24-bit images become colour JPEG; with the image's JpegGrayscale set, 8-bit
// images become greyscale JPEG, their values written as grey levels whatever the
// palette. JpegQuality goes to libjpeg (baseline tables), JpegProgressive asks for a
// progressive file; the JFIF density is the image's resolution in dots per inch.
//
// Errors (all with the "Encoder error: " prefix): a depth that does not fit the
// grey setting code 2, before anything is written; libjpeg's errors, a failed
// write among them, code 6 with libjpeg's message and ";".

#include <memory>

#include "codecs/pic_codec.h"

namespace QOR {

class CJpegCompressor;

class CJPEGEncoder : public CPicEncoder {
public:
    // Makes libjpeg's compress object.
    CJPEGEncoder();
    ~CJPEGEncoder() override;

    void EncodeImage(CDataSource& target, int* written) override;

private:
    std::unique_ptr<CJpegCompressor> jpeg_;
};

}  // namespace QOR
