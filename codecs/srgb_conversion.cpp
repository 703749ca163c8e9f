/*
 * Converts pixels or palette colours to sRGB through LittleCMS and manages the profile kept in the
 * image's properties. KeepAndConvertProfile stores the bytes as ICCPROFILE, has a profile that
 * does not describe the pixels removed, and then converts if the image asks for it. A successful
 * conversion sets ICCCONVERTED, which stops later calls from converting the same colours twice.
 * Beneath this, CSrgbTransform builds the transform for one profile and pixel layout, and a null
 * transform means the colours stay as they are.
 */
#include "codecs/srgb_conversion.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "codecs/byte_order.h"
#include "codecs/icc_session.h"
#include "image/qor_img.h"

namespace QOR {

namespace {

// The conversion from profile to sRGB for pixels of inputFormat; no transform when
// the profile is not one LittleCMS can use for them (its colour space is not space).
struct CSrgbTransform : IccSession {
    // Each failed step returns early and leaves no transform, so callers test transform before
    // using it. The profile's own colour space must equal space, since inputFormat describes
    // pixels of that space only.
    CSrgbTransform(const unsigned char* profile, size_t size, cmsColorSpaceSignature space,
                   cmsUInt32Number inputFormat)
        : IccSession(size) {
        source = OpenProfile(profile, size);
        if (source == nullptr || cmsGetColorSpace(source) != space) return;
        destination = CreateSrgbV2Profile(context);
        if (destination == nullptr) return;
        transform = MakeTransform(source, inputFormat, destination, TYPE_RGB_8, cmsGetHeaderRenderingIntent(source));
    }

