#pragma once
// CQORImgDrawerWithAntialiasing: the drawer every image container embeds. It adds
// the anti-aliased draw modes to CQORImgDrawer: the visible part of the image is
// resampled to the destination size through the anti-aliased drawing layer
// (Cairo's filters) and drawn unscaled. Mode 4 resamples smoothly (bilinear);
// modes 1 and 3 weight every source pixel a target pixel covers, so edges come
// out anti-aliased; mode 3 on grey pictures keeps thin dark lines by combining
// that result with the bilinear one (AND of the grey levels). Mode 2 draws
// nothing. Images of a depth the drawer cannot draw (other than 1, 8, 24, and 32
// for alpha blending) are drawn from a converted copy; the image itself is never
// changed by drawing.

#include <memory>

#include "image/img_drawer.h"

namespace QOR {

// The work images of the anti-aliased drawing; they hold pixels only during one
// draw, except the grey version of a 1-bit image, kept until the cache is freed.
class CAntialiasRenderer {
public:
    CAntialiasRenderer();
    ~CAntialiasRenderer();
    CAntialiasRenderer(const CAntialiasRenderer&) = delete;
    CAntialiasRenderer& operator=(const CAntialiasRenderer&) = delete;

    // Makes the work images once; true when they exist.
    bool Init();
    // The clipped source rectangle of image into the destination rectangle with
    // mode 1, 3 or 4. False (draw plainly instead) for extents below 3 pixels or
    // when the work images cannot be made; true otherwise, also after an error,
    // which is shown in a framed box in the destination rectangle.
    bool Render(CQORImg& image, HDC dc, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh, int reserved,
                int mode);
    // The inclusive rectangle {sx, sy, sx + sw - 1, sy + sh - 1} of image becomes
    // the crop, with the image's palette.
    void CropSource(CQORImgBase& image, int sx, int sy, int sw, int sh);
    // Clears the crop, the scaled and the filtered image (the grey source stays).
    void ClearWorkImages();
    // A red frame filled in pale yellow with text at its top-left corner.
    static void DrawErrorBox(HDC dc, const RECT& rect, const char* text);

    CQORImg* GetGreySource() const { return greySource_.get(); }

private:
    int initialised_ = 0;
    std::unique_ptr<CQORImg> greySource_;
    std::unique_ptr<CQORImg> crop_;
    std::unique_ptr<CQORImg> scaled_;
    std::unique_ptr<CQORImg> filtered_;
};

// More than 14 bits per pixel: anti-aliased drawing is worth it.
bool IsTrueColorDevice(HDC dc);

class CQORImgDrawerWithAntialiasing : public CQORImgDrawer {
public:
    explicit CQORImgDrawerWithAntialiasing(CQORImg* image);
    ~CQORImgDrawerWithAntialiasing();

    // The base's cache, the grey source and the converted copy.
    int FreeCache() override;
    void Draw(HDC dc, int destX, int destY, int destWidth, int destHeight, int srcX, int srcY, int srcWidth,
              int srcHeight, int reserved) override;
    // The base's cache and the grey source's own draw cache.
    double GetCacheMemoryMB() override;
    int RefreshCache(int a, int b) override;

private:
    void ClearOwnCaches();

    CAntialiasRenderer renderer_;
    // A copy of the image at a depth the drawer draws, made when the image has
    // another; kept until the cache is freed. convertedWithAlpha_: 32 bits kept.
    std::unique_ptr<CQORImg> converted_;
    bool convertedWithAlpha_ = false;
};

}  // namespace QOR
