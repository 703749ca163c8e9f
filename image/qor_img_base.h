#pragma once
// CQORImgBase: the pixel store under every image. One block of pixel memory in one
// of eight layouts (qorBitsPerPixel), a palette, two 8-bit masks, a table of row
// pointers, the resolution, a property list, the last error text and the progress
// sink. Rows are top-down with no padding between them; the row table points at
// each, so row y is GetLine(y) without any multiplication.
//
// Two failure styles, both used by callers: Create, AttachNoFree, AttachMask and
// AttachMask2 leave their message in GetErrorText() and return 0; Attach,
// SetWidthBytes, BuildLineArray, Crop, CopyRect, CreateDIB and
// GetImageMemoryHolderChecked raise CTextException (code 0). An operation that
// fails leaves the image as it was.

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "foundation/name_pairs.h"
#include "foundation/string.h"
#include "image/global_memory.h"
#include "image/palette.h"
#include "objects/progress_notification.h"
#include "objects/image_factory_interface.h"
#include "platform/os_version.h"
#include "platform/rect.h"
#include "raster/img_util.h"
#include "platform/types.h"

namespace QOR {

class IQORAdvancedImgProcSp;
class IQORVariantSp;
class CQORImgBase;

using Platform::RECT;
using Platform::SIZE;

// Pixel layout codes; the stride is the width in bytes of one row.
using qorBitsPerPixel = int32_t;
constexpr qorBitsPerPixel qorBpp1 = 1;          // 1 bit, palette index, leftmost pixel in the top bit
constexpr qorBitsPerPixel qorBpp8 = 8;          // 1 byte, palette index
constexpr qorBitsPerPixel qorBpp8Gray = 9;      // 1 byte, grey level (grey ramp palette)
constexpr qorBitsPerPixel qorBpp16 = 16;        // 16-bit value, low byte first
constexpr qorBitsPerPixel qorBpp24 = 24;        // red, green, blue
constexpr qorBitsPerPixel qorBpp24Stride = 25;  // red, green, blue, rows of an explicit stride
constexpr qorBitsPerPixel qorBpp32 = 32;        // red, green, blue, alpha
constexpr qorBitsPerPixel qorBpp48 = 48;        // three 16-bit samples red, green, blue, low byte first

// Class code by which an image object is recognised.
constexpr int kImageClassCode = 13107;

// The operating system's version record and four flags derived from it; filled at
// construction.
struct COSVersionInfo {
    COSVersionInfo();

    Platform::OSVERSIONINFOA info;
    int isWin9x41 = 0;     // Windows 9x platform, version 4.1 or later
    int isNT41 = 0;        // NT platform, version 4.1 or later
    int isWin9xOrNT41 = 0; // either of the two
    int isNT = 0;          // NT platform of any version
};

// Taken before an in-place change of an image. When it ends (also by an
// exception) and the geometry or the pixel block changed, the stride and row
// table are rebuilt; the change is always announced. It never throws: if the
// rebuild fails the image is left empty.
class CImgChangeSnapshot {
public:
    explicit CImgChangeSnapshot(CQORImgBase& image) : image_(image) { Capture(); }
    CImgChangeSnapshot(const CImgChangeSnapshot&) = delete;
    CImgChangeSnapshot& operator=(const CImgChangeSnapshot&) = delete;
    ~CImgChangeSnapshot() { Commit(); }

    void Capture();
    void Commit() noexcept;

private:
    CQORImgBase& image_;
    int width_ = 0;
    int height_ = 0;
    int bytesPerPixel_ = 0;
    int bitsPerPixel_ = 0;
    int widthBytes_ = 0;
    const void* memory_ = nullptr;
    bool committed_ = false;
};

class CQORImgBase : public IProgressNotification {
public:
    // sink (may be null, not owned) receives the image's notifications.
    explicit CQORImgBase(IProgressNotification* sink);
    CQORImgBase(const CQORImgBase&) = delete;
    CQORImgBase& operator=(const CQORImgBase&) = delete;
    ~CQORImgBase() override;

