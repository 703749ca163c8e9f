#include "runtime/magick_filter/magick_filter.h"

#include <dlfcn.h>

#include <filesystem>

#include "codecs/png_encoder.h"
#include "codecs/tests/png_test_support.h"
#include "image/img_transparency.h"
#include "platform/tests/cost_in_child.h"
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

    ProgramFolderOnLibraryPath path_;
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

// A file with an alpha channel comes through the library as 32 bits of red, green,
// blue and alpha: the alpha is declared, so a fully transparent picture stays so
// (a fourth byte of 0 everywhere is no alpha only where nothing declares one), and
// a graded one keeps its levels, as ImageMagick reads them.
TEST_F(MagickFilter, DeclaredAlphaIsKeptAllZerosIncluded) {
    for (const char* fill : {"rgba(255,0,0,0)", "rgba(10,200,30,0.4)"}) {
        SCOPED_TRACE(fill);
        const std::string file = folder_.File("alpha.sgi");
        ASSERT_TRUE(RunCommand(std::string("convert -size 5x3 xc:'") + fill + "' " + file + " 2>/dev/null"));
        const std::vector<BYTE> theirs = ImageMagickRgba(file);
        ASSERT_EQ(theirs.size(), 60u);
        image_.LoadFromFile(file.c_str(), 0);
        ASSERT_EQ(image_.GetBitsPerPixel(), 32);
        std::vector<BYTE> alpha;
        ASSERT_TRUE(AlphaPlaneOf(image_, alpha)) << "loaded opaque";
        for (int i = 0; i < 15; ++i) EXPECT_EQ(alpha[i], theirs[4 * i + 3]) << i;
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

// The id AddImportExportFilterDll answers saves the format of the list that the
// file name's extension names, the same bytes as a save with the list's own id;
// an extension that names no format the library saves is refused and writes nothing.
TEST_F(MagickFilter, TheAnsweredIdSavesByTheFileNamesExtension) {
    const PortableMap map = PhotoLike(19, 13, 5);
    for (const ListedFormat& f : kFormats) {
        FillFromMap(image_, map);
        const std::string byList = folder_.File(std::string("list.") + f.extension);
        const std::string byAnswer = folder_.File(std::string("answer.") + f.extension);
        image_.SaveToFile(byList.c_str(), f.id, nullptr);
        const std::string message = MessageOf([&] { image_.SaveToFile(byAnswer.c_str(), 101, nullptr); });
        if (f.byExtension) {
            EXPECT_EQ(message, "(no exception)") << f.extension;
            EXPECT_EQ(ReadFileBytes(byAnswer), ReadFileBytes(byList)) << f.extension;
        } else {
            EXPECT_EQ(message, "Error saving the image! No format provider found.") << f.extension;
            EXPECT_FALSE(std::filesystem::exists(byAnswer)) << f.extension;
        }
    }
    for (const char* name : {"answer.png", "answer.emf", "answer"}) {
        const std::string file = folder_.File(name);
        EXPECT_EQ(MessageOf([&] { image_.SaveToFile(file.c_str(), 101, nullptr); }),
                  "Error saving the image! No format provider found.") << name;
        EXPECT_FALSE(std::filesystem::exists(file)) << name;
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

// With the library bound, a load of format 0 from memory asks it first: its claim
// stands for the format it recognised (the built-in PNG decoder's for a PNG, its own
// provider of the external list for SGI), never for the library's id, which has no
// provider.
TEST_F(MagickFilter, ContentDetectionGivesTheFormatTheLibraryRecognised) {
    const PortableMap map = PhotoLike(13, 9, 21);
    FillFromMap(image_, map);
    image_.SetApplyFormatDefaults(0);
    std::string png;
    EncodeWith<CPNGEncoder>(image_, &png);
    const std::string source = folder_.File("in.ppm"), sgiFile = folder_.File("made.sgi");
    ASSERT_TRUE(WritePortableMap(source, map));
    ASSERT_TRUE(RunCommand("convert " + source + " " + sgiFile + " 2>/dev/null"));
    const std::string sgi = ReadFile(sgiFile);
    for (const std::string* bytes : std::vector<const std::string*>{&png, &sgi}) {
        image_.Create(2, 2, 24);
        qorImgFormat format = 0;
        image_.DetectFileFormatOfMemory(bytes->data(), static_cast<int>(bytes->size()), &format);
        EXPECT_EQ(format, bytes == &png ? 6 : 77);
        EXPECT_EQ(MessageOf([&] { image_.LoadFromMemory(bytes->data(), static_cast<int>(bytes->size()), 0); }),
                  "(no exception)");
        EXPECT_EQ(PixelsOf(image_), map.pixels);
    }
}

namespace {

// ImageMagick's resource kinds, in the order of its ResourceType.
enum MagickResource { kMapResource = 4, kMemoryResource = 5, kTimeResource = 7 };
constexpr uint64_t kMagickResourceInfinity = ~uint64_t{0} >> 1;

// A resource limit as the ImageMagick loaded with the library holds it; 0 when
// that library cannot be found in the process.
uint64_t MagickLimit(MagickResource resource) {
    void* core = dlopen("libMagickCore-6.Q16.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (core == nullptr) return 0;
    auto get = reinterpret_cast<uint64_t (*)(int)>(dlsym(core, "GetMagickResourceLimit"));
    const uint64_t limit = get != nullptr ? get(resource) : 0;
    dlclose(core);
    return limit;
}

// An MNG of frames frames of width x height: ImageMagick writes two, the second is
// repeated.
std::string ManyFrameMng(const TempFolder& folder, int width, int height, int frames) {
    const std::string file = folder.File("two.mng");
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (!RunCommand("convert -size " + size + " xc:red xc:blue -depth 8 " + file + " 2>/dev/null")) return "";
    const std::string two = ReadFile(file);
    std::vector<size_t> headers;
    size_t end = 0;
    for (const PngChunk& chunk : PngChunks(two)) {
        if (chunk.type == "IHDR") headers.push_back(chunk.offset);
        if (chunk.type == "MEND") end = chunk.offset;
    }
    if (headers.size() != 2 || end == 0) return "";
    std::string many = two.substr(0, end);
    for (int i = 2; i < frames; ++i) many += two.substr(headers[1], end - headers[1]);
    return many + two.substr(end);
}

}  // namespace

// ImageMagick's pixel caches take at most 256 MB of memory: none are mapped files on
// top. And it has no time limit: its clock runs from its first picture in the
// process, and when it runs out it ends the whole process, not the call.
TEST_F(MagickFilter, ImageMagickKeepsToItsMemoryAndHasNoClockThatEndsTheProcess) {
    const std::string file = folder_.File("small.sgi"), source = folder_.File("in.ppm");
    ASSERT_TRUE(WritePortableMap(source, PhotoLike(4, 4, 22)));
    ASSERT_TRUE(RunCommand("convert " + source + " " + file + " 2>/dev/null"));
    image_.LoadFromFile(file.c_str(), 0);
    if (MagickLimit(kMemoryResource) == 0) GTEST_SKIP() << "ImageMagick's core library is not found by its name";
    EXPECT_EQ(MagickLimit(kMemoryResource), uint64_t{256} << 20);
    EXPECT_EQ(MagickLimit(kMapResource), 0u);
    EXPECT_EQ(MagickLimit(kTimeResource), kMagickResourceInfinity);
}

// Only the first frame of a file is read: an MNG of 90 frames of 800 x 800 (a few
// tens of kilobytes) costs seconds and some 450 MB when every frame is decoded. Loaded in a child process, whose time and peak memory are measured,
// from memory (detection included) and from a file.
TEST_F(MagickFilter, OnlyTheFirstFrameOfAnAnimationIsRead) {
    const std::string mng = ManyFrameMng(folder_, 800, 800, 90);
    ASSERT_FALSE(mng.empty());
    EXPECT_LT(mng.size(), 100000u);
    const std::string file = folder_.File("many.mng");
    WriteFile(file, mng);
    for (const bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile ? "from a file" : "from memory");
        const Testing::ChildCost cost = Testing::CostInChildWithin(
            [&](Testing::ChildReport& report) {
                report.SetText(MessageOf([&] {
                    if (fromFile) {
                        image_.LoadFromFile(file.c_str(), 0);
                    } else {
                        image_.LoadFromMemory(mng.data(), static_cast<int>(mng.size()), 0);
                    }
                }));
                report.values[0] = image_.GetWidth();
                report.values[1] = image_.GetWidth() > 0 ? image_.GetLine(0)[0] : -1;
            }, 1.0, 100,
            std::chrono::seconds(60), 4096);
        EXPECT_CHEAP(cost, 1.0, 100);
        EXPECT_EQ(cost.report.text, std::string("(no exception)")) << cost.Describe();
        EXPECT_EQ(cost.report.values[0], 800);
        EXPECT_EQ(cost.report.values[1], 255);  // red
    }
}
