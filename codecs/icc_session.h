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

}  // namespace QOR