    // Whether the transform moves some colour of a grid through the cube (greys,
    // primaries and mixtures, the ends included) by more than one level.
    bool ChangesColours() const {
        // Nine steps a channel make 729 colours at levels 0, 31, 63, 95, 127 and so on up to 255.
        // The grid is made of triples, so this needs a transform with three-channel input.
        constexpr int kSteps = 9;
        std::vector<BYTE> in, out;
        for (int r = 0; r < kSteps; ++r)
            for (int g = 0; g < kSteps; ++g)
                for (int b = 0; b < kSteps; ++b)
                    for (int level : {r, g, b}) in.push_back(static_cast<BYTE>(level * 255 / (kSteps - 1)));
        out.resize(in.size());
        cmsDoTransform(transform, in.data(), out.data(), static_cast<cmsUInt32Number>(in.size() / 3));
        // One level is allowed for rounding: 127 coming back as 128 counts as unchanged, as 129 it
        // counts as a change.
        for (size_t i = 0; i < in.size(); ++i)
            if (std::abs(in[i] - out[i]) > 1) return true;
        return false;
    }
};

// The sRGB colour of every level of a grey profile, three bytes each; empty when
// the profile is not a usable grey one or keeps every level within one of itself.
std::vector<BYTE> GreyLevelsInSrgb(const unsigned char* profile, size_t size, bool* refused) {
    const CSrgbTransform conversion(profile, size, cmsSigGrayData, TYPE_GRAY_8);
    *refused = conversion.Refused();
    if (conversion.transform == nullptr) return {};
    BYTE levels[256];
    for (int i = 0; i < 256; ++i) levels[i] = static_cast<BYTE>(i);
    std::vector<BYTE> colours(3 * 256);
    cmsDoTransform(conversion.transform, levels, colours.data(), 256);
    // Entry i belongs to level i / 3: entries 384 to 386 are the colour of level 128 and are
    // compared with 128. One entry off by more than a level is enough to return the table.
    for (int i = 0; i < 3 * 256; ++i)
        if (std::abs(colours[static_cast<size_t>(i)] - i / 3) > 1) return colours;
    return {};
}

// Red, green and blue each through the table of a grey profile's levels: a grey
// stays grey, and a picture widened from grey gets exactly the levels' colours.
void ApplyGreyLevels(const std::vector<BYTE>& colours, BYTE* rgb, size_t count) {
    // Each sample looks up its own channel in its own level's entry: a green of 128 becomes
    // colours[385].
    for (size_t i = 0; i < count; ++i, rgb += 3)
        for (int c = 0; c < 3; ++c) rgb[c] = colours[3 * static_cast<size_t>(rgb[c]) + static_cast<size_t>(c)];
}

// Converts count red, green, blue triples in place by profile, RGB or grey; false
// when the profile is left alone (*refused: for going past its memory bound).
bool ConvertTriples(const unsigned char* profile, size_t size, BYTE* rgb, int width, int height, int stride,
                    bool* refused) {
    if (ConvertRgbToSrgb(profile, size, rgb, width, height, stride, refused)) return true;
    // A refused profile is not tried again as grey. Otherwise the RGB attempt may have failed only
    // because the profile is grey; an RGB profile that changes nothing fails the grey attempt too,
    // by its colour space.
    if (*refused) return false;
    const std::vector<BYTE> colours = GreyLevelsInSrgb(profile, size, refused);
    if (colours.empty()) return false;
    for (int y = 0; y < height; ++y)
        ApplyGreyLevels(colours, rgb + static_cast<ptrdiff_t>(y) * stride, static_cast<size_t>(width));
    return true;
}

}  // namespace

int ConvertRgbToSrgb(const unsigned char* profile, size_t size, BYTE* pixels, int width, int height, int stride,
                     bool* refused) {
    // Cleared before the argument check, so an early return does not leave the caller's old value
    // standing.
    if (refused != nullptr) *refused = false;
    // A stride below three bytes a pixel would make rows overlap and convert some bytes twice;
    // negative strides are turned away as well.
    if (pixels == nullptr || width <= 0 || height <= 0 || stride < 3 * width) return 0;
    const CSrgbTransform conversion(profile, size, cmsSigRgbData, TYPE_RGB_8);
    if (refused != nullptr) *refused = conversion.Refused();
    if (conversion.transform == nullptr || !conversion.ChangesColours()) return 0;
    for (int y = 0; y < height; ++y) {
        BYTE* row = pixels + static_cast<ptrdiff_t>(y) * stride;
        // Input and output are both three bytes a pixel, so a row can be its own destination.
        // Going row by row leaves the padding between rows untouched.
        cmsDoTransform(conversion.transform, row, row, static_cast<cmsUInt32Number>(width));
    }
    return 1;
}

// False also covers a profile that gives no transform, so it does not by itself mean that the
// colours would change.
bool IsSrgbLikeProfile(const unsigned char* profile, size_t size) {
    const CSrgbTransform conversion(profile, size, cmsSigRgbData, TYPE_RGB_8);
    return conversion.transform != nullptr && !conversion.ChangesColours();
}

void SetEmbeddedProfile(CQORImg& image, const unsigned char* profile, size_t size) {
    // The array's count is an int, hence the upper limit. Returning here leaves a profile stored
    // earlier in place.
    if (profile == nullptr || size == 0 || size > INT32_MAX) return;
    CQORVariant value;
    value.SetBytes(CArraySimple<unsigned char>(profile, static_cast<int>(size)));
    image.GetProperties().Set("ICCPROFILE", value);
}

namespace {

// A colour space signature as a word: its characters without the padding spaces.
std::string SpaceName(const char* signature) {
    std::string name(signature, 4);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

}  // namespace

void WarnProfileBeyondBound(CQORImg& image) {
    AddImageWarning(image,
                    "Warning in ICC conversion: the embedded profile asks for more memory or work than its bytes "
                    "describe; colours left as stored;\n");
}

void KeepProfileThatFits(CQORImg& image, const char* samples) {
    // Exceptions end here, so trouble with a profile does not fail the caller's work on the
    // picture.
    try {
        CNameVariantPairs& properties = image.GetProperties();
        if (!properties.Contains("ICCPROFILE") || properties.Contains("ICCCONVERTED")) return;
        const CArraySimple<unsigned char>& bytes = properties.Get("ICCPROFILE").Bytes();
        // A negative size becomes 0 before the cast, which would otherwise turn it into a huge
        // count.
        const std::string space = ProfileSpace(bytes.GetData(), static_cast<size_t>(std::max(bytes.GetSize(), 0)));
        const bool named = !space.empty();
        // samples names the colour space the file stored. A null or a name not four characters
        // long counts as unknown, and the profile is then removed whatever its space.
        const std::string stored = samples != nullptr && std::strlen(samples) == 4 ? samples : "";
        const bool asStored = stored == "RGB " || stored == "GRAY";
        // Only RGB and grey samples can keep their profile. CMYK samples lose even a matching CMYK
        // profile, because the picture now holds RGB pixels, and the warning says they were turned
        // from CMYK.
        if (named && asStored && space == stored) return;
        // space is a string of its own, so the warning can still name the profile's colour space
        // after the property is gone.
        properties.Remove("ICCPROFILE");
        const std::string profile = named ? SpaceName(space.c_str()) + " " : "";
        const std::string pixels = asStored ? SpaceName(stored.c_str())
                                   : stored.empty() ? "RGB" : "RGB (turned from " + SpaceName(stored.c_str()) + " without it)";
        AddImageWarning(image, "Warning in ICC profile: the embedded " + profile + "profile does not describe the picture's " +
                              pixels + " pixels; profile left out;\n");
    } catch (...) {
    }
}

int ConvertEmbeddedProfileToSrgb(CQORImg& image) {
    try {
        CNameVariantPairs& properties = image.GetProperties();
        if (!properties.Contains("ICCPROFILE") || properties.Contains("ICCCONVERTED") || image.GetImageMemory() == nullptr)
            return 0;
        const CArraySimple<unsigned char>& bytes = properties.Get("ICCPROFILE").Bytes();
        const unsigned char* profile = bytes.GetData();
        const size_t size = static_cast<size_t>(std::max(bytes.GetSize(), 0));
        bool converted = false, refused = false;
        const int bits = image.GetBitsPerPixel();
        // 24-bit pictures have their pixels converted, 1 and 8-bit ones their palette; another
        // depth falls through with converted false and returns 0.
        if (bits == qorBpp24) {
            converted = ConvertTriples(profile, size, image.GetImageMemory(), image.GetWidth(), image.GetHeight(),
                                       image.GetWidthBytes(), &refused);
        } else if ((bits == qorBpp1 || bits == qorBpp8) && image.GetPalette().GetCount() > 0) {
            // The palette's colours as red, green, blue, converted and put back.
            CImgPalette& palette = image.GetPalette();
            RGBQUAD* entries = palette.GetEntries();
            const int count = palette.GetCount();
            std::vector<BYTE> rgb(3 * static_cast<size_t>(count));
            for (int i = 0; i < count; ++i) {
                rgb[3 * i] = entries[i].rgbRed;
                rgb[3 * i + 1] = entries[i].rgbGreen;
                rgb[3 * i + 2] = entries[i].rgbBlue;
            }
            // The palette is passed as a picture one row high, count pixels wide, with no padding.
            converted = ConvertTriples(profile, size, rgb.data(), count, 1, 3 * count, &refused);
            // entries points at the image's own palette, so writing here recolours the picture
            // without touching its pixel indices; an unconverted palette is not written.
            for (int i = 0; converted && i < count; ++i) {
                entries[i].rgbRed = rgb[3 * i];
                entries[i].rgbGreen = rgb[3 * i + 1];
                entries[i].rgbBlue = rgb[3 * i + 2];
            }
        }
        if (refused) WarnProfileBeyondBound(image);
        if (!converted) return 0;
        // Set only after a conversion took place, so a profile that was refused or changes nothing
        // leaves the image unmarked.
        properties.SetLong("ICCCONVERTED", kIccConvertedToSrgb);
        return 1;
    } catch (...) {
        return 0;
    }
}

void KeepAndConvertProfile(CQORImg& image, const unsigned char* profile, size_t size, const char* samples) {
    try {
        SetEmbeddedProfile(image, profile, size);
        KeepProfileThatFits(image, samples);
        // KeepProfileThatFits must run first: once it has removed a profile, the conversion finds
        // none and does nothing. A setting of 0 keeps the stored colours together with their
        // profile.
        if (image.GetSrgbConversion() != 0) ConvertEmbeddedProfileToSrgb(image);
    } catch (...) {
    }
}

// ---- CMYK --------------------------------------------------------------------------

struct CCmykToSrgb::Session : CSrgbTransform {
    using CSrgbTransform::CSrgbTransform;
};

// With inverted set, the library reads the samples reversed, 255 being no ink, so the caller need
// not flip them.
CCmykToSrgb::CCmykToSrgb(const unsigned char* profile, size_t size, bool inverted)
    : session_(std::make_unique<Session>(profile, size, cmsSigCmykData, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8)) {}

// Defined here because destroying the unique_ptr needs the complete Session type.
CCmykToSrgb::~CCmykToSrgb() = default;

bool CCmykToSrgb::IsUsable() const { return session_->transform != nullptr; }

bool CCmykToSrgb::Refused() const { return session_->Refused(); }

void CCmykToSrgb::Convert(const BYTE* cmyk, BYTE* rgb, int count) const {
    // Without a transform rgb is left unwritten, so check IsUsable before relying on it. Each
    // pixel reads four bytes and writes three: a count of 100 needs 400 bytes in and 300 out.
    if (session_->transform == nullptr || count <= 0) return;
    cmsDoTransform(session_->transform, cmyk, rgb, static_cast<cmsUInt32Number>(count));
}

}  // namespace QOR
