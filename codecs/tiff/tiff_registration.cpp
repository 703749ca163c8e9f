/*
 * Puts the TIFF and fax codecs into the codec table, with a decode entry that chooses between two
 * decoders for each image when it is loaded.
 */
#include "codecs/tiff/tiff_registration.h"

#include "codecs/pic_codec.h"
#include "codecs/tiff/tiff_decoder.h"
#include "codecs/tiff/tiff_encoder.h"
#include "codecs/tiff/tiff_tile_decoder.h"

namespace QOR {

namespace {

bool RegionIsOn(const CQORImg& image) {
    const RECT& r = image.GetTiffRegion();
    // The edges are inclusive: right = left - 1 switches the region off, while four zeros mean one
    // pixel and leave it on. Widening first keeps the subtraction from overflowing.
    return static_cast<int64_t>(r.right) - r.left + 1 != 0 && static_cast<int64_t>(r.bottom) - r.top + 1 != 0;
}

void DecodeTiff(CQORImg& image, CDataSource& source, int frameIndex) {
    if (RegionIsOn(image)) {
        TDecoderEntryPoints<CTIFFTileDecoder>::Decode(image, source, frameIndex);
    } else {
        TDecoderEntryPoints<CTIFFDecoder>::Decode(image, source, frameIndex);
    }
}

}  // namespace

void RegisterTiffCodecs() {
    for (qorImgFormat format : {qorImgFormatTiff, qorImgFormatFax}) {
        RegisterDecoder<CTIFFDecoder>(format);
        // Read back after RegisterDecoder, so that replacing decode leaves the entry's other
        // members as registered.
        CCodecEntryPoints entry = CCodecTable::Get(format);
        entry.decode = &DecodeTiff;
        CCodecTable::SetDecoder(format, entry);
    }
    RegisterEncoder<CTIFFEncoder>(qorImgFormatTiff);
    RegisterEncoder<CFaxEncoder>(qorImgFormatFax);
}

}  // namespace QOR
