// Damaged TIFF files: cut at several points, directory fields set to 0, -1 and
// huge values, offsets past the end, and seeded random mutations of files of each
// layout. Each ends in the decoders' error or a defined picture, never in a crash,
// a hang or a huge allocation: each runs in a child process held to about a second
// and 100 MB (run under the sanitizers too).

#include <gtest/gtest.h>

#include <random>

#include "codecs/tests/decode_outcome_table.h"
#include "codecs/tests/tiff_test_support.h"
#include "codecs/tiff/tiff_decoder.h"
#include "codecs/tiff/tiff_tile_decoder.h"

using namespace QOR;
using namespace QOR::CodecTest;

namespace {

// Builds broken TIFF files in memory and decodes each in a child process, so that a crash or
// runaway allocation is reported as a failure without ending the test program. The first test
// sends a table of hand-made files through ExpectEither, which checks the plain decoder against
// the expected result and then runs the region decoder and the probe on the same bytes. The second
// mutates intact originals of several layouts and accepts either a picture or a recognised error.
// Both expectations below are negative to stay apart from the real error codes in the table, such
// as 0, 6 and 7.
constexpr int kDecodes = -1;
constexpr int kFails = -2;  // any of the decoders' errors

// A small file through our encoder.
std::string Encoded(int bits, int compression, int width = 21, int height = 13) {
    CQORImg image;
    if (bits == 24) {
        // The seeds here and below are fixed, so a given depth, compression and size give the same
        // input on every run.
        FillFromMap(image, PhotoLike(width, height, 31));
    } else {
        // An ASSERT_ macro would not compile here: it returns without a value, and this function
        // returns a string.
        EXPECT_TRUE(image.Create(width, height, bits));
        // The byte count can only be asked for after Create; it covers the whole pixel buffer,
        // which the copy then fills completely.
        const std::vector<BYTE> bytes = RandomBytes(static_cast<size_t>(image.GetImageSizeInBytes()), 32);
        std::copy(bytes.begin(), bytes.end(), image.GetImageMemory());
        image.CreateDefaultPalette();
    }
    return SaveTiff(image, compression);
}

// The decoders' errors: "Decoder error: ...", the end-of-data error, or libtiff's
// refusal to open (its text and ";", code 0).
bool IsDecoderError(const Outcome& outcome) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The empty check further on must come before back(), which is undefined on an empty string.
    return outcome.text.rfind("Decoder error: ", 0) == 0 || outcome.text == "End of file reached while decoding.\n" ||
           (outcome.code == 0 && !outcome.text.empty() && outcome.text.back() == ';');
}

// Both decoders on bytes (the region decoder on a rectangle inside and outside),
// each in a child process and held to the bound.
void ExpectEither(const std::string& bytes, int code, const std::string& text) {
    // Only the plain decoder is held to the table's code and text; its outcome comes back from the
    // child along with the cost.
    const ChildDecode decode = DecodeInChild([&](CQORImg& image) { return DecodeWith<CTIFFDecoder>(bytes, image); });
    EXPECT_DECODE_CHEAP(decode);
    const Outcome& outcome = decode.outcome;
    if (code == kDecodes) {
        EXPECT_TRUE(outcome.Succeeded()) << outcome.text;
    } else {
        EXPECT_FALSE(outcome.Succeeded());
        EXPECT_TRUE(IsDecoderError(outcome)) << outcome.text;
        // With kFails any recognised error will do; a code of 0 or above must match exactly.
        if (code != kFails) {
            EXPECT_EQ(outcome.code, code) << outcome.text;
        }
        // An empty expected text means that the wording is not checked, not that the message must
        // be empty.
        if (!text.empty()) {
            EXPECT_EQ(outcome.text, text);
        }
    }
    // A batch of one: the callback returns an empty string when the item is in order and a
    // description of the problem otherwise.
    const BatchCost others = CheckInChild(1, [&](int) -> std::string {
        CQORImg region;
        // The negative start and the 40 both lie outside a picture of 8 by 4, so clipping is
        // exercised as well as the damaged data.
        region.SetTiffRegion({-3, 2, 9, 40});
        const Outcome regional = DecodeWith<CTIFFTileDecoder>(bytes, region);
        // The probe's result is not compared with anything; it runs here so that a crash or its
        // cost counts against the batch.
        ProbeWith<CTIFFDecoder>(bytes);
        // Either ending is accepted whatever the table's code says, since that code describes the
        // plain decoder.
        return regional.Succeeded() || IsDecoderError(regional) ? "" : "region: " + regional.text;
    });
    EXPECT_BATCH_WELL(others);
}

}  // namespace

