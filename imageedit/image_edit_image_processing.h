#pragma once
// The ImageProcessing aspect of an image-editing object: resizing, rotation,
// cropping and flips of the owner's image. A plain interface that lives inside its
// owner. Resize, Rotate, Invert and the flips take the advanced processing library
// only while the owner's availability flag is set; otherwise the image's own
// kernels run. The geometry moves the masks with the pixels on both roads; the
// value calls keep each pixel's alpha, transparency stored in the values made the
// mask first (docs/api.md, "Transparency, call by call"). Rectangles have
// inclusive corners.

#include "foundation/array_simple.h"
#include "foundation/qor_ptr.h"
#include "platform/global_memory.h"
#include "platform/rect.h"

namespace QOR {

class CQORImageEdit;
class IQORImageEditSp;
class IQORArrayDoubleSp;

class IQORImageEditImageProcessingCpp {
public:
    // Nothing at the current size; smooth: bilinear (24 bits), palette-aware (8
    // bits); the image's own resize says "Error resizing Image! Invalid Size!" for
    // a size it cannot make, "Error resizing Image! " + the kernel's text.
    virtual void Resize(int width, int height, int smooth) = 0;                          // 0
    // A canvas of the new size (8 or 24 bits: "Requires 8bit or 24bit data!") filled
    // with background, the picture placed on it by alignment (0..8: / 3 the
    // column, % 3 the row) without scaling and cut where it does not fit. A width
    // or height below 1 throws "Invalid Size!", a canvas that cannot be made the
    // creation's text ("Invalid Size!" past 2 GB, "Can't allocate image ...");
    // the picture is then unchanged. The masks (and a palette picture's transparent
    // entries, made its mask first, their table dropped) are placed with the
    // picture; the new area is opaque.
    virtual void ResizeCanvas(int width, int height, COLORREF background, int alignment) = 0;  // 1
    // Resamples to a new resolution: size x new / current, truncated (both values
    // at least 2 before and after, the result at least 1 x 1).
    virtual void ResizeToDpi(int dpiX, int dpiY) = 0;                                    // 2
    virtual void Rotate(double angle) = 0;                                               // 3
    virtual void RotateKeepingDpi(double angle) = 0;                                     // 4
    // Crops in place to the rectangle clipped to the image, written back.
    virtual void Crop(int* left, int* top, int* right, int* bottom) = 0;                 // 5
    virtual Platform::RECT CropRect(const Platform::RECT& rect) = 0;                     // 6
    // The clipped rectangle copied into a new global block (the caller's); the image
    // is unchanged.
    virtual void CopyToMemory(int* left, int* top, int* right, int* bottom, Platform::HGLOBAL* memory,
                              int* size) = 0;                                            // 7
    virtual Platform::RECT CopyRectToMemory(const Platform::RECT& rect, Platform::HGLOBAL* memory,
                                            int* size) = 0;                              // 8
    // A new image-editing object with the owner's display settings and palette and
    // the clipped rectangle as its image, with the masks cut as Crop cuts them and
    // the palette transparency.
    virtual CQORPtr<IQORImageEditSp> CropToImage(int left, int top, int right, int bottom) = 0;  // 9
    virtual CQORPtr<IQORImageEditSp> CropRectToImage(const Platform::RECT& rect) = 0;    // 10
    virtual void FlipHorizontal() = 0;                                                   // 11
    virtual void FlipVertical() = 0;                                                     // 12
    // Both in percent; the image's AdjustBrightnessContrast.
    virtual void AdjustBrightnessContrast(double brightness, double contrast) = 0;       // 13
    // Through the advanced library while the availability flag is set (a palette
    // of colours the image's own way: its colours are inverted, the indexes stay).
    virtual void Invert() = 0;                                                           // 14
    virtual void CreateContour(int size, const CArraySimple<unsigned char>& profile) = 0;  // 15
    // "Invalid lookuptable size! 256 entries expected." for another count.
    virtual void ApplyLookUpTable(const CArraySimple<unsigned char>& table) = 0;         // 16
    // Clip percentages at the dark and the bright end.
    virtual void StretchHistogram(double low, double high) = 0;                          // 17
    virtual void AutoLevels(double low, double high) = 0;                                // 18
    virtual void AdaptiveThreshold(int windowWidth, int windowHeight, int offset) = 0;   // 19
    virtual void Despeckle(int speckleSize, int tolerance) = 0;                          // 20
    // Eight doubles per region (label, area, border pixels, value, minX, minY, maxX,
    // maxY) as a double array object of the utilities factory.
    virtual CQORPtr<IQORArrayDoubleSp> LabelRegions(int unused, int tolerance) = 0;      // 21
    // New objects; the owner's image stays. MirrorTile: twice the size, the picture
    // and its three mirror images. ExtendBorders: border pixels on every side
    // repeating the edge ("No imagedata!" without pixels, "Invalid border size!"
    // below 0). Both carry the transparency: the masks tiled or bordered as the
    // pixels are, the palette transparency copied. MirrorTile refuses a tile it
    // cannot make with the creation's words ("Invalid Size!" past an int).
    virtual CQORPtr<IQORImageEditSp> MirrorTile() = 0;                                   // 22
    virtual CQORPtr<IQORImageEditSp> ExtendBorders(int border) = 0;                      // 23
    // Every colour byte of an 8- or 24-bit image scaled by percent / 100 (clamped
    // to 255): grey levels and 24-bit samples, a palette of colours' entries (the
    // indexes stay); each pixel keeps its alpha. 1-bit images stay; others
    // "Invalid color depth! ApplyTransparency requires 8 or 24bit color depth.".
    virtual void ApplyTransparency(double percent) = 0;                                  // 24

protected:
    ~IQORImageEditImageProcessingCpp() = default;
};

class CQORImageEditImageProcessing : public IQORImageEditImageProcessingCpp {
public:
    explicit CQORImageEditImageProcessing(CQORImageEdit* owner) : owner_(owner) {}
    CQORImageEditImageProcessing(const CQORImageEditImageProcessing&) = delete;
    CQORImageEditImageProcessing& operator=(const CQORImageEditImageProcessing&) = delete;

