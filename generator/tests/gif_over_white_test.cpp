// A copied GIF's transparency laid over white in the file itself: every frame as
// ImageMagick composes it (-coalesce) and lays it over white, the frames and their
// data kept; a file whose transparency shows nothing of the page is left as it is.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/tests/codec_test_support.h"
#include "generator/gif_over_white.h"
#include "platform/tests/cost_in_child.h"
#include "platform/tests/outside_tools.h"
#include "platform/tests/scratch_folder.h"

using namespace QOR;
using namespace QOR::CodecTest;
using QOR::Testing::ChildCost;
using QOR::Testing::ChildReport;
using QOR::Testing::CostInChildWithin;

namespace {

struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    int transparent = -1;  // -1: no transparency
    int disposal = 1;
    std::vector<BYTE> indexes;  // row by row, as shown
    bool local = false;         // a colour table of its own (the global one reversed)
    bool interlaced = false;
};

// Eight colours, none of them white.
const std::string kColours = std::string("\x10\x20\x30\xC0\x00\x00\x00\xA0\x00\x00\x00\xB0", 12) +
                             std::string("\x80\x80\x80\x20\x60\xE0\xE0\x60\x20\x40\x40\x40", 12);

std::string Reversed() {
    std::string table;
    for (int i = 7; i >= 0; --i) table += kColours.substr(static_cast<size_t>(3 * i), 3);
    return table;
}

std::string MakeGif(int width, int height, const std::vector<GifFrame>& frames) {
    std::string bytes = "GIF89a" + Le16(width) + Le16(height) + "\x82" + std::string(2, '\0') + kColours;
    bytes += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\0\0\0", 19);
    for (const GifFrame& f : frames) {
        const int flags = (f.disposal << 2) | (f.transparent >= 0 ? 1 : 0);
        bytes += std::string("\x21\xF9\x04", 3) + static_cast<char>(flags) + Le16(10) +
                 static_cast<char>(std::max(f.transparent, 0)) + '\0';
        const int packed = (f.local ? 0x82 : 0) | (f.interlaced ? 0x40 : 0);
        bytes += ',' + Le16(f.left) + Le16(f.top) + Le16(f.width) + Le16(f.height) + static_cast<char>(packed);
        if (f.local) bytes += Reversed();
        std::vector<BYTE> stored = f.indexes;
        if (f.interlaced) {
            // Rows in the order of the four passes.
            stored.clear();
            for (auto [start, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}})
                for (int y = start; y < f.height; y += step)
                    stored.insert(stored.end(), f.indexes.begin() + y * f.width, f.indexes.begin() + (y + 1) * f.width);
        }
        bytes += EncodeGifData(1, stored, f.width, f.height, 8);
    }
    return bytes + ';';
}

std::vector<BYTE> Filled(int count, BYTE index) { return std::vector<BYTE>(static_cast<size_t>(count), index); }

// Every frame as composed and laid over white, by ImageMagick.
std::string FramesOverWhite(ScratchFolder& dir, const std::string& name, const std::string& bytes) {
    const std::string path = dir.Write(name, bytes);
    return OutputOf("convert '" + path + "' -coalesce -background white -alpha remove -alpha off -depth 8 rgb:- 2>/dev/null");
}

}  // namespace

