// Smooth resampling through Cairo (see smooth_scale.h).

#include "platform/drawing/smooth_scale.h"

#include <cairo.h>

#include <cstddef>
#include <vector>

namespace QOR::Platform {

namespace {

// At 2^28 pixels even a single row keeps its stride, width * 4 = 2^30, inside an int.
constexpr int64_t kMaxPixels = int64_t{1} << 28;

// Widening before the multiplication matters: 65536 x 65536 is 2^32, which would overflow an int
// but is rejected here.
bool SizeFits(int width, int height) {
    return width > 0 && height > 0 && static_cast<int64_t>(width) * height <= kMaxPixels;
}

}  // namespace

bool ScaleRowsSmooth(const uint8_t* source, int width, int height, int bytesPerPixel, uint8_t* destination,
                     int targetWidth, int targetHeight, int filter) {
    if (source == nullptr || destination == nullptr || (bytesPerPixel != 1 && bytesPerPixel != 3)) return false;
    if (!SizeFits(width, height) || !SizeFits(targetWidth, targetHeight)) return false;

    std::vector<uint32_t> in(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < in.size(); ++i) {
        const uint8_t* p = source + i * bytesPerPixel;
        // Cairo's RGB24 is a native-endian 32-bit word with red in bits 16-23: R, G, B of 12, 34,
        // 56 hex become 0x123456, and grey 80 becomes 0x808080.
        in[i] = bytesPerPixel == 1 ? 0x010101u * p[0] : (uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
    }
    std::vector<uint32_t> out(static_cast<std::size_t>(targetWidth) * targetHeight);

    cairo_surface_t* from = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(in.data()),
                                                                CAIRO_FORMAT_RGB24, width, height, width * 4);
    cairo_surface_t* to = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(out.data()),
                                                              CAIRO_FORMAT_RGB24, targetWidth, targetHeight,
                                                              targetWidth * 4);
    bool ok = false;
    if (cairo_surface_status(from) == CAIRO_STATUS_SUCCESS && cairo_surface_status(to) == CAIRO_STATUS_SUCCESS) {
        cairo_t* cr = cairo_create(to);
        // Must precede setting the source, which is fixed to the coordinate system in force then;
        // 100 to 50 pixels gives a factor of 0.5.
        cairo_scale(cr, static_cast<double>(targetWidth) / width, static_cast<double>(targetHeight) / height);
        cairo_set_source_surface(cr, from, 0, 0);
        // Borrowed from the context, so it is not destroyed here.
        cairo_pattern_t* pattern = cairo_get_source(cr);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(pattern, filter == kSmoothArea ? CAIRO_FILTER_GOOD : CAIRO_FILTER_BILINEAR);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        // Cairo errors stick to the context, so one check covers every call since cairo_create.
        ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
        cairo_destroy(cr);
        cairo_surface_flush(to);
    }
    // Destroying is valid for failed surfaces too; both only borrow the vectors' memory.
    cairo_surface_destroy(from);
    cairo_surface_destroy(to);
    if (!ok) return false;

    for (std::size_t i = 0; i < out.size(); ++i) {
        uint8_t* p = destination + i * bytesPerPixel;
        uint32_t v = out[i];
        if (bytesPerPixel == 1) {
            // Grey went in as three equal channels, so one of them is enough.
            p[0] = static_cast<uint8_t>((v >> 8) & 0xFF);
        } else {
            p[0] = static_cast<uint8_t>(v >> 16);
            p[1] = static_cast<uint8_t>(v >> 8);
            p[2] = static_cast<uint8_t>(v);
        }
    }
    return true;
}

}  // namespace QOR::Platform
