// Pages made by AddImagePage from pictures of every kind the library loads (PNGs
// with a colour key too), through the default settings, through ApplyPdfDefaults()
// and through JPEG coding (and one made 32 bits after its load), rendered with pdftoppm and compared with the picture
// laid over white.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/tests/png_test_support.h"
#include "image/format_registry.h"
#include "platform/global_memory.h"
#include "image/qor_img.h"
#include "imageedit/image_edit.h"
#include "imageedit/image_edit_file_format_settings.h"
#include "pdf/tests/pdf_factories.h"
#include "pdf/tests/pdf_file_fixtures.h"

using namespace QOR;

namespace {

constexpr int kWidth = 24;
constexpr int kHeight = 16;

// Colours as 0xRRGGBB.
constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF, kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF,
                   kYellow = 0xFFFF00;

// What a picture shows: a colour and an alpha a pixel.
struct Design {
    std::vector<uint32_t> rgb;
    std::vector<int> alpha;
    uint32_t At(int x, int y) const { return rgb[static_cast<size_t>(y) * kWidth + x]; }
    int AlphaAt(int x, int y) const { return alpha.empty() ? 255 : alpha[static_cast<size_t>(y) * kWidth + x]; }
};

// Key: a PNG whose tRNS names one colour transparent (written by libpng, as the
// library's encoder writes no key).
enum class Alpha { None, Mask, Index0, Key };

struct PictureCase {
    std::string label;
    int bits;                      // 1, 4, 8, 16, 24 or 48
    std::vector<uint32_t> palette;  // 1, 4 and 8 bits
    Alpha alpha;
    qorImgFormat format;
    int tiffCompression;  // TIFF files only
    bool lossy;           // the file itself loses detail (a JPEG-coded TIFF)
    // The loaded picture is made 32 bits (ConvertBitDepth) once its settings are
    // set: a fourth byte of 0 everywhere, which is no alpha.
    bool thirtyTwo = false;
};

int PaletteIndex(int x, int y, size_t count) { return static_cast<int>((x / 4 + y / 4) % count); }
int GreyLevel(int x, int y) { return x * 10 + y * 2; }
uint32_t Smooth(int x, int y) {
    return static_cast<uint32_t>(x * 10) << 16 | static_cast<uint32_t>(y * 15) << 8 |
           static_cast<uint32_t>(128 + (x - y) * 4);
}
int MaskAlpha(int x) { return x < 8 ? 0 : x < 16 ? 128 : 255; }

// A colour-key picture's samples at (x, y) at its own depth (16 bits for 16 and 48,
// 8 for 24): one of three pixels is the key, one its near miss (the last sample's
// lowest bit flipped, at 16 bits the key's 8-bit level, opaque), one of the
// picture's own (even grey levels, smooth colours whose red never reaches the
// key's 255).
constexpr int kGreyKey = 101;
constexpr uint32_t kColourKey = 0xFF00FF;
std::vector<int> KeySamples(const PictureCase& c, int x, int y) {
    const int scale = c.bits == 24 ? 1 : 257;
    const int kind = PaletteIndex(x, y, 3);
    std::vector<int> samples;
    if (kind == 2) {
        if (c.bits == 16) return {GreyLevel(x, y) % 250 * scale};
        for (int k = 0; k < 3; ++k) samples.push_back(static_cast<int>(Smooth(x, y) >> (16 - 8 * k) & 0xFF) * scale);
        return samples;
    }
    if (c.bits == 16) {
        samples = {kGreyKey * scale};
    } else {
        for (int k = 0; k < 3; ++k) samples.push_back(static_cast<int>(kColourKey >> (16 - 8 * k) & 0xFF) * scale);
    }
    if (kind == 1) samples.back() ^= 1;
    return samples;
}

Design DesignOf(const PictureCase& c) {
    Design d;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            uint32_t colour;
            if (c.alpha == Alpha::Key) {
                // The high byte of each sample.
                const std::vector<int> samples = KeySamples(c, x, y);
                const int shift = c.bits == 24 ? 0 : 8;
                colour = 0;
                for (size_t k = 0; k < 3; ++k)
                    colour = colour << 8 | static_cast<uint32_t>(samples[std::min(k, samples.size() - 1)] >> shift);
                d.alpha.push_back(PaletteIndex(x, y, 3) == 0 ? 0 : 255);
            } else if (!c.palette.empty()) {
                colour = c.palette[static_cast<size_t>(PaletteIndex(x, y, c.palette.size()))];
            } else if (c.bits == 8 || c.bits == 16) {
                const uint32_t level = static_cast<uint32_t>(GreyLevel(x, y));
                colour = level << 16 | level << 8 | level;
            } else {
                colour = Smooth(x, y);
            }
            d.rgb.push_back(colour);
            if (c.alpha == Alpha::Mask) d.alpha.push_back(MaskAlpha(x));
            if (c.alpha == Alpha::Index0) d.alpha.push_back(PaletteIndex(x, y, c.palette.size()) == 0 ? 0 : 255);
        }
    }
    return d;
}

