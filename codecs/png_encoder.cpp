#include "codecs/png_encoder.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "codecs/png_library.h"
#include "codecs/srgb_conversion.h"
#include "foundation/text_exception.h"
#include "image/data_source.h"
#include "image/img_transparency.h"
#include "image/qor_img.h"

namespace QOR {

namespace {

void PngEncoderError(png_structp png, png_const_charp message) {
    LeavePngWithError(png, kCodecErrorPngWrite, message);
}

void PngWriteData(png_structp png, png_bytep data, size_t length) {
    auto* target = static_cast<CDataSource*>(png_get_io_ptr(png));
    int ok = 0;
    if (!CallCatching(PngFailureOf(png), [&] {
            ok = length <= INT32_MAX ? target->Write(reinterpret_cast<const char*>(data), static_cast<int>(length)) : 0;
        })) {
        png_longjmp(png, 1);
    }
    if (!ok) png_error(png, "Write error");
}

void PngFlushData(png_structp) {}

// Whether the rows of a bits-per-pixel image can be written as colorType.
bool FitsColorType(int bits, int colorType) {
    switch (bits) {
        case qorBpp1: return colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_PALETTE;
        case qorBpp8:
            return colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_PALETTE ||
                   colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
        case qorBpp16: return colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
        case qorBpp24:
        case qorBpp48: return colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_RGB_ALPHA;
        case qorBpp32: return colorType == PNG_COLOR_TYPE_RGB_ALPHA;
        default: return false;
    }
}

// Samples of 16 bits: the images with 16 bits per sample.
bool IsWide(int bits) { return bits == qorBpp16 || bits == qorBpp48; }

// Dots per inch as pixels per metre, rounded up; at least 1, at most PNG's limit.
png_uint_32 PixelsPerMetre(int dpi) {
    double value = std::ceil(dpi / 0.0254);
    if (value < 1) return 1;
    return value > PNG_UINT_31_MAX ? PNG_UINT_31_MAX : static_cast<png_uint_32>(value);
}

// What a write learns from libpng: its failure, and the warnings it gave since they
// were last cleared, joined by "; " (as much as the room holds).
struct CPngWriteReport : CCodecLibraryError {
    char warnings[kDecoderErrorTextMax] = {};
};

void PngKeepWarning(png_structp png, png_const_charp message) {
    char* warnings = static_cast<CPngWriteReport&>(PngFailureOf(png)).warnings;
    const size_t used = strlen(warnings);
    snprintf(warnings + used, sizeof CPngWriteReport::warnings - used, "%s%s", used > 0 ? "; " : "", message);
}

}  // namespace

// libpng's write and info structures over one data source; destroyed with the
// object, without writing anything more.
class CPngWriteStruct {
public:
    explicit CPngWriteStruct(CDataSource& target) {
        failure_.SetEncoding();
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, static_cast<CCodecLibraryError*>(&failure_),
                                       PngEncoderError, PngKeepWarning);
        if (png_ != nullptr) info_ = png_create_info_struct(png_);
        if (png_ == nullptr || info_ == nullptr) {
            Release();
            ThrowTextException("Error creating PNG file!");
        }
        Run([&] { png_set_write_fn(png_, &target, PngWriteData, PngFlushData); });
    }
    ~CPngWriteStruct() { Release(); }
    CPngWriteStruct(const CPngWriteStruct&) = delete;
    CPngWriteStruct& operator=(const CPngWriteStruct&) = delete;

    png_structp Png() const { return png_; }
    png_infop Info() const { return info_; }
    // libpng's warnings since the last call to ClearWarnings.
    const char* Warnings() const { return failure_.warnings; }
    void ClearWarnings() { failure_.warnings[0] = '\0'; }

    template <typename F>
    void Run(F&& step) {
        RunPng(png_, kCodecErrorPngMask, "Error creating PNG file!", step);
    }

private:
    void Release() {
        if (png_ != nullptr) png_destroy_write_struct(&png_, info_ != nullptr ? &info_ : nullptr);
        png_ = nullptr;
        info_ = nullptr;
    }

