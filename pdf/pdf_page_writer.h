#pragma once
// CQORPdfDocumentPageWriter: builds new pages in the document of a PDF document
// interface object, one page at a time. A caller resets the page, adds fonts,
// texts, images, image masks, optional-content layers and URL link annotations,
// and writes the page: every entry becomes an indirect object of the document
// (fonts, annotations, layer groups, image XObjects, one content stream, the page
// object), registered with it, and the page is appended to its page list and,
// when the document has a page tree (a loaded one), to that tree, as a page
// taken in from another document is. Saving the document then writes them.
//
// Coordinates are user-space units (points, 1/72 inch); a rectangle is two
// opposite corners in any order (left, top, right, bottom of RECTD hold x1, y1, x2,
// y2). The writer is embedded in its document interface object and handed out as
// the plain interface IQORPdfDocumentPageWriterCpp (no reference counting).
//
// Failures are CTextException values with code 0; nothing is rolled back: objects
// registered before a failure of WritePage stay in the document.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/array_string.h"
#include "foundation/indexed_vector.h"
#include "foundation/qor_ptr.h"
#include "objects/image_edit_interface.h"
#include "platform/rect.h"

namespace QORPDF {
class CPDFDocument;
class CPDFObject;
class CPDFObjectBase;
}  // namespace QORPDF

namespace QOR {

class IQORArrayObjectSp;
class IQOREncoderFactorySp;
class IQORArrayByteSp;
class CQORImg;
struct CPdfImage;

// What the page writer needs of the document interface object that embeds it.
class IQORPdfPageWriterOwner {
public:
    // The document the writer adds its pages to (the owner's current one).
    virtual QORPDF::CPDFDocument& GetPageWriterDocument() = 0;
    // The owner's encoder factory; throws "This QORPdfDocument object requires the
    // QOREncoderFactory!" when it has none.
    virtual CQORPtr<IQOREncoderFactorySp> GetPageWriterEncoderFactory() = 0;
    // The name of the default optional-content configuration ("Layers").
    virtual std::string GetPageWriterLayerName() = 0;

protected:
    ~IQORPdfPageWriterOwner() = default;
};

// The page writer's interface; the order of the operations is its slot order.
class IQORPdfDocumentPageWriterCpp {
public:
    // 0 writes content streams uncompressed, any other value compresses them (the
    // document's option, 1 for a new document).
    virtual void SetOption(int option) = 0;                                              // 0
    virtual int GetOption() = 0;                                                         // 1
    // One new page showing the image at its size in points.
    virtual void AddImage(IQORImageEditSp* image) = 0;                                   // 2
    // One new page per element (image-edit objects) of the array.
    virtual void AddImages(IQORArrayObjectSp* images) = 0;                               // 3
    virtual void ResetPage() = 0;                                                        // 4
    virtual void AddFont(const std::string& name, const std::string& baseFont) = 0;      // 5
    virtual void AddText(const Platform::RECTD* rect, const std::string& text, const std::string& fontName,
                         int front, double size) = 0;                                    // 6
    virtual void AddTextLines(const CArrayString& lines, const std::string& fontName, int front) = 0;  // 7
    virtual void AddLayer(const std::string& name, int policy, const CArrayString& memberNames) = 0;  // 8
    virtual void AddLayerImage(const Platform::RECTD* rect, const std::string& name, const std::string& layerName,
                               IQORImageEditSp* image) = 0;                              // 9
    virtual void AddLayerImageWithMask(const Platform::RECTD* rect, const std::string& name,
                                       const std::string& layerName, IQORImageEditSp* image,
                                       const std::string& maskName) = 0;                 // 10
    virtual void AddImageWithMask(const Platform::RECTD* rect, const std::string& name, IQORImageEditSp* image,
                                  const std::string& maskName) = 0;                      // 11
    virtual void AddContentImage(const Platform::RECTD* rect, const std::string& name,
                                 IQORImageEditSp* image) = 0;                            // 12
    virtual void AddMask(const Platform::RECTD* rect, const std::string& name, IQORImageEditSp* image) = 0;  // 13
    // A link over rect on this page and every later one. The URL is written as
    // /URI wants it, 7-bit ASCII: each byte above 127 percent-encoded, so a URL
    // given in UTF-8 ("café") is written in its RFC 3986 form ("caf%C3%A9").
    virtual void AddUrlAnnotation(const Platform::RECTD* rect, const std::string& url) = 0;  // 14
    virtual void WritePage() = 0;                                                        // 15
    // (0, 0, width * 72 / dpiX, height * 72 / dpiY), each side at least one point
    // (PdfPagePoints, the rule of the image's PDF save); a resolution of 0 or less
    // counts as 72 dpi.
    virtual Platform::RECTD GetImageSize(IQORImageEditSp* image) = 0;                    // 16
    // The box of the page's images and texts as (minX, maxY, maxX, minY).
    virtual Platform::RECTD GetBoundingBox() = 0;                                        // 17

protected:
    ~IQORPdfDocumentPageWriterCpp() = default;
};

// ---- Entries of a page (plain records held by shared pointers) --------------------
// objectNumber is the number of the indirect object written for the entry, -1
// until it is written.

struct CPdfFontEntry {
    std::string key;
    std::string baseFont;
    int32_t objectNumber = -1;
};

struct CPdfTextEntry {
    Platform::RECTD rect;
    std::string text;
    std::string fontKey;
    double size = 0;
    int32_t objectNumber = -1;
};

struct CPdfImageEntry {
    Platform::RECTD rect;
    std::string name;       // the resource key, letters and digits only
    std::string layerName;  // empty: on no layer
    CQORPtr<IQORImageEditSp> image;
    std::string maskName;   // empty: no mask
    int32_t objectNumber = -1;
};

struct CPdfOCGLayersEntry {
    int32_t objectNumber = -1;
    int32_t kind = 0;    // 0 a layer, 1 a membership group
    int32_t policy = 0;  // kind 1: 0 /AllOff, else /AllOn
    std::string name;
    CArrayString memberNames;
};

struct CPdfAnnotsUrlEntry {
    std::string key;
    Platform::RECTD rect;
    std::string url;
    int32_t objectNumber = -1;
};

using PdfFontEntryPtr = std::shared_ptr<CPdfFontEntry>;
using PdfTextEntryPtr = std::shared_ptr<CPdfTextEntry>;
using PdfImageEntryPtr = std::shared_ptr<CPdfImageEntry>;
using PdfOCGLayersEntryPtr = std::shared_ptr<CPdfOCGLayersEntry>;
using PdfAnnotsUrlEntryPtr = std::shared_ptr<CPdfAnnotsUrlEntry>;

class CQORPdfDocumentPageWriter : public IQORPdfDocumentPageWriterCpp {
public:
    explicit CQORPdfDocumentPageWriter(IQORPdfPageWriterOwner* owner);
    CQORPdfDocumentPageWriter(const CQORPdfDocumentPageWriter&) = delete;
    CQORPdfDocumentPageWriter& operator=(const CQORPdfDocumentPageWriter&) = delete;
    virtual ~CQORPdfDocumentPageWriter();

