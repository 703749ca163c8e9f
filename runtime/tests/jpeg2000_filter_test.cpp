#include "runtime/jpeg2000_filter/jpeg2000_filter.h"

#include <algorithm>
#include <vector>

#include "imageedit/image_edit.h"
#include "imageedit/image_edit_object.h"
#include "platform/tests/cost_in_child.h"
#include "codecs/tests/save_contents_support.h"
#include "image/img_transparency.h"
#include "runtime/tests/filter_test_support.h"
#include "pdf/tests/pdf_factories.h"

using namespace QOR;
using namespace QOR::CodecTest;
using namespace QOR::FilterTest;

namespace {

class Jpeg2000Filter : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterBuiltInCodecs();
        id_ = image_.AddImportExportFilterDll(kJpeg2000FilterDllName, "");
    }
    // The picture of a portable map file, compressed by opj_compress with options.
    std::string Compressed(const PortableMap& map, const std::string& name, const std::string& options) {
        const std::string input = folder_.File(map.kind == '5' ? "in.pgm" : "in.ppm"), output = folder_.File(name);
        EXPECT_TRUE(WritePortableMap(input, map));
        // Four resolution levels: the default six need pictures of 32 pixels a side.
        EXPECT_TRUE(
            RunCommand("opj_compress -n 4 -i " + input + " -o " + output + " " + options + " >/dev/null 2>&1"));
        return output;
    }
    // What opj_decompress makes of a file, as a portable map.
    PortableMap Decompressed(const std::string& file, char kind) {
        const std::string output = folder_.File(kind == '5' ? "out.pgm" : "out.ppm");
        EXPECT_TRUE(RunCommand("opj_decompress -i " + file + " -o " + output + " >/dev/null 2>&1"));
        // Its header carries a comment line after the magic, which the reader
        // does not take.
        std::string bytes = ReadFile(output);
        if (bytes.size() > 3 && bytes[3] == '#') bytes.erase(3, bytes.find('\n', 3) - 2);
        WriteFile(output, bytes);
        PortableMap map;
        EXPECT_TRUE(ReadPortableMap(output, &map));
        return map;
    }

    // The bytes of a save of source to target: a file name in the folder, or "JP2 in
    // memory" or "codestream in memory" (the JPEG 2000 setting that chooses which).
    std::string SavedBytes(CQORImg& source, const std::string& target) {
        CJpeg2000Settings settings = source.GetJpeg2000Settings();
        settings.ints[1] = target == "codestream in memory" ? 0 : 1;
        source.SetJpeg2000Settings(settings);
        if (target.find("memory") == std::string::npos) {
            source.SaveToFile(folder_.File(target).c_str(), 101, nullptr);
            return ReadFile(folder_.File(target));
        }
        std::vector<char> buffer(1 << 16);
        int written = 0;
        source.SaveToMemory(buffer.data(), static_cast<int>(buffer.size()), 101, &written);
        return std::string(buffer.data(), static_cast<size_t>(written));
    }

    ProgramFolderOnLibraryPath path_;
    TempFolder folder_;
    CQORImg image_;
    int id_ = 0;
};

bool HaveOpenJpegTools() { return HaveTool("opj_compress") && HaveTool("opj_decompress"); }

std::string Be16(uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string Be32(uint32_t v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }
std::string Marker(uint32_t code, const std::string& body) { return Be16(code) + Be16(2 + body.size()) + body; }

// A raw codestream of one tile-part whose headers announce a layout: the picture,
// its tiles and components, and the coding style (levels, layers, code-blocks and
// precincts as exponents of two), followed by dataBytes of empty packets.
struct AnnouncedLayout {
    uint32_t width, height, tileWidth, tileHeight, components;
    uint32_t levels = 0, layers = 1, codeBlock = 6, precinct = 15;
    size_t dataBytes = 16;

    std::string Bytes() const {
        std::string siz = Be16(0) + Be32(width) + Be32(height) + Be32(0) + Be32(0) + Be32(tileWidth) +
                          Be32(tileHeight) + Be32(0) + Be32(0) + Be16(components);
        for (uint32_t c = 0; c < components; ++c) siz += std::string{7, 1, 1};
        const bool precincts = precinct != 15;
        std::string cod = std::string{static_cast<char>(precincts ? 1 : 0), 0} + Be16(layers) +
                          std::string{0, static_cast<char>(levels), static_cast<char>(codeBlock - 2),
                                      static_cast<char>(codeBlock - 2), 0, 1};
        if (precincts) cod += std::string(levels + 1, static_cast<char>(precinct | precinct << 4));
        const std::string qcd = std::string(1, 0x40) + std::string(3 * levels + 1, 0x40);
        const std::string data(dataBytes, '\0');
        return Be16(0xFF4F) + Marker(0xFF51, siz) + Marker(0xFF52, cod) + Marker(0xFF5C, qcd) + Be16(0xFF90) +
               Be16(10) + Be16(0) + Be32(static_cast<uint32_t>(14 + data.size())) + std::string{0, 1} + Be16(0xFF93) +
               data + Be16(0xFFD9);
    }
};

}  // namespace

TEST_F(Jpeg2000Filter, IsFoundAlongPathAndIsTheImagesJpeg2000Library) {
    EXPECT_EQ(id_, 101);
    EXPECT_EQ(image_.GetImportExportFilterDlls().GetJpeg2000DllId(), 101);
    for (const char* key : {"JP2", "J2K", "J2C", "JPC"}) {
        EXPECT_EQ(image_.GetFileFormatProviders()->GetProviderByExtension(key, 0)->GetFormat(), 101) << key;
    }
}

