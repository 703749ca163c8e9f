#include "runtime/magick_filter/magick_filter.h"

#include "runtime/tests/filter_test_support.h"

using namespace QOR;
using namespace QOR::CodecTest;
using namespace QOR::FilterTest;

namespace {

class MagickFilter : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
        RegisterBuiltInCodecs();
        ASSERT_EQ(image_.AddImportExportFilterDll(kMagickFilterDllName, ""), 101);
    }

    ProgramFolderOnPath path_;
    TempFolder folder_;
    CQORImg image_;
};

// The formats of the external list the tests cover: extension, format id, whether
// the extension finds it (XPM's row shares XCF's id, so its keys are not registered).
struct ListedFormat {
    const char* extension;
    int id;
    bool byExtension;
};
const ListedFormat kFormats[] = {{"sgi", 77, true}, {"ras", 78, true}, {"xpm", 89, false}, {"xwd", 90, true}};

}  // namespace

TEST_F(MagickFilter, TheExternalListLoadsThroughTheLibrary) {
    CFileFormatProviders* registry = image_.GetFileFormatProviders();
    EXPECT_EQ(registry->GetProviderByExtension("SGI", 0)->GetLoadMode(), kProviderFilterList);
    EXPECT_EQ(registry->GetProviderByExtension("EMF", 0)->GetFormat(), 28);
    EXPECT_EQ(registry->GetProviderByFormat(11, 0)->GetSaveMode(), kProviderBuiltIn);
}

TEST_F(MagickFilter, LoadsWhatImageMagickWritesToItsOwnPixels) {
    const PortableMap map = PhotoLike(23, 17, 11);
    const std::string source = folder_.File("in.ppm");
    ASSERT_TRUE(WritePortableMap(source, map));
    for (const ListedFormat& f : kFormats) {
        const std::string file = folder_.File(std::string("made.") + f.extension);
        ASSERT_TRUE(RunCommand("convert " + source + " " + file + " 2>/dev/null")) << f.extension;
        const std::vector<BYTE> expected = ImageMagickPixels(file, folder_);
        ASSERT_FALSE(expected.empty()) << f.extension;
        image_.LoadFromFile(file.c_str(), f.byExtension ? 0 : f.id);
        ASSERT_EQ(image_.GetWidth(), 23) << f.extension;
        ASSERT_EQ(image_.GetBitsPerPixel(), 24) << f.extension;
        EXPECT_EQ(PixelsOf(image_), expected) << f.extension;
    }
}

// Saved files read back in ImageMagick: SGI and XWD to the picture saved; SUN
// raster as the picture ImageMagick itself writes in that format; XPM, which
// ImageMagick reduces to a palette, close to it (its colour reduction starts from
// our picture, not from its own reading of a file, and may choose other colours).
TEST_F(MagickFilter, SavedFilesReadBackInImageMagick) {
    const PortableMap map = PhotoLike(21, 14, 12);
    const std::string source = folder_.File("in.ppm");
    ASSERT_TRUE(WritePortableMap(source, map));
    for (const ListedFormat& f : kFormats) {
        FillFromMap(image_, map);
        image_.SetApplyFormatDefaults(0);
        const std::string file = folder_.File(std::string("ours.") + f.extension);
        const std::string theirs = folder_.File(std::string("theirs.") + f.extension);
        int written = 0;
        image_.SaveToFile(file.c_str(), f.id, &written);
        EXPECT_GT(written, 0) << f.extension;
        ASSERT_TRUE(RunCommand("convert " + source + " " + theirs + " 2>/dev/null")) << f.extension;
        const std::vector<BYTE> decoded = ImageMagickPixels(file, folder_);
        ASSERT_FALSE(decoded.empty()) << f.extension;
        if (std::string(f.extension) == "xpm") {
            EXPECT_LT(MeanDifference(decoded, ImageMagickPixels(theirs, folder_)), 2.0);
        } else {
            EXPECT_EQ(decoded, ImageMagickPixels(theirs, folder_)) << f.extension;
        }
        if (std::string(f.extension) == "sgi" || std::string(f.extension) == "xwd") {
            EXPECT_EQ(decoded, map.pixels) << f.extension;
        }
    }
}

TEST_F(MagickFilter, EpsLoadsWhereImageMagicksPolicyAllowsIt) {
    const std::string source = folder_.File("in.ppm"), file = folder_.File("made.eps");
    ASSERT_TRUE(WritePortableMap(source, PhotoLike(8, 8, 13)));
    if (!RunCommand("convert " + source + " " + file + " 2>/dev/null")) {
        // Debian's ImageMagick policy forbids the PostScript coders; the library
        // then reports that policy's refusal.
        std::string message = MessageOf([&] { image_.LoadFromFile(file.c_str(), 31); });
        EXPECT_EQ(message.rfind("Error loading the file!; ", 0), 0u) << message;
        GTEST_SKIP() << "ImageMagick's security policy refuses EPS on this machine";
    }
    image_.LoadFromFile(file.c_str(), 0);
    EXPECT_EQ(PixelsOf(image_), ImageMagickPixels(file, folder_));
}

TEST_F(MagickFilter, FilesAnnouncingMoreThanTheyHoldAreRefusedQuickly) {
    // SGI headers: magic 474, verbatim storage, 1 byte per channel, 3 dimensions,
    // then width, height and channels (16 bits each, big-endian), zeros after.
    auto sgi = [](int width, int height, int channels, size_t size) {
        std::string h(size, '\0');
        const int fields[] = {474, 0x0001, 3, width, height, channels};
        for (int k = 0; k < 6 && 2 * k + 1 < static_cast<int>(size); ++k) {
            h[2 * k] = static_cast<char>(fields[k] >> 8);
            h[2 * k + 1] = static_cast<char>(fields[k] & 0xFF);
        }
        return h;
    };
    const std::vector<std::string> damaged = {sgi(65535, 65535, 3, 512), sgi(60000, 20000, 4, 600), sgi(0, 0, 3, 512),
                                              sgi(64, 64, 3, 100), std::string("\x01\xDA", 2)};
    for (size_t i = 0; i < damaged.size(); ++i) {
        const std::string file = folder_.File("bad" + std::to_string(i) + ".sgi");
        WriteFile(file, damaged[i]);
        image_.Create(2, 2, 24);
        auto start = std::chrono::steady_clock::now();
        std::string message = MessageOf([&] { image_.LoadFromFile(file.c_str(), 0); });
        EXPECT_LT(std::chrono::steady_clock::now() - start, kSmallFileDecodeBudget) << i;
        EXPECT_EQ(message.rfind("Error loading the file!; ", 0), 0u) << i << ": " << message;
        EXPECT_EQ(image_.IsValid(), 0) << i;
    }
}
