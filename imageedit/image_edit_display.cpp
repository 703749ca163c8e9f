// CQORImageEdit: drawing the image onto device contexts through its drawer, the
// preparation every draw runs first, and picture objects of the image.

#include "foundation/text_exception.h"
#include "imageedit/image_edit.h"
#include "platform/ole_picture.h"

namespace QOR {

void CQORImageEdit::PrepareDraw() {
    // A display leaves the picture and the settings as they were: the drawer keeps
    // what it makes for them (in the transparent-colour mode a device bitmap it
    // blits around the key colour) as its own. The settings live here; the drawer
    // reads its own copy. Its cache holds pixels made for one draw mode, so a new
    // mode drops it.
    CQORImgDrawerWithAntialiasing& drawer = image_.GetDrawer();
    if (drawer.drawMode != draw_.drawMode) drawer.FreeCache();
    drawer.stretchMode = draw_.stretchMode;
    drawer.alignment = draw_.alignment;
    drawer.proportional = draw_.proportional;
    drawer.backColor = draw_.backColor;
    drawer.fillBackground = draw_.fillBackground;
    drawer.drawMode = draw_.drawMode;
    drawer.useCache = draw_.useCache;
    drawer.useDrawDib = draw_.useDrawDib;
    drawer.SetIgnoreClipping(draw_.ignoreClipping);
    drawer.SetZoom(zoom_);
}

int CQORImageEdit::DrawRegionToDC(Platform::HDC dc, int x, int y, int width, int height, int unit, int srcX,
                                  int srcY, int srcWidth, int srcHeight) {
    PrepareDraw();
    return image_.GetDrawer().DrawRegionToDC(dc, x, y, width, height, unit, srcX, srcY, srcWidth, srcHeight);
}

void CQORImageEdit::DrawToDC(Platform::HDC dc, int unit, int left, int top, int right, int bottom) {
    PrepareDraw();
    image_.GetDrawer().DrawToDC(dc, left, top, right, bottom, unit, nullptr);
}

void CQORImageEdit::DrawToDCWithView(Platform::HDC dc, int unit, int left, int top, int right, int bottom,
                                     int proportional, int alignment, int stretchMode) {
    PrepareDraw();
    image_.GetDrawer().DrawToDCWithView(dc, left, top, right, bottom, unit, proportional, alignment, stretchMode,
                                        nullptr);
}

void CQORImageEdit::DrawToDCClipped(Platform::HDC dc, int unit, int left, int top, int right, int bottom,
                                    IQORClipRegionHierarchySp* clip) {
    PrepareDraw();
    image_.GetDrawer().DrawToDC(dc, left, top, right, bottom, unit, clip);
}

void CQORImageEdit::DrawToDCWithViewClipped(Platform::HDC dc, int unit, int left, int top, int right, int bottom,
                                            int proportional, int alignment, int stretchMode,
                                            IQORClipRegionHierarchySp* clip) {
    PrepareDraw();
    image_.GetDrawer().DrawToDCWithView(dc, left, top, right, bottom, unit, proportional, alignment, stretchMode,
                                        clip);
}

void CQORImageEdit::DrawToDCEx(Platform::HDC dc, int unit, int left, int top, int right, int bottom) {
    PrepareDraw();
    image_.GetDrawer().DrawToDCEx(dc, left, top, right, bottom, unit);
}

void CQORImageEdit::DrawToDCWithViewEx(Platform::HDC dc, int left, int top, int right, int bottom, int unit,
                                       int proportional, int alignment, int stretchMode) {
    PrepareDraw();
    image_.GetDrawer().DrawToDCWithViewEx(dc, left, top, right, bottom, unit, proportional, alignment, stretchMode);
}

Platform::IPictureDisp* CQORImageEdit::GetBitmapHandle(int useKeptPicture) {
    if (!image_.IsValid()) return nullptr;
    if (useKeptPicture) {
        Platform::IPicture* kept = image_.GetPicture();
        if (kept != nullptr) return kept;
    }
    Platform::HBITMAP bitmap = nullptr;
    Platform::HDC screen = Platform::GetDC(nullptr);
    try {
        image_.CreateBitmap(screen, bitmap);
    } catch (const CTextException&) {
        bitmap = nullptr;
    }
    Platform::ReleaseDC(nullptr, screen);
    if (bitmap == nullptr) return nullptr;
    Platform::PICTDESC desc;
    desc.picType = Platform::PICTYPE_BITMAP;
    desc.bmp.hbitmap = bitmap;
    void* picture = nullptr;
    if (Platform::OleCreatePictureIndirect(&desc, Platform::IID_IPictureDisp, true, &picture) != Platform::S_OK ||
        picture == nullptr) {
        Platform::DeleteObject(bitmap);
        return nullptr;
    }
    return static_cast<Platform::IPictureDisp*>(picture);
}

}  // namespace QOR
