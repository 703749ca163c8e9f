// The image-only PDF writer: the document's layout, every subformat and depth
// checked by outside readers (qpdf --check, pdfimages -list, pdftoppm's rendering
// compared with the image's pixels), and every kind of picture the library loads
// through every coding setting of the image's PDF save.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/pdf/pdf_encoder.h"
#include "codecs/tests/codec_test_support.h"
#include "foundation/date_time.h"
#include "image/img_transparency.h"
#include "platform/global_memory.h"
#include "platform/tests/outside_tools.h"

namespace QOR::CodecTest {
namespace {

// Synthetic pictures are saved as PDF and checked in two ways: by searching the file's bytes for
// exact object text, and by letting qpdf, pdfimages and pdftoppm read it. A rendered page is
// brought back to one RGB pixel per point, so it can be compared directly with the picture saved
// at 72 dpi. The later tests cross a list of pictures with a list of settings and compare each
// page with the picture flattened on white. Refusals are checked by message and by an untouched
// target. Colours are written as 0xRRGGBB, and tests that need a missing tool skip.
constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kBlackRgb = 0x000000, kWhiteRgb = 0xFFFFFF;

void SetEntryColour(CQORImg& image, int index, uint32_t rgb) {
    // RGBQUAD starts with blue, so the low byte goes first: 0xFF0000 becomes blue 0, green 0, red
    // 255.
    RGBQUAD entry{static_cast<BYTE>(rgb), static_cast<BYTE>(rgb >> 8), static_cast<BYTE>(rgb >> 16), 0};
    image.GetPalette().SetEntry(index, entry);
}

// A picture of bits per pixel with structure and noise: 1 bit random dots and
// blocks under the palette colours c0, c1; 8 bits a palette of paletteSize
// colours (grey: the grey ramp); 24 bits a photo-like picture. 72 dpi, so a page
// point is a pixel.
void MakePicture(CQORImg& image, int bits, int width, int height, uint32_t seed, uint32_t c0 = kBlackRgb,
                 uint32_t c1 = kWhiteRgb, int paletteSize = 256, bool grey = false) {
    // A failed ASSERT leaves this helper only, not the test that called it, and needs a function
    // that returns void.
    ASSERT_TRUE(image.Create(width, height, bits == 24 ? 24 : bits));
    image.SetDpiX(72);
    image.SetDpiY(72);
    // With the format defaults on, a save can replace or refuse a setting before the encoder sees
    // it. They are off here so that the setting a test picks is the one coded.
    image.SetApplyFormatDefaults(0);
    // There is one noise byte for each byte of the image, row padding included, since the loop
    // below walks whole rows of GetWidthBytes.
    std::vector<BYTE> noise = RandomBytes(static_cast<size_t>(image.GetImageSizeInBytes()), seed);
    if (bits == 24) {
        FillFromMap(image, PhotoLike(width, height, seed));
        return;
    }
    for (int y = 0; y < height; ++y) {
        BYTE* row = image.GetLine(y);
        for (int x = 0; x < image.GetWidthBytes(); ++x) {
            const BYTE r = noise[static_cast<size_t>(y) * image.GetWidthBytes() + x];
            if (bits == 1) {
                // Byte columns repeat as random, all ones and all zeros, and the pattern shifts by
                // one column every 8 rows. Row 0 starts random, FF, 00 and row 8 starts FF, 00,
                // random, so the fax coders meet both long runs and dense changes.
                row[x] = (y / 8 + x) % 3 == 0 ? r : ((y / 8 + x) % 3 == 1 ? 0xFF : 0x00);
            } else {
                // The grey value rises across the row with up to 7 of noise and wraps at 256: in a
                // width of 61, column 60 gives 250, and with 7 more it is stored as 1. The other
                // branch takes the remainder by paletteSize, so no index lies outside the palette,
                // but an 8-bit picture that is not grey must not pass 0.
                row[x] = static_cast<BYTE>(grey ? (x * 255 / width + (r & 7)) & 0xFF : (x / 4 + y / 4 + (r & 3)) % paletteSize);
            }
        }
    }
    if (bits == 1) {
        SetEntryColour(image, 0, c0);
        SetEntryColour(image, 1, c1);
    } else if (grey) {
        image.GetPalette().SetGrayRamp();
    } else {
        image.GetPalette().SetCount(paletteSize);
        // Another seed than the one for the pixels keeps the colours independent of the indexes
        // that use them.
        std::vector<BYTE> colours = RandomBytes(static_cast<size_t>(paletteSize) * 3, seed + 1);
        for (int i = 0; i < paletteSize; ++i) {
            SetEntryColour(image, i, colours[3 * i] << 16 | colours[3 * i + 1] << 8 | colours[3 * i + 2]);
        }
    }
}

// The PDF of pages, written through the container's multi-page save (one page:
// the single-image save) into a file; the file's bytes.
std::string SavePdf(CQORImg& image, std::vector<CQORImg*> pages, const std::string& path) {
    // Done on each call, so a test that saves through this helper needs no registration of its
    // own.
    RegisterBuiltInCodecs();
    int written = 0;
    // The single-image save is taken only when the one page is the image itself. Any other list
    // goes through the multi-page save, for which image is the container.
    if (pages.size() == 1 && pages[0] == &image) {
        image.SaveToFile(path.c_str(), qorImgFormatPdf, &written);
    } else {
        image.SaveMultiPageToFile(pages.data(), static_cast<int>(pages.size()), path.c_str(), qorImgFormatPdf, 0,
                                  &written);
    }
    std::string bytes = ReadFileBytes(path);
    // The size reported by the save must be the size of the file, in both branches.
    EXPECT_EQ(static_cast<size_t>(written), bytes.size());
    return bytes;
}

// qpdf's verdict: "" when the file passes --check without a warning, else its report.
std::string QpdfProblems(const std::string& path) {
    // The exit status is printed after the report, so one string holds both, and 2>&1 brings the
    // warnings into it as well.
    const std::string report = OutputOf("qpdf --check '" + path + "' 2>&1; echo \"exit $?\"");
    // The verdict needs all three: the success sentence, exit 0 and no warning. Returning the
    // report otherwise lets a comparison with an empty string print what qpdf complained about.
    if (report.find("No syntax or stream encoding errors found") != std::string::npos &&
        report.find("exit 0") != std::string::npos && report.find("WARNING") == std::string::npos) {
        return "";
    }
    return report;
}

// One line of pdfimages -list: the page's image as poppler reads it.
struct ListedImage {
    int page = 0, width = 0, height = 0, bpc = 0;
    std::string colour, encoding;
};

// Reads the table by its column order, so number, type and components are taken only to step over
// them. When the tool fails there is no line to read and the list is empty, which the callers
// catch by checking its size.
std::vector<ListedImage> PdfImages(const std::string& path) {
    std::istringstream lines(OutputOf("pdfimages -list '" + path + "' 2>/dev/null"));
    std::vector<ListedImage> images;
    std::string line;
    for (int n = 0; std::getline(lines, line); ++n) {
        if (n < 2) continue;  // the heading and its rule
        std::istringstream fields(line);
        ListedImage image;
        std::string number, type, components;
        fields >> image.page >> number >> type >> image.width >> image.height >> image.colour >> components >> image.bpc >>
            image.encoding;
        images.push_back(image);
    }
    return images;
}

// Page (from 1) rendered by pdftoppm, as red, green, blue rows of one pixel per
// point. Poppler smooths images drawn at less than four times their size, so the
// page is rendered at 288 dpi without anti-aliasing and the centre of each 4 x 4
// block taken.
std::vector<BYTE> RenderPage(const std::string& path, int page, const TempFolder& folder) {
    const std::string prefix = folder.File("page");
    const std::string number = std::to_string(page);
    PortableMap map;
    // The same first and last page select one page, and -singlefile makes the output name the
    // plain prefix with .ppm. Only a colour map is accepted, because the loop below reads three
    // bytes per pixel.
    if (!RunCommand("pdftoppm -r 288 -aa no -aaVector no -f " + number + " -l " + number + " -singlefile '" + path +
                    "' " + prefix + " 2>/dev/null") ||
        !ReadPortableMap(prefix + ".ppm", &map) || map.kind != '6') {
        return {};
    }
    std::vector<BYTE> pixels;
    // At 288 dpi a point is 4 pixels wide, so index 2 is taken from each group of 0 to 3. A page
    // of 61 points is 244 pixels wide, and the columns 2, 6, ... 242 give 61 samples again.
    for (int y = 2; y < map.height; y += 4) {
        for (int x = 2; x < map.width; x += 4) {
            const BYTE* p = &map.pixels[(static_cast<size_t>(y) * map.width + x) * 3];
            pixels.insert(pixels.end(), p, p + 3);
        }
    }
    return pixels;
}

// Differing sizes or empty input give 1e9, far over any tolerance used here, so a page that failed
// to render cannot pass as close.
double MeanDifference(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
    if (a.size() != b.size() || a.empty()) return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
    return sum / static_cast<double>(a.size());
}

bool HavePdfTools() { return HaveTool("qpdf") && HaveTool("pdfimages") && HaveTool("pdftoppm"); }

// The file's text from the first occurrence of key to the end of that line.
std::string LineOf(const std::string& file, const std::string& key, size_t from = 0) {
    const size_t at = file.find(key, from);
    if (at == std::string::npos) return "";
    // When no newline follows, find returns npos, and the length is still so large that substr
    // takes the rest of the file.
    return file.substr(at, file.find('\n', at) - at);
}

// ---- Layout --------------------------------------------------------------------------------

TEST(PdfEncoder, OnePageDocumentLayout) {
    TempFolder folder;
    CQORImg image;
    MakePicture(image, 24, 600, 300, 1);
    // Unequal resolutions make a square page of the 600 x 300 picture: 600 / 300 and 300 / 150 are
    // both 2 inches, which is 144 points.
    image.SetDpiX(300);
    image.SetDpiY(150);
    image.SetTiffCompression(1);
    image.SetPdfTitle(String("Title"));
    const std::string path = folder.File("one.pdf");
    const std::string pdf = SavePdf(image, {&image}, path);

    EXPECT_EQ(pdf.substr(0, 9), "%PDF-1.2\n");
    EXPECT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\n");
    // Object 1 holds the information, 2 the root, and the page's own objects run from 4 to 9. The
    // next line makes sure that no tenth exists.
    for (int n = 1; n <= 9; ++n) EXPECT_NE(pdf.find("\n" + std::to_string(n) + " 0 obj\n"), std::string::npos) << n;
    EXPECT_EQ(pdf.find("\n10 0 obj\n"), std::string::npos);
    // The table counts ten entries because entry 0, the free one, comes before the nine objects.
    EXPECT_NE(pdf.find("xref\n0 10\n0000000000 65535 f \n"), std::string::npos);
    EXPECT_NE(pdf.find("/Size 10\n/Root 2 0 R\n/Info 1 0 R\n"), std::string::npos);
    EXPECT_NE(pdf.find("/Kids [   4 0 R ]\n/Count 1\n/MediaBox [0 0 0 0]\n"), std::string::npos);
    EXPECT_NE(pdf.find("/MediaBox [0 0 144 144]\n"), std::string::npos);
    // The 30 bytes run from q to Q, and the newline before endstream is not counted. The cm line
    // scales the image, which PDF draws in a unit square, to the size of the page.
    EXPECT_NE(pdf.find("5 0 obj\n<<\n/Length 30\n>>\nstream\nq\n144 0 0 144 0 0 cm\n/Im0 Do\nQ\nendstream\n"),
              std::string::npos);
    EXPECT_NE(pdf.find("6 0 obj\n[ /PDF /ImageC ]\nendobj\n"), std::string::npos);
    EXPECT_NE(pdf.find("/Filter /RunLengthDecode\n/ColorSpace 9 0 R\n/Width 600\n/Height 300\n/BitsPerComponent 8\n"),
              std::string::npos);
    EXPECT_NE(pdf.find("9 0 obj\n/DeviceRGB\nendobj\n"), std::string::npos);
    // Every information key, the empty ones too; the date in its long form.
    EXPECT_NE(pdf.find("/Creator ()\n/CreationDate ("), std::string::npos);
    EXPECT_NE(pdf.find("/Author ()\n/Producer ()\n/Title (Title)\n/Subject ()\n/Keywords ()\n"), std::string::npos);
    EXPECT_EQ(LineOf(pdf, "/CreationDate"), "/CreationDate " + std::string("(") +
                                                CDateTime::Now().Format("%A, %B %d, %Y").GetText() + ")");
    // Each cross-reference line gives its object's offset.
    const size_t xref = pdf.find("xref\n");
    for (int n = 1; n <= 9; ++n) {
        // The heading lines take 5 + 5 = 10 bytes and each entry 20, so entry n starts at 10 + 20
        // * n and opens with a ten-digit offset. Readers jump to these offsets, so one wrong byte
        // count anywhere earlier breaks the table.
        const size_t offset = std::stoul(pdf.substr(xref + 10 + 20 * n, 10));
        EXPECT_EQ(pdf.substr(offset, std::to_string(n).size() + 6), std::to_string(n) + " 0 obj") << n;
    }
    if (HavePdfTools()) {
        EXPECT_EQ(QpdfProblems(path), "");
    }
}

// Object numbers depend on the pages before: a 24-bit page takes six objects and an 8-bit page
// eight, so three pages start at 4, 10 and 18. The last object is 23, and with entry 0 the size is
// 24.
TEST(PdfEncoder, PagesAndObjectNumbers) {
    TempFolder folder;
    CQORImg first, second, third;
    MakePicture(first, 24, 20, 10, 2);
    MakePicture(second, 8, 20, 10, 3);
    MakePicture(third, 24, 20, 10, 4);
    // 101 pixels at 96 dpi are 75 points, as 100 are.
    first.SetDpiX(96);
    first.SetDpiY(96);
    const std::string pdf = SavePdf(first, {&first, &second, &third}, folder.File("three.pdf"));
    // The 8-bit page takes its palette table and length: the next Page is 8 higher.
    EXPECT_NE(pdf.find("/Kids [   4 0 R   10 0 R   18 0 R ]\n/Count 3\n"), std::string::npos);
    EXPECT_NE(pdf.find("15 0 obj\n[ /Indexed /DeviceRGB 255 16 0 R ]\n"), std::string::npos);
    // The palette table is 256 colours of three bytes, 768, and its length is an object of its
    // own.
    EXPECT_NE(pdf.find("17 0 obj\n768\nendobj\n"), std::string::npos);
    EXPECT_NE(pdf.find("12 0 obj\n[ /PDF /ImageI ]\n"), std::string::npos);
    EXPECT_NE(pdf.find("/Size 24\n"), std::string::npos);

    CQORImg wide;
    MakePicture(wide, 24, 101, 10, 5);
    wide.SetDpiX(96);
    EXPECT_NE(SavePdf(wide, {&wide}, folder.File("wide.pdf")).find("/MediaBox [0 0 75 10]\n"), std::string::npos);
    // A small picture at a high resolution keeps a visible page of at least a point.
    CQORImg dot;
    // Ten pixels at 1000 dpi are 0.72 points, which would be cut to an empty page. Both the page
    // box and the scale in its content must be raised to 1.
    MakePicture(dot, 24, 10, 10, 6);
    dot.SetDpiX(1000);
    dot.SetDpiY(1000);
    const std::string tiny = SavePdf(dot, {&dot}, folder.File("dot.pdf"));
    EXPECT_NE(tiny.find("/MediaBox [0 0 1 1]\n"), std::string::npos);
    EXPECT_NE(tiny.find("q\n1 0 0 1 0 0 cm\n"), std::string::npos);
}

TEST(PdfEncoder, InformationTextsAreEscaped) {
    TempFolder folder;
    CQORImg image;
    MakePicture(image, 24, 8, 8, 7);
    // Unescaped, the first parenthesis would close the string and what follows would be read as a
    // key of the dictionary. The closing backslash would in turn take the writer's own parenthesis
    // with it.
    image.SetPdfTitle(String("a) /Evil (b\\"));
    image.SetPdfAuthor(String("line\nbreak"));
    image.SetPdfCreationDate(String("D:20261214"));
    const std::string path = folder.File("info.pdf");
    const std::string pdf = SavePdf(image, {&image}, path);
    // Parentheses and the backslash are written in octal: 051 is the closing one, 050 the opening
    // one and 134 the backslash. The line break in the author becomes 012 in the same way.
    EXPECT_NE(pdf.find("/Title (a\\051 /Evil \\050b\\134)\n"), std::string::npos);
    EXPECT_NE(pdf.find("/Author (line\\012break)\n"), std::string::npos);
    EXPECT_NE(pdf.find("/CreationDate (D:20261214)\n"), std::string::npos);
    if (!HavePdfTools() || !HaveTool("pdfinfo")) GTEST_SKIP() << "qpdf, poppler-utils not installed";
    EXPECT_EQ(QpdfProblems(path), "");
    // A reader has to turn the escapes back into the original text, which shows that they are
    // valid as well as present.
    EXPECT_NE(OutputOf("pdfinfo '" + path + "' 2>&1").find("Title:           a) /Evil (b\\\n"), std::string::npos);
}

// ---- Every subformat and depth, read by the outside tools ----------------------------------

struct SubformatCase {
    const char* name;
    int bits;
    int subformat;
    int compression;
    uint32_t c0, c1;      // 1 bit: the palette
    int paletteSize;      // 8 bits
    bool grey;            // 8 bits: the grey ramp
    int predictor;        // Flate
    const char* filter;   // the stream's filter as written
    const char* encoding; // pdfimages' enc column
    const char* colour;   // pdfimages' color column
    int bpc;
    double tolerance;     // mean difference from the page's JPEG as decoded here; 0: exact
};

// A black and white palette is expected as gray in either order, and red and blue as an indexed
// colour space. Compressions 8 and 32946 both give Flate, while 1 and 32773 both give run lengths.
// A tolerance of 0 asks for equal pixels, which each filter but DCT must deliver.
const SubformatCase kSubformatCases[] = {
    {"1 bit G4 min-is-black", 1, 5, 4, kBlackRgb, kWhiteRgb, 0, false, 2, "/CCITTFaxDecode", "ccitt", "gray", 1, 0},
    {"1 bit G4 min-is-white", 1, 5, 4, kWhiteRgb, kBlackRgb, 0, false, 2, "/CCITTFaxDecode", "ccitt", "gray", 1, 0},
    {"1 bit G3", 1, 5, 3, kWhiteRgb, kBlackRgb, 0, false, 2, "/CCITTFaxDecode", "ccitt", "gray", 1, 0},
    {"1 bit LZW min-is-white", 1, 5, 5, kWhiteRgb, kBlackRgb, 0, false, 2, "/LZWDecode", "image", "gray", 1, 0},
    {"1 bit LZW min-is-black", 1, 5, 5, kBlackRgb, kWhiteRgb, 0, false, 2, "/LZWDecode", "image", "gray", 1, 0},
    {"1 bit Flate", 1, 5, 8, kWhiteRgb, kBlackRgb, 0, false, 2, "/FlateDecode", "image", "gray", 1, 0},
    {"1 bit Flate red and blue", 1, 5, 32946, kRed, kBlue, 0, false, 2, "/FlateDecode", "image", "index", 1, 0},
    {"1 bit G4 red and blue", 1, 5, 4, kRed, kBlue, 0, false, 2, "/CCITTFaxDecode", "ccitt", "index", 1, 0},
    {"8 bit LZW", 8, 5, 5, 0, 0, 256, false, 2, "/LZWDecode", "image", "index", 8, 0},
    {"8 bit Flate predictor 2", 8, 5, 32946, 0, 0, 256, false, 2, "/FlateDecode", "image", "index", 8, 0},
    {"8 bit Flate predictor 1", 8, 5, 8, 0, 0, 256, false, 1, "/FlateDecode", "image", "index", 8, 0},
    {"8 bit PackBits, 16 colours", 8, 5, 32773, 0, 0, 16, false, 2, "/RunLengthDecode", "image", "index", 8, 0},
    {"8 bit uncompressed", 8, 5, 1, 0, 0, 256, false, 2, "/RunLengthDecode", "image", "index", 8, 0},
    {"8 bit grey DCT", 8, 4, 1, 0, 0, 256, true, 2, "/DCTDecode", "jpeg", "gray", 8, 3.0},
    {"24 bit LZW", 24, 5, 5, 0, 0, 0, false, 2, "/LZWDecode", "image", "rgb", 8, 0},
    {"24 bit Flate predictor 2", 24, 5, 8, 0, 0, 0, false, 2, "/FlateDecode", "image", "rgb", 8, 0},
    {"24 bit Flate predictor 1", 24, 5, 32946, 0, 0, 0, false, 1, "/FlateDecode", "image", "rgb", 8, 0},
    {"24 bit PackBits", 24, 5, 32773, 0, 0, 0, false, 2, "/RunLengthDecode", "image", "rgb", 8, 0},
    // At quality 90 the colour keeps full resolution; pdftoppm's smoothing of the
    // enlarged page then strays further from the pixels (djpeg reads the embedded
    // JPEG as we do, within 0.05).
    {"24 bit DCT", 24, 4, 1, 0, 0, 0, false, 2, "/DCTDecode", "jpeg", "rgb", 8, 4.0},
    // TIFF compression 7 is a JPEG in PDF; PackBits and none of 1 bit keep the colours.
    {"24 bit TIFF JPEG", 24, 5, 7, 0, 0, 0, false, 2, "/DCTDecode", "jpeg", "rgb", 8, 4.0},
    {"1 bit PackBits red and blue", 1, 5, 32773, kRed, kBlue, 0, false, 2, "/RunLengthDecode", "image", "index", 1, 0},
    {"1 bit uncompressed min-is-white", 1, 5, 1, kWhiteRgb, kBlackRgb, 0, false, 2, "/RunLengthDecode", "image", "gray", 1, 0},
};

TEST(PdfEncoder, SubformatsReadByOutsideTools) {
    if (!HavePdfTools()) GTEST_SKIP() << "qpdf, pdfimages or pdftoppm not installed";
    TempFolder folder;
    for (const SubformatCase& c : kSubformatCases) {
        SCOPED_TRACE(c.name);
        CQORImg image;
        // A row of 61 one-bit pixels takes 8 bytes and leaves 3 bits over, so a coder that mixes
        // up the width and the padded row shows.
        MakePicture(image, c.bits, 61, 37, 11, c.c0, c.c1, c.paletteSize, c.grey);
        image.SetPdfSubformat(c.subformat);
        image.SetTiffCompression(c.compression);
        image.SetTiffPredictor(c.predictor);
        image.SetJpegQuality(90);
        image.SetJpegGrayscale(c.grey ? 1 : 0);
        // Taken before the save, so the page is compared with the picture as it was handed in.
        std::vector<BYTE> expected = RgbPixels(image);
        if (c.tolerance != 0) {
            // A lossy page is compared with its own JPEG as our decoder reads it.
            CQORImg copy, decoded;
            copy.Assign(image);
            copy.SetJpegQuality(90);
            copy.SetJpegGrayscale(c.grey ? 1 : 0);
            ASSERT_EQ(LoadBytes(decoded, SaveBytes(copy, qorImgFormatJpeg), qorImgFormatJpeg), "");
            EXPECT_LE(MeanDifference(RgbPixels(decoded), expected), 8.0);
            expected = RgbPixels(decoded);
        }
        const std::string path = folder.File("case.pdf");
        const std::string pdf = SavePdf(image, {&image}, path);

        EXPECT_NE(pdf.find(std::string("/Filter ") + c.filter + "\n"), std::string::npos);
        EXPECT_EQ(QpdfProblems(path), "");
        const std::vector<ListedImage> listed = PdfImages(path);
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].width, 61);
        EXPECT_EQ(listed[0].height, 37);
        EXPECT_EQ(listed[0].colour, c.colour);
        EXPECT_EQ(listed[0].bpc, c.bpc);
        EXPECT_EQ(listed[0].encoding, c.encoding);
        const std::vector<BYTE> rendered = RenderPage(path, 1, folder);
        // The vectors are compared inside EXPECT_TRUE, so a failure prints one mean difference
        // instead of thousands of bytes.
        if (c.tolerance == 0) {
            EXPECT_TRUE(rendered == expected) << "mean difference " << MeanDifference(rendered, expected);
        } else {
            EXPECT_LE(MeanDifference(rendered, expected), c.tolerance);
        }
    }
}

