#pragma once
// Helpers of the tests of the image's one-call operations: a record of everything an
// operation may change, and an image whose layout a test may set directly.

#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "image/qor_img.h"
#include "image/tests/image_test_support.h"
#include "raster/tests/raster_test_support.h"

namespace QOR::ImageTest {

// What Attach (and the image-editing object's AttachGlobalMemory) raises for a
// size that does not fit the picture.
inline const char* const kAttachSizeText =
    "Invalid Image Size! The specified size does not fit to the imagedata.\n"
    "For 1Bit black white imagedata: ((Width+7)/8)*Height.\n"
    "For 8Bit palette imagedata: Width*Height.\n"
    "For 24Bit RGB imagedata: Width*3*Height";

// The exact bytes of width x height pixels of pixelBits bits in whole-byte rows,
// in 128 bits: what the library's sizes are checked against.
inline unsigned __int128 ExactPictureBytes(int width, int height, int pixelBits) {
    using Wide = unsigned __int128;
    return (Wide(static_cast<unsigned>(width)) * static_cast<unsigned>(pixelBits) + 7) / 8 *
           static_cast<unsigned>(height);
}

// Geometry, layout, pixel bytes, palette, mask and resolution of an image.
struct ImageState {
    explicit ImageState(const CQORImgBase& image)
        : bits(image.GetBitsPerPixel()),
          width(image.GetWidth()),
          height(image.GetHeight()),
          widthBytes(image.GetWidthBytes()),
          dpiX(image.GetDpiX()),
          dpiY(image.GetDpiY()) {
        const BYTE* memory = image.GetImageMemory();
        if (memory != nullptr) pixels.assign(memory, memory + image.GetImageSizeInBytes());
        const RGBQUAD* entries = image.GetPalette().GetEntries();
        if (entries != nullptr) {
            const BYTE* bytes = reinterpret_cast<const BYTE*>(entries);
            palette.assign(bytes, bytes + 4 * image.GetPalette().GetCount());
        }
        if (image.GetMask() != nullptr) mask.assign(image.GetMask(), image.GetMask() + image.GetMaskSize());
    }
    bool operator==(const ImageState&) const = default;

    int bits, width, height, widthBytes, dpiX, dpiY;
    std::vector<BYTE> pixels, palette, mask;
};

inline void PrintTo(const ImageState& s, std::ostream* out) {
    *out << s.width << " x " << s.height << " at " << s.bits << " bits, stride " << s.widthBytes << ", "
         << s.pixels.size() << " pixel bytes, " << s.palette.size() / 4 << " palette entries, " << s.mask.size()
         << " mask bytes, " << s.dpiX << " x " << s.dpiY << " dpi";
}

// An image whose rows a test may give an explicit stride (layout 25).
class LayoutImage : public CQORImg {
public:
    using CQORImg::CQORImg;
    // A width x height layout-25 image with rows of stride bytes; each row's bytes
    // beyond 3 x width are 0xEE.
    void CreateStrided(int width, int height, int stride) {
        ASSERT_EQ(Create((stride + 2) / 3, height, 24), 1);
        memset(GetImageMemory(), 0xEE, static_cast<size_t>(GetImageSizeInBytes()));
        bitsPerPixel_ = qorBpp24Stride;
        width_ = width;
        SetWidthBytes(stride);
        BuildLineArray();
    }
};

// A 24-bit image of width x height holding rgb (packed rows).
inline void FillRgb(CQORImg& image, int width, int height, const std::vector<BYTE>& rgb) {
    ASSERT_EQ(image.Create(width, height, 24), 1);
    ASSERT_EQ(rgb.size(), static_cast<size_t>(width) * height * 3);
    memcpy(image.GetImageMemory(), rgb.data(), rgb.size());
}

// A width x height image of layout bits filled with random bytes.
inline void MakeRandom(CQORImg& image, int width, int height, int bits, uint32_t seed) {
    ASSERT_EQ(image.Create(width, height, bits), 1);
    const std::vector<BYTE> bytes = RasterTest::RandomBytes(static_cast<size_t>(image.GetImageSizeInBytes()), seed);
    memcpy(image.GetImageMemory(), bytes.data(), bytes.size());
}

inline std::vector<BYTE> PixelBytes(const CQORImgBase& image) {
    const BYTE* memory = image.GetImageMemory();
    return memory == nullptr ? std::vector<BYTE>() : std::vector<BYTE>(memory, memory + image.GetImageSizeInBytes());
}

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;  // its allocator does not fail under an address-space cap
#else
inline constexpr bool kSanitized = false;
#endif

// Caps the process's address space at what it uses now plus extraBytes, so that a
// larger allocation fails (for a child process of a death test); false when the
// cap cannot be set.
inline bool CapAddressSpace(size_t extraBytes) {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    const rlim_t limit = pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) + extraBytes;
    const rlimit space{limit, limit};
    return setrlimit(RLIMIT_AS, &space) == 0;
}

}  // namespace QOR::ImageTest
