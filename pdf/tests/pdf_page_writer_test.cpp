// The page writer and its image XObjects: pages written into a document, saved,
// and checked with qpdf, rendered with pdftoppm and taken apart with pdfimages.

#include <cstdio>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/array_string.h"
#include "foundation/text_exception.h"
#include "image/qor_img.h"
#include "imageedit/image_edit.h"
#include "imageedit/tests/image_edit_test_support.h"
#include "pdf/pdf_casts.h"
#include "pdf/pdf_containers.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_object.h"
#include "pdf/pdf_page_writer.h"
#include "pdf/pdf_reference.h"
#include "platform/tests/outside_tools.h"

namespace {

using namespace QOR;
using namespace QORPDF;

// The document object's part the writer sees: a document, the encoder factory and
// the layer configuration's name.
class TestOwner : public IQORPdfPageWriterOwner {
public:
    // The pointer is dereferenced at the time of the call, so a test may put a new document into
    // the member between pages and the writer gets that one. A reference kept from before the swap
    // must not be used afterwards.
    CPDFDocument& GetPageWriterDocument() override { return *document; }
    CQORPtr<IQOREncoderFactorySp> GetPageWriterEncoderFactory() override { return encoders; }
    std::string GetPageWriterLayerName() override { return "Layers"; }

