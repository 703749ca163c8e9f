#include "generator/picture_cost.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "exif/exif_orientation.h"
#include "generator/gallery_job.h"
#include "image/codec_table.h"
#include "image/data_source.h"
#include "image/format_registry.h"
#include "image/qor_img.h"
#include "imageedit/image_edit.h"

namespace QOR {

namespace {

// Bytes of width x height pixels of bits each, rows padded to 4 bytes as the
// container keeps them.
int64_t PixelBytes(int64_t width, int64_t height, int bits) { return (width * bits + 31) / 32 * 4 * height; }

// The bits per pixel the header of a built-in format gives for its pixels as the
// container holds them, with the format found; 0 when it cannot be told.
int HeaderBitsPerPixel(CQORImg& image, const char* path, qorImgFormat* found, int* width, int* height) {
    qorImgFormat& format = *found;
    format = 0;
    image.DetectFileFormatOfFile(path, &format);
    const CFileFormatProvider* provider = image.GetFileFormatProviders()->GetProviderByFormat(format, 0);
    const CCodecEntryPoints* decoder = CBuiltInFormatRules::FindDecoder(format, image.GetGifEnabled());
    if (provider->GetLoadMode() != kProviderBuiltIn || decoder == nullptr) return 0;
    CDataSource source;
    if (!source.OpenFileMapped(path)) return 0;
    // The header's properties go onto a scratch image, not the worker's.
    CQORImg scratch;
    CImgFileInfo info;
    decoder->readInfo(scratch, source, 0, &info);
    *width = static_cast<int>(info.width);
    *height = static_cast<int>(info.height);
    int bits = static_cast<int>(info.bitsPerPixel);
    // A PNG header gives the depth of a sample: its pixels are widened to 24 bits,
    // with a mask for an alpha channel.
    if (format == qorImgFormatPng) {
        const std::string type = scratch.GetProperties().Contains("SUBTYPE")
                                     ? scratch.GetProperties().Get("SUBTYPE").AsString()
                                     : std::string();
        if (type.find("Alpha") != std::string::npos) bits = 32;
        else if (type == "RGB") bits = 24;
        else bits = std::min(bits, 8);
    }
    return info.width > 0 && info.height > 0 && bits > 0 ? bits : 0;
}

}  // namespace

int64_t PictureWorkCostOf(int width, int height, int bitsPerPixel, int denominator, int turned) {
    const int64_t w = (static_cast<int64_t>(width) + denominator - 1) / denominator;
    const int64_t h = (static_cast<int64_t>(height) + denominator - 1) / denominator;
    const int64_t pixels = w * h;
    // 32 bits and more carry an alpha channel, kept as a mask of a byte a pixel.
    const bool alpha = bitsPerPixel == 32 || bitsPerPixel == 64;
    const int colourBits = alpha ? bitsPerPixel * 3 / 4 : std::min(bitsPerPixel, 48);
    const int64_t loaded = PixelBytes(w, h, colourBits) + (alpha ? pixels : 0);
    const int64_t wide = PixelBytes(w, h, 24);
    // The block averages before the filter: at most a quarter of the picture.
    const int64_t averaged = wide / 4;
    int64_t cost = loaded + (turned ? loaded : 0);
    if (colourBits == 24 && !alpha) {
        // Reduced straight from the loaded picture.
        cost += averaged;
    } else {
        // A copy, widened to 24 bits beside it, a mask for transparent palette
        // entries, and the averages.
        cost += loaded + wide + pixels + averaged;
    }
    return cost;
}

int64_t PictureWorkCost(CPictureEdits& edits, const String& path, int maxPictureSize, int maxThumbSize) {
    // The decoders read the file mapped into memory, whole by the end.
    std::error_code error;
    const int64_t fileBytes = static_cast<int64_t>(std::filesystem::file_size(path.ToStdString(), error));
    if (error) return kUnknownPictureCost;
    try {
        IQORImageEditSp* edit = edits.picture.Get();
        const int maxSizes[2] = {maxThumbSize, maxPictureSize};
        int width = 0, height = 0;
        qorImgFormat format = 0;
        const int orientation = ReadExifOrientation(path.GetText());
        const int turned = orientation >= 2 && orientation <= 8 ? 1 : 0;
        const int bits =
            HeaderBitsPerPixel(edit->GetImageEditCpp()->GetImage(), path.GetText(), &format, &width, &height);
        if (bits == 0) return kUnknownPictureCost;
        // A JPEG decoded at a reduced scale costs that scale's picture (grey JPEGs
        // are widened like any 8-bit picture); its header was read above.
        const int denominator =
            format == qorImgFormatJpeg
                ? ReducedJpegScaleFor(edit, path, FileNameOf(path), maxSizes, orientation, width, height)
                : 0;
        return fileBytes + PictureWorkCostOf(width, height, bits, denominator != 0 ? denominator : 1, turned);
    } catch (...) {
        return kUnknownPictureCost;
    }
}

int64_t GalleryMemoryBudget() {
    // At most a petabyte, so the bytes fit.
    const long long megabytes = PositiveEnvironmentNumber("TINDRAVEL_MEMORY_MB", 1LL << 30);
    return (megabytes != 0 ? megabytes : kDefaultMemoryBudgetMb) * 1024 * 1024;
}

}  // namespace QOR
