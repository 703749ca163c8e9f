// Operations refuse a layout they do not take with a text that names it, and
// leave the picture as it was; the resize refuses a size before it allocates.

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/qor_img.h"
#include "image/tests/img_operation_test_support.h"
#include "raster/tests/raster_test_support.h"

using namespace QOR;
using namespace QOR::ImageTest;
using namespace QOR::RasterTest;

namespace {

std::string Refused(const char* action, int bits) {
    return std::string("Can't ") + action + " " + std::to_string(bits) +
           " BitPerPixel Images! Please convert it to a different format.";
}

TEST(LayoutRefusal, TheTextNamesTheLayout) {
    const BYTE table[256] = {};
    const std::vector<int> matrix(9, 1);
    const CArraySimple<unsigned char> profile;
    struct Case {
        const char* name;
        std::function<void(CQORImg&)> run;
        const char* action;  // null: the message below
        std::vector<int> layouts;
        const char* message = nullptr;
    } cases[] = {
        {"resize", [](CQORImg& i) { i.Resize(3, 3, 1); }, "resize", {16, 32, 48}},
        {"nearest resize", [](CQORImg& i) { i.Resize(3, 3, 0); }, "resize", {16, 32, 48}},
        {"mirror", [](CQORImg& i) { i.FlipHorizontal(); }, "flip", {16, 32, 48}},
        {"flip", [](CQORImg& i) { i.FlipVertical(); }, "flip", {16, 32, 48}},
        {"crop",
         [](CQORImg& i) {
             RECT r{0, 0, 1, 1};
             i.Crop(r);
         },
         "crop",
         {16, 32, 48}},
        {"copy",
         [](CQORImg& i) {
             RECT r{0, 0, 1, 1};
             CGlobalMemory out;
             int size = 0;
             i.CopyRect(r, out, size);
         },
         "copy",
         {16, 48}},
        {"invert", [](CQORImg& i) { i.Invert(); }, "invert", {16, 32, 48}},
        {"grayscale", [](CQORImg& i) { i.ConvertToGrayscale(); }, "convert to grayscale", {16, 32, 48}},
        {"matrix", [](CQORImg& i) { i.ApplyMatrixFilter(100, 1); }, "filter", {16, 32, 48}},
        {"user matrix", [&](CQORImg& i) { i.ApplyUserMatrix(matrix, 9, 3, 3, 100, 0, 0); }, "filter",
         {16, 32, 48}},
        {"contour", [&](CQORImg& i) { i.CreateContour(3, profile); }, "draw a contour on", {16, 32, 48}},
        {"look-up table", [&](CQORImg& i) { i.ApplyLookUpTable(table); }, nullptr, {1, 16, 32, 48},
         "Requires 8bpp or 24bpp Images! Please convert it to 24bpp format."},
    };
    for (const Case& c : cases)
        for (int bits : c.layouts) {
            CQORImg image;
            MakeRandom(image, 5, 4, bits, 93);
            const ImageState before(image);
            const std::string expected = c.action != nullptr ? Refused(c.action, bits) : c.message;
            EXPECT_EQ(MessageOf([&] { c.run(image); }), expected) << c.name << " at " << bits;
            EXPECT_EQ(ImageState(image), before) << c.name << " at " << bits;
        }
}

// Sizes the resize cannot make are refused before anything is allocated, the
// picture untouched: a width or height below 1, a picture past 2 GB, and a width
// whose kernel rows could not be had (before, "Error resizing Image!Out of
// memory!" after the new picture was allocated).
TEST(LayoutRefusal, ResizeRefusesASizeBeforeAllocating) {
    struct Case {
        int bits, width, height, smooth;
    } cases[] = {{24, 0, 5, 1},         {24, 5, -3, 1},          {8, -1, -1, 0},      {24, 50000, 50000, 1},
                 {1, 2147483647, 9, 0}, {24, 50000000, 1, 1},    {8, 200000000, 1, 1}, {1, 300000000, 1, 1},
                 {8, 600000000, 1, 0}};
    for (const Case& c : cases) {
        CQORImg image;
        MakeRandom(image, 7, 5, c.bits, 93);
        const ImageState before(image);
        EXPECT_EQ(MessageOf([&] { image.Resize(c.width, c.height, c.smooth); }), "Error resizing Image! Invalid Size!")
            << c.bits << " " << c.width << " x " << c.height;
        EXPECT_EQ(ImageState(image), before) << c.bits << " " << c.width;
    }
}

}  // namespace
