#pragma once
// CDespeckle: removes speckles from 8- or 24-bit rows in place. Every 4-connected
// region of one exact colour (8 bits: one byte value) of at most speckleSize
// pixels takes the colour of its nearest neighbouring colour along its border,
// when that colour is within the tolerance; larger regions stay. Regions are met
// in scan order and later ones see the colours already changed.
//
// Bad arguments and a failed allocation throw CTextException. Every region walk
// uses a stack of its own on the heap, so a region of any shape and size is safe.
//
// Cost: speckle sizes up to 1024 walk each region met (a byte a pixel; no walk
// passes the speckle size). Larger ones keep the regions as a graph whose joined
// regions are never walked again, so the cost grows with the picture: 13 bytes a
// pixel and about 50 a region as read, up to a quarter of the machine's memory;
// past that the walking way is taken, with the same results.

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
    // canceled!" in GetErrorText. The region graph's road reports and reads the
    // sink while it labels and connects the regions too, row by row (the first
    // 80% of its progress); a cancel there leaves the pixels as they were.
    void Run(BYTE* pixels, int width, int height, int bitsPerPixel, int tolerance, int speckleSize);
    const String& GetErrorText() const { return errorText_; }

private:
    // kLarge: a region counted past the speckle size, left as it is.
    enum : BYTE { kUnvisited = 0, kCounted = 1, kSearched = 2, kDone = 3, kLarge = 4 };
    struct Span {
        int y, left, right;
    };

    // The two ways through the picture, same results: one walks every region met,
    // the other (false when its tables do not fit in memory) keeps the regions as
    // a graph and walks a joined region only to choose between equally near colours.
    void RunWalking();
    bool RunMerging();
    // Reports the fraction of the work done; true when the sink cancels.
    bool Canceled(double fraction);
    uint32_t ColorAt(size_t index) const;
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
