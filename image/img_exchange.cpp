// The container's exchange with devices, packed DIBs and the clipboard.

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/std_file.h"
#include "foundation/text_exception.h"
#include "image/exif_link.h"
#include "image/img_transparency.h"
#include "image/qor_img.h"
#include "image/save_contents.h"
#include "platform/clipboard.h"
#include "platform/system_error.h"
#include "raster/clipboard_transfer.h"
#include "raster/screen_dc.h"

namespace QOR {

namespace {

// A new empty file in the temporary folder ("img" + six characters + suffix),
// removed when the holder ends.
class CTemporaryFile {
public:
    // Path() is empty when the file couldn't be made; callers must test that before using it.
    explicit CTemporaryFile(const char* suffix) {
        const char* folder = getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp, giving a name such as /tmp/imgAb3dE9.bmp.
        std::string pattern = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/imgXXXXXX" + suffix;
        // mkstemps writes the six characters into pattern itself and creates the file in the same
        // step, so no other process can get the same name. It needs the suffix length to find the
        // X's in front of it.
        int fd = mkstemps(pattern.data(), static_cast<int>(strlen(suffix)));
        if (fd >= 0) {
            // Only the name is wanted; the file is opened again by its path.
            close(fd);
            path_ = pattern;
        }
    }
    ~CTemporaryFile() {
        if (!path_.empty()) remove(path_.c_str());
    }
    // A copied holder would remove the file while the other one still uses it.
    CTemporaryFile(const CTemporaryFile&) = delete;
    CTemporaryFile& operator=(const CTemporaryFile&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Null until SetExifReaderLink is called. Only the pointer is kept, so the link must live for as
// long as it is set.
std::atomic<const CExifReaderLink*> g_exifReader{nullptr};

const CExifReaderLink& RequireExifReader() {
    // Loaded once, so the pointer that is tested is the one returned, even if another thread
    // changes the link in between.
    const CExifReaderLink* link = g_exifReader.load();
    if (link == nullptr) ThrowTextException("The Exif reader is not available!");
    return *link;
}

// Raises message, followed by the reason when the clipboard call that failed
// (its last system error: why) found the clipboard held open by another caller.
[[noreturn]] void ThrowClipboardError(const char* message, int why) {
    // Any other reason, including 0 for none recorded, gives the bare message.
    if (why == Platform::kClipboardInUse)
        ThrowTextExceptionFormat("%s The Clipboard is in use: another caller has it open.", message);
    ThrowTextException(message);
}

}  // namespace

void SetExifReaderLink(const CExifReaderLink* link) { g_exifReader.store(link); }
const CExifReaderLink* GetExifReaderLink() { return g_exifReader.load(); }

void CQORImg::ReadExifFromFile(const char* fileName, std::vector<std::string>& entries) {
    if (fileName == nullptr || *fileName == '\0') ThrowTextException("Invalid Filename!");
    const CExifReaderLink& reader = RequireExifReader();
    std::string error;
    // The thumbnail is read into a copy first, so a failed read leaves the image.
    CQORImg thumbnail;
    if (!reader.readFile(fileName, entries, &thumbnail, error)) ThrowTextException(error.c_str());
    // A file without a usable thumbnail still delivers its entries, and the image keeps its
    // pixels.
    if (thumbnail.IsValid()) Assign(thumbnail);
}

// Unlike the file variant this hands the reader no thumbnail image, so the picture's own pixels
// stay as they are.
void CQORImg::ReadExifFromMemory(const BYTE* data, int size, std::vector<std::string>& entries) {
    const CExifReaderLink& reader = RequireExifReader();
    std::string error;
    if (!reader.readMemory(data, size, entries, error)) ThrowTextException(error.c_str());
}

void CQORImg::CaptureWindow(Platform::HWND window, int x, int y, int width, int height) {
    BYTE* rows = nullptr;
    CImgUtil* util = GetImgUtil(nullptr);
    {
        // The inner block gives the device context back before the result is examined, so it isn't
        // held while an error is raised or the image is changed.
        CScreenDC dc = CScreenDC::ForWindow(window);
        rows = util->FromDC(nullptr, dc.Get(), x, y, width, height);
    }
    if (rows == nullptr) ThrowTextExceptionFormat("Error creating Image! %s", util->GetErrorText().GetText());
    CGlobalMemory block;
    block.Attach(rows);
    // Taken only after the capture succeeded: a failed one throws above, before the image is
    // touched.
    CImgChangeSnapshot snapshot(*this);
    ReplacePixels(block, width, height, qorBpp24);
    InvalidateCaches();
    snapshot.Commit();
}

void CQORImg::CreateFromDIB(Platform::HGLOBAL dib) {
    if (dib == nullptr || !Platform::GlobalIsBlock(dib)) ThrowTextException("Error Bad parameter DIB!");
    // Held until the function ends, because the header, the rows and the alpha are all read
    // through this pointer.
    CGlobalMemoryLock lock(dib);
    if (!lock.IsLocked()) ThrowTextException("Error Bad parameter DIB!");
    Platform::BITMAPINFOHEADER header{};
    const size_t size = Platform::GlobalSize(dib);
    // A block too small for the header leaves it zeroed. The bit count is then 0, which takes the
    // direct-colour path, where the reader gets the real size to judge.
    if (size >= sizeof header) memcpy(&header, lock.GetPointer(), sizeof header);
    const int bitCount = header.biBitCount;
    // 4 is missing from this list on purpose: such DIBs are read, as 8-bit images.
    if (bitCount == 2 || bitCount == 3 || bitCount == 5 || bitCount == 6 || bitCount == 7)
        ThrowTextException("Error creating Image from DIB! Invalid bitdepth.");
    CImgUtil* util = GetImgUtil(nullptr);
    int width = 0, height = 0, colours = 0, bits = 24;
    RGBQUAD table[256] = {};
    BYTE* rows = nullptr;
    if (bitCount == 1 || bitCount == 4 || bitCount == 8) {
        // 4-bit pixels are widened to one byte each, so the image becomes 8-bit although its table
        // may hold only 16 colours.
        bits = bitCount == 1 ? 1 : 8;
        rows = util->FromDibPalettedMemory(lock.GetPointer(), size, bits, &width, &height, &colours, table);
    } else {
        // Direct-colour DIBs of 16, 24 or 32 bits all arrive as 24-bit rows; a fourth byte is
        // fetched separately below.
        bits = bitCount == 48 ? 48 : 24;
        // The factory makes the images of the advanced path (none: the built-in loops).
        rows = util->FromDibMemory(imageFactory_.Get(), lock.GetPointer(), size, &width, &height);
    }
    if (rows == nullptr)
        ThrowTextExceptionFormat("Error creating Image from DIB! %s", util->GetErrorText().GetText());
    CGlobalMemory block;
    block.Attach(rows);
    // The alpha of a direct-colour DIB, read by the rule every reader follows: kept
    // when its header declares it, all zeros included, else unless it is 0
    // everywhere (SettleAlphaRead, as the bitmap decoder reads a pasted DIB).
    CGlobalMemory alpha;
    bool declared = false;
    if (bits == 24) {
        alpha.Attach(util->DibAlphaMemory(lock.GetPointer(), size, &declared));
        // Null alone only means that there is no alpha to take; null together with an error text
        // is a failure.
        if (alpha.GetData() == nullptr && util->GetErrorText().GetLength() > 0)
            ThrowTextExceptionFormat("Error creating Image from DIB! %s", util->GetErrorText().GetText());
    }
    // All reading that can fail on bad DIB data is done by now, so a rejected DIB leaves the old
    // picture complete.
    CImgChangeSnapshot snapshot(*this);
    ReplacePixels(block, width, height, bits);
    SetResolution(header.biXPelsPerMeter, header.biYPelsPerMeter, 2);
    if (bits <= 8) {
        palette_.CreateForBitDepth(bits);
        palette_.CopyEntries(table, colours);
        // The table must match the depth: if it doesn't end up with 2 or 256 entries, black and
        // white or a grey ramp takes its place, so that every pixel value has a colour.
        if (bits == 1 && palette_.GetCount() != 2) palette_.SetBlackWhite();
        if (bits == 8 && palette_.GetCount() != 256) palette_.SetGrayRamp();
    }
    // The picture is the DIB's: the old one's masks and palette transparency go.
    FreeMasks();
    DropPaletteTransparency(*this);
    // Must follow FreeMasks, which would otherwise throw away the new mask. The mask has one byte
    // per pixel, so a 100 x 50 picture needs 5000 bytes.
    if (alpha.GetData() != nullptr && AttachMask(alpha.GetHandle(), width * height)) {
        // The image owns the mask once AttachMask succeeds; without the detach the block would be
        // freed twice. When attaching fails, alpha keeps it and frees it on leaving.
        alpha.Detach();
        SettleAlphaRead(*this, declared);
    }
    InvalidateCaches();
    snapshot.Commit();
}

void CQORImg::CreateDIBWithAlpha(CGlobalHandle& out, bool keep48) {
    // Emptied first, so that a throw further down can't leave the caller with the DIB of an
    // earlier call.
    out.Free();
    std::vector<BYTE> alpha;
    const bool transparent = AlphaPlaneOf(*this, alpha);
    const bool asItIs = bitsPerPixel_ == qorBpp1 || bitsPerPixel_ == qorBpp8 || bitsPerPixel_ == qorBpp24 ||
                        (keep48 && bitsPerPixel_ == qorBpp48);
    // An opaque 8-bit picture goes out unchanged. The same picture with transparency takes the
    // other branch and becomes a 32-bit DIB, and an opaque 16-bit one becomes a 24-bit DIB.
    if (!transparent && asItIs) {
        CreateDIB(out);
    } else {
        // The 24-bit pixels, with the alpha beside them as a declared fourth byte.
        CImgUtil& util = *GetImgUtil();
        CGlobalMemory rgb;
        const BYTE* pixels = GetRgbPixels(util, rgb, "");
        CGlobalMemory rgba;
        if (transparent) {
            AllocPixelBlock(rgba, width_, height_, qorBpp32, "");
            if (!util.Convert24To32WithMask(pixels, alpha.data(), width_, height_, static_cast<BYTE*>(rgba.GetData())))
                ThrowTextException(util.GetErrorText().GetText());
            // From here pixels has four bytes per pixel instead of three, so the choice of
            // function below must depend on the same flag. rgba is declared outside this block
            // because the pointer is still read there.
            pixels = static_cast<const BYTE*>(rgba.GetData());
        }
        Platform::HGLOBAL made = transparent ? util.CreateDibWithAlpha(pixels, width_, height_, GetDpiX(), GetDpiY())
                                             : util.CreateDib24(pixels, width_, height_, 0, GetDpiX(), GetDpiY());
        if (made == nullptr) ThrowTextException("Error DIB");
        out.Attach(made);
    }
}

void CQORImg::CopyToClipboard() {
    CGlobalHandle dib;
    try {
        // The paste reads 1-, 8-, 24- and 32-bit DIBs, not 48-bit ones.
        CreateDIBWithAlpha(dib, false);
    } catch (const CTextException& e) {
        ThrowTextExceptionFormat("Error copying the HBITMAP!%s", e.GetText());
    }
    // Detached because ownership may pass to the clipboard: the holder must not free a block that
    // the clipboard has taken.
    HGLOBAL handle = dib.Detach();
    // Cleared first, so that an error left by an earlier call isn't mistaken for the reason of
    // this one.
    Platform::SetLastSystemError(0);
    const int copied = QOR::CopyDibToClipboard(reinterpret_cast<Platform::HWND>(GetWindowHandle()), &handle, 0);
    // Read at once, before GlobalFree can replace it.
    const int why = Platform::GetLastSystemError();
    // After a successful hand-over the clipboard owns the block and handle is null.
    if (handle != nullptr) Platform::GlobalFree(handle);
    if (!copied) ThrowClipboardError("Error copying to the Clipboard!", why);
    WarnSecondMaskLeftOutOfDib(*this);
}

void CQORImg::PasteFromClipboard() {
    // The clipboard's picture is written as a BMP file or, when it offers no
    // bitmap, as an enhanced metafile, and named so.
    const bool bitmap = Platform::IsClipboardFormatAvailable(Platform::CF_DIB) ||
                        Platform::IsClipboardFormatAvailable(Platform::CF_BITMAP);
    // The holder removes the file when the function ends, also when loading throws.
    CTemporaryFile file(bitmap ? ".bmp" : ".emf");
    if (file.Path().empty()) ThrowTextException("Can't create temp file!");
    // Stays 0 when the paste worked but loading the file failed, so the message then doesn't blame
    // another caller for holding the clipboard.
    int why = 0;
    try {
        Platform::SetLastSystemError(0);
        if (!PasteClipboardToFile(reinterpret_cast<Platform::HWND>(GetWindowHandle()), file.Path().c_str())) {
            why = Platform::GetLastSystemError();
            ThrowTextException("Can't paste Clipboard content!");
        }
        LoadFromFile(file.Path().c_str(), 0);
    } catch (const CTextException&) {
        ThrowClipboardError("Can't paste Clipboard content!", why);
    }
}

void CQORImg::LoadFromBitmapHandle(Platform::HBITMAP bitmap, int* width, int* height, Platform::HPALETTE palette) {
    int w = 0, h = 0;
    CImgUtil* util = GetImgUtil(nullptr);
    BYTE* rows = util->FromBitmap(nullptr, bitmap, &w, &h, palette);
    // Written before the failure test, so the caller's variables are set even when this function
    // throws.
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

void CQORImg::LoadPictureFile(const char* path) {
    CStdFile file;
    file.Open(path, "rb");
    const int64_t size = file.GetSize();
    // A negative size is caught before the cast, which would turn it into a huge unsigned number.
    if (size < 0 || static_cast<uint64_t>(size) > Platform::kGlobalBlockMax) ThrowTextException("Error");
    // GHND gives a movable block, which CreateStreamOnHGlobal requires.
    HGLOBAL block = Platform::GlobalAlloc(Platform::GHND, static_cast<size_t>(size));
    if (block == nullptr) ThrowTextException("Error");
    void* bytes = Platform::GlobalLock(block);
    // A short read counts as failure, so a truncated block never reaches the picture loader.
    const bool read = bytes != nullptr && fread(bytes, 1, static_cast<size_t>(size), file.GetFile()) == static_cast<size_t>(size);
    Platform::GlobalUnlock(block);
    file.Close();
    Platform::IStream* stream = nullptr;
    // The true argument makes the stream free the block on its last release. The block is
    // therefore freed by hand only in this branch, where no stream exists.
    if (!read || Platform::Failed(Platform::CreateStreamOnHGlobal(block, true, &stream))) {
        Platform::GlobalFree(block);
        ThrowTextException("Error");
    }
    // From here the stream owns the block.
    Platform::IPictureDisp* picture = nullptr;
    const Platform::HRESULT loaded =
        Platform::OleLoadPicture(stream, 0, false, Platform::IID_IPictureDisp, reinterpret_cast<void**>(&picture));
    // Released before the result is tested, so the stream and its block go on failure too.
    stream->Release();
    if (Platform::Failed(loaded) || picture == nullptr) ThrowTextException("Error");
    try {
        LoadFromPicture(picture);
    } catch (const CTextException&) {
        // This function holds a reference of its own, which has to be given back on the error path
        // as well.
        picture->Release();
        throw;
    }
    picture->Release();
}

void CQORImg::LoadFromPicture(Platform::IUnknown* object) {
    if (object == nullptr) return;
    IPicture* picture = nullptr;
    // An object that isn't a picture is ignored without an error, and since Clear comes later the
    // image keeps its content.
    if (Platform::Failed(object->QueryInterface(Platform::IID_IPicture, reinterpret_cast<void**>(&picture))) ||
        picture == nullptr)
        return;
    try {
        Clear();
        // The results of the getters aren't tested; these starting values make a failed call look
        // like a picture without a bitmap.
        Platform::OLE_HANDLE handle = 0;
        int16_t type = Platform::PICTYPE_NONE;
        picture->get_Handle(&handle);
        picture->get_Type(&type);
        // Metafiles and icons skip this step: the image then has no pixels and only the picture
        // object is set.
        if (type == Platform::PICTYPE_BITMAP && handle != 0) {
            Platform::OLE_HANDLE palette = 0;
            picture->get_hPal(&palette);
            int width = 0, height = 0;
            LoadFromBitmapHandle(reinterpret_cast<Platform::HBITMAP>(handle), &width, &height,
                                 reinterpret_cast<Platform::HPALETTE>(palette));
        }
        // Set after the bitmap was loaded, since LoadFromBitmapHandle clears the image once more.
        SetPicture(picture);
    } catch (...) {
        picture->Release();
        ThrowTextException("Can't create Image from OLEPicture object!");
    }
    picture->Release();
}

int CQORImg::GetEncodeBufferSize() const {
    // The cast makes the whole product 64-bit. 1000 x 800 gives 2,400,000 + 66,560 = 2,466,560
    // bytes; 40000 x 20000 gives over 2.4 billion, which exceeds INT32_MAX and is refused instead
    // of wrapping round.
    const int64_t size = static_cast<int64_t>(width_) * height_ * 3 + 66560;
    if (size > INT32_MAX) ThrowTextException("Error saving to memory!");
    return static_cast<int>(size);
}

}  // namespace QOR