    // ---- Its own progress sink: never cancels, ignores the rest ------------------
    int Progress(double) override { return 1; }
    void Begin() override {}
    void End() override {}
    void ImageChanged() override {}

    // ---- Virtual operations, in slot order ----------------------------------------
    virtual int GetClassCode() const = 0;
    // Geometry, times, picture frame and loaded-properties link zeroed, resolution
    // the screen's, row table freed. Frees no pixel memory.
    virtual void Reset();
    // The advanced-processing object; the base has none.
    virtual IQORAdvancedImgProcSp* GetAdvancedImgProc(int attach) { return nullptr; }
    // Frees pixels, masks and palette, drops caches, resets the base values and
    // announces the change. Derived settings survive.
    virtual void Clear();
    // Drops whatever was derived from the pixels (the base has nothing).
    virtual void InvalidateCaches() {}
    // New zeroed pixels of width x height in layout bits (1, 8, 16, 24, 32, 48).
    // 0 with "Invalid Size!" (width or height <= 0, or more bytes with the table of
    // rows than an int counts), "Invalid bits per pixel value!" or, when the memory
    // cannot be had,
    // "Can't allocate image in the size of <width> x <height>!"; the image is
    // then unchanged.
    virtual int Create(int width, int height, int bits);
    virtual COLORREF GetTransparentColor() const = 0;
    virtual void SetTransparentColor(COLORREF color) = 0;

    // ---- Geometry and memory ------------------------------------------------------
    // Takes over block (size bytes, which must be ComputeImageSize(width, height,
    // bits)) as the pixels of layout 1, 8, 16, 24, 32 or 48. Raises "Invalid Image
    // Size! ..." or "Error" before anything changes; the caller keeps the block then.
    void Attach(CGlobalMemory& block, int size, int width, int height, int bits);
    // Uses the caller's memory as pixels without owning it (layouts as Attach and
    // 9); it must outlive the image's use. 0 with the reason in the error text.
    int AttachNoFree(HGLOBAL memory, int size, int width, int height, int bits);
    // height x stride of the layout, computed in 64 bits (platform/picture_size.h);
    // -height for 25 (so attaching with it never matches); -1 for an unknown
    // layout, a width or height <= 0, or a size that with the picture's table of
    // rows (a pointer a row) passes what an int counts. Every size of a new
    // picture of the container is asked of it before anything is allocated.
    static int ComputeImageSize(int width, int height, int bits);
    // Recomputes stride, bytes per pixel and image size from the layout and width.
    // For layout 25 widthBytes is the stride: at least 3 x width, and within the
    // pixel block, else "Invalid width in bytes specified!".
    void SetWidthBytes(int widthBytes);
    // Rebuilds the row table; "Can't initialize linearray!" without pixel memory.
    void BuildLineArray();
    BYTE** GetLineArray() const { return lineArray_.get(); }
    BYTE* GetLine(int y) const { return lineArray_[y]; }

    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    qorBitsPerPixel GetBitsPerPixel() const { return bitsPerPixel_; }
    int GetBytesPerPixel() const { return bytesPerPixel_; }
    int GetWidthBytes() const { return widthBytes_; }
    int GetImageSizeInBytes() const { return imageSize_; }
    // Pixel memory present and width and height not 0.
    int IsValid() const;
    // Layout 8 with the grey ramp palette.
    int IsGray8() const;

