/*
 * Holds the first failure seen inside a C library call, as a code and text or as a C++ exception,
 * until Raise throws it.
 */
#include "codecs/library_error.h"

#include <cstring>

namespace QOR {

void CCodecLibraryError::SetLibraryError(int code, const char* text) noexcept {
    if (set_) return;
    set_ = true;
    code_ = code;
    if (text == nullptr) text = "";
    size_t length = strnlen(text, sizeof text_ - 1);
    memcpy(text_, text, length);
    text_[length] = '\0';
}

void CCodecLibraryError::SetCurrentException() noexcept {
    if (set_) return;
    set_ = true;
    exception_ = std::current_exception();
}

void CCodecLibraryError::Raise(int fallbackCode, const char* fallbackText) const {
    const int code = set_ ? code_ : fallbackCode;
    const char* text = set_ ? text_ : fallbackText;
    // Goes first: SetCurrentException leaves code_ 0 and text_ empty, so the throws below would
    // lose its failure.
    if (exception_) std::rethrow_exception(exception_);
    if (encoding_) ThrowEncoderError(code, text);
    ThrowDecoderError(code, text);
}

}  // namespace QOR
