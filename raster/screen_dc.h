#pragma once
// CScreenDC: a device context for the length of a scope. Given a DC it only holds
// it; given none it takes the screen's (or a window's) DC and releases it at the end.

#include "platform/drawing/gdi.h"

namespace QOR {

class CScreenDC {
public:
    explicit CScreenDC(Platform::HDC dc = nullptr)
        : dc_(dc != nullptr ? dc : Platform::GetDC(nullptr)), owned_(dc == nullptr ? 1 : 0) {}
    // The window's device context, released at the end.
    static CScreenDC ForWindow(Platform::HWND window) { return CScreenDC(Platform::GetDC(window), window); }
    CScreenDC(const CScreenDC&) = delete;
    CScreenDC& operator=(const CScreenDC&) = delete;
    ~CScreenDC() {
        if (owned_ && dc_ != nullptr) Platform::ReleaseDC(window_, dc_);
    }

    Platform::HDC Get() const { return dc_; }
    int IsOwned() const { return owned_; }

private:
    CScreenDC(Platform::HDC dc, Platform::HWND window) : dc_(dc), owned_(1), window_(window) {}

    Platform::HDC dc_;
    int owned_;
    Platform::HWND window_ = nullptr;
};

}  // namespace QOR
