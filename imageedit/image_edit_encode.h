#pragma once
// The Encode aspect of an image-editing object: the owner's image as the
// compressed streams PDF image objects carry, and such streams back into raw pixel
// rows. Every result is a new byte array object from the owner's utils factory (one
// reference for the caller). A plain interface that lives inside its owner.
//
// The encoders save a working copy of the owner's image through the container,
// its format defaults applied first while the owner's apply-defaults switch is on
// (its default); the owner's image stays as it was. The whole files (slots 1 to 4)
// are saves to memory: the picture's transparency is written where the format
// has a place for it and named in a warning on the owner's image where it has
// none (image/save_contents.h), as SaveToMemory does. The raw streams (PackBits,
// TIFF strips) carry the colour samples alone, as a PDF image takes them; PNG IDAT
// data the rows the PNG writer gives, alpha included. The decoders use the owner's image as their
// work area: those that load a whole file (JPEG, filter libraries, any format)
// leave the decoded picture in it; those that wrap raw data into a TIFF or PNG file
// leave it cleared, and keep the compression settings they set.
//
// Width, height and bits of the raw decoders come from untrusted files: they are
// checked before anything is made ("Invalid Size!", "Invalid bits per pixel
// value!"), and a picture larger than the data can describe is refused.

#include "foundation/array_simple.h"
#include "foundation/qor_ptr.h"

namespace QOR {

class CQORImageEdit;
class IQORArrayByteSp;

class IQORImageEditEncodeCpp {
public:
    // The pixel memory as PackBits, each row coded on its own.
    virtual CQORPtr<IQORArrayByteSp> EncodePackBits() = 0;                               // 0
    // A whole JPEG file.
    virtual CQORPtr<IQORArrayByteSp> EncodeJpeg() = 0;                                   // 1
    // Whole files through the bound JPEG 2000 or JBIG2 filter library ("There is no
    // Jpeg2000 filter dll assigned!", "There is no Jbig2 filter dll assigned!").
    virtual CQORPtr<IQORArrayByteSp> EncodeJpeg2000() = 0;                               // 2
    virtual CQORPtr<IQORArrayByteSp> EncodeJbig2() = 0;                                  // 3
    virtual CQORPtr<IQORArrayByteSp> EncodeFormat(int format) = 0;                       // 4
    // The compressed strips of the image saved as TIFF, back to back (a 1-bit image
    // is first made min-is-white in place). The three are the same operation.
    virtual CQORPtr<IQORArrayByteSp> EncodeTiffStrips() = 0;                             // 5
    virtual CQORPtr<IQORArrayByteSp> EncodeTiffStrips2() = 0;                            // 6
    virtual CQORPtr<IQORArrayByteSp> EncodeTiffStrips3() = 0;                            // 7
    // The data of the IDAT chunks of the image saved as PNG.
    virtual CQORPtr<IQORArrayByteSp> EncodePngIdat() = 0;                                // 8
    // PackBits codes into at most ((width x bits + 7) / 8) x height bytes; data that
    // ends early gives fewer. The owner's image is not used.
    virtual CQORPtr<IQORArrayByteSp> DecodePackBits(int width, int height, int bits,
                                                    CArraySimple<unsigned char>& bytes) = 0;  // 9
    // A whole file loaded into the owner's image; its pixel memory (empty when it has
    // none). Width, height and bits are not used.
    virtual CQORPtr<IQORArrayByteSp> DecodeJpeg(int width, int height, int bits,
                                                CArraySimple<unsigned char>& bytes) = 0;  // 10
    virtual CQORPtr<IQORArrayByteSp> DecodeJpeg2000(int width, int height, int bits,
                                                    CArraySimple<unsigned char>& bytes) = 0;  // 11
    virtual CQORPtr<IQORArrayByteSp> DecodeJbig2(int width, int height, int bits,
                                                 CArraySimple<unsigned char>& bytes) = 0;  // 12
    virtual CQORPtr<IQORArrayByteSp> DecodeFormat(int width, int height, int bits, int format,
                                                  CArraySimple<unsigned char>& bytes) = 0;  // 13
    // Raw CCITT (K < 0 group 4, K = 0 group 3, K > 0 two-dimensional group 3), LZW
    // and Deflate data of a width x height picture of bits (1, 8 or 24); empty data
    // gives an empty result and leaves the owner's image. Deflate rows of 8 and 24
    // bits carry the owner's TIFF predictor setting (2 by default), as
    // EncodeTiffStrips writes them; LZW rows carry none.
    virtual CQORPtr<IQORArrayByteSp> DecodeCcitt(int width, int height, int bits, int k,
                                                 CArraySimple<unsigned char>& bytes) = 0;  // 14
    virtual CQORPtr<IQORArrayByteSp> DecodeLzw(int width, int height, int bits,
                                               CArraySimple<unsigned char>& bytes) = 0;  // 15
    virtual CQORPtr<IQORArrayByteSp> DecodeDeflate(int width, int height, int bits,
                                                   CArraySimple<unsigned char>& bytes) = 0;  // 16
    // A Deflate stream of rows that each begin with a PNG filter byte; predictor 10
    // to 15 ("Invalid PNG predictor value %d!"); bits 1, 8, 24 or 32 under the
    // owner's PNG colour type.
    virtual CQORPtr<IQORArrayByteSp> DecodePngPredictor(int width, int height, int bits, int predictor,
                                                        CArraySimple<unsigned char>& bytes) = 0;  // 17

protected:
    ~IQORImageEditEncodeCpp() = default;
};

class CQORImageEditEncode : public IQORImageEditEncodeCpp {
public:
    explicit CQORImageEditEncode(CQORImageEdit* owner) : owner_(owner) {}
    CQORImageEditEncode(const CQORImageEditEncode&) = delete;
    CQORImageEditEncode& operator=(const CQORImageEditEncode&) = delete;

