#pragma once
// Colour profiles for the tests, made by LittleCMS, and JPEG files that carry one.

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <fstream>
#include <iterator>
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

// sRGB as the usual profile files describe it: a version 2 profile, to which
// LittleCMS applies no black point scaling of its own in perceptual conversions.
inline cmsHPROFILE SrgbV2Profile() {
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsSetProfileVersion(profile, 2.1);
    return profile;
}

// Ghostscript's SWOP-like CMYK profile, when it is installed; empty otherwise.
inline std::string InstalledCmykProfile() {
    for (const char* path : {"/usr/share/color/icc/ghostscript/default_cmyk.icc",
                             "/usr/share/ghostscript/iccprofiles/default_cmyk.icc"}) {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!bytes.empty()) return bytes;
    }
    return {};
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

// An RGB profile of Adobe RGB (1998)'s primaries whose three curves are tables of
// 64500 entries: 387 KB, far larger than a picture's headers.
inline std::string LargeRgbProfile() {
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    // Three curves, so that each is written.
    cmsToneCurve* curves[3];
    for (int k = 0; k < 3; ++k) {
        std::vector<cmsUInt16Number> table(64500);
        for (size_t i = 0; i < table.size(); ++i)
            table[i] = static_cast<cmsUInt16Number>(65535.0 * std::pow(i / 64499.0, 2.19 + 0.01 * k) + 0.5);
        curves[k] = cmsBuildTabulatedToneCurve16(nullptr, static_cast<cmsUInt32Number>(table.size()), table.data());
    }
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    for (cmsToneCurve* curve : curves) cmsFreeToneCurve(curve);
    return ProfileBytes(profile);
}

// A grey profile of gamma 1.8 under D50, made by LittleCMS.
inline std::string GreyProfile() {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.8);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return ProfileBytes(profile);
}

// A version 2 profile of the colour space ('RGB ', 'CMYK', 'GRAY') whose only tag,
// A2B0, is a lut16 (mft2) of inputs x outputs channels on a grid of gridPoints a
// side. clutBytes of its table are present (the whole table when negative); a table
// cut short is what a hostile file sends to make a reader allocate what it states.
inline std::string Lut16Profile(const char* space, int inputs, int outputs, int gridPoints, long clutBytes) {
    auto be16 = [](uint32_t v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; };
    auto be32 = [&](uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); };
    std::string lut = "mft2" + be32(0);
    lut += static_cast<char>(inputs);
    lut += static_cast<char>(outputs);
    lut += static_cast<char>(gridPoints);
    lut += '\0';
    for (int i = 0; i < 9; ++i) lut += be32(i % 4 == 0 ? 0x10000 : 0);
    lut += be16(2) + be16(2);
    for (int c = 0; c < inputs; ++c) lut += be16(0) + be16(0xFFFF);
    long table = 2L * outputs;
    for (int i = 0; i < inputs; ++i) table *= gridPoints;
    lut += std::string(static_cast<size_t>(clutBytes < 0 ? table : std::min(clutBytes, table)), '\0');
    if (clutBytes < 0)
        for (int c = 0; c < outputs; ++c) lut += be16(0) + be16(0xFFFF);
    lut.resize((lut.size() + 3) / 4 * 4, '\0');  // a profile is whole words
    const uint32_t total = static_cast<uint32_t>(128 + 4 + 12 + lut.size());
    std::string header = be32(total) + be32(0) + be32(0x02100000);
    header += std::string(space[0] == 'C' ? "prtr" : "mntr") + space + "Lab ";
    header += std::string(12, '\0') + "acsp";
    header += std::string(64 - header.size(), '\0');
    header += be32(0) + be32(0xF6D6) + be32(0x10000) + be32(0xD32D);
    header += std::string(128 - header.size(), '\0');
    return header + be32(1) + "A2B0" + be32(144) + be32(static_cast<uint32_t>(lut.size())) + lut;
}

