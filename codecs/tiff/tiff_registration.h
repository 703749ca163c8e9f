#pragma once
// The TIFF codecs join the codec table for TIFF (5) and FAX (18). Loading takes
// the region decoder while the image's TiffRegion has a width (right - left + 1)
// and a height (bottom - top + 1) that are both non-zero, else the full decoder.

namespace QOR {

void RegisterTiffCodecs();

}  // namespace QOR
