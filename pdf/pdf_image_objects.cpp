// The page writer's image XObjects: which images it accepts, and the objects of
// an image as CodePdfImage (codecs/pdf/pdf_image_coding.h) coded it, the coding
// the image's own PDF save gives it too.
#include <algorithm>
#include <memory>
#include <vector>

#include "codecs/pdf/pdf_image_coding.h"
#include "foundation/string.h"
#include "foundation/text_exception.h"
#include "image/edit_image_link.h"
#include "image/qor_img.h"
#include "objects/array_objects.h"
#include "pdf/pdf_casts.h"
#include "pdf/pdf_containers.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_object.h"
#include "pdf/pdf_scalars.h"
#include "pdf/pdf_page_writer.h"

namespace QOR {

using namespace QORPDF;

namespace {

// The array takes an int size; the callers here pass colour tables, which are small.
CArraySimple<unsigned char> BytesOf(const std::vector<unsigned char>& bytes) {
    CArraySimple<unsigned char> array;
    array.SetSize(static_cast<int>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), array.GetData());
    return array;
}

}  // namespace

// Checks both the interface pointer and the edit object behind it, so the other methods can work
// with a plain reference. The reference points into the caller's object and is good only as long
// as that object lives.
CQORImg& CQORPdfDocumentPageWriter::ImageOf(IQORImageEditSp* image) {
    if (image == nullptr) ThrowTextException("Null pointer provided for image");
    CQORImageEdit* edit = image->GetImageEditCpp();
    if (edit == nullptr) ThrowTextException("Provided imagearray is no QORImageEdit object!");
    return ImageOfEdit(edit);
}

// Nothing is returned, so a refusal can reach the caller only as an exception. WriteImageObject
// calls this before it adds any object to the document.
void CQORPdfDocumentPageWriter::CheckImageCompression(IQORImageEditSp* image) {
    CheckPdfImageCoding(ImageOf(image));
}

int32_t CQORPdfDocumentPageWriter::WritePaletteStream(IQORImageEditSp* image) {
    return WritePaletteStreamOf(ImageOf(image));
}

// Writes the entries as R, G, B bytes, the order an /Indexed lookup over /DeviceRGB needs: 2
// entries make 6 bytes, and the cap of 256 entries keeps the table within 768.
int32_t CQORPdfDocumentPageWriter::WritePaletteStreamOf(const CQORImg& img) {
    const CImgPalette& palette = img.GetPalette();
    const int count = std::min(palette.GetCount(), 256);
    std::vector<unsigned char> table;
    for (int i = 0; i < count; ++i) {
        RGBQUAD entry{};
        palette.GetEntry(i, entry);
        table.insert(table.end(), {entry.rgbRed, entry.rgbGreen, entry.rgbBlue});
    }
    return WriteLookupStream(table);
}

// No /Filter is entered, so the stream must be the plain table. The returned object number is what
// colour space arrays refer to, with generation 0.
int32_t CQORPdfDocumentPageWriter::WriteLookupStream(const std::vector<unsigned char>& table) {
    CPDFDocument* document = &Document();
    CPDFDictionary* dictionary = nullptr;
    PDFValuePtr value = NewIndirectObjectWithDictionary(document, &dictionary);
    auto object = std::static_pointer_cast<CPDFObject>(value);
    object->SetStream(BytesOf(table));
    return RegisterObject(object);
}

// Returns the number of a profile stream, shared between images with an equal profile so that the
// document does not carry it once per picture.
int32_t CQORPdfDocumentPageWriter::WriteIccProfileObject(const CPdfImage& coded) {
    CPDFDocument* document = &Document();
    // A stream this writer made for the same profile, while the document still
    // holds it under its number.
    for (const auto& known : profiles_) {
        if (known.profile != coded.iccProfile) continue;
        const PDFValuePtr object = known.object.lock();
        // A remembered number alone is not enough: the object may be gone, or its number may now
        // belong to another one. Only if the lookup gives the very same object is the number used
        // again; otherwise the search goes on and a new stream is written if no entry fits.
        if (object && document->FindObjectWithKey(known.objectNumber, document->GetOwnSourceKey()) == object) {
            return known.objectNumber;
        }
    }
    CPDFDictionary* dictionary = nullptr;
    PDFValuePtr value = NewIndirectObjectWithDictionary(document, &dictionary);
    // /N has to agree with the number of channels in the profile, and /Alternate names the space
    // for readers that cannot use the profile.
    dictionary->SetInteger("/N", coded.IccComponents());
    dictionary->SetName("/Alternate", PdfIccAlternate(coded));
    dictionary->SetName("/Filter", "/FlateDecode");
    auto object = std::static_pointer_cast<CPDFObject>(value);
    CArraySimple<unsigned char> zipped;
    ZipPdfIccProfile(coded, zipped);
    object->SetStream(zipped);
    const int32_t number = RegisterObject(object);
    // Recorded only after registration, because the number does not exist before. The entry does
    // not keep the object alive; the lookup above has to lock it first.
    profiles_.push_back({coded.iccProfile, number, value});
    return number;
}

