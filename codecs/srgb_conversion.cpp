#include "codecs/srgb_conversion.h"

#include <cstdlib>
#include <vector>

#include "codecs/icc_session.h"

namespace QOR {

namespace {

// The conversion from profile to sRGB; no transform when the profile is not one
// LittleCMS can use for RGB pixels.
struct CSrgbTransform : IccSession {
    CSrgbTransform(const unsigned char* profile, size_t size) {
        if (context == nullptr || profile == nullptr || size == 0 || size > 0x7FFFFFFF) return;
        source = cmsOpenProfileFromMemTHR(context, profile, static_cast<cmsUInt32Number>(size));
        if (source == nullptr || cmsGetColorSpace(source) != cmsSigRgbData) return;
        destination = cmsCreate_sRGBProfileTHR(context);
        if (destination == nullptr) return;
        transform = cmsCreateTransformTHR(context, source, TYPE_RGB_8, destination, TYPE_RGB_8,
                                          cmsGetHeaderRenderingIntent(source), 0);
    }

    // Whether the transform moves some colour of a grid through the cube (greys,
    // primaries and mixtures, the ends included) by more than one level.
    bool ChangesColours() const {
        constexpr int kSteps = 9;
        std::vector<BYTE> in, out;
        for (int r = 0; r < kSteps; ++r)
            for (int g = 0; g < kSteps; ++g)
                for (int b = 0; b < kSteps; ++b)
                    for (int level : {r, g, b}) in.push_back(static_cast<BYTE>(level * 255 / (kSteps - 1)));
        out.resize(in.size());
        cmsDoTransform(transform, in.data(), out.data(), static_cast<cmsUInt32Number>(in.size() / 3));
        for (size_t i = 0; i < in.size(); ++i)
            if (std::abs(in[i] - out[i]) > 1) return true;
        return false;
    }
};

}  // namespace

int ConvertRgbToSrgb(const unsigned char* profile, size_t size, BYTE* pixels, int width, int height, int stride) {
    if (pixels == nullptr || width <= 0 || height <= 0 || stride < 3 * width) return 0;
    const CSrgbTransform conversion(profile, size);
    if (conversion.transform == nullptr || !conversion.ChangesColours()) return 0;
    for (int y = 0; y < height; ++y) {
        BYTE* row = pixels + static_cast<ptrdiff_t>(y) * stride;
        cmsDoTransform(conversion.transform, row, row, static_cast<cmsUInt32Number>(width));
    }
    return 1;
}

}  // namespace QOR