    void SetOption(int option) override;
    int GetOption() override;
    void AddImage(IQORImageEditSp* image) override;
    void AddImages(IQORArrayObjectSp* images) override;
    void ResetPage() override;
    void AddFont(const std::string& name, const std::string& baseFont) override;
    void AddText(const Platform::RECTD* rect, const std::string& text, const std::string& fontName, int front,
                 double size) override;
    void AddTextLines(const CArrayString& lines, const std::string& fontName, int front) override;
    void AddLayer(const std::string& name, int policy, const CArrayString& memberNames) override;
    void AddLayerImage(const Platform::RECTD* rect, const std::string& name, const std::string& layerName,
                       IQORImageEditSp* image) override;
    void AddLayerImageWithMask(const Platform::RECTD* rect, const std::string& name, const std::string& layerName,
                               IQORImageEditSp* image, const std::string& maskName) override;
    void AddImageWithMask(const Platform::RECTD* rect, const std::string& name, IQORImageEditSp* image,
                          const std::string& maskName) override;
    void AddContentImage(const Platform::RECTD* rect, const std::string& name, IQORImageEditSp* image) override;
    void AddMask(const Platform::RECTD* rect, const std::string& name, IQORImageEditSp* image) override;
    void AddUrlAnnotation(const Platform::RECTD* rect, const std::string& url) override;
    void WritePage() override;
    Platform::RECTD GetImageSize(IQORImageEditSp* image) override;
    Platform::RECTD GetBoundingBox() override;