TEST_F(Jpeg2000Filter, LoadsWhatOpjCompressWrites) {
    if (!HaveOpenJpegTools()) GTEST_SKIP() << "opj_compress/opj_decompress are not installed";
    const PortableMap colour = PhotoLike(45, 31, 3), grey = PhotoLike(37, 20, 4, '5');
    struct Case {
        const PortableMap* map;
        const char* name;
        const char* options;
        int largest;  // 0: lossless
    } cases[] = {{&colour, "a.jp2", "", 0},
                 {&colour, "a.j2k", "", 0},
                 {&grey, "g.jp2", "", 0},
                 {&colour, "lossy.jp2", "-r 20 -I", 0}};
    for (const Case& c : cases) {
        std::string file = Compressed(*c.map, c.name, c.options);
        image_.LoadFromFile(file.c_str(), 0);
        ASSERT_EQ(image_.GetWidth(), c.map->width) << c.name;
        ASSERT_EQ(image_.GetBitsPerPixel(), c.map->kind == '5' ? 8 : 24) << c.name;
        if (std::string(c.options).empty()) {
            EXPECT_EQ(PixelsOf(image_), c.map->pixels) << c.name;
        } else {
            // Lossy: the same pixels opj_decompress makes of the file.
            EXPECT_EQ(PixelsOf(image_), Decompressed(file, c.map->kind).pixels) << c.name;
        }
    }
}

// Grey with alpha (two components, as opj_compress codes a grey-and-alpha PAM)
// loads as 32 bits: the grey in each colour byte, the alpha in the fourth.
TEST_F(Jpeg2000Filter, GreyWithAlphaFromOpjCompressLoads) {
    if (!HaveTool("opj_compress")) GTEST_SKIP() << "opj_compress is not installed";
    const int width = 13, height = 9;
    std::string samples;
    for (int i = 0; i < width * height; ++i) samples += {static_cast<char>(i * 37 + 5), static_cast<char>(i * 11 + 200)};
    const std::string input = folder_.File("ga.pam"), output = folder_.File("ga.j2k");
    WriteFile(input, "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
                         "\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n" + samples);
    ASSERT_TRUE(RunCommand("opj_compress -n 2 -i " + input + " -o " + output + " >/dev/null 2>&1"));
    image_.LoadFromFile(output.c_str(), 0);
    ASSERT_EQ(image_.GetWidth(), width);
    ASSERT_EQ(image_.GetBitsPerPixel(), 32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const BYTE* pixel = image_.GetLine(y) + 4 * x;
            const size_t at = 2 * static_cast<size_t>(y * width + x);
            const BYTE grey = static_cast<BYTE>(samples[at]), alpha = static_cast<BYTE>(samples[at + 1]);
            ASSERT_EQ(std::vector<BYTE>(pixel, pixel + 4), std::vector<BYTE>({grey, grey, grey, alpha})) << x << "," << y;
        }
    }
}

TEST_F(Jpeg2000Filter, SavesWhatOpjDecompressReads) {
    if (!HaveOpenJpegTools()) GTEST_SKIP() << "opj_compress/opj_decompress are not installed";
    const PortableMap colour = PhotoLike(40, 27, 5), grey = PhotoLike(19, 33, 6, '5');
    for (const PortableMap* map : {&colour, &grey}) {
        for (const char* name : {"ours.jp2", "ours.j2k"}) {
            FillFromMap(image_, *map);
            const std::string file = folder_.File(name);
            int written = 0;
            image_.SetApplyFormatDefaults(0);
            image_.SaveToFile(file.c_str(), id_, &written);
            EXPECT_GT(written, 0);
            PortableMap decoded = Decompressed(file, map->kind);
            EXPECT_EQ(decoded.width, map->width);
            EXPECT_EQ(decoded.pixels, map->pixels) << name;
        }
    }
}

TEST_F(Jpeg2000Filter, LossySettingsGiveSmallerFilesCloseToThePicture) {
    if (!HaveOpenJpegTools()) GTEST_SKIP() << "opj_compress/opj_decompress are not installed";
    const PortableMap map = PhotoLike(64, 48, 7);
    FillFromMap(image_, map);
    image_.SetApplyFormatDefaults(0);
    const std::string lossless = folder_.File("lossless.jp2"), lossy = folder_.File("lossy.jp2");
    int losslessBytes = 0, lossyBytes = 0;
    image_.SaveToFile(lossless.c_str(), id_, &losslessBytes);
    CJpeg2000Settings settings = image_.GetJpeg2000Settings();
    settings.ints[0] = 0;   // lossy
    settings.ints[3] = 10;  // quality 10: a tenth of the size
    image_.SetJpeg2000Settings(settings);
    image_.SaveToFile(lossy.c_str(), id_, &lossyBytes);
    EXPECT_LT(lossyBytes * 4, losslessBytes);
    PortableMap decoded = Decompressed(lossy, '6');
    EXPECT_LT(MeanDifference(decoded.pixels, map.pixels), 6.0);
    EXPECT_NE(decoded.pixels, map.pixels);
}

TEST_F(Jpeg2000Filter, SavesToMemoryForThePdfWriter) {
    const PortableMap map = PhotoLike(16, 16, 8);
    FillFromMap(image_, map);
    image_.SetApplyFormatDefaults(0);
    std::vector<char> buffer = EncodeBuffer(image_);
    int written = 0;
    image_.SaveToMemory(buffer.data(), static_cast<int>(buffer.size()), id_, &written);
    ASSERT_GT(written, 12);
    EXPECT_EQ(std::string(buffer.data() + 4, 4), "jP  ");
    CQORImg back;
    back.AddImportExportFilterDll(kJpeg2000FilterDllName, "");
    back.LoadFromMemory(buffer.data(), written, 101);
    EXPECT_EQ(PixelsOf(back), map.pixels);
    // Too small a block fails rather than writing past it.
    char small[64];
    EXPECT_EQ(MessageOf([&] { image_.SaveToMemory(small, sizeof small, id_, &written); }).rfind(
                  "Error saving to memory!; The buffer of 64 bytes is too small", 0),
              0u);
}

