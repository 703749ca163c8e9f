// The page writer's image XObjects: which images it accepts, the coding chosen
// from the image's save settings, and dictionaries that describe the bytes as they
// were coded.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "codecs/jpeg_segments.h"
#include "codecs/pdf/pdf_encoder.h"
#include "foundation/encoder.h"
#include "foundation/string.h"
#include "foundation/text_exception.h"
#include "image/data_source.h"
#include "image/edit_image_link.h"
#include "image/img_transparency.h"
#include "image/qor_img.h"
#include "objects/array_objects.h"
#include "pdf/pdf_casts.h"
#include "pdf/pdf_containers.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_object.h"
#include "pdf/pdf_scalars.h"
#include "pdf/pdf_page_writer.h"
#include "codecs/pdf/pdf_image_codes.h"

namespace QOR {

using namespace QORPDF;

namespace {

using namespace PdfImageCodes;

// Turns the image's apply-defaults switch off while its data is coded, so that the
// bytes have the compression and depth the dictionary states.
class CFormatDefaultsOff {
public:
    explicit CFormatDefaultsOff(CQORImg& image) : image_(image), saved_(image.GetApplyFormatDefaults()) {
        image_.SetApplyFormatDefaults(0);
    }
    ~CFormatDefaultsOff() { image_.SetApplyFormatDefaults(saved_); }
    CFormatDefaultsOff(const CFormatDefaultsOff&) = delete;
    CFormatDefaultsOff& operator=(const CFormatDefaultsOff&) = delete;

private:
    CQORImg& image_;
    int saved_;
};

uint32_t EntryColour(const CImgPalette& palette, int index) {
    RGBQUAD entry{};
    palette.GetEntry(index, entry);
    return static_cast<uint32_t>(entry.rgbRed) << 16 | static_cast<uint32_t>(entry.rgbGreen) << 8 | entry.rgbBlue;
}

int Brightness(uint32_t colour) { return (colour >> 16 & 255) + (colour >> 8 & 255) + (colour & 255); }

// The number of components a JPEG's frame header announces, 0 when none is found.
int JpegComponents(const CArraySimple<unsigned char>& bytes) {
    CJpegSegmentWalker walker(bytes.GetData(), static_cast<size_t>(std::max(bytes.GetSize(), 0)), 2);
    JpegSegment segment;
    while (walker.Next(segment)) {
        const int marker = segment.marker;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        // Precision, height and width come before the count.
        if (frame) return segment.available > 5 ? bytes.GetData()[segment.dataAt + 5] : 0;
    }
    return 0;
}


bool IsDirectDepth(int depth) { return depth == qorBpp1 || depth == qorBpp8 || depth == qorBpp24; }

// The depths a page takes as they are (1, 8, 24) or through a copy brought to one
// of them.
bool IsPageDepth(int depth) {
    return IsDirectDepth(depth) || depth == qorBpp16 || depth == qorBpp24Stride || depth == qorBpp32 ||
           depth == qorBpp48;
}

bool IsFlateOrLzw(int c) { return c == kTiffLzw || c == kTiffDeflate || c == kTiffAdobeDeflate; }

// Whether every palette entry the picture can use is a grey.
bool IsGreyPalette(const CImgPalette& palette) {
    for (int i = 0; i < palette.GetCount(); ++i) {
        RGBQUAD entry{};
        palette.GetEntry(i, entry);
        if (entry.rgbRed != entry.rgbGreen || entry.rgbGreen != entry.rgbBlue) return false;
    }
    return palette.GetCount() > 0;
}

// The copy of a picture that a coding cannot take as it is: for JPEG, every
// picture but 8-bit grey and 24-bit colour (16-bit grey to 8-bit grey, the rest to
// 24 bits); for the other codings, the depths past 1, 8 and 24 bits (16-bit grey
// to 8, the others to 24). The copy carries the settings its coder reads.
// A picture with a mask coded through TIFF strips is copied without it: the strips
// would carry the mask as an extra sample.
std::unique_ptr<CQORImg> CodableCopy(const CQORImg& image, bool jpeg, bool strips) {
    const int depth = image.GetBitsPerPixel();
    const bool jpegAsItIs = depth == qorBpp24 || (depth == qorBpp8 && image.GetPalette().IsGrayRamp());
    const bool maskInStrips = strips && (image.HasMask() || image.GetMask2() != nullptr);
    if ((jpeg ? jpegAsItIs : IsDirectDepth(depth)) && !maskInStrips) return nullptr;
    auto copy = std::make_unique<CQORImg>();
    image.CopyImageTo(*copy);
    copy->SetJpegQuality(image.GetJpegQuality());
    copy->SetJpegProgressive(image.GetJpegProgressive());
    copy->SetTiffCompression(image.GetTiffCompression());
    copy->SetTiffPredictor(image.GetTiffPredictor());
    copy->SetTiffGroup3Options(image.GetTiffGroup3Options());
    copy->SetTiffGroup4Options(image.GetTiffGroup4Options());
    copy->SetTiffFaxMode(image.GetTiffFaxMode());
    if (jpeg && depth != qorBpp16) {
        copy->ConvertToAllowedBitDepth({qorBpp24});
    } else if (jpeg) {
        copy->ConvertToAllowedBitDepth({qorBpp8Gray, qorBpp24});
    } else {
        copy->ConvertToAllowedBitDepth({qorBpp1, qorBpp8, qorBpp24});
    }
    copy->FreeMasks();
    return copy;
}

}  // namespace

CQORImg& CQORPdfDocumentPageWriter::ImageOf(IQORImageEditSp* image) {
    if (image == nullptr) ThrowTextException("Null pointer provided for image");
    CQORImageEdit* edit = image->GetImageEditCpp();
    if (edit == nullptr) ThrowTextException("Provided imagearray is no QORImageEdit object!");
    return ImageOfEdit(edit);
}

void CQORPdfDocumentPageWriter::CheckImageCompression(IQORImageEditSp* image) {
    CQORImg& img = ImageOf(image);
    const int depth = img.GetBitsPerPixel();
    if (!IsPageDepth(depth)) {
        ThrowTextExceptionFormat("Invalid PDF image bit depth %d! Supported are 1, 8, 16, 24, 32 and 48 bits per pixel.",
                                 depth);
    }
    const int f = img.GetPdfSubformat();
    // The TIFF-style codings take every picture: CCITT (1 bit), LZW or Deflate when
    // that is the compression set, run-length otherwise; JPEG takes every picture
    // through a grey or colour copy.
    if (f == kSubformatTiff) {
        if (depth == qorBpp1 && img.GetTiffCompression() == kTiffCcittGroup3 && (img.GetTiffGroup3Options() & 1)) {
            ThrowTextException("Invalid CCITTFAX3 option! 2D not supported.");
        }
        return;
    }
    if (f == kSubformatJpeg) return;
    const int jbig2 = img.GetImportExportFilterDlls().GetJbig2DllId();
    if (jbig2 != -1 && f == jbig2 && depth != qorBpp1) {
        ThrowTextException("Invalid PDF/JBIG2 compression mode for 1bit Black&White image!");
    }
}

int32_t CQORPdfDocumentPageWriter::WritePaletteStream(IQORImageEditSp* image) {
    return WritePaletteStreamOf(ImageOf(image));
}

int32_t CQORPdfDocumentPageWriter::WritePaletteStreamOf(const CQORImg& img) {
    const CImgPalette& palette = img.GetPalette();
    CPDFDocument* document = &Document();
    CPDFDictionary* dictionary = nullptr;
    PDFValuePtr value = NewIndirectObjectWithDictionary(document, &dictionary);
    const int count = std::min(palette.GetCount(), 256);
    CArraySimple<unsigned char> table;
    table.SetSize(3 * count);
    for (int i = 0; i < count; ++i) {
        const uint32_t colour = EntryColour(palette, i);
        table.GetData()[3 * i] = static_cast<unsigned char>(colour >> 16);
        table.GetData()[3 * i + 1] = static_cast<unsigned char>(colour >> 8);
        table.GetData()[3 * i + 2] = static_cast<unsigned char>(colour);
    }
    auto object = std::static_pointer_cast<CPDFObject>(value);
    object->SetStream(table);
    return RegisterObject(object);
}

int32_t CQORPdfDocumentPageWriter::WriteColorSpaceObject(IQORImageEditSp* image) {
    return WriteColorSpaceObjectOf(ImageOf(image));
}

int32_t CQORPdfDocumentPageWriter::WriteColorSpaceObjectOf(const CQORImg& img) {
    CPDFDocument* document = &Document();
    PDFValuePtr value;
    switch (img.GetBitsPerPixel()) {
        case qorBpp24: value = NewName(document, "/DeviceRGB"); break;
        case qorBpp1: value = NewName(document, "/DeviceGray"); break;
        case qorBpp8: {
            const int count = std::max(1, std::min(img.GetPalette().GetCount(), 256));
            const int32_t palette = WritePaletteStreamOf(img);
            value = NewArray(document);
            CastToArray(value)->Add(NewName(document, "/Indexed"));
            CastToArray(value)->Add(NewName(document, "/DeviceRGB"));
            CastToArray(value)->Add(NewInteger(document, count - 1));
            CastToArray(value)->Add(NewReference(document, palette, 0));
            break;
        }
        default:
            ThrowTextExceptionFormat("Invalid PDF image bit depth %d! Supported are 1, 8 and 24 bits per pixel.",
                                     img.GetBitsPerPixel());
    }
    PDFValuePtr object = NewIndirectObject(document);
    CastToObject(object)->SetValue(value);
    return RegisterObject(std::static_pointer_cast<CPDFObject>(object));
}

void CQORPdfDocumentPageWriter::SetStreamFromArray(CPDFObject* object, IQORArrayByteSp* bytes) {
    if (object == nullptr || bytes == nullptr) return;
    CArraySimple<unsigned char> copy;
    copy.SetSize(bytes->GetSize());
    for (int i = 0; i < copy.GetSize(); ++i) copy.GetData()[i] = bytes->GetAt(i);
    object->SetStream(copy);
}

int32_t CQORPdfDocumentPageWriter::WriteSoftMaskObject(const std::vector<unsigned char>& alpha, int width, int height) {
    CPDFDocument* document = &Document();
    CPDFDictionary* dictionary = nullptr;
    PDFValuePtr value = NewIndirectObjectWithDictionary(document, &dictionary);
    dictionary->SetName("/Type", "/XObject");
    dictionary->SetName("/Subtype", "/Image");
    dictionary->SetName("/Filter", "/FlateDecode");
    dictionary->SetName("/ColorSpace", "/DeviceGray");
    dictionary->SetInteger("/Width", width);
    dictionary->SetInteger("/Height", height);
    dictionary->SetInteger("/BitsPerComponent", 8);
    CArraySimple<unsigned char> plain;
    plain.SetSize(static_cast<int>(alpha.size()));
    std::copy(alpha.begin(), alpha.end(), plain.GetData());
    CArraySimple<unsigned char> packed;
    CQOREncoder().ZipBytesInto(plain, packed);
    auto object = std::static_pointer_cast<CPDFObject>(value);
    object->SetStream(packed);
    return RegisterObject(object);
}

int32_t CQORPdfDocumentPageWriter::WriteImageObject(CPdfImageEntry& entry, int isMask) {
    IQORImageEditSp* image = entry.image.Get();
    CQORImg& original = ImageOf(image);
    CheckImageCompression(image);
    CPDFDocument* document = &Document();

    int32_t ocRef = -1;
    if (!entry.layerName.empty()) {
        const int index = layers_.IndexOf(entry.layerName);
        if (index >= 0) ocRef = layers_.GetAt(index)->objectNumber;
    }

    const int f = original.GetPdfSubformat();
    const int jbig2 = original.GetImportExportFilterDlls().GetJbig2DllId();
    const int jpx = original.GetImportExportFilterDlls().GetJpeg2000DllId();
    if (f != kSubformatTiff && f != kSubformatJpeg && !(jbig2 != -1 && f == jbig2) && !(jpx != -1 && f == jpx)) {
        ThrowTextExceptionFormat("Unsupported PDF subformat value %d. Ensure that you attached the filter dlls. "
                                 "Use qorifTIF or the Jpeg2000 or JBIG2 filter dll Id's.",
                                 f);
    }

    // The picture's transparency becomes a soft mask, unless the page gives it a
    // mask of its own. It is taken before a copy changes the pixels.
    std::vector<BYTE> alpha;
    const bool softMask = !isMask && entry.maskName.empty() && AlphaPlaneOf(original, alpha);

    // A depth or palette the coding cannot take is coded from a copy; the caller's
    // picture keeps its pixels.
    const int c = original.GetTiffCompression();
    const bool strips = f == kSubformatTiff && (IsFlateOrLzw(c) || (original.GetBitsPerPixel() == qorBpp1 &&
                                                                     (c == kTiffCcittGroup3 || c == kTiffCcittGroup4)));
    std::unique_ptr<CQORImg> copy = CodableCopy(original, f == kSubformatJpeg, strips);
    CQORImg& img = copy ? *copy : original;

    // The data is coded first, so that the dictionary describes what was coded.
    CDataSource data;
    data.OpenGrowableBuffer();
    CPDFEncoder encoder;
    encoder.BindImage(&img);
    PDFValuePtr codingFilter;
    PDFValuePtr decodeParms;
    bool interpolate = false;
    const bool oneBit = img.GetBitsPerPixel() == qorBpp1;
    bool oneBitComponents = oneBit;
    // What samples 0 and 1 of a 1-bit image show (0xRRGGBB); known for the TIFF-style
    // codings, which may invert the image's bits.
    uint32_t samples[2] = {0x000000, 0xFFFFFF};
    bool decodeReversed = false;
    int jpegComponents = 0;
    {
        CFormatDefaultsOff defaultsOff(img);
        if (f == kSubformatTiff) {
            const int c = img.GetTiffCompression();
            const CImgPalette& palette = img.GetPalette();
            const uint32_t colours[2] = {EntryColour(palette, 0), EntryColour(palette, 1)};
            const bool ccitt = oneBit && (c == kTiffCcittGroup3 || c == kTiffCcittGroup4);
            if (ccitt || IsFlateOrLzw(c)) {
                if (c == kTiffDeflate) img.SetTiffCompression(kTiffAdobeDeflate);
                const int inverted = oneBit && !palette.IsMinIsWhite() ? 1 : 0;
                encoder.WriteTiffStripData(data, ccitt ? 0 : 1);
                if (ccitt) {
                    codingFilter = NewName(document, "/CCITTFaxDecode");
                    decodeParms = NewDictionary(document);
                    CastToDictionary(decodeParms)->SetInteger("/K", c == kTiffCcittGroup4 ? -1 : 0);
                    CastToDictionary(decodeParms)->SetInteger("/Columns", img.GetWidth());
                    CastToDictionary(decodeParms)->SetInteger("/Rows", img.GetHeight());
                    // The filter gives 1 for white runs, which the coder made of 0 bits.
                    samples[0] = colours[1 - inverted];
                    samples[1] = colours[inverted];
                } else {
                    codingFilter = NewName(document, c == kTiffLzw ? "/LZWDecode" : "/FlateDecode");
                    const int depth = img.GetBitsPerPixel();
                    // The rows carry the predictor the TIFF coder wrote (Deflate only,
                    // never for 1 bit).
                    if (c != kTiffLzw && depth != qorBpp1 && img.GetTiffPredictor() == 2) {
                        decodeParms = NewDictionary(document);
                        CastToDictionary(decodeParms)->SetInteger("/Predictor", 2);
                        CastToDictionary(decodeParms)->SetInteger("/Colors", depth == qorBpp24 ? 3 : 1);
                        CastToDictionary(decodeParms)->SetInteger("/BitsPerComponent", 8);
                        CastToDictionary(decodeParms)->SetInteger("/Columns", img.GetWidth());
                    }
                    samples[0] = colours[inverted];
                    samples[1] = colours[1 - inverted];
                }
            } else {
                // Every other compression (none, PackBits, or one a PDF cannot carry,
                // such as a TIFF's JPEG) is run-length coded, the samples as they are.
                encoder.WritePackBitsData(data);
                codingFilter = NewName(document, "/RunLengthDecode");
                samples[0] = colours[0];
                samples[1] = colours[1];
            }
        } else if (f == kSubformatJpeg) {
            // An 8-bit grey picture is coded as a grey JPEG, the others in colour.
            const int grey = img.GetJpegGrayscale();
            img.SetJpegGrayscale(img.GetBitsPerPixel() == qorBpp8 ? 1 : 0);
            try {
                encoder.WriteJpegData(data);
            } catch (...) {
                img.SetJpegGrayscale(grey);
                throw;
            }
            img.SetJpegGrayscale(grey);
            codingFilter = NewName(document, "/DCTDecode");
            interpolate = true;
        } else if (jbig2 != -1 && f == jbig2) {
            img.MakeMinIsBlack();
            encoder.WriteImageAsFormat(data, jbig2);
            codingFilter = NewName(document, "/JBIG2Decode");
            decodeParms = NewDictionary(document);
            oneBitComponents = true;
            decodeReversed = true;
        } else {
            encoder.WriteImageAsFormat(data, jpx);
            codingFilter = NewName(document, "/JPXDecode");
            interpolate = true;
        }
    }
    CArraySimple<unsigned char> bytes;
    data.GetGrowableBuffer().CopyToArray(bytes);
    if (f == kSubformatJpeg) jpegComponents = JpegComponents(bytes);
    const bool tiffOneBit = f == kSubformatTiff && oneBit;
    if (tiffOneBit) decodeReversed = Brightness(samples[0]) > Brightness(samples[1]);
    const bool greyPair = (samples[0] == 0 && samples[1] == 0xFFFFFF) || (samples[0] == 0xFFFFFF && samples[1] == 0);

    int32_t cs = -1;
    if (!isMask) {
        if (jpegComponents == 1 || jpegComponents == 3) {
            PDFValuePtr object = NewIndirectObject(document);
            CastToObject(object)->SetValue(NewName(document, jpegComponents == 1 ? "/DeviceGray" : "/DeviceRGB"));
            cs = RegisterObject(std::static_pointer_cast<CPDFObject>(object));
        } else if (tiffOneBit && !greyPair) {
            // Two colours that are not black and white: a two-entry palette.
            CArraySimple<unsigned char> lookup;
            lookup.SetSize(6);
            for (int i = 0; i < 2; ++i) {
                lookup.GetData()[3 * i] = static_cast<unsigned char>(samples[i] >> 16);
                lookup.GetData()[3 * i + 1] = static_cast<unsigned char>(samples[i] >> 8);
                lookup.GetData()[3 * i + 2] = static_cast<unsigned char>(samples[i]);
            }
            PDFValuePtr space = NewArray(document);
            CastToArray(space)->Add(NewName(document, "/Indexed"));
            CastToArray(space)->Add(NewName(document, "/DeviceRGB"));
            CastToArray(space)->Add(NewInteger(document, 1));
            auto string = std::make_shared<CPDFString>(document, lookup);
            string->SetHexForm(true);
            CastToArray(space)->Add(std::static_pointer_cast<CPDFObjectBase>(string));
            PDFValuePtr object = NewIndirectObject(document);
            CastToObject(object)->SetValue(space);
            cs = RegisterObject(std::static_pointer_cast<CPDFObject>(object));
            decodeReversed = false;
        } else {
            cs = WriteColorSpaceObjectOf(img);
        }
        if (cs < 0) ThrowTextException("Missing colorspace object!");
    }
    const int32_t softMaskObject = softMask ? WriteSoftMaskObject(alpha, img.GetWidth(), img.GetHeight()) : -1;

    CPDFDictionary* dictionary = nullptr;
    PDFValuePtr value = NewIndirectObjectWithDictionary(document, &dictionary);
    dictionary->SetName("/Type", "/XObject");
    dictionary->SetName("/Subtype", "/Image");
    dictionary->SetName("/Name", "/Im" + entry.name);
    if (isMask) dictionary->SetBool("/ImageMask", true);
    if (ocRef != -1) dictionary->SetReference("/OC", ocRef, 0);
    dictionary->Set("/Filter", codingFilter);
    if (decodeParms) dictionary->Set("/DecodeParms", decodeParms);
    if (interpolate) dictionary->SetBool("/Interpolate", true);
    // An image mask has no colour space: its samples say where to paint.
    if (!isMask) dictionary->SetReference("/ColorSpace", cs, 0);
    dictionary->SetInteger("/Width", img.GetWidth());
    dictionary->SetInteger("/Height", img.GetHeight());
    dictionary->SetInteger("/BitsPerComponent", oneBitComponents ? 1 : 8);
    // Dark samples are black, and paint through a mask.
    if (decodeReversed) dictionary->Set("/Decode", NewIntegerArrayFrom(document, std::vector<int32_t>{1, 0}));
    if (!isMask && !entry.maskName.empty()) {
        const int index = masks_.IndexOf(entry.maskName);
        if (index >= 0 && masks_.GetAt(index)->objectNumber >= 0) {
            dictionary->SetReference("/Mask", masks_.GetAt(index)->objectNumber, 0);
        }
    }
    if (softMaskObject >= 0) dictionary->SetReference("/SMask", softMaskObject, 0);
    auto object = std::static_pointer_cast<CPDFObject>(value);
    object->SetStream(bytes);
    entry.objectNumber = RegisterObject(object);
    return entry.objectNumber;
}

}  // namespace QOR
