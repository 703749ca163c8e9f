// Image XObjects decoded into image-edit objects: what the page writer wrote reads
// back as the same pixels, filter chains feed each filter's output to the next,
// grey and CMYK samples fit their images, and hostile dictionaries end in an error
// or a bounded picture.

#include <zlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/qor_img.h"
#include "imageedit/image_edit.h"
#include "imageedit/tests/image_edit_test_support.h"
#include "pdf/pdf_casts.h"
#include "pdf/pdf_containers.h"
#include "pdf/pdf_image_decoder.h"
#include "pdf/pdf_object.h"
#include "pdf/pdf_page_writer.h"
#include "pdf/tests/pdf_test_support.h"
#include "platform/tests/cost_in_child.h"

namespace {

using namespace QOR;
using namespace QORPDF;

// A one-page file whose page shows one image XObject (object 4) of the given
// dictionary entries and stream bytes.
std::string FileWithImage(const std::string& entries, const std::string& data) {
    // /Length comes from the string's size, so the stream bytes may include zeros. The entries are
    // pasted in as they are, which lets a test write a damaged dictionary. The name /Im1 has to
    // stay the one that ImageDictionary looks for.
    return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /XObject << /Im1 4 0 R >> >> >>",
                     "<< /Type /XObject /Subtype /Image " + entries + " /Length " + std::to_string(data.size()) +
                         " >>\nstream\n" + data + "\nendstream"});
}

// Takes the last page and follows /Resources, /XObject and then /Im plus the name, so "1" finds
// /Im1 both in FileWithImage's files and in those the page writer made. The returned pointer
// belongs to the document, which has to outlive it.
CPDFDictionary* ImageDictionary(CPDFDocument& document, const std::string& name) {
    CPDFDictionary* page = GetDictionaryOf(document.GetPageObject(document.GetPageCount() - 1), true);
    CPDFDictionary* xobjects = page->GetDictionary("/Resources", true)->GetDictionary("/XObject", true);
    return GetDictionaryOf(xobjects->GetIndirectObject("/Im" + name, true)->GetValue(), true);
}

// Gives the page writer what it asks its owner for. The writer fills document, and the test writes
// that out after WritePage; encoders starts empty and has to be set before the writer needs it.
class TestOwner : public IQORPdfPageWriterOwner {
public:
    CPDFDocument& GetPageWriterDocument() override { return document; }
    CQORPtr<IQOREncoderFactorySp> GetPageWriterEncoderFactory() override { return encoders; }
    std::string GetPageWriterLayerName() override { return "Layers"; }
    CPDFDocument document;
    CQORPtr<IQOREncoderFactorySp> encoders;
};

// Supplies the two sides of the comparisons: Decode turns file bytes into an image-edit object or
// an error text, and Colours flattens an image of 1, 8 or 24 bits into RGB values, so images that
// differ in depth or palette order can still be compared.
class PdfImageDecoderTest : public ImageEditTests::ImageEditTest {
protected:
    // Decodes image 1 of a file; the failure's text, or "".
    std::string Decode(const std::string& file, CQORPtr<IQORImageEditSp>& image) {
        ParsedPdf pdf(file);
        std::string message = pdf.Parse();
        if (!message.empty()) return "parse: " + message;
        // Set before decoding, so after a decoder error the caller holds the unfinished image,
        // while after a parse error image stays as it was.
        image = NewEdit();
        CPdfImageDecoder decoder(image.Get(), nullptr);
        message = MessageOf([&] { decoder.DecodeImage(ImageDictionary(pdf.document, "1")); });
        // MessageOf reports success as "(no exception)"; mapping it to an empty string lets the
        // tables use "" for an image that decodes.
        return message == "(no exception)" ? "" : message;
    }

    static std::vector<uint32_t> Colours(IQORImageEditSp* edit) {
        CQORImg& img = edit->GetImageEditCpp()->GetImage();
        std::vector<uint32_t> colours;
        for (int y = 0; y < img.GetHeight(); ++y) {
            const BYTE* row = img.GetLine(y);
            for (int x = 0; x < img.GetWidth(); ++x) {
                if (img.GetBitsPerPixel() == 24) {
                    colours.push_back(row[3 * x] << 16 | row[3 * x + 1] << 8 | row[3 * x + 2]);
                    continue;
                }
                // One-bit pixels are packed from the highest bit down: x = 9 reads byte 1 and
                // shifts it by 6. The result is an index, so both 1-bit and 8-bit images go
                // through the palette.
                const int index = img.GetBitsPerPixel() == 8 ? row[x] : (row[x / 8] >> (7 - x % 8)) & 1;
                RGBQUAD e{};
                img.GetPalette().GetEntry(index, e);
                colours.push_back(e.rgbRed << 16 | e.rgbGreen << 8 | e.rgbBlue);
            }
        }
        return colours;
    }
};