TEST_F(Jpeg2000Filter, DepthsTheImageHoldsGoAndComeBack) {
    struct Case {
        int bits;
        int loadedBits;
    } cases[] = {{1, 8}, {8, 8}, {24, 24}, {32, 32}, {48, 48}};
    for (const Case& c : cases) {
        CQORImg source;
        ASSERT_TRUE(source.Create(9, 7, c.bits));
        BYTE* p = source.GetImageMemory();
        for (int i = 0; i < source.GetImageSizeInBytes(); ++i) p[i] = static_cast<BYTE>(i * 37 + 11);
        if (c.bits == 8) source.GetPalette().SetGrayRamp();
        source.SetApplyFormatDefaults(0);
        source.AddImportExportFilterDll(kJpeg2000FilterDllName, "");
        std::vector<char> buffer = EncodeBuffer(source);
        int written = 0;
        source.SaveToMemory(buffer.data(), static_cast<int>(buffer.size()), 101, &written);
        image_.LoadFromMemory(buffer.data(), written, 101);
        ASSERT_EQ(image_.GetBitsPerPixel(), c.loadedBits) << c.bits;
        if (c.bits == 1) {
            // Black and white become grey 0 and 255.
            for (int x = 0; x < 8; ++x) {
                int bit = (source.GetLine(0)[0] >> (7 - x)) & 1;
                EXPECT_EQ(image_.GetLine(0)[x], bit ? 255 : 0) << x;
            }
        } else {
            EXPECT_EQ(PixelsOf(image_), PixelsOf(source)) << c.bits;
        }
    }
}

TEST_F(Jpeg2000Filter, DamagedFilesFailQuicklyAndClearTheImage) {
    const PortableMap map = PhotoLike(24, 24, 9);
    FillFromMap(image_, map);
    image_.SetApplyFormatDefaults(0);
    std::vector<char> buffer = EncodeBuffer(image_);
    CJpeg2000Settings settings = image_.GetJpeg2000Settings();
    settings.ints[1] = 0;  // a raw codestream: its SIZ marker follows the first two bytes
    image_.SetJpeg2000Settings(settings);
    int written = 0;
    image_.SaveToMemory(buffer.data(), static_cast<int>(buffer.size()), id_, &written);
    const std::string good(buffer.data(), static_cast<size_t>(written));
    ASSERT_EQ(good.substr(0, 4), "\xFF\x4F\xFF\x51");

    auto withSize = [&](uint32_t width, uint32_t height) {
        std::string bytes = good;
        const uint32_t values[2] = {width, height};  // Xsiz, Ysiz at offsets 8 and 12
        for (int k = 0; k < 2; ++k) {
            for (int b = 0; b < 4; ++b) bytes[8 + 4 * k + b] = static_cast<char>(values[k] >> (24 - 8 * b));
        }
        return bytes;
    };
    std::vector<std::string> damaged = {good.substr(0, 2),         good.substr(0, 20),  good.substr(0, 60),
                                        good.substr(0, good.size() / 2), withSize(60000, 60000),
                                        withSize(0xFFFFFFFF, 0xFFFFFFFF), withSize(0, 0), std::string(200, '\xFF')};
    for (size_t i = 0; i < damaged.size(); ++i) {
        image_.Create(2, 2, 24);
        auto start = std::chrono::steady_clock::now();
        std::string message = MessageOf([&] { image_.LoadFromMemory(damaged[i].data(), int(damaged[i].size()), id_); });
        EXPECT_LT(std::chrono::steady_clock::now() - start, kSmallFileDecodeBudget) << i;
        EXPECT_EQ(message.rfind("Error loading the file!; ", 0), 0u) << i << ": " << message;
        EXPECT_EQ(image_.IsValid(), 0) << i;
    }
}

// Through the image-edit object's slots: 67 binds the library, 48 downloads (here
// without a request object, which fails before anything is fetched).
TEST_F(Jpeg2000Filter, ImageEditSlotsBindLibrariesAndLoadFromUrls) {
    CQORPtr<IQORImageEditSp> edit = CQORImageEditSp::Create(nullptr, nullptr);
    EXPECT_EQ(edit->AddImportExportDll(kJpeg2000FilterDllName, ""), 101);
    EXPECT_EQ(edit->AddImportExportDll(kJpeg2000FilterDllName, ""), 102);
    const PortableMap map = PhotoLike(12, 10, 14);
    const std::string file = folder_.File("slot.jp2");
    FillFromMap(image_, map);
    image_.SetApplyFormatDefaults(0);
    image_.SaveToFile(file.c_str(), id_, nullptr);
    edit->LoadFromFile(file, 0);
    EXPECT_EQ(PixelsOf(edit->GetImageEditCpp()->GetImage()), map.pixels);
    EXPECT_EQ(MessageOf([&] { edit->LoadFromUrl(nullptr, "http://127.0.0.1/a.jp2", 0, 0); }),
              "Error downloading the Url 'http://127.0.0.1/a.jp2'! No QORWebRequest object assigned!");
    EXPECT_EQ(edit->HasImage(), 0);
}

// A PDF page in the JPEG 2000 subformat is coded by this library: the file is
// sound and its image is a JPX stream of the picture's size.
TEST_F(Jpeg2000Filter, PdfPagesInItsSubformatAreJpxImages) {
    if (!HaveTool("qpdf") || !HaveTool("pdfimages")) GTEST_SKIP() << "qpdf or pdfimages missing";
    const PortableMap map = PhotoLike(40, 24, 8);
    FillFromMap(image_, map);
    image_.SetApplyFormatDefaults(0);
    image_.SetPdfSubformat(id_);
    const std::string pdf = folder_.File("page.pdf");
    int written = 0;
    image_.SaveToFile(pdf.c_str(), qorImgFormatPdf, &written);
    ASSERT_GT(written, 0);
    EXPECT_TRUE(RunCommand("qpdf --check " + pdf + " >/dev/null 2>&1"));
    // page num type width height color comp bpc enc ...
    EXPECT_TRUE(RunCommand("pdfimages -list " + pdf +
                           " | awk 'NR>2 && $4==40 && $5==24 && $9==\"jpx\" {found=1} END {exit !found}'"));
}