    BYTE* GetImageMemory() const;
    // The block of the current layout, or null (Checked: "No imagedata available").
    CGlobalMemory* GetImageMemoryHolder();
    CGlobalMemory& GetImageMemoryHolderChecked();
    // Gives up the pixel block (the caller owns it now); the geometry stays, the
    // row table goes with the pixels. Null for an unknown layout.
    HGLOBAL DetachImageMemory();
    // A new zeroed block holding a copy of the pixels; null without pixels or memory.
    HGLOBAL CopyImageMemory() const;
    // Makes destination a copy of this image: destination cleared, then the pixels
    // (through Attach, whose messages it raises), resolution, palette, masks,
    // palette transparency (image/img_transparency.h) and transparent colour
    // copied. Copying an image onto itself changes nothing.
    void CopyImageTo(CQORImgBase& destination) const;
    // The palette's default for the current layout.
    void CreateDefaultPalette() { palette_.SetDefaultForBitDepth(bitsPerPixel_); }
    // The palette itself. A caller that writes it through this, as one that writes
    // the pixels through GetImageMemory, drops the caches itself; a picture's
    // palette changes through WritePalette.
    CImgPalette& GetPalette() { return palette_; }
    const CImgPalette& GetPalette() const { return palette_; }
    // The one road of every change of a picture's palette that keeps its indexes
    // (the Palette aspects' calls, InvertPalette, the tone calls on a palette of
    // colours): change(palette) writes the entries and answers what it answers;
    // then what was made of the old entries goes (InvalidateCaches: the drawer's
    // caches, the kept picture object) and the change is announced. A change that
    // throws leaves the rest undone (a palette's calls throw before they change
    // anything).
    template <typename Change>
    auto WritePalette(Change change) -> decltype(change(std::declval<CImgPalette&>())) {
        if constexpr (std::is_void_v<decltype(change(palette_))>) {
            change(palette_);
            PaletteWritten();
        } else {
            auto result = change(palette_);
            PaletteWritten();
            return result;
        }
    }

    // ---- Masks: one byte per pixel, in global memory blocks ------------------------
    // Takes over mask when size is Width x Height; else "Invalid Mask Size
    // Width*Height", 0, and the block stays the caller's.
    int AttachMask(HGLOBAL mask, int size);
    BYTE* GetMask() const { return static_cast<BYTE*>(mask_.GetData()); }
    int GetMaskSize() const { return maskSize_; }
    HGLOBAL CopyMask() const;
    HGLOBAL DetachMask();
    int HasMask() const;
    // The second mask has Mask2Width x Mask2Height bytes when those are set, else
    // the image's size ("Invalid Mask2 Size Mask2Width*Mask2Height" /
    // "Invalid Mask2 Size Width*Height").
    int AttachMask2(HGLOBAL mask, int size);
    BYTE* GetMask2() const { return static_cast<BYTE*>(mask2_.GetData()); }
    int GetMask2Size() const { return mask2Size_; }
    HGLOBAL CopyMask2() const;
    HGLOBAL DetachMask2();
    int GetMask2Width() const { return mask2Width_; }
    int GetMask2Height() const { return mask2Height_; }
    void SetMask2Width(int width) { mask2Width_ = width; }
    void SetMask2Height(int height) { mask2Height_ = height; }
    void FreeMasks();

    // ---- Pixels (no bounds checks: x and y must lie inside the image) ---------------
    void SetPixelRGB(int x, int y, COLORREF color);
    COLORREF GetPixelRGB(int x, int y) const;
    void SetPixelIndex(int x, int y, unsigned char index) { lineArray_[y][x] = index; }
    unsigned char GetPixelIndex(int x, int y) const { return lineArray_[y][x]; }

    // ---- Resolution ---------------------------------------------------------------
    // unit 1 dots per inch, 2 dots per metre, others 0; a result of 0 or 1 on
    // either axis gives the screen's resolution on both. Returns 1.
    static int ResolutionToDpi(int x, int y, int unit, int& dpiX, int& dpiY);
    void SetResolution(int x, int y, int unit);
    // A value <= 0 becomes the screen's.
    void SetDpiX(int dpi);
    void SetDpiY(int dpi);
    int GetDpiX() const { return dpiX_; }
    int GetDpiY() const { return dpiY_; }

    // ---- Unit conversions (rounded like the system's MulDiv) ------------------------
    // The plain forms use the screen; the Image forms the image's resolution.
    static void HimetricToPixels(SIZE& out, const SIZE& in);
    static void PixelsToHimetric(SIZE& out, const SIZE& in);
    static void TwipsToPixels(SIZE& out, const SIZE& in);
    static void PixelsToTwips(SIZE& out, const SIZE& in);
    void HimetricToImagePixels(SIZE& out, const SIZE& in) const;
    void ImagePixelsToHimetric(SIZE& out, const SIZE& in) const;
    void TwipsToImagePixels(SIZE& out, const SIZE& in) const;
    void ImagePixelsToTwips(SIZE& out, const SIZE& in) const;

