#pragma once
// One LittleCMS conversion's context, profiles and transform, freed on every path.
// The context's error handler keeps the library quiet (failures are seen through
// the null results) and keeps the work independent of other threads'.

#include <lcms2.h>

namespace QOR {

struct IccSession {
    cmsContext context = nullptr;
    cmsHPROFILE source = nullptr;
    cmsHPROFILE destination = nullptr;
    cmsHTRANSFORM transform = nullptr;

    IccSession() {
        context = cmsCreateContext(nullptr, nullptr);
        if (context != nullptr) cmsSetLogErrorHandlerTHR(context, [](cmsContext, cmsUInt32Number, const char*) {});
    }
    ~IccSession() {
        if (transform != nullptr) cmsDeleteTransform(transform);
        if (source != nullptr) cmsCloseProfile(source);
        if (destination != nullptr) cmsCloseProfile(destination);
        if (context != nullptr) cmsDeleteContext(context);
    }
    IccSession(const IccSession&) = delete;
    IccSession& operator=(const IccSession&) = delete;
};

// LittleCMS's sRGB as a version 2 profile, like the sRGB profiles that
// colour-managed viewers use: between a version 2 source and LittleCMS's own
// version 4 sRGB, the perceptual intent would also scale the black point (a CMYK
// photo's shadows lifted, 13 dB away from other viewers' conversion). Null when it
// cannot be made.
inline cmsHPROFILE CreateSrgbV2Profile(cmsContext context) {
    cmsHPROFILE profile = cmsCreate_sRGBProfileTHR(context);
    if (profile != nullptr) cmsSetProfileVersion(profile, 2.1);
    return profile;
}

}  // namespace QOR