TEST(DamagedTiff, EndsInTheDecodersErrorOrADefinedPicture) {
    // 8 x 4 pixels of one byte make 32 bytes of data. After the 8-byte header the directory
    // therefore starts at byte 40, which the self-pointing case below relies on.
    const std::string grey = SimpleTiff(8, 4, 8, 1, 1, 1, std::string(32, '\x20'));
    // Our encoder writes the directory last, so shortening this file or the next one also removes
    // at least part of the directory that the header points to.
    const std::string lzw = Encoded(24, 5);
    const std::string bilevel = Encoded(1, 4);
    // A code is kDecodes, kFails or an exact error code. Header bytes holding a NUL need an
    // explicit length, as in the big-endian case, or the string would end at the NUL.
    const struct {
        const char* name;
        std::string bytes;
        int code;
        std::string text;
    } cases[] = {
        {"empty", "", 0, ""},
        {"header only", grey.substr(0, 8), 0, ""},
        {"header without a directory (offset 0)", "II" + Le16(42) + Le32(0), 0,
         "The TIFF file holds no image: its header's first directory offset is 0;"},
        {"big-endian header without a directory", std::string("MM\0*", 4) + std::string(4, '\0'), 0,
         "The TIFF file holds no image: its header's first directory offset is 0;"},
        {"not a TIFF", "GIF89a" + grey, 0, ""},
        {"directory past the end", grey.substr(0, 4) + Le32(100000) + grey.substr(8), 0, ""},
        {"cut in the directory", grey.substr(0, grey.size() - 30), kFails, ""},
        {"cut LZW data", lzw.substr(0, lzw.size() / 3), kFails, ""},
        {"cut fax data", bilevel.substr(0, bilevel.size() / 2), kFails, ""},
        {"strip past the end", SimpleTiff(8, 4, 8, 1, 1, 1, "", {TiffLong(273, 90000), TiffLong(279, 32)}), 7, ""},
        {"strip longer than the file", SimpleTiff(8, 4, 8, 1, 1, 1, std::string(8, 'x'), {TiffLong(279, 0x7FFFFFFF)}),
         kDecodes, ""},
        {"width 0", SimpleTiff(0, 4, 8, 1, 1, 1, std::string(32, 'x')), kFails, ""},
        {"height 0", SimpleTiff(8, 0, 8, 1, 1, 1, std::string(32, 'x')), kFails, ""},
        {"width -1", SimpleTiff(0xFFFFFFFFu, 4, 8, 1, 1, 1, std::string(32, 'x')), kFails, ""},
        {"0 bits per sample", SimpleTiff(8, 4, 0, 1, 1, 1, std::string(32, 'x')), kFails, ""},
        {"33 bits per sample", SimpleTiff(8, 4, 33, 1, 1, 1, std::string(32, 'x')), kFails, ""},
        {"0 samples per pixel", SimpleTiff(8, 4, 8, 0, 1, 1, std::string(32, 'x')), kFails, ""},
        {"65535 samples per pixel", SimpleTiff(8, 4, 8, 1, 2, 1, std::string(32, 'x'), {TiffShort(277, 65535)}), kFails, ""},
        {"palette without a colour map", SimpleTiff(8, 4, 8, 1, 3, 1, std::string(32, 'x')), kDecodes, ""},
        {"unknown compression", SimpleTiff(8, 4, 8, 1, 1, 12345, std::string(32, 'x')), kFails, ""},
        {"unknown photometric", SimpleTiff(4, 4, 8, 3, 77, 1, std::string(48, 'x')), kFails, ""},
        {"rows per strip 0", SimpleTiff(8, 4, 8, 1, 1, 1, std::string(32, 'x'), {TiffLong(278, 0)}), kFails, ""},
        {"strip counts disagree", SimpleTiff(8, 4, 8, 1, 1, 1, std::string(32, 'x'),
                                             {TiffLong(278, 1), TiffLongs(279, {8, 8})}),
         kDecodes, ""},
        {"old-style JPEG pointing past the end", SimpleTiff(8, 8, 8, 3, 6, 6, std::string(32, 'x'),
                                                            {TiffLong(513, 1000000)}),
         kFails, ""},
        {"old-style JPEG pointing at garbage", SimpleTiff(8, 8, 8, 3, 6, 6, std::string(32, 'x'), {TiffLong(513, 8)}),
         6, ""},
        {"CMYK and alpha in planes, one strip for five planes",
         SimpleTiff(8, 4, 8, 5, 5, 1, std::string(32, 'x'), {TiffShort(284, 2), TiffShorts(338, {2})}), kFails, ""},
        {"CMYK and alpha in planes of 65536-pixel tiles over a few bytes",
         TiffFile({TiffLong(256, 40), TiffLong(257, 30), TiffShorts(258, {8, 8, 8, 8, 8}), TiffShort(259, 8),
                   TiffShort(262, 5), TiffShort(277, 5), TiffShort(284, 2), TiffLong(322, 65536), TiffLong(323, 65536),
                   TiffLongs(324, {8, 8, 8, 8, 8}), TiffLongs(325, {16, 16, 16, 16, 16}), TiffShorts(338, {2})},
                  std::string(16, 'x')),
         kFails, ""},
        {"directory pointing at itself", [] {
             std::string loop = SimpleTiff(8, 4, 8, 1, 1, 1, std::string(32, '\x20'));
             // The directory's "next" offset names the directory again.
             const uint32_t ifd = 8 + 32;
             // The entry count is a little-endian 16-bit number; its low byte is enough for a
             // directory of fewer than 256 entries.
             const uint32_t count = static_cast<unsigned char>(loop[ifd]);
             // The next offset follows the 2-byte count and the 12-byte entries: with 10 entries
             // it would be at 40 + 2 + 120 = 162. Replacing four bytes by four leaves every other
             // offset valid.
             loop.replace(ifd + 2 + 12 * count, 4, Le32(ifd));
             return loop;
         }(),
         kDecodes, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectEither(c.bytes, c.code, c.text);
    }
}

TEST(DamagedTiff, RandomMutationsNeverCrash) {
    const std::string tiled = [] {
        // Tiles come from libtiff itself.
        TempFolder folder;
        const std::string path = folder.File("tiled.tif");
        TIFF* tiff = TIFFOpen(path.c_str(), "w");
        // The empty string is caught by the ASSERT_FALSE in the loop below, as a lambda that
        // returns a string cannot use ASSERT_ itself.
        if (tiff == nullptr) return std::string();
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 40);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 40);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
        std::vector<BYTE> tile = RandomBytes(16 * 16 * 3, 33);
        // Steps of 16 over 40 pixels give 0, 16 and 32, hence nine tiles. The last row and column
        // reach to 48, but a tile is always stored whole, so the same 768-byte buffer serves for
        // all.
        for (uint32_t y = 0; y < 40; y += 16)
            for (uint32_t x = 0; x < 40; x += 16) TIFFWriteTile(tiff, tile.data(), x, y, 0, 0);
        // Closing writes the directory, so the file must not be read back before this.
        TIFFClose(tiff);
        return ReadFile(path);
    }();
    // CMYK and alpha, 8 bits in planes of tiles, 12 bits side by side in strips.
    TempFolder folder;
    const std::string cmykTiles =
        WrittenLayoutTiff({8, true, true, true, COMPRESSION_ADOBE_DEFLATE}, "", folder.File("cmyk8.tif"));
    const std::string cmykStrips = WrittenLayoutTiff({12, false, false, true, COMPRESSION_LZW}, "", folder.File("cmyk12.tif"));
    // The position in this list sets the mutation seed, 2026 for the first file and 2035 for the
    // tenth. Add new originals at the end, or the later files get other mutations.
    const std::vector<std::string> originals = {Encoded(24, 5),     Encoded(24, 7, 32, 16), Encoded(1, 4),
                                                Encoded(1, 3),      Encoded(8, 32773),      Encoded(8, 32946),
                                                Encoded(48, 1, 9, 5), tiled,                cmykTiles,
                                                cmykStrips};
    for (size_t f = 0; f < originals.size(); ++f) {
        const std::string& original = originals[f];
        ASSERT_FALSE(original.empty());
        // Our files keep the directory at the end, after the strips.
        const CMutations mutations(original, 2026 + static_cast<uint32_t>(f), 120, nullptr,
                                   CMutations::HeadersAt::kEnd);
        SCOPED_TRACE("file " + std::to_string(f));
        // The 120 must agree with the number of mutations requested above, as n is used directly
        // as their index.
        const BatchCost batch = CheckInChild(120, [&](int n) -> std::string {
            const std::string& bytes = mutations[n];
            CQORImg image;
            const Outcome outcome = DecodeWith<CTIFFDecoder>(bytes, image);
            if (!outcome.Succeeded() && !IsDecoderError(outcome)) return outcome.text;
            CQORImg region;
            region.SetTiffRegion({2, 1, 12, 7});
            const Outcome regional = DecodeWith<CTIFFTileDecoder>(bytes, region);
            // The prefix tells a failure of the region decoder from one of the plain decoder,
            // which ran first on the same bytes.
            if (!regional.Succeeded() && !IsDecoderError(regional)) return "region: " + regional.text;
            return "";
        });
        EXPECT_BATCH_WELL(batch);
    }
}
