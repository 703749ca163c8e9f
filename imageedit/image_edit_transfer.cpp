// CQORImageEdit: pixels to and from system objects: module resources, device
// bitmaps and OLE automation byte arrays.

#include <climits>
#include <cstring>

#include "foundation/text_exception.h"
#include "imageedit/image_edit.h"

namespace QOR {

void CQORImageEdit::LoadFromResource(Platform::HINSTANCE, const std::string&, int, int) {
    // Shared libraries here have no resource section to look a picture up in.
    ThrowTextException("Can't find the specified resource! Modules on Linux carry no resources.");
}

// Throws unless an image is held. The handle starts as null, so that is what the caller gets when
// the image sets none.
Platform::HBITMAP CQORImageEdit::CreateBitmap(Platform::HDC dc) {
    if (!image_.IsValid()) ThrowTextException("Error");
    Platform::HBITMAP bitmap = nullptr;
    image_.CreateBitmap(dc, bitmap);
    return bitmap;
}

void CQORImageEdit::SetImageDataFromVariant(const Platform::VARIANT* data, int width, int height, int bitsPerPixel) {
    using namespace Platform;
    SAFEARRAY* array = nullptr;
    // The type must match exactly: a byte array held directly, or one held by reference. Anything
    // else leaves array null and ends in the type error below.
    if (data != nullptr && data->vt == (VT_ARRAY | VT_UI1)) array = data->parray;
    if (data != nullptr && data->vt == (VT_BYREF | VT_ARRAY | VT_UI1) && data->pparray != nullptr)
        array = *data->pparray;
    if (array == nullptr || array->cDims != 1 || array->cbElements != 1) ThrowTextException("Invalid array type");
    // Widened to 64 bits so that a count above INT_MAX can be compared before it is narrowed.
    const uint64_t bytes = array->rgsabound[0].cElements;
    void* elements = nullptr;
    // Access locks the array, so each way out from here on has to release it.
    if (SafeArrayAccessData(array, &elements) != S_OK) ThrowTextException("Invalid array type");
    try {
        // A count beyond an int fits no image: SetImageData refuses it with the size text.
        SetImageData(elements, bytes > static_cast<uint64_t>(INT_MAX) ? -1 : static_cast<int>(bytes), width, height,
                     bitsPerPixel);
    } catch (...) {
        // Without this, a refused size or format would leave the caller's array locked.
        SafeArrayUnaccessData(array);
        throw;
    }
    SafeArrayUnaccessData(array);
}

int CQORImageEdit::GetImageDataAsVariant(Platform::VARIANT* out) {
    using namespace Platform;
    if (out == nullptr) ThrowTextException("Invalid Parameter!");
    // Releases what out held, so out must be an initialised variant. It stays empty when there are
    // no pixels (result 0) or the allocation fails.
    VariantClear(out);
    const int size = image_.GetImageSizeInBytes();
    const BYTE* pixels = image_.GetImageMemory();
    if (size <= 0 || pixels == nullptr) return 0;
    SAFEARRAYBOUND bound;
    bound.cElements = static_cast<uint32_t>(size);
    SAFEARRAY* array = SafeArrayCreate(VT_UI1, 1, &bound);
    if (array == nullptr) ThrowTextExceptionFormat("Out of memory error allocating %d bytes!", size);
    void* elements = nullptr;
    SafeArrayAccessData(array, &elements);
    memcpy(elements, pixels, static_cast<size_t>(size));
    SafeArrayUnaccessData(array);
    // Ownership of the array passes to the variant here, after the copy; clearing the variant
    // frees it.
    out->vt = VT_ARRAY | VT_UI1;
    out->parray = array;
    return 1;
}

}  // namespace QOR
