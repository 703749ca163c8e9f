// The GIF decoder and encoder through the image container: files made by hand and
// by ImageMagick, the properties, the settings, and damaged files.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/gif_decoder.h"
#include "codecs/gif_encoder.h"
#include "codecs/tests/codec_test_support.h"
#include "codecs/tests/decode_outcome_table.h"
#include "foundation/tests/test_helpers.h"

using namespace QOR;
using namespace QOR::CodecTest;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// The channels stand in the order a GIF colour table stores them. RGBQUAD begins with blue
// instead, so code that moves colours between the two has to swap red and blue.
struct Rgb {
    BYTE r, g, b;
};

// Writes three bytes per colour and pads nothing, so the count has to be a power of two from 2 to
// 256. Three colours would give 9 bytes while TableSizeField announces 4 entries, and a reader
// would take the next 3 bytes of the file for a colour.
std::string ColorTableBytes(const std::vector<Rgb>& colors) {
    std::string bytes;
    for (const Rgb& c : colors) bytes += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
    return bytes;
}

// The size field of a table of count entries (a power of two from 2 to 256).
int TableSizeField(size_t count) {
    // A field of n stands for 2 << n entries, and the loop stops at the smallest table that holds
    // count: 2 gives 0, 16 gives 3 and 256 gives 7.
    int field = 0;
    while ((2u << field) < count) ++field;
    return field;
}

// A GIF file written block by block.
class GifFile {
public:
    // The header takes 13 bytes: 6 of signature, 2 each for screen width and height, the packed
    // byte, and two zeros for background index and aspect ratio. A table of 256 colours adds 768
    // bytes, which is why tests below count offsets from 13 + 768. An empty list leaves the table
    // flag 0x80 clear and writes no table.
    GifFile(int width, int height, const std::vector<Rgb>& global) {
        bytes_ = "GIF89a" + Le16(width) + Le16(height);
        bytes_ += static_cast<char>(global.empty() ? 0 : 0x80 | TableSizeField(global.size()));
        bytes_ += std::string(2, '\0');
        bytes_ += ColorTableBytes(global);
    }
    // Writes eight bytes. Bit 0 of packed says whether the transparent index counts, and the
    // disposal method starts at bit 2, so 0x01 | (2 << 2) puts the index in force and asks for
    // disposal 2. The block belongs to the frame written after it, so it has to be called before
    // Frame.
    GifFile& Control(int packed, int delay, int transparent) {
        bytes_ += std::string("\x21\xF9\x04", 3) + static_cast<char>(packed) + Le16(delay) + static_cast<char>(transparent) + '\0';
        return *this;
    }
    GifFile& Raw(const std::string& bytes) {
        bytes_ += bytes;
        return *this;
    }
    // Each text becomes one sub-block behind a single length byte, so it must have 1 to 255
    // characters: a longer one would have its length cut to eight bits, and an empty one would
    // write the zero that ends the extension. An empty list leaves just the introducer and the
    // terminator.
    GifFile& Comment(const std::vector<std::string>& blocks) {
        bytes_ += "\x21\xFE";
        for (const std::string& b : blocks) bytes_ += static_cast<char>(b.size()) + b;
        bytes_ += '\0';
        return *this;
    }
    // pixels in the order they are stored (for an interlaced frame: pass by pass).
    GifFile& Frame(int left, int top, int width, int height, const std::vector<BYTE>& pixels,
                   const std::vector<Rgb>& local = {}, bool interlaced = false, int coder = 1) {
        // The descriptor is ten bytes long: the comma at 0, left at 1, top at 3, width at 5,
        // height at 7 and the packed byte at 9. Tests that damage a file patch it by these
        // offsets. Without a local table the code size byte follows at 10.
        bytes_ += ',' + Le16(left) + Le16(top) + Le16(width) + Le16(height);
        bytes_ += static_cast<char>((local.empty() ? 0 : 0x80 | TableSizeField(local.size())) | (interlaced ? 0x40 : 0));
        bytes_ += ColorTableBytes(local);
        // The last argument stays 8 whatever the size of the colour table, so a frame can store
        // pixel values past the end of a small table. The test of damaged frames builds on that.
        bytes_ += EncodeGifData(coder, pixels, width, height, 8);
        return *this;
    }
    // Returns a copy with the trailer added; bytes_ itself stays open for further blocks.
    std::string Done() const { return bytes_ + ';'; }
    std::string Open() const { return bytes_; }

private:
    std::string bytes_;
};

std::vector<Rgb> Palette(size_t count, uint32_t seed) {
    std::vector<BYTE> bytes = RandomBytes(3 * count, seed);
    std::vector<Rgb> colors;
    for (size_t i = 0; i < count; ++i) colors.push_back({bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]});
    return colors;
}

// With 256 values the random bytes pass unchanged; with 16 they fold into 0 to 15 and so stay
// inside a table of 16 colours.
std::vector<BYTE> Indexes(size_t count, int values, uint32_t seed) {
    std::vector<BYTE> pixels = RandomBytes(count, seed);
    for (BYTE& p : pixels) p = static_cast<BYTE>(p % values);
    return pixels;
}

// An image with random pixels and palette: 1 bit (2 entries) or 8 bits (256).
void MakeIndexedImage(CQORImg& image, int width, int height, int bits, uint32_t seed) {
    // ASSERT_TRUE needs a function that returns void, so the image comes in as a parameter. A
    // failure here leaves this helper alone; the calling test runs on.
    ASSERT_TRUE(image.Create(width, height, bits));
    const std::vector<Rgb> colors = Palette(bits == 1 ? 2 : 256, seed);
    for (size_t i = 0; i < colors.size(); ++i) {
        image.GetPalette().SetEntry(static_cast<int>(i), RGBQUAD{colors[i].b, colors[i].g, colors[i].r, 0});
    }
    // Half noise, half runs, so that every coder meets both.
    std::vector<BYTE> noise = RandomBytes(static_cast<size_t>(image.GetWidthBytes()) * height, seed + 1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < image.GetWidthBytes(); ++x) {
            // The lower rows repeat each byte 11 times: bytes 0 to 10 are 0, 11 to 21 are 37, 22
            // to 32 are 74, wrapping past 255. In a 1-bit image each byte is eight pixels. An
            // image one row high has height / 2 == 0, so it consists of runs alone.
            image.GetLine(y)[x] = y < height / 2 ? noise[static_cast<size_t>(y) * image.GetWidthBytes() + x]
                                                 : static_cast<BYTE>((x / 11) * 37);
        }
    }
}