// A picture the JPEG 2000 coding takes through a copy (32 bits with alpha) is
// written by the picture's own library; its alpha becomes the page's soft mask,
// and the picture is left as it was.
TEST_F(Jpeg2000Filter, PdfPageOfACopyKeepsThePictureAndItsAlpha) {
    if (!HaveTool("qpdf") || !HaveTool("pdfimages")) GTEST_SKIP() << "qpdf or pdfimages missing";
    ASSERT_TRUE(image_.Create(40, 24, 32));
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 40; ++x) {
            BYTE* p = image_.GetLine(y) + 4 * x;
            p[0] = static_cast<BYTE>(x * 6), p[1] = static_cast<BYTE>(y * 10), p[2] = 90, p[3] = x < 20 ? 0 : 255;
        }
    }
    const std::vector<BYTE> before(image_.GetImageMemory(), image_.GetImageMemory() + image_.GetImageSizeInBytes());
    image_.SetPdfSubformat(id_);
    const std::string pdf = folder_.File("alpha.pdf");
    image_.SaveToFile(pdf.c_str(), qorImgFormatPdf, nullptr);
    EXPECT_EQ(image_.GetBitsPerPixel(), 32);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), image_.GetImageMemory()));
    EXPECT_TRUE(RunCommand("qpdf --check " + pdf + " >/dev/null 2>&1"));
    // The image in JPX and its soft mask.
    EXPECT_TRUE(RunCommand("pdfimages -list " + pdf +
                           " | awk 'NR>2 && $3==\"image\" && $9==\"jpx\" {i=1} NR>2 && $3==\"smask\" {m=1} "
                           "END {exit !(i && m)}'"));
}

