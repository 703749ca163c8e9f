#pragma once
// How a codec leaves a C library (libjpeg, libpng) after a failure.
//
// Those libraries report errors through callbacks that must not return, and no C++
// exception may unwind through their C frames. So a callback records what went
// wrong in a CCodecLibraryError, leaves the library by longjmp to the setjmp of the
// call in progress, and the C++ code behind that setjmp raises the recorded failure.
// The frames a longjmp skips (the callback, the library, and the step run under the
// setjmp) must hold no object with a destructor across a library call.

#include <exception>

#include "codecs/pic_codec.h"

namespace QOR {

class CCodecLibraryError {
public:
    // An encoder's: its failures are raised as ThrowEncoderError, a decoder's as
    // ThrowDecoderError.
    void SetEncoding() noexcept { encoding_ = true; }
    // The library's own error: raised as the codec's error (code, text). Only the
    // first failure counts; a library that reports an error of its own after one of
    // our callbacks failed does not replace the callback's failure.
    void SetLibraryError(int code, const char* text) noexcept;
    // The exception in flight, thrown by our code inside a callback (a data source
    // or progress sink); call it from a catch block. Raised unchanged.
    void SetCurrentException() noexcept;
    bool IsSet() const noexcept { return set_; }
    // Throws the recorded failure; when nothing was recorded (the library jumped
    // back on its own), the codec's error (fallbackCode, fallbackText).
    [[noreturn]] void Raise(int fallbackCode, const char* fallbackText) const;

private:
    bool set_ = false;
    bool encoding_ = false;
    int code_ = 0;
    char text_[kDecoderErrorTextMax] = {};
    std::exception_ptr exception_;
};

// Runs action (our own C++ code called from inside a library callback) and keeps
// every exception it throws in failure. False when it threw: the callback must then
// leave the library at once.
template <typename F>
bool CallCatching(CCodecLibraryError& failure, F&& action) noexcept {
    try {
        action();
        return true;
    } catch (...) {
        failure.SetCurrentException();
        return false;
    }
}

}  // namespace QOR
