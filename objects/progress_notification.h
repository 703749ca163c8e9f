#pragma once
// IProgressNotification: the sink through which long operations report progress.
// Plain interface (not reference-counted); the caller keeps it alive for the call.
// Virtual slots, in order: deleting destructor, Progress, Begin, End, two
// notifications nothing sends, ImageChanged.

#include <cstdint>

namespace QOR {

class IProgressNotification {
public:
    virtual ~IProgressNotification() = default;
    // Fraction of the work done, 0.0 to 1.0. Answering 0 asks the caller to cancel;
    // only the raster kernels act on it.
    virtual int Progress(double fraction) = 0;
    // A long operation starts.
    virtual void Begin() = 0;
    // It has ended (also after a cancel).
    virtual void End() = 0;
    // Reserved notifications; nothing in the library sends them.
    virtual void ReservedNotification() {}
    virtual void ReservedNotification(int32_t) {}
    // The pixels, geometry or palette of the image changed.
    virtual void ImageChanged() {}
};

}  // namespace QOR