void SetPalette(CQORImg& img, const std::vector<uint32_t>& colours) {
    img.GetPalette().SetCount(static_cast<int>(colours.size()));
    for (size_t i = 0; i < colours.size(); ++i) {
        RGBQUAD entry{};
        entry.rgbRed = static_cast<BYTE>(colours[i] >> 16);
        entry.rgbGreen = static_cast<BYTE>(colours[i] >> 8);
        entry.rgbBlue = static_cast<BYTE>(colours[i]);
        img.GetPalette().SetEntry(static_cast<int>(i), entry);
    }
}

// A 4-bit BMP (no 4-bit encoder exists here): header, 16-entry palette, rows
// bottom-up padded to 4 bytes.
std::string FourBitBmp(const PictureCase& c) {
    const int rowBytes = ((kWidth + 1) / 2 + 3) / 4 * 4;
    const int offset = 14 + 40 + 16 * 4;
    const int size = offset + rowBytes * kHeight;
    std::string file(static_cast<size_t>(size), '\0');
    auto put = [&](int at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) file[static_cast<size_t>(at + i)] = static_cast<char>(value >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put(2, static_cast<uint32_t>(size), 4);
    put(10, static_cast<uint32_t>(offset), 4);
    put(14, 40, 4);
    put(18, kWidth, 4);
    put(22, kHeight, 4);
    put(26, 1, 2);
    put(28, 4, 2);
    put(46, 16, 4);
    for (size_t i = 0; i < 16; ++i) {
        const uint32_t colour = i < c.palette.size() ? c.palette[i] : 0;
        put(54 + static_cast<int>(i) * 4, (colour & 0xFF) | (colour & 0xFF00) | (colour >> 16 & 0xFF) << 16, 4);
    }
    for (int y = 0; y < kHeight; ++y) {
        const int at = offset + (kHeight - 1 - y) * rowBytes;
        for (int x = 0; x < kWidth; ++x) {
            const int index = PaletteIndex(x, y, c.palette.size());
            file[static_cast<size_t>(at + x / 2)] |= static_cast<char>(x % 2 ? index : index << 4);
        }
    }
    return file;
}

// Writes the picture of the case as a file of its format with the library's
// encoders (format defaults off, so the file holds what the case says).
std::string WritePicture(Factories& f, const ScratchFolder& folder, const PictureCase& c) {
    const std::string path = folder / (c.label + ".img");
    if (c.bits == 4) return folder.Write(c.label + ".bmp", FourBitBmp(c));
    if (c.alpha == Alpha::Key) {
        CodecTest::PngPicture picture;
        picture.width = kWidth;
        picture.height = kHeight;
        picture.colorType = c.bits == 16 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB;
        picture.bitDepth = c.bits == 24 ? 8 : 16;
        picture.transparentColour = true;  // the first pixel's colour, the key
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const std::vector<int> samples = KeySamples(c, x, y);
                picture.samples.insert(picture.samples.end(), samples.begin(), samples.end());
            }
        }
        return folder.Write(c.label + ".png", CodecTest::WritePng(picture));
    }
    CQORPtr<IQORImageEditSp> edit = f.image->CreateImageEdit();
    EXPECT_EQ(edit->Create(kWidth, kHeight, c.bits), 1) << c.label;
    CQORImg& img = edit->GetImageEditCpp()->GetImage();
    const Design d = DesignOf(c);
    for (int y = 0; y < kHeight; ++y) {
        BYTE* row = img.GetLine(y);
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t colour = d.At(x, y);
            if (c.bits == 1) {
                if (PaletteIndex(x, y, 2)) row[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
            } else if (c.bits == 8) {
                row[x] = static_cast<BYTE>(c.palette.empty() ? GreyLevel(x, y) : PaletteIndex(x, y, c.palette.size()));
            } else if (c.bits == 16) {
                const int level = GreyLevel(x, y) * 257;
                row[2 * x] = static_cast<BYTE>(level);
                row[2 * x + 1] = static_cast<BYTE>(level >> 8);
            } else if (c.bits == 24) {
                row[3 * x] = static_cast<BYTE>(colour >> 16);
                row[3 * x + 1] = static_cast<BYTE>(colour >> 8);
                row[3 * x + 2] = static_cast<BYTE>(colour);
            } else {
                for (int k = 0; k < 3; ++k) {
                    const int sample = static_cast<int>(colour >> (16 - 8 * k) & 0xFF) * 257;
                    row[6 * x + 2 * k] = static_cast<BYTE>(sample);
                    row[6 * x + 2 * k + 1] = static_cast<BYTE>(sample >> 8);
                }
            }
        }
    }
    if (!c.palette.empty()) SetPalette(img, c.palette);
    if (c.bits == 8 && c.palette.empty()) img.GetPalette().SetGrayRamp();
    if (c.alpha == Alpha::Mask) {
        Platform::HGLOBAL mask = Platform::GlobalAlloc(Platform::GPTR, static_cast<size_t>(kWidth) * kHeight);
        EXPECT_EQ(img.AttachMask(mask, kWidth * kHeight), 1) << c.label;
        for (int i = 0; i < kWidth * kHeight; ++i) img.GetMask()[i] = static_cast<BYTE>(d.alpha[static_cast<size_t>(i)]);
        img.SetPngColorType(c.bits == 8 ? 4 : 6);
    }
    if (c.alpha == Alpha::Index0) img.SetGifTransparentIndex(0);
    if (c.format == qorImgFormatPng && c.alpha == Alpha::None) img.SetPngColorType(c.palette.empty() ? (c.bits == 8 ? 0 : 2) : 3);
    if (c.format == qorImgFormatTiff) img.SetTiffCompression(c.tiffCompression);
    img.SetDpiX(72);
    img.SetDpiY(72);
    img.SetApplyFormatDefaults(0);
    img.SaveToFile(path.c_str(), c.format, nullptr);
    return path;
}

