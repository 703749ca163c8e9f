#include "codecs/builtin_codecs.h"

#include <mutex>

#include "codecs/bmp_decoder.h"
#include "codecs/bmp_encoder.h"
#include "codecs/gif_decoder.h"
#include "codecs/gif_encoder.h"
#include "codecs/jpeg_decoder.h"
#include "codecs/jpeg_encoder.h"
#include "codecs/pic_codec.h"
#include "codecs/png_decoder.h"
#include "codecs/png_encoder.h"
#include "codecs/tiff/tiff_registration.h"

namespace QOR {

void RegisterBuiltInCodecs() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterDecoder<CBMPDecoder>(qorImgFormatBmp);
        RegisterEncoder<CBMPEncoder>(qorImgFormatBmp);
        RegisterDecoder<CGIFDecoder>(qorImgFormatGif);
        RegisterEncoder<CGIFEncoder>(qorImgFormatGif);
        RegisterDecoder<CJPGDecoder>(qorImgFormatJpeg);
        RegisterEncoder<CJPEGEncoder>(qorImgFormatJpeg);
        RegisterDecoder<CPNGDecoder>(qorImgFormatPng);
        RegisterEncoder<CPNGEncoder>(qorImgFormatPng);
        RegisterTiffCodecs();
    });
}

}  // namespace QOR
