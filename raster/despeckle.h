#pragma once
// CDespeckle: removes speckles from 8- or 24-bit rows in place. Every 4-connected
// region of one exact colour (8 bits: one byte value) of at most speckleSize
// pixels takes the colour of its nearest neighbouring colour along its border,
// when that colour is within the tolerance; larger regions stay. Regions are met
// in scan order and later ones see the colours already changed.
//
// Bad arguments and a failed allocation throw CTextException. Every region walk
// uses a stack of its own on the heap, so a region of any shape and size is safe.

#include <cstdint>
#include <vector>

#include "foundation/string.h"
#include "objects/progress_notification.h"
#include "platform/types.h"

namespace QOR {

class CDespeckle {
public:
    explicit CDespeckle(IProgressNotification* progress = nullptr) : progress_(progress) {}
    CDespeckle(const CDespeckle&) = delete;
    CDespeckle& operator=(const CDespeckle&) = delete;

    // "Invalid speckle size!" (speckleSize <= 0), then "Tolerance value ranges from
    // 1 to 256!", then "Invalid colordepth!" (not 8 or 24), "Out of memory!". A
    // cancel through the sink stops after the current row and leaves "Operation
    // canceled!" in GetErrorText.
    void Run(BYTE* pixels, int width, int height, int bitsPerPixel, int tolerance, int speckleSize);
    const String& GetErrorText() const { return errorText_; }

private:
    // kLarge: a region counted past the speckle size, left as it is.
    enum : BYTE { kUnvisited = 0, kCounted = 1, kSearched = 2, kDone = 3, kLarge = 4 };
    struct Span {
        int y, left, right;
    };

    uint32_t ColorAt(size_t index) const;
    void SetColorAt(size_t index, uint32_t color);
    uint64_t Distance(uint32_t a, uint32_t b) const;
    // Pixels of the region of color at (x, y), marked kCounted; any number above
    // the speckle size once the region is known to be larger.
    uint64_t CountRegion(uint32_t color, int x, int y);
    // Marks from..to within the region walked through marks equal to from.
    void Remark(int x, int y, BYTE from, BYTE to, bool recolor, uint32_t color);
    // 1 when the region at (x, y) took its nearest neighbour's colour.
    int ReplaceSpeckle(int x, int y);

    BYTE* pixels_ = nullptr;
    std::vector<BYTE> marks_;
    int width_ = 0, height_ = 0, bytesPerPixel_ = 1;
    int tolerance_ = 0, speckleSize_ = 0;
    IProgressNotification* progress_;
    String errorText_;
    std::vector<Span> runs_;
};

}  // namespace QOR