    // ---- Rectangles ---------------------------------------------------------------
    // x, y clamped into the image; cx, cy shortened to stay inside.
    static void ClipRect(int width, int height, int& x, int& y, int& cx, int& cy);
    // Inclusive corners: left and top raised to 0, right and bottom lowered to the
    // last column and row.
    void ClipRectToImage(RECT& r) const;
    // Where an image of width x height lands in bounds (see ComputeAlignedRect).
    static void GetPlacementRect(const RECT& bounds, int width, int height, int alignment, int keepAspect,
                                 int fillWidth, int fillHeight, RECT& out);
    // Cuts the image to the clipped inclusive rectangle r (written back); layouts
    // 1, 8 and 24 (others: "Can't crop N BitPerPixel Images! Please convert it to a
    // different format."; "Error cropping Image! " + the kernel's text for an empty
    // rectangle or a kernel failure). The mask (and a second mask of the picture's
    // size) is cut to the same rectangle; a second mask of its own size stays.
    // Nothing without pixels.
    void Crop(RECT& r);
    // The clipped inclusive rectangle of layouts 1, 8, 24, 32 copied into a new
    // block out of size bytes; the image is unchanged. out empty without pixels.
    // Other layouts: "Can't copy N BitPerPixel Images! ...".
    void CopyRect(RECT& r, CGlobalMemory& out, int& size);
    void CopyRectCoords(int& left, int& top, int& right, int& bottom, CGlobalMemory& out, int& size);

    // ---- Device-independent bitmaps ------------------------------------------------
    // A packed DIB of a 1-, 8-, 24- or 48-bit image with the image's resolution:
    // "Error" for other layouts, "Error DIB" when it cannot be made.
    void CreateDIB(CGlobalHandle& out);
    // A device bitmap (the caller's, DeleteObject) of a 1-, 8-, 24- or 32-bit image
    // for dc (null: the screen): "Error" for other layouts and when none is made.
    void CreateBitmap(Platform::HDC dc, Platform::HBITMAP& out);
    // A device bitmap of a 32-bit image for drawing with per-pixel alpha: a copy of
    // the pixels whose fourth byte, read as transparency, becomes opacity (255 minus
    // it) and whose colour bytes are multiplied by that opacity. The image is not
    // changed. "Error" for other layouts and when none is made. The constant
    // opacity of the second form is the blend's business, not the bitmap's.
    void CreateBitmapFromRGBA(Platform::HDC dc, Platform::HBITMAP& out);
    void CreateBitmapFromRGBA(Platform::HDC dc, int opacity, Platform::HBITMAP& out);

    // ---- Properties ---------------------------------------------------------------
    CNameVariantPairs& GetProperties() { return properties_; }
    const CNameVariantPairs& GetProperties() const { return properties_; }
    void ClearProperties() { properties_.RemoveAll(); }
    // 1 when the list holds the name (names are exact), else 0.
    int HasProperty(const std::string& name) const { return properties_.Contains(name) ? 1 : 0; }
    // A new variant object (the caller holds its one reference) with a copy of the
    // value; "Key not found!" for a missing name. Callers include
    // objects/variant_objects.h to use it.
    CQORPtr<IQORVariantSp> GetProperty(const std::string& name) const;
    void SetPropertyLong(const std::string& name, qlong value) { properties_.SetLong(name, value); }
    void SetPropertyString(const std::string& name, const std::string& value) { properties_.SetString(name, value); }
    void SetPropertyText(const std::string& name, const char* value) { properties_.SetText(name, value); }
    // The property list of the last load or information call (not owned).
    CNameVariantPairs* GetDllImageProperties() const { return dllImageProperties_; }
    void SetDllImageProperties(CNameVariantPairs* properties) { dllImageProperties_ = properties; }