int FrameCountOf(const std::string& bytes) {
    // The container looks the decoder up by format, so the codecs have to be registered before the
    // count is asked for.
    RegisterBuiltInCodecs();
    CQORImg image;
    return image.GetFrameCountOfMemory(bytes.data(), static_cast<int>(bytes.size()), qorImgFormatGif);
}

// Whether gifsicle reads the file without a complaint.
bool GifsicleAccepts(const std::string& file, const TempFolder& folder) {
    // A successful exit is not enough: gifsicle can print a warning and still succeed, so its
    // error output is caught in a file that has to stay empty as well.
    const std::string errors = folder.File("gifsicle.err");
    return RunCommand("gifsicle --info '" + file + "' >/dev/null 2>" + errors) && ReadFileBytes(errors).empty();
}

}  // namespace

// ---- Decoding ---------------------------------------------------------------------------

TEST(GifDecoder, ImageMagickFilesDecodeFrameByFrameToItsPixels) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    RegisterBuiltInCodecs();
    TempFolder folder;
    const std::string plasma = folder.File("plasma.png");
    // The fixed seed gives the same plasma picture on each run, so a failing case can be repeated.
    ASSERT_TRUE(RunCommand("convert -seed 4 -size 61x37 plasma:fractal " + plasma));
    struct Case {
        const char* name;
        std::string arguments;
        int frames;
    } cases[] = {
        {"256 colours", plasma + " -colors 256", 1},
        {"16 colours", plasma + " -colors 16", 1},
        {"2 colours", plasma + " -monochrome", 1},
        {"interlaced", plasma + " -colors 200 -interlace GIF", 1},
        {"interlaced, 10 rows", plasma + " -crop 13x10+0+0 +repage -colors 50 -interlace GIF", 1},
        {"animation",
         "-size 20x10 xc:red \\( " + plasma + " -crop 5x4+9+9 -set page +3+2 \\) \\( " + plasma +
             " -crop 17x9+30+2 -colors 16 -set page +1+1 \\) \\( -size 11x3 xc:blue -set page +0+7 \\) -loop 0",
         4},
        {"interlaced animation",
         plasma + " -colors 64 \\( " + plasma + " -crop 23x19+3+3 -monochrome -set page +4+4 \\) -interlace GIF", 2},
    };
    for (const Case& c : cases) {
        const std::string file = folder.File("made.gif");
        ASSERT_TRUE(RunCommand("convert " + c.arguments + " " + file)) << c.name;
        EXPECT_EQ(FrameCountOf(ReadFileBytes(file)), c.frames) << c.name;
        for (int frame = 0; frame < c.frames; ++frame) {
            PortableMap expected;
            // The suffix "[n]" makes ImageMagick read one image of the file, counted from 0 like
            // the container's frame index. Sizes are compared too, so a frame must come back at
            // its own size and not painted onto the screen of the animation.
            ASSERT_TRUE(DecodeWithImageMagick(file + "[" + std::to_string(frame) + "]", &expected, folder));
            CQORImg image;
            image.SetFrameIndex(frame);
            image.LoadFromFile(file.c_str(), qorImgFormatGif);
            EXPECT_EQ(image.GetWidth(), expected.width) << c.name << " frame " << frame;
            EXPECT_EQ(image.GetHeight(), expected.height) << c.name << " frame " << frame;
            EXPECT_EQ(RgbPixels(image), expected.pixels) << c.name << " frame " << frame;
            // FRAMES counts the frames of the whole file, whichever one was loaded.
            EXPECT_EQ(PropertyText(image, "FRAMES"), std::to_string(c.frames)) << c.name;
        }
    }
}

TEST(GifDecoder, InterlacedRowsLandInPassOrder) {
    for (int height : {1, 2, 3, 4, 5, 8, 9, 10, 17}) {
        // Stored pass by pass; each row carries its own number.
        std::vector<BYTE> stored;
        // For height 10 the four passes store rows 0 8, then 4, then 2 6, then 1 3 5 7 9. Small
        // heights leave passes empty: height 1 stores row 0 alone, and height 4 has nothing in the
        // second pass. A decoder must step over such a pass without using up a row of data.
        for (int pass = 0; pass < 4; ++pass) {
            const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
            for (int y = start[pass]; y < height; y += step[pass]) stored.insert(stored.end(), 3, static_cast<BYTE>(y));
        }
        const std::string bytes = GifFile(3, height, Palette(256, 1)).Frame(0, 0, 3, height, stored, {}, true).Done();
        CQORImg image;
        ASSERT_EQ(LoadBytes(image, bytes, qorImgFormatGif), "");
        for (int y = 0; y < height; ++y) EXPECT_EQ(image.GetLine(y)[2], y) << "height " << height;
        EXPECT_EQ(PropertyText(image, "INTERLACED"), "1");
    }
}

