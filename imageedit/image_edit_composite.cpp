// The ImageProcessing aspect's canvas, contour, despeckle, labelling and composite
// operations, and the Mask aspect's operations that draw into, convert or overlay
// the mask.

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/text_exception.h"
#include "image/img_transparency.h"
#include "imageedit/image_edit.h"
#include "imageedit/overlay_mode_scope.h"
#include "objects/array_objects.h"
#include "objects/utils_factory.h"

namespace QOR {

namespace {

// Every colour byte through table, in place (nothing reports progress): the
// values of grey levels and 24-bit pixels under the one guard of value changes,
// the entries of a colour palette (never its indexes). The change is announced.
void ApplyByteTable(CQORImg& image, const BYTE (&table)[256]) {
    CImgChangeSnapshot snapshot(image);
    // With a colour palette the pixel bytes are indexes, so running them through the table would
    // select other colours; the entries are changed instead and keep their reserved byte. A grey
    // ramp takes the other branch, since there the index is the brightness.
    if (image.GetBitsPerPixel() == qorBpp8 && !image.GetPalette().IsGrayRamp()) {
        image.WritePalette([&](CImgPalette& palette) {
            RGBQUAD* entries = palette.GetEntries();
            for (int i = 0, n = palette.GetCount(); i < n; ++i)
                entries[i] = RGBQUAD{table[entries[i].rgbBlue], table[entries[i].rgbGreen], table[entries[i].rgbRed],
                                     entries[i].rgbReserved};
        });
    } else {
        CValuesChange values(image);
        BYTE* pixels = image.GetImageMemory();
        for (int i = 0, n = image.GetImageSizeInBytes(); i < n; ++i) pixels[i] = table[pixels[i]];
        values.Done();
    }
    image.InvalidateCaches();
}

// ExtendBorders' transparency: each mask's edge repeated as the pixels' is.
void CarryBorderTransparency(IQORImageEditSp* source, IQORImageEditSp* result, int border) {
    // The masks go through the same ExtendBorders as the pixels, so picture and masks grow by the
    // same border and stay aligned.
    CQORImageEdit::CarryTransparency(source, result, [border](IQORImageEditSp* grey) {
        return grey->GetImageProcessing()->ExtendBorders(border);
    });
}

}  // namespace

// ---- ImageProcessing aspect --------------------------------------------------------

void CQORImageEditImageProcessing::ResizeCanvas(int width, int height, COLORREF background, int alignment) {
    if (width < 1 || height < 1) ThrowTextException("Invalid Size!");
    // An unchanged size returns before the depth check, so a 1-bit picture passes here but throws
    // once its size really changes.
    if (width == owner_->GetWidth() && height == owner_->GetHeight()) return;
    const int bits = owner_->GetBitsPerPixel();
    if (bits != qorBpp8 && bits != qorBpp24) ThrowTextException("Requires 8bit or 24bit data!");
    // A canvas of more bytes than a picture holds is refused before anything is copied.
    if (CQORImgBase::ComputeImageSize(width, height, bits) < 0) ThrowTextException("Invalid Size!");
    // Create below replaces the owner's pixels, so the copy is the source for everything placed on
    // the new canvas.
    CQORPtr<IQORImageEditSp> copy = owner_->CreateCopy();
    // The new area takes the index nearest the background, whose palette alpha may
    // be transparent: the transparent indexes become the mask, whose new area is
    // opaque.
    CQORImg& original = copy->GetImageEditCpp()->GetImage();
    if (MaskTransparentIndexes(original)) DropPaletteTransparency(original);
    // A canvas that cannot be made leaves the picture as it was.
    if (owner_->Create(width, height, bits) == 0) ThrowTextException(owner_->GetImage().GetErrorText());
    CQORImageEdit::CopyTo(0, copy, owner_->GetImageEditSp());
    // The whole canvas is filled first and the picture laid over it afterwards, which leaves the
    // background visible just where the picture does not reach.
    owner_->GetImage().DrawRectangle(0, 0, width, height, background);
    Platform::RECT placed;
    // The canvas's corners are inclusive; the picture keeps its size.
    CQORImgBase::GetPlacementRect(Platform::RECT{0, 0, width - 1, height - 1}, copy->GetWidth(), copy->GetHeight(),
                                  alignment, 0, 0, 0, placed);
    CQORPtr<IQORImageEditSp> self = owner_->GetImageEditSp();
    {
        // The overlay has to run in mode 0 at opacity 100 whatever mode the owner was set to; the
        // block limits this setting to the one call.
        COverlayModeScope plain(self, 0);
        owner_->Overlay(copy, placed.left, placed.top, 100, 0);
    }
    // Masks get the same size and alignment as the picture, with white as the fill that makes the
    // added area opaque. ResizeCanvas works in place, so the callback returns the object it was
    // given, unlike ExtendBorders and MirrorTile, which return a new one.
    CQORImageEdit::CarryTransparency(copy, self, [&](IQORImageEditSp* grey) {
        grey->GetImageProcessing()->ResizeCanvas(width, height, 0xFFFFFF, alignment);
        return CQORPtr<IQORImageEditSp>(grey);
    });
}

void CQORImageEditImageProcessing::CreateContour(int size, const CArraySimple<unsigned char>& profile) {
    owner_->GetImage().CreateContour(size, profile);
}

// The image's operation takes the tolerance first.
void CQORImageEditImageProcessing::Despeckle(int speckleSize, int tolerance) {
    owner_->GetImage().Despeckle(tolerance, speckleSize);
}

CQORPtr<IQORArrayDoubleSp> CQORImageEditImageProcessing::LabelRegions(int unused, int tolerance) {
    std::vector<double> features;
    owner_->GetImage().LabelRegions(unused, tolerance, features);
    CArraySimple<double> values(static_cast<int>(features.size()), 1);
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!features.empty()) memcpy(values.GetData(), features.data(), features.size() * sizeof(double));
    return owner_->GetUtilsFactory()->CreateArrayDoubleFrom(values);
}

