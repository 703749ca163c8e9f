// The HDR reductions through the advanced library replace the pixels only: the
// picture's resolution, masks and transparent colour stay with it.

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "image/global_memory.h"
#include "image/qor_img.h"
#include "platform/tests/scratch_folder.h"

using namespace QOR;

namespace {

// Drops the file name from the library's path, since LD_LIBRARY_PATH takes folders.
std::string LibraryFolder() { return std::filesystem::path(TINDRAVEL_AIP_LIBRARY).parent_path().string(); }

// A mask block of size bytes, all value.
Platform::HGLOBAL MaskOf(int size, BYTE value) {
    Platform::HGLOBAL block = Platform::GlobalAlloc(Platform::GMEM_FIXED, static_cast<size_t>(size));
    memset(Platform::GlobalLock(block), value, static_cast<size_t>(size));
    Platform::GlobalUnlock(block);
    return block;
}

}  // namespace

TEST(HdrSettings, ReductionsKeepResolutionMasksAndTransparentColour) {
    // Declared ahead of the loop so that the setting covers every reduction below.
    ScopedEnv libraries("LD_LIBRARY_PATH", LibraryFolder().c_str());
    const struct {
        const char* what;
        // The depth before the reduction; it also decides the depth expected afterwards, 8 bits
        // from 16 and 24 from 48.
        int bits;
        std::function<void(CQORImg&)> reduce;
    } cases[] = {
        {"to bits, grey", qorBpp16, [](CQORImg& i) { i.ScaleHdrToBits(12); }},
        {"to range, grey", qorBpp16, [](CQORImg& i) { i.ScaleHdrToRange(1000, 2000); }},
        {"to range, colour", qorBpp48, [](CQORImg& i) { i.ScaleHdrToRange(0, 40000); }},
        {"automatic, grey", qorBpp16, [](CQORImg& i) { i.AutoScaleHdr(); }},
        {"automatic, colour", qorBpp48, [](CQORImg& i) { i.AutoScaleHdr(); }},
    };
    for (const auto& c : cases) {
        // A fresh picture for each case, so no setting carries over from the previous reduction.
        CQORImg image;
        ASSERT_EQ(image.Create(6, 4, c.bits), 1);
        uint16_t* samples = reinterpret_cast<uint16_t*>(image.GetImageMemory());
        // A rising ramp: the 24 grey samples run from 1000 to 3231, within 12 bits but partly
        // above the 2000 that ends the grey range case.
        for (int i = 0; i < image.GetImageSizeInBytes() / 2; ++i) samples[i] = static_cast<uint16_t>(1000 + 97 * i);
        // The two resolutions differ, so a swap of the axes would show.
        image.SetDpiX(300);
        image.SetDpiY(150);
        // One byte a pixel, 6 x 4 = 24; the second mask has its own size, 3 x 2 = 6, and another
        // value, so the two can't be confused.
        ASSERT_EQ(image.AttachMask(MaskOf(24, 77), 24), 1);
        image.SetMask2Width(3);
        image.SetMask2Height(2);
        ASSERT_EQ(image.AttachMask2(MaskOf(6, 99), 6), 1);
        image.SetTransparentColor(0x123456);

        c.reduce(image);
        EXPECT_EQ(image.GetBitsPerPixel(), c.bits == qorBpp16 ? qorBpp8 : qorBpp24) << c.what;
        EXPECT_EQ(image.GetDpiX(), 300) << c.what;
        EXPECT_EQ(image.GetDpiY(), 150) << c.what;
        // The size is asserted first because the next line reads the mask's last byte, index 23.
        ASSERT_EQ(image.GetMaskSize(), 24) << c.what;
        EXPECT_EQ(image.GetMask()[23], 77) << c.what;
        ASSERT_EQ(image.GetMask2Size(), 6) << c.what;
        EXPECT_EQ(image.GetMask2()[5], 99) << c.what;
        EXPECT_EQ(image.GetTransparentColor(), 0x123456u) << c.what;
    }
}