// What a page could change of a picture: its pixels, palette and masks.
struct PictureBytes {
    int bits = 0;
    std::vector<BYTE> pixels, palette, mask;
    bool operator==(const PictureBytes&) const = default;
};

PictureBytes BytesOf(const CQORImg& image) {
    PictureBytes b;
    b.bits = image.GetBitsPerPixel();
    b.pixels.assign(image.GetImageMemory(), image.GetImageMemory() + image.GetImageSizeInBytes());
    for (int i = 0; i < image.GetPalette().GetCount(); ++i) {
        RGBQUAD entry{};
        image.GetPalette().GetEntry(i, entry);
        b.palette.insert(b.palette.end(), {entry.rgbRed, entry.rgbGreen, entry.rgbBlue});
    }
    if (image.GetMask() != nullptr) b.mask.assign(image.GetMask(), image.GetMask() + image.GetMaskSize());
    return b;
}

struct Road {
    const char* label;
    std::function<void(IQORImageEditSp*)> settings;
    bool lossy;      // JPEG-coded pages
    bool jpegFor24;  // 24-bit pictures JPEG-coded
};

// Mean and largest difference of the rendered page from the design laid over white.
struct Difference {
    double mean = 1e9;
    int largest = 1 << 30;
};

// Pages are rendered at 384 dpi, at least four pixels a picture pixel for
// pictures of 96 dpi and less (poppler smooths pictures enlarged less than four
// times), and read at the centre of each picture pixel.
constexpr int kRenderDpi = 384;

// The design laid over white at (x, y), one channel.
int OverWhite(const Design& d, int x, int y, int k) {
    const int a = d.AlphaAt(x, y);
    const int c = static_cast<int>(d.At(x, y) >> (16 - 8 * k) & 0xFF);
    return (c * a + 255 * (255 - a) + 127) / 255;
}

