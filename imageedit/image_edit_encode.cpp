#include "imageedit/image_edit_encode.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "codecs/packbits.h"
#include "codecs/pdf/pdf_encoder.h"
#include "foundation/text_exception.h"
#include "image/data_source.h"
#include "image/save_contents.h"
#include "imageedit/image_edit.h"
#include "platform/picture_size.h"

namespace QOR {

namespace {

// Runs write with a PDF encoder bound to a working copy of image into a growable
// buffer; the bytes. The encoders bring what they are bound to to their format's
// depths, so the caller's picture stays as it was, also when an encode is
// refused; the warnings of a finished encode reach it.
template <typename Write>
CArraySimple<unsigned char> EncodeWith(CQORImg& image, Write write) {
    CQORImg copy;
    image.CopyForSave(copy);
    CDataSource target;
    target.OpenGrowableBuffer();
    CPDFEncoder encoder;
    encoder.BindImage(&copy);
    write(encoder, target);
    KeepWarningsOf(copy, image);
    CArraySimple<unsigned char> bytes;
    target.GetGrowableBuffer().CopyToArray(bytes);
    return bytes;
}

template <typename Decode>
CArraySimple<unsigned char> DecodeWith(CQORImg& image, Decode decode) {
    CPDFEncoder encoder;
    encoder.BindImage(&image);
    CArraySimple<unsigned char> out;
    decode(encoder, out);
    return out;
}

// The geometry a raw stream announces, checked before a picture is made of it.
void CheckRawGeometry(int width, int height, int bits, bool allowRgba) {
    if (width <= 0 || height <= 0) ThrowTextException("Invalid Size!");
    if (bits != 1 && bits != 8 && bits != 24 && !(allowRgba && bits == 32))
        ThrowTextException("Invalid bits per pixel value!");
}

}  // namespace

CQORPtr<IQORArrayByteSp> CQORImageEditEncode::ToArrayObject(const CArraySimple<unsigned char>& bytes) {
    return owner_->GetUtilsFactory()->CreateArrayByteFrom(bytes);
}

int CQORImageEditEncode::Jpeg2000Format() {
    const int id = owner_->GetImage().GetImportExportFilterDlls().GetJpeg2000DllId();
    if (id < 0) ThrowTextException("There is no Jpeg2000 filter dll assigned!");
    return id;
}

int CQORImageEditEncode::Jbig2Format() {
    const int id = owner_->GetImage().GetImportExportFilterDlls().GetJbig2DllId();
    if (id < 0) ThrowTextException("There is no Jbig2 filter dll assigned!");
    return id;
}

// ---- Encoders ------------------------------------------------------------------------

CQORPtr<IQORArrayByteSp> CQORImageEditEncode::EncodePackBits() {
    return ToArrayObject(EncodeWith(owner_->GetImage(), [](CPDFEncoder& e, CDataSource& t) { e.WritePackBitsData(t); }));
}

// The whole files (JPEG, the filter libraries' formats, any format) are saves to
// memory, by the road SaveToMemory takes: the picture's transparency is written
// where the format has a place for it and named in a warning where it has none.
CQORPtr<IQORArrayByteSp> CQORImageEditEncode::EncodeJpeg() { return EncodeFormat(qorImgFormatJpeg); }

CQORPtr<IQORArrayByteSp> CQORImageEditEncode::EncodeJpeg2000() { return EncodeFormat(Jpeg2000Format()); }

CQORPtr<IQORArrayByteSp> CQORImageEditEncode::EncodeJbig2() { return EncodeFormat(Jbig2Format()); }

CQORPtr<IQORArrayByteSp> CQORImageEditEncode::EncodeFormat(int format) {
    return ToArrayObject(
        EncodeWith(owner_->GetImage(), [format](CPDFEncoder& e, CDataSource& t) { e.WriteEncodedImage(t, format); }));
}

CQORPtr<IQORArrayByteSp> CQORImageEditEncode::EncodeTiffStrips() {
    return ToArrayObject(
        EncodeWith(owner_->GetImage(), [](CPDFEncoder& e, CDataSource& t) { e.WriteTiffStripData(t, 0); }));
}

CQORPtr<IQORArrayByteSp> CQORImageEditEncode::EncodeTiffStrips2() { return EncodeTiffStrips(); }
CQORPtr<IQORArrayByteSp> CQORImageEditEncode::EncodeTiffStrips3() { return EncodeTiffStrips(); }

CQORPtr<IQORArrayByteSp> CQORImageEditEncode::EncodePngIdat() {
    return ToArrayObject(EncodeWith(owner_->GetImage(), [](CPDFEncoder& e, CDataSource& t) { e.WritePngIdatData(t); }));
}

// ---- Decoders ------------------------------------------------------------------------

CQORPtr<IQORArrayByteSp> CQORImageEditEncode::DecodePackBits(int width, int height, int bits,
                                                             CArraySimple<unsigned char>& bytes) {
    CArraySimple<unsigned char> out;
    if (bytes.GetSize() > 0) {
        CheckRawGeometry(width, height, bits, true);
        const uint64_t rowBytes = static_cast<uint64_t>(Platform::PictureRowBytes(width, bits));
        // Two code bytes make at most 128 bytes, so the data bounds the output as
        // much as the announced picture does; an array counts at most INT32_MAX.
        const uint64_t limit = std::min({rowBytes * static_cast<uint64_t>(height),
                                         64 * static_cast<uint64_t>(bytes.GetSize()) + 128,
                                         static_cast<uint64_t>(INT32_MAX)});
        std::vector<BYTE> rows(static_cast<size_t>(limit));
        size_t produced = 0;
        PackBitsDecodeRow(bytes.GetData(), static_cast<size_t>(bytes.GetSize()), rows.data(), rows.size(), &produced);
        out.SetData(rows.data(), static_cast<int>(produced));
    }
    return ToArrayObject(out);
}

CQORPtr<IQORArrayByteSp> CQORImageEditEncode::DecodeJpeg(int width, int height, int bits,
                                                         CArraySimple<unsigned char>& bytes) {
    return ToArrayObject(DecodeWith(owner_->GetImage(), [&](CPDFEncoder& e, CArraySimple<unsigned char>& out) {
        e.DecodeJpegData(width, height, bits, bytes, out);
    }));
}

CQORPtr<IQORArrayByteSp> CQORImageEditEncode::DecodeJpeg2000(int width, int height, int bits,
                                                             CArraySimple<unsigned char>& bytes) {
    return DecodeFormat(width, height, bits, Jpeg2000Format(), bytes);
}

CQORPtr<IQORArrayByteSp> CQORImageEditEncode::DecodeJbig2(int width, int height, int bits,
                                                          CArraySimple<unsigned char>& bytes) {
    return DecodeFormat(width, height, bits, Jbig2Format(), bytes);
}

CQORPtr<IQORArrayByteSp> CQORImageEditEncode::DecodeFormat(int width, int height, int bits, int format,
                                                           CArraySimple<unsigned char>& bytes) {
    return ToArrayObject(DecodeWith(owner_->GetImage(), [&](CPDFEncoder& e, CArraySimple<unsigned char>& out) {
        e.DecodeImageStream(width, height, bits, format, bytes, out);
    }));
}

CQORPtr<IQORArrayByteSp> CQORImageEditEncode::DecodeCcitt(int width, int height, int bits, int k,
                                                          CArraySimple<unsigned char>& bytes) {
    if (bytes.GetSize() > 0) CheckRawGeometry(width, height, bits, false);
    return ToArrayObject(DecodeWith(owner_->GetImage(), [&](CPDFEncoder& e, CArraySimple<unsigned char>& out) {
        e.DecodeCcittData(width, height, bits, k, bytes, out);
    }));
}

CQORPtr<IQORArrayByteSp> CQORImageEditEncode::DecodeLzw(int width, int height, int bits,
                                                        CArraySimple<unsigned char>& bytes) {
    if (bytes.GetSize() > 0) CheckRawGeometry(width, height, bits, false);
    return ToArrayObject(DecodeWith(owner_->GetImage(), [&](CPDFEncoder& e, CArraySimple<unsigned char>& out) {
        e.DecodeLzwData(width, height, bits, bytes, out);
    }));
}

CQORPtr<IQORArrayByteSp> CQORImageEditEncode::DecodeDeflate(int width, int height, int bits,
                                                            CArraySimple<unsigned char>& bytes) {
    if (bytes.GetSize() > 0) CheckRawGeometry(width, height, bits, false);
    // EncodeTiffStrips writes Deflate rows with the image's TIFF predictor, so the
    // aspect's decode undoes the owner's setting (1-bit rows never carry one) and
    // reads its own strips back; the codec's plain Deflate decode takes none.
    const int predictor = owner_->GetImage().GetTiffPredictor();
    return ToArrayObject(DecodeWith(owner_->GetImage(), [&](CPDFEncoder& e, CArraySimple<unsigned char>& out) {
        e.DecodeFlateData(width, height, bits, bytes, out, bits == 1 ? 1 : predictor);
    }));
}

CQORPtr<IQORArrayByteSp> CQORImageEditEncode::DecodePngPredictor(int width, int height, int bits, int predictor,
                                                                 CArraySimple<unsigned char>& bytes) {
    if (bytes.GetSize() > 0) {
        // Refused before the owner's image is touched.
        if (predictor < 10 || predictor > 15) ThrowTextExceptionFormat("Invalid PNG predictor value %d!", predictor);
        CheckRawGeometry(width, height, bits, true);
    }
    return ToArrayObject(DecodeWith(owner_->GetImage(), [&](CPDFEncoder& e, CArraySimple<unsigned char>& out) {
        e.DecodePngPredictorData(width, height, bits, predictor, bytes, out);
    }));
}

}  // namespace QOR