// OpenJPEG allocates for every tile and component while it reads the main header,
// for every precinct and code-block of a tile, and walks every packet, whatever the
// data holds: such codestreams of a few hundred bytes cost gigabytes and minutes.
// They are refused before OpenJPEG sees them; each is loaded in a child process
// whose time and peak memory are measured.
TEST_F(Jpeg2000Filter, LayoutsBeyondWhatTheDataDescribesAreRefusedSmallAndQuick) {
    const std::string refused = "Error loading the file!; JPEG 2000 tiles, components, precincts and layers beyond "
                                "what its data can describe!";
    struct Case {
        const char* name;
        AnnouncedLayout layout;
        size_t size;  // of the file made, 0 when any
        std::string message;  // "(no exception)": it loads
    } cases[] = {
        {"255 x 257 in tiles of 1 x 1, 14 components", {255, 257, 1, 1, 14}, 136, refused},
        {"255 x 257 in tiles of 1 x 1, 64 components", {255, 257, 1, 1, 64}, 286, refused},
        {"1024 x 1024 in precincts of 1 x 1", {1024, 1024, 1024, 1024, 1, 0, 1, 2, 0}, 0, refused},
        {"2048 x 2048 in code-blocks of 4 x 4", {2048, 2048, 2048, 2048, 1, 5, 1, 2}, 0, refused},
        {"256 x 256, 65535 layers of 1024 precincts", {256, 256, 256, 256, 1, 0, 65535, 3, 3}, 0, refused},
        // Within the size always allowed, and coded as encoders do: it loads.
        {"1024 x 1024 in code-blocks of 64 x 64", {1024, 1024, 1024, 1024, 1, 5}, 0, "(no exception)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = c.layout.Bytes();
        if (c.size != 0) {
            EXPECT_EQ(bytes.size(), c.size);
        }
        const Testing::ChildCost cost = Testing::CostInChildWithin(
            [&](Testing::ChildReport& report) {
                report.SetText(MessageOf([&] { image_.LoadFromMemory(bytes.data(), int(bytes.size()), id_); }));
                report.values[0] = image_.GetWidth();
            }, 1.0, 100,
            std::chrono::seconds(60), 4096);
        EXPECT_CHEAP(cost, 1.0, 100);
        EXPECT_EQ(cost.report.text, c.message) << cost.Describe();
        if (c.message == "(no exception)") {
            EXPECT_EQ(cost.report.values[0], c.layout.width);
        }
    }
}

// A codestream whose components are all subsampled (opj_compress -s) loads at the
// size of its components, as opj_decompress writes it, not at the canvas size.
TEST_F(Jpeg2000Filter, AllSubsampledComponentsGiveTheComponentSize) {
    if (!HaveOpenJpegTools()) GTEST_SKIP() << "opj_compress/opj_decompress are not installed";
    const PortableMap colour = PhotoLike(45, 31, 15), grey = PhotoLike(20, 17, 16, '5');
    struct Case {
        const PortableMap* map;
        const char* name;
        const char* options;
    } cases[] = {{&colour, "s22.j2k", "-s 2,2"}, {&colour, "s32.jp2", "-s 3,2"}, {&grey, "g23.j2k", "-s 2,3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Compressed(*c.map, c.name, c.options);
        const PortableMap theirs = Decompressed(file, c.map->kind);
        ASSERT_EQ(theirs.width, c.map->width);
        image_.LoadFromFile(file.c_str(), 0);
        EXPECT_EQ(image_.GetWidth(), theirs.width);
        EXPECT_EQ(image_.GetHeight(), theirs.height);
        EXPECT_EQ(PixelsOf(image_), theirs.pixels);
    }
}

// JPEG 2000 pages of a palette, a two-colour, a grey and a colour picture show
// them on both roads (a palette picture is coded from a colour copy, as for
// JPEG): a lossless image as it is, without /Interpolate (a two-colour picture
// smoothed by pdftoppm was 18 levels off on average), a lossy one smoothed.
TEST_F(Jpeg2000Filter, PdfPagesShowEveryKindOfPicture) {
    if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
    Factories f;
    struct Case {
        const char* name;
        int bits;
        bool grey;
    } cases[] = {{"palette", 8, false}, {"two colours", 1, false}, {"grey", 8, true}, {"colour", 24, false}};
    for (const Case& c : cases) {
        ASSERT_TRUE(image_.Create(40, 24, c.bits));
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < image_.GetWidthBytes(); ++x) {
                const int block = x / 4 + y / 4;
                image_.GetLine(y)[x] = static_cast<BYTE>(c.bits == 1 ? (block % 2 ? 0xF0 : 0x0F)
                                                         : c.grey   ? x * 6 + y
                                                         : c.bits == 8 ? block % 4
                                                                       : x * 2 + y * 3);
            }
        }
        if (c.grey) {
            image_.GetPalette().SetGrayRamp();
        } else if (c.bits != 24) {
            const RGBQUAD entries[] = {{255, 0, 0, 0}, {0, 200, 0, 0}, {0, 0, 255, 0}, {255, 255, 255, 0}};
            image_.GetPalette().SetCount(c.bits == 1 ? 2 : 4);
            for (int i = 0; i < image_.GetPalette().GetCount(); ++i) image_.GetPalette().SetEntry(i, entries[i]);
        }
        image_.SetDpiX(72);
        image_.SetDpiY(72);
        image_.SetPdfSubformat(id_);
        image_.SetApplyFormatDefaults(0);
        const std::vector<BYTE> expected = RgbPixels(image_);
        // The library's first setting: 1 (the default) lossless, 0 lossy.
        for (const bool lossless : {true, false}) {
            CJpeg2000Settings settings = image_.GetJpeg2000Settings();
            settings.ints[0] = lossless ? 1 : 0;
            image_.SetJpeg2000Settings(settings);
            for (const bool pageWriter : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (lossless ? ", lossless" : ", lossy") +
                             (pageWriter ? ", AddImagePage" : ", PDF save"));
                const std::string pdf = folder_.File("kind.pdf"), prefix = folder_.File("kind");
                if (pageWriter) {
                    CQORPtr<IQORImageEditSp> edit = f.image->CreateImageEdit();
                    image_.CopyForSave(edit->GetImageEditCpp()->GetImage());
                    CQORPtr<IQORPdfDocumentSp> document = f.NewDocument();
                    ASSERT_EQ(document->AddImagePage(edit.Get()), 1);
                    document->SaveToFile(pdf);
                } else {
                    image_.SaveToFile(pdf.c_str(), qorImgFormatPdf, nullptr);
                }
                if (HaveTool("qpdf")) EXPECT_TRUE(RunCommand("qpdf --check " + pdf + " >/dev/null 2>&1"));
                // A lossless image is drawn as it is; a lossy one may be smoothed.
                EXPECT_EQ(ReadFile(pdf).find("/Interpolate") == std::string::npos, lossless);
                // At four pixels a picture pixel, the centre of each 4 x 4 block.
                PortableMap map;
                ASSERT_TRUE(RunCommand("pdftoppm -r 288 -aa no -aaVector no -singlefile " + pdf + " " + prefix +
                                       " 2>/dev/null") &&
                            ReadPortableMap(prefix + ".ppm", &map));
                ASSERT_EQ(map.width, 160);
                ASSERT_EQ(map.height, 96);
                // Lossless: the picture's own values. Lossy, drawn interpolated: a
                // value between a pixel's neighbours is exact.
                double sum = 0;
                int largest = 0;
                for (int y = 0; y < 24; ++y) {
                    for (int x = 0; x < 40; ++x) {
                        for (int k = 0; k < 3; ++k) {
                            int low = 255, high = 0;
                            const int reach = lossless ? 0 : 1;
                            for (int ny = std::max(0, y - reach); ny <= std::min(23, y + reach); ++ny) {
                                for (int nx = std::max(0, x - reach); nx <= std::min(39, x + reach); ++nx) {
                                    low = std::min<int>(low, expected[(static_cast<size_t>(ny) * 40 + nx) * 3 + k]);
                                    high = std::max<int>(high, expected[(static_cast<size_t>(ny) * 40 + nx) * 3 + k]);
                                }
                            }
                            const int value = map.pixels[((4 * static_cast<size_t>(y) + 2) * 160 + 4 * x + 2) * 3 + k];
                            const int off = std::max({0, value - high, low - value});
                            sum += off;
                            largest = std::max(largest, off);
                        }
                    }
                }
                EXPECT_LE(sum / static_cast<double>(expected.size()), lossless ? 0.0 : 2.0);
                if (lossless) EXPECT_LE(largest, 1);
            }
        }
    }
}