    // ---- Other members ------------------------------------------------------------
    const char* GetErrorText() const { return errorText_.GetText(); }
    void SetErrorText(const char* text) { errorText_ = text != nullptr ? text : ""; }
    IProgressNotification* GetProgressNotification() const { return progressSink_; }
    // The image factory of the image, for operations that make further image
    // objects; held with a reference of its own (the old one released; null
    // allowed) and released with the image. The getter adds a reference; "This QORImgBase object
    // requires the QORImageFactory!" while none is set.
    void SetImageFactory(IQORImageFactorySp* factory) { imageFactory_.AssignPointer(factory); }
    CQORPtr<IQORImageFactorySp> GetImageFactory() const {
        return RequireLink(imageFactory_, "This QORImgBase object requires the QORImageFactory!");
    }
    // Sends ImageChanged to the sink; the error text survives whatever the
    // listener does.
    void NotifyImageChanged();
    // The kernels' processing context, made on first use; the image's sink (or the
    // given one) is stored in it on every call, and it holds the image's advanced
    // object while AdvancedProcessingAvailable is set and the library loads.
    CImgUtil* GetImgUtil();
    CImgUtil* GetImgUtil(IProgressNotification* sink);
    int IsAdvancedProcessingEnabled() const { return advancedProcessingAvailable_; }
    void SetAdvancedProcessingAvailable(int available) { advancedProcessingAvailable_ = available; }
    // 65536 entries, [a x 256 + b] = (a x b) >> 8; built on first use.
    const BYTE* GetMultiplyTable();
    // Replaces table by a new one with [i x 256 + j] = f(i, j).
    static void BuildBlendTable(std::unique_ptr<BYTE[]>& table, BYTE (*f)(int i, int j));

    int GetLoadTime() const { return loadTime_; }
    void SetLoadTime(int milliseconds) { loadTime_ = milliseconds; }
    int GetSaveTime() const { return saveTime_; }
    void SetSaveTime(int milliseconds) { saveTime_ = milliseconds; }
    // Owner window of clipboard transfers, as a pointer-sized value.
    qintptr GetWindowHandle() const { return windowHandle_; }
    void SetWindowHandle(qintptr window) { windowHandle_ = window; }
    // The frame (page, layer) the next load of a file of several takes.
    int GetFrameIndex() const { return frameIndex_; }
    void SetFrameIndex(int index) { frameIndex_ = index; }
    // The frame of its file the picture holds, set as a load starts decoding it
    // (0 for a picture made anew or cleared): the properties a decoder records for
    // each frame under its number ("TRANSPARENTCOLOR<n>") are the picture's own
    // under this one, whatever frame index is set for the next load.
    int GetPictureFrame() const { return pictureFrame_; }
    void SetPictureFrame(int frame) { pictureFrame_ = frame; }
    int GetBitOption() const { return bitOption_; }
    void SetBitOption(int option) { bitOption_ = option; }

protected:
    friend class CImgChangeSnapshot;

    // What every change of the palette ends with (WritePalette).
    void PaletteWritten() {
        InvalidateCaches();
        NotifyImageChanged();
    }

    // The pixel block that holds a layout's pixels (null for an unknown layout).
    CGlobalMemory* HolderOf(int bits);
    const CGlobalMemory* HolderOf(int bits) const;
    // Bits of a pixel, stride and bytes per pixel of a layout other than 25; 0
    // for unknown ones. Sizes come from Platform::PictureRowBytes.
    static int PixelBitsOf(int bits);
    static int64_t StrideOf(int bits, int64_t width);
    static int BytesPerPixelOf(int bits);
    static bool IsCreatableDepth(int bits);
    // A row table of height rows of stride bytes from memory; raises "Can't
    // initialize linearray!" when it cannot be had.
    static std::unique_ptr<BYTE*[]> MakeLineArray(BYTE* memory, int stride, int height);
    // The byte count of a width x height image of layout bits (9 only when
    // allowGray), or -1 with "Invalid Size!" or "Invalid bits per pixel value!" in
    // the error text.
    int ValidateGeometry(int width, int height, int bits, bool allowGray);
    // Makes block (emptied; its owned flag goes with it) the pixels of a width x
    // height image of layout bits, with the layout's default palette when the
    // current one does not fit. Raises before anything changes.
    void AdoptPixels(CGlobalMemory& block, int width, int height, int bits);
    // Installs a prepared block as the pixels: the old blocks freed, geometry and
    // row table set, and (when given) the palette exchanged. Throws nothing.
    void InstallPixels(CGlobalMemory& block, int width, int height, int bits, std::unique_ptr<BYTE*[]> rows,
                       CImgPalette* palette) noexcept;
    // Makes block (a packed width x height image of layout bits, emptied) the
    // pixels; the palette and masks stay. The row table is made first, so a
    // failure raises before anything changes.
    void ReplacePixels(CGlobalMemory& block, int width, int height, int bits);
    // A palette for layout bits when the current one does not fit it; false when
    // the current one stays.
    bool PrepareDefaultPalette(int bits, CImgPalette& palette) const;
    void FreePixelBlocks() noexcept;
    // No pixels, masks, geometry or row table; the palette stays.
    void EmptyPixels() noexcept;
    // Copies the clipped inclusive rectangle into out; the messages of CopyRect.
    void CopyRectInto(RECT& r, CGlobalMemory& out, int& size, bool crop);

