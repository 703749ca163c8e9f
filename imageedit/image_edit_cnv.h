#pragma once
// The Cnv aspect of an image-editing object: sizes between HIMETRIC (2540 to the
// inch) or twips (1440 to the inch) and pixels, at a device's resolution (a null
// device context is the screen) or at the image's own; and points and rectangles
// between image pixels (y down from the top row) and the view coordinates of the
// owner's world rectangle (y up). A plain interface that lives inside its owner.

#include "platform/drawing/gdi.h"
#include "platform/rect.h"

namespace QOR {

class CQORImageEdit;

class IQORImageEditCnvCpp {
public:
    virtual Platform::SIZE HimetricToPixels(Platform::HDC dc, Platform::SIZE size) = 0;  // 0
    virtual Platform::SIZE HimetricToImagePixels(Platform::SIZE size) = 0;               // 1
    virtual Platform::SIZE PixelsToHimetric(Platform::HDC dc, Platform::SIZE size) = 0;  // 2
    virtual Platform::SIZE ImagePixelsToHimetric(Platform::SIZE size) = 0;               // 3
    virtual Platform::SIZE TwipsToPixels(Platform::HDC dc, Platform::SIZE size) = 0;     // 4
    virtual Platform::SIZE TwipsToImagePixels(Platform::SIZE size) = 0;                  // 5
    virtual Platform::SIZE PixelsToTwips(Platform::HDC dc, Platform::SIZE size) = 0;     // 6
    virtual Platform::SIZE ImagePixelsToTwips(Platform::SIZE size) = 0;                  // 7
    // Both corners converted, then ordered so that left <= right and bottom <= top.
    virtual Platform::RECTD ImageRectToView(Platform::RECT rect) = 0;                    // 8
    // "No imagedata!" for an image without width or height.
    virtual Platform::POINTD ImagePointToView(Platform::POINT point) = 0;                // 9
    // Both corners converted, then ordered so that left <= right and top <= bottom.
    virtual Platform::RECT ViewRectToImage(Platform::RECTD rect) = 0;                    // 10
    // "No imagedata!" for an image without width or height; "Invalid Parameter!"
    // for a world rectangle without width or height, or a point whose pixel lies
    // beyond what an int counts.
    virtual Platform::POINT ViewPointToImage(Platform::POINTD point) = 0;                // 11

protected:
    ~IQORImageEditCnvCpp() = default;
};

class CQORImageEditCnv : public IQORImageEditCnvCpp {
public:
    explicit CQORImageEditCnv(CQORImageEdit* owner) : owner_(owner) {}
    CQORImageEditCnv(const CQORImageEditCnv&) = delete;
    CQORImageEditCnv& operator=(const CQORImageEditCnv&) = delete;

    Platform::SIZE HimetricToPixels(Platform::HDC dc, Platform::SIZE size) override;
    Platform::SIZE HimetricToImagePixels(Platform::SIZE size) override;
    Platform::SIZE PixelsToHimetric(Platform::HDC dc, Platform::SIZE size) override;
    Platform::SIZE ImagePixelsToHimetric(Platform::SIZE size) override;
    Platform::SIZE TwipsToPixels(Platform::HDC dc, Platform::SIZE size) override;
    Platform::SIZE TwipsToImagePixels(Platform::SIZE size) override;
    Platform::SIZE PixelsToTwips(Platform::HDC dc, Platform::SIZE size) override;
    Platform::SIZE ImagePixelsToTwips(Platform::SIZE size) override;
    Platform::RECTD ImageRectToView(Platform::RECT rect) override;
    Platform::POINTD ImagePointToView(Platform::POINT point) override;
    Platform::RECT ViewRectToImage(Platform::RECTD rect) override;
    Platform::POINT ViewPointToImage(Platform::POINTD point) override;

private:
    CQORImageEdit* owner_;
};

}  // namespace QOR
