#pragma once
// IQORViewLayerSp (id 12): an image-editing object as one layer of a host viewer's
// view. A third interface of the same object as IQORImageEditSp, sharing its
// count. It carries the layer's state (visibility, zoom, options, ranges,
// rectangles, name), draws the picture into a view and reports and frees drawing
// memory. The viewer's objects are those of objects/view_host_interface.h.
//
// Header only, like image_edit_interface.h.

#include <string>

#include "objects/image_edit_interface.h"
#include "objects/view_host_interface.h"
#include "platform/drawing/gdi.h"

namespace QOR {

class IQORViewLayerSp : public IQORUnknownSp, public IQORQueryInterfaceSp {
public:
    static constexpr int kInterfaceId = qorIID_ViewLayer;

    virtual CQORPtr<IQORObjectSp> GetOwnerObject() = 0;                                  // 3
    // The picture at the place the view gives for the layer's world rectangle,
    // shifted by origin (x, y); with visiblePartOnly only the part of it inside the
    // view's visible world rectangle. 0 without image.
    virtual int DrawLayer(Platform::HDC dc, int unused1, int unused2, IQORHostViewSp* view, const int* origin,
                          int visiblePartOnly, const Platform::RECTD* visibleWorld, double unused3, double unused4,
                          int unused5) = 0;                                              // 4
    virtual int GetLayerHostValue(IQORHostViewSp* view) = 0;                             // 5
    virtual void EmptySlot6(int32_t a, int32_t b) {}                                     // 6
    // The picture and its layers through the view's drawing object; a repeated call
    // for an unchanged view state draws nothing and answers that state.
    // "QORViewScrollZoom object expected!" when scrollZoomView has no such face.
    virtual int DrawInView(IQORHostViewSp* view, int unused1, IQORHostViewSp* scrollZoomView, const int* origin,
                           int visiblePartOnly, const Platform::RECTD* visibleWorld, double zoom, double unused2,
                           int unused3) = 0;                                             // 7
    virtual void EmptySlot8(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                            int32_t, int32_t, int32_t, int32_t, int32_t) {}              // 8
    virtual void EmptySlot9(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                            int32_t) {}                                                  // 9
    virtual int GetVisible() = 0;                                                        // 10
    virtual void SetVisible(int flag) = 0;                                               // 11
    virtual double GetZoom() = 0;                                                        // 12
    virtual void SetZoom(double zoom) = 0;                                               // 13
    virtual int GetEnabled() = 0;                                                        // 14
    virtual void SetEnabled(int flag) = 0;                                               // 15
    virtual int GetViewOption24() = 0;                                                   // 16
    virtual void SetViewOption24(int value) = 0;                                         // 17
    virtual double GetRange1Min() = 0;                                                   // 18
    virtual void SetRange1First(double value) = 0;                                      // 19
    virtual double GetRange1Max() = 0;                                                   // 20
    virtual void SetRange1Second(double value) = 0;                                     // 21
    virtual double GetRange2Min() = 0;                                                   // 22
    virtual void SetRange2First(double value) = 0;                                      // 23
    virtual double GetRange2Max() = 0;                                                   // 24
    virtual void SetRange2Second(double value) = 0;                                     // 25
    virtual int GetViewOption28() = 0;                                                   // 26
    virtual void SetViewOption28(int value) = 0;                                         // 27
    virtual int HasContent() = 0;                                                        // 28
    virtual int GetViewOption64() = 0;                                                   // 29
    virtual void SetViewOption64(int value) = 0;                                         // 30
    virtual Platform::RECTD GetWorldRect() = 0;                                          // 31
    virtual void SetWorldRect(const Platform::RECTD* rect) = 0;                          // 32
    virtual std::string GetName() = 0;                                                   // 33
    virtual void SetName(const std::string& name) = 0;                                   // 34
    // Always an empty holder: the picture has no parent layer.
    virtual CQORPtr<IQORViewLayerSp> GetParentLayer() = 0;                               // 35
    virtual void EmptySlot36(int32_t value) = 0;                                         // 36
    virtual void EmptySlot37() = 0;                                                      // 37
    virtual void EmptySlot38(int32_t value) = 0;                                         // 38
    // Megabytes (millions of bytes).
    virtual double GetMemoryUsage() = 0;                                                 // 39
    virtual void FreeMemory(int32_t a, int32_t b) = 0;                                   // 40
    virtual double GetCacheMemoryUsage() = 0;                                            // 41
    virtual void FreeCache(int32_t a, int32_t b) = 0;                                    // 42
    virtual int GetViewOption128() = 0;                                                  // 43
    virtual void SetViewOption128(int value) = 0;                                        // 44
    virtual Platform::RECTD GetRect2() = 0;                                              // 45
    virtual void SetRect2(const Platform::RECTD* rect) = 0;                              // 46

protected:
    ~IQORViewLayerSp() = default;
};

}  // namespace QOR