// How far the rendered value lies from the design; a JPEG-coded page is drawn
// interpolated (/Interpolate), so there any value between the picture pixel's
// neighbours is exact.
Difference Compare(const std::string& ppm, const Design& d, bool interpolated) {
    int width = 0, height = 0, maximum = 0, used = 0;
    // The page is the picture at its resolution: of its shape, four pixels a
    // picture pixel or more.
    if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &maximum, &used) != 3 || width < 4 * kWidth ||
        std::abs(width * kHeight - height * kWidth) > kWidth ||
        ppm.size() < static_cast<size_t>(used) + 1 + static_cast<size_t>(width) * height * 3) {
        return Difference{};
    }
    Difference result{0, 0};
    const unsigned char* pixels = reinterpret_cast<const unsigned char*>(ppm.data()) + used + 1;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const int px = (2 * x + 1) * width / (2 * kWidth), py = (2 * y + 1) * height / (2 * kHeight);
            for (int k = 0; k < 3; ++k) {
                int low = OverWhite(d, x, y, k), high = low;
                for (int ny = y - 1; interpolated && ny <= y + 1; ++ny) {
                    for (int nx = x - 1; nx <= x + 1; ++nx) {
                        if (nx < 0 || ny < 0 || nx >= kWidth || ny >= kHeight) continue;
                        low = std::min(low, OverWhite(d, nx, ny, k));
                        high = std::max(high, OverWhite(d, nx, ny, k));
                    }
                }
                const int value = pixels[(static_cast<size_t>(py) * width + px) * 3 + k];
                const int diff = std::max({0, value - high, low - value});
                result.mean += diff;
                result.largest = std::max(result.largest, diff);
            }
        }
    }
    result.mean /= kWidth * kHeight * 3;
    return result;
}

std::vector<PictureCase> PictureCases() {
    const std::vector<uint32_t> colours{kBlack, kWhite, kRed, kGreen, kBlue, kYellow};
    const char* names[] = {"black", "white", "red", "green", "blue", "yellow"};
    std::vector<PictureCase> cases;
    // Two colours of every pair, as 1-bit PNG files; a few as BMP and GIF files.
    for (size_t i = 0; i < colours.size(); ++i) {
        for (size_t j = 0; j < colours.size(); ++j) {
            if (i == j) continue;
            cases.push_back({std::string("png1-") + names[i] + "-" + names[j], 1, {colours[i], colours[j]},
                             Alpha::None, qorImgFormatPng, 0, false});
        }
    }
    cases.push_back({"bmp1-black-white", 1, {kBlack, kWhite}, Alpha::None, qorImgFormatBmp, 0, false});
    cases.push_back({"bmp1-red-green", 1, {kRed, kGreen}, Alpha::None, qorImgFormatBmp, 0, false});
    cases.push_back({"bmp1-black-paleblue", 1, {kBlack, 0xF1FFFF}, Alpha::None, qorImgFormatBmp, 0, false});
    cases.push_back({"gif1-yellow-blue", 1, {kYellow, kBlue}, Alpha::None, qorImgFormatGif, 0, false});
    cases.push_back({"tif1-white-black", 1, {kWhite, kBlack}, Alpha::None, qorImgFormatTiff, 1, false});
    const std::vector<uint32_t> sixteen{0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                        0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                        0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    cases.push_back({"bmp4-palette", 4, sixteen, Alpha::None, qorImgFormatBmp, 0, false});
    cases.push_back({"png8-palette", 8, sixteen, Alpha::None, qorImgFormatPng, 0, false});
    cases.push_back({"gif8-palette", 8, sixteen, Alpha::None, qorImgFormatGif, 0, false});
    cases.push_back({"gif8-transparent", 8, sixteen, Alpha::Index0, qorImgFormatGif, 0, false});
    cases.push_back({"png8-grey", 8, {}, Alpha::None, qorImgFormatPng, 0, false});
    cases.push_back({"png8-grey-alpha", 8, {}, Alpha::Mask, qorImgFormatPng, 0, false});
    cases.push_back({"png24-rgb", 24, {}, Alpha::None, qorImgFormatPng, 0, false});
    cases.push_back({"png24-rgb-as-32", 24, {}, Alpha::None, qorImgFormatPng, 0, false, true});
    cases.push_back({"png24-rgb-alpha", 24, {}, Alpha::Mask, qorImgFormatPng, 0, false});
    cases.push_back({"png24-rgb-key", 24, {}, Alpha::Key, qorImgFormatPng, 0, false});
    cases.push_back({"png48-rgb-key", 48, {}, Alpha::Key, qorImgFormatPng, 0, false});
    cases.push_back({"png16-grey-key", 16, {}, Alpha::Key, qorImgFormatPng, 0, false});
    cases.push_back({"bmp24-rgb", 24, {}, Alpha::None, qorImgFormatBmp, 0, false});
    cases.push_back({"tif24-jpeg", 24, {}, Alpha::None, qorImgFormatTiff, 7, true});
    cases.push_back({"tif24-lzw", 24, {}, Alpha::None, qorImgFormatTiff, 5, false});
    cases.push_back({"tif48-rgb", 48, {}, Alpha::None, qorImgFormatTiff, 1, false});
    return cases;
}

}  // namespace