    // The masks that cover the picture pixel for pixel, which geometry moves with
    // the pixels: the mask (HasMask) and the second mask when it has no size of its
    // own and the picture's. A mask of another size is left as it is.
    struct CMaskPlane {
        CGlobalMemory* holder = nullptr;  // null: this mask does not cover the picture
        int* size = nullptr;
        CGlobalMemory reshaped;  // its new bytes, made before anything changes
    };
    void CoveringMaskPlanes(CMaskPlane (&planes)[2]);
    // Each covering plane's reshaped block made by make(util, source, target) ->
    // int: target is a zeroed block of bytes bytes, or empty for make to fill when
    // bytes is 0. make runs without progress (nothing cancels it); a failure raises
    // message + the kernel's text and changes no mask.
    using MaskKernel = std::function<int(CImgUtil& util, const BYTE* source, CGlobalMemory& target)>;
    // bytes is MaskBytesOf the new size; one beyond what an int counts raises
    // message + "Invalid Size!" before anything is allocated.
    static void ReshapeMaskPlanes(CMaskPlane (&planes)[2], int64_t bytes, const char* message,
                                  const MaskKernel& make);
    // The reshaped blocks become the masks of a width x height picture, whose
    // size ReshapeMaskPlanes took. Throws nothing.
    static void InstallMaskPlanes(CMaskPlane (&planes)[2], int width, int height) noexcept;
    // Bytes of a mask (one byte a pixel) of width x height pixels, in 64 bits;
    // -1 for a side below 1.
    static int64_t MaskBytesOf(int width, int height);

    std::unique_ptr<BYTE[]> multiplyTable_;
    CGlobalMemory oneBitMemory_;
    CGlobalMemory eightToSixteenBitMemory_;
    CGlobalMemory twentyFourToFortyEightBitMemory_;
    CGlobalMemory mask_;
    int maskSize_ = 0;
    CGlobalMemory mask2_;
    int mask2Size_ = 0;
    int mask2Width_ = 0;
    int mask2Height_ = 0;
    CImgPalette palette_;
    qorBitsPerPixel bitsPerPixel_ = 0;
    int width_ = 0;
    int height_ = 0;
    int widthBytes_ = 0;
    int bytesPerPixel_ = 0;
    int imageSize_ = 0;
    int advancedProcessingAvailable_ = 0;
    std::shared_ptr<CImgUtil> imgUtil_;
    int dpiX_ = 0;
    int dpiY_ = 0;
    int loadTime_ = 0;
    int saveTime_ = 0;
    qintptr windowHandle_ = 0;
    int frameIndex_ = 0;
    int pictureFrame_ = 0;
    int bitOption_ = 0;
    CNameVariantPairs* dllImageProperties_ = nullptr;
    CNameVariantPairs properties_;
    std::unique_ptr<BYTE*[]> lineArray_;
    String errorText_;
    IProgressNotification* progressSink_;
    CQORPtr<IQORImageFactorySp> imageFactory_;
};

}  // namespace QOR
