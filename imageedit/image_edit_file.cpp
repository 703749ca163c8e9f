// CQORImageEdit's file face: format detection, picture information, loading and
// saving, over the image container's own operations. This layer converts the
// arguments, keeps the count of bytes written and turns exceptions into results
// where a Try form exists.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/text_exception.h"
#include "imageedit/image_edit.h"

namespace QOR {

namespace {

const char* const kSaveToMemoryError = "Error saving to memory!";

// A buffer size summed in 64 bits; beyond what an int counts the save cannot be
// made, so it fails before anything is allocated.
int CheckedBufferSize(int64_t size) {
    // A size of exactly INT32_MAX (2147483647) still passes. The test must come before the cast,
    // which would turn a larger sum into a wrong and possibly negative int.
    if (size > INT32_MAX) ThrowTextException(kSaveToMemoryError);
    return static_cast<int>(size);
}

// Three bytes a pixel plus a fixed 66560, multiplied in 64 bits because the parameters are
// int64_t. 100 x 100 gives 30000 + 66560 = 96560; 30000 x 30000 gives 2700066560, which
// CheckedBufferSize refuses. With int parameters the product could overflow before it was tested.
int64_t EncodeBufferSize(int64_t width, int64_t height) { return width * height * 3 + 66560; }

}  // namespace

// ---- Detection and picture information -----------------------------------------------

void CQORImageEdit::DetectFileFormatOfFile(const std::string& name, int* format) {
    image_.DetectFileFormatOfFile(name.c_str(), format);
}

// Failure reaches the caller as the container's exception, not as a special return value;
// TryDetectFileFormatOfFile is the form that reports it as a result.
int CQORImageEdit::GetFileFormatOfFile(const std::string& name) {
    int format = 0;
    DetectFileFormatOfFile(name, &format);
    return format;
}

// Returns 1 with *format set, or 0 when detection throws a CTextException. Exceptions of other
// types still pass through to the caller.
int CQORImageEdit::TryDetectFileFormatOfFile(const std::string& name, int* format) {
    // Detection writes to this local, so on a result of 0 the caller's *format keeps the value it
    // had before the call.
    int found = 0;
    try {
        DetectFileFormatOfFile(name, &found);
    } catch (const CTextException&) {
        return 0;
    }
    *format = found;
    return 1;
}

void CQORImageEdit::DetectFileFormatOfMemory(const void* data, int size, int* format) {
    image_.DetectFileFormatOfMemory(data, size, format);
}

int CQORImageEdit::GetFileFormatOfArray(CArraySimple<unsigned char>& bytes) {
    int format = 0;
    DetectFileFormatOfMemory(bytes.GetData(), bytes.GetSize(), &format);
    return format;
}

// Follows the same rule as TryDetectFileFormatOfFile: *format is written after detection has
// succeeded, and a CTextException becomes 0.
int CQORImageEdit::TryDetectFileFormatOfMemory(const void* data, int size, int* format) {
    int found = 0;
    try {
        DetectFileFormatOfMemory(data, size, &found);
    } catch (const CTextException&) {
        return 0;
    }
    *format = found;
    return 1;
}

// The order matters: the container call fills in the image's properties, and GetImageProperties
// then hands out what image_ holds. An exception from the first step means no result is built.
CQORPtr<IQORNameVariantPairsSp> CQORImageEdit::GetFileInfoOfFile(const std::string& name, int format) {
    image_.GetFileInfoOfFile(name.c_str(), format);
    return GetImageProperties();
}

CQORPtr<IQORNameVariantPairsSp> CQORImageEdit::GetFileInfoOfArray(CArraySimple<unsigned char>& bytes, int format) {
    return GetFileInfoOfMemory(bytes.GetData(), bytes.GetSize(), format);
}

CQORPtr<IQORNameVariantPairsSp> CQORImageEdit::GetFileInfoOfMemory(const void* data, int size, int format) {
    image_.GetFileInfoOfMemory(data, size, format);
    return GetImageProperties();
}

CQORPtr<IQORNameVariantPairsSp> CQORImageEdit::GetImageProperties() const {
    const CNameVariantPairs* properties = image_.GetDllImageProperties();
    // A null pointer, not an empty list, says that the image has no properties, so callers must
    // test the result before using it.
    if (properties == nullptr) return CQORPtr<IQORNameVariantPairsSp>();
    return CQORNameVariantPairsSp::CreateFromPairs(*properties);
}

// Takes no format from the caller: qorImgFormatDetect leaves it to the container to find out, as
// in GetFrameCountOfMemory.
int CQORImageEdit::GetFrameCountOfFile(const std::string& name) {
    return image_.GetFrameCountOfFile(name.c_str(), qorImgFormatDetect);
}

int CQORImageEdit::GetFrameCountOfMemory(const void* data, int size) {
    return image_.GetFrameCountOfMemory(data, size, qorImgFormatDetect);
}

// ---- Loading ----------------------------------------------------------------------------

void CQORImageEdit::LoadFromFile(const std::string& name, int format) { image_.LoadFromFile(name.c_str(), format); }

void CQORImageEdit::LoadFromMemory(const void* data, int size, int format) {
    image_.LoadFromMemory(data, size, format);
}

void CQORImageEdit::LoadFromArray(CArraySimple<unsigned char>& bytes, int format) {
    LoadFromMemory(bytes.GetData(), bytes.GetSize(), format);
}

// ---- Saving -----------------------------------------------------------------------------

// The count is set only when the save succeeded, so a failed save leaves 0.
void CQORImageEdit::SaveToFile(const std::string& name, int format) {
    lastSaveSize_ = 0;
    // The container reports through this local, so a count it sets before throwing does not reach
    // lastSaveSize_, which stays 0.
    int written = 0;
    image_.SaveToFile(name.c_str(), format, &written);
    lastSaveSize_ = written;
}

void CQORImageEdit::SaveToMemory(void* buffer, int size, int format) {
    lastSaveSize_ = 0;
    int written = 0;
    image_.SaveToMemory(buffer, size, format, &written);
    lastSaveSize_ = written;
}

// Worked out from the image's present width and height, so ask again after either changes. Throws
// when the sum does not fit an int.
int CQORImageEdit::GetEncodeBufferSize() const {
    return CheckedBufferSize(EncodeBufferSize(image_.GetWidth(), image_.GetHeight()));
}

void CQORImageEdit::SaveToArray(CArraySimple<unsigned char>& bytes, int format) {
    // Emptied before the save starts, so the old contents are lost even when the save throws.
    bytes.Clear();
    lastSaveSize_ = 0;
    int written = 0;
    image_.SaveToArray(bytes, static_cast<qorImgFormat>(format), &written);
    lastSaveSize_ = written;
}

CQORPtr<IQORArrayByteSp> CQORImageEdit::SaveToArrayObject(int format) {
    // The factory is fetched before the save, so an exception from fetching it comes before any
    // encoding and leaves lastSaveSize_ as it was.
    CQORPtr<IQORUtilsFactorySp> utils = GetUtilsFactory();
    CArraySimple<unsigned char> bytes;
    SaveToArray(bytes, format);
    return utils->CreateArrayByteFrom(bytes);
}

// ---- Several pages ------------------------------------------------------------------------

namespace {

// The image-editing objects of an array object, each checked to be one before its
// image is used ("Interface not available!" for any other element).
class CPageList {
public:
    // Walks the array once, in order, so page i of the save is element i of the array. images must
    // not be null. If an element is refused, the exception leaves the constructor and the
    // references gathered so far are released with the vectors.
    explicit CPageList(IQORArrayObjectSp* images) {
        const int count = images->GetSize();
        for (int i = 0; i < count; ++i) {
            CQORPtr<IQORObjectSp> element = images->GetAt(i);
            if (element.Get() == nullptr) ThrowTextException("Interface not available!");
            CQORPtr<IQORImageEditSp> page = QueryInterfacePtr<IQORImageEditSp>(element.Get());
            // This is a bare pointer to the image inside the page object; the reference stored on
            // the next line is what keeps it valid.
            images_.push_back(&page->GetImageEditCpp()->GetImage());
            pages_.push_back(page);
        }
    }

