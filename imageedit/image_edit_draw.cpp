// The Draw aspect: pixels by position and by cursor, rectangles and lines.

#include "imageedit/image_edit_draw.h"

#include "imageedit/image_edit.h"

namespace QOR {

namespace {

// Bytes per pixel of the depths the pixel operations serve: 3 for 24 bits, 1 for
// 8-bit palette and grey images, 0 for every other depth.
int PixelBytes(const CQORImg& image) {
    switch (image.GetBitsPerPixel()) {
        case qorBpp24: return 3;
        case qorBpp8:
        case qorBpp8Gray: return 1;
        // Callers ask for 3 or 1 bytes, so a depth answered with 0 here matches neither and is
        // turned away by IsPixel and IsCursor.
        default: return 0;
    }
}

}  // namespace

bool CQORImageEditDraw::IsPixel(int x, int y, int bytesPerPixel) const {
    const CQORImg& image = owner_->GetImage();
    return image.IsValid() && PixelBytes(image) == bytesPerPixel && x >= 0 && y >= 0 && x < image.GetWidth() &&
           y < image.GetHeight();
}

bool CQORImageEditDraw::IsCursor(BYTE* const* cursor, int bytes) const {
    const CQORImg& image = owner_->GetImage();
    // The null tests come first because *cursor is read next; the depth test keeps a 3-byte access
    // off 8-bit pixels and the reverse.
    if (cursor == nullptr || *cursor == nullptr || !image.IsValid() || PixelBytes(image) != bytes) return false;
    const BYTE* begin = static_cast<const BYTE*>(image.GetImageMemory());
    // The bounds are those of the whole block, not of a row, so finding the row ends is left to
    // the caller.
    const BYTE* end = begin + image.GetImageSizeInBytes();
    // Compared as addresses so that a pointer outside the block is never formed
    // into a comparison of unrelated objects.
    const uintptr_t at = reinterpret_cast<uintptr_t>(*cursor);
    // The whole pixel must fit: in a 12-byte block a 3-byte cursor at offset 9 passes (9 + 3 =
    // 12), one at offset 10 does not.
    return at >= reinterpret_cast<uintptr_t>(begin) && at + static_cast<uintptr_t>(bytes) <= reinterpret_cast<uintptr_t>(end);
}

COLORREF CQORImageEditDraw::GetPixelRGB(int x, int y) {
    // The 0 for a refused position is also the value of a black pixel, so a caller can't tell them
    // apart by the result.
    return IsPixel(x, y, 3) ? owner_->GetImage().GetPixelRGB(x, y) : 0;
}

void CQORImageEditDraw::SetPixelRGB(int x, int y, COLORREF color) {
    if (IsPixel(x, y, 3)) owner_->GetImage().DrawPixel(x, y, color);
}

COLORREF CQORImageEditDraw::PeekRGB(BYTE** cursor) {
    if (!IsCursor(cursor, 3)) return 0;
    const BYTE* p = *cursor;
    // Bytes 0x10, 0x20, 0x30 give 0x302010.
    return static_cast<COLORREF>(p[0]) | (static_cast<COLORREF>(p[1]) << 8) | (static_cast<COLORREF>(p[2]) << 16);
}

void CQORImageEditDraw::PokeRGB(BYTE** cursor, COLORREF color) {
    if (!IsCursor(cursor, 3)) return;
    BYTE* p = *cursor;
    // The top byte of color is dropped.
    p[0] = static_cast<BYTE>(color & 0xFF);
    p[1] = static_cast<BYTE>((color >> 8) & 0xFF);
    p[2] = static_cast<BYTE>((color >> 16) & 0xFF);
    *cursor = p + 3;
}

int CQORImageEditDraw::GetPixelIndex(int x, int y) {
    return IsPixel(x, y, 1) ? owner_->GetImage().GetPixelIndex(x, y) : 0;
}

void CQORImageEditDraw::SetPixelIndex(int x, int y, int value) {
    // The mask wraps values: 256 writes 0 and -1 writes 255.
    if (IsPixel(x, y, 1)) owner_->GetImage().SetPixelIndex(x, y, static_cast<unsigned char>(value & 0xFF));
}

int CQORImageEditDraw::PeekIndex(BYTE** cursor) { return IsCursor(cursor, 1) ? **cursor : 0; }

void CQORImageEditDraw::PokeIndex(BYTE** cursor, int value) {
    if (!IsCursor(cursor, 1)) return;
    **cursor = static_cast<BYTE>(value & 0xFF);
    // After the block's last byte the cursor stands at its end, where IsCursor refuses the next
    // call.
    ++*cursor;
}

void CQORImageEditDraw::DrawRectangle(int x, int y, int width, int height, COLORREF color) {
    // Nothing is checked or caught here, so an exception from the image reaches the caller.
    owner_->GetImage().DrawRectangle(x, y, width, height, color);
}

int CQORImageEditDraw::DrawLine(int x1, int y1, int x2, int y2, COLORREF color) {
    CQORImg& image = owner_->GetImage();
    if (!image.IsValid()) return 0;
    image.DrawLine(x1, y1, x2, y2, color);
    // 1 is returned even if clipping left nothing of the line.
    return 1;
}

}  // namespace QOR