    CQORPtr<IQORArrayByteSp> EncodePackBits() override;
    CQORPtr<IQORArrayByteSp> EncodeJpeg() override;
    CQORPtr<IQORArrayByteSp> EncodeJpeg2000() override;
    CQORPtr<IQORArrayByteSp> EncodeJbig2() override;
    CQORPtr<IQORArrayByteSp> EncodeFormat(int format) override;
    CQORPtr<IQORArrayByteSp> EncodeTiffStrips() override;
    CQORPtr<IQORArrayByteSp> EncodeTiffStrips2() override;
    CQORPtr<IQORArrayByteSp> EncodeTiffStrips3() override;
    CQORPtr<IQORArrayByteSp> EncodePngIdat() override;
    CQORPtr<IQORArrayByteSp> DecodePackBits(int width, int height, int bits,
                                            CArraySimple<unsigned char>& bytes) override;
    CQORPtr<IQORArrayByteSp> DecodeJpeg(int width, int height, int bits, CArraySimple<unsigned char>& bytes) override;
    CQORPtr<IQORArrayByteSp> DecodeJpeg2000(int width, int height, int bits,
                                            CArraySimple<unsigned char>& bytes) override;
    CQORPtr<IQORArrayByteSp> DecodeJbig2(int width, int height, int bits, CArraySimple<unsigned char>& bytes) override;
    CQORPtr<IQORArrayByteSp> DecodeFormat(int width, int height, int bits, int format,
                                          CArraySimple<unsigned char>& bytes) override;
    CQORPtr<IQORArrayByteSp> DecodeCcitt(int width, int height, int bits, int k,
                                         CArraySimple<unsigned char>& bytes) override;
    CQORPtr<IQORArrayByteSp> DecodeLzw(int width, int height, int bits, CArraySimple<unsigned char>& bytes) override;
    CQORPtr<IQORArrayByteSp> DecodeDeflate(int width, int height, int bits,
                                           CArraySimple<unsigned char>& bytes) override;
    CQORPtr<IQORArrayByteSp> DecodePngPredictor(int width, int height, int bits, int predictor,
                                                CArraySimple<unsigned char>& bytes) override;

private:
    CQORPtr<IQORArrayByteSp> ToArrayObject(const CArraySimple<unsigned char>& bytes);
    // The bound JPEG 2000 / JBIG2 filter library's format id, or the error text.
    int Jpeg2000Format();
    int Jbig2Format();

    CQORImageEdit* owner_;
};

}  // namespace QOR