TEST(GifOverWhite, EveryFrameShowsWhatImageMagickLaysOverWhite) {
    if (!::HaveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    // A 6 x 4 screen; index 3 is the transparent one where a frame has one.
    std::vector<BYTE> spot = Filled(24, 3);
    for (int i : {7, 8, 13, 14}) spot[static_cast<size_t>(i)] = 1;
    std::vector<BYTE> stripes(24);
    for (size_t i = 0; i < stripes.size(); ++i) stripes[i] = static_cast<BYTE>(i % 6 < 3 ? 3 : 5);
    const struct {
        const char* name;
        std::vector<GifFrame> frames;
        bool changes;
    } cases[] = {
        {"one frame, transparent around a spot", {{0, 0, 6, 4, 3, 1, spot}}, true},
        {"interlaced", {{0, 0, 6, 4, 3, 1, spot, false, true}}, true},
        {"a colour table of its own", {{0, 0, 6, 4, 3, 1, spot, true}}, true},
        {"an animation cleared to the background after each frame",
         {{0, 0, 6, 4, 3, 2, spot}, {0, 0, 6, 4, 3, 2, stripes}}, true},
        // The second frame draws only what changed; its transparent pixels show the
        // first frame, and stay transparent.
        {"an optimised animation", {{0, 0, 6, 4, 3, 1, spot}, {1, 1, 2, 2, 3, 1, {3, 6, 6, 3}}}, true},
        // The global table's entry 3 is red in a later opaque frame: it stays red there.
        {"a shared table", {{0, 0, 6, 4, 3, 2, spot}, {0, 0, 6, 4, -1, 1, Filled(24, 3)}}, true},
        {"a frame restored to the one before", {{0, 0, 6, 4, -1, 1, Filled(24, 2)}, {1, 0, 3, 2, 3, 3, Filled(6, 3)},
                                                {0, 0, 6, 4, 3, 1, stripes}}, false},
        {"no transparency", {{0, 0, 6, 4, -1, 1, spot}}, false},
        {"a transparent index that names no pixel", {{0, 0, 2, 2, 3, 1, {0, 1, 2, 4}}}, false},
    };
    ScratchFolder dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = MakeGif(c.frames[0].width == 2 ? 2 : 6, c.frames[0].width == 2 ? 2 : 4, c.frames);
        const std::string over = GifOverWhite(file);
        ASSERT_EQ(!over.empty(), c.changes);
        if (over.empty()) continue;
        const std::string expected = FramesOverWhite(dir, "in.gif", file);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(FramesOverWhite(dir, "out.gif", over), expected);
        // Frames and their data are kept: as many frames, each as long as it was or
        // longer by a colour table of its own.
        EXPECT_EQ(OutputOf("identify '" + dir.Path() + "/out.gif' | wc -l"),
                  OutputOf("identify '" + dir.Path() + "/in.gif' | wc -l"));
        EXPECT_LE(over.size(), file.size() + c.frames.size() * 24);
    }
}

// Screens and damaged files: the screen is read from the header; a file whose
// blocks cannot be read is left as it is.
TEST(GifOverWhite, ScreensAndDamagedFiles) {
    std::vector<BYTE> spot = Filled(24, 3);
    spot[0] = 1;
    const std::string file = MakeGif(32, 20, {{8, 8, 6, 4, 3, 1, spot}});
    int width = 0, height = 0;
    ASSERT_TRUE(GifScreenOf(file, &width, &height));
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 20);
    EXPECT_FALSE(GifScreenOf("PNG\r\n", &width, &height));
    EXPECT_EQ(width, 0);
    EXPECT_FALSE(GifOverWhite(file).empty());
    for (size_t cut : {size_t{5}, size_t{13}, size_t{40}, file.size() - 8}) {
        SCOPED_TRACE(cut);
        EXPECT_TRUE(GifOverWhite(file.substr(0, cut)).empty());
    }
}

// A few kilobytes that announce thousands of frames on the largest screen the
// gallery copies cost little.
TEST(GifOverWhite, ManyFramesOnALargeScreenCostLittle) {
    std::vector<GifFrame> frames;
    for (int i = 0; i < 2000; ++i) frames.push_back({0, 0, 1, 1, 3, 3, {3}});
    const std::string file = MakeGif(600, 600, frames);
    ASSERT_LT(file.size(), 64u * 1024);
    const ChildCost cost = CostInChildWithin([&](ChildReport& report) { report.code = GifOverWhite(file).empty(); },
                                             1.0, 20);
    ASSERT_TRUE(cost.finished) << cost.Describe();
    EXPECT_EQ(cost.report.code, 0);
    EXPECT_CHEAP(cost, 1.0, 20);
}