// Gives the bare device name without a profile, else the array [/ICCBased n 0 R]. In the second
// case the profile stream may be added to the document as a side effect.
PDFValuePtr CQORPdfDocumentPageWriter::BaseSpaceOf(const CPdfImage& coded, const char* device) {
    CPDFDocument* document = &Document();
    if (!coded.HasIccProfile()) return NewName(document, device);
    PDFValuePtr space = NewArray(document);
    CastToArray(space)->Add(NewName(document, "/ICCBased"));
    CastToArray(space)->Add(NewReference(document, WriteIccProfileObject(coded), 0));
    return space;
}

// Describes the colours as the coding stored them, which may differ from the image's own depth;
// WriteColorSpaceObjectOf goes by that depth instead.
int32_t CQORPdfDocumentPageWriter::WriteColorSpaceOf(const CPdfImage& coded) {
    CPDFDocument* document = &Document();
    PDFValuePtr value;
    switch (coded.space) {
        case CPdfImage::Space::Rgb: value = BaseSpaceOf(coded, "/DeviceRGB"); break;
        case CPdfImage::Space::Gray: value = BaseSpaceOf(coded, "/DeviceGray"); break;
        case CPdfImage::Space::Indexed: {
            // The array holds the highest index, not the count: a lookup of 6 bytes has 2 colours
            // and gives 1. The minimum of 1 keeps an empty lookup from giving -1.
            const int count = std::max(1, static_cast<int>(coded.lookup.size() / 3));
            value = NewArray(document);
            CastToArray(value)->Add(NewName(document, "/Indexed"));
            CastToArray(value)->Add(BaseSpaceOf(coded, "/DeviceRGB"));
            CastToArray(value)->Add(NewInteger(document, count - 1));
            if (coded.bitsPerComponent == 1) {
                // The two colours of a 1-bit image, in the array.
                auto string = std::make_shared<CPDFString>(document, BytesOf(coded.lookup));
                // The colour bytes can have any value, and hexadecimal form writes them as plain
                // digits without escapes.
                string->SetHexForm(true);
                CastToArray(value)->Add(std::static_pointer_cast<CPDFObjectBase>(string));
            } else {
                // A longer table goes into a stream of its own, and the array only refers to it.
                CastToArray(value)->Add(NewReference(document, WriteLookupStream(coded.lookup), 0));
            }
            break;
        }
    }
    // The space is wrapped in an indirect object because callers refer to it by number.
    PDFValuePtr object = NewIndirectObject(document);
    CastToObject(object)->SetValue(value);
    return RegisterObject(std::static_pointer_cast<CPDFObject>(object));
}

int32_t CQORPdfDocumentPageWriter::WriteColorSpaceObject(IQORImageEditSp* image) {
    return WriteColorSpaceObjectOf(ImageOf(image));
}

// Goes by the image's depth alone: 24 bits are RGB, 1 bit is grey, and 8 bits are always indexed
// through the image's palette, even if that palette is a grey ramp. No ICC profile is considered
// here.
int32_t CQORPdfDocumentPageWriter::WriteColorSpaceObjectOf(const CQORImg& img) {
    CPDFDocument* document = &Document();
    PDFValuePtr value;
    switch (img.GetBitsPerPixel()) {
        case qorBpp24: value = NewName(document, "/DeviceRGB"); break;
        case qorBpp1: value = NewName(document, "/DeviceGray"); break;
        case qorBpp8: {
            // Uses the same cap of 256 as WritePaletteStreamOf, so the highest index fits the
            // table written: 200 entries give 199.
            const int count = std::max(1, std::min(img.GetPalette().GetCount(), 256));
            const int32_t palette = WritePaletteStreamOf(img);
            value = NewArray(document);
            CastToArray(value)->Add(NewName(document, "/Indexed"));
            CastToArray(value)->Add(NewName(document, "/DeviceRGB"));
            CastToArray(value)->Add(NewInteger(document, count - 1));
            CastToArray(value)->Add(NewReference(document, palette, 0));
            break;
        }
        // The throw leaves the method, so value is set whenever the code after the switch is
        // reached.
        default:
            ThrowTextExceptionFormat("Invalid PDF image bit depth %d! Supported are 1, 8 and 24 bits per pixel.",
                                     img.GetBitsPerPixel());
    }
    PDFValuePtr object = NewIndirectObject(document);
    CastToObject(object)->SetValue(value);
    return RegisterObject(std::static_pointer_cast<CPDFObject>(object));
}

// If either pointer is null nothing happens and the object keeps the stream it had. The bytes are
// copied one by one through the interface, so the object does not depend on the caller's array
// afterwards.
void CQORPdfDocumentPageWriter::SetStreamFromArray(CPDFObject* object, IQORArrayByteSp* bytes) {
    if (object == nullptr || bytes == nullptr) return;
    CArraySimple<unsigned char> copy;
    copy.SetSize(bytes->GetSize());
    for (int i = 0; i < copy.GetSize(); ++i) copy.GetData()[i] = bytes->GetAt(i);
    object->SetStream(copy);
}

