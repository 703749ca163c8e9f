/*
 * Builds new PDF pages from images, texts, fonts, layers and link annotations, and appends them to
 * the owner's document. A caller opens a page with ResetPage, collects entries with the Add
 * methods and finishes with WritePage; AddImages does all of this once per image. The Add methods
 * only check and store entries in named maps. WritePage then turns the entries into indirect
 * objects, whose numbers are kept in the entries, and the page object is written last because it
 * refers to those numbers. Layers and link annotations are not cleared by ResetPage and so carry
 * over to later pages.
 */
#include "pdf/pdf_page_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "codecs/pdf/pdf_image_coding.h"
#include "foundation/string.h"
#include "foundation/text_exception.h"
#include "objects/array_objects.h"
#include "objects/encoder_factory.h"
#include "objects/encoder_object.h"
#include "objects/utils_factory.h"
#include "pdf/pdf_casts.h"
#include "pdf/pdf_containers.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_object.h"
#include "pdf/pdf_scalars.h"

namespace QOR {

using namespace QORPDF;

namespace {

// Start value for the minimum and, negated, the maximum searches of GetBoundingBox; it lies far
// outside usable page coordinates, so the first rectangle replaces it.
constexpr double kEmptyBox = 1e31;
// Lengths up to this count as zero when a rectangle's width or offset is tested.
constexpr double kZero = 1e-9;

// Makes a name fit to be part of a PDF name such as /ImLogo1. Different names can become the same
// key: "Logo 1" and "Logo-1" both give "Logo1", and the second is then refused as already in use.
std::string Reduced(const std::string& name) { return String(name).GetAlphanumerics().GetText(); }

// Reals of operators and arrays: two decimals and a point whatever the locale.
std::string Real(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string result = text;
    std::replace(result.begin(), result.end(), ',', '.');
    return result;
}

// Sorts the edges so that left <= right and top <= bottom. In PDF space y grows upwards, so after
// this call top is the lower edge and left/top is the corner that the operators and the /MediaBox
// start from.
Platform::RECTD Ordered(const Platform::RECTD& rect) {
    Platform::RECTD r;
    r.left = std::min(rect.left, rect.right);
    r.right = std::max(rect.left, rect.right);
    r.top = std::min(rect.top, rect.bottom);
    r.bottom = std::max(rect.top, rect.bottom);
    return r;
}

// A null rectangle becomes a default one. For an image its zero width later selects the image's
// own size, see GetImageRect.
Platform::RECTD RectOf(const Platform::RECTD* rect) { return rect ? *rect : Platform::RECTD{}; }

}  // namespace

CQORPdfDocumentPageWriter::CQORPdfDocumentPageWriter(IQORPdfPageWriterOwner* owner) : owner_(owner) {}

CQORPdfDocumentPageWriter::~CQORPdfDocumentPageWriter() = default;

// The document is asked from the owner on each call and not kept, so the writer follows the owner
// if that returns another one.
CPDFDocument& CQORPdfDocumentPageWriter::Document() { return owner_->GetPageWriterDocument(); }

void CQORPdfDocumentPageWriter::SetOption(int option) { Document().SetOption(option); }

int CQORPdfDocumentPageWriter::GetOption() { return Document().GetOption(); }

// Wraps the image in an array of one and leaves the page work to AddImages. The array comes from
// the image's own utils factory, so an image without one is refused.
void CQORPdfDocumentPageWriter::AddImage(IQORImageEditSp* image) {
    if (image == nullptr) ThrowTextException("Provided imagearray is no QORImageEdit object!");
    CQORPtr<IQORUtilsFactorySp> utils = image->GetUtilsFactory();
    if (!utils) ThrowTextException("This QORImageEdit object requires the QORUtilsFactory!");
    CQORPtr<IQORArrayObjectSp> array = utils->CreateArrayObject();
    array->SetSize(1);
    CQORPtr<IQORObjectSp> owner = image->GetOwnerObject();
    array->SetAt(0, owner.Get());
    AddImages(array.Get());
}

// Writes one page per image, sized to the image. Each round starts with ResetPage, so page entries
// collected before the call are dropped. Elements are checked as they are reached: if the third is
// no image object, the first two pages are already in the document when the exception is thrown.
void CQORPdfDocumentPageWriter::AddImages(IQORArrayObjectSp* images) {
    if (images == nullptr) return;
    const int count = images->GetSize();
    for (int i = 0; i < count; ++i) {
        imageIndex_ = i;
        CQORPtr<IQORObjectSp> element = images->GetAt(i);
        if (!element || !element->Supports(qorIID_ImageEdit)) {
            ThrowTextException("Provided imagearray is no QORImageEdit object!");
        }
        CQORPtr<IQORImageEditSp> image = QueryInterfacePtr<IQORImageEditSp>(element.Get());
        ResetPage();
        Platform::RECTD size = GetImageSize(image.Get());
        // The index serves as the image name. Since the maps were just emptied it can't collide
        // with an earlier page's image.
        AddContentImage(&size, String().Format("%d", imageIndex_).GetText(), image.Get());
        WritePage();
    }
}

// Opens a new page. WritePage closes it again, so this call is needed before every page. layers_
// and urlAnnotations_ are left as they are, and their entries also apply to the pages that follow.
void CQORPdfDocumentPageWriter::ResetPage() {
    masks_.RemoveAll();
    layerImages_.RemoveAll();
    contentImages_.RemoveAll();
    backTexts_.RemoveAll();
    frontTexts_.RemoveAll();
    fonts_.RemoveAll();
    pageOpen_ = 1;
    hasObjects_ = 0;
}

// The reduced name is the font's key: AddText looks it up, the content stream selects it as /F
// plus key, and the page's /Font resources list it under that same name. Fonts must therefore be
// added before the texts that use them.
void CQORPdfDocumentPageWriter::AddFont(const std::string& name, const std::string& baseFont) {
    const std::string key = Reduced(name);
    if (fonts_.IndexOf(key) >= 0) {
        ThrowTextExceptionFormat("Font '%s' already available. Please use a different name!", key.c_str());
    }
    hasObjects_ = 1;
    auto entry = std::make_shared<CPdfFontEntry>();
    entry->key = key;
    entry->baseFont = baseFont;
    fonts_.Add(key, entry);
}

void CQORPdfDocumentPageWriter::AddText(const Platform::RECTD* rect, const std::string& text,
                                        const std::string& fontName, int front, double size) {
    const std::string key = Reduced(fontName);
    if (fonts_.IndexOf(key) < 0) {
        ThrowTextExceptionFormat("Font not available. Please add the font '%s' using the function AddFont!",
                                 key.c_str());
    }
    hasObjects_ = 1;
    auto entry = std::make_shared<CPdfTextEntry>();
    entry->rect = RectOf(rect);
    entry->text = text;
    entry->fontKey = key;
    entry->size = size;
    // Back texts are drawn before the images and front texts after them. The keys simply count up
    // from 1 within each map, so the map keeps the texts in the order they were added.
    CIndexedVector<PdfTextEntryPtr>& map = front ? frontTexts_ : backTexts_;
    map.Add(String().Format("%d", map.GetCount() + 1).GetText(), entry);
}

// Spreads the lines evenly over the height of what is already on the page, so something must have
// been placed before. The box is measured once, ahead of the loop, because each AddText widens it.
void CQORPdfDocumentPageWriter::AddTextLines(const CArrayString& lines, const std::string& fontName, int front) {
    const int n = lines.GetSize();
    if (n <= 0) return;
    const Platform::RECTD box = GetBoundingBox();
    const double height = std::fabs(box.bottom - box.top);
    const double slice = height / n;
    // The font size leaves room for a line distance of 1.2 and is capped at 4. Ten lines on a
    // height of 40 get slices of 4 and size 3; on a height of 800 the slices are 80 and the cap
    // gives 4.
    const int size = std::min(static_cast<int>(slice / 1.2), 4);
    for (int i = 0; i < n; ++i) {
        Platform::RECTD rect;
        rect.left = box.left;
        rect.top = static_cast<int>(i * slice);
        rect.right = box.right;
        rect.bottom = static_cast<int>((i + 1) * slice);
        AddText(&rect, lines.GetAt(i), fontName, front, size);
    }
}

// Stores a group over other layers, kind 1, which WriteLayerObjects turns into a membership
// dictionary. The members are kept as names and looked up only on writing, so they may be added
// later. Set is used here, so a second call with the same name replaces the entry.
void CQORPdfDocumentPageWriter::AddLayer(const std::string& name, int policy, const CArrayString& memberNames) {
    auto entry = std::make_shared<CPdfOCGLayersEntry>();
    entry->kind = 1;
    entry->policy = policy;
    entry->name = name;
    entry->memberNames = memberNames;
    layers_.Set(name, entry);
}

// Masks, layer images and content images share one set of names because all three end up as /Im
// plus name in the same /XObject dictionary. The key must already be reduced.
void CQORPdfDocumentPageWriter::CheckImageNameFree(const std::string& key) {
    if (masks_.IndexOf(key) >= 0 || layerImages_.IndexOf(key) >= 0 || contentImages_.IndexOf(key) >= 0) {
        ThrowTextExceptionFormat("Image '%s' already available. Please use a different name!", key.c_str());
    }
}

// Any image already on the page may serve as a mask, not just one added with AddMask. The mask has
// to be added before the image that uses it, and its name must be passed in reduced form.
void CQORPdfDocumentPageWriter::CheckMaskAvailable(const std::string& mask) {
    if (masks_.IndexOf(mask) < 0 && layerImages_.IndexOf(mask) < 0 && contentImages_.IndexOf(mask) < 0) {
        ThrowTextExceptionFormat("Mask image not available. Please add the mask '%s' using the function AddMask!",
                                 mask.c_str());
    }
}

// isMask: 1 an image mask, 0 a plain image; a layerName puts it on that layer.
void CQORPdfDocumentPageWriter::AddImageEntry(const Platform::RECTD* rect, const std::string& name,
                                              const std::string& layerName, IQORImageEditSp* image,
                                              const std::string& maskName, int isMask) {
    if (image == nullptr) ThrowTextException("Null pointer provided for image");
    // The name is reduced here, but maskName is stored as given, so callers pass the mask's
    // reduced key. The image pointer is kept in the entry and the picture is read when the page is
    // written; changes made to it before WritePage can therefore show up in the file.
    auto entry = std::make_shared<CPdfImageEntry>();
    entry->rect = RectOf(rect);
    entry->name = Reduced(name);
    entry->layerName = layerName;
    entry->image = image;
    entry->maskName = maskName;
    hasObjects_ = 1;
    if (isMask) {
        masks_.Add(entry->name, entry);
    } else if (!layerName.empty()) {
        layerImages_.Add(entry->name, entry);
        // A layer named for the first time gets its entry here, so an image can be put on a layer
        // without declaring it. Further images with the same layer name share that entry.
        if (layers_.IndexOf(layerName) < 0) {
            auto layer = std::make_shared<CPdfOCGLayersEntry>();
            layer->name = layerName;
            layers_.Add(layerName, layer);
        }
    } else {
        contentImages_.Add(entry->name, entry);
    }
}

void CQORPdfDocumentPageWriter::AddLayerImage(const Platform::RECTD* rect, const std::string& name,
                                              const std::string& layerName, IQORImageEditSp* image) {
    CheckImageNameFree(Reduced(name));
    CheckImageCompression(image);
    AddImageEntry(rect, name, layerName, image, "", 0);
}

void CQORPdfDocumentPageWriter::AddLayerImageWithMask(const Platform::RECTD* rect, const std::string& name,
                                                      const std::string& layerName, IQORImageEditSp* image,
                                                      const std::string& maskName) {
    CheckImageNameFree(Reduced(name));
    const std::string mask = Reduced(maskName);
    CheckMaskAvailable(mask);
    CheckImageCompression(image);
    AddImageEntry(rect, name, layerName, image, mask, 0);
}

void CQORPdfDocumentPageWriter::AddImageWithMask(const Platform::RECTD* rect, const std::string& name,
                                                 IQORImageEditSp* image, const std::string& maskName) {
    const std::string mask = Reduced(maskName);
    CheckMaskAvailable(mask);
    CheckImageNameFree(Reduced(name));
    CheckImageCompression(image);
    AddImageEntry(rect, name, "", image, mask, 0);
}

void CQORPdfDocumentPageWriter::AddContentImage(const Platform::RECTD* rect, const std::string& name,
                                                IQORImageEditSp* image) {
    CheckImageNameFree(Reduced(name));
    CheckImageCompression(image);
    AddImageEntry(rect, name, "", image, "", 0);
}

void CQORPdfDocumentPageWriter::AddMask(const Platform::RECTD* rect, const std::string& name, IQORImageEditSp* image) {
    CheckImageNameFree(Reduced(name));
    // The null test has to stand before the bit depth is read; the one in AddImageEntry would come
    // too late for this method.
    if (image == nullptr) ThrowTextException("Null pointer provided for image");
    if (image->GetBitsPerPixel() != 1) ThrowTextException("Mask imagedata has to be black&white!");
    CheckImageCompression(image);
    AddImageEntry(rect, name, "", image, "", 1);
}

// Annotations don't set hasObjects_ and don't widen the page box, so a page needs a text or an
// image besides its links.
void CQORPdfDocumentPageWriter::AddUrlAnnotation(const Platform::RECTD* rect, const std::string& url) {
    auto entry = std::make_shared<CPdfAnnotsUrlEntry>();
    entry->key = String().Format("%d", urlAnnotations_.GetCount()).GetText();
    entry->rect = RectOf(rect);
    entry->url = url;
    urlAnnotations_.Add(entry->key, entry);
}

Platform::RECTD CQORPdfDocumentPageWriter::GetImageSize(IQORImageEditSp* image) {
    if (image == nullptr) ThrowTextException("Null pointer provided for image");
    // The rule of the image's PDF save too.
    Platform::RECTD size;
    size.right = PdfPagePoints(image->GetWidth(), image->GetDpiX());
    size.bottom = PdfPagePoints(image->GetHeight(), image->GetDpiY());
    return size;
}

// A rectangle without width means the image's own size, placed at the origin: the left and top
// given with such a rectangle are not used. The height isn't tested, so a rectangle with a width
// is taken as it stands.
Platform::RECTD CQORPdfDocumentPageWriter::GetImageRect(const CPdfImageEntry& entry) {
    if (std::fabs(entry.rect.right - entry.rect.left) <= kZero) return GetImageSize(entry.image.Get());
    return entry.rect;
}

// Encloses the images and texts of the page; masks and annotations don't count. The result has top
// as the largest y and bottom as the smallest, so callers order it before use. With nothing to
// measure it returns the inverted start values, which is why WritePage refuses such a page first.
Platform::RECTD CQORPdfDocumentPageWriter::GetBoundingBox() {
    double minX = kEmptyBox, maxY = -kEmptyBox, maxX = -kEmptyBox, minY = kEmptyBox;
    auto widen = [&](const Platform::RECTD& r) {
        minX = std::min({minX, r.left, r.right});
        maxX = std::max({maxX, r.left, r.right});
        minY = std::min({minY, r.top, r.bottom});
        maxY = std::max({maxY, r.top, r.bottom});
    };
    for (const auto& entry : layerImages_.GetValues()) widen(GetImageRect(*entry));
    for (const auto& entry : contentImages_.GetValues()) widen(GetImageRect(*entry));
    for (const auto& entry : backTexts_.GetValues()) widen(entry->rect);
    for (const auto& entry : frontTexts_.GetValues()) widen(entry->rect);
    Platform::RECTD box;
    box.left = minX;
    box.top = maxY;
    box.right = maxX;
    box.bottom = minY;
    return box;
}

// An object has no number of its own until the document takes it, so the number may be read only
// after the transfer.
int32_t CQORPdfDocumentPageWriter::RegisterObject(const std::shared_ptr<CPDFObject>& object) {
    Document().TransferObject(object);
    return object->GetObjectNumber();
}

void CQORPdfDocumentPageWriter::WritePage() {
    if (!pageOpen_) ThrowTextException("Before writing the content call ResetPage and add objects to the page!");
    // A page of fonts alone would measure nothing: it counts as empty.
    if (!hasObjects_ || (layerImages_.GetCount() == 0 && contentImages_.GetCount() == 0 &&
                         backTexts_.GetCount() == 0 && frontTexts_.GetCount() == 0)) {
        ThrowTextException("No objects added, please use the Add functions to add Text or imagedata!");
    }
    // The page is closed before anything is written. If a step below throws, a new ResetPage is
    // needed before the next WritePage; objects registered up to then stay in the document.
    pageOpen_ = 0;
    hasObjects_ = 0;
    // The order matters: these steps store object numbers in their entries, and WritePageObject at
    // the end throws if it meets an entry without one.
    WriteLayerObjects();
    WriteFontObjects();
    WriteAnnotationObjects();
    WriteImageObjects();
    const int32_t contents = WriteContentStream();
    WritePageObject(contents);
}

void CQORPdfDocumentPageWriter::WriteLayerObjects() {
    if (layers_.GetCount() == 0) return;
    CPDFDocument* document = &Document();
    // Plain layers are written in a first pass, so that their numbers are known when the groups in
    // the second pass refer to them.
    for (auto& entry : layers_.GetValues()) {
        if (entry->kind != 0) continue;
        CPDFDictionary* dictionary = nullptr;
        PDFValuePtr object = NewIndirectObjectWithDictionary(document, &dictionary);
        dictionary->SetName("/Type", "/OCG");
        dictionary->SetString("/Name", entry->name, false);
        entry->objectNumber = RegisterObject(std::static_pointer_cast<CPDFObject>(object));
    }
    for (auto& entry : layers_.GetValues()) {
        if (entry->kind != 1) continue;
        PDFValuePtr refs = NewArray(document);
        for (int i = 0; i < entry->memberNames.GetSize(); ++i) {
            const int index = layers_.IndexOf(entry->memberNames.GetAt(i));
            // A member name that matches no layer is skipped, and a group left without members
            // gets no object.
            if (index < 0) continue;
            CastToArray(refs)->Add(NewReference(document, layers_.GetAt(index)->objectNumber, 0));
        }
        const int32_t count = CastToArray(refs)->GetCount();
        if (count == 0) continue;
        CPDFDictionary* dictionary = nullptr;
        PDFValuePtr object = NewIndirectObjectWithDictionary(document, &dictionary);
        dictionary->SetName("/Type", "/OCMD");
        dictionary->SetName("/P", entry->policy ? "/AllOn" : "/AllOff");
        // The format allows either a single group or an array here, so one member is entered as a
        // plain reference.
        dictionary->Set("/OCGs", count == 1 ? CastToArray(refs)->GetAt(0) : refs);
        entry->objectNumber = RegisterObject(std::static_pointer_cast<CPDFObject>(object));
    }
    // The catalog's list names the plain layers but not the groups over them. It is rebuilt from
    // layers_ for each page and replaces the previous /OCProperties, so it also covers layers of
    // earlier pages.
    PDFValuePtr all = NewArray(document);
    for (auto& entry : layers_.GetValues()) {
        if (entry->kind != 0) continue;
        if (entry->objectNumber == -1) ThrowTextException("Layer objects not yet added to page!");
        CastToArray(all)->Add(NewReference(document, entry->objectNumber, 0));
    }
    PDFValuePtr properties = NewDictionary(document);
    CastToDictionary(properties)->Set("/OCGs", all);
    PDFValuePtr configuration = NewDictionary(document);
    CastToDictionary(configuration)->SetString("/Name", owner_->GetPageWriterLayerName(), false);
    CastToDictionary(configuration)->Set("/Order", all);
    CastToDictionary(properties)->Set("/D", configuration);
    document->GetCatalogEntries()->Set("/OCProperties", properties);
}

void CQORPdfDocumentPageWriter::WriteFontObjects() {
    CPDFDocument* document = &Document();
    for (auto& entry : fonts_.GetValues()) {
        CPDFDictionary* dictionary = nullptr;
        PDFValuePtr object = NewIndirectObjectWithDictionary(document, &dictionary);
        dictionary->SetName("/Type", "/Font");
        // No font program is attached, so baseFont should name a font that the viewer can supply
        // itself, such as Helvetica.
        dictionary->SetName("/Subtype", "/Type1");
        dictionary->SetName("/Encoding", "/WinAnsiEncoding");
        dictionary->SetName("/BaseFont", "/" + entry->baseFont);
        entry->objectNumber = RegisterObject(std::static_pointer_cast<CPDFObject>(object));
    }
}

void CQORPdfDocumentPageWriter::WriteAnnotationObjects() {
    CPDFDocument* document = &Document();
    for (auto& entry : urlAnnotations_.GetValues()) {
        PDFValuePtr object = NewUriLinkAnnotation(document, entry->rect, entry->url);
        entry->objectNumber = RegisterObject(std::static_pointer_cast<CPDFObject>(object));
    }
}

void CQORPdfDocumentPageWriter::WriteImageObjects() {
    // Masks come first, ahead of the images that may name them.
    for (auto& entry : masks_.GetValues()) WriteImageObject(*entry, 1);
    for (auto& entry : layerImages_.GetValues()) WriteImageObject(*entry, 0);
    for (auto& entry : contentImages_.GetValues()) WriteImageObject(*entry, 0);
}

void CQORPdfDocumentPageWriter::AppendTextOperators(std::string& buffer, const CPdfTextEntry& entry) {
    const Platform::RECTD rect = Ordered(entry.rect);
    // Size and line distance are cut to whole numbers: a size of 10.5 is written as 10, with a
    // leading of 12 from 12.6.
    const int leading = static_cast<int>(entry.size * 1.2);
    buffer += "BT\n";
    buffer += String().Format("  /F%s %d Tf\n", entry.fontKey.c_str(), static_cast<int>(entry.size)).GetText();
    buffer += String().Format("  %d TL\n", leading).GetText();
    buffer += "  " + Real(rect.left) + " " + Real(rect.top) + " Td\n";
    // The value's text form brings its own parentheses and escapes, so the text can't end the
    // string early. A line feed is expected in it as the four characters \012.
    std::string literal = CPDFString(&Document(), entry.text, false).ToString();
    // Each line of the text becomes its own string, moved down by the leading.
    std::string lines;
    for (size_t i = 0; i < literal.size();) {
        if (literal.compare(i, 4, "\\012") == 0) {
            // Closes the string, shows it and opens the next one a line lower. The text "a", line
            // feed, "b" thus becomes (a) Tj, then T* (b), and the final Tj below shows the last
            // piece.
            lines += ") Tj\nT* (";
            i += 4;
        } else {
            lines += literal[i++];
        }
    }
    buffer += "  " + lines + " Tj\n";
    buffer += "ET\n";
}

// An image is drawn into a square of side 1, which the matrices bring to its place. A rectangle
// from 10,20 to 110,70 gives a shift by 10.00 20.00 and then a scale of 100.00 by 50.00. The shift
// must be written first: after the scale it would be multiplied by it. The q and Q pair keeps the
// matrices from affecting what is drawn next.
void CQORPdfDocumentPageWriter::AppendImageOperators(std::string& buffer, const CPdfImageEntry& entry) {
    const Platform::RECTD rect = Ordered(GetImageRect(entry));
    const double w = rect.right - rect.left;
    const double h = rect.bottom - rect.top;
    buffer += "q\n";
    if (std::fabs(rect.left) > kZero || std::fabs(rect.top) > kZero) {
        buffer += "1 0 0 1 " + Real(rect.left) + " " + Real(rect.top) + " cm\n";
    }
    buffer += Real(w) + " 0 0 " + Real(h) + " 0 0 cm\n";
    buffer += "/Im" + entry.name + " Do\n";
    buffer += "Q\n";
}

int32_t CQORPdfDocumentPageWriter::WriteContentStream() {
    // The factory is required even when the option is 0 and the stream stays uncompressed.
    CQORPtr<IQOREncoderFactorySp> factory = owner_->GetPageWriterEncoderFactory();
    if (!factory) ThrowTextException("This QORPdfDocument object requires the QOREncoderFactory!");
    CQORPtr<IQOREncoderSp> encoder = factory->CreateEncoder();
    std::string buffer;
    // Later operators paint over earlier ones, so this order puts back texts at the bottom, then
    // layer images, content images and front texts on top.
    for (const auto& entry : backTexts_.GetValues()) AppendTextOperators(buffer, *entry);
    for (const auto& entry : layerImages_.GetValues()) AppendImageOperators(buffer, *entry);
    for (const auto& entry : contentImages_.GetValues()) AppendImageOperators(buffer, *entry);
    for (const auto& entry : frontTexts_.GetValues()) AppendTextOperators(buffer, *entry);

    CPDFDocument* document = &Document();
    CPDFDictionary* dictionary = nullptr;
    PDFValuePtr value = NewIndirectObjectWithDictionary(document, &dictionary);
    auto object = std::static_pointer_cast<CPDFObject>(value);
    CArraySimple<unsigned char> bytes;
    bytes.SetSize(static_cast<int>(buffer.size()));
    std::copy(buffer.begin(), buffer.end(), bytes.GetData());
    // Any option other than 0 compresses the stream. /Filter is set only in this branch, since a
    // reader would try to inflate plain operators otherwise. /Length is not set here because
    // CPDFObject::Write enters it.
    if (GetOption() != 0) {
        CArraySimple<unsigned char> packed;
        encoder->ZipBytesInto(bytes, packed);
        dictionary->SetName("/Filter", "/FlateDecode");
        object->SetStream(packed);
    } else {
        object->SetStream(bytes);
    }
    return RegisterObject(object);
}

void CQORPdfDocumentPageWriter::WritePageObject(int32_t contents) {
    CPDFDocument* document = &Document();
    PDFValuePtr procSet = NewArray(document);
    for (const char* name : {"/PDF", "/ImageC", "/ImageI", "/ImageB"}) CastToArray(procSet)->Add(NewName(document, name));
    if (frontTexts_.GetCount() > 0 || backTexts_.GetCount() > 0) CastToArray(procSet)->Add(NewName(document, "/Text"));

    CPDFDictionary* page = nullptr;
    PDFValuePtr value = NewIndirectObjectWithDictionary(document, &page);
    page->SetName("/Type", "/Page");
    // The page is as large as its content and needn't start at 0,0: a single image placed from
    // 50,50 to 150,100 gives the box 50 50 150 100.
    const Platform::RECTD box = Ordered(GetBoundingBox());
    page->Set("/MediaBox", NewRealArray(document, box.left, box.top, box.right, box.bottom));
    PDFValuePtr contentsArray = NewArray(document);
    CastToArray(contentsArray)->Add(NewReference(document, contents, 0));
    page->Set("/Contents", contentsArray);
    if (urlAnnotations_.GetCount() > 0) {
        PDFValuePtr annots = NewArray(document);
        for (const auto& entry : urlAnnotations_.GetValues()) {
            if (entry->objectNumber < 0) ThrowTextException("Annots not yet written!");
            CastToArray(annots)->Add(NewReference(document, entry->objectNumber, 0));
        }
        page->Set("/Annots", annots);
    }
    PDFValuePtr resources = NewDictionary(document);
    CPDFDictionary* res = CastToDictionary(resources);
    if (fonts_.GetCount() > 0) {
        PDFValuePtr fonts = NewDictionary(document);
        for (const auto& entry : fonts_.GetValues()) {
            if (entry->objectNumber < 0) ThrowTextException("Fonts not yet written!");
            CastToDictionary(fonts)->SetReference("/F" + entry->key, entry->objectNumber, 0);
        }
        res->Set("/Font", fonts);
    }
    if (layers_.GetCount() > 0) {
        PDFValuePtr properties = NewDictionary(document);
        for (int i = 0; i < layers_.GetCount(); ++i) {
            const auto& entry = layers_.GetAt(i);
            if (entry->objectNumber == -1) ThrowTextException("Layer objects not yet added to page!");
            // Layers are named by their position in layers_, not by their name as fonts and images
            // are, so a layer name may hold characters that don't fit into a PDF name.
            CastToDictionary(properties)->SetReference(String().Format("/OC%d", i).GetText(), entry->objectNumber, 0);
        }
        res->Set("/Properties", properties);
    }
    if (masks_.GetCount() + layerImages_.GetCount() + contentImages_.GetCount() > 0) {
        PDFValuePtr xobjects = NewDictionary(document);
        // One helper serves the three image maps. Their entries go into the same dictionary, which
        // works because CheckImageNameFree keeps the names distinct across the maps.
        auto add = [&](CIndexedVector<PdfImageEntryPtr>& map, const char* message) {
            for (const auto& entry : map.GetValues()) {
                if (entry->objectNumber < 0) ThrowTextException(message);
                CastToDictionary(xobjects)->SetReference("/Im" + entry->name, entry->objectNumber, 0);
            }
        };
        add(masks_, "Image masks not yet written!");
        add(layerImages_, "Layer images not yet written!");
        add(contentImages_, "Content images not yet written!");
        res->Set("/XObject", xobjects);
    }
    res->Set("/ProcSet", procSet);
    page->Set("/Resources", resources);
    // The page joins the document as a page taken in does: linked into the page
    // tree when the document has one, its /Parent the node that takes it (a
    // document without one gets its tree, and its pages their /Parent, when it
    // is written).
    document->AppendNewPage(value);
}

}  // namespace QOR