TEST(GifDecoder, ExtensionsBecomeFrameProperties) {
    const std::vector<Rgb> local16 = Palette(16, 9);
    // The two control blocks differ on purpose. The first has bit 0 set, so its index 5 is
    // transparent; the second names index 9 with the bit clear, so the index must be ignored and
    // come out as -1.
    const std::string bytes = GifFile(10, 8, Palette(256, 2))
                                  .Control(0x01 | (2 << 2), 30, 5)
                                  .Comment({"first", "second"})
                                  .Frame(0, 0, 4, 3, Indexes(12, 256, 3))
                                  .Control(0x00, 7, 9)
                                  .Frame(2, 1, 6, 5, Indexes(30, 16, 4), local16)
                                  .Done();
    CQORImg image;
    ASSERT_EQ(LoadBytes(image, bytes, qorImgFormatGif), "");
    // Names that end in a digit belong to the frame of that number. Those of frame 1 are expected
    // although frame 0 is loaded, so the decoder has to read the extensions of the whole file.
    // WIDTH, LEFT and the other plain names describe the loaded frame.
    const std::pair<const char*, const char*> expected[] = {
        {"TYPE", "Compuserve GIF (GIF)"}, {"COMPRESSION", "LZW"}, {"FRAMES", "2"},
        {"TRANSPARENTCOLOR0", "5"},      {"FRAMEDELAY0", "30"},   {"DISPOSALMETHOD0", "2"},
        {"COMMENT0", "first"},           {"TRANSPARENTCOLOR1", "-1"}, {"FRAMEDELAY1", "7"},
        {"DISPOSALMETHOD1", "0"},        {"WIDTH", "4"},          {"HEIGHT", "3"},
        {"COLORDEPTH", "8"},             {"INTERLACED", "0"},     {"LEFT", "0"},
    };
    for (auto [name, value] : expected) EXPECT_EQ(PropertyText(image, name), value) << name;
    EXPECT_EQ(image.GetTransparentColor(), 5u);

    // The second frame: its 16-colour local table fills the first 16 of 256 entries.
    CQORImg second;
    second.SetFrameIndex(1);
    ASSERT_EQ(LoadBytes(second, bytes, qorImgFormatGif), "");
    // The image has 8 bits per pixel while COLORDEPTH tells the depth of the frame's colour table:
    // 16 entries are 4 bits. Apart from 1 bit, the pixels are not packed to the table's depth.
    EXPECT_EQ(second.GetBitsPerPixel(), 8);
    EXPECT_EQ(PropertyText(second, "COLORDEPTH"), "4");
    EXPECT_EQ(PropertyText(second, "LEFT"), "2");
    EXPECT_EQ(PropertyText(second, "TOP"), "1");
    ASSERT_EQ(second.GetPalette().GetCount(), 256);
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD entry = second.GetPalette().GetEntries()[i];
        // The entries from 16 on must be black. The global table holds random colours, so entries
        // left over from it would show up here.
        const Rgb want = i < 16 ? local16[static_cast<size_t>(i)] : Rgb{0, 0, 0};
        EXPECT_EQ(std::vector<int>({entry.rgbRed, entry.rgbGreen, entry.rgbBlue}), std::vector<int>({want.r, want.g, want.b}))
            << i;
    }
    // Without a transparent colour the getter returns -1 as an unsigned COLORREF, so callers have
    // to compare with the cast value.
    EXPECT_EQ(second.GetTransparentColor(), static_cast<COLORREF>(-1));
}

TEST(GifDecoder, EmptyExtensionsEndAtTheirTerminator) {
    // A comment and an application extension without data sub-blocks: their first
    // length byte is already the terminator, and the frame after them is found.
    const std::string bytes = GifFile(2, 1, Palette(256, 1))
                                  .Comment({})
                                  .Raw(std::string("\x21\xFF\x00", 3))
                                  .Frame(0, 0, 2, 1, {7, 9})
                                  .Done();
    CQORImg image;
    ASSERT_EQ(LoadBytes(image, bytes, qorImgFormatGif), "");
    EXPECT_EQ(PropertyText(image, "COMMENT0"), "");
    EXPECT_EQ(PropertyText(image, "FRAMES"), "1");
    EXPECT_EQ(image.GetLine(0)[1], 9);
}

