/*
 * Reads images and content bytes out of one page of a PDF document. GetImages walks the page's
 * object tree for image dictionaries and returns one flat array that alternates a set of
 * name/value pairs with the picture itself, either decoded or as its stored JPEG bytes.
 * GetContents returns the bytes of a content stream, inflated on request. Both give back an empty
 * array when the page holder has no object, and both take their factories from the document
 * object, while the PDF data comes from the document shared at construction.
 */
#include "pdf/pdf_page_object.h"

#include <algorithm>
#include <vector>

#include "codecs/decode_limits.h"
#include "foundation/number_parsing.h"
#include "foundation/string.h"
#include "foundation/text_exception.h"
#include "objects/array_objects.h"
#include "objects/encoder_object.h"
#include "objects/image_factory_interface.h"
#include "objects/variant_objects.h"
#include "pdf/pdf_casts.h"
#include "pdf/pdf_containers.h"
#include "pdf/pdf_document_object.h"
#include "pdf/pdf_image_decoder.h"
#include "pdf/pdf_inflate.h"
#include "pdf/pdf_object.h"
#include "pdf/pdf_scalars.h"
#include "pdf/pdf_transfer.h"

namespace QOR {

namespace {

using QORPDF::CPDFDictionary;
using QORPDF::PDFValuePtr;

// The most an inflated content stream may take.
constexpr uint64_t kMaxInflatedContents = uint64_t{64} << 20;

// The text of a value, references followed to the content of their object.
std::string TextOf(const PDFValuePtr& value) {
    // An indirect object's own ToString would include the "1 0 obj" and "endobj" lines, so the
    // text is taken from its content instead. A null target or an object without content gives an
    // empty string.
    PDFValuePtr target = QORPDF::Dereference(value);
    if (target && target->GetTypeId() == QORPDF::qorPdfObject) {
        const PDFValuePtr& content = static_cast<QORPDF::CPDFObject*>(target.get())->GetValue();
        return content ? content->ToString() : std::string();
    }
    return target ? target->ToString() : std::string();
}

// The stored (still coded) stream bytes of the indirect object holding D.
const CArraySimple<unsigned char>& StoredBytesOf(CPDFDictionary* dictionary) {
    // The dictionary has to be the direct content of its stream object, because the bytes are
    // found through its parent. The result refers to the object's own array and is valid only as
    // long as that object keeps it.
    return QORPDF::CastToObject(dictionary->GetParent())->GetStream();
}

}  // namespace

CQORPdfPage::CQORPdfPage(CQORPdfDocument* document, const QORPDF::PDFPagePtr& page)
    : document_(document), source_(document->GetDataSource()), pdf_(document->GetDocument()), page_(page) {
    // Without an owner object no reference can be taken: documentObject_ stays empty and document_
    // is then a plain pointer that must outlive the page.
    if (document->GetOwner() != nullptr)
        documentObject_ = QueryInterfacePtr<IQORPdfDocumentSp>(document->GetOwner());
}

CQORPtr<IQORArrayObjectSp> CQORPdfPage::GetImages(int keepEncoded) {
    CQORPtr<IQORUtilsFactorySp> utils = document_->GetUtilsFactory();
    CQORPtr<IQORArrayObjectSp> result = utils->CreateArrayObject();
    if (!page_ || !page_->GetObject()) return result;

    PDFValuePtr filterValue = QORPDF::NewDictionary(pdf_.get());
    // The filter describes what a dictionary must hold to be collected, here the image subtype.
    CPDFDictionary* filter = QORPDF::CastToDictionary(filterValue);
    filter->SetName("/subtype", "/Image");
    // The document's structure objects are not walked: the walk stays on the page
    // and does not leave it through /Parent.
    QORPDF::CPDFKeySet visited;
    pdf_->CollectStructureKeys(visited);
    // These are plain pointers into the document's object tree. Nothing here owns them, and pdf_
    // keeps the document they belong to.
    std::vector<CPDFDictionary*> found;
    page_->GetObject()->CollectDictionaries(*filter, found, visited);

    struct Result {
        CQORPtr<IQORObjectSp> pairs;
        CQORPtr<IQORObjectSp> entry;
    };
    // Finished images are gathered first, so the array is sized to the successes and a failed
    // image leaves no gap.
    std::vector<Result> results;
    for (size_t i = 0; i < found.size(); ++i) {
        CPDFDictionary* dictionary = found[i];
        // Declared outside the try block so that the handler can still print the name, which stays
        // empty if reading it was what failed.
        std::string name;
        try {
            if (dictionary->HasKey("/Name")) name = TextOf(dictionary->Get("/Name"));
            CQORPtr<IQORNameValuePairsSp> pairs = utils->CreateNameValuePairs();
            pairs->Set("Name", name);
            bool raw = false;
            if (keepEncoded != 0) {
                // Stored bytes are a usable image file only when the image codec is the sole
                // filter. With /FlateDecode in front of /DCTDecode the bytes are deflate data, so
                // such an image is decoded like the others.
                std::vector<std::string> names = CPdfImageDecoder::ReadFilterNames(dictionary);
                if (names.size() == 1 && names[0] == "/DCTDecode") {
                    pairs->Set("Type", "JPEG");
                    pairs->Set("Extension", "jpg");
                    raw = true;
                } else if (names.size() == 1 && names[0] == "/JPXDecode") {
                    pairs->Set("Type", "JPEG2000");
                    pairs->Set("Extension", "jp2");
                    raw = true;
                }
            }
            Result item;
            item.pairs = QueryInterfacePtr<IQORObjectSp>(pairs.Get());
            if (raw) {
                CQORPtr<IQORArrayByteSp> bytes = utils->CreateArrayByteFrom(StoredBytesOf(dictionary));
                item.entry = QueryInterfacePtr<IQORObjectSp>(bytes.Get());
            } else {
                CQORPtr<IQORImageEditSp> image = CreateDecoderImage();
                CPdfImageDecoder(image, &document_->GetLog()).DecodeImage(dictionary);
                item.entry = QueryInterfacePtr<IQORObjectSp>(image.Get());
            }
            results.push_back(item);
        } catch (const CTextException& error) {
            String line;
            // The number is the position among the images found, not in the result: if the second
            // of three fails, the log says 1 and the result holds the four entries of the other
            // two.
            line.Format("Error reading PDF Image %s %d! %s", name.c_str(), static_cast<int>(i), error.GetText());
            document_->GetLog().Write(line, 1);
        }
    }
    QORPDF::ClearTransferMap();

    // Image k occupies slots 2k and 2k+1, so three images fill six slots and the last one sits at
    // 4 and 5.
    result->SetSize(static_cast<int>(results.size() * 2));
    for (size_t k = 0; k < results.size(); ++k) {
        result->SetAt(static_cast<int>(2 * k), results[k].pairs.Get());
        result->SetAt(static_cast<int>(2 * k + 1), results[k].entry.Get());
    }
    return result;
}

CQORPtr<IQORImageEditSp> CQORPdfPage::CreateDecoderImage() {
    CQORPtr<IQORImageEditSp> image = document_->GetImageFactory()->CreateImageEdit();
    if (!document_->GetImportExportDllB().empty()) image->AddImportExportDll(document_->GetImportExportDllB(), "");
    if (!document_->GetImportExportDllA().empty()) image->AddImportExportDll(document_->GetImportExportDllA(), "");
    return image;
}

CQORPtr<IQORArrayByteSp> CQORPdfPage::GetContents(int inflate) {
    CQORPtr<IQORUtilsFactorySp> utils = document_->GetUtilsFactory();
    CQORPtr<IQORArrayByteSp> result = utils->CreateArrayByte();
    if (!page_ || !page_->GetObject()) return result;
    CPDFDictionary* page = QORPDF::GetDictionaryOf(page_->GetObject(), true);
    if (!page->HasKey("/Contents")) return result;

    PDFValuePtr contents = page->Get("/Contents");
    if (contents && contents->GetTypeId() == QORPDF::qorPdfArray) {
        auto* array = static_cast<QORPDF::CPDFArray*>(contents.get());
        // Of a /Contents array the first element is read; an empty array gives an empty result.
        if (array->GetCount() == 0) return result;
        contents = QORPDF::Dereference(array->GetAt(0));
    } else {
        contents = QORPDF::Dereference(contents);
    }
    if (!contents || contents->GetTypeId() != QORPDF::qorPdfObject) return result;
    auto* object = static_cast<QORPDF::CPDFObject*>(contents.get());

    CPDFDictionary* dictionary = QORPDF::GetDictionaryOf(contents, false);
    // The filter's text is compared as a whole, ignoring case. With a different text the stored
    // bytes are returned unchanged even if inflating was asked for.
    bool flate = dictionary != nullptr && dictionary->HasKey("/Filter") &&
                 EqualsNoCase(dictionary->Get("/Filter")->ToString(), "/FlateDecode");
    if (inflate != 0 && flate) {
        const CArraySimple<unsigned char>& stored = object->GetStream();
        // An empty stream returns here, since there is no deflate data to read.
        if (stored.GetSize() <= 0) return result;
        // As much as deflate can make of the stored bytes, and never more than a
        // fixed cap: a page of a few hundred kilobytes could announce gigabytes.
        const uint64_t limit =
            std::min<uint64_t>(kMaxInflatedContents, static_cast<uint64_t>(stored.GetSize()) * kDeflateMaxExpansion);
        CArraySimple<unsigned char> inflated;
        QORPDF::InflateEnd end = QORPDF::InflateEnd::kComplete;
        QORPDF::InflateIntoArray(stored.GetData(), static_cast<size_t>(stored.GetSize()), static_cast<size_t>(limit),
                                 inflated, &end);
        // Reaching the limit is an error, not a cut: the caller gets no partial content. The shift
        // turns the cap's 67108864 bytes back into 64 for the message.
        if (end == QORPDF::InflateEnd::kLimit) {
            ThrowTextExceptionFormat("The content stream inflates to more than %d MB!",
                                     static_cast<int>(kMaxInflatedContents >> 20));
        }
        if (end == QORPDF::InflateEnd::kDamaged) ThrowTextException("Can't unzip stream!");
        // The array object takes the bytes over instead of a copy of them.
        if (auto* bytes = dynamic_cast<CQORArrayByteSp*>(result.Get())) {
            static_cast<CArraySimple<unsigned char>&>(bytes->GetEmbedded()) = std::move(inflated);
            return result;
        }
        // Used when the factory's array is of another class and its storage can't be reached; the
        // bytes are then handed to a newly created array.
        return utils->CreateArrayByteFrom(inflated);
    }
    return utils->CreateArrayByteFrom(object->GetStream());
}

}  // namespace QOR
