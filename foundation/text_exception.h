#pragma once
// CTextException: the library's one exception type, thrown by value and caught by
// reference. It carries an English message and an integer code (0 unless the
// thrower gives one). It deliberately has no base class: handlers of
// std::exception do not catch it.

namespace QOR {

class CTextException {
public:
    CTextException(int code, const char* text);
    explicit CTextException(const char* text);
    CTextException(const CTextException& other);
    CTextException& operator=(const CTextException& other);
    virtual ~CTextException();

    virtual int GetCode() const { return code_; }
    virtual const char* GetText() const { return text_; }

private:
    int code_ = 0;
    char* text_ = nullptr;
};

// Throws a CTextException with code 0 and the message.
[[noreturn]] void ThrowTextException(const char* message);
// Throws a CTextException with the given code and message.
[[noreturn]] void ThrowTextException(int code, const char* message);
// Throws a CTextException with code 0 and a printf-style formatted message.
[[noreturn]] void ThrowTextExceptionFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Throws the message followed by a space and the system's text for the calling
// thread's last error; just the message when no error is set.
[[noreturn]] void ThrowSystemError(const char* message);
// ThrowSystemError with a printf-style formatted message; the last error is read
// before the message is formatted.
[[noreturn]] void ThrowSystemErrorFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Longest text FormatSystemErrorText writes, without its terminating NUL.
constexpr int kSystemErrorTextMax = 1024;
// Writes prefix, a space and the system's text for error into buffer (at least
// kSystemErrorTextMax + 1 bytes). The result never exceeds kSystemErrorTextMax
// characters: the system text is cut first, then the prefix. Returns buffer.
char* FormatSystemErrorText(int error, const char* prefix, char* buffer);

}  // namespace QOR