// Builds a tile of twice the width and height whose quarters mirror each other, so that copies
// laid side by side meet in matching pixels. Rows AB, CD become ABBA, CDDC, CDDC, ABBA. The
// owner's image is left unchanged because the flips are done on a copy.
CQORPtr<IQORImageEditSp> CQORImageEditImageProcessing::MirrorTile() {
    const int width = owner_->GetWidth(), height = owner_->GetHeight();
    if (width < 1 || height < 1) ThrowTextException("No imagedata!");
    // Twice a side may pass what an int counts; a tile that cannot be made is
    // refused with the creation's words before anything is copied.
    if (2 * int64_t{width} > INT32_MAX || 2 * int64_t{height} > INT32_MAX) ThrowTextException("Invalid Size!");
    CQORPtr<IQORImageEditSp> tile = owner_->GetImageFactory()->CreateImageEdit();
    if (tile->Create(2 * width, 2 * height, owner_->GetBitsPerPixel()) == 0)
        ThrowTextException(tile->GetImageEditCpp()->GetImage().GetErrorText());
    CQORPtr<IQORImageEditSp> self = owner_->GetImageEditSp();
    CQORImageEdit::CopyTo(0, self, tile);
    CQORPtr<IQORImageEditSp> copy = owner_->CreateCopy();
    {
        COverlayModeScope plain(tile, 0);
        IQORImageEditImageProcessingCpp* flips = copy->GetImageProcessing();
        tile->Overlay(copy, 0, 0, 100, 0);
        // The flips add up on the one copy, so their order is tied to the positions: flipped
        // sideways for top right, then also upside down for bottom right. The second horizontal
        // flip cancels the first and leaves the upside-down picture for bottom left.
        flips->FlipHorizontal();
        tile->Overlay(copy, width, 0, 100, 0);
        flips->FlipVertical();
        tile->Overlay(copy, width, height, 100, 0);
        flips->FlipHorizontal();
        tile->Overlay(copy, 0, height, 100, 0);
    }
    CQORImageEdit::CarryTransparency(self, tile, [](IQORImageEditSp* grey) {
        return grey->GetImageProcessing()->MirrorTile();
    });
    return tile;
}