TEST(GifDecoder, TwoColourFramesBecomeOneBitImages) {
    // Width 11: one full byte and the top three bits of a second.
    const std::vector<BYTE> pixels = {1, 0, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const std::string bytes = GifFile(11, 2, {{0, 0, 0}, {255, 255, 255}})
                                  .Frame(0, 0, 11, 2, pixels)
                                  .Frame(0, 0, 2, 1, {0, 1}, {{9, 9, 9}, {8, 8, 8}})
                                  .Frame(0, 0, 2, 1, {0, 1})
                                  .Done();
    CQORImg image;
    ASSERT_EQ(LoadBytes(image, bytes, qorImgFormatGif), "");
    EXPECT_EQ(image.GetBitsPerPixel(), 1);
    // The leftmost pixel goes to the highest bit. Row 0 starts 1 0 1 1 0 0 0 1, which is 0xB1; its
    // last three pixels 1 1 0 fill the top of the next byte, 0xC0. Row 1 ends in 0 0 1, hence
    // 0x20.
    EXPECT_EQ(image.GetLine(0)[0], 0xB1);
    EXPECT_EQ(image.GetLine(0)[1], 0xC0);
    EXPECT_EQ(image.GetLine(1)[0], 0x00);
    EXPECT_EQ(image.GetLine(1)[1], 0x20);
    // The palette keeps 256 entries even for a 1-bit image. Saving such an image again must not
    // write them all, which the encoder test on colour tables checks.
    EXPECT_EQ(image.GetPalette().GetCount(), 256);
    EXPECT_EQ(PropertyText(image, "COLORDEPTH"), "1");

    // A frame without a table of its own after one with a 2-colour local table
    // takes its depth from the global table again.
    CQORImg third;
    third.SetFrameIndex(2);
    ASSERT_EQ(LoadBytes(third, bytes, qorImgFormatGif), "");
    EXPECT_EQ(third.GetBitsPerPixel(), 1);
    // In the file above, the global and local tables both have 2 colours, so a depth left over
    // from the frame before would go unnoticed. Here the global table has 256: if the depth stayed
    // at 1 bit, the pixel value 7 of the second frame would be lost.
    const std::string wider = GifFile(2, 1, Palette(256, 5)).Frame(0, 0, 2, 1, {0, 1}, {{9, 9, 9}, {8, 8, 8}})
                                  .Frame(0, 0, 2, 1, {0, 7}).Done();
    CQORImg eight;
    eight.SetFrameIndex(1);
    ASSERT_EQ(LoadBytes(eight, wider, qorImgFormatGif), "");
    EXPECT_EQ(eight.GetBitsPerPixel(), 8);
    EXPECT_EQ(eight.GetLine(0)[1], 7);
}

TEST(GifDecoder, FrameIndexSelectsOneFrameAtItsOwnSize) {
    const std::string bytes = GifFile(9, 9, Palette(256, 6))
                                  .Frame(0, 0, 9, 9, Indexes(81, 256, 1))
                                  .Frame(1, 1, 4, 2, Indexes(8, 256, 2))
                                  .Frame(3, 2, 5, 3, std::vector<BYTE>(15, 42))
                                  .Done();
    CQORImg image;
    // The index counts from 0 and has to be set before the load. Index 2 is the third frame, 5 x 3
    // pixels, although the screen is 9 x 9.
    image.SetFrameIndex(2);
    ASSERT_EQ(LoadBytes(image, bytes, qorImgFormatGif), "");
    EXPECT_EQ(image.GetWidth(), 5);
    EXPECT_EQ(image.GetHeight(), 3);
    EXPECT_EQ(image.GetLine(2)[4], 42);
    EXPECT_EQ(PropertyText(image, "FRAMES"), "3");
    EXPECT_EQ(FrameCountOf(bytes), 3);

    // Index 3 is the first one past the end of a file with three frames. Both bad values appear in
    // the message as given, and no image may be left behind.
    for (int index : {3, -1}) {
        CQORImg outside;
        outside.SetFrameIndex(index);
        EXPECT_EQ(LoadBytes(outside, bytes, qorImgFormatGif), "Decoder error: Invalid GIF Frame " + std::to_string(index));
        EXPECT_FALSE(outside.IsValid());
    }
}

TEST(GifDecoder, FileWithoutImagesIsNoGif) {
    const std::string bytes = GifFile(4, 4, Palette(2, 1)).Done();
    EXPECT_EQ(FrameCountOf(bytes), 0);
    CQORImg image;
    // The signature alone does not make a file count as a GIF when the format is detected. With
    // the format named by the caller the decoder does run, and then fails because frame 0 does not
    // exist.
    EXPECT_THAT(LoadBytes(image, bytes, qorImgFormatDetect), StartsWith("Error detecting fileformat!"));
    EXPECT_EQ(LoadBytes(image, bytes, qorImgFormatGif), "Decoder error: Invalid GIF Frame 0");
}

TEST(GifDecoder, DataThatEndsEarlyKeepsTheRowsDecoded) {
    const std::vector<BYTE> pixels = Indexes(40 * 20, 256, 8);
    // Coder 0 is chosen because its output length can be reckoned. The 500 bytes kept below make
    // 4000 bits, or some 333 codes even at 12 bits each. Less the few bytes for block lengths and
    // the clear code, that is still well above the 200 pixels of five rows.
    const std::string whole = GifFile(40, 20, Palette(256, 3)).Frame(0, 0, 40, 20, pixels, {}, false, 0).Done();
    // Plain codes of 9 to 12 bits: 500 bytes of data hold more than 5 rows.
    const std::string cut = whole.substr(0, 13 + 768 + 10 + 500);
    CQORImg image;
    ASSERT_EQ(LoadBytes(image, cut, qorImgFormatGif), "");
    // The image keeps the height from the descriptor, not the number of rows found in the data.
    ASSERT_EQ(image.GetHeight(), 20);
    for (int y = 0; y < 5; ++y) EXPECT_EQ(std::vector<BYTE>(image.GetLine(y), image.GetLine(y) + 40),
                                          std::vector<BYTE>(pixels.begin() + y * 40, pixels.begin() + y * 40 + 40));
    // The rows the data never reached have to be zero, that is palette entry 0, and not whatever
    // the memory held.
    EXPECT_EQ(std::vector<BYTE>(image.GetLine(19), image.GetLine(19) + 40), std::vector<BYTE>(40, 0));
}

// A damaged frame loads as far as it goes and says what is wrong with it in a
// warning; a whole one says nothing. ImageMagick finds fault with the same files.
TEST(GifDecoder, DamagedFramesLoadWithAWarningThatSaysWhy) {
    const std::vector<BYTE> pixels = Indexes(40 * 20, 256, 8);
    const std::string plain = GifFile(40, 20, Palette(256, 3)).Frame(0, 0, 40, 20, pixels, {}, false, 0).Done();
    std::vector<BYTE> pastTable = Indexes(40 * 20, 4, 9);
    // Pixels 0, 50, 100 and so on up to 600 get the values 4 to 16, all past a table of 4 entries.
    // The others stay between 0 and 3, so the warning must count exactly 13.
    for (size_t i = 0; i < 13; ++i) pastTable[i * 50] = static_cast<BYTE>(4 + i % 200);
    // Five rows of data behind a descriptor that announces twenty.
    std::string fewRows = GifFile(40, 20, Palette(256, 3)).Frame(0, 0, 40, 5, Indexes(200, 256, 4)).Done();
    // The height sits 7 bytes into the descriptor, behind the 13 bytes of header and the 768 of
    // table. The data still ends with a proper end code, so this frame is short without being cut.
    fewRows.replace(13 + 768 + 7, 2, Le16(20));
    // Codes of 3 bits: clear, 0, 7 (the table's next entry is 6), end.
    const std::string unknownCode = GifFile(3, 1, Palette(4, 2)).Raw(",").Raw(Le16(0) + Le16(0) + Le16(3) + Le16(1))
                                        .Raw(std::string("\0\x02\x02\xC4\x0B\0", 6)).Done();
    // The warning is compared as a whole, with "" for a sound file. The order of the rows matters:
    // the check behind the loop takes the cut file as cases[2], so new cases belong after it.
    struct Case {
        const char* name;
        std::string bytes;
        const char* warning;
        bool imageMagickSees = true;  // ImageMagick reads such a code as we do, without a word
    } cases[] = {
        {"whole", plain, ""},
        {"whole, 4 entries", GifFile(40, 20, Palette(4, 3)).Frame(0, 0, 40, 20, Indexes(800, 4, 9)).Done(), ""},
        {"cut in its data", plain.substr(0, 13 + 768 + 10 + 500),
         "GIF frame 0 damaged: its image data breaks off after 10 of 20 rows (the rest left at palette entry 0);\n"},
        {"end code after 5 of 20 rows", fewRows,
         "GIF frame 0 damaged: its image data breaks off after 5 of 20 rows (the rest left at palette entry 0);\n"},
        {"pixels past the colour table", GifFile(40, 20, Palette(4, 3)).Frame(0, 0, 40, 20, pastTable).Done(),
         "GIF frame 0 damaged: 13 pixels index past its colour table of 4 entries;\n"},
        {"one pixel past a local table", GifFile(3, 1, Palette(256, 3)).Frame(0, 0, 3, 1, {0, 1, 2}, Palette(2, 5)).Done(),
         "GIF frame 0 damaged: 1 pixel indexes past its colour table of 2 entries;\n"},
        {"a code past the table", unknownCode, "GIF frame 0 damaged: 1 LZW code names no table entry yet;\n", false},
    };
    const bool haveIdentify = HaveTool("identify");
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CQORImg image;
        ASSERT_EQ(LoadBytes(image, c.bytes, qorImgFormatGif), "");
        EXPECT_EQ(AllWarnings(image), c.warning);
        if (haveIdentify && c.imageMagickSees) {
            const std::string file = folder.File("damaged.gif"), errors = folder.File("identify.err");
            WriteFileBytes(file, c.bytes);
            // The exit status is not looked at. The test below asks whether anything was printed,
            // and that has to agree with whether the decoder left a warning.
            RunCommand("identify -regard-warnings '" + file + "' >/dev/null 2>'" + errors + "'");
            EXPECT_EQ(ReadFileBytes(errors).empty(), std::string(c.warning).empty()) << ReadFileBytes(errors);
        }
    }
    // The rows the cut file holds are decoded.
    CQORImg cut;
    ASSERT_EQ(LoadBytes(cut, cases[2].bytes, qorImgFormatGif), "");
    for (int y = 0; y < 10; ++y)
        EXPECT_EQ(std::vector<BYTE>(cut.GetLine(y), cut.GetLine(y) + 40),
                  std::vector<BYTE>(pixels.begin() + y * 40, pixels.begin() + y * 40 + 40));
    // The data stops inside row 10. The row may begin with the right pixels but its end is still
    // zero, so it must differ from the source, and the warning counts just the 10 complete rows.
    EXPECT_NE(std::vector<BYTE>(cut.GetLine(10), cut.GetLine(10) + 40),
              std::vector<BYTE>(pixels.begin() + 10 * 40, pixels.begin() + 11 * 40));
    // Standing last, the skip reports the missing cross-check after the decoder's own results have
    // been tested.
    if (!haveIdentify) GTEST_SKIP() << "ImageMagick is not installed";
}

