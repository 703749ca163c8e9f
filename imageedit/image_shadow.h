#pragma once
// The drop shadow of an object image that comes with an 8-bit mask (255 object,
// 0 background). The mask is moved by an angle and a distance, its edge shaped by
// a contour profile over a band of pixels, noise is added, and the object is put
// over a background with the shadow under it (GetComposite) or with the shadow
// inside it (GetComposite2). Every image is an image-editing object and all pixel
// work runs through their operations; the contour band needs the advanced image
// processing library (its 5 x 5 Gaussian), whose absence raises its "Can't find
// dll" error from the getters that compute.

#include <random>
#include <vector>

#include "foundation/qor_ptr.h"
#include "objects/image_edit_interface.h"
#include "raster/shadow_contour.h"

namespace QOR {

// Moves an image by a polar offset onto another of the same depth.
class CImageMover {
public:
    virtual ~CImageMover() = default;
    // source laid over target at (trunc(-cos(angle) x distance), trunc(sin(angle)
    // x distance)): angle 0 moves to the left, 90 down.
    void Move(IQORImageEditSp* target, IQORImageEditSp* source, int angle, int distance);
};

class CMaskCreator {
public:
    virtual ~CMaskCreator() = default;
    // A new mask: a copy for distance <= 0, else the mask moved onto a new 8-bit
    // image of its size filled with the fill value (0).
    CQORPtr<IQORImageEditSp> CreateMovedMask(IQORImageEditSp* mask, int angle, int distance);

private:
    int fillValue_ = 0;
};

class CShadowEffects {
public:
    CShadowEffects() : random_(1) {}
    virtual ~CShadowEffects() = default;

    // A copy of the mask whose edge band of size pixels takes the contour's values
    // (spread: percent of the band that stays 255, limited to 0..100), softened by
    // the advanced library's Gaussian. "Invalid Parameter!" for a contour without
    // entries.
    CQORPtr<IQORImageEditSp> ApplyContour(IQORImageEditSp* mask, int size, double spread,
                                          const CBaseContour& contour);
    // noise <= 0: the mask itself. Otherwise a copy in which every non-zero value
    // whose draw is odd becomes |value - trunc(noise / 100 x a draw 0..255)|, the
    // noise limited to 100. The draws come from this object's generator.
    CQORPtr<IQORImageEditSp> ApplyNoise(IQORImageEditSp* mask, int noise);
    // The advanced library's filter 25 from a copy of the image into the image.
    IQORImageEditSp* ApplyAdvancedFilter(IQORImageEditSp* image);
    // The band table ApplyContour lays around the mask, entry d for the pixels d
    // from its edge: size entries (1 to 254), the first trunc(size x spread / 100)
    // 255, the next trunc(size x (100 - spread) / 100) the contour's table
    // resampled to them, and the last the contour's last value at any spread.
    // "Invalid Parameter!" for another size or a contour without entries.
    static std::vector<BYTE> BandTable(int size, double spread, const CBaseContour& contour);

    // The result; without one a new image from the image factory ("This
    // ShadowEffects object requires the QORImageFactory!" without a factory).
    CQORPtr<IQORImageEditSp> GetResult();
    void SetResult(IQORImageEditSp* result) { result_ = result; }
    CQORPtr<IQORImageFactorySp> GetImageFactory() { return imageFactory_; }
    void SetImageFactory(IQORImageFactorySp* factory) { imageFactory_ = factory; }

    // The noise draws start again from seed; the same seed gives the same noise.
    void SetNoiseSeed(unsigned seed) { random_.seed(seed); }

private:
    CQORPtr<IQORImageEditSp> result_;
    CQORPtr<IQORImageFactorySp> imageFactory_;
    std::minstd_rand random_;
};

class CImageShadow {
public:
    // "Mask size differs from object size!" when the two differ in width or height;
    // "Invalid Parameter!" for a missing image. The object and its mask are shared
    // with the caller; the contour is copied. holdObject 0 keeps the object without
    // a reference, for an owner that outlives the shadow (the image-editing
    // object's own aspect: a reference would keep the owner alive for ever).
    CImageShadow(IQORImageEditSp* object, IQORImageEditSp* objectMask, int angle, int distance, int spread, int size,
                 const CBaseContour& contour, int noise, int shadowColour, int backgroundColour,
                 int holdObject = 1);
    CImageShadow(const CImageShadow&) = delete;
    CImageShadow& operator=(const CImageShadow&) = delete;
    virtual ~CImageShadow() = default;

    CQORPtr<IQORImageEditSp> GetObjectImage() { return CQORPtr<IQORImageEditSp>(object_); }
    CQORPtr<IQORImageEditSp> GetObjectMask() { return objectMask_; }
    // The layer filled with the shadow colour; it has pixels once a composite was
    // made.
    CQORPtr<IQORImageEditSp> GetShadowImage();
    // The drop shadow's mask; the mask of the shadow inside the object.
    CQORPtr<IQORImageEditSp> GetShadowMask();
    CQORPtr<IQORImageEditSp> GetShadowMask2();
    // The object over the background with the drop shadow under it. Composed once:
    // later calls return the same image.
    CQORPtr<IQORImageEditSp> GetComposite();
    // The shadow laid inside the object (this changes the caller's object image,
    // once), then the object over the background. Composed once as well.
    CQORPtr<IQORImageEditSp> GetComposite2();

    // Seeds the noise before the first computation (a fixed seed by default).
    void SetNoiseSeed(unsigned seed) { effects_.SetNoiseSeed(seed); }

private:
    void Compute();
    void PrepareLayers();
    // The composite of the given kind (1 or 2), composed once.
    CQORPtr<IQORImageEditSp> Compose(int kind);

    int objectWidth_ = 0;
    int objectHeight_ = 0;
    int angle_;
    int distance_;
    int spread_;
    int size_;
    CBaseContour contour_;
    int noise_;
    IQORImageEditSp* object_ = nullptr;
    CQORPtr<IQORImageEditSp> objectHold_;
    CQORPtr<IQORImageEditSp> shadowLayer_;
    CQORPtr<IQORImageEditSp> composite_;
    CQORPtr<IQORImageEditSp> shadowMask_;
    CQORPtr<IQORImageEditSp> innerMask_;
    CQORPtr<IQORImageEditSp> objectMask_;
    CQORPtr<IQORImageEditSp> workMask_;
    COLORREF shadowColour_;
    COLORREF backgroundColour_;
    CShadowEffects effects_;
    CMaskCreator maskCreator_;
    int computed_ = 0;
    int layersPrepared_ = 0;
    // Which composite the composite image holds (0 none yet), and whether the
    // inner shadow was laid onto the object.
    int composedKind_ = 0;
    int objectShaded_ = 0;
};

}  // namespace QOR
