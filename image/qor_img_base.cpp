/*
 * Keeps an image as one pixel block plus a table of row pointers, with a palette, two optional
 * masks and a resolution. The bit depth selects which of three memory holders is current, and
 * stride, pixel size and image size are derived from the same depth code. New pixels go through
 * one path: the geometry is checked, the row table and any default palette are built, and only
 * then does a step that cannot throw swap everything in. Crop, copy and bitmap export read the
 * current block through a shared CImgUtil context. Row pointers point straight into the block, so
 * whatever changes the memory, height or stride must rebuild or drop them.
 */
#include "image/qor_img_base.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/aligned_rect.h"
#include "foundation/text_exception.h"
#include "image/img_layout_error.h"
#include "image/img_transparency.h"
#include "objects/variant_objects.h"
#include "platform/picture_size.h"
#include "platform/screen.h"
#include "raster/img_util.h"

namespace QOR {

namespace {

// Bucket count of an image's property list.
constexpr int kPropertyBuckets = 1000;

// These texts go either into errorText_, next to a failure return value, or into a thrown text
// exception; which one depends on the method, so check each method for how it reports failure.
const char* const kInvalidSize = "Invalid Size!";
const char* const kInvalidBits = "Invalid bits per pixel value!";
const char* const kNoLineArray = "Can't initialize linearray!";

}  // namespace

// ---- COSVersionInfo -------------------------------------------------------------------

COSVersionInfo::COSVersionInfo() {
    // GetVersionExA reads dwOSVersionInfoSize to learn which structure it was given, so the size
    // must be set after the memset and before the call.
    memset(&info, 0, sizeof(info));
    info.dwOSVersionInfoSize = sizeof(info);
    Platform::GetVersionExA(&info);
    // True from version 4.1 upwards: 4.0 fails, while 4.10 passes by its minor number and 5.0 by
    // its major number alone.
    bool atLeast41 = info.dwMajorVersion > 4 || (info.dwMajorVersion == 4 && info.dwMinorVersion != 0);
    isWin9x41 = info.dwPlatformId == Platform::VER_PLATFORM_WIN32_WINDOWS && atLeast41;
    isNT41 = info.dwPlatformId == Platform::VER_PLATFORM_WIN32_NT && atLeast41;
    isWin9xOrNT41 = isWin9x41 || isNT41;
    isNT = info.dwPlatformId == Platform::VER_PLATFORM_WIN32_NT;
}

// ---- Change snapshot ------------------------------------------------------------------

void CImgChangeSnapshot::Capture() {
    // Records the fields that determine the row table. Calling it again also clears committed_, so
    // a later Commit works once more and compares against the newly recorded values.
    width_ = image_.width_;
    height_ = image_.height_;
    bytesPerPixel_ = image_.bytesPerPixel_;
    bitsPerPixel_ = image_.bitsPerPixel_;
    widthBytes_ = image_.widthBytes_;
    memory_ = image_.GetImageMemory();
    committed_ = false;
}

// Compares the image with the captured state, rebuilds stride and rows if anything differs, and
// then announces the change. Setting committed_ before the work makes a second call do nothing
// until Capture runs again.
void CImgChangeSnapshot::Commit() noexcept {
    if (committed_) return;
    committed_ = true;
    bool changed = width_ != image_.width_ || height_ != image_.height_ ||
                   bytesPerPixel_ != image_.bytesPerPixel_ || bitsPerPixel_ != image_.bitsPerPixel_ ||
                   widthBytes_ != image_.widthBytes_ || memory_ != image_.GetImageMemory();
    try {
        if (changed) {
            // The stride has to be settled first because BuildLineArray spaces the rows by
            // widthBytes_. For layouts other than qorBpp24Stride the argument is ignored and the
            // stride is computed from depth and width.
            image_.SetWidthBytes(0);
            image_.BuildLineArray();
        }
    } catch (...) {
        // Runs while another exception may unwind: never throw, leave no rows
        // pointing at memory the image does not describe.
        image_.EmptyPixels();
    }
    // The notification has its own try block so that it is still sent when the rebuild failed and
    // the image was emptied.
    try {
        image_.NotifyImageChanged();
    } catch (...) {
    }
}

// ---- Construction and life ------------------------------------------------------------

CQORImgBase::CQORImgBase(IProgressNotification* sink) : properties_(kPropertyBuckets), progressSink_(sink) {
    // The qualified call names this class's own version. Reset gives the plain number fields their
    // first values and reads the screen resolution.
    CQORImgBase::Reset();
}

CQORImgBase::~CQORImgBase() { CQORImgBase::InvalidateCaches(); }

// Sets the descriptive fields back to those of an empty image but frees neither pixel blocks nor
// masks. Call it on an image that still owns memory only after freeing that memory, as Clear does.
void CQORImgBase::Reset() {
    bitsPerPixel_ = 0;
    width_ = height_ = widthBytes_ = bytesPerPixel_ = imageSize_ = 0;
    maskSize_ = mask2Size_ = mask2Width_ = mask2Height_ = 0;
    loadTime_ = saveTime_ = 0;
    pictureFrame_ = 0;
    dllImageProperties_ = nullptr;
    dpiX_ = Platform::GetScreenLogPixelsX();
    dpiY_ = Platform::GetScreenLogPixelsY();
    lineArray_.reset();
}

// Blocks, masks and palette are released before Reset zeroes the sizes that describe them, and the
// listener is told last, when the image is already consistently empty.
void CQORImgBase::Clear() {
    FreePixelBlocks();
    FreeMasks();
    palette_.Free();
    InvalidateCaches();
    CQORImgBase::Reset();
    NotifyImageChanged();
}

// ---- Layout helpers -------------------------------------------------------------------

CGlobalMemory* CQORImgBase::HolderOf(int bits) {
    // Reuses the const lookup so the depth-to-holder mapping exists once. Casting const away is
    // valid because this overload runs on a non-const object.
    return const_cast<CGlobalMemory*>(static_cast<const CQORImgBase*>(this)->HolderOf(bits));
}

// Maps a depth code to the holder that stores it. Several depths share a holder, so the block can
// be interpreted only together with bitsPerPixel_. An unknown code, including the 0 of an empty
// image, gives nullptr, which callers must handle.
const CGlobalMemory* CQORImgBase::HolderOf(int bits) const {
    switch (bits) {
        case qorBpp1: return &oneBitMemory_;
        case qorBpp8:
        case qorBpp8Gray:
        case qorBpp16: return &eightToSixteenBitMemory_;
        case qorBpp24:
        case qorBpp24Stride:
        case qorBpp32:
        case qorBpp48: return &twentyFourToFortyEightBitMemory_;
        default: return nullptr;
    }
}

// Real bits per pixel for a depth code. qorBpp24Stride falls to the default and yields 0, because
// its row length is set by the caller and cannot be computed from the width.
int CQORImgBase::PixelBitsOf(int bits) {
    switch (bits) {
        case qorBpp1: return 1;
        case qorBpp8:
        case qorBpp8Gray: return 8;
        case qorBpp16: return 16;
        case qorBpp24: return 24;
        case qorBpp32: return 32;
        case qorBpp48: return 48;
        default: return 0;
    }
}

// Bytes from one row to the next, or 0 for codes without a computable row length. Negative results
// are raised to 0. The 64-bit result lets callers check or narrow it themselves.
int64_t CQORImgBase::StrideOf(int bits, int64_t width) {
    const int pixelBits = PixelBitsOf(bits);
    return pixelBits == 0 ? 0 : std::max<int64_t>(Platform::PictureRowBytes(width, pixelBits), 0);
}

// Returns 0 for one-bit images, where a pixel is smaller than a byte, and for unknown codes.
// Unlike PixelBitsOf, it does know qorBpp24Stride, which uses 3 bytes per pixel.
int CQORImgBase::BytesPerPixelOf(int bits) {
    switch (bits) {
        case qorBpp8:
        case qorBpp8Gray: return 1;
        case qorBpp16: return 2;
        case qorBpp24:
        case qorBpp24Stride: return 3;
        case qorBpp32: return 4;
        case qorBpp48: return 6;
        default: return 0;
    }
}

// Depths for which a block can be created or attached directly. qorBpp8Gray and qorBpp24Stride are
// left out; ValidateGeometry lets the gray one in on request.
bool CQORImgBase::IsCreatableDepth(int bits) {
    return bits == qorBpp1 || bits == qorBpp8 || bits == qorBpp16 || bits == qorBpp24 || bits == qorBpp32 ||
           bits == qorBpp48;
}

// Byte size of the pixel block, or a negative value if there is none. The product is formed in 64
// bits and narrowed only after FitsPictureWithRows accepts it together with the row count.
int CQORImgBase::ComputeImageSize(int width, int height, int bits) {
    if (width <= 0 || height <= 0) return -1;
    // A caller-defined stride gives no size here. The result is negative, for example -50 for 50
    // rows, so callers that test for a value below zero reject it.
    if (bits == qorBpp24Stride) return -height;
    const int pixelBits = PixelBitsOf(bits);
    if (pixelBits == 0) return -1;
    const int64_t size = Platform::PictureBytes(width, height, pixelBits, 1);
    return Platform::FitsPictureWithRows(size, height) ? static_cast<int>(size) : -1;
}

// Builds the table in which rows[y] is memory + y * stride; with a stride of 30, row 2 starts at
// byte 60. The table only borrows the memory and is invalid once the block is freed or replaced. A
// null block, a negative height or a failed allocation throws.
std::unique_ptr<BYTE*[]> CQORImgBase::MakeLineArray(BYTE* memory, int stride, int height) {
    if (memory == nullptr || height < 0) ThrowTextException(kNoLineArray);
    // One slot more than the height is allocated, so a height of 0 still gives a real array. The
    // loop fills only the first height entries.
    std::unique_ptr<BYTE*[]> rows(new (std::nothrow) BYTE*[static_cast<size_t>(height) + 1]);
    if (!rows) ThrowTextException(kNoLineArray);
    BYTE* row = memory;
    for (int y = 0; y < height; ++y, row += stride) rows[y] = row;
    return rows;
}

// Fills the given palette and returns true only if the present one does not suit the depth. The
// image's own palette stays untouched, so a caller can still fail afterwards without having
// changed anything. Gray is treated as ordinary 8-bit.
bool CQORImgBase::PrepareDefaultPalette(int bits, CImgPalette& palette) const {
    int paletteBits = bits == qorBpp8Gray ? qorBpp8 : bits;
    if (!palette_.NeedsDefaultForBitDepth(paletteBits)) return false;
    palette.SetDefaultForBitDepth(paletteBits);
    return true;
}

// Frees all three holders rather than the current one, so it does not depend on bitsPerPixel_
// being right at that moment.
void CQORImgBase::FreePixelBlocks() noexcept {
    oneBitMemory_.Free();
    eightToSixteenBitMemory_.Free();
    twentyFourToFortyEightBitMemory_.Free();
}

// The point of no return for new pixels: it is noexcept, so the caller must already have built the
// rows and palette and checked the size. The depth must be one HolderOf knows, since the returned
// pointer is used unchecked. A null palette means the present one is kept.
void CQORImgBase::InstallPixels(CGlobalMemory& block, int width, int height, int bits,
                                std::unique_ptr<BYTE*[]> rows, CImgPalette* palette) noexcept {
    // The old blocks have to go before the swap; freeing afterwards would release the block just
    // installed.
    FreePixelBlocks();
    HolderOf(bits)->Swap(block);
    bitsPerPixel_ = bits;
    width_ = width;
    height_ = height;
    bytesPerPixel_ = BytesPerPixelOf(bits);
    widthBytes_ = static_cast<int>(StrideOf(bits, width));
    // The narrowing here and the product below rely on the caller having validated the geometry,
    // which limits the whole image to a size that fits an int.
    imageSize_ = widthBytes_ * height;
    lineArray_ = std::move(rows);
    if (palette != nullptr) palette_.Swap(*palette);
}

// Like AdoptPixels but leaves the palette alone, as suits an operation such as Crop where the
// indices keep their meaning. If the row table cannot be built it throws before the old image is
// changed.
void CQORImgBase::ReplacePixels(CGlobalMemory& block, int width, int height, int bits) {
    auto rows = MakeLineArray(static_cast<BYTE*>(block.GetData()), static_cast<int>(StrideOf(bits, width)), height);
    InstallPixels(block, width, height, bits, std::move(rows), nullptr);
}

// Drops pixels, masks and rows but, unlike Clear, keeps palette and resolution and sends no
// notification. Being noexcept, it can serve as the fallback in Commit's catch block.
void CQORImgBase::EmptyPixels() noexcept {
    FreePixelBlocks();
    FreeMasks();
    bitsPerPixel_ = 0;
    width_ = height_ = widthBytes_ = bytesPerPixel_ = imageSize_ = 0;
    lineArray_.reset();
}

// ---- Geometry and memory --------------------------------------------------------------

int CQORImgBase::ValidateGeometry(int width, int height, int bits, bool allowGray) {
    // Returns the expected block size, or a negative value with errorText_ set. Size is tested
    // before depth, so a call with both wrong reports the size.
    if (width <= 0 || height <= 0) {
        errorText_ = kInvalidSize;
        return -1;
    }
    if (!IsCreatableDepth(bits) && !(allowGray && bits == qorBpp8Gray)) {
        errorText_ = kInvalidBits;
        return -1;
    }
    int size = ComputeImageSize(width, height, bits);
    // Positive dimensions can still be too large together; that case also ends up as an invalid
    // size.
    if (size < 0) errorText_ = kInvalidSize;
    return size;
}

// Takes over the contents of block by swapping, so afterwards the caller's holder no longer has
// the new pixels. The caller must already have validated the size, because only a null pointer is
// noticed here.
void CQORImgBase::AdoptPixels(CGlobalMemory& block, int width, int height, int bits) {
    // Everything that can fail comes before the old image is touched.
    auto rows = MakeLineArray(static_cast<BYTE*>(block.GetData()), static_cast<int>(StrideOf(bits, width)), height);
    CImgPalette palette;
    bool newPalette = PrepareDefaultPalette(bits, palette);
    InstallPixels(block, width, height, bits, std::move(rows), newPalette ? &palette : nullptr);
}

// Makes a new zero-filled image and returns 1, or returns 0 with errorText_ set. Caches are
// dropped even when the call then fails, whereas pixels, masks and palette survive a failure.
int CQORImgBase::Create(int width, int height, int bits) {
    errorText_ = "";
    InvalidateCaches();
    int size = ValidateGeometry(width, height, bits, false);
    if (size < 0) return 0;
    // Memory that cannot be had (the block, its row table or its palette) leaves
    // the old image as it was; AdoptPixels changes nothing before it succeeds.
    CGlobalMemory block;
    // GPTR asks for fixed, zeroed memory, so the handle is also the address and the new pixels
    // start at 0.
    block.Attach(Platform::GlobalAlloc(Platform::GPTR, static_cast<size_t>(size)));
    bool adopted = false;
    if (block.GetData() != nullptr) {
        try {
            AdoptPixels(block, width, height, bits);
            adopted = true;
        } catch (const CTextException&) {
        } catch (const std::bad_alloc&) {
        }
    }
    if (!adopted) {
        errorText_.Format("Can't allocate image in the size of %d x %d!", width, height);
        return 0;
    }
    // The old masks describe the previous picture, so they go only after the new pixels are in
    // place.
    FreeMasks();
    NotifyImageChanged();
    return 1;
}

// Takes over a filled block and throws on any mismatch instead of returning a code. A refused
// block stays with the caller's holder, since the swap happens only inside AdoptPixels.
void CQORImgBase::Attach(CGlobalMemory& block, int size, int width, int height, int bits) {
    int expected = ComputeImageSize(width, height, bits);
    // The size must match exactly; a larger block is refused too. By the formulas in the message,
    // a 10 x 4 image needs 2*4 = 8 bytes at one bit and 10*3*4 = 120 bytes at 24 bits.
    if (expected < 0 || size != expected)
        ThrowTextException(
            "Invalid Image Size! The specified size does not fit to the imagedata.\n"
            "For 1Bit black white imagedata: ((Width+7)/8)*Height.\n"
            "For 8Bit palette imagedata: Width*Height.\n"
            "For 24Bit RGB imagedata: Width*3*Height");
    // The layout is checked before anything is freed.
    if (!IsCreatableDepth(bits)) ThrowTextException("Error");
    AdoptPixels(block, width, height, bits);
    // Unit 1 with zeros selects the screen resolution, so a caller that knows the real one must
    // set it after attaching.
    SetResolution(0, 0, 1);
    InvalidateCaches();
    NotifyImageChanged();
}

// Uses memory that the image does not free, so the owner must keep it alive as long as the image
// refers to it. Bad geometry or size returns 0 with errorText_ set, but a null block or a failed
// row table still surfaces as an exception from AdoptPixels.
int CQORImgBase::AttachNoFree(HGLOBAL memory, int size, int width, int height, int bits) {
    errorText_ = "";
    int expected = ValidateGeometry(width, height, bits, true);
    if (expected < 0) return 0;
    if (size != expected) {
        errorText_ =
            "Invalid Image Size! The provided memory block must have the size necessary to store the image.\n"
            "For 1Bit black white imagedata: ((Width+7)/8)*Height.\n"
            "For 8Bit palette imagedata: Width*Height.\n"
            "For 24Bit RGB imagedata: Width*3*Height";
        return 0;
    }
    CGlobalMemory borrowed;
    borrowed.AttachNoFree(memory);
    AdoptPixels(borrowed, width, height, bits);
    SetResolution(0, 0, 1);
    InvalidateCaches();
    NotifyImageChanged();
    return 1;
}

// Recomputes stride, pixel size and image size. The argument counts only for qorBpp24Stride; the
// other layouts derive their stride from the width. Existing row pointers are not touched, so
// BuildLineArray must follow when the stride changes.
void CQORImgBase::SetWidthBytes(int widthBytes) {
    int64_t stride;
    if (bitsPerPixel_ == qorBpp24Stride) {
        const CGlobalMemory* holder = HolderOf(bitsPerPixel_);
        // The rows must stay inside the block they point into.
        const int64_t bytes = Platform::PictureBytes(widthBytes, height_);
        // The block's real size can be asked only if the handle is a global memory block; for
        // other memory only the numeric limit is checked.
        bool fits = Platform::FitsPicture(bytes) &&
                    (holder->GetData() == nullptr || !Platform::GlobalIsBlock(holder->GetHandle()) ||
                     static_cast<uint64_t>(bytes) <= Platform::GlobalSize(holder->GetHandle()));
        // A row must hold at least its own pixels: for a width of 100, a stride of 299 is refused
        // and 300 or 304 passes if the block is large enough.
        if (widthBytes < 3 * static_cast<int64_t>(width_) || !fits)
            ThrowTextException("Invalid width in bytes specified!");
        stride = widthBytes;
    } else {
        stride = StrideOf(bitsPerPixel_, width_);
    }
    widthBytes_ = static_cast<int>(stride);
    bytesPerPixel_ = BytesPerPixelOf(bitsPerPixel_);
    imageSize_ = widthBytes_ * height_;
}

// Derives the rows from the current block, stride and height, so those must be right beforehand.
// If building throws, the previous table is still in place.
void CQORImgBase::BuildLineArray() {
    lineArray_ = MakeLineArray(GetImageMemory(), widthBytes_, height_);
}

int CQORImgBase::IsValid() const { return GetImageMemory() != nullptr && width_ != 0 && height_ != 0; }

int CQORImgBase::IsGray8() const { return bitsPerPixel_ == qorBpp8 && palette_.IsGrayRamp(); }

BYTE* CQORImgBase::GetImageMemory() const {
    const CGlobalMemory* holder = HolderOf(bitsPerPixel_);
    return holder != nullptr ? static_cast<BYTE*>(holder->GetData()) : nullptr;
}

// Gives nullptr both for an unknown depth and for a holder without data, so a non-null result
// always has pixels behind it.
CGlobalMemory* CQORImgBase::GetImageMemoryHolder() {
    CGlobalMemory* holder = HolderOf(bitsPerPixel_);
    return holder != nullptr && holder->GetData() != nullptr ? holder : nullptr;
}

CGlobalMemory& CQORImgBase::GetImageMemoryHolderChecked() {
    CGlobalMemory* holder = GetImageMemoryHolder();
    if (holder == nullptr) ThrowTextException("No imagedata available");
    return *holder;
}

// Hands the block to the caller and drops the rows. Width, height and depth stay as they were, but
// IsValid turns false because no memory is left.
HGLOBAL CQORImgBase::DetachImageMemory() {
    CGlobalMemory* holder = HolderOf(bitsPerPixel_);
    if (holder == nullptr) return nullptr;
    // The rows would point into memory the image no longer holds.
    lineArray_.reset();
    return holder->Detach();
}

// The caller owns the returned handle. It is null for an empty image and also when the allocation
// fails, so null alone does not tell which happened.
HGLOBAL CQORImgBase::CopyImageMemory() const {
    const BYTE* memory = GetImageMemory();
    if (memory == nullptr || imageSize_ <= 0) return nullptr;
    // Every byte is overwritten at once, so zeroing the block first would only cost time.
    HGLOBAL copy = Platform::GlobalAlloc(Platform::GMEM_FIXED, static_cast<size_t>(imageSize_));
    if (copy != nullptr) memcpy(copy, memory, static_cast<size_t>(imageSize_));
    return copy;
}

// Makes destination an independent copy. It is cleared first, so if copying or attaching throws,
// it is left without the picture it had.
void CQORImgBase::CopyImageTo(CQORImgBase& destination) const {
    if (&destination == this) return;
    destination.Clear();
    CGlobalMemory pixels;
    pixels.Attach(CopyImageMemory());
    destination.Attach(pixels, imageSize_, width_, height_, bitsPerPixel_);
    // Resolution and palette are copied after Attach because Attach sets the screen resolution and
    // may install a default palette.
    destination.dpiX_ = dpiX_;
    destination.dpiY_ = dpiY_;
    destination.palette_.Assign(palette_);
    CopyTransparency(*this, destination);
    destination.SetTransparentColor(GetTransparentColor());
}

// ---- Masks ----------------------------------------------------------------------------

int CQORImgBase::AttachMask(HGLOBAL mask, int size) {
    // A mask has one byte per pixel of the current image, so 100 x 50 needs exactly 5000. On a
    // mismatch the handle is not taken and remains the caller's.
    errorText_ = "";
    if (static_cast<int64_t>(size) != static_cast<int64_t>(width_) * height_) {
        errorText_ = "Invalid Mask Size Width*Height";
        return 0;
    }
    mask_.Attach(mask);
    maskSize_ = size;
    return 1;
}

namespace {

// Returns a new block for the caller to free, or null if there is nothing to copy or no memory.
HGLOBAL CopyBytes(const void* data, int size) {
    if (data == nullptr || size <= 0) return nullptr;
    HGLOBAL copy = Platform::GlobalAlloc(Platform::GPTR, static_cast<size_t>(size));
    if (copy != nullptr) memcpy(copy, data, static_cast<size_t>(size));
    return copy;
}

}  // namespace

HGLOBAL CQORImgBase::CopyMask() const { return CopyBytes(mask_.GetData(), maskSize_); }

HGLOBAL CQORImgBase::DetachMask() {
    maskSize_ = 0;
    return mask_.Detach();
}

// Selects the masks that match the image pixel for pixel and so must follow a change of its shape.
// The second mask counts only while mask2Width_ is 0, which means it has no dimensions of its own.
// Planes that do not qualify keep a null holder and are skipped by the next two steps.
void CQORImgBase::CoveringMaskPlanes(CMaskPlane (&planes)[2]) {
    const int64_t pixels = static_cast<int64_t>(width_) * height_;
    planes[0].holder = planes[1].holder = nullptr;
    if (HasMask()) {
        planes[0].holder = &mask_;
        planes[0].size = &maskSize_;
    }
    if (mask2_.GetData() != nullptr && mask2Width_ == 0 && mask2Size_ == pixels) {
        planes[1].holder = &mask2_;
        planes[1].size = &mask2Size_;
    }
}

// Runs the kernel for each selected mask and stores the result beside the original. An error
// throws while both masks are still unchanged. With bytes at 0 nothing is allocated here, so the
// kernel has to fill the target itself or the null check fails.
void CQORImgBase::ReshapeMaskPlanes(CMaskPlane (&planes)[2], int64_t bytes, const char* message,
                                    const MaskKernel& make) {
    if (!Platform::FitsPicture(bytes)) ThrowTextExceptionFormat("%sInvalid Size!", message);
    CImgUtil util;
    for (CMaskPlane& plane : planes) {
        if (plane.holder == nullptr) continue;
        if (bytes > 0) plane.reshaped.Alloc(Platform::GPTR, static_cast<int>(bytes));
        const int result = make(util, static_cast<const BYTE*>(plane.holder->GetData()), plane.reshaped);
        if (result == 0 || plane.reshaped.GetData() == nullptr)
            ThrowTextExceptionFormat("%s%s", message, util.GetErrorText().GetText());
    }
}

// Second half of the reshape: it only swaps and stores sizes, so it cannot fail. The width and
// height must be those ReshapeMaskPlanes was run for.
void CQORImgBase::InstallMaskPlanes(CMaskPlane (&planes)[2], int width, int height) noexcept {
    const int bytes = static_cast<int>(MaskBytesOf(width, height));
    for (CMaskPlane& plane : planes) {
        if (plane.holder == nullptr) continue;
        plane.holder->Swap(plane.reshaped);
        *plane.size = bytes;
    }
}

int64_t CQORImgBase::MaskBytesOf(int width, int height) { return Platform::PictureBytes(width, height, 8, 1); }

// A mask whose size no longer equals width * height is treated as absent, though its memory is
// still held.
int CQORImgBase::HasMask() const {
    return mask_.GetData() != nullptr && static_cast<int64_t>(width_) * height_ == maskSize_;
}

// With mask2Width_ at 0 the mask must match the image; otherwise it must match its own mask2Width_
// x mask2Height_. Those dimensions therefore have to be set before the call.
int CQORImgBase::AttachMask2(HGLOBAL mask, int size) {
    errorText_ = "";
    if (mask2Width_ == 0) {
        if (static_cast<int64_t>(size) != static_cast<int64_t>(width_) * height_) {
            errorText_ = "Invalid Mask2 Size Width*Height";
            return 0;
        }
    } else if (static_cast<int64_t>(size) != static_cast<int64_t>(mask2Width_) * mask2Height_) {
        errorText_ = "Invalid Mask2 Size Mask2Width*Mask2Height";
        return 0;
    }
    mask2_.Attach(mask);
    mask2Size_ = size;
    return 1;
}

HGLOBAL CQORImgBase::CopyMask2() const { return CopyBytes(mask2_.GetData(), mask2Size_); }

HGLOBAL CQORImgBase::DetachMask2() {
    mask2Size_ = 0;
    return mask2_.Detach();
}

void CQORImgBase::FreeMasks() {
    mask_.Free();
    mask2_.Free();
    maskSize_ = mask2Size_ = mask2Width_ = mask2Height_ = 0;
}

// ---- Pixels ---------------------------------------------------------------------------

void CQORImgBase::SetPixelRGB(int x, int y, COLORREF color) {
    // Works on three-byte pixels with red first, as COLORREF keeps red in its low byte: 0x00FF8040
    // is stored as 40, 80, FF. Coordinates are not checked, so x and y must lie inside a 24-bit
    // image whose rows are built.
    BYTE* p = lineArray_[y] + 3 * x;
    p[0] = static_cast<BYTE>(color & 0xFF);
    p[1] = static_cast<BYTE>((color >> 8) & 0xFF);
    p[2] = static_cast<BYTE>((color >> 16) & 0xFF);
}

COLORREF CQORImgBase::GetPixelRGB(int x, int y) const {
    const BYTE* p = lineArray_[y] + 3 * x;
    return static_cast<COLORREF>(p[0]) | (static_cast<COLORREF>(p[1]) << 8) | (static_cast<COLORREF>(p[2]) << 16);
}

// ---- Resolution -----------------------------------------------------------------------

int CQORImgBase::ResolutionToDpi(int x, int y, int unit, int& dpiX, int& dpiY) {
    // Unit 1 is already dots per inch and unit 2 is dots per metre: 3780 * 2540 / 100000 gives 96.
    // The product is formed in 64 bits so that large values do not overflow.
    if (unit == 1) {
        dpiX = x;
        dpiY = y;
    } else if (unit == 2) {
        dpiX = static_cast<int>(static_cast<int64_t>(x) * 2540 / 100000);
        dpiY = static_cast<int>(static_cast<int64_t>(y) * 2540 / 100000);
    } else {
        dpiX = dpiY = 0;
    }
    // A 0 or 1 on either axis counts as no usable resolution, and both axes are then replaced: 300
    // by 0 becomes the screen's values, not a mixture. Negative values pass through here and are
    // caught by SetDpiX and SetDpiY.
    if (dpiX == 0 || dpiX == 1 || dpiY == 0 || dpiY == 1) {
        dpiX = Platform::GetScreenLogPixelsX();
        dpiY = Platform::GetScreenLogPixelsY();
    }
    return 1;
}

void CQORImgBase::SetResolution(int x, int y, int unit) {
    int dpiX, dpiY;
    ResolutionToDpi(x, y, unit, dpiX, dpiY);
    SetDpiX(dpiX);
    SetDpiY(dpiY);
}

// Keeps the stored resolution above zero as long as the screen's is, which matters because
// FromDevice divides by it.
void CQORImgBase::SetDpiX(int dpi) { dpiX_ = dpi <= 0 ? Platform::GetScreenLogPixelsX() : dpi; }

void CQORImgBase::SetDpiY(int dpi) { dpiY_ = dpi <= 0 ? Platform::GetScreenLogPixelsY() : dpi; }

// ---- Unit conversions -----------------------------------------------------------------

namespace {

constexpr int kHimetricPerInch = 2540;
constexpr int kTwipsPerInch = 1440;

// Device units from inch fractions (perInch of them to the inch).
void ToDevice(SIZE& out, const SIZE& in, int dpiX, int dpiY, int perInch) {
    // At 96 dpi, 2540 himetric units or 1440 twips, one inch each, come out as 96 pixels.
    out.cx = Platform::MulDiv(dpiX, in.cx, perInch);
    out.cy = Platform::MulDiv(dpiY, in.cy, perInch);
}

// The inverse of ToDevice, with the resolution as divisor: 48 pixels at 96 dpi are 1270 himetric
// units or 720 twips.
void FromDevice(SIZE& out, const SIZE& in, int dpiX, int dpiY, int perInch) {
    out.cx = Platform::MulDiv(perInch, in.cx, dpiX);
    out.cy = Platform::MulDiv(perInch, in.cy, dpiY);
}

}  // namespace

void CQORImgBase::HimetricToPixels(SIZE& out, const SIZE& in) {
    ToDevice(out, in, Platform::GetScreenLogPixelsX(), Platform::GetScreenLogPixelsY(), kHimetricPerInch);
}
void CQORImgBase::PixelsToHimetric(SIZE& out, const SIZE& in) {
    FromDevice(out, in, Platform::GetScreenLogPixelsX(), Platform::GetScreenLogPixelsY(), kHimetricPerInch);
}
void CQORImgBase::TwipsToPixels(SIZE& out, const SIZE& in) {
    ToDevice(out, in, Platform::GetScreenLogPixelsX(), Platform::GetScreenLogPixelsY(), kTwipsPerInch);
}
void CQORImgBase::PixelsToTwips(SIZE& out, const SIZE& in) {
    FromDevice(out, in, Platform::GetScreenLogPixelsX(), Platform::GetScreenLogPixelsY(), kTwipsPerInch);
}
void CQORImgBase::HimetricToImagePixels(SIZE& out, const SIZE& in) const {
    ToDevice(out, in, dpiX_, dpiY_, kHimetricPerInch);
}
void CQORImgBase::ImagePixelsToHimetric(SIZE& out, const SIZE& in) const {
    FromDevice(out, in, dpiX_, dpiY_, kHimetricPerInch);
}
void CQORImgBase::TwipsToImagePixels(SIZE& out, const SIZE& in) const { ToDevice(out, in, dpiX_, dpiY_, kTwipsPerInch); }
void CQORImgBase::ImagePixelsToTwips(SIZE& out, const SIZE& in) const {
    FromDevice(out, in, dpiX_, dpiY_, kTwipsPerInch);
}

// ---- Rectangles -----------------------------------------------------------------------

void CQORImgBase::ClipRect(int width, int height, int& x, int& y, int& cx, int& cy) {
    // The upper limit is applied before the lower one, so a width of 0 first gives -1 and then
    // ends at 0 instead of staying negative.
    if (x > width - 1) x = width - 1;
    if (x < 0) x = 0;
    if (y > height - 1) y = height - 1;
    if (y < 0) y = 0;
    // The sum is taken in 64 bits so that a huge extent cannot wrap. With a width of 100, x = 90
    // and cx = 30 is cut to cx = 10.
    if (static_cast<int64_t>(x) + cx > width) cx = width - x;
    if (static_cast<int64_t>(y) + cy > height) cy = height - y;
}

// Right and bottom are inclusive here, so the last valid column is width_ - 1. A rectangle wholly
// outside the image ends with right below left or bottom below top, which CopyRectInto detects as
// empty.
void CQORImgBase::ClipRectToImage(RECT& r) const {
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    if (r.right >= width_) r.right = width_ - 1;
    if (r.bottom >= height_) r.bottom = height_ - 1;
}

void CQORImgBase::GetPlacementRect(const RECT& bounds, int width, int height, int alignment, int keepAspect,
                                   int fillWidth, int fillHeight, RECT& out) {
    const int size[2] = {width, height};
    // The result is built in a local first, so out may be the same rectangle as bounds.
    RECT placed;
    ComputeAlignedRect(&placed, &bounds, size, alignment, keepAspect, fillWidth, fillHeight);
    out = placed;
}

// Shared worker of Crop and CopyRect. It clips r in place, so callers see the rectangle really
// used, and writes the cut pixels to a new block without changing the image's own pixels. The crop
// flag decides which depths are accepted and how errors are worded.
void CQORImgBase::CopyRectInto(RECT& r, CGlobalMemory& out, int& size, bool crop) {
    ClipRectToImage(r);
    // Adding 1 follows from the inclusive edges: in an image 100 wide, 90 to 120 is clipped to 90
    // to 99 and gives 10 columns.
    int64_t w = static_cast<int64_t>(r.right) - r.left + 1;
    int64_t h = static_cast<int64_t>(r.bottom) - r.top + 1;
    // A bytesPerPixel of 0 marks the one-bit case, which needs the kernel that works on bits
    // rather than whole bytes.
    const char* prefix;
    unsigned bytesPerPixel;
    switch (bitsPerPixel_) {
        case qorBpp1: prefix = "Error cropping Image! "; bytesPerPixel = 0; break;
        case qorBpp8: prefix = "Error cropping Image! "; bytesPerPixel = 1; break;
        case qorBpp24: prefix = crop ? "Error cropping Image! " : "Error cropping RGB Image! "; bytesPerPixel = 3; break;
        case qorBpp32:
            if (crop) ThrowLayoutRefused("crop", bitsPerPixel_);
            prefix = "Error cropping RGBA Image! ";
            bytesPerPixel = 4;
            break;
        default: ThrowLayoutRefused(crop ? "crop" : "copy", bitsPerPixel_);
    }
    // A rectangle that lies outside the image, or is turned inside out, is empty.
    if (w <= 0 || h <= 0) ThrowTextExceptionFormat("%sInvalid Parameter!", prefix);
    int bytes = ComputeImageSize(static_cast<int>(w), static_cast<int>(h), bitsPerPixel_);
    out.Alloc(Platform::GPTR, bytes);
    CImgUtil* util = GetImgUtil();
    BYTE* target = static_cast<BYTE*>(out.GetData());
    int ok = bytesPerPixel == 0
                 ? util->Crop1Bit(GetImageMemory(), target, static_cast<unsigned>(width_), static_cast<unsigned>(height_),
                                  static_cast<unsigned>(r.left), static_cast<unsigned>(r.top), static_cast<unsigned>(w),
                                  static_cast<unsigned>(h))
                 : util->Crop(GetImageMemory(), target, static_cast<unsigned>(width_), static_cast<unsigned>(height_),
                              bytesPerPixel, static_cast<unsigned>(r.left), static_cast<unsigned>(r.top),
                              static_cast<unsigned>(w), static_cast<unsigned>(h));
    // The partly filled block is freed and size is left unwritten, so a caller never receives a
    // failed cut as a result.
    if (!ok) {
        out.Free();
        ThrowTextExceptionFormat("%s%s", prefix, util->GetErrorText().GetText());
    }
    size = bytes;
}

// Cuts pixels and masks aside first and swaps them in afterwards, so an error on the way leaves
// the old picture. An image that is not valid is left alone without an error.
void CQORImgBase::Crop(RECT& r) {
    if (!IsValid()) return;
    CImgChangeSnapshot snapshot(*this);
    CGlobalMemory block;
    int size = 0;
    const int oldWidth = width_, oldHeight = height_;
    CopyRectInto(r, block, size, true);
    int w = r.right - r.left + 1;
    int h = r.bottom - r.top + 1;
    // The masks are cut to the same rectangle, so each pixel keeps its alpha.
    CMaskPlane masks[2];
    // This must run before ReplacePixels, because whether a mask covers the image is judged by the
    // old width and height.
    CoveringMaskPlanes(masks);
    ReshapeMaskPlanes(masks, MaskBytesOf(w, h), "Error cropping Image! ",
                      [&](CImgUtil& util, const BYTE* source, CGlobalMemory& target) {
                          return util.Crop(source, static_cast<BYTE*>(target.GetData()),
                                           static_cast<unsigned>(oldWidth), static_cast<unsigned>(oldHeight), 1,
                                           static_cast<unsigned>(r.left), static_cast<unsigned>(r.top),
                                           static_cast<unsigned>(w), static_cast<unsigned>(h));
                      });
    ReplacePixels(block, w, h, bitsPerPixel_);
    InstallMaskPlanes(masks, w, h);
    InvalidateCaches();
    // The rows are already rebuilt; the snapshot only announces the change.
    snapshot.Capture();
}

// The output is emptied first, so an image that is not valid yields an empty block and size 0
// rather than an exception.
void CQORImgBase::CopyRect(RECT& r, CGlobalMemory& out, int& size) {
    out.Free();
    size = 0;
    if (!IsValid()) return;
    CopyRectInto(r, out, size, false);
}

// The clipped edges are written back to the caller's coordinates; if CopyRect throws, the
// coordinates keep their old values.
void CQORImgBase::CopyRectCoords(int& left, int& top, int& right, int& bottom, CGlobalMemory& out, int& size) {
    RECT r{left, top, right, bottom};
    CopyRect(r, out, size);
    left = r.left;
    top = r.top;
    right = r.right;
    bottom = r.bottom;
}

// ---- Device-independent bitmaps -------------------------------------------------------

void CQORImgBase::CreateDIB(CGlobalHandle& out) {
    // The previous output is freed before anything else, so after an exception out is empty.
    // Depths without a case here, among them qorBpp32, throw.
    out.Free();
    CImgUtil* util = GetImgUtil();
    const BYTE* rows = GetImageMemory();
    HGLOBAL dib = nullptr;
    switch (bitsPerPixel_) {
        case qorBpp1: {
            // One-bit pixels index two colours, so a shorter palette is not passed on and the
            // kernel gets null instead.
            const RGBQUAD* entries = palette_.GetCount() >= 2 ? palette_.GetEntries() : nullptr;
            dib = util->CreateMonochromeDib(rows, width_, height_, widthBytes_, entries, dpiX_, dpiY_);
            break;
        }
        case qorBpp8: {
            // The DIB always carries 256 colours; entries the palette lacks are black.
            RGBQUAD entries[256] = {};
            int count = palette_.GetCount() < 256 ? palette_.GetCount() : 256;
            if (count > 0) memcpy(entries, palette_.GetEntries(), sizeof(RGBQUAD) * static_cast<size_t>(count));
            dib = util->CreatePalettedDib(rows, width_, height_, 256, 8, entries, dpiX_, dpiY_);
            break;
        }
        case qorBpp24: dib = util->CreateDib24(rows, width_, height_, 0, dpiX_, dpiY_); break;
        case qorBpp48: dib = util->CreateDib48(rows, width_, height_, dpiX_, dpiY_); break;
        default: ThrowTextException("Error");
    }
    if (dib == nullptr) ThrowTextException("Error DIB");
    out.Attach(dib);
}

// One-bit and 8-bit images go through a temporary DIB that carries their palette; 24-bit and
// 32-bit pixels are converted directly. Other depths throw, and out is then null.
void CQORImgBase::CreateBitmap(Platform::HDC dc, Platform::HBITMAP& out) {
    out = nullptr;
    CImgUtil* util = GetImgUtil();
    const BYTE* rows = GetImageMemory();
    Platform::HBITMAP bitmap = nullptr;
    HGLOBAL dib = nullptr;
    switch (bitsPerPixel_) {
        case qorBpp1: {
            const RGBQUAD* entries = palette_.GetCount() >= 2 ? palette_.GetEntries() : nullptr;
            dib = util->CreateMonochromeDib(rows, width_, height_, widthBytes_, entries, 0, 0);
            break;
        }
        case qorBpp8: {
            RGBQUAD entries[256] = {};
            int count = palette_.GetCount() < 256 ? palette_.GetCount() : 256;
            if (count > 0) memcpy(entries, palette_.GetEntries(), sizeof(RGBQUAD) * static_cast<size_t>(count));
            dib = util->CreatePalettedDib(rows, width_, height_, 256, 8, entries, 0, 0);
            break;
        }
        case qorBpp24: bitmap = util->CreateBitmap(rows, width_, height_, 0, nullptr, dc); break;
        case qorBpp32: bitmap = util->CreateBitmap(rows, width_, height_, 1, nullptr, dc); break;
        default: ThrowTextException("Error");
    }
    if (dib != nullptr) {
        bitmap = util->DibToBitmap(dib, nullptr, dc);
        // The DIB was only an intermediate step, so it is released whether or not the conversion
        // gave a bitmap.
        Platform::GlobalFree(dib);
    }
    if (bitmap == nullptr) ThrowTextException("Error");
    out = bitmap;
}

void CQORImgBase::CreateBitmapFromRGBA(Platform::HDC dc, Platform::HBITMAP& out) {
    out = nullptr;
    if (bitsPerPixel_ != qorBpp32 || GetImageMemory() == nullptr) ThrowTextException("Error");
    CImgUtil* util = GetImgUtil();
    const size_t bytes = static_cast<size_t>(imageSize_);
    // Premultiplying overwrites the colours with their alpha-scaled values, so it is done on a
    // copy and the image keeps its original pixels.
    CGlobalHandle copy(Platform::GlobalAlloc(Platform::GPTR, bytes));
    if (copy.Get() == nullptr) ThrowTextException("Error");
    auto* pixels = static_cast<BYTE*>(copy.Get());
    memcpy(pixels, GetImageMemory(), bytes);
    if (!util->PremultiplyAlpha(pixels, width_, height_, GetMultiplyTable(), 1)) ThrowTextException("Error");
    Platform::HBITMAP bitmap = util->CreateBitmap(pixels, width_, height_, 1, nullptr, dc);
    if (bitmap == nullptr) ThrowTextException("Error");
    out = bitmap;
}

void CQORImgBase::CreateBitmapFromRGBA(Platform::HDC dc, int, Platform::HBITMAP& out) { CreateBitmapFromRGBA(dc, out); }

// ---- Properties -----------------------------------------------------------------------

CQORPtr<IQORVariantSp> CQORImgBase::GetProperty(const std::string& name) const {
    return CQORVariantSp::CreateFromVariant(properties_.Get(name));
}

// ---- Other members --------------------------------------------------------------------

void CQORImgBase::NotifyImageChanged() {
    if (progressSink_ == nullptr) return;
    // The listener may call back into methods such as Create that clear errorText_, so the message
    // is saved and restored around the call.
    String saved = errorText_;
    progressSink_->ImageChanged();
    errorText_ = saved;
}

CImgUtil* CQORImgBase::GetImgUtil() { return GetImgUtil(progressSink_); }

// Creates the context on first use and returns the same one later. The progress sink is set anew
// on each call, so the pointer should not be assumed to keep an earlier sink.
CImgUtil* CQORImgBase::GetImgUtil(IProgressNotification* sink) {
    if (!imgUtil_) imgUtil_ = std::make_shared<CImgUtil>(nullptr);
    // The context follows the availability flag of the advanced path: it holds the
    // image's advanced object while the flag is set (also when the flag was set
    // after the context was made) and lets it go when the flag is cleared. Without
    // the library the kernels run built in, as with the flag clear.
    if (advancedProcessingAvailable_ != 0 && !imgUtil_->HasAdvancedImgProc()) {
        // If the advanced object cannot be had, the context stays without one, and the next call
        // tries again while the flag is set.
        try {
            imgUtil_->SetAdvancedImgProc(GetAdvancedImgProc(0));
        } catch (const CTextException&) {
        }
    } else if (advancedProcessingAvailable_ == 0 && imgUtil_->HasAdvancedImgProc()) {
        imgUtil_->SetAdvancedImgProc(nullptr);
    }
    imgUtil_->SetProgress(sink);
    return imgUtil_.get();
}

// Fills a 256 x 256 table so that f(i, j) is found at index i * 256 + j. It is built aside and
// moved in at the end, so a failed allocation leaves the old table.
void CQORImgBase::BuildBlendTable(std::unique_ptr<BYTE[]>& table, BYTE (*f)(int i, int j)) {
    std::unique_ptr<BYTE[]> built(new BYTE[65536]);
    BYTE* entry = built.get();
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; ++j) *entry++ = f(i, j);
    table = std::move(built);
}

// Built on first use. Each entry is the product shifted right by 8, so 255 with 128 gives 32640 >>
// 8 = 127, and 255 with 255 gives 254.
const BYTE* CQORImgBase::GetMultiplyTable() {
    if (!multiplyTable_)
        BuildBlendTable(multiplyTable_, [](int a, int b) { return static_cast<BYTE>((a * b) >> 8); });
    return multiplyTable_.get();
}

}  // namespace QOR