    void Resize(int width, int height, int smooth) override;
    void ResizeToDpi(int dpiX, int dpiY) override;
    void Rotate(double angle) override;
    void RotateKeepingDpi(double angle) override;
    void Crop(int* left, int* top, int* right, int* bottom) override;
    Platform::RECT CropRect(const Platform::RECT& rect) override;
    void CopyToMemory(int* left, int* top, int* right, int* bottom, Platform::HGLOBAL* memory, int* size) override;
    Platform::RECT CopyRectToMemory(const Platform::RECT& rect, Platform::HGLOBAL* memory, int* size) override;
    CQORPtr<IQORImageEditSp> CropToImage(int left, int top, int right, int bottom) override;
    CQORPtr<IQORImageEditSp> CropRectToImage(const Platform::RECT& rect) override;
    void FlipHorizontal() override;
    void FlipVertical() override;
    void AdjustBrightnessContrast(double brightness, double contrast) override;
    void Invert() override;
    void ApplyLookUpTable(const CArraySimple<unsigned char>& table) override;
    void StretchHistogram(double low, double high) override;
    void AutoLevels(double low, double high) override;
    void AdaptiveThreshold(int windowWidth, int windowHeight, int offset) override;
    void ResizeCanvas(int width, int height, COLORREF background, int alignment) override;
    void CreateContour(int size, const CArraySimple<unsigned char>& profile) override;
    void Despeckle(int speckleSize, int tolerance) override;
    CQORPtr<IQORArrayDoubleSp> LabelRegions(int unused, int tolerance) override;
    CQORPtr<IQORImageEditSp> MirrorTile() override;
    CQORPtr<IQORImageEditSp> ExtendBorders(int border) override;
    void ApplyTransparency(double percent) override;

private:
    // An 8-bit image whose palette is not the grey ramp: the advanced library
    // cannot take it, so the image's own operation runs whatever the flag says.
    bool IsColorPaletteImage() const;
    // A picture with a mask in a layout the image's own Rotate (8, 24 bits) or
    // flips (oneBitToo: 1 bit as well) take: they run whatever the flag says, as
    // they turn and mirror the masks with the pixels.
    bool TurnsMasksBuiltIn(bool oneBitToo) const;

    CQORImageEdit* owner_;
};

}  // namespace QOR