namespace {

// The big-endian word at bytes[at].
size_t Word32At(const std::string& bytes, size_t at) {
    size_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The ICC profile in a JP2 file's colour box (method 2); empty without one.
std::string ColourBoxProfile(const std::string& jp2) {
    const size_t box = jp2.find("colr");
    if (box == std::string::npos || box < 4 || box + 7 > jp2.size() || jp2[box + 4] != 2) return {};
    const size_t length = Word32At(jp2, box - 4);
    if (length < 11 || box - 4 + length > jp2.size()) return {};
    return jp2.substr(box + 7, length - 11);
}

}  // namespace

// What the JPEG 2000 saver keeps of what a picture holds, with the defaults on and
// off, in a JP2 file and a raw codestream: alpha (a mask, a 32-bit fourth byte,
// palette transparency) as its alpha component, a profile in the JP2 colour box;
// a codestream, which has no place for a profile, is written without it and the
// picture's warning says so.
TEST_F(Jpeg2000Filter, SavesKeepAlphaAndProfile) {
    const std::string leftOut = "Warning in JPEG 2000 encoder: the ICC profile was left out of the saved file: a raw "
                                "JPEG 2000 codestream has no place for one;\n";
    for (Holds holds : {Holds::MaskAlpha, Holds::FourthByte, Holds::PaletteAlpha, Holds::GifIndex, Holds::Profile,
                        Holds::OpaqueFourthByte}) {
        for (int defaults : {1, 0}) {
            for (const char* target : {"JP2 in memory", "codestream in memory", "k.j2k", "k.jp2"}) {
                SCOPED_TRACE(std::string(NameOf(holds)) + (defaults ? ", defaults, " : ", no defaults, ") + target);
                const bool codestream = std::string(target) == "codestream in memory" || std::string(target) == "k.j2k";
                CQORImg source;
                MakePicture(source, holds);
                source.AddImportExportFilterDll(kJpeg2000FilterDllName, "");
                source.SetApplyFormatDefaults(defaults);
                const std::string bytes = SavedBytes(source, target);
                ASSERT_EQ(bytes.substr(0, 4), codestream ? "\xFF\x4F\xFF\x51" : std::string("\0\0\0\x0C", 4));
                if (holds == Holds::Profile && codestream) {
                    EXPECT_EQ(Warnings(source), std::vector<std::string>{leftOut});
                } else {
                    EXPECT_FALSE(Mentions(Warnings(source), "left out"));
                }
                if (holds == Holds::Profile) {
                    EXPECT_EQ(ColourBoxProfile(bytes), codestream ? "" : KeptProfile(source));
                    if (HaveTool("convert") && !codestream) {
                        const std::string file = folder_.File("profile.jp2");
                        WriteFile(file, bytes);
                        EXPECT_EQ(CommandOutput("convert " + file + " icc:- 2>/dev/null"), KeptProfile(source));
                    }
                    continue;
                }
                image_.LoadFromMemory(bytes.data(), static_cast<int>(bytes.size()), 101);
                // A fourth byte of 0 everywhere is no alpha: the file is opaque.
                std::vector<BYTE> expected, got;
                const bool alpha = AlphaPlaneOf(source, expected);
                EXPECT_EQ(alpha, holds != Holds::OpaqueFourthByte);
                EXPECT_EQ(AlphaPlaneOf(image_, got), alpha);
                EXPECT_EQ(got, expected);
            }
        }
    }
}

// A JP2 file's profile comes back with its picture, byte for byte, as the profile
// of the samples as stored; with the sRGB conversion on, the colours are converted
// through it as a PNG's are. A profile that does not describe the samples is left
// out with the decoders' warning, and a codestream or a JP2 file without one gives
// none.
TEST_F(Jpeg2000Filter, LoadsKeepTheProfileOfAJp2File) {
    struct Case {
        const char* name;
        std::string profile;
        bool grey;  // an 8-bit grey picture, else 24-bit RGB
    } cases[] = {{"RGB", AdobeRgbProfile(), false}, {"grey", GreyProfile(), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CQORImg source;
        MakePicture(source, Holds::Profile);
        if (c.grey) {
            ASSERT_TRUE(source.Create(kWidth, kHeight, 8));
            source.GetPalette().SetGrayRamp();
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) source.GetLine(y)[x] = static_cast<BYTE>(x * 30 + y * 5);
            }
        }
        SetEmbeddedProfile(source, reinterpret_cast<const unsigned char*>(c.profile.data()), c.profile.size());
        source.AddImportExportFilterDll(kJpeg2000FilterDllName, "");
        source.SetApplyFormatDefaults(0);
        auto saved = [&](qorImgFormat format) {
            std::vector<char> buffer(1 << 16);
            int written = 0;
            source.SaveToMemory(buffer.data(), static_cast<int>(buffer.size()), format, &written);
            return std::string(buffer.data(), static_cast<size_t>(written));
        };
        source.SetPngColorType(c.grey ? 0 : 2);
        const std::string jp2 = saved(101), png = saved(qorImgFormatPng);
        ASSERT_EQ(ColourBoxProfile(jp2), c.profile);
        for (int srgb : {0, 1}) {
            SCOPED_TRACE(srgb ? "sRGB conversion" : "as stored");
            CQORImg fromPng;
            fromPng.SetSrgbConversion(srgb);
            fromPng.LoadFromMemory(png.data(), static_cast<int>(png.size()), qorImgFormatPng);
            image_.SetSrgbConversion(srgb);
            image_.LoadFromMemory(jp2.data(), static_cast<int>(jp2.size()), id_);
            EXPECT_EQ(KeptProfile(image_), c.profile);
            EXPECT_EQ(PropertyText(image_, "ICCCONVERTED"), PropertyText(fromPng, "ICCCONVERTED"));
            EXPECT_EQ(RgbPixels(image_), RgbPixels(fromPng));
            EXPECT_EQ(RgbPixels(image_) == RgbPixels(source), srgb == 0);
            EXPECT_TRUE(Warnings(image_).empty());
        }
        image_.SetSrgbConversion(0);
        // Through a file too, and saved again the profile goes with it.
        const std::string file = folder_.File("again.jp2");
        WriteFile(file, jp2);
        image_.LoadFromFile(file.c_str(), 0);
        EXPECT_EQ(KeptProfile(image_), c.profile);
        image_.SaveToFile(file.c_str(), id_, nullptr);
        EXPECT_EQ(ColourBoxProfile(ReadFile(file)), c.profile);
    }

    // A grey profile in the colour box of an RGB file does not describe its samples.
    CQORImg source;
    MakePicture(source, Holds::Profile);
    source.AddImportExportFilterDll(kJpeg2000FilterDllName, "");
    source.SetApplyFormatDefaults(0);
    std::vector<char> buffer(1 << 16);
    int written = 0;
    source.SaveToMemory(buffer.data(), static_cast<int>(buffer.size()), 101, &written);
    std::string jp2(buffer.data(), static_cast<size_t>(written));
    const std::string rgb = AdobeRgbProfile(), grey = GreyProfile();
    const size_t at = jp2.find(rgb);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(at, jp2.find("colr") + 7);
    std::string box = jp2.substr(0, at) + grey + jp2.substr(at + rgb.size());
    // The colour box and the header box that holds it change length.
    const size_t colr = box.find("colr") - 4, header = box.find("jp2h") - 4;
    box.replace(colr, 4, CodecTest::Be32(static_cast<uint32_t>(11 + grey.size())));
    box.replace(header, 4, CodecTest::Be32(static_cast<uint32_t>(Word32At(jp2, header) - rgb.size() + grey.size())));
    image_.LoadFromMemory(box.data(), static_cast<int>(box.size()), id_);
    EXPECT_EQ(KeptProfile(image_), "");
    EXPECT_EQ(Warnings(image_), std::vector<std::string>{"Warning in ICC profile: the embedded GRAY profile does not "
                                                         "describe the picture's RGB pixels; profile left out;\n"});
    EXPECT_EQ(PixelsOf(image_), PixelsOf(source));