// Each page has its own depth and compression, so a setting or colour space carried over from the
// page before would show in the list or in the rendering.
TEST(PdfEncoder, MultiPageDocumentRendersEveryPage) {
    if (!HavePdfTools()) GTEST_SKIP() << "qpdf, pdfimages or pdftoppm not installed";
    TempFolder folder;
    // Pages of more than one strip's worth of rows (libtiff's default strip is 8 KB):
    // the image stream must still be one stream.
    CQORImg fax, palette, photo;
    // Each picture is well above 8 KB unpacked: 213 bytes * 120 rows = 25560 here, 300 * 200 =
    // 60000 for the palette page and 960 * 240 = 230400 for the photo.
    MakePicture(fax, 1, 1700, 120, 21, kWhiteRgb, kBlackRgb);
    fax.SetTiffCompression(4);
    MakePicture(palette, 8, 300, 200, 22);
    palette.SetTiffCompression(5);
    MakePicture(photo, 24, 320, 240, 23);
    photo.SetTiffCompression(32946);
    const std::vector<std::vector<BYTE>> expected = {RgbPixels(fax), RgbPixels(palette), RgbPixels(photo)};
    const std::string path = folder.File("pages.pdf");
    // The first page is also the container that runs the save.
    SavePdf(fax, {&fax, &palette, &photo}, path);
    EXPECT_EQ(QpdfProblems(path), "");
    const std::vector<ListedImage> listed = PdfImages(path);
    ASSERT_EQ(listed.size(), 3u);
    const char* colours[] = {"gray", "index", "rgb"};
    for (int page = 1; page <= 3; ++page) {
        EXPECT_EQ(listed[page - 1].page, page);
        EXPECT_EQ(listed[page - 1].colour, colours[page - 1]);
        EXPECT_TRUE(RenderPage(path, page, folder) == expected[static_cast<size_t>(page - 1)]) << "page " << page;
    }
}

