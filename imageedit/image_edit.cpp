// CQORImageEdit: construction, identity, factory links, geometry, copies and the
// placement rectangle; CQORImageEditSp::Create.

#include "imageedit/image_edit.h"

#include <cstring>

#include "advanced/advanced_img_proc_object.h"
#include "advanced/advanced_registration.h"

#include "codecs/builtin_codecs.h"
#include "exif/exif_image_link.h"
#include "foundation/library_context.h"
#include "image/edit_image_link.h"
#include "image/global_memory.h"
#include "image/img_transparency.h"
#include "imageedit/image_edit_object.h"
#include "imageedit/image_factory.h"
#include "platform/system_colors.h"

namespace QOR {

namespace {

// a + b as the interfaces' 32-bit integers add, wrapping instead of overflowing.
int32_t WrappingAdd(int32_t a, int32_t b) {
    // Unsigned addition wraps modulo 2^32, while signed overflow is undefined behaviour:
    // 2147483647 + 1 gives -2147483648 here.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// How the rooms below this library reach an object's image.
CQORImg& ImageOf(CQORImageEdit* edit) { return edit->GetImage(); }

}  // namespace

// The two setters run in turn, and the second finds both links present and hands the image its
// factory. With a null argument that step waits until a later setter call completes the pair.
CQORPtr<IQORImageEditSp> CQORImageEditSp::Create(IQORUtilsFactorySp* utils, IQOREncoderFactorySp* encoder) {
    CQORPtr<IQORImageEditSp> object = CreateInstance();
    object->SetUtilsFactory(utils);
    object->SetEncoderFactory(encoder);
    return object;
}

// The image is declared first in the class, so it exists before the aspects that receive this
// object's address. filter_, shadow_, drawAspect_ and clipboard_ are bound by initialisers in the
// class instead. The body runs once all the members exist.
CQORImageEdit::CQORImageEdit()
    : image_(this),
      imageProcessing_(this),
      color_(this),
      fileFormatSettings_(this),
      palette_(this),
      mask_(this),
      icc_(this),
      histogram_(this),
      exif_(this),
      cnv_(this),
      encode_(this),
      hdr_(this) {
    // Every object can load and save at once, whoever made it.
    RegisterBuiltInCodecs();
    RegisterExifReader();
    RegisterAdvancedImgProc();
    SetImageOfEdit(&ImageOf);
    // A new object loads 16-bit samples at 8 bits (its HdrReduce is 1); a bare
    // image keeps them by its own default.
    image_.SetHdrEnabled(0);
    // DrawSettings gives backColor no default, so this assignment is what keeps it from being read
    // uninitialised.
    draw_.backColor = Platform::GetSysColor(Platform::COLOR_3DFACE);
}

CQORImageEdit::~CQORImageEdit() = default;

// ---- Identity and factories ------------------------------------------------------------

CQORPtr<IQORObjectSp> CQORImageEdit::GetOwnerObject() const {
    // Asked of the owner on every call and not kept in a member here: a counted pointer back to
    // the embedding object would be a cycle that keeps it alive.
    return QueryInterfacePtr<IQORObjectSp>(GetOwner());
}

CQORPtr<IQORImageStandardSp> CQORImageEdit::GetImageStandardSp() const {
    return QueryInterfacePtr<IQORImageStandardSp>(GetOwner());
}

CQORPtr<IQORImageEditSp> CQORImageEdit::GetImageEditSp() const {
    return QueryInterfacePtr<IQORImageEditSp>(GetOwner());
}

CQORPtr<IQORUtilsFactorySp> CQORImageEdit::GetUtilsFactory() const {
    return RequireLink(utilsFactory_, "This QORImageEdit object requires the QORUtilsFactory!");
}

CQORPtr<IQOREncoderFactorySp> CQORImageEdit::GetEncoderFactory() const {
    return RequireLink(encoderFactory_, "This QORImageEdit object requires the QOREncoderFactory!");
}

void CQORImageEdit::SetUtilsFactory(IQORUtilsFactorySp* factory) {
    utilsFactory_.AssignPointer(factory);
    // GetImageFactory raises while either link is missing, so without this test the first setter
    // call on a new object would fail. The setters can therefore come in either order.
    if (utilsFactory_.Get() != nullptr && encoderFactory_.Get() != nullptr) image_.SetImageFactory(GetImageFactory());
}

void CQORImageEdit::SetEncoderFactory(IQOREncoderFactorySp* factory) {
    encoderFactory_.AssignPointer(factory);
    if (utilsFactory_.Get() != nullptr && encoderFactory_.Get() != nullptr) image_.SetImageFactory(GetImageFactory());
}

CQORPtr<IQORImageFactorySp> CQORImageEdit::GetImageFactory() {
    if (imageFactory_.Get() == nullptr) {
        // The encoder link is asked for first, so with neither assigned the error names the
        // QOREncoderFactory. A raise leaves imageFactory_ empty, and a later call tries again.
        CQORPtr<IQOREncoderFactorySp> encoder = GetEncoderFactory();
        CQORPtr<IQORUtilsFactorySp> utils = GetUtilsFactory();
        imageFactory_ = CQORImageFactorySp::Create(utils, encoder);
    }
    return imageFactory_;
}

Platform::HINSTANCE CQORImageEdit::GetInstanceHandle() const { return g_LibraryContext.GetModuleInstance(); }

void CQORImageEdit::SetInstanceHandle(Platform::HINSTANCE instance) { g_LibraryContext.SetModuleInstance(instance); }

CQORPtr<IQORAdvancedImgProcSp> CQORImageEdit::GetAdvancedImgProc() {
    if (advancedImgProc_.Get() != nullptr) {
        // The pixel block may have been replaced since the last call, for instance by a load or an
        // attach.
        advancedImgProc_->AttachImage();
    } else {
        // The object keeps a plain pointer to this one's interface: no reference.
        CQORPtr<IQORImageEditSp> self = GetImageEditSp();
        // A counted link back would be a cycle, since the owner embeds this object and this object
        // holds advancedImgProc_. The plain pointer outlives the local holder because the owner
        // itself lives on.
        advancedImgProc_ = CQORAdvancedImgProcSp::CreateForImageEdit(self.Get(), 0);
    }
    return advancedImgProc_;
}

// ---- Geometry and state ------------------------------------------------------------------

void CQORImageEdit::Clear() {
    image_.Clear();
    worldRect_ = Platform::RECTD{};
}

void CQORImageEdit::SetWorldRect(const Platform::RECTD& rect) {
    worldRect_ = rect;
    // Tells ImageChanged to leave the caller's rectangle alone; Clear does not lower it.
    worldRectSet_ = 1;
}

CQORPtr<IQORRectSp> CQORImageEdit::GetPlacementRect(int x, int y, int width, int height, int imageWidth,
                                                    int imageHeight, int proportional, int alignment,
                                                    int stretchMode) {
    CQORPtr<IQORUtilsFactorySp> utils = GetUtilsFactory();
    // The rectangle holds edges, not sizes: x 10 and width 100 give a right edge of 110.
    const Platform::RECT target{x, y, WrappingAdd(x, width), WrappingAdd(y, height)};
    // Mode 3 raises both flags, and a value outside 1 to 3 raises neither.
    const int fillWidth = stretchMode == 1 || stretchMode == 3;
    const int fillHeight = stretchMode == 2 || stretchMode == 3;
    Platform::RECT placed;
    CQORImgBase::GetPlacementRect(target, imageWidth, imageHeight, alignment, proportional, fillWidth, fillHeight,
                                  placed);
    return utils->CreateRectFromStruct(placed);
}

// ---- Copies ---------------------------------------------------------------------------------

CQORPtr<IQORImageEditSp> CQORImageEdit::MakeCopy(int withImage) {
    // Raises when a factory link is missing. If CopyTo raises, the holder releases the new object
    // and the caller gets nothing.
    CQORPtr<IQORImageEditSp> copy = GetImageFactory()->CreateImageEdit();
    CopyTo(withImage, GetImageEditSp(), copy);
    return copy;
}

void CQORImageEdit::CopyTo(int withImage, IQORImageEditSp* source, IQORImageEditSp* destination) {
    if (withImage) {
        // One copy of the pixels, which the destination takes over; a block it
        // refuses is freed here.
        CGlobalHandle pixels(source->GetImageDataCopy());
        destination->AttachGlobalMemory(pixels.Get(), source->GetImageSizeInBytes(), source->GetWidth(),
                                        source->GetHeight(), source->GetBitsPerPixel());
        // Let go only once the attach has returned. Detached earlier, the block would leak when
        // the attach raises; never detached, it would be freed while the destination uses it.
        pixels.Detach();
        IQORImageEditMaskCpp* from = source->GetMask();
        IQORImageEditMaskCpp* to = destination->GetMask();
        to->FreeMasks();
        if (from->HasMask()) {
            CGlobalHandle mask(from->CopyMask());
            // A refusal comes back as 0, not as an exception: the holder then frees the block and
            // the copy goes on without this mask.
            if (to->AttachMask(mask.Get(), from->GetMaskSize())) mask.Detach();
        }
        if (from->HasMask2()) {
            // The second mask can have a size of its own, so its width and height go across before
            // the block they describe.
            to->SetMask2Width(from->GetMask2Width());
            to->SetMask2Height(from->GetMask2Height());
            CGlobalHandle mask(from->CopyMask2());
            if (to->AttachMask2(mask.Get(), from->GetMask2Size())) mask.Detach();
        }
        // The same indexes under the same palette: the same transparent entries.
        CopyPaletteTransparency(source->GetImageEditCpp()->GetImage(), destination->GetImageEditCpp()->GetImage());
    }
    // The fill flag goes before the draw mode, which may switch it off again.
    destination->SetBackColor(source->GetBackColor());
    destination->SetFillBackground(source->GetFillBackground());
    destination->SetOverlayMode(source->GetOverlayMode());
    destination->SetDrawMode(source->GetDrawMode());
    destination->SetTransparentColor(source->GetTransparentColor());
    destination->SetDpiX(source->GetDpiX());
    destination->SetDpiY(source->GetDpiY());
    destination->SetAdvancedProcessingEnabled(source->IsAdvancedProcessingEnabled());
    // Outside the withImage branch, as are the settings above, so a destination that gets no
    // pixels still gets the palette.
    source->GetPalette()->CopyPaletteTo(destination);
}

// Works in two phases. The loop turns each covering mask into a grey picture, runs shape on it and
// packs the outcome into a new block; only then are result's masks replaced. Both objects must
// already have their final size and pixels.
void CQORImageEdit::CarryTransparency(IQORImageEditSp* source, IQORImageEditSp* result, const MaskShape& shape) {
    const CQORImg& from = source->GetImageEditCpp()->GetImage();
    CQORImg& to = result->GetImageEditCpp()->GetImage();
    const int width = from.GetWidth(), height = from.GetHeight();
    const int newWidth = to.GetWidth(), newHeight = to.GetHeight();
    // Widened before multiplying: 50000 x 50000 is 2500000000, more than 32 signed bits hold.
    const int64_t pixels = static_cast<int64_t>(width) * height;
    // The new masks' size; a new mask is made only from a plane of this size.
    const int newBytes = CQORImgBase::ComputeImageSize(newWidth, newHeight, qorBpp8);
    // A second mask covers the picture when its width is 0 and it has one byte per pixel, 307200
    // for 640 x 480. One with its own size is not carried.
    const bool secondCovers = from.GetMask2() != nullptr && from.GetMask2Width() == 0 && from.GetMask2Size() == pixels;
    const BYTE* planes[2] = {from.HasMask() ? from.GetMask() : nullptr, secondCovers ? from.GetMask2() : nullptr};
    // These own the finished blocks until the result accepts them, so an exception in the loop
    // frees what was already made.
    CGlobalHandle shaped[2];
    for (int i = 0; i < 2; ++i) {
        if (planes[i] == nullptr) continue;
        CQORPtr<IQORImageEditSp> grey = source->GetImageEditCpp()->GetImageFactory()->CreateImageEdit();
        CQORImg& plane = grey->GetImageEditCpp()->GetImage();
        if (plane.Create(width, height, qorBpp8) == 0) ThrowTextException(plane.GetErrorText());
        // With a grey ramp each index is its own brightness, so an operation that works through
        // colours still treats the bytes as mask values.
        plane.GetPalette().SetGrayRamp();
        // Mask rows follow each other without padding, so row 2 of a mask 5 wide starts at byte
        // 10. The picture's own line layout is left to GetLine.
        for (int y = 0; y < height; ++y)
            memcpy(plane.GetLine(y), planes[i] + static_cast<size_t>(y) * width, static_cast<size_t>(width));
        CQORPtr<IQORImageEditSp> made = shape(grey.Get());
        const CQORImg& madePlane = made->GetImageEditCpp()->GetImage();
        // The copy below reads newHeight lines of newWidth bytes, so a smaller picture would be
        // read past its end. A negative newBytes would become a huge size in the cast.
        if (madePlane.GetWidth() != newWidth || madePlane.GetHeight() != newHeight ||
            madePlane.GetBitsPerPixel() != qorBpp8 || newBytes < 0)
            ThrowTextException("Error");
        shaped[i].Attach(Platform::GlobalAlloc(Platform::GPTR, static_cast<size_t>(newBytes)));
        if (shaped[i].Get() == nullptr) ThrowTextException("Out of memory for mask.");
        BYTE* out = static_cast<BYTE*>(shaped[i].Get());
        for (int y = 0; y < newHeight; ++y)
            memcpy(out + static_cast<size_t>(y) * newWidth, madePlane.GetLine(y), static_cast<size_t>(newWidth));
    }
    // The result changes from here on. Its old masks go even when the source has none to give.
    to.FreeMasks();
    if (shaped[0].Get() != nullptr && to.AttachMask(shaped[0].Get(), newBytes)) shaped[0].Detach();
    if (shaped[1].Get() != nullptr) {
        // Zeros mark the mask as having the picture's size, the form the test for a covering
        // second mask looks for.
        to.SetMask2Width(0);
        to.SetMask2Height(0);
        if (to.AttachMask2(shaped[1].Get(), newBytes)) shaped[1].Detach();
    }
    CopyPaletteTransparency(from, to);
    // A 1-bit result may hold the two colours the other way round (an overlay of
    // 1-bit pictures makes them min-is-white): the table goes with the entries.
    const CImgPalette& a = from.GetPalette();
    const CImgPalette& b = to.GetPalette();
    // The counts guard the reads of entries 0 and 1 below.
    if (to.GetBitsPerPixel() == qorBpp1 && a.GetCount() >= 2 && b.GetCount() >= 2) {
        const auto same = [](const RGBQUAD& x, const RGBQUAD& y) {
            return x.rgbRed == y.rgbRed && x.rgbGreen == y.rgbGreen && x.rgbBlue == y.rgbBlue;
        };
        const RGBQUAD* p = a.GetEntries();
        const RGBQUAD* q = b.GetEntries();
        // Source black, white and result white, black pass all three tests. The first one excludes
        // a palette with the same colour twice, which would match crosswise without any exchange.
        if (!same(p[0], q[0]) && same(p[0], q[1]) && same(p[1], q[0])) {
            // Entry 0 becomes 1 and 1 becomes 0. The exchange is its own inverse, so the table
            // reads the same from old to new and from new to old.
            static constexpr int kExchanged[2] = {1, 0};
            RenumberPaletteTransparency(to, kExchanged, 2);
        }
    }
    // Comes last, so nothing cached under the earlier masks or palette transparency stays in use.
    to.InvalidateCaches();
}

}  // namespace QOR
