#include "image/save_contents.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/number_parsing.h"
#include "foundation/text_exception.h"
#include "image/img_transparency.h"
#include "image/jpeg2000_names.h"
#include "image/qor_img.h"
#include "platform/screen.h"

namespace QOR {

namespace {

uint32_t GetBigEndian32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

bool IsOneOf(const unsigned char* signature, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (std::memcmp(signature, name, 4) == 0) return true;
    return false;
}

}  // namespace

void AddImageWarning(CQORImg& image, const std::string& text) {
    CNameVariantPairs& properties = image.GetProperties();
    int number = 0;
    for (; properties.Contains("WARNING" + std::to_string(number)); ++number)
        if (properties.Get("WARNING" + std::to_string(number)).AsString() == text) return;
    image.SetPropertyText("WARNING" + std::to_string(number), text.c_str());
}

bool PixelsAreInKeptProfile(const CQORImg& image) {
    try {
        const CNameVariantPairs& properties = image.GetProperties();
        return properties.Contains("ICCPROFILE") &&
               (!properties.Contains("ICCCONVERTED") ||
                properties.Get("ICCCONVERTED").AsLong() == kIccConvertedToProfile);
    } catch (...) {
        return false;
    }
}

std::string ProfileSpace(const unsigned char* profile, size_t size) {
    if (profile == nullptr || size < 20) return {};
    return std::string(reinterpret_cast<const char*>(profile) + 16, 4);
}

std::vector<unsigned char> ProfileToSave(const CQORImg& image, const char* space, std::string* why) {
    auto leave = [&](const std::string& reason) {
        if (why != nullptr) *why = reason;
        return std::vector<unsigned char>();
    };
    try {
        if (!PixelsAreInKeptProfile(image)) return leave("");
        const CArraySimple<unsigned char>& bytes = image.GetProperties().Get("ICCPROFILE").Bytes();
        const unsigned char* p = bytes.GetData();
        const size_t size = static_cast<size_t>(std::max(bytes.GetSize(), 0));
        const std::string damaged = "it is not a whole ICC profile";
        // Whole words are asked of version 4 profiles and later only; earlier ones of
        // any length are common (LittleCMS wrote them so).
        if (p == nullptr || size < 132 || (p[8] > 3 && size % 4 != 0) || GetBigEndian32(p) != size ||
            std::memcmp(p + 36, "acsp", 4) != 0 || !IsOneOf(p + 12, {"scnr", "mntr", "prtr", "spac"}) ||
            !IsOneOf(p + 20, {"XYZ ", "Lab "}) || GetBigEndian32(p + 64) > 3)
            return leave(damaged);
        if (std::memcmp(p + 16, space, 4) != 0)
            return leave("it describes '" + ProfileSpace(p, size) + "' samples, the file stores '" + space + "'");
        const uint64_t tags = GetBigEndian32(p + 128);
        if (132 + 12 * tags > size) return leave(damaged);
        for (uint64_t i = 0; i < tags; ++i) {
            const unsigned char* tag = p + 132 + 12 * i;
            const uint64_t start = GetBigEndian32(tag + 4), length = GetBigEndian32(tag + 8);
            if (start > size || length > size - start) return leave(damaged);
        }
        return std::vector<unsigned char>(p, p + size);
    } catch (...) {
        return leave("");
    }
}

void WarnProfileLeftOut(CQORImg& image, const char* format, const std::string& why) {
    if (!PixelsAreInKeptProfile(image)) return;
    AddImageWarning(image, std::string("Warning in ") + format + " encoder: the ICC profile was left out of the saved file" +
                               (why.empty() ? "" : ": " + why) + ";\n");
}

void WarnFormatHoldsNoProfile(CQORImg& image, const char* format) {
    WarnProfileLeftOut(image, format, "the format has no place for one");
}

bool HoldsSecondMask(const CQORImg& image) {
    const BYTE* mask = image.GetMask2();
    const int size = image.GetMask2Size();
    return mask != nullptr && size > 0 && std::any_of(mask, mask + size, [](BYTE a) { return a != 255; });
}

namespace {

std::string SecondMaskWarning(const std::string& writer, const std::string& written) {
    return "Warning in " + writer + ": the second mask was left out of the " + written +
           ": the format has no place for one;\n";
}

}  // namespace

void WarnSecondMaskLeftOut(CQORImg& image, const std::string& writer, const std::string& written) {
    if (HoldsSecondMask(image)) AddImageWarning(image, SecondMaskWarning(writer, written));
}

std::vector<unsigned char> ProfileToSaveOrWarn(CQORImg& image, const char* space, const char* format) {
    std::string why;
    std::vector<unsigned char> profile = ProfileToSave(image, space, &why);
    if (profile.empty()) WarnProfileLeftOut(image, format, why);
    return profile;
}

namespace {

bool IndexesAreGreyLevels(const CQORImg& image);

}  // namespace

std::vector<unsigned char> GreyRampProfileToSave(const CQORImg& image) {
    return IndexesAreGreyLevels(image) ? ProfileToSave(image, "GRAY") : std::vector<unsigned char>();
}

void KeepWarningsOf(const CQORImg& from, CQORImg& to) {
    const CNameVariantPairs& properties = from.GetProperties();
    for (int i = 0; properties.Contains("WARNING" + std::to_string(i)); ++i)
        AddImageWarning(to, properties.Get("WARNING" + std::to_string(i)).AsString());
}

bool HasAlphaMask(const CQORImg& image) {
    return image.HasMask() != 0 && image.GetMask() != nullptr &&
           static_cast<int64_t>(image.GetMaskSize()) == static_cast<int64_t>(image.GetWidth()) * image.GetHeight();
}

void RowWithAlpha(int width, int bits, const BYTE* row, const BYTE* mask, BYTE* out) {
    const int sampleBytes = bits == qorBpp16 || bits == qorBpp48 ? 2 : 1;
    const int colourBytes = (bits == qorBpp24 || bits == qorBpp48 ? 3 : 1) * sampleBytes;
    for (int x = 0; x < width; ++x, row += colourBytes) {
        for (int i = 0; i < colourBytes; ++i) *out++ = row[i];
        *out++ = mask[x];
        if (sampleBytes == 2) *out++ = mask[x];
    }
}

namespace {

// The palette alpha a 1- or 8-bit picture loaded with (PaletteAlphaOf); false for
// other depths, for a picture with a mask, and when every entry is opaque.
bool HoldsPaletteAlpha(const CQORImg& image, BYTE (&alpha)[256]) {
    const int bits = image.GetBitsPerPixel();
    if ((bits != qorBpp1 && bits != qorBpp8) || HasAlphaMask(image) || !PaletteAlphaOf(image, alpha)) return false;
    return std::any_of(std::begin(alpha), std::end(alpha), [](BYTE a) { return a != 255; });
}

// The one index of a palette alpha that GIF can carry: one entry 0, the others
// 255; -1 otherwise.
int SingleTransparentIndex(const BYTE (&alpha)[256]) {
    int index = -1;
    for (int i = 0; i < 256; ++i) {
        if (alpha[i] == 255) continue;
        if (alpha[i] != 0 || index != -1) return -1;
        index = i;
    }
    return index;
}

// Whether a mask holds any alpha below 255.
bool MaskIsTranslucent(const CQORImg& image) {
    if (!HasAlphaMask(image)) return false;
    const BYTE* mask = image.GetMask();
    return std::any_of(mask, mask + image.GetMaskSize(), [](BYTE a) { return a != 255; });
}

// Whether format is written by the TIFF writer (a FAX save is a TIFF written as
// the picture's TIFF settings say).
bool WrittenAsTiff(qorImgFormat format) { return format == qorImgFormatTiff || format == qorImgFormatFax; }

bool IsTiffFax(int compression) {
    return compression == 2 || compression == 3 || compression == 4 || compression == 32771;
}

bool IsBlack(const RGBQUAD& e) { return e.rgbRed == 0 && e.rgbGreen == 0 && e.rgbBlue == 0; }
bool IsWhite(const RGBQUAD& e) { return e.rgbRed == 255 && e.rgbGreen == 255 && e.rgbBlue == 255; }
bool IsDark(const RGBQUAD& e) { return (e.rgbRed + e.rgbGreen + e.rgbBlue) / 3 < 128; }

// Makes a 1-bit picture's entries black (0) and white (1), each pixel black where
// its entry was dark (IsDark), white elsewhere. Returns whether a colour that
// some pixel has changed.
bool MapTwoColoursToBlackAndWhite(CQORImg& image) {
    CImgPalette& palette = image.GetPalette();
    const RGBQUAD entries[2] = {palette.GetEntries()[0], palette.GetEntries()[1]};
    const int width = image.GetWidth(), height = image.GetHeight();
    bool used[2] = {false, false};
    for (int y = 0; y < height && !(used[0] && used[1]); ++y) {
        const BYTE* row = image.GetLine(y);
        for (int x = 0; x < width; ++x) used[(row[x >> 3] >> (7 - (x & 7))) & 1] = true;
    }
    bool changed = false;
    for (int i = 0; i < 2; ++i)
        if (used[i]) changed = changed || !(IsDark(entries[i]) ? IsBlack(entries[i]) : IsWhite(entries[i]));
    // New bit of old bit b: (b & keep) ^ flip, byte by byte.
    const int bit0 = IsDark(entries[0]) ? 0 : 1, bit1 = IsDark(entries[1]) ? 0 : 1;
    const BYTE keep = bit0 != bit1 ? 0xFF : 0x00;
    const BYTE flip = bit0 == 1 ? 0xFF : 0x00;
    const int rowBytes = image.GetWidthBytes();
    for (int y = 0; y < height; ++y) {
        BYTE* row = image.GetLine(y);
        for (int i = 0; i < rowBytes; ++i) row[i] = static_cast<BYTE>((row[i] & keep) ^ flip);
    }
    palette.SetBlackWhite();
    image.InvalidateCaches();
    return changed;
}

bool IsTiffFaxOrJpeg(int compression) { return IsTiffFax(compression) || compression == 6 || compression == 7; }

// What a built-in saver writes of a picture's transparency, with the settings the
// picture carries now.
struct Places {
    bool alpha = false;         // a mask of graded alpha
    bool paletteAlpha = false;  // an alpha for each palette entry
    bool index = false;         // one transparent palette index
};

Places FormatPlaces(qorImgFormat format, const CQORImg& image) {
    Places places;
    switch (format) {
        case qorImgFormatPng: {
            const int type = image.GetPngColorType();
            places.alpha = type == 4 || type == 6;
            places.paletteAlpha = type == 3;
            break;
        }
        case qorImgFormatTiff:
        case qorImgFormatFax: places.alpha = !IsTiffFaxOrJpeg(image.GetTiffCompression()); break;
        case qorImgFormatPsd:
        case qorImgFormatBmp:
        case qorImgFormatTga: places.alpha = true; break;
        case qorImgFormatGif: places.index = true; break;
        default: break;
    }
    return places;
}

// Formats whose transparency this rule leaves to their own writer.
bool LeftToItsWriter(qorImgFormat format) { return format == qorImgFormatPdf; }

}  // namespace

bool TwoColoursAreBlackAndWhite(const CQORImg& image) {
    const CImgPalette& palette = image.GetPalette();
    if (image.GetBitsPerPixel() != qorBpp1 || palette.GetCount() < 2 || palette.GetEntries() == nullptr) return false;
    const RGBQUAD& e0 = palette.GetEntries()[0];
    const RGBQUAD& e1 = palette.GetEntries()[1];
    return (IsBlack(e0) && IsWhite(e1)) || (IsWhite(e0) && IsBlack(e1));
}

namespace {

bool IndexesAreGreyLevels(const CQORImg& image) {
    if (image.IsGray8()) return true;
    const CImgPalette& palette = image.GetPalette();
    return image.GetBitsPerPixel() == qorBpp1 && palette.GetCount() >= 2 && palette.GetEntries() != nullptr &&
           IsBlack(palette.GetEntries()[0]) && IsWhite(palette.GetEntries()[1]);
}

}  // namespace

int GreyColourKeyToSave(const CQORImg& image) {
    BYTE alpha[256];
    return IndexesAreGreyLevels(image) && HoldsPaletteAlpha(image, alpha) ? SingleTransparentIndex(alpha) : -1;
}

int GifTransparentIndexToSave(const CQORImg& image) {
    const int set = image.GetGifTransparentIndex();
    if (set != -1) return set;
    BYTE alpha[256];
    return HoldsPaletteAlpha(image, alpha) ? SingleTransparentIndex(alpha) : -1;
}

std::string FormatNameForWarnings(qorImgFormat format, bool jpeg2000Filter) {
    if (jpeg2000Filter) return "JPEG 2000";
    switch (format) {
        case qorImgFormatBmp: return "BMP";
        case qorImgFormatPcx: return "PCX";
        case qorImgFormatJpeg: return "JPEG";
        case qorImgFormatTiff: return "TIFF";
        case qorImgFormatPng: return "PNG";
        case qorImgFormatTga: return "TGA";
        case qorImgFormatPsd: return "PSD";
        case qorImgFormatPbm: return "PBM";
        case qorImgFormatPgm: return "PGM";
        case qorImgFormatPpm: return "PPM";
        case qorImgFormatGif: return "GIF";
        case qorImgFormatWbmp: return "WBMP";
        case qorImgFormatDcx: return "DCX";
        case qorImgFormatFax: return "FAX";
        case qorImgFormatJbig: return "JBIG";
        case qorImgFormatWmf: return "WMF";
        default: return "filter library";
    }
}

CPictureToSave::CPictureToSave(CQORImg& caller, qorImgFormat format, bool filter, bool jpeg2000Filter,
                               const char* fileName)
    : caller_(caller),
      format_(format),
      filter_(filter || jpeg2000Filter),
      jpeg2000Filter_(jpeg2000Filter),
      toMemory_(fileName == nullptr),
      fileName_(fileName != nullptr ? fileName : "") {}

CPictureToSave::~CPictureToSave() = default;

CQORImg& CPictureToSave::Changeable() {
    if (!copy_) {
        // The caller's sink follows the copy's conversions and a filter library's
        // save, and may cancel them.
        copy_ = std::make_unique<CQORImg>(caller_.GetProgressNotification());
        caller_.CopyForSave(*copy_);
    }
    return *copy_;
}

void CPictureToSave::Ready(bool applyDefaults) {
    defaults_ = applyDefaults;
    BYTE alpha[256];
    heldPaletteAlpha_ = HoldsPaletteAlpha(caller_, alpha);
    WarnSecondMaskLeftOut();
    if (!filter_ && LeftToItsWriter(format_)) {
        if (defaults_) Changeable().ApplyFormatDefaults(format_);
        return;
    }
    CompleteOneEntryPalette();
    SplitFourthByte();
    TurnPaletteTransparencyIntoAlpha();
    if (defaults_) Changeable().ApplyFormatDefaults(format_);
    ForgetPaletteAlphaOfOtherIndexes();
    FitAlphaToLayout();
    FitTwoColoursToLayout();
    WarnWhatIsLeftOut();
    WarnResolutionLeftOut();
}

// A 1-bit picture whose palette has one entry: its set bits read black, as
// GetEntry gives an index past the palette (and the BMP, PNG, GIF and PDF writers
// and the JPEG 2000 library write them), so the copy gets that second entry. The
// format defaults and every writer then keep both colours by the two-colour rule
// (a TIFF palette, an indexed PSD, black and white by brightness with a warning),
// where they took the one entry for black and white.
void CPictureToSave::CompleteOneEntryPalette() {
    const CQORImg& picture = Picture();
    if (picture.GetBitsPerPixel() != qorBpp1 || picture.GetPalette().GetCount() != 1 ||
        picture.GetPalette().GetEntries() == nullptr)
        return;
    CImgPalette& palette = Changeable().GetPalette();
    const RGBQUAD entries[2] = {palette.GetEntries()[0], RGBQUAD{0, 0, 0, 0}};
    if (!palette.SetEntries(entries, 2)) ThrowTextException("Out of memory!");
    Changeable().InvalidateCaches();
}

// A 32-bit picture goes on as 24 bits and its alpha as the mask (PNG's type 6
// aside), so that the format defaults convert its colours and keep its alpha; a
// filter library gets it back as 32 bits (FitAlphaToLayout). The conversion to 24
// bits makes the mask (MaskFourthBytes), even of fourth bytes 255 everywhere, so a
// writer with a place for alpha stores it opaque; a fourth byte that is no alpha
// (FourthByteIsAlpha) gives no mask. A PNG of type 6 set by the caller gets it as
// 255, opaque.
void CPictureToSave::SplitFourthByte() {
    const CQORImg& picture = Picture();
    if (picture.GetBitsPerPixel() != qorBpp32) return;
    const bool alpha = FourthByteIsAlpha(picture);
    const int width = picture.GetWidth(), height = picture.GetHeight();
    if (format_ == qorImgFormatPng && !defaults_ && picture.GetPngColorType() == 6) {
        if (alpha) return;
        CQORImg& changed = Changeable();
        for (int y = 0; y < height; ++y) {
            BYTE* row = changed.GetLine(y);
            for (int x = 0; x < width; ++x) row[4 * x + 3] = 255;
        }
        return;
    }
    // The PNG defaults keep 32 bits that hold alpha, and take the others to 24.
    if (format_ == qorImgFormatPng && defaults_) return;
    Changeable().ConvertBitDepth(qorBpp24, 0, 0);
}

// Palette transparency the format cannot carry as it is becomes the mask, for
// formats (and filter libraries) that carry alpha.
void CPictureToSave::TurnPaletteTransparencyIntoAlpha() {
    BYTE alpha[256];
    if (!HoldsPaletteAlpha(Picture(), alpha)) return;
    const bool defaults = defaults_;
    bool asAlpha = filter_;
    switch (format_) {
        case qorImgFormatPng: {
            // The defaults write 1- and 8-bit pictures as type 3, with tRNS.
            const int type = Picture().GetPngColorType();
            asAlpha = !defaults && (type == 4 || type == 6);
            break;
        }
        case qorImgFormatTiff:
        case qorImgFormatFax:
        case qorImgFormatPsd:
        case qorImgFormatBmp:
        case qorImgFormatTga: asAlpha = true; break;
        default: break;
    }
    if (asAlpha) MaskTransparentIndexes(caller_, Changeable());
}

// Palette transparency describes the indexes the picture loaded with: a copy whose
// indexes were made anew (a picture of other depths quantised by the defaults) has
// none.
void CPictureToSave::ForgetPaletteAlphaOfOtherIndexes() {
    if (!copy_) return;
    const auto indexed = [](const CQORImg& image) {
        return image.GetBitsPerPixel() == qorBpp1 || image.GetBitsPerPixel() == qorBpp8;
    };
    if (indexed(caller_) && indexed(*copy_)) return;
    copy_->GetProperties().Remove("PALETTEALPHA");
    copy_->GetProperties().Remove(TransparentIndexKey(*copy_));
}

namespace {

// Whether image is a 1-bit picture whose two palette entries are greys.
bool IsOneBitOfTwoGreys(const CQORImg& image) {
    const CImgPalette& palette = image.GetPalette();
    if (image.GetBitsPerPixel() != qorBpp1 || palette.GetCount() < 2 || palette.GetEntries() == nullptr) return false;
    for (int i = 0; i < 2; ++i) {
        const RGBQUAD& e = palette.GetEntries()[i];
        if (e.rgbRed != e.rgbGreen || e.rgbRed != e.rgbBlue) return false;
    }
    return true;
}

// A 1-bit picture of two greys (IsOneBitOfTwoGreys) made 8-bit grey levels under the
// grey ramp, each pixel its entry's level exactly; its mask goes with it, and the
// palette transparency (already in the mask) describes indexes it no longer has.
void MakeGreyLevels(CQORImg& image) {
    const BYTE levels[2] = {image.GetPalette().GetEntries()[0].rgbRed, image.GetPalette().GetEntries()[1].rgbRed};
    image.ConvertBitDepth(qorBpp8, 0, 0);  // indexes 0 and 1
    for (int y = 0; y < image.GetHeight(); ++y) {
        BYTE* row = image.GetLine(y);
        for (int x = 0; x < image.GetWidth(); ++x) row[x] = levels[row[x] & 1];
    }
    image.GetPalette().SetGrayRamp();
    DropPaletteTransparency(image);
    image.InvalidateCaches();
}

}  // namespace

// A mask beside samples the saver cannot give an alpha to: palette pictures go to
// 24 bits, and a filter library takes red, green, blue and alpha. Grey stays grey
// where the format has grey with alpha (PNG's type 4 with the defaults, TIFF, PSD):
// grey levels as they are, a 1-bit picture of two greys as grey levels, so that a
// grey profile still describes the samples written.
void CPictureToSave::FitAlphaToLayout() {
    const CQORImg& picture = Picture();
    if (!HasAlphaMask(picture)) return;
    const int bits = picture.GetBitsPerPixel();
    if (filter_) {
        if (bits != qorBpp32) Changeable().ConvertBitDepth(qorBpp32, 0, 0);
        return;
    }
    if (bits != qorBpp1 && bits != qorBpp8) return;
    if (format_ == qorImgFormatPng && defaults_) {
        // The defaults write palette pictures as type 3, which has no room for a
        // mask: grey levels become grey and alpha, other palettes colour and alpha.
        CQORImg& changed = Changeable();
        if (IsOneBitOfTwoGreys(changed)) MakeGreyLevels(changed);
        if (changed.GetBitsPerPixel() == qorBpp8 && changed.IsGray8()) {
            changed.SetPngColorType(4);
            return;
        }
        changed.ConvertBitDepth(qorBpp24, 0, 0);
        changed.SetPngColorType(6);
        return;
    }
    if (!FormatPlaces(format_, picture).alpha) return;
    // PNG's grey-and-alpha type writes the indexes as they are.
    if (format_ == qorImgFormatPng && picture.GetPngColorType() == 4) return;
    const bool greyWithAlpha = WrittenAsTiff(format_) || format_ == qorImgFormatPsd;
    if (greyWithAlpha && IsOneBitOfTwoGreys(picture)) {
        MakeGreyLevels(Changeable());
        return;
    }
    if (bits == qorBpp8 && picture.IsGray8() && greyWithAlpha) return;
    Changeable().ConvertBitDepth(qorBpp24, 0, 0);
}

// A 1-bit picture of two colours other than black and white: a PSD keeps them as
// an indexed document; a file of black and white only gets each entry by its
// brightness (MapTwoColoursToBlackAndWhite), with a warning when colours change.
void CPictureToSave::FitTwoColoursToLayout() {
    const CQORImg& picture = Picture();
    if (filter_ || picture.GetBitsPerPixel() != qorBpp1 || picture.GetPalette().GetCount() < 2 ||
        TwoColoursAreBlackAndWhite(picture))
        return;
    if (format_ == qorImgFormatPsd) {
        Changeable().ConvertBitDepth(qorBpp8, 0, 0);
        return;
    }
    const bool tiff = WrittenAsTiff(format_);
    const bool fax = tiff && IsTiffFax(picture.GetTiffCompression());
    if (!fax && format_ != qorImgFormatPbm && format_ != qorImgFormatWbmp && format_ != qorImgFormatJbig) return;
    if (!MapTwoColoursToBlackAndWhite(Changeable())) return;
    const char* why = fax ? "the TIFF compression set holds no other colours" : "the format holds no other colours";
    warnings_.push_back("Warning in " + FormatNameForWarnings(format_, jpeg2000Filter_) +
                        " encoder: the picture's two colours were left out of the saved file, which holds black and "
                        "white, each colour by its brightness: " + why + ";\n");
}

void CPictureToSave::WarnWhatIsLeftOut() {
    if (filter_) return;
    const CQORImg& picture = Picture();
    const Places places = FormatPlaces(format_, picture);
    const std::string head = "Warning in " + FormatNameForWarnings(format_, jpeg2000Filter_) + " encoder: ";
    const int bits = picture.GetBitsPerPixel();
    const bool tiff = WrittenAsTiff(format_);
    // A mask the copy has from the caller's palette transparency is named as that.
    if (!heldPaletteAlpha_ && !places.alpha &&
        (MaskIsTranslucent(picture) || (bits == qorBpp32 && format_ != qorImgFormatPng))) {
        const char* why = format_ == qorImgFormatPng ? "the PNG colour type set has none"
                          : tiff                     ? "the TIFF compression set has none"
                                                     : "the format has no place for one";
        warnings_.push_back(head + "the alpha channel was left out of the saved file: " + why + ";\n");
    }
    BYTE alpha[256];
    if (heldPaletteAlpha_) {
        const bool asEntries = HoldsPaletteAlpha(picture, alpha);
        const bool kept = (asEntries && (places.paletteAlpha || (places.index && SingleTransparentIndex(alpha) != -1))) ||
                          (HasAlphaMask(picture) && places.alpha) ||
                          (format_ == qorImgFormatGif && picture.GetGifTransparentIndex() != -1);
        if (!kept) {
            const char* why = places.index                 ? "GIF holds one fully transparent index only"
                              : format_ == qorImgFormatPng ? "the PNG colour type set has none"
                              : tiff                       ? "the TIFF compression set has none"
                                                           : "the format has no place for them";
            warnings_.push_back(head + "the transparent palette entries were left out of the saved file: " + why +
                                ";\n");
        }
    }
}

// No format, not the PDF writer's nor a filter library's, has a place for a second
// mask.
void CPictureToSave::WarnSecondMaskLeftOut() {
    if (HoldsSecondMask(caller_))
        warnings_.push_back(SecondMaskWarning(FormatNameForWarnings(format_, jpeg2000Filter_) + " encoder", "saved file"));
}

// The JPEG 2000 library writes a raw codestream to a file named .j2k, .j2c or .jpc
// (in any case), and to memory when the second of the JPEG 2000 settings is 0; a
// JP2 file, with its resolution box, otherwise.
void CPictureToSave::WarnResolutionLeftOut() {
    if (!jpeg2000Filter_) return;
    const CQORImg& picture = Picture();
    bool codestream = picture.GetJpeg2000Settings().ints[1] == 0;
    if (!toMemory_) codestream = IsJpeg2000CodestreamName(fileName_.c_str());
    const int dpiX = picture.GetDpiX(), dpiY = picture.GetDpiY();
    const int screenX = Platform::GetScreenLogPixelsX(), screenY = Platform::GetScreenLogPixelsY();
    if (!codestream || (dpiX == screenX && dpiY == screenY)) return;
    const std::string screen =
        screenX == screenY ? std::to_string(screenX) : std::to_string(screenX) + " x " + std::to_string(screenY);
    warnings_.push_back("Warning in " + FormatNameForWarnings(format_, jpeg2000Filter_) +
                        " encoder: the resolution of " + std::to_string(dpiX) + " x " + std::to_string(dpiY) +
                        " dpi was left out of the saved file, a raw JPEG 2000 codestream, which has no place for one "
                        "and loads at " + screen + " dpi;\n");
}

void CPictureToSave::KeepWarnings() {
    if (copy_) KeepWarningsOf(*copy_, caller_);
    for (const std::string& warning : warnings_) AddImageWarning(caller_, warning);
}

}  // namespace QOR
