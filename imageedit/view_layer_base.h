#pragma once
// CQORViewLayerBase: the state a host viewer reads and sets on every layer of a
// view (visibility, zoom, options, world rectangle, value ranges, name). The
// image-editing object derives from it and overrides what depends on its picture;
// IQORViewLayerSp reaches these operations.

#include <string>

#include "objects/view_layer_interface.h"
#include "platform/rect.h"

namespace QOR {

class CQORViewLayerBase {
public:
    CQORViewLayerBase() = default;

    // ---- Virtual operations, in slot order ----------------------------------------
    virtual int GetVisible() { return visible_; }
    virtual void SetVisible(int flag) { visible_ = flag; }
    virtual double GetZoom() { return zoom_; }
    virtual void SetZoom(double zoom) { zoom_ = zoom; }
    virtual int GetEnabled() { return enabled_; }
    virtual void SetEnabled(int flag) { enabled_ = flag; }
    virtual int GetViewOption24() { return option24_; }
    virtual void SetViewOption24(int value) { option24_ = value; }
    // Whether the layer has anything to show; the derived layer knows.
    virtual int HasContent() = 0;
    virtual int GetViewOption64() { return contentFlag_; }
    virtual void SetViewOption64(int value) { contentFlag_ = value; }
    virtual Platform::RECTD GetWorldRect() const { return worldRect_; }
    virtual void SetWorldRect(const Platform::RECTD& rect) { worldRect_ = rect; }
    // Always empty: a picture is a top layer.
    virtual CQORPtr<IQORViewLayerSp> GetParentLayer() { return CQORPtr<IQORViewLayerSp>(); }
    virtual void EmptyOperation14(int) {}
    virtual void EmptyOperation15() {}
    virtual void EmptyOperation16(int) {}
    // Millions of bytes the layer holds, and its drawing caches.
    virtual double GetMemoryUsage() { return 0.0; }
    virtual void FreeMemory(int, int) {}
    virtual double GetCacheMemoryUsage() { return 0.0; }
    virtual void FreeCache(int, int) {}
    // After the operations, so that they keep their slots.
    virtual ~CQORViewLayerBase() = default;

    // ---- Plain members ----------------------------------------------------------------
    // A range is "not set" while its values are -1.0; the getters answer the
    // smaller and the larger of its two values, whatever the order they were set in.
    double GetRange1Min() const { return range1_[0] < range1_[1] ? range1_[0] : range1_[1]; }
    double GetRange1Max() const { return range1_[0] > range1_[1] ? range1_[0] : range1_[1]; }
    void SetRange1First(double value) { range1_[0] = value; }
    void SetRange1Second(double value) { range1_[1] = value; }
    double GetRange2Min() const { return range2_[0] < range2_[1] ? range2_[0] : range2_[1]; }
    double GetRange2Max() const { return range2_[0] > range2_[1] ? range2_[0] : range2_[1]; }
    void SetRange2First(double value) { range2_[0] = value; }
    void SetRange2Second(double value) { range2_[1] = value; }
    int GetViewOption28() const { return option28_; }
    void SetViewOption28(int value) { option28_ = value; }
    int GetViewOption128() const { return option128_; }
    void SetViewOption128(int value) { option128_ = value; }
    const std::string& GetName() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }
    Platform::RECTD GetRect2() const { return rect2_; }
    void SetRect2(const Platform::RECTD& rect) { rect2_ = rect; }

protected:
    int visible_ = 1;
    int enabled_ = 1;
    double zoom_ = 100.0;
    int option24_ = 1;
    int option28_ = 1;
    Platform::RECTD worldRect_;
    // Set to 1 again on every change of the picture.
    int contentFlag_ = 1;
    std::string name_;
    double range1_[2] = {-1.0, -1.0};
    double range2_[2] = {-1.0, -1.0};
    int option128_ = 0;
    Platform::RECTD rect2_;
};

}  // namespace QOR
