// The image-only PDF document: objects written one after another with their
// offsets kept for the cross-reference table.

#include "codecs/pdf/pdf_encoder.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "foundation/date_time.h"
#include "foundation/text_exception.h"
#include "codecs/pdf/pdf_image_codes.h"
#include "codecs/srgb_conversion.h"

namespace QOR {

namespace {

using namespace PdfImageCodes;

constexpr char kOneBitRefused[] = "Invalid PDF/TIFF compression mode for 1bit Black&White image!";
constexpr char kColourRefused[] = "Invalid PDF/TIFF compression mode for 8bit palette or 24bit RGB image!";

constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;

// text as a PDF literal string in its parentheses: parentheses, backslashes,
// control and high bytes as three-digit octal escapes, so no text can end the
// string early or bring PDF syntax of its own.
std::string LiteralString(const String& text) {
    std::string out = "(";
    const char* p = text.GetText();
    for (size_t i = 0, n = static_cast<size_t>(text.GetLength()); i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (c == '(' || c == ')' || c == '\\' || c < 0x20 || c >= 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\%03o", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + ")";
}

int DecimalDigits(int64_t value) {
    int digits = 1;
    for (; value >= 10; value /= 10) ++digits;
    return digits;
}

uint32_t EntryColour(const CImgPalette& palette, int index) {
    RGBQUAD entry{};
    palette.GetEntry(index, entry);
    return static_cast<uint32_t>(entry.rgbRed) << 16 | static_cast<uint32_t>(entry.rgbGreen) << 8 | entry.rgbBlue;
}

// Page size in points of pixels at dpi; at least one point, so a small picture at
// a high resolution still gives a visible page.
int64_t PagePoints(int pixels, int dpi) {
    if (dpi < 1) dpi = 72;
    return std::max<int64_t>(1, static_cast<int64_t>(pixels) * 72 / dpi);
}

}  // namespace

// ---- Output helpers ---------------------------------------------------------------------

void CPDFEncoder::Put(const std::string& text) {
    if (!text.empty()) target_->WriteChecked(text.data(), static_cast<int>(text.size()));
}

void CPDFEncoder::PutFormat(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // Only numbers and short names are formatted here.
    if (length < 0 || length >= static_cast<int>(sizeof buffer)) ThrowTextException("Error formatting PDF text!");
    target_->WriteChecked(buffer, length);
}

int64_t CPDFEncoder::BeginObject() {
    const int position = target_->Tell();
    if (position < 0) ThrowTextException("Error writing to file!");
    offsets_.push_back(position);
    const int64_t number = static_cast<int64_t>(offsets_.size());
    PutFormat("%lld 0 obj\n", static_cast<long long>(number));
    return number;
}

// ---- The document -----------------------------------------------------------------------

void CPDFEncoder::EncodeImage(CDataSource& target, int* written) {
    CQORImg* images[] = {GetImage()};
    WriteDocument(images, 1, target);
    *written = target.GetSize();
}

void CPDFEncoder::EncodeImages(CQORImg** images, int count, CDataSource& target, int flag, int* written) {
    WriteDocument(images, count, target);
    *written = target.GetSize();
}

int CPDFEncoder::UsesFilterDllFormat(const CQORImg& image) {
    const int subformat = image.GetPdfSubformat();
    auto& dlls = const_cast<CQORImg&>(image).GetImportExportFilterDlls();
    const int jbig2 = dlls.GetJbig2DllId();
    if (jbig2 != -1 && subformat == jbig2) return 1;
    const int jpeg2000 = dlls.GetJpeg2000DllId();
    return jpeg2000 != -1 && subformat == jpeg2000 ? 1 : 0;
}

const char* CPDFEncoder::GetPdfVersion(CQORImg** images, int count) {
    for (int i = 0; i < count; ++i) {
        currentPage_ = i;
        if (UsesFilterDllFormat(*images[i])) return "1.4";
    }
    return "1.2";
}

void CPDFEncoder::WriteDocument(CQORImg** images, int count, CDataSource& target) {
    CQORImg* const own = GetImage();
    // Puts the encoder's own image back however the document ends.
    struct Rebind {
        CPDFEncoder& encoder;
        CQORImg* image;
        ~Rebind() { encoder.BindImage(image); }
    } rebind{*this, own};

    target_ = &target;
    offsets_.clear();
    pageObjects_.clear();
    pageCount_ = count;
    currentPage_ = 0;
    // A page takes at most 8 objects after the first 3: every Kids entry fits.
    kidsWidth_ = std::max(4, DecimalDigits(3 + 8 * static_cast<int64_t>(std::max(count, 0))));

    PutFormat("%%PDF-%s\n", GetPdfVersion(images, count));
    currentPage_ = 0;
    WriteInfo();
    WriteCatalog();
    WritePages(count);
    for (int k = 0; k < count; ++k) {
        currentPage_ = k;
        BindImage(images[k]);
        CheckCompression();
        const int64_t page = static_cast<int64_t>(offsets_.size()) + 1;
        WritePage(k, page);
        WriteContents(PagePoints(GetImage()->GetWidth(), GetImage()->GetDpiX()),
                      PagePoints(GetImage()->GetHeight(), GetImage()->GetDpiY()), k);
        WriteProcSet();
        WriteImageXObject(k, page);
        WriteColorSpace(page);
        BindImage(own);
    }
    RewritePagesKids();

    const int xref = target.Tell();
    const long long objects = static_cast<long long>(offsets_.size());
    PutFormat("xref\n0 %lld\n", objects + 1);
    Put("0000000000 65535 f \n");
    for (int64_t offset : offsets_) PutFormat("%010lld 00000 n \n", static_cast<long long>(offset));
    PutFormat("trailer\n<<\n/Size %lld\n/Root 2 0 R\n/Info 1 0 R\n>>\n", objects + 1);
    PutFormat("startxref\n%d\n", xref);
    Put("%%EOF\n");
    offsets_.clear();
    for (int k = 0; k < count; ++k) WarnFormatHoldsNoProfile(*images[k], "PDF");
}

void CPDFEncoder::WriteInfo() {
    const CQORImg& image = *GetImage();
    BeginObject();
    String date = image.GetPdfCreationDate();
    if (date.GetLength() == 0) date = CDateTime::Now().Format("%A, %B %d, %Y");
    Put("<<\n");
    Put("/Creator " + LiteralString(image.GetPdfCreator()) + "\n");
    Put("/CreationDate " + LiteralString(date) + "\n");
    Put("/Author " + LiteralString(image.GetPdfAuthor()) + "\n");
    Put("/Producer " + LiteralString(image.GetPdfProducer()) + "\n");
    Put("/Title " + LiteralString(image.GetPdfTitle()) + "\n");
    Put("/Subject " + LiteralString(image.GetPdfSubject()) + "\n");
    Put("/Keywords " + LiteralString(image.GetPdfKeywords()) + "\n");
    Put(">>\nendobj\n");
}

void CPDFEncoder::WriteCatalog() {
    BeginObject();
    Put("<<\n/Type /Catalog\n/Pages 3 0 R\n>>\nendobj\n");
}

void CPDFEncoder::WritePages(int count) {
    BeginObject();
    kidsOffset_ = target_->Tell();
    Put("<<\n/Type /Pages\n/Kids [");
    const std::string placeholder = std::string(static_cast<size_t>(kidsWidth_), '0') + " 0 R ";
    for (int i = 0; i < count; ++i) Put(placeholder);
    PutFormat("]\n/Count %d\n/MediaBox [0 0 0 0]\n>>\nendobj\n", count);
}

void CPDFEncoder::RewritePagesKids() {
    const int end = target_->Tell();
    if (!target_->Seek(static_cast<int32_t>(kidsOffset_), 0)) ThrowTextException("Error writing to file!");
    Put("<<\n/Type /Pages\n/Kids [");
    for (int64_t page : pageObjects_) PutFormat("%*lld 0 R ", kidsWidth_, static_cast<long long>(page));
    if (!target_->Seek(end, 0)) ThrowTextException("Error writing to file!");
}

void CPDFEncoder::WritePage(int page, int64_t pageObject) {
    const CQORImg& image = *GetImage();
    BeginObject();
    pageObjects_.push_back(pageObject);
    const long long p = static_cast<long long>(pageObject);
    PutFormat("<<\n/Type /Page\n/Parent 3 0 R\n/MediaBox [0 0 %lld %lld]\n",
              static_cast<long long>(PagePoints(image.GetWidth(), image.GetDpiX())),
              static_cast<long long>(PagePoints(image.GetHeight(), image.GetDpiY())));
    PutFormat("/Resources\n<<\n/XObject << /Im%d %lld 0 R >>\n/ProcSet %lld 0 R \n>>\n", page, p + 3, p + 2);
    PutFormat("/Contents [%lld 0 R]\n>>\nendobj\n", p + 1);
}

void CPDFEncoder::WriteContents(int64_t width, int64_t height, int page) {
    char content[160];
    const int length = std::snprintf(content, sizeof content, "q\n%lld 0 0 %lld 0 0 cm\n/Im%d Do\nQ\n",
                                     static_cast<long long>(width), static_cast<long long>(height), page);
    BeginObject();
    // The content's last line feed is the end of line before "endstream".
    PutFormat("<<\n/Length %d\n>>\nstream\n", length - 1);
    Put(content);
    Put("endstream\nendobj\n");
}

void CPDFEncoder::WriteProcSet() {
    BeginObject();
    Put(GetImage()->GetBitsPerPixel() == qorBpp24 ? "[ /PDF /ImageC ]\n" : "[ /PDF /ImageI ]\n");
    Put("endobj\n");
}

void CPDFEncoder::CheckCompression() {
    const CQORImg& image = *GetImage();
    const int bits = image.GetBitsPerPixel();
    if (bits != qorBpp1 && bits != qorBpp8 && bits != qorBpp24) {
        // No colour space describes the other layouts.
        ThrowTextException(String().Format("Invalid PDF image bit depth %d! Supported are 1, 8 and 24 bits per pixel.",
                                           bits).GetText());
    }
    const int subformat = image.GetPdfSubformat();
    const int compression = image.GetTiffCompression();
    if (subformat == kSubformatTiff) {
        if (bits == qorBpp1) {
            if (compression == kTiffCcittGroup3) {
                if (image.GetTiffGroup3Options() & 1) ThrowTextException("Invalid CCITTFAX3 option! 2D not supported.");
            } else if (compression != kTiffCcittGroup4 && compression != kTiffDeflate &&
                       compression != kTiffAdobeDeflate && compression != kTiffLzw) {
                ThrowTextException(kOneBitRefused);
            }
        } else if (compression != kTiffDeflate && compression != kTiffAdobeDeflate && compression != kTiffLzw &&
                   compression != kTiffPackBits && compression != kTiffNone) {
            ThrowTextException(kColourRefused);
        }
        return;
    }
    if (subformat == kSubformatJpeg) {
        if (!((bits == qorBpp8 && image.GetPalette().IsGrayRamp()) || bits == qorBpp24)) ThrowTextException(kColourRefused);
        return;
    }
    const int jbig2 = const_cast<CQORImg&>(image).GetImportExportFilterDlls().GetJbig2DllId();
    if (jbig2 != -1 && subformat == jbig2 && bits != qorBpp1) {
        ThrowTextException("Invalid PDF/JBIG2 compression mode for 1bit Black&White image!");
    }
}

void CPDFEncoder::WriteImageXObject(int page, int64_t pageObject) {
    CQORImg& image = *GetImage();
    sampleColorsKnown_ = false;
    // The data is made first, so that the dictionary describes the image as it was
    // written (a save may convert it, and a 1-bit image is made min-is-white).
    CDataSource& data = imageData_;
    if (data.GetMode() != CDataSource::ModeGrowableBuffer) data.OpenGrowableBuffer();
    // Keeps its first block for the next page.
    data.GetGrowableBuffer().Clear();
    std::string filterLines;
    const int subformat = image.GetPdfSubformat();
    const int jbig2 = image.GetImportExportFilterDlls().GetJbig2DllId();
    const int jpeg2000 = image.GetImportExportFilterDlls().GetJpeg2000DllId();
    if (subformat == kSubformatTiff) {
        WriteTiffStyleImage(filterLines, data);
    } else if (subformat == kSubformatJpeg) {
        WriteDctImage(filterLines, data);
    } else if (jbig2 != -1 && subformat == jbig2) {
        WriteJbig2Image(filterLines, data);
    } else if (jpeg2000 != -1 && subformat == jpeg2000) {
        WriteJpxImage(filterLines, data);
    } else {
        ThrowTextException(String().Format("Unsupported PDF subformat value %d. Ensure that you attached the filter dlls. "
                                           "Use qorifTIF or the Jpeg2000 or JBIG2 filter dll Id's.",
                                           subformat).GetText());
    }

    BeginObject();
    const bool oneBit = image.GetBitsPerPixel() == qorBpp1;
    const long long p = static_cast<long long>(pageObject);
    PutFormat("<<\n/Type /XObject\n/Subtype /Image\n/Name /Im%d\n", page);
    Put(filterLines);
    PutFormat("/ColorSpace %lld 0 R\n/Width %d\n/Height %d\n/BitsPerComponent %d\n", p + 5, image.GetWidth(),
              image.GetHeight(), oneBit ? 1 : 8);
    if (oneBit && sampleColorsKnown_ && sampleColors_[0] == kWhite && sampleColors_[1] == kBlack) {
        Put("/Decode [1 0]\n");
    }
    PutFormat("/Length %lld 0 R\n>>\nstream\n", p + 4);
    const int start = target_->Tell();
    const CSegmentedBuffer& bytes = data.GetGrowableBuffer();
    for (int i = 0; i < bytes.GetBlockCount(); ++i) {
        const CAllocBlock& block = bytes.GetBlock(i);
        if (block.GetUsed() > 0) target_->WriteChecked(reinterpret_cast<const char*>(block.GetData()), block.GetUsed());
    }
    const int end = target_->Tell();
    Put("\nendstream\nendobj\n");
    WriteLengthObject(static_cast<int64_t>(end) - start);
}

void CPDFEncoder::WriteTiffStyleImage(std::string& filterLines, CDataSource& data) {
    CQORImg& image = *GetImage();
    const int compression = image.GetTiffCompression();
    if (compression != kTiffCcittGroup3 && compression != kTiffCcittGroup4 && compression != kTiffLzw &&
        compression != kTiffDeflate && compression != kTiffAdobeDeflate) {
        WritePackBitsData(data);
        filterLines = "/Filter /RunLengthDecode\n";
        return;
    }
    if (compression == kTiffDeflate) image.SetTiffCompression(kTiffAdobeDeflate);
    // The colours of a 1-bit image's values before the strips are written, which may
    // invert its bits.
    const CImgPalette& palette = image.GetPalette();
    const uint32_t colours[2] = {EntryColour(palette, 0), EntryColour(palette, 1)};
    const int inverted = image.GetBitsPerPixel() == qorBpp1 && !palette.IsMinIsWhite() ? 1 : 0;
    WriteTiffStripData(data, compression == kTiffLzw || compression >= kTiffDeflate ? 1 : 0);

    // The save may have chosen another compression (format defaults).
    const int written = image.GetTiffCompression();
    char line[200];
    if (written == kTiffCcittGroup3 || written == kTiffCcittGroup4) {
        std::snprintf(line, sizeof line, "/Filter /CCITTFaxDecode\n/DecodeParms << /K %d /Columns %d /Rows %d >>\n",
                      written == kTiffCcittGroup4 ? -1 : 0, image.GetWidth(), image.GetHeight());
        filterLines = line;
        // The filter gives 1 for white runs, which the encoder made of 0 bits.
        sampleColors_[0] = colours[1 - inverted];
        sampleColors_[1] = colours[inverted];
    } else {
        if (written == kTiffLzw) {
            filterLines = "/Filter /LZWDecode\n";
        } else {
            filterLines = "/Filter /FlateDecode\n";
            const int bits = image.GetBitsPerPixel();
            // The rows carry the predictor the TIFF encoder wrote (never for 1 bit).
            if (bits != qorBpp1 && image.GetTiffPredictor() == 2) {
                std::snprintf(line, sizeof line,
                              "/DecodeParms << /Predictor 2 /Colors %d /BitsPerComponent 8 /Columns %d >>\n",
                              bits == qorBpp24 ? 3 : 1, image.GetWidth());
                filterLines += line;
            }
        }
        sampleColors_[0] = colours[inverted];
        sampleColors_[1] = colours[1 - inverted];
    }
    sampleColorsKnown_ = image.GetBitsPerPixel() == qorBpp1;
}

void CPDFEncoder::WriteDctImage(std::string& filterLines, CDataSource& data) {
    WriteJpegData(data);
    filterLines = "/Filter /DCTDecode\n/Interpolate true\n";
}

void CPDFEncoder::WriteJpxImage(std::string& filterLines, CDataSource& data) {
    WriteImageAsFormat(data, GetImage()->GetImportExportFilterDlls().GetJpeg2000DllId());
    filterLines = "/Filter /JPXDecode\n/Interpolate true\n";
}

void CPDFEncoder::WriteJbig2Image(std::string& filterLines, CDataSource& data) {
    WriteImageAsFormat(data, GetImage()->GetImportExportFilterDlls().GetJbig2DllId());
    filterLines = "/Filter /JBIG2Decode\n/DecodeParms << >>\n/Decode [1.0 0.0]\n";
}

void CPDFEncoder::WriteLengthObject(int64_t length) {
    BeginObject();
    PutFormat("%lld\nendobj\n", static_cast<long long>(length));
}

void CPDFEncoder::WriteColorSpace(int64_t pageObject) {
    const CQORImg& image = *GetImage();
    BeginObject();
    switch (image.GetBitsPerPixel()) {
        case qorBpp24: Put("/DeviceRGB\n"); break;
        case qorBpp8: PutFormat("[ /Indexed /DeviceRGB 255 %lld 0 R ]\n", static_cast<long long>(pageObject) + 6); break;
        default: {
            const bool grey = !sampleColorsKnown_ || (sampleColors_[0] == kBlack && sampleColors_[1] == kWhite) ||
                              (sampleColors_[0] == kWhite && sampleColors_[1] == kBlack);
            if (grey) {
                Put("/DeviceGray\n");
            } else {
                PutFormat("[ /Indexed /DeviceRGB 1 <%06X%06X> ]\n", sampleColors_[0], sampleColors_[1]);
            }
            break;
        }
    }
    Put("endobj\n");
    if (image.GetBitsPerPixel() == qorBpp8) WritePaletteStream(pageObject);
}

void CPDFEncoder::WritePaletteStream(int64_t pageObject) {
    const CImgPalette& palette = GetImage()->GetPalette();
    BeginObject();
    PutFormat("<<\n/Length %lld 0 R\n>>\nstream\n", static_cast<long long>(pageObject) + 7);
    // The colour space announces 256 entries: a shorter palette is padded with black.
    std::string table(256 * 3, '\0');
    const int count = std::min(palette.GetCount(), 256);
    for (int i = 0; i < count; ++i) {
        const RGBQUAD& entry = palette.GetEntries()[i];
        table[3 * i] = static_cast<char>(entry.rgbRed);
        table[3 * i + 1] = static_cast<char>(entry.rgbGreen);
        table[3 * i + 2] = static_cast<char>(entry.rgbBlue);
    }
    Put(table);
    Put("\nendstream\nendobj\n");
    BeginObject();
    PutFormat("%d\nendobj\n", 256 * 3);
}

}  // namespace QOR