// What the page writer wrote comes back as the same colours.
TEST_F(PdfImageDecoderTest, WrittenImagesReadBackEqual) {
    struct Case {
        int bits;
        int compression;
    };
    // Compressions 3 and 4 are tried with one-bit images only and 32773 with 8 bits only, while 5
    // and 8 run at all three depths.
    const Case cases[] = {{24, 1}, {24, 5}, {24, 8}, {8, 32773}, {8, 5}, {8, 8}, {1, 4}, {1, 3}, {1, 5}, {1, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, compression " + std::to_string(c.compression));
        TestOwner owner;
        owner.encoders = encoder;
        CQORPdfDocumentPageWriter writer(&owner);
        CQORPtr<IQORImageEditSp> source = NewEdit();
        // 23 pixels fill two bytes and seven bits of a one-bit row, so an error in handling the
        // unfinished last byte shows in the colours.
        ASSERT_EQ(source->Create(23, 9, c.bits), 1);
        CQORImg& img = source->GetImageEditCpp()->GetImage();
        // The sum wraps at 256 through the cast: i = 7 in row 0 gives 259 and so 3. Neighbouring
        // bytes and rows differ, so a shifted or swapped row shows up.
        for (int y = 0; y < 9; ++y)
            for (int i = 0; i < img.GetWidthBytes(); ++i) img.GetLine(y)[i] = static_cast<BYTE>(i * 37 + y * 11);
        if (c.bits == 8) {
            // Red equals the index, so the 256 entries are distinct and a wrong index gives a
            // wrong colour. Blue wraps, so entry 100 is (100, 155, 44).
            img.GetPalette().SetCount(256);
            for (int i = 0; i < 256; ++i) {
                RGBQUAD e{};
                e.rgbRed = static_cast<BYTE>(i), e.rgbGreen = static_cast<BYTE>(255 - i), e.rgbBlue = static_cast<BYTE>(i * 3);
                img.GetPalette().SetEntry(i, e);
            }
        }
        img.SetPdfSubformat(5);
        img.SetTiffCompression(c.compression);
        // Taken before the writer sees the image, so changes made to it while writing cannot alter
        // what is expected.
        const std::vector<uint32_t> expected = Colours(source.Get());
        writer.ResetPage();
        Platform::RECTD rect{};
        writer.AddContentImage(&rect, "1", source.Get());
        writer.WritePage();
        std::ostringstream out;
        owner.document.Write(out);
        CQORPtr<IQORImageEditSp> decoded;
        ASSERT_EQ(Decode(out.str(), decoded), "");
        // Size is checked apart from the colours, since the flat list has 207 values for 9 x 23
        // just as for 23 x 9.
        EXPECT_EQ(decoded->GetWidth(), 23);
        EXPECT_EQ(decoded->GetHeight(), 9);
        EXPECT_EQ(Colours(decoded.Get()), expected);
    }
}

TEST_F(PdfImageDecoderTest, FilterChainsGreyAndCmyk) {
    // 4 x 2 grey samples, run-length coded, then deflated: each filter's output
    // feeds the next (the outer filter is listed first).
    const std::string grey = std::string("\x00\x40\x80\xFF\x10\x20\x30\x40", 8);
    // The length byte 7 announces 7 + 1 = 8 bytes copied as they are, and 0x80 ends the data. grey
    // needs its explicit length because its first byte is zero, which would end a plain C string.
    const std::string runLength = std::string("\x07", 1) + grey + "\x80";
    CQORPtr<IQORImageEditSp> image;
    ASSERT_EQ(Decode(FileWithImage("/Width 4 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray "
                                   "/Filter [/FlateDecode /RunLengthDecode]",
                                   Zlib(runLength)),
                     image),
              "");
    // 8-bit grey is a grey-ramp palette image.
    ASSERT_EQ(image->GetBitsPerPixel(), 8);
    EXPECT_EQ(Colours(image.Get()), (std::vector<uint32_t>{0x000000, 0x404040, 0x808080, 0xFFFFFF, 0x101010, 0x202020,
                                                           0x303030, 0x404040}));
    // CMYK samples become RGB: cyan, magenta, yellow, black.
    const std::string cmyk = std::string("\xFF\x00\x00\x00\x00\xFF\x00\x00\x00\x00\xFF\x00\x00\x00\x00\xFF", 16);
    // Four bytes make a pixel, so 16 bytes fill 2 x 2. A full amount of one ink removes the
    // opposite channel: FF 00 00 00 takes out red and leaves 0x00FFFF.
    ASSERT_EQ(Decode(FileWithImage("/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceCMYK", cmyk), image), "");
    ASSERT_EQ(image->GetBitsPerPixel(), 24);
    EXPECT_EQ(Colours(image.Get()), (std::vector<uint32_t>{0x00FFFF, 0xFF00FF, 0xFFFF00, 0x000000}));
}

// Hostile and damaged dictionaries: an error, or a picture no larger than the
// image needs, within about a second and 100 MB.
TEST_F(PdfImageDecoderTest, DamagedDictionariesAreRefusedOrBounded) {
    // Twelve bytes are exactly 2 x 2 RGB samples, so where a case of that size is refused, the
    // cause is the entry under test and not missing data.
    const std::string rgb12 = std::string(12, '\x7F');
    // 24u << 20 is 25,165,824 zero bytes, which deflate packs into a small stream. The chained one
    // is packed twice, so the first filter's output is still small and the growth comes in the
    // second.
    const std::string bomb = Zlib(std::string(24u << 20, '\0'));
    const std::string chainBomb = Zlib(Zlib(std::string(24u << 20, '\0')));
    struct Case {
        const char* label;
        std::string entries;
        std::string data;
        const char* message;  // "" when the image decodes
    };
    // Size errors quote both entries as they stand in the dictionary, so a string shows as (x) and
    // a missing entry as nothing. Short or damaged data in the rows marked "" is no error: a
    // picture still comes out. In the run-length overrun, 0x81 repeats the next byte 257 - 129 =
    // 128 times, twice, far more than 2 x 2 samples need, and the closing 0x7F announces 128 bytes
    // that do not follow.
    const Case cases[] = {
        {"zero width", "/Width 0 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB", rgb12,
         "Invalid image size values! (0, 2)"},
        {"negative height", "/Width 2 /Height -1 /BitsPerComponent 8", rgb12, "Invalid image size values! (2, -1)"},
        {"huge", "/Width 2000000000 /Height 2000000000 /BitsPerComponent 8", rgb12,
         "Invalid image size values! (2000000000, 2000000000)"},
        {"large without data", "/Width 60000 /Height 60000 /BitsPerComponent 8 /ColorSpace /DeviceRGB", rgb12,
         "Invalid image size values! (60000, 60000)"},
        {"size not a number", "/Width (x) /Height 2 /BitsPerComponent 8", rgb12, "Invalid image size values! ((x), 2)"},
        {"no size", "/BitsPerComponent 8", rgb12, "Invalid image size values! (, )"},
        {"four bits", "/Width 2 /Height 2 /BitsPerComponent 4", rgb12, "Invalid image BitsPerComponent value! (4)"},
        {"one-bit RGB", "/Width 2 /Height 2 /BitsPerComponent 1 /ColorSpace /DeviceRGB", rgb12,
         "Invalid image BitsPerComponent value! (1)"},
        {"Lab", "/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /Lab", rgb12, "Unsupported colorspace /Lab"},
        {"colour space number", "/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace 7", rgb12,
         "Colorspace entry should be Name or Array!"},
        {"indexed short", "/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace [/Indexed /DeviceRGB 1]", rgb12,
         "Unexpected colorspace arraysize!"},
        {"indexed lookup number", "/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace [/Indexed /DeviceRGB 1 5]",
         rgb12, "Unsupported colorspace palette type!"},
        {"filter number", "/Width 2 /Height 2 /BitsPerComponent 8 /Filter 3", rgb12,
         "Unsupported filter PDF object type!"},
        {"hex filter", "/Width 2 /Height 2 /BitsPerComponent 8 /Filter /ASCIIHexDecode", rgb12,
         "Unsupported filter '/ASCIIHexDecode'"},
        {"predictor 7", "/Width 2 /Height 2 /BitsPerComponent 8 /Filter /FlateDecode /DecodeParms << /Predictor 7 >>",
         Zlib(rgb12), "Unsupported predictor value 7!"},
        {"short data", "/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB", "\x01\x02", ""},
        {"damaged flate", "/Width 2 /Height 2 /BitsPerComponent 8 /Filter /FlateDecode", "x\x9c\xff\xff garbage", ""},
        {"run-length overrun", "/Width 2 /Height 2 /BitsPerComponent 8 /Filter /RunLengthDecode", "\x81\x55\x81\x66\x7F",
         ""},
        {"flate bomb", "/Width 100 /Height 100 /BitsPerComponent 8 /Filter /FlateDecode", bomb, ""},
        {"chained bomb", "/Width 100 /Height 100 /BitsPerComponent 8 /Filter [/FlateDecode /FlateDecode]", chainBomb,
         ""},
        {"bomb with a large size", "/Width 30000 /Height 30000 /BitsPerComponent 8 /Filter [/FlateDecode /FlateDecode]",
         chainBomb, "Invalid image size values! (30000, 30000)"},
        {"large run-length", "/Width 60000 /Height 60000 /BitsPerComponent 8 /Filter /RunLengthDecode",
         "\x81\x00\x81\x00", "Invalid image size values! (60000, 60000)"},
        {"indexed one-bit", "/Width 8 /Height 1 /BitsPerComponent 1 /ColorSpace [/Indexed /DeviceRGB 3 <FF0000 00FF00 0000FF FFFFFF>]",
         "\xF0", ""},
        // Rows of a gigabyte announced over a few bytes: the bytes are the row.
        {"predictor rows of a gigabyte",
         "/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /FlateDecode /DecodeParms << "
         "/Predictor 12 /Columns 1073741824 >>",
         Zlib("\x02\x7f\x7f\x7f"), ""},
        {"predictor rows of a gigabyte in colour",
         "/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /FlateDecode /DecodeParms << /Predictor 15 "
         "/Colors 32 /Columns 8388608 >>",
         Zlib("\x04\x7f\x7f\x7f"), ""},
        // The data ends right after a row's filter type byte.
        {"predictor data ending after a filter type",
         "/Width 1 /Height 1 /BitsPerComponent 8 /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 1 >>",
         Zlib("\x02"), ""},
        {"lzw garbage", "/Width 8 /Height 8 /BitsPerComponent 8 /Filter /LZWDecode", "\xFF\xFF\xFF\xFF\x00\x01", nullptr},
        {"ccitt garbage", "/Width 64 /Height 64 /BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K -1 >>",
         "\x00\x00\x00\xFF\xAA", nullptr},
        {"dct garbage", "/Width 8 /Height 8 /BitsPerComponent 8 /Filter /DCTDecode", "\xFF\xD8\xFF\xC0\x00\x11 x",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Built outside the child, so compressing and assembling the file is not charged to the
        // decoder.
        const std::string file = FileWithImage(c.entries, c.data);
        // Decoding runs in a child process, so a crash or runaway memory use stays there and the
        // remaining cases can still run. Variables set in the child are lost with it; the outcome
        // comes back through report.
        const QOR::Testing::ChildCost cost = QOR::Testing::CostInChildWithin([&](QOR::Testing::ChildReport& report) {
            CQORPtr<IQORImageEditSp> image;
            report.SetText(Decode(file, image));
            // image is null when parsing failed, so it is tested before use.
            report.values[0] = image ? image->GetImageSizeInBytes() : 0;
        }, 1.0, 100);
        EXPECT_CHEAP(cost, 1.0, 100);
        // nullptr: an error of the codec or a picture, as long as nothing breaks.
        if (c.message != nullptr) {
            EXPECT_EQ(std::string(cost.report.text), c.message);
        }
    }
}

// The samples of a small picture end the inflation of a bomb: nothing beyond
// them is made, so a 24 MB stream of zeros behind a 100 x 100 picture costs no
// more than the picture (it made 16 MB before).
TEST_F(PdfImageDecoderTest, ABombBehindASmallPictureInflatesOnlyThePicture) {
    const std::string zeros(24u << 20, '\0');
    const struct {
        const char* label;
        const char* filters;
        std::string data;
    } cases[] = {{"flate", "/FlateDecode", Zlib(zeros)}, {"chained", "[/FlateDecode /FlateDecode]", Zlib(Zlib(zeros))}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string file =
            FileWithImage(std::string("/Width 100 /Height 100 /BitsPerComponent 8 /Filter ") + c.filters, c.data);
        // The limit of 8 MB lies below the 24 MB the stream would inflate to, so a decoder that
        // expands everything first exceeds it, while 100 x 100 pixels need only 10,000 samples per
        // component.
        const QOR::Testing::ChildCost cost = QOR::Testing::CostInChildWithin([&](QOR::Testing::ChildReport& report) {
            CQORPtr<IQORImageEditSp> image;
            report.SetText(Decode(file, image));
            report.values[0] = image ? image->GetWidth() : 0;
        }, 0.5, 8);
        EXPECT_CHEAP(cost, 0.5, 8);
        EXPECT_EQ(std::string(cost.report.text), "");
        // The width shows that a picture came back; an early error would be cheap too.
        EXPECT_EQ(cost.report.values[0], 100);
    }
}

}  // namespace
