/*
 * Builds exceptions that own a private heap copy of their message and supplies the helpers that
 * throw them. Each helper ends in the CTextException constructor, which copies the text, so a
 * message held in a local String or stack buffer may vanish during unwinding. The system error
 * helpers add the platform's text for the last error and depend on reading that error before other
 * work can change it.
 */
#include "foundation/text_exception.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "foundation/string.h"
#include "platform/system_error.h"

namespace QOR {

namespace {

// Null becomes "", so text_ always points to a terminated string; n counts the NUL as well.
char* CopyText(const char* text) {
    if (text == nullptr) text = "";
    size_t n = strlen(text) + 1;
    char* copy = new char[n];
    memcpy(copy, text, n);
    return copy;
}

}  // namespace

CTextException::CTextException(int code, const char* text) : code_(code), text_(CopyText(text)) {}

CTextException::CTextException(const char* text) : CTextException(0, text) {}

CTextException::CTextException(const CTextException& other)
    : code_(other.GetCode()), text_(CopyText(other.GetText())) {}

CTextException& CTextException::operator=(const CTextException& other) {
    if (this != &other) {
        // Copying before the delete keeps the old text intact if the allocation throws.
        char* copy = CopyText(other.GetText());
        delete[] text_;
        text_ = copy;
        code_ = other.GetCode();
    }
    return *this;
}

CTextException::~CTextException() { delete[] text_; }

void ThrowTextException(const char* message) { throw CTextException(0, message); }

void ThrowTextException(int code, const char* message) { throw CTextException(code, message); }

void ThrowTextExceptionFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    String message;
    message.FormatV(format, args);
    va_end(args);
    throw CTextException(0, message.GetText());
}

void ThrowSystemError(const char* message) {
    int error = Platform::GetLastSystemError();
    if (error == 0) ThrowTextException(message);
    char buffer[kSystemErrorTextMax + 1];
    throw CTextException(0, FormatSystemErrorText(error, message, buffer));
}

void ThrowSystemErrorFormat(const char* format, ...) {
    // Formatting may change the last error, so it is saved here and put back for ThrowSystemError,
    // which reads it again.
    int error = Platform::GetLastSystemError();
    va_list args;
    va_start(args, format);
    String message;
    message.FormatV(format, args);
    va_end(args);
    Platform::SetLastSystemError(error);
    ThrowSystemError(message.GetText());
}

char* FormatSystemErrorText(int error, const char* prefix, char* buffer) {
    const size_t limit = kSystemErrorTextMax;
    std::string systemText = Platform::SystemErrorText(error);
    std::string head;
    if (prefix != nullptr) head = std::string(prefix) + " ";
    // The prefix is kept whole when it fits, so a long system text is cut first.
    if (head.size() > limit) head.resize(limit);
    // A 1000-character prefix plus its space leaves 1024 - 1001 = 23 characters for the system
    // text.
    size_t room = limit - head.size();
    if (systemText.size() > room) systemText.resize(room);
    std::string result = head + systemText;
    memcpy(buffer, result.c_str(), result.size() + 1);
    return buffer;
}

}  // namespace QOR
