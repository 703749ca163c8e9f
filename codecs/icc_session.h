#pragma once
// One LittleCMS conversion's context, profiles and transform, freed on every path.
//
// The context is the conversion's own: its error handler keeps the library quiet
// (failures are seen through the null results), and its memory handler holds what
// LittleCMS allocates for the conversion within a bound sized by the profile bytes
// it is given (IccConversionBytes). A profile's tables are read into memory of about
// their own size, so a tag that announces a table its bytes do not hold asks for
// more than the bound: the allocation is refused, the profile or transform comes out
// null and Refused() tells why, before LittleCMS clears hundreds of megabytes for it.
// The work is bounded too: a profile whose processing-element pipelines ask more
// per colour than real profiles do (IccPipelinesWithinWork) is refused the same way
// before LittleCMS reads it. Every LittleCMS use that reads outside data goes
// through a session and opens its profiles with OpenProfile.

#include <lcms2.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace QOR {

// The most LittleCMS may hold at once for a conversion between profiles of
// profileBytes in all: room for its own structures, the built-in sRGB profile and
// the precalculated tables of an optimised transform, plus a few times the profile
// bytes (their copy, the tables read from them and the pipeline built from those).
int64_t IccConversionBytes(size_t profileBytes);

// Whether every multi-process-element tag ('mpet', the floating-point pipelines of
// D2Bx and B2Dx tags) of profile (size bytes) asks little enough work of each
// colour that goes through it. A transform runs its pipeline over a grid of tens
// of thousands of colours as it is made, so each element costs that many times
// what it does for one colour; elements may all point at the same few bytes, so a
// profile of a few hundred bytes can describe thousands of them. Real pipelines
// hold a handful of elements (curves, a matrix, a table, curves: about 1,000 of
// the kIccPipelineWork below); here one may hold up to about forty-five small
// tables or fifteen sets of three curves. Each element costs kIccElementWork, a
// table also its outputs times the corners of a grid cell, a matrix its
// coefficients, and a set of curves kIccElementWork and four times its segments
// for each curve (each unit about 30 microseconds of LittleCMS's work for an RGB
// profile). Tags of other types cost what their bytes hold and are not looked at.
// Never reads outside size bytes.
constexpr int64_t kIccElementWork = 64;
constexpr int64_t kIccPipelineWork = 4096;
bool IccPipelinesWithinWork(const unsigned char* profile, size_t size);
// The work of the dearest such pipeline of profile for each colour (0 without
// one); past kIccPipelineWork it is only known to be more.
int64_t IccPipelineWork(const unsigned char* profile, size_t size);

// How many colours a transform runs through its profiles' pipelines. LittleCMS
// makes a transform of 8-bit samples into a precalculated table on a grid of 33
// points a side for up to three channels, 17 for four and 7 for more, and the
// pixels only look colours up in it. One of floating-point samples it cannot
// precalculate: the pipelines run for each colour converted.
int64_t IccGridColours(int channels);
// The most work a conversion may ask: both of its profiles' pipelines at their
// bound, run over the grid of three channels (about a quarter of a second).
constexpr int64_t kIccConversionWork = 2 * kIccPipelineWork * 33 * 33 * 33;

struct IccSession {
    cmsContext context = nullptr;
    cmsHPROFILE source = nullptr;
    cmsHPROFILE destination = nullptr;
    cmsHTRANSFORM transform = nullptr;

    // profileBytes: the bytes of every profile the session will open.
    explicit IccSession(size_t profileBytes);
    ~IccSession();
    IccSession(const IccSession&) = delete;
    IccSession& operator=(const IccSession&) = delete;

    // The profile of size bytes at data in the session's context; null when
    // LittleCMS cannot read it or it asks for more work than its bytes describe
    // (IccPipelinesWithinWork), which counts as refused.
    cmsHPROFILE OpenProfile(const void* data, size_t size);

    // The transform from one profile of the session to another, made only when its
    // work is within kIccConversionWork: the two profiles' pipelines
    // (IccPipelineWork; none for built-in profiles) times the colours run through
    // them, the grid of the input's channels for 8-bit samples, which LittleCMS
    // always precalculates, and colours (the caller's count of the colours it
    // converts, the pixels where it converts each) for floating-point ones. A transform
    // whose making had an allocation refused is not kept, as LittleCMS may then
    // have left its pipelines to run for every pixel. Null when it cannot be made;
    // Refused() tells that it asked too much.
    cmsHTRANSFORM MakeTransform(cmsHPROFILE from, cmsUInt32Number inputFormat, cmsHPROFILE to,
                                cmsUInt32Number outputFormat, cmsUInt32Number intent, int64_t colours = 0);

    // Whether an allocation or a profile was refused for going past the bound.
    bool Refused() const { return budget_.refused; }
    // The most the context held at once so far.
    int64_t PeakBytes() const { return budget_.peak; }

    struct Budget {
        int64_t limit = 0;
        int64_t held = 0;
        int64_t peak = 0;
        bool refused = false;
    };

private:
    Budget budget_;
    // The pipelines' work for each colour of every profile opened from bytes.
    std::vector<std::pair<cmsHPROFILE, int64_t>> work_;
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
