#pragma once
// Colour profiles for the tests, made by LittleCMS, and JPEG files that carry one.

#include <lcms2.h>

#include <string>
#include <vector>

namespace QOR::CodecTest {

// The bytes of profile, which is closed; empty when it cannot be saved.
inline std::string ProfileBytes(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    std::string bytes;
    if (profile != nullptr && cmsSaveProfileToMem(profile, nullptr, &size)) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
    }
    if (profile != nullptr) cmsCloseProfile(profile);
    return bytes;
}

// Adobe RGB (1998)'s primaries and curve, made by LittleCMS.
inline std::string AdobeRgbProfile() {
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 563.0 / 256);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return ProfileBytes(profile);
}

// A grey profile of gamma 1.8 under D50, made by LittleCMS.
inline std::string GreyProfile() {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.8);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return ProfileBytes(profile);
}

// jpeg with an APP2 "ICC_PROFILE" marker after its SOI for each part: the part's
// bytes under its sequence number and the count given.
inline std::string WithIccMarkers(const std::string& jpeg, const std::vector<std::string>& parts,
                                  const std::vector<int>& numbers, int count) {
    std::string markers;
    for (size_t i = 0; i < parts.size(); ++i) {
        const size_t length = 2 + 12 + 2 + parts[i].size();
        markers += "\xFF\xE2";
        markers += static_cast<char>(length >> 8);
        markers += static_cast<char>(length & 0xFF);
        markers += std::string("ICC_PROFILE\0", 12);
        markers += static_cast<char>(numbers[i]);
        markers += static_cast<char>(count);
        markers += parts[i];
    }
    return jpeg.substr(0, 2) + markers + jpeg.substr(2);
}

}  // namespace QOR::CodecTest