// ---- Refusals ---------------------------------------------------------------------------------

std::string EncodeMessage(CQORImg& image) {
    RegisterBuiltInCodecs();
    // The target writes straight into this block, so the block must outlive it and be large enough
    // for the document. The result is the error text, empty when the encode succeeds.
    std::vector<char> block(1 << 20);
    CDataSource target;
    target.OpenMemoryForWrite(block.data(), static_cast<int>(block.size()));
    CPDFEncoder encoder;
    int written = 0;
    return OutcomeOf([&] { encoder.Encode(&image, target, &written); }).text;
}

TEST(PdfEncoder, RefusesWhatNoPageCanShow) {
    // Every depth and compression is coded (pdf_picture_save_test.cpp); what no
    // page shows is refused.
    struct Case {
        int bits;
        int subformat;
        int compression;
        int t4Options;
        std::string message;
    } cases[] = {
        {1, 5, 3, 1, "Invalid CCITTFAX3 option! 2D not supported."},
        // No filter library is bound: its ids are refused like any unknown value.
        {1, 101, 1, 0,
         "Unsupported PDF subformat value 101. Ensure that you attached the filter dlls. Use qorifTIF or the "
         "Jpeg2000 or JBIG2 filter dll Id's."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        CQORImg image;
        ASSERT_TRUE(image.Create(8, 8, c.bits));
        image.GetPalette().SetCount(c.bits == 8 ? 16 : 2);
        image.SetPdfSubformat(c.subformat);
        image.SetTiffCompression(c.compression);
        image.SetTiffGroup3Options(c.t4Options);
        // The encoder is called directly, past the container and its format defaults, so the
        // message is the encoder's own.
        EXPECT_EQ(EncodeMessage(image), c.message);
    }
    // With the format defaults on, the container refuses the subformat first.
    CQORImg image;
    ASSERT_TRUE(image.Create(8, 8, 1));
    image.SetPdfSubformat(102);
    std::vector<char> block(1 << 16);
    RegisterBuiltInCodecs();
    EXPECT_EQ(OutcomeOf([&] { image.SaveToMemory(block.data(), 1 << 16, qorImgFormatPdf, nullptr); }).text,
              "Invalid PDF subformat. Supported values are JPEG, TIFF, JBIG2, JPEG2000!");
}

TEST(PdfEncoder, BoundFilterLibraryMakesVersion14) {
    CQORImg image;
    ASSERT_TRUE(image.Create(8, 8, 8));
    auto dll = std::make_unique<CImportExportFilterDll>(1, String("jbig2.so"));
    // The image holds this address and, being declared first, is destroyed after the locals below
    // it. A static outlives both.
    static int settings = 0;
    dll->GetExports().jbig2Settings = &settings;
    // The list takes ownership, so dll is null from here on and its exports have to be filled in
    // before.
    image.GetImportExportFilterDlls().Append(std::move(dll));
    image.SetPdfSubformat(101);
    image.SetApplyFormatDefaults(0);
    EXPECT_EQ(CPDFEncoder::UsesFilterDllFormat(image), 1);
    CQORImg* pages[] = {&image};
    CPDFEncoder encoder;
    // The documents written without a filter library start with version 1.2, and the bound library
    // raises it.
    EXPECT_EQ(std::string(encoder.GetPdfVersion(pages, 1)), "1.4");
    // An 8-bit page in the JBIG2 subformat is refused before anything is written.
    std::vector<char> block(1 << 16, 0);
    CDataSource target;
    target.OpenMemoryForWrite(block.data(), static_cast<int>(block.size()));
    int written = 0;
    EXPECT_EQ(OutcomeOf([&] { encoder.Encode(&image, target, &written); }).text,
              "Invalid PDF/JBIG2 compression mode for 1bit Black&White image!");
    // The block starts as zeros and a document would begin with a percent sign, so a first byte of
    // 0 shows that nothing was written.
    EXPECT_EQ(block[0], 0);
}

// ---- Every kind of picture and every setting through the image's PDF save ----------------
// Each page rendered by pdftoppm shows the picture laid over white
// (FlattenOnBackground), lossless codings exactly, transparency as a soft mask; what
// is refused is refused before a file is written; the caller's picture is never
// changed, with the format defaults on or off.

constexpr int kPictureWidth = 24;
// The size keeps the sample formulas in a byte: x * 10 reaches 230, y * 15 reaches 225, and 128 +
// (x - y) * 4 stays between 68 and 220. The 24 columns also split into three bands of 8 for the
// transparency steps.
constexpr int kPictureHeight = 16;

// Everything of a picture a save could change: depth, pixels, palette and masks.
struct Snapshot {
    int bits = 0;
    std::vector<BYTE> pixels, palette, mask, mask2;
    // Compares member by member. An absent mask is an empty vector, so a save that adds or drops a
    // mask counts as a change.
    bool operator==(const Snapshot&) const = default;
};

// Copies everything out of the image, so the snapshot stays as it was when the image changes
// later. The pixels are taken as raw memory, row padding included.
Snapshot SnapshotOf(const CQORImg& image) {
    Snapshot s;
    s.bits = image.GetBitsPerPixel();
    const BYTE* pixels = image.GetImageMemory();
    s.pixels.assign(pixels, pixels + image.GetImageSizeInBytes());
    for (int i = 0; i < image.GetPalette().GetCount(); ++i) {
        RGBQUAD entry{};
        image.GetPalette().GetEntry(i, entry);
        s.palette.insert(s.palette.end(), {entry.rgbRed, entry.rgbGreen, entry.rgbBlue});
    }
    if (image.GetMask() != nullptr) s.mask.assign(image.GetMask(), image.GetMask() + image.GetMaskSize());
    if (image.GetMask2() != nullptr) s.mask2.assign(image.GetMask2(), image.GetMask2() + image.GetMask2Size());
    return s;
}

void SetColours(CQORImg& image, const std::vector<uint32_t>& colours) {
    // The count is set first, so that the entries written below exist in the palette.
    image.GetPalette().SetCount(static_cast<int>(colours.size()));
    for (size_t i = 0; i < colours.size(); ++i) {
        RGBQUAD entry{static_cast<BYTE>(colours[i]), static_cast<BYTE>(colours[i] >> 8),
                      static_cast<BYTE>(colours[i] >> 16), 0};
        image.GetPalette().SetEntry(static_cast<int>(i), entry);
    }
}

// The largest sum is 23 * 10 + 15 * 3 = 275, which wraps to 19, so the grey picture has a sharp
// edge in its lower right corner besides the smooth slope.
int Level(int x, int y) { return (x * 10 + y * 3) & 0xFF; }
// Numbers 4 x 4 tiles by their diagonal, from 0 at the top left to 5 + 3 = 8 at the bottom right.
int Block(int x, int y) { return x / 4 + y / 4; }

void GiveMask(CQORImg& image) {
    Platform::HGLOBAL mask = Platform::GlobalAlloc(Platform::GPTR, static_cast<size_t>(kPictureWidth) * kPictureHeight);
    // The mask is attached first and filled afterwards through the image. This helper does not
    // free the block.
    ASSERT_EQ(image.AttachMask(mask, kPictureWidth * kPictureHeight), 1);
    // The remainder of i by the width is the column, so the mask has three vertical bands: clear
    // in columns 0 to 7, half in 8 to 15 and opaque in 16 to 23.
    for (int i = 0; i < kPictureWidth * kPictureHeight; ++i) image.GetMask()[i] = static_cast<BYTE>(i % kPictureWidth < 8 ? 0 : i % kPictureWidth < 16 ? 128 : 255);
}

// The flag states whether the saved page must carry a soft mask. It is the expected result, and
// the picture is not built from it.
struct Picture {
    const char* name;
    std::function<void(CQORImg&)> make;
    bool transparent;
};

std::vector<Picture> Pictures() {
    auto oneBit = [](std::vector<uint32_t> colours) {
        // The colours are captured by value, because the function returned here is called after
        // the parameter is gone.
        return [colours](CQORImg& image) {
            ASSERT_TRUE(image.Create(kPictureWidth, kPictureHeight, 1));
            for (int y = 0; y < kPictureHeight; ++y) {
                for (int x = 0; x < kPictureWidth; ++x) {
                    // The leftmost pixel is the highest bit, so x = 9 sets 0x40 in the second
                    // byte. Bits are only set and never cleared, which relies on the new image
                    // starting at 0.
                    if (Block(x, y) % 2) image.GetLine(y)[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
                }
            }
            SetColours(image, colours);
        };
    };
    auto palette = [](CQORImg& image) {
        ASSERT_TRUE(image.Create(kPictureWidth, kPictureHeight, 8));
        for (int y = 0; y < kPictureHeight; ++y) {
            for (int x = 0; x < kPictureWidth; ++x) image.GetLine(y)[x] = static_cast<BYTE>(Block(x, y) % 16);
        }
        SetColours(image, {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0, 0x808080,
                           0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF});
    };
    auto grey = [](CQORImg& image) {
        ASSERT_TRUE(image.Create(kPictureWidth, kPictureHeight, 8));
        for (int y = 0; y < kPictureHeight; ++y) {
            for (int x = 0; x < kPictureWidth; ++x) image.GetLine(y)[x] = static_cast<BYTE>(Level(x, y));
        }
        image.GetPalette().SetGrayRamp();
    };
    auto rgb = [](CQORImg& image) {
        ASSERT_TRUE(image.Create(kPictureWidth, kPictureHeight, 24));
        for (int y = 0; y < kPictureHeight; ++y) {
            for (int x = 0; x < kPictureWidth; ++x) {
                BYTE* p = image.GetLine(y) + 3 * x;
                p[0] = static_cast<BYTE>(x * 10), p[1] = static_cast<BYTE>(y * 15), p[2] = static_cast<BYTE>(128 + (x - y) * 4);
            }
        }
    };
    return {
        {"1 bit black, white", oneBit({0x000000, 0xFFFFFF}), false},
        {"1 bit white, black", oneBit({0xFFFFFF, 0x000000}), false},
        {"1 bit 000000, F1FFFF", oneBit({0x000000, 0xF1FFFF}), false},
        {"1 bit red, blue", oneBit({0xFF0000, 0x0000FF}), false},
        {"8 bit palette", palette, false},
        {"8 bit grey", grey, false},
        {"16 bit grey",
         [](CQORImg& image) {
             ASSERT_TRUE(image.Create(kPictureWidth, kPictureHeight, 16));
             for (int y = 0; y < kPictureHeight; ++y) {
                 for (int x = 0; x < kPictureWidth; ++x) {
                     // Multiplying by 257 repeats the byte in both halves: 0x34 becomes 0x3434.
                     // The low byte is stored first, and dropping it gives back the 8-bit level,
                     // so an exact comparison stays possible.
                     const int level = Level(x, y) * 257;
                     image.GetLine(y)[2 * x] = static_cast<BYTE>(level);
                     image.GetLine(y)[2 * x + 1] = static_cast<BYTE>(level >> 8);
                 }
             }
         },
         false},
        {"24 bit", rgb, false},
        {"48 bit",
         [](CQORImg& image) {
             ASSERT_TRUE(image.Create(kPictureWidth, kPictureHeight, 48));
             for (int y = 0; y < kPictureHeight; ++y) {
                 for (int x = 0; x < kPictureWidth; ++x) {
                     const int samples[3] = {x * 10, y * 15, 128 + (x - y) * 4};
                     for (int k = 0; k < 3; ++k) {
                         // Each pixel takes six bytes, three samples with the low byte first, and
                         // repeats the values of the 24-bit picture at 16 bits per sample.
                         image.GetLine(y)[6 * x + 2 * k] = static_cast<BYTE>(samples[k] * 257);
                         image.GetLine(y)[6 * x + 2 * k + 1] = static_cast<BYTE>(samples[k] * 257 >> 8);
                     }
                 }
             }
         },
         false},
        {"32 bit with graded alpha",
         [](CQORImg& image) {
             ASSERT_TRUE(image.Create(kPictureWidth, kPictureHeight, 32));
             for (int y = 0; y < kPictureHeight; ++y) {
                 for (int x = 0; x < kPictureWidth; ++x) {
                     BYTE* p = image.GetLine(y) + 4 * x;
                     p[0] = static_cast<BYTE>(x * 10), p[1] = static_cast<BYTE>(y * 15), p[2] = 200;
                     // The same three bands as in GiveMask, held in the pixel's fourth byte
                     // instead of a separate mask.
                     p[3] = static_cast<BYTE>(x < 8 ? 0 : x < 16 ? 128 : 255);
                 }
             }
         },
         true},
        {"32 bit made from 24 bits, fourth byte 0",
         [rgb](CQORImg& image) {
             rgb(image);
             // The new fourth byte is 0 in every pixel. Read as alpha it would hide the whole
             // picture, but the page is expected opaque and without a soft mask.
             image.ConvertBitDepth(32, 0, 0);
         },
         false},
        {"24 bit with a mask",
         [rgb](CQORImg& image) {
             rgb(image);
             GiveMask(image);
         },
         true},
        {"8 bit grey with a mask",
         [grey](CQORImg& image) {
             grey(image);
             GiveMask(image);
         },
         true},
        {"8 bit palette, a GIF's transparent index",
         [palette](CQORImg& image) {
             CQORImg written;
             palette(written);
             written.SetGifTransparentIndex(0);
             // Transparency comes from a real GIF load, so the picture carries it in the form the
             // decoder gives it. Index 0 is used by the top left tile of 4 x 4 pixels alone.
             ASSERT_EQ(LoadBytes(image, SaveBytes(written, qorImgFormatGif), qorImgFormatGif), "");
         },
         true},
    };
}

struct Setting {
    const char* name;
    int subformat;
    int compression;
};

// Every entry with subformat 5 is told apart by its compression. For the JPEG subformat in the
// first entry the test below judges by the subformat alone.
const Setting kSettings[] = {
    {"JPEG", 4, 1},           {"TIFF none", 5, 1},           {"TIFF CCITT RLE", 5, 2},
    {"TIFF CCITT G3", 5, 3},  {"TIFF CCITT G4", 5, 4},       {"TIFF LZW", 5, 5},
    {"TIFF JPEG", 5, 7},      {"TIFF Deflate", 5, 8},        {"TIFF PackBits", 5, 32773},
    {"TIFF Deflate (old)", 5, 32946},
};

// The picture laid over white, as red, green, blue rows.
std::vector<BYTE> OverWhite(const CQORImg& picture) {
    CQORImg copy;
    // All steps work on a copy, since the caller goes on to save the picture and checks that it
    // has not changed.
    picture.CopyImageTo(copy);
    std::vector<BYTE> alpha;
    // A 32-bit picture without a usable alpha plane gets no mask here and is taken as opaque.
    if (picture.GetBitsPerPixel() == qorBpp32 && AlphaPlaneOf(picture, alpha)) {
        Platform::HGLOBAL mask = Platform::GlobalAlloc(Platform::GPTR, alpha.size());
        EXPECT_EQ(copy.AttachMask(mask, static_cast<int>(alpha.size())), 1);
        std::copy(alpha.begin(), alpha.end(), copy.GetMask());
    }
    MaskTransparentIndexes(picture, copy);
    // The masks must be in place by now, because flattening uses them. A sample of 200 at alpha
    // 128 comes out near 227: about 100 of its own and 127 of the white. The conversion follows
    // last, so that pictures of different depths end as the same kind of rows.
    FlattenOnBackground(copy, 0xFFFFFF);
    copy.ConvertToAllowedBitDepth({qorBpp24});
    return RgbPixels(copy);
}

// Mean and largest distance of the rendered page from the expected pixels; with
// near, a value anywhere between a pixel's neighbours counts as exact (a JPEG page
// is drawn interpolated).
struct Distance {
    // The starting values fail each limit used below, as no two bytes lie 256 apart, so a page
    // that could not be rendered or has the wrong size counts as wrong.
    double mean = 1e9;
    int largest = 256;
};

Distance DistanceOf(const std::vector<BYTE>& rendered, const std::vector<BYTE>& expected, bool near) {
    if (rendered.size() != expected.size() || expected.empty()) return {};
    Distance d{0, 0};
    for (int y = 0; y < kPictureHeight; ++y) {
        for (int x = 0; x < kPictureWidth; ++x) {
            for (int k = 0; k < 3; ++k) {
                auto at = [&](int px, int py) { return expected[(static_cast<size_t>(py) * kPictureWidth + px) * 3 + k]; };
                int low = at(x, y), high = low;
                // Without near the loop does not run, and low and high stay at the pixel itself.
                // With it they span the 3 x 3 neighbourhood, cut off at the edges of the picture.
                for (int ny = std::max(0, y - 1); near && ny <= std::min(kPictureHeight - 1, y + 1); ++ny) {
                    for (int nx = std::max(0, x - 1); nx <= std::min(kPictureWidth - 1, x + 1); ++nx) {
                        low = std::min<int>(low, at(nx, ny));
                        high = std::max<int>(high, at(nx, ny));
                    }
                }
                const int value = rendered[(static_cast<size_t>(y) * kPictureWidth + x) * 3 + k];
                // The distance is 0 inside the range and otherwise counts from its nearer end: for
                // 100 to 120, a value of 110 gives 0, 126 gives 6 and 97 gives 3.
                const int off = std::max({0, value - high, low - value});
                d.mean += off;
                d.largest = std::max(d.largest, off);
            }
        }
    }
    d.mean /= kPictureWidth * kPictureHeight * 3;
    return d;
}

TEST(PdfEncoder, EveryPictureAndSettingDrawsThePicture) {
    if (!HavePdfTools()) GTEST_SKIP() << "qpdf, pdfimages or pdftoppm not installed";
    RegisterBuiltInCodecs();
    TempFolder folder;
    // Failures are collected as text and checked once at the end, so a single run lists each
    // failing combination.
    std::string report;
    int pages = 0;
    for (const Picture& kind : Pictures()) {
        CQORImg picture;
        kind.make(picture);
        picture.SetDpiX(72);
        picture.SetDpiY(72);
        picture.SetJpegQuality(90);
        // One picture serves all settings, so the snapshot is taken once before the first save. A
        // change made by an early save would show in all later rounds too.
        const Snapshot before = SnapshotOf(picture);
        const std::vector<BYTE> expected = OverWhite(picture);
        for (const Setting& setting : kSettings) {
            for (int defaults = 0; defaults <= 1; ++defaults) {
                const std::string label = std::string(kind.name) + ", " + setting.name + (defaults ? ", defaults" : "");
                picture.SetPdfSubformat(setting.subformat);
                picture.SetTiffCompression(setting.compression);
                picture.SetApplyFormatDefaults(defaults);
                const std::string path = folder.File("page.pdf");
                // The path is shared, so the old page is removed first and a later read cannot
                // find the page of another setting.
                std::filesystem::remove(path);
                const Outcome outcome =
                    OutcomeOf([&] { picture.SaveToFile(path.c_str(), qorImgFormatPdf, nullptr); });
                // Compared before the outcome is looked at, so a refused save must leave the
                // picture alone as well.
                if (!(SnapshotOf(picture) == before)) report += label + ": the picture changed\n";
                if (!outcome.text.empty()) {
                    report += label + ": refused, " + outcome.text + "\n";
                    continue;
                }
                ++pages;
                const std::string pdf = ReadFileBytes(path);
                // Reported in both directions: a transparent picture without a soft mask, and an
                // opaque one that has gained one.
                if ((pdf.find("/SMask") != std::string::npos) != kind.transparent) {
                    report += label + ": " + (kind.transparent ? "no soft mask\n" : "a soft mask\n");
                }
                // The soft mask's objects follow the page's own in the file's layout.
                if (kind.transparent && !QpdfProblems(path).empty()) report += label + ": qpdf --check fails\n";
                // The format defaults make a 1-bit picture's JPEG setting CCITT.
                const bool oneBitFax = defaults && before.bits == 1 && setting.subformat == 5;
                // With the defaults on, a 1-bit picture under compression 7 becomes a fax page and
                // must match exactly. The JPEG subformat stays lossy for each depth.
                const bool jpeg = setting.subformat == 4 || (setting.compression == 7 && !oneBitFax);
                const Distance d = DistanceOf(RenderPage(path, 1, folder), expected, jpeg);
                // Lossless pages differ by the rounding of the soft mask's blend.
                const bool within = jpeg ? d.mean <= 8 && d.largest <= 96
                                         : d.largest <= (kind.transparent ? 3 : 0);
                // A JPEG page may be off by a mean of 8 and 96 in a single sample, a lossless page
                // with a soft mask by 3, and any other page by nothing.
                if (!within) {
                    report += label + ": mean " + std::to_string(d.mean) + ", largest " + std::to_string(d.largest) + "\n";
                }
            }
        }
    }
    EXPECT_EQ(report, "");
    // Fourteen pictures, ten settings and both states of the defaults make 280 pages. The count
    // fails when a table shrinks or a save is refused.
    EXPECT_EQ(pages, 14 * 10 * 2);
}

TEST(PdfEncoder, RefusalsComeBeforeAnyFileAndLeaveThePicture) {
    RegisterBuiltInCodecs();
    TempFolder folder;
    struct Case {
        int bits;
        int subformat;
        int compression;
        int group3Options;
        int defaults;
        std::string message;  // "": saved
    } cases[] = {
        {1, 5, 3, 1, 0, "Invalid CCITTFAX3 option! 2D not supported."},
        // The format defaults code it as group 4.
        {1, 5, 3, 1, 1, ""},
        {24, 6, 1, 0, 0,
         "Unsupported PDF subformat value 6. Ensure that you attached the filter dlls. Use qorifTIF or the Jpeg2000 "
         "or JBIG2 filter dll Id's."},
        {24, 6, 1, 0, 1, "Invalid PDF subformat. Supported values are JPEG, TIFF, JBIG2, JPEG2000!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        CQORImg picture;
        ASSERT_TRUE(picture.Create(8, 8, c.bits));
        SetColours(picture, {0xFF0000, 0x00FF00});
        picture.SetPdfSubformat(c.subformat);
        picture.SetTiffCompression(c.compression);
        picture.SetTiffGroup3Options(c.group3Options);
        picture.SetApplyFormatDefaults(c.defaults);
        // The settings are made before the snapshot, which holds depth, pixels, palette and masks,
        // so what is compared below is the effect of the save alone.
        const Snapshot before = SnapshotOf(picture);
        const std::string path = folder.File("refused.pdf");
        // The cases share one path, so a file left by the case that saves would make a later
        // refusal look as if it had written something.
        std::filesystem::remove(path);
        const Outcome outcome = OutcomeOf([&] { picture.SaveToFile(path.c_str(), qorImgFormatPdf, nullptr); });
        // The text is cut to the length of the message, so an empty message matches anything here.
        // The next line closes that gap by requiring both to be empty or neither.
        EXPECT_EQ(outcome.text.substr(0, c.message.size()), c.message);
        EXPECT_EQ(outcome.text.empty(), c.message.empty()) << outcome.text;
        EXPECT_EQ(std::filesystem::exists(path), c.message.empty());
        EXPECT_TRUE(SnapshotOf(picture) == before);
    }

    // A document whose second page is refused: nothing of it is written.
    CQORImg first, second;
    // The first page is valid by itself, so the message can only come from the second. Both must
    // be checked before the first byte goes out.
    ASSERT_TRUE(first.Create(8, 8, 24));
    ASSERT_TRUE(second.Create(8, 8, 1));
    second.SetTiffCompression(3);
    second.SetTiffGroup3Options(1);
    CQORImg* pages[] = {&first, &second};
    std::vector<char> block(1 << 16, 0);
    CDataSource target;
    target.OpenMemoryForWrite(block.data(), static_cast<int>(block.size()));
    CPDFEncoder encoder;
    int written = 0;
    EXPECT_EQ(OutcomeOf([&] { encoder.EncodeMulti(&first, pages, 2, target, 0, &written); }).text,
              "Invalid CCITTFAX3 option! 2D not supported.");
    // The block began as zeros and must still be all zeros, which also rules out bytes written
    // beyond the start.
    EXPECT_EQ(std::count(block.begin(), block.end(), 0), static_cast<std::ptrdiff_t>(block.size()));
}

// ---- Sizes beyond the first writer's fields ----------------------------------------------------

TEST(PdfEncoder, ThousandsOfPagesKeepTheirPageTree) {
    TempFolder folder;
    // 1300 8-bit pages number their Page objects past 9999.
    std::vector<std::unique_ptr<CQORImg>> images;
    // The plain pointers serve the save call and the other list owns the images. The images are
    // held by pointer, so their addresses stay the same while that list grows.
    std::vector<CQORImg*> pages;
    for (int i = 0; i < 1300; ++i) {
        images.push_back(std::make_unique<CQORImg>());
        // A palette of 4 colours in a picture of 2 x 2 pixels keeps each page tiny. The 8-bit
        // depth matters, as it costs eight objects a page and brings the numbers to five digits
        // sooner.
        MakePicture(*images.back(), 8, 2, 2, 30 + i, 0, 0, 4);
        images.back()->SetTiffCompression(32773);
        pages.push_back(images.back().get());
    }
    const std::string path = folder.File("many.pdf");
    const std::string pdf = SavePdf(*pages[0], pages, path);
    EXPECT_NE(pdf.find("/Kids [    4 0 R    12 0 R "), std::string::npos);
    // Page i starts at 4 + 8 * i, so the last one, with i = 1299, is object 10396. A page list
    // laid out for four digits would not hold it.
    EXPECT_NE(pdf.find(" 10396 0 R ]\n/Count 1300\n"), std::string::npos);
    if (!HavePdfTools() || !HaveTool("pdfinfo")) GTEST_SKIP() << "qpdf, poppler-utils not installed";
    EXPECT_EQ(QpdfProblems(path), "");
    EXPECT_NE(OutputOf("pdfinfo '" + path + "' 2>&1").find("Pages:           1300\n"), std::string::npos);
}

// Object numbers and offsets must start afresh with each document. Both runs use the same encoder
// and the same pages, so anything kept from the first run would make the second differ.
TEST(PdfEncoder, OneEncoderWritesTwoDocuments) {
    RegisterBuiltInCodecs();
    CQORImg first, second;
    MakePicture(first, 24, 5, 5, 40);
    MakePicture(second, 24, 5, 5, 41);
    // A fixed text keeps the current date out of the two documents that are compared.
    first.SetPdfCreationDate(String("today"));
    first.SetTiffCompression(32773);
    second.SetTiffCompression(32773);
    CQORImg* pages[] = {&first, &second};
    CPDFEncoder encoder;
    std::string documents[2];
    for (std::string& document : documents) {
        std::vector<char> block(1 << 16);
        CDataSource target;
        target.OpenMemoryForWrite(block.data(), static_cast<int>(block.size()));
        int written = 0;
        encoder.EncodeMulti(&first, pages, 2, target, 0, &written);
        // Only the bytes reported as written are kept, since the rest of the block is unused.
        document.assign(block.data(), static_cast<size_t>(written));
    }
    EXPECT_EQ(documents[0], documents[1]);
    // The second document starts at object 4 again, and its second page follows six objects later.
    EXPECT_NE(documents[1].find("/Kids [   4 0 R   10 0 R ]"), std::string::npos);
}

}  // namespace
}  // namespace QOR::CodecTest
