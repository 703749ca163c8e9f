#include "image/edit_image_link.h"

#include <atomic>

#include "foundation/text_exception.h"

namespace QOR {

namespace {

std::atomic<ImageOfEditFunction> g_imageOfEdit{nullptr};

}  // namespace

void SetImageOfEdit(ImageOfEditFunction function) { g_imageOfEdit.store(function); }

CQORImg& ImageOfEdit(CQORImageEdit* edit) {
    // An object exists, so its library has registered.
    ImageOfEditFunction function = g_imageOfEdit.load();
    if (function == nullptr) ThrowTextException("No image-editing library!");
    return function(edit);
}

}  // namespace QOR