    // A codestream, and then a JP2 file without a profile: none is kept.
    CJpeg2000Settings settings = source.GetJpeg2000Settings();
    settings.ints[1] = 0;
    source.SetJpeg2000Settings(settings);
    source.SaveToMemory(buffer.data(), static_cast<int>(buffer.size()), 101, &written);
    image_.LoadFromMemory(buffer.data(), written, id_);
    EXPECT_EQ(KeptProfile(image_), "");
    EXPECT_EQ(PixelsOf(image_), PixelsOf(source));
    image_.LoadFromMemory(jp2.data(), static_cast<int>(jp2.size()), id_);
    ASSERT_EQ(KeptProfile(image_), rgb);
    source.GetProperties().Remove("ICCPROFILE");
    settings.ints[1] = 1;
    source.SetJpeg2000Settings(settings);
    source.SaveToMemory(buffer.data(), static_cast<int>(buffer.size()), 101, &written);
    image_.LoadFromMemory(buffer.data(), written, id_);
    EXPECT_EQ(KeptProfile(image_), "");
}

// A 1-bit picture saved with the format defaults keeps its two colours (written as
// RGB when they are not greys, as grey when they are), and every save to a JP2 file
// keeps the picture's resolution in the header's resolution box, which our load
// and exiftool read back. opj_decompress reads the colours we do.
// A palette of one entry (count 1): its set bits read black (entries[1]), as the
// picture's GetEntry gives them; with the format defaults the save took it for
// black and white, its colour written black. Both with the defaults and without.
TEST_F(Jpeg2000Filter, OneBitColoursAndTheResolutionComeBack) {
    const struct {
        const char* name;
        RGBQUAD entries[2];
        int loadedBits;
        int count;
        int defaults;
    } cases[] = {
        {"red and blue", {{0, 0, 255, 0}, {255, 0, 0, 0}}, 24, 2, 1},
        {"one colour", {{200, 120, 60, 0}, {200, 120, 60, 0}}, 24, 2, 1},
        {"black and white", {{0, 0, 0, 0}, {255, 255, 255, 0}}, 8, 2, 1},
        {"two greys", {{40, 40, 40, 0}, {220, 220, 220, 0}}, 8, 2, 1},
        {"one entry, orange", {{0, 140, 250, 0}, {0, 0, 0, 0}}, 24, 1, 1},
        {"one entry, orange, no defaults", {{0, 140, 250, 0}, {0, 0, 0, 0}}, 24, 1, 0},
        {"one entry, white", {{255, 255, 255, 0}, {0, 0, 0, 0}}, 8, 1, 1},
        {"one entry, grey, no defaults", {{90, 90, 90, 0}, {0, 0, 0, 0}}, 8, 1, 0},
    };
    const bool exiftool = HaveTool("exiftool");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CQORImg source;
        ASSERT_TRUE(source.Create(9, 7, 1));
        for (int y = 0; y < 7; ++y) source.GetLine(y)[0] = static_cast<BYTE>(0x5A ^ (y * 37)), source.GetLine(y)[1] = 0x80;
        source.GetPalette().SetEntries(c.entries, c.count);
        source.SetApplyFormatDefaults(c.defaults);
        source.SetDpiX(300);
        source.SetDpiY(150);
        source.AddImportExportFilterDll(kJpeg2000FilterDllName, "");
        const std::string file = folder_.File("one-bit.jp2");
        int written = 0;
        source.SaveToFile(file.c_str(), 101, &written);
        ASSERT_GT(written, 0);
        image_.LoadFromFile(file.c_str(), 101);
        ASSERT_EQ(image_.GetBitsPerPixel(), c.loadedBits);
        EXPECT_EQ(image_.GetDpiX(), 300);
        EXPECT_EQ(image_.GetDpiY(), 150);
        std::vector<BYTE> expected;
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 9; ++x) {
                const RGBQUAD& e = c.entries[(source.GetLine(y)[x / 8] >> (7 - x % 8)) & 1];
                expected.insert(expected.end(), {e.rgbRed, e.rgbGreen, e.rgbBlue});
            }
        }
        EXPECT_EQ(RgbPixels(image_), expected);
        if (HaveOpenJpegTools()) {
            PortableMap decoded = Decompressed(file, c.loadedBits == 24 ? '6' : '5');
            std::vector<BYTE> theirs = decoded.pixels;
            if (c.loadedBits == 8) {
                theirs.clear();
                for (BYTE v : decoded.pixels) theirs.insert(theirs.end(), {v, v, v});
            }
            EXPECT_EQ(theirs, expected);
        }
        if (exiftool) {
            // exiftool gives grid points per centimetre: 300 and 150 dpi.
            const std::string tags = CommandOutput("exiftool -s -CaptureXResolution -CaptureYResolution "
                                                   "-CaptureXResolutionUnit -CaptureYResolutionUnit '" + file + "'");
            EXPECT_NE(tags.find("CaptureXResolution              : 118.1102\n"), std::string::npos) << tags;
            EXPECT_NE(tags.find("CaptureYResolution              : 59.05512\n"), std::string::npos) << tags;
            EXPECT_NE(tags.find("CaptureXResolutionUnit          : cm\n"), std::string::npos) << tags;
            EXPECT_NE(tags.find("CaptureYResolutionUnit          : cm\n"), std::string::npos) << tags;
        }
    }
}

