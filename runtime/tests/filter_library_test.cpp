// Binding filter libraries through the loader, and loads and saves through them:
// the test's own libraries play complete, incomplete and careless libraries.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "codecs/builtin_codecs.h"
#include "image/qor_img.h"
#include "foundation/tests/test_helpers.h"
#include "platform/global_memory.h"
#include "platform/screen.h"
#include "platform/tests/scratch_folder.h"

using namespace QOR;

namespace {

std::string TestFilter(const char* variant) {
    return std::string(TINDRAVEL_TEST_FILTER_DIR) + "/TestFilter" + variant + ".so";
}

// Chooses how the complete test library answers its next loads.
void SetMode(int mode) {
    void* module = dlopen(TestFilter("Complete").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    auto set = reinterpret_cast<void (*)(int)>(dlsym(module, "TestFilterSetMode"));
    ASSERT_NE(set, nullptr);
    set(mode);
    dlclose(module);
}

enum {
    kNormal = 0,
    kNoPixels,
    kRefusedDepth,
    kPaletteOverstated,
    kUnendedError,
    kNoResolution,
    kPackedDib,
    kProfileOverstated,
    kProfileWithinFile
};

class FilterLibrary : public ::testing::Test {
protected:
    void SetUp() override { RegisterBuiltInCodecs(); }
    void TearDown() override {
        // The library keeps its mode while the process holds it: back to normal.
        if (void* module = dlopen(TestFilter("Complete").c_str(), RTLD_NOW | RTLD_NOLOAD)) {
            dlclose(module);
            SetMode(kNormal);
        }
    }
    // Adds the complete library and loads a file it claims by extension.
    void AddComplete() { ASSERT_EQ(image_.AddImportExportFilterDll(TestFilter("Complete").c_str(), ""), 101); }
    std::string LoadMessage(int mode) {
        SetMode(mode);
        return MessageOf([&] { image_.LoadFromFile(file_.c_str(), 0); });
    }

    ScratchFolder folder_;
    std::string file_ = folder_.Write("picture.tst", "anything");
    CQORImg image_;
};

}  // namespace

TEST_F(FilterLibrary, MissingExportsAreRefusedWithTheirNamesAndUseUpNoNumber) {
    const std::string noMem = TestFilter("NoMemDetection");
    EXPECT_EQ(MessageOf([&] { image_.AddImportExportFilterDll(noMem.c_str(), ""); }),
              "Invalid Import/Export dll '" + noMem + "'. Missing function 'IsFileFormatFromMem'!");
    const std::string jbig2 = TestFilter("Jbig2Option");
    EXPECT_EQ(MessageOf([&] { image_.AddImportExportFilterDll(jbig2.c_str(), ""); }),
              "Invalid Import/Export dll '" + jbig2 +
                  "'. Missing function 'JBIG2Settings'!Option flag JBIG2SETTINGS is set but function is not provided!");
    const std::string missing = folder_ / "NoSuchFilter.so";
    std::string message = MessageOf([&] { image_.AddImportExportFilterDll(missing.c_str(), ""); });
    EXPECT_EQ(message.rfind("Dll '" + missing + "' not found! ", 0), 0u) << message;
    EXPECT_EQ(image_.GetImportExportFilterDlls().GetCount(), 0);
    AddComplete();
    EXPECT_EQ(image_.AddImportExportFilterDll(TestFilter("Complete").c_str(), ""), 102);
}

TEST_F(FilterLibrary, OwnExtensionListIsRegisteredUnderTheLibrarysId) {
    AddComplete();
    CFileFormatProviders* registry = image_.GetFileFormatProviders();
    for (const char* key : {"TST", "TSX"}) {
        CFileFormatProvider* provider = registry->GetProviderByExtension(key, 0);
        EXPECT_EQ(provider->GetFormat(), 101) << key;
        EXPECT_EQ(provider->GetLoadMode(), kProviderFilterOwn);
        EXPECT_EQ(provider->GetSaveMode(), kProviderFilterOwn);
    }
}

TEST_F(FilterLibrary, DependencyOfTheNamedFilterMustBeFound) {
    // A library whose name says it is the JPEG 2000 filter needs its dependency first.
    std::filesystem::copy_file(TestFilter("Complete"), folder_ / "QORJ2K20.DLL");
    const std::string path = folder_ / "QORJ2K20.DLL";
    EXPECT_EQ(MessageOf([&] { image_.AddImportExportFilterDll(path.c_str(), ""); }),
              "Dependency dll 'lwf_jp2.dll' not found!");
    // Found in the folder given (a copy of a library serves as the dependency).
    ScratchFolder dependencies;
    std::filesystem::copy_file(TestFilter("NoMemDetection"), dependencies / "lwf_jp2.dll");
    EXPECT_EQ(image_.AddImportExportFilterDll(path.c_str(), dependencies.Path().c_str()), 101);
}

TEST_F(FilterLibrary, LoadsThroughTheLibraryWithItsResolution) {
    AddComplete();
    SetMode(kNormal);
    image_.LoadFromFile(file_.c_str(), 0);
    ASSERT_EQ(image_.GetWidth(), 2);
    ASSERT_EQ(image_.GetBitsPerPixel(), 24);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(image_.GetImageMemory()[i], i * 20);
    EXPECT_EQ(image_.GetDpiX(), 150);
    EXPECT_EQ(image_.GetFileName(), file_);

    SetMode(kNoResolution);
    image_.LoadFromFile(file_.c_str(), 0);
    EXPECT_EQ(image_.GetDpiX(), Platform::GetScreenLogPixelsX());
    EXPECT_EQ(image_.GetDpiY(), Platform::GetScreenLogPixelsY());
}

TEST_F(FilterLibrary, CarelessAnswersFailCleanlyAndFreeEveryBlock) {
    AddComplete();
    const size_t blocks = Platform::GlobalBlockCount();
    struct Case {
        int mode;
        std::string message;
    } cases[] = {
        {kNoPixels, "Error loading the file!; Error loading image!"},
        // The image refuses a 9-bit code: its own message, both blocks freed, the
        // image left empty rather than half made.
        {kRefusedDepth, "(any)"},
        // An error text without an end is cut at the buffer's last byte.
        {kUnendedError, "Error loading the file!; " + std::string(kFilterErrorBufferSize - 1, 'x')},
    };
    for (const Case& c : cases) {
        image_.Create(3, 3, 24);
        std::string message = LoadMessage(c.mode);
        if (c.message != "(any)") {
            EXPECT_EQ(message, c.message) << c.mode;
        }
        EXPECT_NE(message, "(no exception)") << c.mode;
        EXPECT_EQ(image_.IsValid(), 0) << c.mode;
        image_.Clear();
        EXPECT_EQ(Platform::GlobalBlockCount(), blocks) << c.mode;
    }
}

TEST_F(FilterLibrary, PaletteIsReadNoFurtherThanItsBlock) {
    AddComplete();
    SetMode(kPaletteOverstated);
    image_.LoadFromFile(file_.c_str(), 0);
    ASSERT_EQ(image_.GetBitsPerPixel(), 8);
    RGBQUAD entry;
    image_.GetPalette().GetEntry(1, entry);
    EXPECT_EQ(entry.rgbBlue, 40);
    EXPECT_EQ(entry.rgbRed, 60);
    image_.GetPalette().GetEntry(2, entry);
    EXPECT_EQ(entry.rgbBlue, 0);  // beyond the two entries the block held
}

// A profile the library hands back is read only when it is no larger than the file
// (here 8 bytes), and then kept as a decoder keeps one: these four bytes name no
// colour space, so the decoders' warning leaves them out.
TEST_F(FilterLibrary, LoadedProfileIsReadNoFurtherThanTheFile) {
    AddComplete();
    struct Case {
        int mode;
        const char* warning;
    } cases[] = {{kNormal, "(none)"},
                 {kProfileOverstated, "(none)"},
                 {kProfileWithinFile,
                  "Warning in ICC profile: the embedded profile does not describe the picture's RGB pixels; profile "
                  "left out;\n"}};
    for (const Case& c : cases) {
        SetMode(c.mode);
        image_.LoadFromFile(file_.c_str(), 0);
        ASSERT_EQ(image_.GetBitsPerPixel(), 24) << c.mode;
        EXPECT_FALSE(image_.GetProperties().Contains("ICCPROFILE")) << c.mode;
        const bool warned = image_.GetProperties().Contains("WARNING0");
        EXPECT_EQ(warned ? image_.GetProperties().Get("WARNING0").AsString() : std::string("(none)"), c.warning)
            << c.mode;
    }
}

TEST_F(FilterLibrary, PackedDibAnswerIsDecodedAsABitmap) {
    AddComplete();
    SetMode(kPackedDib);
    const size_t blocks = Platform::GlobalBlockCount();
    image_.LoadFromFile(file_.c_str(), 0);
    ASSERT_EQ(image_.GetWidth(), 2);
    ASSERT_EQ(image_.GetBitsPerPixel(), 24);
    // Bottom-up BGR rows become top-down RGB.
    const BYTE expected[12] = {9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(image_.GetImageMemory()[i], expected[i]) << i;
    image_.Clear();
    EXPECT_EQ(Platform::GlobalBlockCount(), blocks);
}

TEST_F(FilterLibrary, FailedSavesCarryTheLibrarysTextAndLeaveNoFile) {
    AddComplete();
    image_.Create(2, 2, 24);
    const std::string target = folder_ / "out.tst";
    std::string cut(kFilterErrorBufferSize - 1, 's');
    EXPECT_EQ(MessageOf([&] { image_.SaveToFile(target.c_str(), 101, nullptr); }), "Error saving to file!; " + cut);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.Path()), {}), 1);  // only picture.tst
    char buffer[64];
    EXPECT_EQ(MessageOf([&] { image_.SaveToMemory(buffer, sizeof buffer, 101, nullptr); }),
              "Error saving to memory!; " + cut);
}