TEST(GifDecoder, DamagedFilesEndInTheirErrorOrAPicture) {
    const std::string good = GifFile(20, 10, Palette(256, 7))
                                 .Control(0x01, 10, 3)
                                 .Comment({"note"})
                                 .Frame(0, 0, 20, 10, Indexes(200, 256, 5))
                                 .Frame(2, 2, 6, 4, Indexes(24, 4, 6), Palette(4, 8), true)
                                 .Done();
    // Header, global table, graphic control (8 bytes), comment (8 bytes).
    const size_t firstFrame = 13 + 768 + 8 + 8;
    // The patches below are placed relative to this comma. If the blocks before it change length,
    // the test has to stop here, since it would otherwise damage other bytes than the case names
    // say.
    ASSERT_EQ(good[firstFrame], ',');
    // Overwrites bytes in place and keeps the length of the file, so the offsets behind the patch
    // stay valid. Bytes that contain a zero have to come as a std::string with a length, as the
    // two cases of size 0 do.
    auto patched = [&](size_t offset, const std::string& bytes) {
        std::string copy = good;
        copy.replace(offset, bytes.size(), bytes);
        return copy;
    };
    // A screen and frame of 65535 x 65535 with one byte of data behind them.
    std::string huge = GifFile(65535, 65535, Palette(2, 1)).Frame(0, 0, 1, 1, {1}).Done();
    // The frame is made as 1 x 1 and its size overwritten afterwards, because encoding the
    // announced one would mean about 4.29 billion pixels. The table has 2 entries, so the width
    // lies at 13 + 6 + 5 and the height follows it.
    huge.replace(13 + 6 + 5, 4, "\xFF\xFF\xFF\xFF");
    // From the comma on, 5 is the width, 7 the height and 10 the code size. Two cases mark the
    // line between refusal and repair: 65535 x 65535 for a few bytes of data is an error, while a
    // low width byte of 0x30 makes 48 x 10 pixels out of 200 stored ones and still gives a
    // picture.
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;  // "" for a picture
    } cases[] = {
        {"signature", patched(0, "GIF7"), "Decoder error: Invalid GIF Format"},
        {"shorter than a header", good.substr(0, 12), "Decoder error: Invalid GIF Format"},
        {"graphic control block size", patched(13 + 768 + 2, "\x05"), "Decoder error: Invalid GIF Extension"},
        {"code size 1", patched(firstFrame + 10, "\x01"), "Decoder error: Invalid GIF code size!"},
        {"code size 12", patched(firstFrame + 10, "\x0C"), "Decoder error: Invalid GIF code size!"},
        {"frame width 0", patched(firstFrame + 5, std::string("\0\0", 2)), "Decoder error: Invalid GIF Format"},
        {"frame height 0", patched(firstFrame + 7, std::string("\0\0", 2)), "Decoder error: Invalid GIF Format"},
        {"frame far larger than its data", patched(firstFrame + 5, "\xFF\xFF\xFF\xFF"),
         "Decoder error: Invalid GIF Format"},
        {"screen and frame of 65535 x 65535", huge, "Decoder error: Invalid GIF Format"},
        {"frame larger than the screen", patched(firstFrame + 5, "\x30"), ""},
        {"no trailer", good.substr(0, good.size() - 1), ""},
        {"cut in the colour table", good.substr(0, 100), "Decoder error: Invalid GIF Frame 0"},
        {"cut in the descriptor", good.substr(0, firstFrame + 4), "Decoder error: Invalid GIF Frame 0"},
        {"cut in the data", good.substr(0, firstFrame + 30), ""},
    };
    // Each in a child process, held to the bound of a small hostile file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildDecode decode = DecodeInChild([&](CQORImg& image) {
            const std::string message = LoadBytes(image, c.bytes, qorImgFormatGif);
            // An empty message means that the load succeeded; the text goes along so that the
            // parent process can compare it with the expected one.
            return Outcome{message.empty() ? kDecodesToAPicture : 0, message};
        });
        EXPECT_DECODE_CHEAP(decode);
        EXPECT_EQ(decode.outcome.text, c.message);
    }
    // Every prefix and many single-byte changes decode or fail with a decoder error,
    // never more (the sanitizer build checks the memory).
    auto endsWell = [](const std::string& bytes, int frame) -> std::string {
        // Returns "" when the load ends well, by success or by a message that starts with "Decoder
        // error: ", and otherwise the message itself as the complaint. Calling rfind with position
        // 0 tests the start of the string alone.
        CQORImg image;
        image.SetFrameIndex(frame);
        const std::string message = LoadBytes(image, bytes, qorImgFormatGif);
        return message.empty() || message.rfind("Decoder error: ", 0) == 0 ? "" : message;
    };
    // Index i stands for the first i + 1 bytes, so the lengths run from 1 to one byte short of the
    // whole file.
    const BatchCost prefixes =
        CheckInChild(static_cast<int>(good.size()) - 1, [&](int i) { return endsWell(good.substr(0, i + 1), 0); });
    EXPECT_BATCH_WELL(prefixes);
    const BatchCost changed = CheckInChild(400, [&](int i) {
        const uint32_t seed = static_cast<uint32_t>(i) + 1;
        std::string copy = good;
        const std::vector<BYTE> noise = RandomBytes(8, seed);
        // Changes up to four bytes; two of the positions may coincide. Position and value derive
        // from i alone, so a failing run can be repeated from its number.
        for (int k = 0; k < 4; ++k) copy[(noise[2 * k] * 131 + noise[2 * k + 1] * 7 + seed) % copy.size()] = static_cast<char>(noise[k]);
        // Both frames are tried, since the second one takes other paths: it is interlaced and has
        // a local table. The first complaint found is returned.
        const std::string first = endsWell(copy, 0);
        return first.empty() ? endsWell(copy, 1) : first;
    });
    EXPECT_BATCH_WELL(changed);
}