TEST(PdfImagePages, EveryPictureMakesAPageThatShowsIt) {
    if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler missing";
    ScratchFolder folder;
    Factories f;
    const std::vector<PictureCase> cases = PictureCases();
    std::vector<std::string> paths;
    for (const PictureCase& c : cases) paths.push_back(WritePicture(f, folder, c));

    const Road roads[] = {
        {"defaults", [](IQORImageEditSp*) {}, false, false},
        {"ApplyPdfDefaults", [](IQORImageEditSp* edit) { edit->GetFileFormatSettings()->ApplyPdfDefaults(); }, false,
         true},
        {"TIFF compression 4",
         [](IQORImageEditSp* edit) {
             edit->GetFileFormatSettings()->SetPdfSubformat(5);
             edit->GetFileFormatSettings()->SetTiffCompression(4);
         },
         false, false},
        {"subformat 4",
         [](IQORImageEditSp* edit) {
             edit->GetFileFormatSettings()->SetPdfSubformat(4);
             edit->GetFileFormatSettings()->SetJpegQuality(95);
         },
         true, true},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.label);
        CQORPtr<IQORPdfDocumentSp> document = f.NewDocument();
        std::vector<bool> lossy, jpeg;
        for (size_t i = 0; i < cases.size(); ++i) {
            CQORPtr<IQORImageEditSp> edit = f.image->CreateImageEdit();
            edit->LoadFromFile(paths[i], 0);
            road.settings(edit.Get());
            const int bits = edit->GetImageEditCpp()->GetImage().GetBitsPerPixel();
            if (cases[i].thirtyTwo) edit->GetImageEditCpp()->GetImage().ConvertBitDepth(32, 0, 0);
            // ApplyPdfDefaults() codes 24 bits as JPEG.
            jpeg.push_back(road.lossy || (road.jpegFor24 && bits == 24));
            lossy.push_back(cases[i].lossy || jpeg.back());
            // The page is made from the picture; the picture is left as it was.
            const CQORImg& picture = edit->GetImageEditCpp()->GetImage();
            const PictureBytes before = BytesOf(picture);
            EXPECT_EQ(document->AddImagePage(edit.Get()), 1) << cases[i].label;
            EXPECT_TRUE(BytesOf(picture) == before) << cases[i].label << ": the picture changed";
        }
        ASSERT_EQ(document->GetPageCount(), static_cast<int>(cases.size()));
        const std::string pdf = folder / "pages.pdf";
        document->SaveToFile(pdf);
        if (HaveTool("qpdf")) EXPECT_EQ(QpdfCheck(pdf), "");

        const std::string prefix = folder / "page";
        OutputOf("pdftoppm -r " + std::to_string(kRenderDpi) + " -aa no -aaVector no " + ShellQuoted(pdf) + " " + ShellQuoted(prefix) + " 2>&1");
        std::vector<std::string> rendered;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
            if (entry.path().extension() == ".ppm") rendered.push_back(entry.path().string());
        }
        std::sort(rendered.begin(), rendered.end());
        ASSERT_EQ(rendered.size(), cases.size());
        std::string report;
        for (size_t i = 0; i < cases.size(); ++i) {
            const Difference d = Compare(ScratchFolder::Read(rendered[i]), DesignOf(cases[i]), jpeg[i]);
            // Lossless pages differ by the rounding of the soft mask's blend;
            // JPEG-coded ones by what the coding loses.
            const double meanBound = lossy[i] ? 8.0 : 1.0;
            const int largestBound = lossy[i] ? 96 : 3;
            if (d.mean > meanBound || d.largest > largestBound) {
                report += cases[i].label + ": mean " + std::to_string(d.mean) + ", largest " +
                          std::to_string(d.largest) + "\n";
            }
            std::filesystem::remove(rendered[i]);
        }
        EXPECT_EQ(report, "");
    }
}
