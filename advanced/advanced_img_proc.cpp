/*
 * Wraps one handle of the image library and points it at pixel blocks owned elsewhere, mostly
 * those of the image-edit object in source_. Library calls that return a code go through
 * CheckResult, which turns a failure into an exception, so the code after it runs only on success.
 * MakeTarget builds a result of a given shape and ChangeOwnValues edits pixels in place; both
 * carry the masks and palette transparency along. The handle holds a bare pointer, so whenever the
 * own picture gets another block, or the handle was lent to a temporary one, AttachImage must run
 * before that memory goes.
 */
#include "advanced/advanced_img_proc.h"

#include <cstring>
#include <optional>
#include <vector>

#include "advanced/advanced_img_proc_object.h"
#include "foundation/text_exception.h"
#include "image/edit_image_link.h"
#include "image/img_transparency.h"
#include "image/qor_img.h"
#include "objects/image_edit_color_interface.h"
#include "objects/image_edit_interface.h"
#include "objects/image_edit_mask_interface.h"
#include "objects/image_edit_palette_interface.h"
#include "objects/image_factory_interface.h"
#include "platform/picture_size.h"

namespace QOR {

// The operation objects only store this pointer while the members are built, so handing it out
// early is harmless. Init runs last, once the members exist.
CQORAdvancedImgProc::CQORAdvancedImgProc()
    : arithmetic_(this),
      logic_(this),
      colorConversion_(this),
      transformation_(this),
      filter_(this),
      imageProcessing_(this),
      thresholding_(this),
      objects_(100) {
    Init();
}

CQORAdvancedImgProc::CQORAdvancedImgProc(int) : CQORAdvancedImgProc() {}

// source_ is set after the delegated constructor because Init clears it. That constructor has
// finished by then, so if attaching throws, the destructor still runs and frees the handle.
CQORAdvancedImgProc::CQORAdvancedImgProc(IQORImageEditSp* source, int) : CQORAdvancedImgProc() {
    source_ = source;
    AttachImageEdit(source);
}

CQORAdvancedImgProc::~CQORAdvancedImgProc() {
    if (handle_ != 0) {
        loader_->FreeCQORAdvancedImgProc(handle_);
        handle_ = 0;
    }
}

void CQORAdvancedImgProc::Init() {
    handle_ = 0;
    objects_.RemoveAll();
    loader_ = g_LibraryContext.GetAipDll();
    handle_ = loader_->CreateCQORAdvancedImgProc();
    // CheckResult cannot be used here, since it asks the library for the error text through a
    // handle that does not exist yet.
    if (handle_ == 0) ThrowTextException("Can't create the advanced image processing object!");
    source_ = nullptr;
}

CQORPtr<IQORObjectSp> CQORAdvancedImgProc::GetOwnerObject() {
    if (owner_ == nullptr) return CQORPtr<IQORObjectSp>();
    return QueryInterfacePtr<IQORObjectSp>(owner_);
}

void CQORAdvancedImgProc::AddObject(void* object) { objects_.AddPointer(object); }
void CQORAdvancedImgProc::RemoveObject(void* object) { objects_.RemovePointer(object); }

void CQORAdvancedImgProc::CheckResult(int32_t code) {
    if (code == 0) return;
    char buffer[2048];
    // The first byte is cleared so that an unwritten buffer reads as an empty text, and the last
    // byte is cleared below so that the text ends inside the buffer, after 2047 characters at
    // most.
    buffer[0] = 0;
    loader_->GetError(handle_, buffer);
    buffer[sizeof(buffer) - 1] = 0;
    ThrowTextException(buffer);
}

void CQORAdvancedImgProc::RequireImageEdit() const {
    if (source_ == nullptr) ThrowTextException("This QORAdvancedImgProc object is not based on a QORImageEdit object!");
}

void CQORAdvancedImgProc::Create(int width, int height, int bitsPerPixel) {
    CheckResult(loader_->Create(handle_, width, height, bitsPerPixel));
}

void CQORAdvancedImgProc::AttachNoFree(void* pixels, int size, int width, int height, int bitsPerPixel) {
    CheckResult(loader_->AttachNoFree(handle_, pixels, size, width, height, bitsPerPixel));
}

void CQORAdvancedImgProc::AttachNoFreeEx(void* pixels, int size, int width, int height, int bitsPerPixel,
                                         int rowBytes) {
    CheckResult(loader_->AttachNoFreeEx(handle_, pixels, size, width, height, bitsPerPixel, rowBytes));
}

void CQORAdvancedImgProc::Clear() { CheckResult(loader_->Clear(handle_)); }

void CQORAdvancedImgProc::AttachImageEdit(IQORImageEditSp* image) {
    const int width = image->GetWidth();
    const int height = image->GetHeight();
    // An empty picture has no pixels to attach, so the handle keeps whatever it held before.
    if (width == 0 || height == 0) return;
    const int bits = image->GetBitsPerPixel();
    AttachNoFree(image->GetImageMemory(), image->GetImageSizeInBytes(), width, height, bits);
    image->FreeCache();
}

void CQORAdvancedImgProc::AttachImage() {
    if (source_ != nullptr) AttachImageEdit(source_);
}

template <typename F>
std::string CQORAdvancedImgProc::GetText(F getter) {
    // A library that stores no text leaves the pointer null: the empty text.
    const char* text = nullptr;
    (loader_->*getter)(handle_, &text);
    // The text is copied out, so the caller does not depend on the library's own buffer.
    return text != nullptr ? std::string(text) : std::string();
}

std::string CQORAdvancedImgProc::GetVersion() { return GetText(&CAipDynDll::GetVersion); }
std::string CQORAdvancedImgProc::GetProcessorDetected() { return GetText(&CAipDynDll::GetProcessorDetected); }
std::string CQORAdvancedImgProc::GetProcessorCodeUsed() { return GetText(&CAipDynDll::GetProcessorCodeUsed); }
std::string CQORAdvancedImgProc::GetProcessorDetails() { return GetText(&CAipDynDll::GetProcessorDetails); }

// Shared body of the int getters: getter is a pointer to a loader member that writes through its
// second argument. A failing call throws, so the initial 0 is not returned in its place.
template <typename F>
int CQORAdvancedImgProc::GetInteger(F getter) {
    int32_t value = 0;
    CheckResult((loader_->*getter)(handle_, &value));
    return value;
}

int CQORAdvancedImgProc::GetScaleFactor() { return GetInteger(&CAipDynDll::GetScaleFactor); }
void CQORAdvancedImgProc::SetScaleFactor(int factor) { CheckResult(loader_->SetScaleFactor(handle_, factor)); }
int CQORAdvancedImgProc::GetWidth() { return GetInteger(&CAipDynDll::GetWidth); }
int CQORAdvancedImgProc::GetHeight() { return GetInteger(&CAipDynDll::GetHeight); }
int CQORAdvancedImgProc::GetBitsPerPixel() { return GetInteger(&CAipDynDll::GetBitsPerPixel); }
int CQORAdvancedImgProc::GetWidthBytes() { return GetInteger(&CAipDynDll::GetWidthBytes); }
int CQORAdvancedImgProc::GetImageSizeInBytes() { return GetInteger(&CAipDynDll::GetImageSizeInBytes); }

// ChangeOwnValues and ForEachOwnMask compare this address with the source's to learn whether the
// handle is on the own pixels.
intptr_t CQORAdvancedImgProc::GetImageMemory() {
    intptr_t value = 0;
    CheckResult(loader_->GetImageMemory(handle_, &value));
    return value;
}

void CQORAdvancedImgProc::PrepareTarget(IQORImageEditSp* source, int width, int height, int bitsPerPixel) {
    RequireImageEdit();
    // A matching shape keeps the existing block and its old pixels, so the caller's operation has
    // to overwrite them.
    if (source_->GetWidth() != width || source_->GetHeight() != height || source_->GetBitsPerPixel() != bitsPerPixel)
        source_->CreateLike(source, width, height, bitsPerPixel);
    // Set even when the picture was not re-created, because an existing 1-bit image may carry
    // another palette.
    if (bitsPerPixel == 1) source_->GetPalette()->SetBlackWhite();
    AttachImage();
}

// There are two roads. With another image as the source, the own image is prepared and written
// directly. With the own image as the source, the result goes to a separate block that replaces
// the own pixels only after success. The array masks holds the new planes on both roads until
// InstallMasks hands them over.
void CQORAdvancedImgProc::MakeTarget(IQORImageEditSp* source, int width, int height, int bitsPerPixel, OneBit oneBit,
                                     const std::function<void(IQORAdvancedImgProcSp*)>& call,
                                     const std::function<void(IQORAdvancedImgProcSp*)>& maskCall, bool newValues) {
    RequireImageEdit();
    if (source == nullptr) ThrowTextException("Invalid parameter!");
    // A call without maskCall that keeps the size changes values: each pixel keeps
    // its alpha.
    const bool values = !maskCall && width == source->GetWidth() && height == source->GetHeight();
    CGlobalHandle masks[2];
    if (source != source_) {
        // Transparency in the source's values moves as its mask (made for the call
        // alone: the source stays as it was).
        std::optional<CValuesChange> moved;
        if (maskCall && newValues) moved.emplace(ImageOfEdit(source->GetImageEditCpp()));
        // The source's alpha becomes the masks, copied before the own image (which
        // may hold it) changes.
        const CQORImg& from = ImageOfEdit(source->GetImageEditCpp());
        if (values) {
            std::vector<BYTE> alpha;
            if (AlphaPlaneOf(from, alpha)) {
                masks[0].Attach(Platform::GlobalAlloc(Platform::GPTR, alpha.size()));
                if (masks[0].Get() == nullptr) ThrowTextException("Out of memory for mask.");
                memcpy(masks[0].Get(), alpha.data(), alpha.size());
            }
            BYTE* planes[2];
            CoveringMasks(source, planes);
            // Only the second mask is copied here; masks[0] already holds the first plane, taken
            // from the source's alpha.
            if (planes[1] != nullptr) {
                masks[1].Attach(source->GetMask()->CopyMask2());
                if (masks[1].Get() == nullptr) ThrowTextException("Out of memory for mask.");
            }
        }
        PrepareTarget(source, width, height, bitsPerPixel);
        // PrepareTarget has just set black and white. An operation that moves bits needs the
        // source's palette instead, or its 0 and 1 bits could change colour.
        if (bitsPerPixel == 1 && oneBit == OneBit::SourcePalette) source->GetPalette()->CopyPaletteTo(source_);
        // The temporary counted pointer lives until the end of this statement, so the object stays
        // valid for the whole call.
        call(AdvancedOf(source).Get());
        CQORImg& own = ImageOfEdit(source_->GetImageEditCpp());
        if (maskCall) {
            try {
                MoveMasks(source, width, height, maskCall, masks);
            } catch (...) {
                // MoveMasks leaves the handle on a mask plane that is freed with masks, so it must
                // return to the picture before the exception leaves.
                AttachImage();
                throw;
            }
            AttachImage();
            InstallMasks(masks, width, height);
            // The source's indexes moved: its palette transparency goes with them.
            if (!newValues && bitsPerPixel == source->GetBitsPerPixel()) CopyPaletteTransparency(from, own);
        } else if (values) {
            InstallMasks(masks, width, height);
            // The pixels hold new values now, so transparency tied to the own palette's entries
            // would no longer fit them.
            DropPaletteTransparency(own);
        }
        return;
    }
    // The result's image, as PrepareTarget would re-create the own one.
    CQORPtr<IQORImageEditSp> result = source_->GetImageFactory()->CreateImageEdit();
    result->CreateLike(source_, width, height, bitsPerPixel);
    // The shape is compared to find out whether CreateLike succeeded. A request of 0 x 50 ends as
    // an invalid size, while a positive size that was not made is reported as an allocation
    // failure.
    if (result->GetWidth() != width || result->GetHeight() != height || result->GetBitsPerPixel() != bitsPerPixel) {
        if (width <= 0 || height <= 0) ThrowTextException("Invalid Size!");
        ThrowTextExceptionFormat("Can't allocate image in the size of %d x %d!", width, height);
    }
    if (bitsPerPixel == 1 && oneBit == OneBit::BlackWhite) result->GetPalette()->SetBlackWhite();
    // A value change keeps each pixel's alpha, and new values between or beside
    // the moved pixels get the alpha the masks give them: the one guard of value
    // changes makes transparency stored in the values the mask first, and a
    // 32-bit picture's alpha becomes it for a depth without a fourth byte.
    CQORImg& own = ImageOfEdit(source_->GetImageEditCpp());
    std::optional<CValuesChange> guard;
    // A plain move without new values needs no guard, because the indexes keep their meaning
    // wherever they land.
    if (values || newValues) guard.emplace(own);
    CMaskMadeFor fourth(own, values && bitsPerPixel != qorBpp32 ? MaskFourthBytes(own) : 0);
    // The own pixels stay where they are, the source of a second object; the own
    // handle writes the result.
    CQORPtr<IQORAdvancedImgProcSp> pixels = CQORAdvancedImgProcSp::CreateForImage();
    pixels->AttachNoFree(source_->GetImageMemory(), source_->GetImageSizeInBytes(), source_->GetWidth(),
                         source_->GetHeight(), source_->GetBitsPerPixel());
    // From here the own handle writes into result's block, while the separate object above reads
    // the own pixels, so source and destination do not overlap.
    AttachNoFree(result->GetImageMemory(), result->GetImageSizeInBytes(), width, height, bitsPerPixel);
    try {
        call(pixels.Get());
        if (maskCall) MoveMasks(source_, width, height, maskCall, masks);
    } catch (...) {
        // The result block goes away with result when the exception leaves, so the handle returns
        // to the own pixels first. Keep and Done have not run at this point.
        AttachImage();
        throw;
    }
    TakeOverImage(result);
    // Must follow TakeOverImage, which frees all masks when the size changes and would take the
    // new planes with them.
    if (maskCall) InstallMasks(masks, width, height);
    fourth.Keep();
    if (guard) guard->Done();
}

// A mask counts as covering when it has one byte per pixel: a 100 x 50 picture needs 5000 bytes.
// The returned pointers still belong to the source's masks and must not be freed by the caller.
void CQORAdvancedImgProc::CoveringMasks(IQORImageEditSp* source, BYTE* (&planes)[2]) {
    IQORImageEditMaskCpp* masks = source->GetMask();
    // Widened before multiplying: 50000 x 50000 is 2,500,000,000, more than a 32-bit int holds.
    const int64_t pixels = int64_t{source->GetWidth()} * source->GetHeight();
    // A second mask of size 0 x 0 is taken to have the picture's size. The byte count alone would
    // not do: a 50 x 100 mask also has 5000 bytes but does not fit a 100 x 50 picture.
    const bool secondCovers = (masks->GetMask2Width() == 0 && masks->GetMask2Height() == 0) ||
                              (masks->GetMask2Width() == source->GetWidth() &&
                               masks->GetMask2Height() == source->GetHeight());
    planes[0] = masks->GetMaskSize() == pixels ? masks->GetMask() : nullptr;
    planes[1] = secondCovers && masks->GetMask2Size() == pixels ? masks->GetMask2() : nullptr;
}

void CQORAdvancedImgProc::MoveMasks(IQORImageEditSp* source, int width, int height,
                                    const std::function<void(IQORAdvancedImgProcSp*)>& maskCall,
                                    CGlobalHandle (&made)[2]) {
    BYTE* planes[2];
    CoveringMasks(source, planes);
    const int sourceWidth = source->GetWidth(), sourceHeight = source->GetHeight();
    const int64_t bytes = Platform::PictureBytes(width, height, 8, 1);
    // Checked only when there is a mask to move. The limit also matters for the narrowing of bytes
    // to 32 bits further down.
    if ((planes[0] != nullptr || planes[1] != nullptr) && !Platform::FitsPicture(bytes))
        ThrowTextException("Out of memory for mask.");
    for (int i = 0; i < 2; ++i) {
        if (planes[i] == nullptr) continue;
        // GPTR memory starts zero-filled, so places that maskCall does not write keep the mask
        // value 0.
        made[i].Attach(Platform::GlobalAlloc(Platform::GPTR, static_cast<size_t>(bytes)));
        if (made[i].Get() == nullptr) ThrowTextException("Out of memory for mask.");
        CQORPtr<IQORAdvancedImgProcSp> plane = CQORAdvancedImgProcSp::CreateForImage();
        plane->AttachNoFreeEx(planes[i], static_cast<int32_t>(Platform::PictureBytes(sourceWidth, sourceHeight, 8, 1)),
                              sourceWidth, sourceHeight, 8, sourceWidth);
        // The row length is given as the width because mask rows have no padding. The own handle
        // stays on this plane afterwards, and the caller has to attach the picture again.
        AttachNoFreeEx(made[i].Get(), static_cast<int32_t>(bytes), width, height, 8, width);
        maskCall(plane.Get());
    }
}

// An empty entry in made leaves that mask of the own image untouched. Otherwise the old mask is
// taken out and freed before the new plane goes in.
void CQORAdvancedImgProc::InstallMasks(CGlobalHandle (&made)[2], int width, int height) {
    IQORImageEditMaskCpp* masks = source_->GetMask();
    // MoveMasks made the planes of this size.
    const int bytes = static_cast<int>(Platform::PictureBytes(width, height, 8, 1));
    if (made[0].Get() != nullptr) {
        Platform::GlobalFree(masks->DetachMask());
        // Detach gives up ownership only once the mask was accepted; a refused plane stays with
        // its holder.
        if (masks->AttachMask(made[0].Get(), bytes)) made[0].Detach();
    }
    if (made[1].Get() != nullptr) {
        Platform::GlobalFree(masks->DetachMask2());
        // No size of its own: the second mask has the picture's.
        masks->SetMask2Width(0);
        masks->SetMask2Height(0);
        if (masks->AttachMask2(made[1].Get(), bytes)) made[1].Detach();
    }
}

// Three cases: the handle is on foreign pixels and the call is merely checked; a coloured palette
// picture is worked on as 24 bits; anything else is changed in place under the guard.
void CQORAdvancedImgProc::ChangeOwnValues(Values values, const std::function<int32_t()>& call) {
    if (source_ == nullptr || GetImageMemory() != reinterpret_cast<intptr_t>(source_->GetImageMemory())) {
        CheckResult(call());
        return;
    }
    CQORImg& own = ImageOfEdit(source_->GetImageEditCpp());
    // Arithmetic on palette indexes would give unrelated colours: adding 10 to index 5 selects
    // entry 15, not a brighter entry 5. On a grey ramp the index is the grey level, so that
    // picture can be changed directly.
    if (values == Values::Colours && own.GetBitsPerPixel() == qorBpp8 && !own.GetPalette().IsGrayRamp()) {
        // The library works on a 24-bit copy of the colours, which the own picture
        // becomes once it has succeeded.
        CQORImg colours;
        own.CopyImageTo(colours);
        // Copied before the conversion, because a 24-bit picture has no palette that could carry
        // this transparency.
        CopyPaletteTransparency(own, colours);
        colours.ConvertBitDepth(qorBpp24, 0, 0);
        AttachNoFree(colours.GetImageMemory(), colours.GetImageSizeInBytes(), colours.GetWidth(), colours.GetHeight(),
                     qorBpp24);
        try {
            CheckResult(call());
        } catch (...) {
            // The local copy is about to be destroyed, so the handle goes back to the own pixels,
            // which were not touched.
            AttachImage();
            throw;
        }
        CGlobalMemory block;
        block.Attach(colours.DetachImageMemory());
        AttachOwnPixels(block, colours.GetImageSizeInBytes(), colours.GetWidth(), colours.GetHeight(), qorBpp24);
        if (colours.HasMask()) {
            Platform::GlobalFree(own.DetachMask());
            own.AttachMask(colours.DetachMask(), colours.GetMaskSize());
        }
        DropPaletteTransparency(own);
        own.InvalidateCaches();
        // The own picture now has a new block, so the handle is attached with its new address,
        // size and depth.
        AttachImage();
        return;
    }
    CValuesChange guard(own);
    // A failure throws past Done, so the guard ends without being confirmed.
    CheckResult(call());
    guard.Done();
    if (values == Values::Alpha && own.GetBitsPerPixel() == qorBpp32) Platform::GlobalFree(own.DetachMask());
    own.InvalidateCaches();
}

// Each mask gets a temporary object, so the own handle stays on the picture, unlike in MoveMasks.
// The masks are changed where they lie, with no new plane to install.
void CQORAdvancedImgProc::ForEachOwnMask(const std::function<void(IQORAdvancedImgProcSp*)>& mirror) {
    if (source_ == nullptr || GetImageMemory() != reinterpret_cast<intptr_t>(source_->GetImageMemory())) return;
    BYTE* planes[2];
    CoveringMasks(source_, planes);
    const int width = source_->GetWidth(), height = source_->GetHeight();
    for (BYTE* plane : planes) {
        if (plane == nullptr) continue;
        CQORPtr<IQORAdvancedImgProcSp> object = CQORAdvancedImgProcSp::CreateForImage();
        object->AttachNoFreeEx(plane, static_cast<int32_t>(Platform::PictureBytes(width, height, 8, 1)), width, height,
                               8, width);
        mirror(object.Get());
    }
}

void CQORAdvancedImgProc::TakeOverImage(IQORImageEditSp* result) {
    const int width = result->GetWidth(), height = result->GetHeight(), bits = result->GetBitsPerPixel();
    const int size = result->GetImageSizeInBytes();
    // A new depth of the same size keeps the masks: each pixel is where it was.
    const bool reshaped = width != source_->GetWidth() || height != source_->GetHeight();
    CGlobalMemory block;
    block.Attach(result->DetachImageMemory());
    AttachOwnPixels(block, size, width, height, bits);
    if (reshaped) source_->GetMask()->FreeMasks();
    // The own picture took only the pixels, so the palette that gives its indexes their colours
    // has to follow.
    result->GetPalette()->CopyPaletteTo(source_);
    AttachImage();
}

void CQORAdvancedImgProc::AttachOwnPixels(CGlobalMemory& block, int size, int width, int height, int bits) {
    CQORImg& own = ImageOfEdit(source_->GetImageEditCpp());
    // Attaching pixels resets the resolution; the picture keeps its own.
    const int dpiX = own.GetDpiX(), dpiY = own.GetDpiY();
    try {
        own.Attach(block, size, width, height, bits);
    } catch (...) {
        // Refused before anything changed: the block is freed with its holder.
        AttachImage();
        throw;
    }
    // Reached only after a successful attach; on a refusal the exception has already left the
    // function.
    own.SetDpiX(dpiX);
    own.SetDpiY(dpiY);
}

void CQORAdvancedImgProc::ConvertImage(IQORImageEditSp* image, std::initializer_list<int> depths) {
    if (image == nullptr) ThrowTextException("Invalid parameter!");
    CArraySimple<qlong> allowed(static_cast<int>(depths.size()), 1);
    int i = 0;
    for (int depth : depths) allowed.GetData()[i++] = depth;
    image->GetColor()->ConvertToAllowedBitDepth(allowed);
    // The conversion may have replaced the pixel block, so the handle must not keep the old
    // address.
    if (image == source_) AttachImage();
}

void CQORAdvancedImgProc::ConvertForAlpha(IQORImageEditSp* image) {
    ConvertImage(image, {32});
    CQORImg& picture = ImageOfEdit(image->GetImageEditCpp());
    // A fourth byte that already is alpha must stay as it is; filling it would make transparent
    // pixels opaque.
    if (picture.GetBitsPerPixel() != qorBpp32 || FourthByteIsAlpha(picture)) return;
    const int width = picture.GetWidth();
    for (int y = 0; y < picture.GetHeight(); ++y) {
        BYTE* row = picture.GetLine(y);
        // Each pixel has 4 bytes and the fourth is its alpha: for x = 2 that is byte 11 of the
        // row.
        for (int x = 0; x < width; ++x) row[4 * x + 3] = 255;
    }
    picture.InvalidateCaches();
}

// The caller must hold the returned pointer for as long as it uses the object or its handle.
CQORPtr<IQORAdvancedImgProcSp> CQORAdvancedImgProc::AdvancedOf(IQORImageEditSp* image) {
    if (image == nullptr) ThrowTextException("Invalid parameter!");
    return image->GetAdvancedImgProc();
}

int32_t CQORAdvancedImgProc::HandleOf(IQORAdvancedImgProcSp* object) {
    if (object == nullptr) ThrowTextException("Invalid parameter!");
    // Handles are kept as 32-bit values in handle_ and only widened by GetHandle, so the cast
    // gives back the same number.
    return static_cast<int32_t>(object->GetHandle());
}

}  // namespace QOR
