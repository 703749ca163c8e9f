#pragma once
// The Shadow aspect of an image-editing object: the parameters of a drop shadow of
// the owner's image (the object) and a second image-editing object, the mask image
// (255 where the object is). The shadow engine is built at the first result read
// after a change and kept until the next change. A plain interface that lives
// inside its owner.

#include <memory>

#include "foundation/qor_ptr.h"
#include "platform/types.h"

namespace QOR {

class CQORImageEdit;
class CImageShadow;
class IQORImageEditSp;

class IQORImageEditShadowCpp {
public:
    // Drops the engine; the next read builds it again.
    virtual void Invalidate() = 0;                                                       // 0
    // Empty holder while none was set.
    virtual CQORPtr<IQORImageEditSp> GetMaskImage() = 0;                                 // 1
    virtual void SetMaskImage(IQORImageEditSp* mask) = 0;                                // 2
    virtual COLORREF GetShadowColor() = 0;                                               // 3
    virtual void SetShadowColor(COLORREF color) = 0;                                     // 4
    virtual COLORREF GetBackColor() = 0;                                                 // 5
    virtual void SetBackColor(COLORREF color) = 0;                                       // 6
    // Non-zero: GetComposite lays the shadow under the object; zero: inside it.
    virtual int GetCompositeKind() = 0;                                                  // 7
    virtual void SetCompositeKind(int kind) = 0;                                         // 8
    // Degrees; 0 throws the shadow to the left, 90 down.
    virtual int GetAngle() = 0;                                                          // 9
    virtual void SetAngle(int angle) = 0;                                                // 10
    // Pixels; 0 or less: no offset.
    virtual int GetDistance() = 0;                                                       // 11
    virtual void SetDistance(int distance) = 0;                                          // 12
    // Percent (0..100) of the edge band that stays solid.
    virtual int GetSpread() = 0;                                                         // 13
    virtual void SetSpread(int spread) = 0;                                              // 14
    // Width of the edge band in pixels; outside 1..254 the edge stays hard.
    virtual int GetSize() = 0;                                                           // 15
    virtual void SetSize(int size) = 0;                                                  // 16
    // 1 line, 2 cone, 3 inverted cone, 4 sawtooth; any other value acts as 1.
    virtual int GetContour() = 0;                                                        // 17
    virtual void SetContour(int contour) = 0;                                            // 18
    // Percent of random variation; 0 or less: none.
    virtual int GetNoise() = 0;                                                          // 19
    virtual void SetNoise(int noise) = 0;                                                // 20
    // The results, each building the engine first when needed; "There is no mask
    // available!" without a mask image that holds an image. The caller gets a
    // reference of its own.
    virtual CQORPtr<IQORImageEditSp> GetObjectImage() = 0;                               // 21
    virtual CQORPtr<IQORImageEditSp> GetObjectMask() = 0;                                // 22
    virtual CQORPtr<IQORImageEditSp> GetShadowImage() = 0;                               // 23
    virtual CQORPtr<IQORImageEditSp> GetShadowMask() = 0;                                // 24
    virtual CQORPtr<IQORImageEditSp> GetShadowMask2() = 0;                               // 25
    virtual CQORPtr<IQORImageEditSp> GetComposite() = 0;                                 // 26

protected:
    ~IQORImageEditShadowCpp() = default;
};

class CQORImageEditShadow : public IQORImageEditShadowCpp {
public:
    explicit CQORImageEditShadow(CQORImageEdit* owner);
    CQORImageEditShadow(const CQORImageEditShadow&) = delete;
    CQORImageEditShadow& operator=(const CQORImageEditShadow&) = delete;
    ~CQORImageEditShadow();

    void Invalidate() override;
    CQORPtr<IQORImageEditSp> GetMaskImage() override;
    void SetMaskImage(IQORImageEditSp* mask) override;
    COLORREF GetShadowColor() override { return shadowColor_; }
    void SetShadowColor(COLORREF color) override { Change(shadowColor_, color); }
    COLORREF GetBackColor() override { return backColor_; }
    void SetBackColor(COLORREF color) override { Change(backColor_, color); }
    int GetCompositeKind() override { return compositeKind_; }
    void SetCompositeKind(int kind) override { Change(compositeKind_, kind); }
    int GetAngle() override { return angle_; }
    void SetAngle(int angle) override { Change(angle_, angle); }
    int GetDistance() override { return distance_; }
    void SetDistance(int distance) override { Change(distance_, distance); }
    int GetSpread() override { return spread_; }
    void SetSpread(int spread) override { Change(spread_, spread); }
    int GetSize() override { return size_; }
    void SetSize(int size) override { Change(size_, size); }
    int GetContour() override { return contour_; }
    void SetContour(int contour) override { Change(contour_, contour); }
    int GetNoise() override { return noise_; }
    void SetNoise(int noise) override { Change(noise_, noise); }
    CQORPtr<IQORImageEditSp> GetObjectImage() override;
    CQORPtr<IQORImageEditSp> GetObjectMask() override;
    CQORPtr<IQORImageEditSp> GetShadowImage() override;
    CQORPtr<IQORImageEditSp> GetShadowMask() override;
    CQORPtr<IQORImageEditSp> GetShadowMask2() override;
    CQORPtr<IQORImageEditSp> GetComposite() override;

    // Not part of the interface: the engine's noise seed for the next builds, and
    // the number of engines built so far.
    void SetNoiseSeed(unsigned seed);
    int GetBuildCount() const { return buildCount_; }

private:
    template <typename T>
    void Change(T& field, T value) {
        field = value;
        dirty_ = 1;
    }
    // The engine, built when dirty or missing. A failed build stores nothing and
    // leaves dirty set, so every read tries again until the cause is removed.
    CImageShadow& Compute();

    int dirty_ = 1;
    CQORPtr<IQORImageEditSp> maskImage_;
    COLORREF shadowColor_ = 0;
    COLORREF backColor_ = 0xFFFFFF;
    int compositeKind_ = 1;
    int angle_ = 0;
    int distance_ = 0;
    int spread_ = 0;
    int size_ = 10;
    int contour_ = 1;
    int noise_ = 0;
    std::unique_ptr<CImageShadow> engine_;
    CQORImageEdit* owner_;
    unsigned noiseSeed_ = 1;
    int buildCount_ = 0;
};

}  // namespace QOR