// A version 4 profile of the colour space ('RGB ', 'XYZ ', 'Lab ', 'CMYK') whose
// D2B0 and B2D0 tags (one tag's bytes; only D2B0 for CMYK) are a
// multiProcessElements pipeline of elements elements. Each points at the same
// element: a table ('clut') of 3 inputs and 3 outputs on a grid of gridPoints a
// side mapping every colour to itself, or, with segments > 0, a set of three
// segmented curves ('cvst') of that many power segments each; a CMYK pipeline
// starts with a table of 4 inputs on a grid of 2 a side instead. A few hundred
// bytes thus describe thousands of elements.
// A version 2 profile of one 16-bit table of grid points a side between colours of
// space and the connection space's L*a*b*, written as tag (cmsSigAToB0Tag: from
// space, cmsSigBToA0Tag: into it), each point sampled by sample with data;
// media white D50.
inline std::string TableProfile(cmsProfileClassSignature deviceClass, cmsColorSpaceSignature space, cmsTagSignature tag,
                                int grid, cmsSAMPLER16 sample, void* data) {
    const int channels = static_cast<int>(cmsChannelsOf(space));
    const bool fromSpace = tag == cmsSigAToB0Tag;
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 2.1);
    cmsSetDeviceClass(profile, deviceClass);
    cmsSetColorSpace(profile, space);
    cmsSetPCS(profile, cmsSigLabData);
    const cmsUInt32Number in = fromSpace ? channels : 3, out = fromSpace ? 3 : channels;
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, in, out);
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, static_cast<cmsUInt32Number>(grid), in, out, nullptr);
    cmsStageSampleCLut16bit(table, sample, data, 0);
    cmsPipelineInsertStage(pipeline, cmsAT_BEGIN, table);
    cmsWriteTag(profile, tag, pipeline);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipelineFree(pipeline);
    return ProfileBytes(profile);
}

inline std::string MpetProfile(uint32_t elements, int gridPoints, int segments = 0, const char* space = "RGB ") {
    auto be16 = [](uint32_t v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; };
    auto be32 = [&](uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); };
    auto beFloat = [&](float f) {
        uint32_t v = 0;
        static_assert(sizeof v == sizeof f);
        std::memcpy(&v, &f, sizeof v);
        return be32(v);
    };
    std::string element;
    if (segments > 0) {
        // One curve of segments pieces over (-inf, +inf): y = x on each.
        std::string curve = "curf" + be32(0) + be16(static_cast<uint32_t>(segments)) + be16(0);
        for (int b = 1; b < segments; ++b) curve += beFloat(static_cast<float>(b) / segments);
        for (int g = 0; g < segments; ++g)
            curve += "parf" + be32(0) + be16(0) + be16(0) + beFloat(1) + beFloat(1) + beFloat(0) + beFloat(0);
        element = "cvst" + be32(0) + be16(3) + be16(3);
        const uint32_t first = 12 + 3 * 8;
        for (int c = 0; c < 3; ++c) element += be32(first) + be32(static_cast<uint32_t>(curve.size()));
        element += curve;
    } else {
        element = "clut" + be32(0) + be16(3) + be16(3);
        for (int i = 0; i < 16; ++i) element += static_cast<char>(i < 3 ? gridPoints : 0);
        for (int r = 0; r < gridPoints; ++r)
            for (int g = 0; g < gridPoints; ++g)
                for (int b = 0; b < gridPoints; ++b)
                    for (int level : {r, g, b}) element += beFloat(static_cast<float>(level) / (gridPoints - 1));
    }
    const bool cmyk = std::string(space) == "CMYK";
    std::string first;
    if (cmyk) {
        first = "clut" + be32(0) + be16(4) + be16(3);
        for (int i = 0; i < 16; ++i) first += static_cast<char>(i < 4 ? 2 : 0);
        for (int i = 0; i < 16; ++i)
            for (int c = 0; c < 3; ++c) first += beFloat(static_cast<float>((i >> c) & 1));
    }
    std::string mpet = "mpet" + be32(0) + be16(cmyk ? 4 : 3) + be16(3) + be32(elements);
    const uint32_t at = 16 + 8 * elements;
    for (uint32_t e = 0; e < elements; ++e) {
        const bool own = cmyk && e == 0;
        mpet += be32(own ? at : at + static_cast<uint32_t>(first.size()));
        mpet += be32(static_cast<uint32_t>(own ? first.size() : element.size()));
    }
    mpet += first + element;
    mpet.resize((mpet.size() + 3) / 4 * 4, '\0');
    const int tags = cmyk ? 1 : 2;
    const uint32_t tagStart = 128 + 4 + 12 * tags;
    const uint32_t total = tagStart + static_cast<uint32_t>(mpet.size());
    std::string header = be32(total) + be32(0) + be32(0x04300000) + (cmyk ? "prtr" : "mntr") + space + "XYZ ";
    header += std::string(12, '\0') + "acsp";
    header += std::string(64 - header.size(), '\0');
    header += be32(0) + be32(0xF6D6) + be32(0x10000) + be32(0xD32D);
    header += std::string(128 - header.size(), '\0');
    std::string table = be32(static_cast<uint32_t>(tags));
    for (const char* tag : {"D2B0", "B2D0"})
        if (tag[0] == 'D' || !cmyk) table += std::string(tag) + be32(tagStart) + be32(static_cast<uint32_t>(mpet.size()));
    return header + table + mpet;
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