// Where a save puts the picture's resolution: a JP2 file (on disk or in memory)
// keeps it in its resolution box and says nothing; a raw codestream (.j2k, .j2c,
// .jpc, or memory with the codestream setting) has no place for one, so a
// resolution other than the screen's, which such a file loads at, is named in a
// warning. A picture at the screen's resolution loses nothing and is not warned of.
TEST_F(Jpeg2000Filter, ACodestreamSaveWarnsOfTheResolutionItLeavesOut) {
    const bool exiftool = HaveTool("exiftool");
    const struct {
        const char* name;
        int dpiX, dpiY;
    } pictures[] = {
        {"300 x 150 dpi", 300, 150}, {"72 dpi", 72, 72}, {"screen's 96 dpi", 0, 0}, {"96 x 200 dpi", 96, 200}};
    for (const auto& p : pictures) {
        for (const char* target : {"r.jp2", "r.j2k", "r.J2C", "r.jpc", "JP2 in memory", "codestream in memory"}) {
            SCOPED_TRACE(std::string(p.name) + ", " + target);
            const std::string name = target;
            const bool inMemory = name.find("memory") != std::string::npos;
            const bool codestream = inMemory ? name == "codestream in memory" : name.find(".jp2") == std::string::npos;
            CQORImg source;
            ASSERT_TRUE(source.Create(9, 7, 24));
            source.SetDpiX(p.dpiX);
            source.SetDpiY(p.dpiY);
            source.AddImportExportFilterDll(kJpeg2000FilterDllName, "");
            const std::string bytes = SavedBytes(source, name);
            ASSERT_EQ(bytes.substr(0, 4), codestream ? "\xFF\x4F\xFF\x51" : std::string("\0\0\0\x0C", 4));
            const int dpiX = p.dpiX > 0 ? p.dpiX : 96, dpiY = p.dpiY > 0 ? p.dpiY : 96;
            const bool lost = codestream && (dpiX != 96 || dpiY != 96);
            EXPECT_EQ(Warnings(source),
                      lost ? std::vector<std::string>{"Warning in JPEG 2000 encoder: the resolution of " +
                                                      std::to_string(dpiX) + " x " + std::to_string(dpiY) +
                                                      " dpi was left out of the saved file, a raw JPEG 2000 "
                                                      "codestream, which has no place for one and loads at 96 dpi;\n"}
                           : std::vector<std::string>{});
            image_.LoadFromMemory(bytes.data(), static_cast<int>(bytes.size()), 101);
            EXPECT_EQ(image_.GetDpiX(), codestream ? 96 : dpiX);
            EXPECT_EQ(image_.GetDpiY(), codestream ? 96 : dpiY);
            if (exiftool) {
                const std::string file = folder_.File(codestream ? "oracle.j2k" : "oracle.jp2");
                WriteFile(file, bytes);
                const std::string tags = CommandOutput("exiftool -s -CaptureXResolution '" + file + "'");
                EXPECT_EQ(tags.find("CaptureXResolution") != std::string::npos, !codestream) << tags;
            }
        }
    }
}

// Resolution boxes as a damaged or odd file has them: a box whose length runs past
// its box, one of length 0 (to the end of its box), a capture box too short, a
// numerator or denominator of 0, a display box only. Each loads the picture, at
// the resolution the box gives where it gives one and at the screen's 96 dpi
// elsewhere; a header box OpenJPEG itself finds inconsistent (a resolution box past
// it, or of a 64-bit length) is refused with OpenJPEG's reason, the image cleared.
TEST_F(Jpeg2000Filter, ResolutionBoxesOfEveryShapeLoadSafely) {
    CQORImg source;
    FillFromMap(source, PhotoLike(9, 7, 31));
    source.SetDpiX(300);
    source.SetDpiY(150);
    source.SetApplyFormatDefaults(0);
    source.AddImportExportFilterDll(kJpeg2000FilterDllName, "");
    const std::string file = folder_.File("resolution.jp2");
    int written = 0;
    source.SaveToFile(file.c_str(), 101, &written);
    const std::string saved = ReadFile(file);
    const size_t res = saved.find("res ") - 4, resc = saved.find("resc") - 4;
    ASSERT_EQ(resc, res + 8);
    auto patched = [&](size_t at, const std::string& bytes) {
        std::string b = saved;
        b.replace(at, bytes.size(), bytes);
        return b;
    };
    const std::string loads = "(no exception)";
    const struct {
        const char* name;
        std::string bytes;
        int dpiX, dpiY;
        std::string message;
    } cases[] = {
        {"as saved", saved, 300, 150, loads},
        {"resc box past its res box", patched(resc, CodecTest::Be32(40)), 96, 96, loads},
        {"resc of length 0", patched(resc, CodecTest::Be32(0)), 300, 150, loads},
        {"resc too short", patched(resc, CodecTest::Be32(12)), 96, 96, loads},
        {"numerator 0", patched(resc + 8, CodecTest::Be16(0)), 96, 96, loads},
        {"denominator 0", patched(resc + 14, CodecTest::Be16(0)), 96, 96, loads},
        {"display resolution only", patched(resc + 4, "resd"), 300, 150, loads},
        {"another box", patched(resc + 4, "resx"), 96, 96, loads},
        {"res box past its header", patched(res, CodecTest::Be32(4000)), 0, 0,
         "Error loading the file!; Stream error while reading JP2 Header box: box length is inconsistent."},
        {"res of a 64-bit length", patched(res, CodecTest::Be32(1)), 0, 0,
         "Error loading the file!; Cannot handle box sizes higher than 2^32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(file, c.bytes);
        CQORImg image;
        image.AddImportExportFilterDll(kJpeg2000FilterDllName, "");
        EXPECT_EQ(MessageOf([&] { image.LoadFromFile(file.c_str(), 101); }), c.message);
        if (c.message != loads) {
            EXPECT_EQ(image.IsValid(), 0);
            continue;
        }
        EXPECT_EQ(image.GetWidth(), 9);
        EXPECT_EQ(image.GetDpiX(), c.dpiX);
        EXPECT_EQ(image.GetDpiY(), c.dpiY);
    }
}
