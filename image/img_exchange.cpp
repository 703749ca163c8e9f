// The container's exchange with devices, packed DIBs and the clipboard.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/text_exception.h"
#include "image/qor_img.h"
#include "raster/clipboard_transfer.h"
#include "raster/screen_dc.h"

namespace QOR {

namespace {

// A new empty file in the temporary folder ("img" + six characters + suffix),
// removed when the holder ends.
class CTemporaryFile {
public:
    explicit CTemporaryFile(const char* suffix) {
        const char* folder = getenv("TMPDIR");
        std::string pattern = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/imgXXXXXX" + suffix;
        int fd = mkstemps(pattern.data(), static_cast<int>(strlen(suffix)));
        if (fd >= 0) {
            close(fd);
            path_ = pattern;
        }
    }
    ~CTemporaryFile() {
        if (!path_.empty()) remove(path_.c_str());
    }
    CTemporaryFile(const CTemporaryFile&) = delete;
    CTemporaryFile& operator=(const CTemporaryFile&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

void CQORImg::CaptureWindow(Platform::HWND window, int x, int y, int width, int height) {
    BYTE* rows = nullptr;
    CImgUtil* util = GetImgUtil(nullptr);
    {
        CScreenDC dc = CScreenDC::ForWindow(window);
        rows = util->FromDC(nullptr, dc.Get(), x, y, width, height);
    }
    if (rows == nullptr) ThrowTextExceptionFormat("Error creating Image! %s", util->GetErrorText().GetText());
    CGlobalMemory block;
    block.Attach(rows);
    CImgChangeSnapshot snapshot(*this);
    ReplacePixels(block, width, height, qorBpp24);
    InvalidateCaches();
    snapshot.Commit();
}

void CQORImg::CreateFromDIB(Platform::HGLOBAL dib) {
    if (dib == nullptr || !Platform::GlobalIsBlock(dib)) ThrowTextException("Error Bad parameter DIB!");
    CGlobalMemoryLock lock(dib);
    if (!lock.IsLocked()) ThrowTextException("Error Bad parameter DIB!");
    Platform::BITMAPINFOHEADER header{};
    const size_t size = Platform::GlobalSize(dib);
    if (size >= sizeof header) memcpy(&header, lock.GetPointer(), sizeof header);
    const int bitCount = header.biBitCount;
    if (bitCount == 2 || bitCount == 3 || bitCount == 5 || bitCount == 6 || bitCount == 7)
        ThrowTextException("Error creating Image from DIB! Invalid bitdepth.");
    CImgUtil* util = GetImgUtil(nullptr);
    int width = 0, height = 0, colours = 0, bits = 24;
    RGBQUAD table[256] = {};
    BYTE* rows = nullptr;
    if (bitCount == 1 || bitCount == 4 || bitCount == 8) {
        bits = bitCount == 1 ? 1 : 8;
        rows = util->FromDibPalettedMemory(lock.GetPointer(), size, bits, &width, &height, &colours, table);
    } else {
        bits = bitCount == 48 ? 48 : 24;
        rows = util->FromDibMemory(nullptr, lock.GetPointer(), size, &width, &height);
    }
    if (rows == nullptr)
        ThrowTextExceptionFormat("Error creating Image from DIB! %s", util->GetErrorText().GetText());
    CGlobalMemory block;
    block.Attach(rows);
    CImgChangeSnapshot snapshot(*this);
    ReplacePixels(block, width, height, bits);
    SetResolution(header.biXPelsPerMeter, header.biYPelsPerMeter, 2);
    if (bits <= 8) {
        palette_.CreateForBitDepth(bits);
        palette_.CopyEntries(table, colours);
        if (bits == 1 && palette_.GetCount() != 2) palette_.SetBlackWhite();
        if (bits == 8 && palette_.GetCount() != 256) palette_.SetGrayRamp();
    }
    InvalidateCaches();
    snapshot.Commit();
}

void CQORImg::CopyToClipboard() {
    CGlobalHandle dib;
    try {
        CreateDIB(dib);
    } catch (const CTextException& e) {
        ThrowTextExceptionFormat("Error copying the HBITMAP!%s", e.GetText());
    }
    HGLOBAL handle = dib.Detach();
    const int copied = QOR::CopyDibToClipboard(reinterpret_cast<Platform::HWND>(GetWindowHandle()), &handle, 0);
    // After a successful hand-over the clipboard owns the block and handle is null.
    if (handle != nullptr) Platform::GlobalFree(handle);
    if (!copied) ThrowTextException("Error copying to the Clipboard!");
}

void CQORImg::PasteFromClipboard() {
    // The clipboard's picture is written as a BMP file, named so.
    CTemporaryFile file(".bmp");
    if (file.Path().empty()) ThrowTextException("Can't create temp file!");
    try {
        if (!PasteClipboardToFile(reinterpret_cast<Platform::HWND>(GetWindowHandle()), file.Path().c_str()))
            ThrowTextException("Can't paste Clipboard content!");
        LoadFromFile(file.Path().c_str(), 0);
    } catch (const CTextException&) {
        ThrowTextException("Can't paste Clipboard content!");
    }
}

void CQORImg::LoadFromBitmapHandle(Platform::HBITMAP bitmap, int* width, int* height, Platform::HPALETTE palette) {
    int w = 0, h = 0;
    CImgUtil* util = GetImgUtil(nullptr);
    BYTE* rows = util->FromBitmap(nullptr, bitmap, &w, &h, palette);
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    if (rows == nullptr) ThrowTextException("Error");
    CGlobalMemory block;
    block.Attach(rows);
    CImgChangeSnapshot snapshot(*this);
    Clear();
    ReplacePixels(block, w, h, qorBpp24);
    InvalidateCaches();
    snapshot.Commit();
}

int CQORImg::GetEncodeBufferSize() const {
    const int64_t size = static_cast<int64_t>(width_) * height_ * 3 + 66560;
    if (size > INT32_MAX) ThrowTextException("Error saving to memory!");
    return static_cast<int>(size);
}

}  // namespace QOR