// ---- Encoding ---------------------------------------------------------------------------

TEST(GifEncoder, SavedFilesDecodeToTheSamePixels) {
    const bool haveConvert = HaveTool("convert");
    const bool haveGifsicle = HaveTool("gifsicle");
    TempFolder folder;
    for (int coder : {0, 1, 2}) {
        for (int bits : {1, 8}) {
            for (auto [width, height] : {std::pair{1, 1}, std::pair{37, 23}, std::pair{300, 170}}) {
                CQORImg image;
                // The sizes reach different edges. At 1 bit, 37 pixels end inside a byte. At 8
                // bits, 300 x 170 starts with 85 rows of noise, 25500 pixels, far more than the
                // 4096 entries a GIF code table can hold, so the data goes on past a full table.
                MakeIndexedImage(image, width, height, bits, static_cast<uint32_t>(width + bits));
                image.SetGifEncodingMethod(coder);
                const std::string name = "coder " + std::to_string(coder) + ", " + std::to_string(bits) + " bit, " +
                                         std::to_string(width) + " x " + std::to_string(height);
                const std::string bytes = SaveBytes(image, qorImgFormatGif);
                CQORImg loaded;
                ASSERT_EQ(LoadBytes(loaded, bytes, qorImgFormatGif), "") << name;
                // Colours are compared, not indexes, so the palette is tested along with the
                // pixels.
                EXPECT_EQ(RgbPixels(loaded), RgbPixels(image)) << name;

                const std::string file = folder.File("saved.gif");
                WriteFileBytes(file, bytes);
                if (haveConvert) {
                    PortableMap decoded;
                    ASSERT_TRUE(DecodeWithImageMagick(file, &decoded, folder)) << name;
                    EXPECT_EQ(decoded.pixels, RgbPixels(image)) << name;
                }
                if (haveGifsicle) {
                    EXPECT_TRUE(GifsicleAccepts(file, folder)) << name;
                }
            }
        }
    }
    if (!haveConvert || !haveGifsicle) GTEST_SKIP() << "ImageMagick or gifsicle is not installed";
}

TEST(GifEncoder, AnimationFramesDecodeFrameByFrame) {
    RegisterBuiltInCodecs();
    CQORImg frames[3];
    MakeIndexedImage(frames[0], 40, 30, 8, 1);
    MakeIndexedImage(frames[1], 17, 9, 1, 2);
    // The frames differ in size, depth and coder, so a value carried over from one frame to the
    // next would spoil the one after it. This one fits the 40 x 30 screen at its offset: 5 + 17
    // and 6 + 9.
    MakeIndexedImage(frames[2], 25, 30, 8, 3);
    frames[1].SetGifLeft(5);
    frames[1].SetGifTop(6);
    frames[1].SetGifEncodingMethod(2);
    frames[2].SetGifEncodingMethod(0);
    frames[2].SetGifDelay(250);
    frames[2].SetGifDisposal(3);
    CQORImg* list[] = {&frames[0], &frames[1], &frames[2]};
    CQORImg container;
    container.SetApplyFormatDefaults(0);
    std::vector<char> buffer(20000);
    // Starts at -1, so a save that never sets it is caught by the check below.
    int written = -1;
    container.SaveMultiPageToMemory(list, 3, buffer.data(), static_cast<int>(buffer.size()), qorImgFormatGif, &written);
    ASSERT_GT(written, 0);
    const std::string bytes(buffer.data(), static_cast<size_t>(written));
    // The last byte counted must be the trailer, which shows that written covers the file to its
    // end and no further.
    ASSERT_EQ(bytes.back(), ';');
    EXPECT_EQ(FrameCountOf(bytes), 3);
    for (int i = 0; i < 3; ++i) {
        CQORImg loaded;
        loaded.SetFrameIndex(i);
        ASSERT_EQ(LoadBytes(loaded, bytes, qorImgFormatGif), "") << i;
        EXPECT_EQ(RgbPixels(loaded), RgbPixels(frames[i])) << i;
        EXPECT_EQ(PropertyText(loaded, "LEFT"), std::to_string(frames[i].GetGifLeft()));
        EXPECT_EQ(PropertyText(loaded, "FRAMEDELAY" + std::to_string(i)), std::to_string(frames[i].GetGifDelay()));
        EXPECT_EQ(PropertyText(loaded, "DISPOSALMETHOD" + std::to_string(i)), std::to_string(frames[i].GetGifDisposal()));
    }
    if (!HaveTool("convert") || !HaveTool("gifsicle")) GTEST_SKIP() << "ImageMagick or gifsicle is not installed";
    TempFolder folder;
    const std::string file = folder.File("animation.gif");
    WriteFileBytes(file, bytes);
    EXPECT_TRUE(GifsicleAccepts(file, folder));
    for (int i = 0; i < 3; ++i) {
        PortableMap decoded;
        ASSERT_TRUE(DecodeWithImageMagick(file + "[" + std::to_string(i) + "]", &decoded, folder));
        EXPECT_EQ(decoded.pixels, RgbPixels(frames[i])) << i;
    }
}

