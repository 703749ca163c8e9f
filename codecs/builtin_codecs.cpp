/*
 * Fills the image container's codec table with the library's decoders and encoders, and answers
 * header queries through that table's lookup rules. Registration runs as one block under a once
 * flag, so concurrent or repeated callers all return to a complete table.
 * ReadHeaderAndWorkingBytes does not register anything itself: it looks up the entry points of a
 * format and forwards the call to that decoder's readInfo.
 */
#include "codecs/builtin_codecs.h"

#include <mutex>

#include "codecs/bmp_decoder.h"
#include "codecs/bmp_encoder.h"
#include "codecs/gif_decoder.h"
#include "codecs/gif_encoder.h"
#include "codecs/ico_decoder.h"
#include "codecs/jbig_codec.h"
#include "codecs/jpeg_decoder.h"
#include "codecs/jpeg_encoder.h"
#include "codecs/pcx_decoder.h"
#include "codecs/pcx_encoder.h"
#include "codecs/pdf/pdf_encoder.h"
#include "codecs/pic_codec.h"
#include "codecs/pict_decoder.h"
#include "codecs/picture_reader.h"
#include "codecs/png_decoder.h"
#include "codecs/png_encoder.h"
#include "codecs/psd_decoder.h"
#include "codecs/psd_encoder.h"
#include "codecs/srgb_conversion.h"
#include "codecs/pnm_decoder.h"
#include "codecs/pnm_encoder.h"
#include "codecs/tga_decoder.h"
#include "codecs/tga_encoder.h"
#include "codecs/tiff/tiff_registration.h"
#include "codecs/wbmp_decoder.h"
#include "codecs/wbmp_encoder.h"
#include "codecs/tiff/tiff_decoder.h"
#include "codecs/wmf_codec.h"
#include "foundation/text_exception.h"

namespace QOR {

void RegisterBuiltInCodecs() {
    static std::once_flag once;
    // A second thread arriving during the first call waits here until the lambda has finished. If
    // the lambda throws, the flag stays unset, the exception reaches the caller, and the next call
    // runs the whole list again from the top.
    std::call_once(once, [] {
        RegisterPictureReader();
        RegisterDecoder<CBMPDecoder>(qorImgFormatBmp);
        RegisterEncoder<CBMPEncoder>(qorImgFormatBmp);
        RegisterDecoder<CGIFDecoder>(qorImgFormatGif);
        RegisterEncoder<CGIFEncoder>(qorImgFormatGif);
        RegisterDecoder<CJPGDecoder>(qorImgFormatJpeg);
        RegisterEncoder<CJPEGEncoder>(qorImgFormatJpeg);
        RegisterDecoder<CPNGDecoder>(qorImgFormatPng);
        RegisterEncoder<CPNGEncoder>(qorImgFormatPng);
        RegisterDecoder<CPSDDecoder>(qorImgFormatPsd);
        RegisterEncoder<CPSDEncoder>(qorImgFormatPsd);
        // PICT, and below it ICO and CUR, get a decoder without an encoder, while PDF gets an
        // encoder without a decoder.
        RegisterDecoder<CPICTDecoder>(qorImgFormatPict);
        RegisterDecoder<CTGADecoder>(qorImgFormatTga);
        RegisterEncoder<CTGAEncoder>(qorImgFormatTga);
        RegisterDecoder<CIconDecoder>(qorImgFormatIco);
        RegisterDecoder<CCursorDecoder>(qorImgFormatCur);
        RegisterDecoder<CPCXDecoder>(qorImgFormatPcx);
        RegisterEncoder<CPCXEncoder>(qorImgFormatPcx);
        RegisterDecoder<CDCXDecoder>(qorImgFormatDcx);
        RegisterEncoder<CDCXEncoder>(qorImgFormatDcx);
        RegisterDecoder<CPBMDecoder>(qorImgFormatPbm);
        RegisterEncoder<CPBMEncoder>(qorImgFormatPbm);
        RegisterDecoder<CPGMDecoder>(qorImgFormatPgm);
        RegisterEncoder<CPGMEncoder>(qorImgFormatPgm);
        RegisterDecoder<CPPMDecoder>(qorImgFormatPpm);
        RegisterEncoder<CPPMEncoder>(qorImgFormatPpm);
        RegisterDecoder<CJBIGDecoder>(qorImgFormatJbig);
        RegisterEncoder<CJBIGEncoder>(qorImgFormatJbig);
        RegisterTiffCodecs();
        RegisterDecoder<CWBMPDecoder>(qorImgFormatWbmp);
        RegisterEncoder<CWBMPEncoder>(qorImgFormatWbmp);
        RegisterEncoder<CPDFEncoder>(qorImgFormatPdf);
        RegisterDecoder<CWMFDecoder>(qorImgFormatWmf);
        RegisterEncoder<CWMFEncoder>(qorImgFormatWmf);
        // Set under the same flag, so whoever returns from this function finds the profile keeper
        // in place together with the codecs.
        CCodecTable::SetProfileKeeper(KeepAndConvertProfile);
    });
}

int64_t ReadHeaderAndWorkingBytes(qorImgFormat format, CQORImg& image, CDataSource& source, CImgFileInfo* info) {
    // The image's own GIF setting goes into the lookup along with the format.
    const CCodecEntryPoints* decoder = CBuiltInFormatRules::FindDecoder(format, image.GetGifEnabled());
    // Checked before the source is touched, so an unsupported format leaves its read position
    // where it was.
    if (decoder == nullptr) ThrowTextException("Error loading image. Invalid ImageFormat!");
    // The 0 selects the first frame.
    return decoder->readInfo(image, source, 0, info);
}

}  // namespace QOR