    CPngWriteReport failure_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

void CPNGEncoder::WriteHeader(CPngWriteStruct& png, CQORImg& image) {
    const int bits = image.GetBitsPerPixel();
    // A grey picture held as the grey ramp palette is written as grey levels (the
    // same bytes) when that keeps its grey profile, one transparent level as grey's
    // colour key. Other transparency of its palette entries only a palette file
    // keeps (the profile is then left out with a warning).
    std::vector<unsigned char> profile;
    int colorType = image.GetPngColorType();
    BYTE entryAlpha[256];
    const bool paletteAlpha = !HasAlphaMask(image) && PaletteAlphaOf(image, entryAlpha);
    const int greyKey = paletteAlpha ? GreyColourKeyToSave(image) : -1;
    bool writeGreyKey = false;
    if (colorType == PNG_COLOR_TYPE_PALETTE && (!paletteAlpha || greyKey >= 0)) {
        profile = GreyRampProfileToSave(image);
        if (!profile.empty()) colorType = PNG_COLOR_TYPE_GRAY;
        writeGreyKey = !profile.empty() && greyKey >= 0;
    }
    const int bitDepth = bits == qorBpp24 || bits == qorBpp32 ? 8 : IsWide(bits) ? 16 : bits;
    // The palette as red, green, blue; a 1-bit image always gets 2 entries.
    png_color palette[256] = {};
    const CImgPalette& entries = image.GetPalette();
    const int available = entries.GetCount();
    int count = 0;
    if (available >= 1 && available <= 256 && colorType != PNG_COLOR_TYPE_GRAY) {
        count = bits == qorBpp1 ? 2 : available;
        for (int j = 0; j < count && j < available; ++j) {
            const RGBQUAD& e = entries.GetEntries()[j];
            palette[j] = png_color{e.rgbRed, e.rgbGreen, e.rgbBlue};
        }
    }
    time_t now = time(nullptr);
    struct tm utc = {};
    gmtime_r(&now, &utc);
    const png_uint_32 ppmX = PixelsPerMetre(image.GetDpiX());
    const png_uint_32 ppmY = PixelsPerMetre(image.GetDpiY());
    const bool grey = colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
    if (profile.empty()) profile = ProfileToSaveOrWarn(image, grey ? "GRAY" : "RGB ", "PNG");
    // A palette picture's transparent entries (a tRNS it loaded with, a GIF's
    // transparent index) as the alpha of each entry, up to the last not opaque.
    int alphaCount = 0;
    if (colorType == PNG_COLOR_TYPE_PALETTE && count > 0 && paletteAlpha) {
        for (int j = 0; j < count; ++j)
            if (entryAlpha[j] != 255) alphaCount = j + 1;
    }
    bool profileRefused = false;
    png.Run([&] {
        png_set_IHDR(png.Png(), png.Info(), static_cast<png_uint_32>(image.GetWidth()),
                     static_cast<png_uint_32>(image.GetHeight()), bitDepth, colorType,
                     image.GetPngInterlace(), PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (count > 0) png_set_PLTE(png.Png(), png.Info(), palette, count);
        if (alphaCount > 0) png_set_tRNS(png.Png(), png.Info(), entryAlpha, alphaCount, nullptr);
        if (writeGreyKey) {
            png_color_16 key = {};
            key.gray = static_cast<png_uint_16>(greyKey);
            png_set_tRNS(png.Png(), png.Info(), nullptr, 0, &key);
        }
        png_time modified;
        png_convert_from_struct_tm(&modified, &utc);
        png_set_tIME(png.Png(), png.Info(), &modified);
        png_set_pHYs(png.Png(), png.Info(), ppmX, ppmY, PNG_RESOLUTION_METER);
        if (!profile.empty()) {
            // The profile goes in as it is: libpng's faults with profiles that readers
            // use every day (an sRGB profile it knows as incorrect, an illuminant
            // other than D50, a tag off a 4-byte boundary) become warnings, and a
            // profile libpng still refuses is left out, never failing the save.
            png_set_option(png.Png(), PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
            png_set_benign_errors(png.Png(), 1);
            png.ClearWarnings();
            png_set_iCCP(png.Png(), png.Info(), "ICC profile", PNG_COMPRESSION_TYPE_BASE, profile.data(),
                         static_cast<png_uint_32>(profile.size()));
            profileRefused = png_get_valid(png.Png(), png.Info(), PNG_INFO_iCCP) == 0;
        }
        png_write_info(png.Png(), png.Info());
    });
    if (profileRefused) WarnProfileLeftOut(image, "PNG", std::string("libpng refused it (") + png.Warnings() + ")");
}

void CPNGEncoder::EncodeImage(CDataSource& target, int* written) {
    CQORImg* image = GetImage();
    const int bits = image->GetBitsPerPixel();
    const int colorType = image->GetPngColorType();
    const int width = image->GetWidth();
    // Rows of another layout would make libpng read past them or shift the pixels.
    if (!FitsColorType(bits, colorType)) {
        char message[100];
        snprintf(message, sizeof message, "Encoding PNG: Color type %d does not fit %d bits per pixel!", colorType, bits);
        ThrowEncoderError(kCodecErrorPngMask, message);
    }
    const BYTE* mask = nullptr;
    std::unique_ptr<BYTE[]> scanline;
    if ((colorType == PNG_COLOR_TYPE_GRAY_ALPHA || colorType == PNG_COLOR_TYPE_RGB_ALPHA) && bits != qorBpp32) {
        mask = image->GetMask();
        if (mask == nullptr) ThrowEncoderError(kCodecErrorPngMask, "No maskdata available!");
        if (static_cast<int64_t>(image->GetMaskSize()) != static_cast<int64_t>(width) * image->GetHeight()) {
            ThrowEncoderError(kCodecErrorPngMask, "Mask has wrong size!");
        }
        scanline.reset(new (std::nothrow) BYTE[8 * static_cast<size_t>(width)]);
        if (!scanline) ThrowEncoderError(kCodecErrorOutOfMemory, "Out of memory allocating scanline buffer.");
    }

    CPngWriteStruct png(target);
    WriteHeader(png, *image);
    BYTE** rows = image->GetLineArray();
    png.Run([&] {
        // PNG's 16-bit samples are big-endian; the image holds them low byte first.
        if (IsWide(bits)) png_set_swap(png.Png());
        const int passes = png_set_interlace_handling(png.Png());
        const int count = static_cast<int>(png_get_image_height(png.Png(), png.Info()));
        for (int p = 0; p < passes; ++p) {
            for (int j = 0; j < count; ++j) {
                const BYTE* row = rows[j];
                if (mask != nullptr) {
                    RowWithAlpha(width, bits, row, mask + static_cast<size_t>(j) * width, scanline.get());
                    row = scanline.get();
                }
                png_write_row(png.Png(), row);
                target.NotifyProgress((p + static_cast<double>(j) / count) / passes);
            }
        }
        png_write_end(png.Png(), png.Info());
    });
    *written = target.GetSize();
}

void CPNGEncoder::WriteIdatFile(CQORImg* image, CDataSource& target, const void* data, int length, int predictor,
                                int* written) {
    if (image == nullptr || length < 0 || (data == nullptr && length > 0)) {
        ThrowEncoderError(kCodecErrorInvalidParameter, "Invalid Parameter!");
    }
    CPngWriteStruct png(target);
    WriteHeader(png, *image);
    int filters = 0;
    switch (predictor) {
        case 10: filters = PNG_FILTER_NONE; break;
        case 11: filters = PNG_FILTER_SUB; break;
        case 12: filters = PNG_FILTER_UP; break;
        case 13: filters = PNG_FILTER_AVG; break;
        case 14: filters = PNG_FILTER_PAETH; break;
        case 15: filters = PNG_ALL_FILTERS; break;
        default: ThrowTextExceptionFormat("Invalid PNG predictor value %d!", predictor);
    }
    // The data goes out as it is; IEND is written the same way, since libpng's own
    // end of file wants rows it compressed itself.
    png.Run([&] {
        png_set_filter(png.Png(), PNG_FILTER_TYPE_BASE, filters);
        png_write_chunk(png.Png(), reinterpret_cast<png_const_bytep>("IDAT"), static_cast<png_const_bytep>(data),
                        static_cast<size_t>(length));
        png_write_chunk(png.Png(), reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
    });
    *written = target.GetSize();
}

}  // namespace QOR