TEST(GifEncoder, BlocksFollowTheSettings) {
    CQORImg image;
    ASSERT_TRUE(image.Create(2, 2, 1));
    image.GetPalette().SetEntry(0, RGBQUAD{3, 2, 1, 0});
    image.GetPalette().SetEntry(1, RGBQUAD{6, 5, 4, 0});
    // The rows hold the pixels 1 0 and 1 1. They become the codes 1, 0, 1, 1 between the clear
    // code 4 and the end code 5, since the code size is 2 even for a 1-bit image.
    image.GetLine(0)[0] = 0x80;
    image.GetLine(1)[0] = 0xC0;
    image.SetGifEncodingMethod(0);
    image.SetGifTransparentIndex(1);
    image.SetGifDelay(0x1234);
    image.SetGifDisposal(2);
    // The value does not fit 16 bits; the low half is what gets written, so the descriptor holds
    // 7.
    image.SetGifLeft(0x10007);
    // The three texts cover the edges: the empty one writes no block, the short one a block of 2
    // bytes, and the one of 300 characters is cut to the 255 that a single sub-block can hold.
    image.GetGifComments() = {"", "hi", std::string(300, 'x')};
    image.SetGifLoopCount(0);  // a single image never gets a loop extension
    // The literals carry explicit lengths because they contain zero bytes, where a plain C string
    // would end. In the control block, 0x09 is disposal 2 shifted up by two bits plus the
    // transparency bit, and the delay 0x1234 appears low byte first as 34 12.
    const std::string expected = std::string("GIF89a\x02\x00\x02\x00\x80\x00\x00", 13) + "\x01\x02\x03\x04\x05\x06" +
                                 std::string("\x21\xF9\x04\x09\x34\x12\x01\x00", 8) + std::string("\x21\xFE\x02hi\x00", 6) +
                                 std::string("\x21\xFE\xFF", 3) + std::string(255, 'x') + std::string(1, '\0') +
                                 std::string("\x2C\x07\x00\x00\x00\x02\x00\x02\x00\x00", 10) +
                                 // codes 4, 1, 0, 1 at 3 bits, 1 and 5 at 4 bits
                                 std::string("\x02\x03\x0C\x12\x05\x00;", 7);
    EXPECT_EQ(SaveBytes(image, qorImgFormatGif), expected);
}

