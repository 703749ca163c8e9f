// The image-only PDF document: objects written one after another with their
// offsets kept for the cross-reference table.

#include "codecs/pdf/pdf_encoder.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "foundation/date_time.h"
#include "foundation/text_exception.h"
#include "codecs/pdf/pdf_image_coding.h"
#include "codecs/srgb_conversion.h"

namespace QOR {

namespace {

// text as a PDF literal string in its parentheses: parentheses, backslashes,
// control and high bytes as three-digit octal escapes, so no text can end the
// string early or bring PDF syntax of its own.
std::string LiteralString(const String& text) {
    std::string out = "(";
    const char* p = text.GetText();
    for (size_t i = 0, n = static_cast<size_t>(text.GetLength()); i < n; ++i) {
        // The byte has to be unsigned: 0xE9 then prints as \351, where a negative char would widen
        // to far more than three octal digits. Going by length rather than a terminator also turns
        // a zero byte into \000.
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

// Gives the width WriteDocument reserves for a Kids entry: 1000 pages may reach object 3 + 12 *
// 1000 = 12003, hence 5 digits. Values below 10, negative ones included, count as one digit.
int DecimalDigits(int64_t value) {
    int digits = 1;
    for (; value >= 10; value /= 10) ++digits;
    return digits;
}

// Page size in whole points (PdfPagePoints' rule): at least one.
int64_t PagePoints(int pixels, int dpi) { return static_cast<int64_t>(PdfPagePoints(pixels, dpi)); }

}  // namespace

// ---- Output helpers ---------------------------------------------------------------------

void CPDFEncoder::Put(const std::string& text) {
    if (!text.empty()) target_->WriteChecked(text.data(), static_cast<int>(text.size()));
}

// Formats into a fixed buffer. vsnprintf returns the length the whole text needs, so 256 or more
// means it was cut, and an error is raised instead of writing a truncated piece. Text of unbounded
// length has to go through Put.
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

// An object's number is simply its place in offsets_, so the order of calls fixes all numbers: the
// first call gives 1. The offset is taken before the header line because the cross-reference entry
// must point at that line. The caller writes the body and "endobj".
int64_t CPDFEncoder::BeginObject() {
    const int position = target_->Tell();
    if (position < 0) ThrowTextException(target_->WriteErrorText());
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

// An id of -1 stands for no library, so it is ruled out before comparing; otherwise a subformat of
// -1 would match. The const_cast serves to reach the accessor, from which just the two ids are
// read.
int CPDFEncoder::UsesFilterDllFormat(const CQORImg& image) {
    const int subformat = image.GetPdfSubformat();
    auto& dlls = const_cast<CQORImg&>(image).GetImportExportFilterDlls();
    const int jbig2 = dlls.GetJbig2DllId();
    if (jbig2 != -1 && subformat == jbig2) return 1;
    const int jpeg2000 = dlls.GetJpeg2000DllId();
    return jpeg2000 != -1 && subformat == jpeg2000 ? 1 : 0;
}

// Stops at the first image that needs 1.4. It moves currentPage_ along the way, which is why
// WriteDocument sets it back to 0 afterwards. It does not look at ICC profiles; WriteDocument
// raises "1.2" to "1.3" for them at the end.
const char* CPDFEncoder::GetPdfVersion(CQORImg** images, int count) {
    for (int i = 0; i < count; ++i) {
        currentPage_ = i;
        // Filter libraries' images and soft masks came with PDF 1.4.
        if (UsesFilterDllFormat(*images[i]) || PdfImageHasSoftMask(*images[i])) return "1.4";
    }
    return "1.2";
}

// The check before writing and the coding of each page both take their rules from here, so a
// picture is checked under the same rules it is later coded with.
CPdfImageRules CPDFEncoder::RulesFor(const CQORImg& image) {
    CPdfImageRules rules;
    rules.oneBitForJbig2 = image.GetApplyFormatDefaults() != 0;
    return rules;
}

void CPDFEncoder::WriteDocument(CQORImg** images, int count, CDataSource& target) {
    CQORImg* const own = GetImage();
    // Puts the encoder's own image back however the document ends.
    struct Rebind {
        CPDFEncoder& encoder;
        CQORImg* image;
        // Runs on a normal return and while an exception unwinds. Clearing coded_ also frees the
        // data of a page that failed halfway.
        ~Rebind() {
            encoder.BindImage(image);
            encoder.coded_ = CPdfImage();
        }
    } rebind{*this, own};

    // Every page is checked before anything is written.
    for (int k = 0; k < count; ++k) {
        CheckPdfImageSubformat(*images[k]);
        CheckPdfImageCoding(*images[k], RulesFor(*images[k]));
    }
    target_ = &target;
    offsets_.clear();
    pageObjects_.clear();
    pageCount_ = count;
    currentPage_ = 0;
    // A page takes at most 12 objects after the first 3: every Kids entry fits.
    kidsWidth_ = std::max(4, DecimalDigits(3 + 12 * static_cast<int64_t>(std::max(count, 0))));

    // The target may already hold data, so the place of the header line is kept for the version
    // change at the end.
    const int header = target.Tell();
    const char* version = GetPdfVersion(images, count);
    PutFormat("%%PDF-%s\n", version);
    currentPage_ = 0;
    profiles_.clear();
    // Whether each page wrote its picture's profile, and why not: warned once the
    // file is whole.
    std::vector<std::pair<bool, std::string>> profiles(static_cast<size_t>(std::max(count, 0)));
    // These three calls must stay first and in this order: the numbers 1, 2 and 3 are written out
    // as fixed references in the trailer, the catalog and each page's /Parent.
    WriteInfo();
    WriteCatalog();
    WritePages(count);
    for (int k = 0; k < count; ++k) {
        currentPage_ = k;
        // The page writers below read size and resolution through GetImage(), so the page's image
        // has to be bound first.
        BindImage(images[k]);
        // The image is coded before its page is written, so that the objects
        // describe it as it was coded.
        coded_ = CodePdfImage(*images[k], RulesFor(*images[k]));
        // The number the next BeginObject will give. References within a page are fixed distances
        // from it: contents +1, procedure set +2, image +3, its length +4, colour space +5, then,
        // where present, palette and length, new profile and length, soft mask and length. With
        // all of them the first page takes objects 4 to 15. Adding, dropping or moving a call
        // below shifts these numbers.
        const int64_t page = static_cast<int64_t>(offsets_.size()) + 1;
        PlaceProfile(page);
        WritePage(k, page);
        WriteContents(PagePoints(GetImage()->GetWidth(), GetImage()->GetDpiX()),
                      PagePoints(GetImage()->GetHeight(), GetImage()->GetDpiY()), k);
        WriteProcSet();
        WriteImageXObject(k, page);
        WriteColorSpace(page);
        WriteIccProfile();
        WriteSoftMask();
        // Noted before coded_ is cleared, since the warnings after the loop still need it.
        profiles[static_cast<size_t>(k)] = {coded_.HasIccProfile(), coded_.profileLeftOut};
        coded_ = CPdfImage();
        BindImage(own);
    }
    RewritePagesKids();
    // ICC-based colour spaces came with PDF 1.3; the header line keeps its length.
    if (!profiles_.empty() && std::string(version) == "1.2") {
        // The 8 bytes of "%PDF-1.2" are overwritten in place, then the position returns to the
        // end; without that the cross-reference table would land on top of the first objects.
        const int end = target.Tell();
        if (!target.Seek(header, 0)) ThrowTextException(target.WriteErrorText());
        Put("%PDF-1.3");
        if (!target.Seek(end, 0)) ThrowTextException(target.WriteErrorText());
    }

    // Taken before the keyword is written, because startxref must give the offset of "xref"
    // itself.
    const int xref = target.Tell();
    const long long objects = static_cast<long long>(offsets_.size());
    // One more than the objects written, as entry 0 is the head of the free list.
    PutFormat("xref\n0 %lld\n", objects + 1);
    Put("0000000000 65535 f \n");
    // A classic cross-reference entry is exactly 20 bytes, so the blank before the line feed
    // belongs to the format. Offset 17 becomes "0000000017 00000 n ".
    for (int64_t offset : offsets_) PutFormat("%010lld 00000 n \n", static_cast<long long>(offset));
    PutFormat("trailer\n<<\n/Size %lld\n/Root 2 0 R\n/Info 1 0 R\n>>\n", objects + 1);
    PutFormat("startxref\n%d\n", xref);
    Put("%%EOF\n");
    offsets_.clear();
    profiles_.clear();
    for (int k = 0; k < count; ++k) {
        const auto& [written, why] = profiles[static_cast<size_t>(k)];
        if (!written) WarnProfileLeftOut(*images[k], "PDF", why);
    }
}

// Called before the page loop binds any page, so the texts come from the encoder's own image and
// not from images[0].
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
    // Taken after the "3 0 obj" line, so RewritePagesKids starts over at the "<<".
    kidsOffset_ = target_->Tell();
    Put("<<\n/Type /Pages\n/Kids [");
    // One entry has kidsWidth_ + 5 bytes, 9 at the smallest width of 4. The page numbers are not
    // known yet, as each page takes a varying number of objects.
    const std::string placeholder = std::string(static_cast<size_t>(kidsWidth_), '0') + " 0 R ";
    for (int i = 0; i < count; ++i) Put(placeholder);
    // The empty MediaBox is a default that pages would inherit; WritePage gives each page its own.
    PutFormat("]\n/Count %d\n/MediaBox [0 0 0 0]\n>>\nendobj\n", count);
}

// Writes over the start of object 3, so the text up to "[" must match WritePages byte for byte.
// Numbers are padded with blanks to the placeholder's width: object 4 becomes "   4 0 R ", as long
// as "0000 0 R ". A longer entry would run into what follows the array.
void CPDFEncoder::RewritePagesKids() {
    const int end = target_->Tell();
    if (!target_->Seek(static_cast<int32_t>(kidsOffset_), 0)) ThrowTextException(target_->WriteErrorText());
    Put("<<\n/Type /Pages\n/Kids [");
    for (int64_t page : pageObjects_) PutFormat("%*lld 0 R ", kidsWidth_, static_cast<long long>(page));
    if (!target_->Seek(end, 0)) ThrowTextException(target_->WriteErrorText());
}

// pageObject must be the number BeginObject is about to give, since the references here and the
// Kids entry are built from it.
void CPDFEncoder::WritePage(int page, int64_t pageObject) {
    const CQORImg& image = *GetImage();
    BeginObject();
    pageObjects_.push_back(pageObject);
    const long long p = static_cast<long long>(pageObject);
    PutFormat("<<\n/Type /Page\n/Parent 3 0 R\n/MediaBox [0 0 %lld %lld]\n",
              static_cast<long long>(PagePoints(image.GetWidth(), image.GetDpiX())),
              static_cast<long long>(PagePoints(image.GetHeight(), image.GetDpiY())));
    // The name /Im with the page index must be the same here, in the content stream and in the
    // image object.
    PutFormat("/Resources\n<<\n/XObject << /Im%d %lld 0 R >>\n/ProcSet %lld 0 R \n>>\n", page, p + 3, p + 2);
    PutFormat("/Contents [%lld 0 R]\n>>\nendobj\n", p + 1);
}

// An image is drawn into the unit square, so the matrix scales it to width by height in points.
// WriteDocument passes the sizes WritePage puts into the MediaBox, and the image therefore fills
// the page. For page 0 at 612 by 792 the content has 31 bytes and /Length says 30.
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

// Chosen by the space the image was coded in, not by the source picture: ImageC for colour, ImageB
// for gray, ImageI for indexed.
void CPDFEncoder::WriteProcSet() {
    BeginObject();
    switch (coded_.space) {
        case CPdfImage::Space::Rgb: Put("[ /PDF /ImageC ]\n"); break;
        case CPdfImage::Space::Gray: Put("[ /PDF /ImageB ]\n"); break;
        default: Put("[ /PDF /ImageI ]\n"); break;
    }
    Put("endobj\n");
}

void CPDFEncoder::CheckCompression() {
    CheckPdfImageSubformat(*GetImage());
    CheckPdfImageCoding(*GetImage(), RulesFor(*GetImage()));
}

// Tells whether the palette table and its length take two object numbers on this page.
// PlaceProfile, WriteImageXObject and WriteColorSpace all count on the same answer, so coded_ must
// not change while a page is being written.
bool CPDFEncoder::HasPaletteStream() const {
    return coded_.space == CPdfImage::Space::Indexed && coded_.bitsPerComponent == 8;
}

// Refers ahead to objects not yet written. The soft mask is at p + 6 when just the colour space
// precedes it, p + 8 after a palette, and 2 further when this page writes a new profile; a shared
// profile adds nothing. With p = 4, a palette and a new profile it is object 14.
void CPDFEncoder::WriteImageXObject(int page, int64_t pageObject) {
    BeginObject();
    const long long p = static_cast<long long>(pageObject);
    PutFormat("<<\n/Type /XObject\n/Subtype /Image\n/Name /Im%d\n", page);
    Put("/Filter " + coded_.filter + "\n");
    if (coded_.hasDecodeParms) {
        Put("/DecodeParms <<");
        for (const auto& [key, value] : coded_.decodeParms) PutFormat(" %s %d", key.c_str(), static_cast<int>(value));
        Put(" >>\n");
    }
    if (coded_.interpolate) Put("/Interpolate true\n");
    PutFormat("/ColorSpace %lld 0 R\n/Width %d\n/Height %d\n/BitsPerComponent %d\n", p + 5, coded_.width,
              coded_.height, coded_.bitsPerComponent);
    // Maps sample 0 to 1 and 1 to 0, so inverted samples show correctly without being changed.
    if (coded_.decodeReversed) Put("/Decode [1 0]\n");
    // The soft mask follows the colour space and its palette.
    if (coded_.HasSoftMask()) PutFormat("/SMask %lld 0 R\n", p + (HasPaletteStream() ? 8 : 6) + (iccNew_ ? 2 : 0));
    PutFormat("/Length %lld 0 R\n>>\nstream\n", p + 4);
    const int start = target_->Tell();
    if (coded_.data.GetSize() > 0) {
        target_->WriteChecked(reinterpret_cast<const char*>(coded_.data.GetData()), coded_.data.GetSize());
    }
    // Measured before the line feed that precedes "endstream", which is not part of the data and
    // must stay out of the length.
    const int end = target_->Tell();
    Put("\nendstream\nendobj\n");
    WriteLengthObject(static_cast<int64_t>(end) - start);
}

// The last objects of a page, and their number must be the one WriteImageXObject gave as /SMask.
// The dictionary names FlateDecode and the image's own width and height, so coded_.softMask has to
// hold compressed 8-bit samples of that size.
void CPDFEncoder::WriteSoftMask() {
    if (!coded_.HasSoftMask()) return;
    const int64_t mask = BeginObject();
    PutFormat("<<\n/Type /XObject\n/Subtype /Image\n/Filter /FlateDecode\n/ColorSpace /DeviceGray\n/Width %d\n"
              "/Height %d\n/BitsPerComponent 8\n/Length %lld 0 R\n>>\nstream\n",
              coded_.width, coded_.height, static_cast<long long>(mask) + 1);
    const int start = target_->Tell();
    target_->WriteChecked(reinterpret_cast<const char*>(coded_.softMask.GetData()), coded_.softMask.GetSize());
    const int end = target_->Tell();
    Put("\nendstream\nendobj\n");
    WriteLengthObject(static_cast<int64_t>(end) - start);
}

// Must follow its stream object directly, because the stream's /Length already refers to the next
// number.
void CPDFEncoder::WriteLengthObject(int64_t length) {
    BeginObject();
    PutFormat("%lld\nendobj\n", static_cast<long long>(length));
}

// Has to run before the page's objects are written, since they use iccObject_ and iccNew_.
// Profiles are compared byte for byte. A new one is listed under a number it does not have yet:
// for page object 4 that is 12 with a palette stream and 10 without, and WriteIccProfile must then
// come out at exactly that number.
void CPDFEncoder::PlaceProfile(int64_t pageObject) {
    iccNew_ = false;
    iccObject_ = 0;
    if (!coded_.HasIccProfile()) return;
    for (const auto& [profile, object] : profiles_) {
        if (profile == coded_.iccProfile) {
            iccObject_ = object;
            return;
        }
    }
    // After the colour space and its palette.
    iccNew_ = true;
    iccObject_ = pageObject + (HasPaletteStream() ? 8 : 6);
    profiles_.emplace_back(coded_.iccProfile, iccObject_);
}

// Serves both as a colour space of its own and as the base of an indexed one. With the profile in
// object 12 it gives "[ /ICCBased 12 0 R ]".
std::string CPDFEncoder::BaseSpace(const char* device) const {
    if (!coded_.HasIccProfile()) return device;
    return "[ /ICCBased " + std::to_string(iccObject_) + " 0 R ]";
}

// Does nothing for a page without a profile or one that shares an earlier stream. Otherwise it
// must come right after WriteColorSpace and its palette, where PlaceProfile put the number.
// /Alternate names the space for readers that do not handle the profile.
void CPDFEncoder::WriteIccProfile() {
    if (!iccNew_) return;
    CArraySimple<unsigned char> zipped;
    ZipPdfIccProfile(coded_, zipped);
    const int64_t object = BeginObject();
    PutFormat("<<\n/N %d\n/Alternate %s\n/Filter /FlateDecode\n/Length %lld 0 R\n>>\nstream\n",
              coded_.IccComponents(), PdfIccAlternate(coded_), static_cast<long long>(object) + 1);
    const int start = target_->Tell();
    target_->WriteChecked(reinterpret_cast<const char*>(zipped.GetData()), zipped.GetSize());
    const int end = target_->Tell();
    Put("\nendstream\nendobj\n");
    WriteLengthObject(static_cast<int64_t>(end) - start);
}

void CPDFEncoder::WriteColorSpace(int64_t pageObject) {
    BeginObject();
    switch (coded_.space) {
        case CPdfImage::Space::Rgb: Put(BaseSpace("/DeviceRGB") + "\n"); break;
        case CPdfImage::Space::Gray: Put(BaseSpace("/DeviceGray") + "\n"); break;
        default:
            if (HasPaletteStream()) {
                // 255 is the highest index, not the count of entries; the table follows as object
                // p + 6.
                PutFormat("[ /Indexed %s 255 %lld 0 R ]\n", BaseSpace("/DeviceRGB").c_str(),
                          static_cast<long long>(pageObject) + 6);
            } else {
                // Two colours of a 1-bit image, in the array.
                std::string hex;
                // Each byte becomes two hex digits. Black and white give "000000FFFFFF", and their
                // 6 bytes make 6 / 3 - 1 = 1 the highest index.
                for (unsigned char byte : coded_.lookup) {
                    char digits[4];
                    std::snprintf(digits, sizeof digits, "%02X", byte);
                    hex += digits;
                }
                PutFormat("[ /Indexed %s %d <", BaseSpace("/DeviceRGB").c_str(),
                          static_cast<int>(coded_.lookup.size() / 3) - 1);
                Put(hex + "> ]\n");
            }
            break;
    }
    Put("endobj\n");
    // Waits until the colour space object is closed, so that the table gets the next number, p +
    // 6.
    if (HasPaletteStream()) WritePaletteStream(pageObject);
}

void CPDFEncoder::WritePaletteStream(int64_t pageObject) {
    BeginObject();
    PutFormat("<<\n/Length %lld 0 R\n>>\nstream\n", static_cast<long long>(pageObject) + 7);
    // The colour space announces 256 entries: a shorter palette is padded with black.
    std::string table(256 * 3, '\0');
    // A lookup of more than 768 bytes is cut to the table's size.
    std::copy_n(coded_.lookup.begin(), std::min<size_t>(coded_.lookup.size(), table.size()), table.begin());
    Put(table);
    Put("\nendstream\nendobj\n");
    BeginObject();
    // The table has the same size whatever the palette held, so its length of 768 is written
    // without measuring.
    PutFormat("%d\nendobj\n", 256 * 3);
}

}  // namespace QOR