    // ---- Image objects (pdf_image_objects.cpp) ------------------------------------
    // Throws when the page writer must not accept the image (CheckPdfImageCoding of
    // codecs/pdf/pdf_image_coding.h): a depth no page takes (1, 8, 16, 24, 32 and
    // 48 bits are taken), two-dimensional CCITT group 3, or JBIG2 of more than 1
    // bit. Every other picture is coded, as CodePdfImage codes it for the image's
    // own PDF save too; a subformat without a coding fails the page.
    void CheckImageCompression(IQORImageEditSp* image);
    // Writes the image XObject of an entry (isMask 1: an image mask) and returns
    // its object number, also stored in the entry. A picture with transparency (a
    // mask, the alpha of a 32-bit picture, transparent palette entries) gets it as
    // its /SMask, an 8-bit DeviceGray image, unless the entry names a mask. The
    // picture is left as it was.
    int32_t WriteImageObject(CPdfImageEntry& entry, int isMask);
    int32_t WriteColorSpaceObject(IQORImageEditSp* image);
    int32_t WritePaletteStream(IQORImageEditSp* image);
    // Copies the bytes of a byte array object into the object's stream; nothing
    // when either is null.
    static void SetStreamFromArray(QORPDF::CPDFObject* object, IQORArrayByteSp* bytes);

private:
    void AddImageEntry(const Platform::RECTD* rect, const std::string& name, const std::string& layerName,
                       IQORImageEditSp* image, const std::string& maskName, int isMask);
    void CheckImageNameFree(const std::string& key);
    void CheckMaskAvailable(const std::string& mask);
    Platform::RECTD GetImageRect(const CPdfImageEntry& entry);
    QORPDF::CPDFDocument& Document();
    int32_t WriteColorSpaceObjectOf(const CQORImg& image);
    int32_t WritePaletteStreamOf(const CQORImg& image);
    int32_t WriteLookupStream(const std::vector<unsigned char>& table);
    int32_t WriteColorSpaceOf(const CPdfImage& coded);
    // The ICC-based space of coded's profile, or the device space named.
    std::shared_ptr<QORPDF::CPDFObjectBase> BaseSpaceOf(const CPdfImage& coded, const char* device);
    // The stream of coded's profile: one stream for each profile in a document.
    int32_t WriteIccProfileObject(const CPdfImage& coded);
    int32_t WriteSoftMaskObject(const CPdfImage& coded);

    void WriteLayerObjects();
    void WriteFontObjects();
    void WriteAnnotationObjects();
    void WriteImageObjects();
    int32_t WriteContentStream();
    void AppendTextOperators(std::string& buffer, const CPdfTextEntry& entry);
    void AppendImageOperators(std::string& buffer, const CPdfImageEntry& entry);
    void WritePageObject(int32_t contents);
    int32_t RegisterObject(const std::shared_ptr<QORPDF::CPDFObject>& object);
    CQORImg& ImageOf(IQORImageEditSp* image);

    IQORPdfPageWriterOwner* owner_;
    int32_t imageIndex_ = 0;
    int32_t pageOpen_ = 0;
    int32_t hasObjects_ = 0;
    CIndexedVector<PdfImageEntryPtr> masks_{100};
    CIndexedVector<PdfImageEntryPtr> layerImages_{100};
    CIndexedVector<PdfImageEntryPtr> contentImages_{100};
    CIndexedVector<PdfTextEntryPtr> frontTexts_{100};
    CIndexedVector<PdfTextEntryPtr> backTexts_{100};
    CIndexedVector<PdfFontEntryPtr> fonts_{100};
    CIndexedVector<PdfAnnotsUrlEntryPtr> urlAnnotations_{10};
    CIndexedVector<PdfOCGLayersEntryPtr> layers_{100};
    // The profile streams this writer made, shared by the images of their profile.
    struct CProfileStream {
        std::vector<unsigned char> profile;
        int32_t objectNumber = -1;
        std::weak_ptr<QORPDF::CPDFObjectBase> object;
    };
    std::vector<CProfileStream> profiles_;
};

}  // namespace QOR