    bool IsEmpty() const { return images_.empty(); }
    int GetCount() const { return static_cast<int>(images_.size()); }
    // The pointers are valid while this list lives, so the list has to stay in scope until the
    // container's save has returned.
    CQORImg** GetImages() { return images_.data(); }

private:
    // Holds one reference per entry of images_, in the same order. Dropping this vector could let
    // an image be destroyed while images_ still points to it.
    std::vector<CQORPtr<IQORImageEditSp>> pages_;
    std::vector<CQORImg*> images_;
};

}  // namespace

void CQORImageEdit::SaveMultiPageToFile(IQORArrayObjectSp* images, const std::string& name, int format,
                                        int option) {
    lastSaveSize_ = 0;
    CPageList pages(images);
    // With no pages the container is not called at all: nothing is written and the count stays at
    // the 0 set above.
    if (pages.IsEmpty()) return;
    int written = 0;
    // The pages handed over are the images from the array; image_ is the object that carries out
    // the save, and its own picture is not added to the list here.
    image_.SaveMultiPageToFile(pages.GetImages(), pages.GetCount(), name.c_str(), format, option, &written);
    lastSaveSize_ = written;
}

void CQORImageEdit::SaveMultiPageToMemory(IQORArrayObjectSp* images, void* buffer, int size, int format) {
    CPageList pages(images);
    if (pages.IsEmpty()) return;
    int written = 0;
    image_.SaveMultiPageToMemory(pages.GetImages(), pages.GetCount(), buffer, size, format, &written);
    lastSaveSize_ = written;
}

void CQORImageEdit::SaveMultiPageToArray(IQORArrayObjectSp* images, CArraySimple<unsigned char>& bytes, int format) {
    bytes.Clear();
    // Built after bytes is cleared, so an empty page list, or an element that is refused, leaves
    // the caller with an empty array.
    CPageList pages(images);
    if (pages.IsEmpty()) return;
    int written = 0;
    image_.SaveMultiPageToArray(pages.GetImages(), pages.GetCount(), bytes, static_cast<qorImgFormat>(format),
                                &written);
    lastSaveSize_ = written;
}

CQORPtr<IQORArrayByteSp> CQORImageEdit::SaveMultiPageToArrayObject(IQORArrayObjectSp* images, int format) {
    CQORPtr<IQORUtilsFactorySp> utils = GetUtilsFactory();
    CArraySimple<unsigned char> bytes;
    // An empty page list returns from here with no bytes and no exception, and the array object is
    // then made from the empty buffer.
    SaveMultiPageToArray(images, bytes, format);
    return utils->CreateArrayByteFrom(bytes);
}

}  // namespace QOR