// Returns a new image with the edge pixels repeated outwards on all four sides. A 4 x 3 picture
// with border 2 becomes 8 x 7: the picture fills columns 2 to 5 and rows 2 to 4, then the side
// columns are filled, then the rows above and below.
CQORPtr<IQORImageEditSp> CQORImageEditImageProcessing::ExtendBorders(int border) {
    const int width = owner_->GetWidth(), height = owner_->GetHeight();
    if (width < 1 || height < 1) ThrowTextException("No imagedata!");
    if (border < 0) ThrowTextException("Invalid border size!");
    // Computed in 64 bits because twice the border plus a side can pass the int range before the
    // check below sees it.
    const int64_t newWidth = int64_t(width) + 2 * int64_t(border), newHeight = int64_t(height) + 2 * int64_t(border);
    if (newWidth > INT32_MAX || newHeight > INT32_MAX) ThrowTextException("Invalid border size!");
    const int w = static_cast<int>(newWidth), h = static_cast<int>(newHeight);
    CQORPtr<IQORImageEditSp> result = owner_->GetImageFactory()->CreateImageEdit();
    CQORPtr<IQORImageEditSp> self = owner_->GetImageEditSp();
    result->CreateLike(self, w, h, owner_->GetBitsPerPixel());
    // The dimensions are compared because the result of CreateLike is not tested: a result of
    // another size counts as a failed creation.
    if (result->GetWidth() != w || result->GetHeight() != h) ThrowTextException("Invalid border size!");
    COverlayModeScope plain(result, 0);
    result->Overlay(self, border, border, 100, 0);
    // Without a border there are no strips to repeat, so the plain copy is finished once its
    // transparency is carried over.
    if (border == 0) {
        CarryBorderTransparency(self, result, border);
        return result;
    }
    // Crop rectangles include both corners, so equal left and right values select a strip one
    // pixel wide.
    CQORPtr<IQORImageEditSp> left = CropRectToImage(Platform::RECT{0, 0, 0, height - 1});
    CQORPtr<IQORImageEditSp> right = CropRectToImage(Platform::RECT{width - 1, 0, width - 1, height - 1});
    for (int i = 0; i < border; ++i) {
        result->Overlay(left, i, border, 100, 0);
        result->Overlay(right, w - 1 - i, border, 100, 0);
    }
    IQORImageEditImageProcessingCpp* parts = result->GetImageProcessing();
    // Cropped from the result, not from the source, and after the side loops: these rows already
    // span the full width, so repeating them fills the corners with the picture's corner pixels.
    // In the 8 x 7 example they are rows 2 and 4. Taken earlier, they would lack the side columns.
    CQORPtr<IQORImageEditSp> top = parts->CropRectToImage(Platform::RECT{0, border, w - 1, border});
    CQORPtr<IQORImageEditSp> bottom = parts->CropRectToImage(Platform::RECT{0, h - border - 1, w - 1, h - border - 1});
    for (int i = 0; i < border; ++i) {
        result->Overlay(top, 0, i, 100, 0);
        result->Overlay(bottom, 0, h - 1 - i, 100, 0);
    }
    CarryBorderTransparency(self, result, border);
    return result;
}

// Scales the colour values towards black by a percentage, through a table of 256 results. At 50
// percent 200 becomes 100 and 255 becomes 127, the fraction being cut; at 150 percent 200 would
// reach 300 and is held at 255. A 1-bit picture is left as it is without an exception.
void CQORImageEditImageProcessing::ApplyTransparency(double percent) {
    const int bits = owner_->GetBitsPerPixel();
    if (bits == qorBpp1) return;
    if (bits != qorBpp8 && bits != qorBpp24)
        ThrowTextException("Invalid color depth! ApplyTransparency requires 8 or 24bit color depth.");
    BYTE table[256];
    for (int i = 0; i < 256; ++i) {
        // NaN gives 0, as no percentage does.
        const double v = i * percent / 100;
        // The limits are tested on the double, so a huge percentage is clamped before the cast to
        // int could go out of range.
        table[i] = static_cast<BYTE>(v >= 255 ? 255 : v > 0 ? static_cast<int>(v) : 0);
    }
    if (owner_->HasImage()) ApplyByteTable(owner_->GetImage(), table);
}

// ---- Mask aspect -------------------------------------------------------------------

int CQORImageEditMask::CreateMask(int value) {
    if (!owner_->HasImage()) return 0;
    CQORPtr<IQORImageEditSp> plane = owner_->GetImageFactory()->CreateImageEdit();
    const int width = owner_->GetWidth(), height = owner_->GetHeight();
    if (plane->Create(width, height, qorBpp8) == 0) ThrowTextException(plane->GetImageEditCpp()->GetImage().GetErrorText());
    plane->GetImageEditCpp()->GetImage().DrawRectangle(0, 0, width, height, static_cast<COLORREF>(value));
    // Read before the memory is detached, while the plane still owns the pixels being measured.
    const int size = plane->GetImageSizeInBytes();
    CGlobalHandle block(plane->DetachImageMemory());
    const int result = AttachMask(block.Get(), size);
    // A non-zero result means the mask has taken over the block, so the guard must let go of it.
    // On 0, or if AttachMask throws, the block stays with the guard.
    if (result != 0) block.Detach();
    return result;
}

// Adapts the passed image to the owner's size and to 8 bits, then attaches a copy of its pixels as
// the mask. The conversion and the resizing change the caller's own object, and they remain even
// if a later step fails.
int CQORImageEditMask::SetMaskFromImage(IQORImageEditSp* image) {
    if (image == nullptr) ThrowTextException("Invalid Parameter!");
    if (image->GetBitsPerPixel() == qorBpp1) image->GetColor()->ConvertToGray8();
    if (image->GetBitsPerPixel() != qorBpp8) ThrowTextException("Invalid mask colordepth!");
    if (image->GetWidth() != owner_->GetWidth() || image->GetHeight() != owner_->GetHeight())
        image->GetImageProcessing()->Resize(owner_->GetWidth(), owner_->GetHeight(), 0);
    // The mask gets a copy of the pixel block, so the caller's image keeps its own pixels.
    CGlobalHandle block(image->GetImageDataCopy());
    const int result = AttachMask(block.Get(), image->GetImageSizeInBytes());
    if (result != 0) block.Detach();
    return result;
}