    std::shared_ptr<CPDFDocument> document = std::make_shared<CPDFDocument>();
    // Empty until the fixture's SetUp assigns it; the writer must not code a picture before that.
    CQORPtr<IQOREncoderFactorySp> encoders;
};

// Three bytes a pixel with no padding between rows, so two pictures of equal size compare with a
// plain vector comparison. A size of 0 x 0 stands for a picture that could not be read.
struct RgbPixels {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    // Nothing checks the range, so callers assert the size first. In a picture 200 wide, pixel
    // (120, 40) starts at byte 3 * (40 * 200 + 120) = 24360. The cast makes the product a size_t
    // before it can overflow an int.
    const unsigned char* At(int x, int y) const { return &rgb[3 * (static_cast<size_t>(y) * width + x)]; }
};

// A binary PPM (P6, maxval 255) as written by pdftoppm and ImageMagick.
RgbPixels ReadPpm(const std::string& bytes) {
    RgbPixels p;
    std::istringstream in(bytes);
    std::string magic;
    int maxval = 0;
    in >> magic >> p.width >> p.height >> maxval;
    // Exactly one whitespace byte separates the maxval from the pixels, and the extraction above
    // leaves it unread. Left in place, it would shift the colours by one byte; skipping whitespace
    // in general could eat pixels whose value is a space or newline.
    in.get();
    // Output that is empty or holds an error message ends here too, since its magic is not P6.
    if (magic != "P6" || maxval != 255) return RgbPixels{};
    p.rgb.resize(static_cast<size_t>(p.width) * p.height * 3);
    in.read(reinterpret_cast<char*>(p.rgb.data()), static_cast<std::streamsize>(p.rgb.size()));
    // A short read sets the fail bit, so truncated data gives the empty picture and not one whose
    // tail is zeros.
    if (!in) return RgbPixels{};
    return p;
}

// The colours of an image's pixels, R G B, rows top-down.
RgbPixels PixelsOf(CQORImg& image) {
    RgbPixels p;
    p.width = image.GetWidth();
    p.height = image.GetHeight();
    // Depths other than 24 and 8 fall through to the 1-bit reading below, so pass pictures of 1, 8
    // or 24 bits.
    const int bits = image.GetBitsPerPixel();
    for (int y = 0; y < p.height; ++y) {
        const unsigned char* row = image.GetLine(y);
        for (int x = 0; x < p.width; ++x) {
            if (bits == 24) {
                p.rgb.insert(p.rgb.end(), row + 3 * x, row + 3 * x + 3);
                continue;
            }
            // In a 1-bit row the leftmost pixel is the byte's highest bit: x = 10 is byte 1,
            // shifted right by 5.
            const int index = bits == 8 ? row[x] : (row[x / 8] >> (7 - x % 8)) & 1;
            RGBQUAD entry{};
            image.GetPalette().GetEntry(index, entry);
            p.rgb.insert(p.rgb.end(), {entry.rgbRed, entry.rgbGreen, entry.rgbBlue});
        }
    }
    return p;
}

// Googletest builds a new fixture for each test, so documents, writer state and the scratch folder
// are not shared between tests. A test adds objects through the writer, then either inspects the
// document's objects directly or saves it and lets outside tools read the file.
class PdfPageWriterTest : public ImageEditTests::ImageEditTest {
protected:
    void SetUp() override {
        owner.encoders = encoder;
        // The process id and the test's name keep test processes that run at the same time out of
        // each other's folders.
        dir = std::filesystem::temp_directory_path() /
              ("tindravel_page_writer_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The path is the same on each call, so a later save replaces the earlier file. The stream is
    // a local and closes on return, which puts all bytes on disk before a tool opens the file.
    std::string Save() {
        std::string path = (dir / "out.pdf").string();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        owner.document->Write(out);
        return path;
    }

    // Error output is merged in and the exit code appended, so a failed expectation that prints
    // this string shows qpdf's full verdict.
    static std::string CheckWithQpdf(const std::string& path) {
        return OutputOf("qpdf --check '" + path + "' 2>&1; echo rc=$?");
    }

    // The page rendered at 72 dpi: one pixel a point.
    RgbPixels Render(const std::string& path, int page = 1) {
        // Antialiasing is off for text and vectors so that pixels keep exact colours, and
        // -singlefile drops the page number from the output name, which is why the file read below
        // is just the prefix with .ppm. A failed run gives the 0 x 0 picture.
        std::string prefix = (dir / "page").string();
        std::string cmd = "pdftoppm -r 72 -aa no -aaVector no -f " + std::to_string(page) + " -l " +
                          std::to_string(page) + " -singlefile '" + path + "' '" + prefix + "' 2>/dev/null";
        if (std::system(cmd.c_str()) != 0) return RgbPixels{};
        std::ifstream in(prefix + ".ppm", std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return ReadPpm(bytes.str());
    }

    // The stream object of the image XObject named /Im<name> on the last page.
    CPDFObject* ImageObject(const std::string& name) {
        // The lookup goes by the last page in the document, so WritePage must have succeeded
        // first, and an image of an earlier page is out of reach once another page is written. The
        // object is returned, not its value, because callers need the dictionary as well as the
        // stream.
        const int last = owner.document->GetPageCount() - 1;
        CPDFDictionary* page = GetDictionaryOf(owner.document->GetPageObject(last), true);
        CPDFDictionary* resources = page->GetDictionary("/Resources", true);
        CPDFDictionary* xobjects = resources->GetDictionary("/XObject", true);
        return xobjects->GetIndirectObject("/Im" + name, true);
    }

    // Returns the first content stream's bytes as stored, without undoing a filter. To search them
    // for operators, call SetOption(0) before the page is written; with option 1 they are Flate
    // data.
    std::string ContentsOfLastPage() {
        const int last = owner.document->GetPageCount() - 1;
        CPDFDictionary* page = GetDictionaryOf(owner.document->GetPageObject(last), true);
        CPDFArray* contents = page->GetArray("/Contents", true);
        CPDFObject* stream = CastToObject(Dereference(contents->GetAt(0)));
        const auto& bytes = stream->GetStream();
        return std::string(reinterpret_cast<const char*>(bytes.GetData()), static_cast<size_t>(bytes.GetSize()));
    }

    static CQORImg& Img(IQORImageEditSp* edit) { return edit->GetImageEditCpp()->GetImage(); }

    // A width x height picture of depth 1, 8 (palette) or 24 with varied content.
    CQORPtr<IQORImageEditSp> Picture(int width, int height, int bits, bool grey = false) {
        // The pattern differs from pixel to pixel, so that swapped channels, shifted rows or wrong
        // indexes show in a comparison. The casts wrap modulo 256: at x = 37 the red value 259
        // becomes 3.
        CQORPtr<IQORImageEditSp> edit = NewEdit();
        // EXPECT and not ASSERT, since googletest's fatal assertions can return only from void
        // functions.
        EXPECT_EQ(edit->Create(width, height, bits), 1);
        CQORImg& img = Img(edit.Get());
        for (int y = 0; y < height; ++y) {
            unsigned char* row = img.GetLine(y);
            for (int x = 0; x < width; ++x) {
                if (bits == 24) {
                    row[3 * x] = static_cast<unsigned char>(x * 7);
                    row[3 * x + 1] = static_cast<unsigned char>(y * 11);
                    row[3 * x + 2] = static_cast<unsigned char>((x + y) * 5);
                } else if (bits == 8) {
                    // The remainder keeps colour indexes within the 16 palette entries set below;
                    // grey pictures use a full ramp, so their values may wrap over all 256.
                    row[x] = static_cast<unsigned char>(grey ? (x * 9 + y * 3) : (x + y) % 16);
                } else if ((x / 3 + y / 2) % 2) {
                    // Blocks 3 pixels wide and 2 rows high. Bits are only ever set, so the rest
                    // relies on a new picture being zeroed. At x = 3, y = 0 the sum is 1, which
                    // sets 0x10 in byte 0.
                    row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
                }
            }
        }
        if (bits == 8) {
            if (grey) {
                img.GetPalette().SetGrayRamp();
            } else {
                // Sixteen entries, no two alike, so a wrong index gives a wrong colour. Entry 15
                // is red 240, green 105 and blue 131 (1155 & 255). The count also fixes the size
                // of the lookup table a test checks later.
                img.GetPalette().SetCount(16);
                for (int i = 0; i < 16; ++i) {
                    RGBQUAD entry{};
                    entry.rgbRed = static_cast<BYTE>(i * 16);
                    entry.rgbGreen = static_cast<BYTE>(255 - i * 10);
                    entry.rgbBlue = static_cast<BYTE>((i * 77) & 255);
                    img.GetPalette().SetEntry(i, entry);
                }
            }
        }
        // At 72 dpi a pixel is one point, so expected page sizes and matrices can be read straight
        // off the pixel counts.
        img.SetDpiX(72);
        img.SetDpiY(72);
        return edit;
    }

    // Declared before the writer, which is constructed with its address; members are destroyed in
    // reverse order, so the owner also outlives the writer.
    TestOwner owner;
    CQORPdfDocumentPageWriter writer{&owner};
    std::filesystem::path dir;
};

// Walks through the refusals in the order a caller meets them, on a single writer. The page count
// of 1 at the end shows that the refused writes added no page and that a refused font or text does
// not spoil the page being built.
TEST_F(PdfPageWriterTest, PagesNeedResetAndContent) {
    EXPECT_EQ(MessageOf([&] { writer.WritePage(); }),
              "Before writing the content call ResetPage and add objects to the page!");
    writer.ResetPage();
    EXPECT_EQ(MessageOf([&] { writer.WritePage(); }),
              "No objects added, please use the Add functions to add Text or imagedata!");
    // Fonts alone measure nothing: no page with a media box of 1e31.
    writer.AddFont("F-1", "Helvetica");
    EXPECT_EQ(MessageOf([&] { writer.WritePage(); }),
              "No objects added, please use the Add functions to add Text or imagedata!");
    // The font was added as "F-1", yet "F1" counts as taken and "F 1" finds it below: the three
    // spellings name one font.
    EXPECT_EQ(MessageOf([&] { writer.AddFont("F1", "Courier"); }),
              "Font 'F1' already available. Please use a different name!");
    Platform::RECTD rect{10, 10, 100, 30};
    EXPECT_EQ(MessageOf([&] { writer.AddText(&rect, "x", "F2", 1, 10); }),
              "Font not available. Please add the font 'F2' using the function AddFont!");
    writer.AddText(&rect, "x", "F 1", 1, 10);
    writer.WritePage();
    EXPECT_EQ(owner.document->GetPageCount(), 1);
}

TEST_F(PdfPageWriterTest, ContentStreamOperators) {
    // Option 0 leaves the content stream uncompressed, which the text searches below depend on.
    writer.SetOption(0);
    writer.ResetPage();
    writer.AddFont("F1", "Helvetica");
    // Left exceeds right and top exceeds bottom on purpose. The text must start at the smaller
    // value of each pair, hence 5.00 20.00 in the operators.
    Platform::RECTD textRect{30, 40, 5, 20};
    writer.AddText(&textRect, "A\nB", "F1", 0, 10.5);
    CQORPtr<IQORImageEditSp> a = Picture(100, 50, 24);
    // An all-zero rectangle places the image at the origin in its own size, 100 x 50 points at 72
    // dpi, and writes no translation matrix.
    Platform::RECTD zero{};
    writer.AddContentImage(&zero, "a", a.Get());
    // Again with left and right swapped: 110 - 10 gives the width 100, 70 - 20 the height 50, and
    // the lower corner 10, 20 becomes the translation.
    Platform::RECTD placed{110, 70, 10, 20};
    writer.AddContentImage(&placed, "b", a.Get());
    writer.WritePage();
    const std::string contents = ContentsOfLastPage();
    // The size 10.5 comes out as the whole number 10, with a leading of 12. The line break in the
    // text turns into T*, which moves down by that leading.
    EXPECT_NE(contents.find("BT\n  /FF1 10 Tf\n  12 TL\n  5.00 20.00 Td\n  (A) Tj\nT* (B) Tj\nET\n"), std::string::npos)
        << contents;
    EXPECT_NE(contents.find("q\n100.00 0 0 50.00 0 0 cm\n/Ima Do\nQ\n"), std::string::npos) << contents;
    EXPECT_NE(contents.find("q\n1 0 0 1 10.00 20.00 cm\n100.00 0 0 50.00 0 0 cm\n/Imb Do\nQ\n"), std::string::npos)
        << contents;
    // The back text comes before the images.
    EXPECT_LT(contents.find("BT"), contents.find("/Ima"));

    // Option 1 compresses the stream. This is the document's second page, hence index 1 below.
    writer.SetOption(1);
    writer.ResetPage();
    writer.AddFont("F1", "Helvetica");
    writer.AddText(&textRect, "A", "F1", 1, 10);
    writer.WritePage();
    CPDFDictionary* page = GetDictionaryOf(owner.document->GetPageObject(1), true);
    CPDFObject* stream = CastToObject(Dereference(page->GetArray("/Contents", true)->GetAt(0)));
    EXPECT_EQ(GetDictionaryOf(stream->GetValue(), true)->Get("/Filter")->ToString(), "/FlateDecode");
}

TEST_F(PdfPageWriterTest, ImageSizeInPointsAndResolutionZero) {
    CQORPtr<IQORImageEditSp> image = Picture(300, 150, 24);
    Img(image.Get()).SetDpiX(150);
    Img(image.Get()).SetDpiY(300);
    // Points are pixels * 72 / dpi, taken separately for each axis: 300 * 72 / 150 = 144 and 150 *
    // 72 / 300 = 36.
    Platform::RECTD size = writer.GetImageSize(image.Get());
    EXPECT_DOUBLE_EQ(size.right, 144.0);
    EXPECT_DOUBLE_EQ(size.bottom, 36.0);
    // No resolution: a finite box (the image takes the screen's), never inf or NaN.
    Img(image.Get()).SetDpiX(0);
    Img(image.Get()).SetDpiY(-5);
    size = writer.GetImageSize(image.Get());
    // The expected size is computed from the resolution read back, because the screen's value
    // depends on the machine.
    EXPECT_DOUBLE_EQ(size.right, 300.0 * 72 / image->GetDpiX());
    EXPECT_DOUBLE_EQ(size.bottom, 150.0 * 72 / image->GetDpiY());
    // Without this check a resolution of 0 could make both sides of the width comparison infinite,
    // and they would compare equal.
    EXPECT_GT(image->GetDpiX(), 0);
}

TEST_F(PdfPageWriterTest, ImagesThatCannotBeWrittenAreRefused) {
    Platform::RECTD rect{};
    // Every picture has a coding: 1 bit without CCITT, LZW or Deflate is run-length
    // coded, a colour palette goes to JPEG in colour, 32 bits as 24 with a soft mask.
    CQORPtr<IQORImageEditSp> mono = Picture(16, 8, 1);
    // With subformat 5 the filter follows the TIFF compression; subformat 4 gives JPEG whatever
    // the compression says.
    Img(mono.Get()).SetPdfSubformat(5);
    Img(mono.Get()).SetTiffCompression(1);
    writer.ResetPage();
    EXPECT_NO_THROW(writer.AddContentImage(&rect, "m", mono.Get()));
    CQORPtr<IQORImageEditSp> colour = Picture(16, 8, 8);
    Img(colour.Get()).SetPdfSubformat(4);
    EXPECT_NO_THROW(writer.AddContentImage(&rect, "c", colour.Get()));
    CQORPtr<IQORImageEditSp> grey = Picture(16, 8, 8, true);
    Img(grey.Get()).SetPdfSubformat(4);
    EXPECT_NO_THROW(writer.AddContentImage(&rect, "g", grey.Get()));
    CQORPtr<IQORImageEditSp> wide = NewEdit();
    ASSERT_EQ(wide->Create(4, 4, 32), 1);
    EXPECT_NO_THROW(writer.AddContentImage(&rect, "w", wide.Get()));
    // Conversions for coding must not reach the caller's pictures: the compression and depths
    // checked next are still those set before the page was written.
    EXPECT_NO_THROW(writer.WritePage());
    EXPECT_EQ(Img(mono.Get()).GetTiffCompression(), 1);
    EXPECT_EQ(Img(colour.Get()).GetBitsPerPixel(), 8);  // coded from a copy
    EXPECT_EQ(Img(wide.Get()).GetBitsPerPixel(), 32);
    // Goes through ImageObject and so sees the page just written; these checks have to come before
    // another page is added.
    auto dictionaryOf = [&](const char* name) { return CastToDictionary(ImageObject(name)->GetValue()); };
    CPDFDictionary* monoImage = dictionaryOf("m");
    EXPECT_EQ(monoImage->Get("/Filter")->ToString(), "/RunLengthDecode");
    EXPECT_EQ(monoImage->Get("/BitsPerComponent")->ToString(), "1");
    EXPECT_EQ(dictionaryOf("c")->Get("/Filter")->ToString(), "/DCTDecode");
    // A new 32-bit picture's fourth bytes are all 0: no alpha, so no soft mask.
    EXPECT_FALSE(dictionaryOf("w")->HasKey("/SMask"));

    // Two-dimensional CCITT group 3 is not written.
    Img(mono.Get()).SetTiffCompression(3);
    Img(mono.Get()).SetTiffGroup3Options(1);
    writer.ResetPage();
    // This option is refused as soon as the image is added, whereas the subformat without a coding
    // at the end of the test is refused by WritePage.
    EXPECT_EQ(MessageOf([&] { writer.AddContentImage(&rect, "m", mono.Get()); }),
              "Invalid CCITTFAX3 option! 2D not supported.");
    EXPECT_EQ(MessageOf([&] { writer.AddMask(&rect, "k", grey.Get()); }), "Mask imagedata has to be black&white!");
    // A subformat without a coding passes the check and fails the page.
    CQORPtr<IQORImageEditSp> six = Picture(4, 4, 24);
    Img(six.Get()).SetPdfSubformat(6);
    writer.ResetPage();
    writer.AddContentImage(&rect, "s", six.Get());
    EXPECT_EQ(MessageOf([&] { writer.WritePage(); }),
              "Unsupported PDF subformat value 6. Ensure that you attached the filter dlls. Use qorifTIF or the "
              "Jpeg2000 or JBIG2 filter dll Id's.");
}

// Every colour space and filter of the image XObjects, read back by pdfimages.
struct ImageCase {
    const char* label;
    int bits;
    // Matters for 8-bit pictures alone, where it selects a grey ramp in place of the 16 colours.
    bool grey;
    int subformat;
    // Several values may share a filter: 1 and 32773 both lead to run-length coding, 8 and 32946
    // both to Flate. The JPEG rows carry a 1 that has no effect on their filter.
    int compression;
    const char* filter;
};

TEST_F(PdfPageWriterTest, ImageXObjectsReadBackByPdfimages) {
    if (!HaveTool("pdfimages") || !HaveTool("convert") || !HaveTool("qpdf")) GTEST_SKIP() << "poppler, ImageMagick or qpdf missing";
    const ImageCase cases[] = {
        {"rgb-runlength", 24, false, 5, 1, "/RunLengthDecode"},
        {"rgb-packbits", 24, false, 5, 32773, "/RunLengthDecode"},
        {"rgb-lzw", 24, false, 5, 5, "/LZWDecode"},
        {"rgb-flate", 24, false, 5, 8, "/FlateDecode"},
        {"rgb-adobe-flate", 24, false, 5, 32946, "/FlateDecode"},
        {"palette-runlength", 8, false, 5, 1, "/RunLengthDecode"},
        {"palette-lzw", 8, false, 5, 5, "/LZWDecode"},
        {"palette-flate", 8, false, 5, 8, "/FlateDecode"},
        {"mono-g4", 1, false, 5, 4, "/CCITTFaxDecode"},
        {"mono-g3", 1, false, 5, 3, "/CCITTFaxDecode"},
        {"mono-lzw", 1, false, 5, 5, "/LZWDecode"},
        {"mono-flate", 1, false, 5, 8, "/FlateDecode"},
        {"rgb-jpeg", 24, false, 4, 1, "/DCTDecode"},
        {"grey-jpeg", 8, true, 4, 1, "/DCTDecode"},
    };
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A new document for each case keeps one page with one image in the file, so pdfimages
        // numbers its output -000 each time.
        owner.document = std::make_shared<CPDFDocument>();
        // 37 pixels fill neither whole bytes at 1 bit (4 bytes and 5 bits over) nor whole 4-byte
        // words at 24 bits (111 bytes), so mistakes with row padding show up in the pixels.
        CQORPtr<IQORImageEditSp> image = Picture(37, 21, c.bits, c.grey);
        CQORImg& img = Img(image.Get());
        img.SetPdfSubformat(c.subformat);
        img.SetTiffCompression(c.compression);
        // Taken before the writer sees the picture, so a change made to it while coding could not
        // slip into the expected pixels.
        const RgbPixels expected = PixelsOf(img);
        writer.ResetPage();
        Platform::RECTD rect{};
        writer.AddContentImage(&rect, "x", image.Get());
        writer.WritePage();
        // The switch that would let format defaults change the coding is back on.
        EXPECT_EQ(img.GetApplyFormatDefaults(), 1);
        CPDFObject* object = ImageObject("x");
        CPDFDictionary* dictionary = GetDictionaryOf(object->GetValue(), true);
        EXPECT_EQ(dictionary->Get("/Filter")->ToString(), c.filter);
        // In a CCITT dictionary /K is negative for group 4 and 0 for one-dimensional group 3.
        // Columns and rows are the picture's own 37 and 21.
        if (c.compression == 3 || c.compression == 4) {
            CPDFDictionary* parms = dictionary->GetDictionary("/DecodeParms", true);
            EXPECT_EQ(parms->Get("/K")->ToString(), c.compression == 4 ? "-1" : "0");
            EXPECT_EQ(parms->Get("/Columns")->ToString(), "37");
            EXPECT_EQ(parms->Get("/Rows")->ToString(), "21");
        }
        const std::string path = Save();
        const std::string check = CheckWithQpdf(path);
        EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
        const std::string prefix = (dir / "img").string();
        // JPEG loses detail, so pixels cannot be compared exactly. Instead the file that pdfimages
        // extracts has to equal the stored stream byte for byte.
        if (c.subformat == 4) {
            ASSERT_EQ(std::system(("pdfimages -j '" + path + "' '" + prefix + "'").c_str()), 0);
            std::ifstream in(prefix + "-000.jpg", std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            const auto& stream = object->GetStream();
            EXPECT_EQ(bytes.str(), std::string(reinterpret_cast<const char*>(stream.GetData()),
                                               static_cast<size_t>(stream.GetSize())));
            continue;
        }
        ASSERT_EQ(std::system(("pdfimages -png '" + path + "' '" + prefix + "'").c_str()), 0);
        // The extracted PNG may be 1-bit, grey or palette; convert turns it into 8-bit RGB, the
        // one layout ReadPpm accepts.
        const RgbPixels readBack =
            ReadPpm(OutputOf("convert '" + prefix + "-000.png' -depth 8 -colorspace sRGB -type TrueColor ppm:-"));
        ASSERT_EQ(readBack.width, expected.width);
        ASSERT_EQ(readBack.height, expected.height);
        EXPECT_EQ(readBack.rgb, expected.rgb);
        // The cases share one output name. Removing the file keeps a later case from comparing
        // against this picture if its own extraction writes nothing.
        std::filesystem::remove(prefix + "-000.png");
    }
}

// Text where it was placed, images at their rectangles, a mask that hides part of
// its image, an image on a layer.
TEST_F(PdfPageWriterTest, PageRendersTextImagesMaskAndLayer) {
    if (!HaveTool("pdftoppm") || !HaveTool("qpdf")) GTEST_SKIP() << "poppler or qpdf missing";
    CQORPtr<IQORImageEditSp> red = NewEdit();
    ASSERT_EQ(red->Create(20, 10, 24), 1);
    // The pixels are addressed as one run of 3 bytes each, which works while rows have no padding:
    // 20 pixels make 60 bytes, and the 8 pixels of the blue picture 24, both multiples of four.
    for (int i = 0; i < 200; ++i) {
        unsigned char* p = static_cast<unsigned char*>(red->GetImageMemory()) + 3 * i;
        p[0] = 255, p[1] = 0, p[2] = 0;
    }
    Img(red.Get()).SetPdfSubformat(5);
    Img(red.Get()).SetTiffCompression(5);
    CQORPtr<IQORImageEditSp> blue = NewEdit();
    ASSERT_EQ(blue->Create(8, 8, 24), 1);
    for (int i = 0; i < 64; ++i) {
        unsigned char* p = static_cast<unsigned char*>(blue->GetImageMemory()) + 3 * i;
        p[0] = 0, p[1] = 0, p[2] = 255;
    }
    // The mask's left half is black (shows the image), its right half white.
    CQORPtr<IQORImageEditSp> mask = NewEdit();
    ASSERT_EQ(mask->Create(8, 8, 1), 1);
    Img(mask.Get()).GetPalette().SetBlackWhite();
    // 0x0F clears the left four pixels (entry 0, black) and sets the right four (entry 1, white).
    // The row step is the padded width in bytes, since one byte of pixels does not fill a row.
    for (int y = 0; y < 8; ++y) static_cast<unsigned char*>(mask->GetImageMemory())[y * mask->GetWidthBytes()] = 0x0F;
    Img(mask.Get()).SetPdfSubformat(5);
    Img(mask.Get()).SetTiffCompression(4);

    writer.ResetPage();
    writer.AddFont("F1", "Helvetica");
    // Empty text draws nothing but counts towards the page's extent: it stretches the page to 200
    // x 100 points, beyond what the other objects reach.
    Platform::RECTD background{0, 0, 200, 100};
    writer.AddText(&background, "", "F1", 0, 1);
    Platform::RECTD redRect{100, 50, 140, 70};
    writer.AddLayerImage(&redRect, "red", "Reds", red.Get());
    Platform::RECTD maskRect{20, 20, 60, 60};
    // The mask is registered under "m" and the image names it by that in its last argument. Both
    // use the same rectangle, so mask and image pixels coincide.
    writer.AddMask(&maskRect, "m", mask.Get());
    writer.AddImageWithMask(&maskRect, "blue", blue.Get(), "m");
    Platform::RECTD textRect{10, 80, 190, 95};
    writer.AddText(&textRect, "IIIIIIIIIIIIIIII", "F1", 1, 14);
    Platform::RECTD link{10, 80, 190, 95};
    writer.AddUrlAnnotation(&link, "http://127.0.0.1/");
    writer.WritePage();

    CPDFDictionary* xobject = GetDictionaryOf(ImageObject("blue")->GetValue(), true);
    ASSERT_TRUE(xobject->HasKey("/Mask"));
    CPDFDictionary* maskDictionary = GetDictionaryOf(ImageObject("m")->GetValue(), true);
    // PDF forbids a colour space on an image mask, whose bits mean paint or leave out and not
    // colours.
    EXPECT_FALSE(maskDictionary->HasKey("/ColorSpace"));
    // /OC ties the image to its layer, and the catalog's /OCProperties has to exist for a reader
    // to know of any layers.
    EXPECT_TRUE(GetDictionaryOf(ImageObject("red")->GetValue(), true)->HasKey("/OC"));
    EXPECT_TRUE(owner.document->GetCatalogEntries()->HasKey("/OCProperties"));

    const std::string path = Save();
    const std::string check = CheckWithQpdf(path);
    EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
    const RgbPixels page = Render(path);
    // Must stop the test on failure: a failed render is 0 x 0, and the pixel lookups below would
    // read outside the vector.
    ASSERT_EQ(page.width, 200);
    ASSERT_EQ(page.height, 100);
    // PDF's y axis points up: a rectangle at y from a to b covers rows 100 - b to 100 - a.
    auto colour = [&](int x, int y) {
        const unsigned char* p = page.At(x, y);
        return (p[0] << 16) | (p[1] << 8) | p[2];
    };
    // The red rectangle spans y 50 to 70, so rows 30 to 50; the blue one spans y 20 to 60, so rows
    // 40 to 80, with its mask changing over at x = 40.
    EXPECT_EQ(colour(120, 40), 0xFF0000);  // red image
    EXPECT_EQ(colour(98, 40), 0xFFFFFF);   // just left of it
    EXPECT_EQ(colour(30, 60), 0x0000FF);   // left half of the masked image
    EXPECT_EQ(colour(50, 60), 0xFFFFFF);   // its masked-out right half
    int dark = 0;
    for (int y = 5; y < 20; ++y)
        for (int x = 10; x < 190; ++x) dark += page.At(x, y)[0] < 128;
    // A loose threshold, since the exact strokes depend on how the renderer draws the font.
    EXPECT_GT(dark, 20);  // the text's strokes
    int darkElsewhere = 0;
    // These rows cross the top of the red image, which is not counted because its first channel is
    // 255. They stop short of row 40, where the blue image with its first channel of 0 begins.
    for (int y = 30; y < 35; ++y)
        for (int x = 0; x < 200; ++x) darkElsewhere += page.At(x, y)[0] < 128;
    EXPECT_EQ(darkElsewhere, 0);
}

// A link's URL is written in 7-bit ASCII, as /URI must be: the bytes of a UTF-8
// URL above 127 percent-encoded, so qpdf reads the URL itself.
TEST_F(PdfPageWriterTest, UrlsAreWrittenInAscii) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
    Platform::RECTD link{0, 0, 10, 10};
    // Added before ResetPage, yet still written on the page: annotations survive the reset. The
    // %20 already in the URL must stay as it is and not become %2520.
    writer.AddUrlAnnotation(&link, "http://example.com/caf\xC3\xA9?q=%20\xC3\xBC");
    writer.ResetPage();
    writer.AddFont("F1", "Helvetica");
    writer.AddText(&link, "x", "F1", 0, 1);
    writer.WritePage();
    const std::string json = OutputOf("qpdf --json --json-key=qpdf '" + Save() + "' 2>&1");
    // The u: prefix is how qpdf's JSON marks a text string; it is not part of the URL.
    EXPECT_NE(json.find("\"/URI\": \"u:http://example.com/caf%C3%A9?q=%20%C3%BC\""), std::string::npos) << json;
}

TEST_F(PdfPageWriterTest, TextLinesLayersLinksAndPalettes) {
    writer.SetOption(0);
    Platform::RECTD link{0, 0, 10, 10};
    writer.AddUrlAnnotation(&link, "http://127.0.0.1/a");
    writer.ResetPage();
    writer.AddFont("F1", "Helvetica");
    // This empty text gives the page its height of 90 points, which the three lines share at 30
    // points each. They start at 0, 30 and 60, the first line lowest because y points up.
    Platform::RECTD box{0, 0, 50, 90};
    writer.AddText(&box, "", "F1", 0, 1);
    CArrayString lines(std::vector<std::string>{"one", "two", "three"});
    writer.AddTextLines(lines, "F1", 1);
    // At this moment neither A nor B is a layer; they become layers with the images added below.
    // The group's names are therefore resolved when the page is written, and "Missing" drops out
    // then.
    CArrayString members(std::vector<std::string>{"A", "Missing", "B"});
    writer.AddLayer("Group", 1, members);
    CQORPtr<IQORImageEditSp> palette = Picture(8, 4, 8);
    Img(palette.Get()).SetPdfSubformat(5);
    Img(palette.Get()).SetTiffCompression(1);
    Platform::RECTD rect{};
    writer.AddLayerImage(&rect, "pa", "A", palette.Get());
    writer.AddLayerImage(&rect, "pb", "B", palette.Get());
    writer.WritePage();

    const std::string contents = ContentsOfLastPage();
    EXPECT_NE(contents.find("  /FF1 4 Tf\n  4 TL\n  0.00 0.00 Td\n  (one) Tj"), std::string::npos) << contents;
    EXPECT_NE(contents.find("  0.00 30.00 Td\n  (two) Tj"), std::string::npos) << contents;
    EXPECT_NE(contents.find("  0.00 60.00 Td\n  (three) Tj"), std::string::npos) << contents;

    // A 16-entry palette: hival 15 and a 48-byte lookup stream.
    CPDFDictionary* image = GetDictionaryOf(ImageObject("pa")->GetValue(), true);
    // An indexed colour space is an array of four: its name, the base space, the highest index and
    // the lookup table. Sixteen colours of three bytes make the 48 expected below.
    CPDFArray* space = CastToArray(Dereference(image->GetIndirectObject("/ColorSpace", true)->GetValue()));
    ASSERT_EQ(space->GetCount(), 4);
    EXPECT_EQ(space->GetAt(2)->ToString(), "15");
    EXPECT_EQ(CastToObject(Dereference(space->GetAt(3)))->GetStreamSize(), 48);
    // The group lists its members that are layers, in its order.
    CPDFDictionary* page = GetDictionaryOf(owner.document->GetPageObject(0), true);
    CPDFDictionary* properties = page->GetDictionary("/Resources", true)->GetDictionary("/Properties", true);
    CPDFDictionary* group = GetDictionaryOf(properties->GetIndirectObject("/OC0", true)->GetValue(), true);
    // The 1 passed to AddLayer shows up as the policy /AllOn: content of the group is visible when
    // all its members are on.
    EXPECT_EQ(group->Get("/P")->ToString(), "/AllOn");
    CPDFArray* ocgs = group->GetArray("/OCGs", true);
    ASSERT_EQ(ocgs->GetCount(), 2);
    // Equal object numbers prove that the group refers to the very layer the image carries and not
    // to a second object of the same name.
    EXPECT_EQ(CastToReference(ocgs->GetAt(0))->GetObjectNumber(),
              CastToReference(image->Get("/OC"))->GetObjectNumber());
    const int32_t firstLink = CastToReference(page->GetArray("/Annots", true)->GetAt(0))->GetObjectNumber();

    // The link comes again, as a new object, on the next page; a group of names
    // that are no layers has no object.
    writer.ResetPage();
    writer.AddFont("F1", "Helvetica");
    writer.AddText(&box, "x", "F1", 0, 10);
    writer.AddLayer("Empty", 0, CArrayString(std::vector<std::string>{"Nope"}));
    EXPECT_EQ(MessageOf([&] { writer.WritePage(); }), "Layer objects not yet added to page!");
    // After the failed write the page is built again from its font onwards, this time with a group
    // whose member "A" is a layer from the first page.
    writer.ResetPage();
    writer.AddFont("F1", "Helvetica");
    writer.AddText(&box, "x", "F1", 0, 10);
    writer.AddLayer("Empty", 0, CArrayString(std::vector<std::string>{"A"}));
    writer.WritePage();
    // Index 1 counts on the failed write having added no page.
    CPDFDictionary* second = GetDictionaryOf(owner.document->GetPageObject(1), true);
    EXPECT_NE(CastToReference(second->GetArray("/Annots", true)->GetAt(0))->GetObjectNumber(), firstLink);
    if (HaveTool("qpdf")) {
        const std::string check = CheckWithQpdf(Save());
        EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
    }
}

TEST_F(PdfPageWriterTest, AddImagesWritesOnePagePerImage) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
    CQORPtr<IQORImageEditSp> first = Picture(144, 72, 24);
    CQORPtr<IQORImageEditSp> second = Picture(30, 60, 8);
    Img(first.Get()).SetPdfSubformat(5);
    Img(first.Get()).SetTiffCompression(8);
    Img(second.Get()).SetPdfSubformat(5);
    Img(second.Get()).SetTiffCompression(1);
    CQORPtr<IQORArrayObjectSp> images = utils->CreateArrayObject();
    images->SetSize(2);
    // The array takes the owner objects of the edits, not the edit interfaces themselves.
    images->SetAt(0, first->GetOwnerObject().Get());
    images->SetAt(1, second->GetOwnerObject().Get());
    // Needs no ResetPage or WritePage from the caller: each image gets a page of its own, sized to
    // it, so the two pages come out as 144 x 72 and 30 x 60 points.
    writer.AddImages(images.Get());
    ASSERT_EQ(owner.document->GetPageCount(), 2);
    EXPECT_NO_THROW(ImageObject("1"));
    const std::string path = Save();
    EXPECT_EQ(OutputOf("qpdf --show-npages '" + path + "'"), "2\n");
    const std::string check = CheckWithQpdf(path);
    EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
    if (HaveTool("pdfinfo")) {
        const std::string info = OutputOf("pdfinfo -f 1 -l 2 '" + path + "'");
        EXPECT_NE(info.find("Page    1 size:  144 x 72 pts"), std::string::npos) << info;
        EXPECT_NE(info.find("Page    2 size:  30 x 60 pts"), std::string::npos) << info;
    }
    // The single-image call also completes its page and appends it after the two that are there.
    writer.AddImage(first.Get());
    EXPECT_EQ(owner.document->GetPageCount(), 3);
}

}  // namespace
