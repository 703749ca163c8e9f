#pragma once
// The built-in codecs join the image container's codec table here.

#include <cstdint>

#include "image/codec_table.h"
#include "image/format_registry.h"

namespace QOR {

class CDataSource;
class CQORImg;

// Registers every codec of this library with the container (image/codec_table.h),
// and the keeper of the profiles of pictures decoded elsewhere (KeepAndConvertProfile).
// Programs and tests call it once before their first load, detection or save; a
// second call does nothing. Without it every built-in format fails with "Error
// loading image. Invalid ImageFormat!" or "Error saving image. Invalid ImageFormat!".
void RegisterBuiltInCodecs();

// Reads the header of a built-in format's data from the source's position into
// image's properties and *info, as the format's file information does (the first
// frame), and returns what its decoder holds beside the image it makes, at its peak
// (CPicDecoder::GetWorkingBytes). Throws the header's error; "Error loading image.
// Invalid ImageFormat!" for a format without a built-in decoder.
int64_t ReadHeaderAndWorkingBytes(qorImgFormat format, CQORImg& image, CDataSource& source, CImgFileInfo* info);

}  // namespace QOR