void CQORImageEditMask::OverlayMask(IQORImageEditSp* image, int x, int y, double opacity) {
    if (image == nullptr) ThrowTextException("Invalid Parameter!");
    // Without a mask the call ends quietly, before the overlay image's depth is examined.
    if (GetMaskSize() <= 0) return;
    if (image->GetBitsPerPixel() != qorBpp8) ThrowTextException("Invalid overlay mask image colordepth!");
    // The mask itself, borrowed as the pixels of a temporary object, so the
    // overlay changes its bytes in place.
    CQORPtr<IQORImageEditSp> plane = owner_->GetImageFactory()->CreateImageEdit();
    CQORImg& planeImage = plane->GetImageEditCpp()->GetImage();
    // The plane must not free this memory, which still belongs to the mask. Width and height are
    // the owner's because the mask holds one byte for each of its pixels.
    if (planeImage.AttachNoFree(Platform::GlobalHandle(GetMask()), GetMaskSize(), owner_->GetWidth(),
                                owner_->GetHeight(), qorBpp8) == 0)
        ThrowTextException(planeImage.GetErrorText());
    // Overlay mode 1, the averaging blend.
    plane->SetOverlayMode(1);
    plane->Overlay(image, x, y, opacity, 0);
}

int CQORImageEditMask::InvertMask() {
    BYTE* mask = GetMask();
    if (mask == nullptr || GetMaskSize() <= 0) return 0;
    // Swaps opaque and transparent in place: 0 becomes 255, 255 becomes 0 and 100 becomes 155. A
    // second call restores the former mask.
    for (int i = 0, n = GetMaskSize(); i < n; ++i) mask[i] = static_cast<BYTE>(255 - mask[i]);
    // The bytes were changed through a raw pointer, so the image has to be told that what it
    // cached is out of date.
    owner_->GetImage().InvalidateCaches();
    return 1;
}

int CQORImageEditMask::CreateMaskFromTransparentColor(COLORREF color) {
    const int bits = owner_->GetBitsPerPixel();
    if (bits != qorBpp1 && bits != qorBpp8 && bits != qorBpp24)
        ThrowTextException(
            "Invalid color depth! CreateMaskFromTransparentColor requires 1, 8 or 24bit color depth.");
    // The pixels are overwritten with mask values below, so this is done on a copy and the owner's
    // picture keeps its colours.
    CQORPtr<IQORImageEditSp> copy = owner_->CreateCopy();
    CQORImg& image = copy->GetImageEditCpp()->GetImage();
    if (!image.IsValid()) return 0;
    {
        // The inner block ends the snapshot's life before ConvertToGray8 changes the image again.
        CImgChangeSnapshot snapshot(image);
        BYTE* pixels = image.GetImageMemory();
        const int count = image.GetWidth() * image.GetHeight();
        if (bits == qorBpp24) {
            // The colour white, every other pixel black.
            const BYTE r = static_cast<BYTE>(color), g = static_cast<BYTE>(color >> 8),
                       b = static_cast<BYTE>(color >> 16);
            for (int i = 0; i < count; ++i, pixels += 3) {
                const BYTE v = pixels[0] == r && pixels[1] == g && pixels[2] == b ? 255 : 0;
                pixels[0] = pixels[1] = pixels[2] = v;
            }
        } else if (bits == qorBpp8) {
            // For 8-bit pictures the low byte of the argument is compared with the palette index,
            // not with the colour behind it: a value of 5 marks the pixels that hold index 5.
            const BYTE key = static_cast<BYTE>(color);
            for (int i = 0; i < count; ++i) pixels[i] = pixels[i] == key ? 255 : 0;
            // The values are the mask itself: read as grey, whatever colours the
            // palette gave indexes 0 and 255.
            image.GetPalette().SetGrayRamp();
        }
    }
    // Brings the 1-bit and 24-bit cases to the one byte per pixel that a mask needs; size and
    // memory must be taken after this step.
    image.ConvertToGray8();
    const int size = copy->GetImageSizeInBytes();
    CGlobalHandle block(copy->DetachImageMemory());
    const int result = AttachMask(block.Get(), size);
    if (result != 0) block.Detach();
    return result;
}

// Runs the ImageProcessing version on the owner's picture and reports 1 whenever that returns,
// which includes the 1-bit case where nothing changes. An unsupported depth leaves by exception
// instead.
int CQORImageEditMask::ApplyTransparency(double percent) {
    owner_->GetImageProcessing()->ApplyTransparency(percent);
    return 1;
}

}  // namespace QOR