// The mask is an 8-bit grey image of the same size as the coded picture. Its samples go in
// unchanged under /FlateDecode, so coded.softMask must already be compressed.
int32_t CQORPdfDocumentPageWriter::WriteSoftMaskObject(const CPdfImage& coded) {
    CPDFDocument* document = &Document();
    CPDFDictionary* dictionary = nullptr;
    PDFValuePtr value = NewIndirectObjectWithDictionary(document, &dictionary);
    dictionary->SetName("/Type", "/XObject");
    dictionary->SetName("/Subtype", "/Image");
    dictionary->SetName("/Filter", "/FlateDecode");
    dictionary->SetName("/ColorSpace", "/DeviceGray");
    dictionary->SetInteger("/Width", coded.width);
    dictionary->SetInteger("/Height", coded.height);
    dictionary->SetInteger("/BitsPerComponent", 8);
    auto object = std::static_pointer_cast<CPDFObject>(value);
    object->SetStream(coded.softMask);
    return RegisterObject(object);
}

// Checks and codes the picture first, then writes the objects it depends on, and last the image
// object itself, whose number is both returned and stored in the entry.
int32_t CQORPdfDocumentPageWriter::WriteImageObject(CPdfImageEntry& entry, int isMask) {
    IQORImageEditSp* image = entry.image.Get();
    CQORImg& original = ImageOf(image);
    CheckImageCompression(image);
    CPDFDocument* document = &Document();

    // -1 means no layer: an empty or unknown layer name leaves /OC out and the image is still
    // written.
    int32_t ocRef = -1;
    if (!entry.layerName.empty()) {
        const int index = layers_.IndexOf(entry.layerName);
        if (index >= 0) ocRef = layers_.GetAt(index)->objectNumber;
    }

    // The picture's transparency becomes a soft mask, unless the page gives it a
    // mask of its own or it is itself a mask.
    CPdfImageRules rules;
    rules.softMask = !isMask && entry.maskName.empty();
    const CPdfImage coded = CodePdfImage(original, rules);

    // These objects are registered before the image dictionary is filled, because it needs their
    // numbers. A mask gets no colour space, and -1 is never written since /ColorSpace is skipped
    // under the same condition.
    const int32_t cs = isMask ? -1 : WriteColorSpaceOf(coded);
    const int32_t softMaskObject = coded.HasSoftMask() ? WriteSoftMaskObject(coded) : -1;

    CPDFDictionary* dictionary = nullptr;
    PDFValuePtr value = NewIndirectObjectWithDictionary(document, &dictionary);
    dictionary->SetName("/Type", "/XObject");
    dictionary->SetName("/Subtype", "/Image");
    dictionary->SetName("/Name", "/Im" + entry.name);
    if (isMask) dictionary->SetBool("/ImageMask", true);
    if (ocRef != -1) dictionary->SetReference("/OC", ocRef, 0);
    dictionary->SetName("/Filter", coded.filter);
    // Filter and parameters both come from the coding and must stay together, or a reader would
    // unpack the data with the wrong row layout.
    if (coded.hasDecodeParms) {
        PDFValuePtr parms = NewDictionary(document);
        for (const auto& [key, number] : coded.decodeParms) CastToDictionary(parms)->SetInteger(key, number);
        dictionary->Set("/DecodeParms", parms);
    }
    if (coded.interpolate) dictionary->SetBool("/Interpolate", true);
    // An image mask has no colour space: its samples say where to paint.
    if (!isMask) dictionary->SetReference("/ColorSpace", cs, 0);
    dictionary->SetInteger("/Width", coded.width);
    dictionary->SetInteger("/Height", coded.height);
    dictionary->SetInteger("/BitsPerComponent", coded.bitsPerComponent);
    // A mask and a picture can need opposite senses for the same bits, so the coding keeps a flag
    // for each. [1 0] reverses the samples without changing the data.
    if (isMask ? coded.maskDecodeReversed : coded.decodeReversed) {
        dictionary->Set("/Decode", NewIntegerArrayFrom(document, std::vector<int32_t>{1, 0}));
    }
    if (!isMask && !entry.maskName.empty()) {
        const int index = masks_.IndexOf(entry.maskName);
        // The mask has to be written before the pictures that use it; until it has an object
        // number, /Mask is left out.
        if (index >= 0 && masks_.GetAt(index)->objectNumber >= 0) {
            dictionary->SetReference("/Mask", masks_.GetAt(index)->objectNumber, 0);
        }
    }
    // A soft mask is asked for only when the entry names no mask of its own, so /SMask and /Mask
    // are not meant to meet in one dictionary.
    if (softMaskObject >= 0) dictionary->SetReference("/SMask", softMaskObject, 0);
    auto object = std::static_pointer_cast<CPDFObject>(value);
    object->SetStream(coded.data);
    entry.objectNumber = RegisterObject(object);
    // A mask paints no colours of its own: its picture's profile has no place to go.
    if (!isMask) WarnPdfProfileLeftOut(original, coded);
    return entry.objectNumber;
}

}  // namespace QOR