TEST(GifEncoder, LoopExtensionAndLocalTablesOfAnimations) {
    RegisterBuiltInCodecs();
    // The block stores one less than the loop count: 5 is written as 4, and 0 wraps to FF FF. A
    // count of 1 writes no block at all.
    const std::string netscape("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
    struct Case {
        int loop;
        int localTables;
        std::string loopBlock;
        bool localTable;
    } cases[] = {
        {0, 1, netscape + std::string("\xFF\xFF\x00", 3), true},
        {5, 0, netscape + std::string("\x04\x00\x00", 3), false},
        {1, 1, "", true},
    };
    for (const Case& c : cases) {
        CQORImg first, second;
        MakeIndexedImage(first, 3, 2, 8, 1);
        MakeIndexedImage(second, 3, 2, 8, 2);
        first.SetGifLoopCount(c.loop);
        // The loop count is set on the first image and the local table on the second: the file
        // loops as its first frame says, while the choice of a table is made for the frame itself.
        second.SetGifLocalColorTables(c.localTables);
        CQORImg* list[] = {&first, &second};
        CQORImg container;
        container.SetApplyFormatDefaults(0);
        std::vector<char> buffer(10000);
        int written = 0;
        container.SaveMultiPageToMemory(list, 2, buffer.data(), static_cast<int>(buffer.size()), qorImgFormatGif, &written);
        const std::string bytes(buffer.data(), static_cast<size_t>(written));
        // One byte more than the loop block is compared. It must be the 0x21 of the next
        // extension, which proves that the block ends there or, for a count of 1, was never
        // written.
        EXPECT_EQ(bytes.substr(13 + 768, c.loopBlock.size() + 1), c.loopBlock + "\x21") << c.loop;
        // Both frames are 3 x 2 at position 0, 0 and so have the same descriptor; the search from
        // the end finds the second. The pattern covers 9 bytes, so the packed byte is at 9: 0x87
        // announces a local table of 256 entries, 0x00 none.
        const size_t second_descriptor = bytes.rfind(std::string("\x2C\x00\x00\x00\x00\x03\x00\x02\x00", 9));
        ASSERT_NE(second_descriptor, std::string::npos);
        EXPECT_EQ(static_cast<BYTE>(bytes[second_descriptor + 9]), c.localTable ? 0x87 : 0x00);
        if (c.localTable) {
            EXPECT_EQ(bytes[second_descriptor + 10 + 768], '\x08');
        }
        CQORImg loaded;
        loaded.SetFrameIndex(1);
        ASSERT_EQ(LoadBytes(loaded, bytes, qorImgFormatGif), "");
        // Without a local table the second frame is shown in the colours of the first, so its
        // pixels cannot match the source and are not compared.
        if (c.localTable) {
            EXPECT_EQ(RgbPixels(loaded), RgbPixels(second));
        }
    }
}

TEST(GifEncoder, ColourTablesHoldExactlyTheEntriesTheirSizeAnnounces) {
    // A 1-bit image whose palette has 256 entries (as the decoder leaves it), and an
    // 8-bit one with only 16.
    CQORImg oneBit;
    MakeIndexedImage(oneBit, 9, 3, 1, 4);
    oneBit.GetPalette().SetCount(256);
    oneBit.GetPalette().SetEntry(1, RGBQUAD{255, 255, 255, 0});
    std::string bytes = SaveBytes(oneBit, qorImgFormatGif);
    // The flag 0x80 with a size field of 0 announces two entries. The 0x21 in the comparison below
    // comes right behind their six bytes, so none of the other 254 entries was written.
    EXPECT_EQ(static_cast<BYTE>(bytes[10]), 0x80);
    EXPECT_EQ(bytes.substr(13, 7), std::string("\0\0\0\xFF\xFF\xFF\x21", 7));
    CQORImg loaded;
    ASSERT_EQ(LoadBytes(loaded, bytes, qorImgFormatGif), "");
    EXPECT_EQ(RgbPixels(loaded), RgbPixels(oneBit));

    CQORImg eightBit;
    MakeIndexedImage(eightBit, 9, 3, 8, 5);
    for (int y = 0; y < 3; ++y) {
        // Keeps the indexes within the 16 colours set below; a higher one would point past the
        // palette.
        for (int x = 0; x < 9; ++x) eightBit.GetLine(y)[x] &= 15;
    }
    RGBQUAD sixteen[16];
    for (int i = 0; i < 16; ++i) sixteen[i] = RGBQUAD{static_cast<BYTE>(i), 100, static_cast<BYTE>(200 + i), 0};
    ASSERT_TRUE(eightBit.GetPalette().SetEntries(sixteen, 16));
    bytes = SaveBytes(eightBit, qorImgFormatGif);
    EXPECT_EQ(static_cast<BYTE>(bytes[10]), 0xE7);
    // Entry 15 lies 45 bytes into the table. It was set as red 215, green 100 and blue 15, which
    // is D7 64 0F in file order.
    EXPECT_EQ(bytes.substr(13 + 45, 3), "\xD7\x64\x0F");
    // The size field 7 announces 256 entries, so the 48 bytes of real colours have to be filled up
    // with zeros to 768. A shorter table would make a reader take the following blocks for
    // colours.
    EXPECT_EQ(bytes.substr(13 + 48, 768 - 48), std::string(768 - 48, '\0'));
    EXPECT_EQ(bytes[13 + 768], '\x21');
    ASSERT_EQ(LoadBytes(loaded, bytes, qorImgFormatGif), "");
    EXPECT_EQ(RgbPixels(loaded), RgbPixels(eightBit));
}

TEST(GifEncoder, RefusesWhatAGifCannotHold) {
    RegisterBuiltInCodecs();
    CQORImg deep;
    ASSERT_TRUE(deep.Create(4, 4, 24));
    CQORImg empty;
    CQORImg wide;
    // 65536 is the first width that the 16-bit size fields cannot hold; cut to 16 bits it would
    // read as 0.
    ASSERT_TRUE(wide.Create(65536, 1, 8));
    struct Case {
        const char* name;
        CQORImg* image;
        const char* message;
    } cases[] = {
        {"24 bits", &deep, "Encoder error: Encoding GIF: Illegal bpp value. Require 1bit or 8bit image to export!"},
        // The container refuses an image without pixels before the encoder runs.
        {"no pixels", &empty, "Error saving to memory!; No imagedata available"},
        {"65536 wide", &wide, "Encoder error: Encoding GIF: Image is larger than 65535 pixels!"},
    };
    for (const Case& c : cases) {
        EXPECT_THAT(MessageOf([&] { SaveBytes(*c.image, qorImgFormatGif); }), StartsWith(c.message)) << c.name;
    }

    CQORImg good;
    MakeIndexedImage(good, 4, 4, 8, 1);
    CQORImg container;
    container.SetApplyFormatDefaults(0);
    std::vector<char> buffer(4000);
    // The value 77 is a mark. After the refused saves it has to be unchanged, even where a good
    // frame came before the bad one.
    int written = 77;
    auto saveFrames = [&](CQORImg** list, int count) {
        return MessageOf([&] {
            container.SaveMultiPageToMemory(list, count, buffer.data(), static_cast<int>(buffer.size()), qorImgFormatGif,
                                            &written);
        });
    };
    CQORImg* withNull[] = {&good, nullptr};
    CQORImg* withDeep[] = {&good, &deep};
    CQORImg* first[] = {nullptr};
    EXPECT_EQ(saveFrames(withNull, 2), "Error saving multipage image to memory!; No imagedata available");
    EXPECT_THAT(saveFrames(withDeep, 2), StartsWith("Encoder error: Encoding GIF: Illegal bpp value."));
    EXPECT_EQ(saveFrames(first, 1), "Error saving multipage image to memory!; No imagedata available");
    // The list is not empty here, but its count is 0. The container's own check for missing images
    // does not catch this, so the message is an encoder error.
    EXPECT_THAT(saveFrames(withNull, 0), StartsWith("Encoder error: no imagedata provided!"));
    EXPECT_EQ(written, 77);
    // The encoder keeps its own refusals for callers that reach it directly.
    const CCodecEntryPoints& gif = CCodecTable::Get(qorImgFormatGif);
    CDataSource direct;
    // A growable buffer has no fixed capacity, so the errors below cannot come from a target that
    // is full.
    direct.OpenGrowableBuffer();
    EXPECT_THAT(MessageOf([&] { gif.encode(empty, direct, &written); }),
                StartsWith("Encoder error: Encoding GIF: No imagedata provided!"));
    EXPECT_THAT(MessageOf([&] { gif.encodeMulti(container, withNull, 2, direct, 0, &written); }),
                StartsWith("Encoder error: Encoding GIF: No imagedata provided!"));
    // A null image in first place gives another text than one further back in the list, so the two
    // cases are checked apart.
    EXPECT_THAT(MessageOf([&] { gif.encodeMulti(container, first, 1, direct, 0, &written); }),
                StartsWith("Encoder error: no imagedata provided!"));

    // A target too small for the file: refused in words that name the block,
    // never a short file.
    const int size = static_cast<int>(SaveBytes(good, qorImgFormatGif).size());
    // (A memory target never uses its last byte.)
    for (int capacity : {5, 14, 800, size}) {
        // The capacities stop the encoder in different blocks: 5 inside the signature, 14 one byte
        // into the colour table, 800 behind the 781 bytes of header and table. The last is exactly
        // the length of the file and still has to fail.
        std::vector<char> small(static_cast<size_t>(capacity));
        good.SetApplyFormatDefaults(0);
        const std::string message = MessageOf([&] {
            good.SaveToMemory(small.data(), capacity, qorImgFormatGif, &written);
        });
        EXPECT_EQ(message, "Error saving to memory! The block of " + std::to_string(capacity) +
                               " bytes is too small for the picture.; ")
            << capacity;
    }
}
