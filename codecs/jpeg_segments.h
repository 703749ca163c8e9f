#pragma once
// The marker segments of a JPEG stream before its first scan, found by following
// their lengths: the bytes inside a segment (a comment or an APPn that ends in
// FF, an "Exif" text in a comment, a profile's data) are never taken for a
// marker. Before a marker any number of FF fill bytes may stand, and bytes that
// are no marker at all are passed over as decoders pass them. The markers without
// a length (RST0 to RST7, SOI, TEM) are passed over too. The walk ends at the
// first scan (SOS), at EOI, at the end of the data, or after a segment that the
// data cuts short; a walker told to go through the scans gives each SOS segment too
// and goes on past its entropy-coded data, in which FF stands only before a stuffed
// 00 or a restart marker, to the marker after it. Every read is checked against the
// data's size.

#include <cstddef>

namespace QOR {

struct JpegSegment {
    int marker = 0;         // the code after FF: 0xE1 for APP1, 0xFE for a comment
    size_t markerAt = 0;    // offset of the FF right before the code
    size_t dataAt = 0;      // offset of the first byte after the length field
    size_t length = 0;      // the bytes after the length field, as that field counts them
    size_t available = 0;   // of those, the bytes the data holds (less when it ends inside)

    // Whether the segment's data starts with the size bytes of prefix.
    bool StartsWith(const unsigned char* data, const void* prefix, size_t size) const;
};

class CJpegSegmentWalker {
public:
    // Walks data[0, size), which must outlive the walker. The stream's SOI may
    // follow up to soiWithin - 2 other bytes; a stream without it has no segments.
    CJpegSegmentWalker(const unsigned char* data, size_t size, size_t soiWithin = 256);

    // The next segment with a length; false when the walk has ended.
    bool Next(JpegSegment& segment);
    // Whether SOI was found.
    bool FoundStart() const { return found_; }
    // From now on the walk goes on through the scans (see above).
    void WalkThroughScans() { throughScans_ = true; }

private:
    const unsigned char* data_;
    size_t size_;
    size_t at_ = 0;
    bool found_ = false;
    bool ended_ = false;
    bool throughScans_ = false;
};

}  // namespace QOR
