/*
 * Draws points, lines, polygons, ellipses, text and images on a DC through one interface. A call
 * enters at IQORDeviceContextSp, is forwarded by IQORDeviceContextSpImpl to the embedded
 * CQORDeviceContext, and goes on from there to a CDeviceContext or, for images, to the image
 * itself. Where anti-aliasing applies, CQORDeviceContext wraps the call in a CAntialiasScope, so
 * the DC's setting changes only while that call runs. CQORDeviceContextSp ties these layers into
 * one object and offers the ways to create it. The DC is the shared state, so it must outlive the
 * object's last drawing call.
 */
#pragma once
// The device-context interface object (id 79): drawing with a drawing style on
// the caller's device context, which it uses and never frees
// (foundation/device_context.h). The anti-aliased variant comes from the GDI+
// drawing provider's library.

#include <string>

#include "foundation/device_context.h"
#include "objects/clip_region_object.h"
#include "objects/draw_style.h"
#include "objects/interface_object.h"

namespace QOR {

// Only pointers to it are used here, so the full interface is needed just where an image is drawn.
class IQORImageStandardSp;

// The numbers at the line ends are the methods' slots. Adding, removing or reordering a method
// shifts the later ones and breaks callers built against the old order.
class IQORDeviceContextSp : public IQORUnknownSp, public IQORQueryInterfaceSp {
public:
    static constexpr int kInterfaceId = qorIID_DeviceContext;
    // A null style is accepted by the drawing methods that take one: they return without drawing.
    virtual void DrawPoint(int x, int y, IQORDrawStyleSp* style, int unused) = 0;                    // 3
    virtual void DrawLine(int x1, int y1, int x2, int y2, IQORDrawStyleSp* style) = 0;               // 4
    virtual void DrawPolyline(const POINT* points, int count, IQORDrawStyleSp* style) = 0;          // 5
    // holePointCounts has holeCount entries, and holePoints holds the points of all holes one
    // after another. clip may be null; the outer polygon is then drawn without the hole region,
    // and the hole outlines still follow.
    virtual void DrawPolygonWithHoles(IQORClipRegionHierarchySp* clip, const POINT* outer, int outerCount,
                                      int holeCount, const int* holePointCounts, const POINT* holePoints,
                                      IQORDrawStyleSp* style) = 0;                                   // 6
    virtual void DrawPolygon(const POINT* points, int count, IQORDrawStyleSp* style) = 0;           // 7
    virtual void DrawPolygonFillMode(const POINT* points, int count, int fillMode,
                                     IQORDrawStyleSp* style) = 0;                                    // 8
    virtual void DrawRectangle(const RECT* rect, IQORDrawStyleSp* style) = 0;                        // 9
    virtual void DrawEllipse(const RECT* rect, IQORDrawStyleSp* style) = 0;                          // 10
    // Same as DrawTextEx with useAlternateFont 0.
    virtual void DrawText(const std::string& text, int x, int y, IQORDrawStyleSp* style, int anchor,
                          double angle) = 0;                                                         // 11
    // A nonzero useAlternateFont picks the font part's second handle; if the chosen handle is
    // null, no text is drawn.
    virtual void DrawTextEx(const std::string& text, int x, int y, IQORDrawStyleSp* style, int anchor,
                            double angle, int useAlternateFont) = 0;                                 // 12
    virtual SIZE GetTextExtent(const std::string& text, IQORDrawStyleSp* style) = 0;                 // 13
    virtual SIZE GetTextExtentEx(const std::string& text, IQORDrawStyleSp* style, int useAlternateFont) = 0;  // 14
    // The result is whatever the image's own draw call returns.
    virtual int DrawImage(IQORImageStandardSp* image, const RECT* rect, IQORClipRegionHierarchySp* clip) = 0;  // 15
    virtual void NoOp() = 0;                                                                         // 16
    virtual int SaveDC() = 0;                                                                        // 17
    // saved is the value an earlier SaveDC call returned.
    virtual void RestoreDC(int saved) = 0;                                                           // 18

protected:
    ~IQORDeviceContextSp() = default;
};

// The device-context object's work: a CDeviceContext on the caller's DC. The
// anti-aliased one switches anti-aliasing on for each call and back to the DC's
// own setting afterwards, so the caller's own drawing on the DC stays as it was.
class CQORDeviceContext {
public:
    // context_ takes the address of own_ before own_ is constructed. That is allowed because the
    // pointer is only stored here, not used.
    explicit CQORDeviceContext(HDC dc, bool antialias = false) : context_(&own_), own_(dc), antialias_(antialias) {}
    // Copying is barred because context_ points into this very object: a copied pointer would
    // still lead to the source's own_ and dangle once the source is gone.
    CQORDeviceContext(const CQORDeviceContext&) = delete;
    CQORDeviceContext& operator=(const CQORDeviceContext&) = delete;

    // Gives direct access to the drawing context; calls made through it bypass CAntialiasScope.
    CDeviceContext& Context() { return *context_; }
    void DrawPoint(int x, int y, IQORDrawStyleSp* style, int unused) {
        // The scope must be a named local, here and in the methods below. An unnamed temporary
        // would end at its own semicolon and put the old setting back before the drawing ran.
        CAntialiasScope scope(this);
        context_->DrawPoint(x, y, style, unused);
    }
    void DrawLine(int x1, int y1, int x2, int y2, IQORDrawStyleSp* style) {
        CAntialiasScope scope(this);
        context_->DrawLine(x1, y1, x2, y2, style);
    }
    void DrawPolyline(const POINT* points, int count, IQORDrawStyleSp* style) {
        CAntialiasScope scope(this);
        context_->DrawPolyline(points, count, style);
    }
    void DrawPolygonWithHoles(IQORClipRegionHierarchySp* clip, const POINT* outer, int outerCount, int holeCount,
                              const int* holePointCounts, const POINT* holePoints, IQORDrawStyleSp* style) {
        // One scope covers the outer polygon and the hole outlines, so both are drawn with the
        // same setting.
        CAntialiasScope scope(this);
        context_->DrawPolygonWithHoles(clip, outer, outerCount, holeCount, holePointCounts, holePoints, style);
    }
    void DrawPolygon(const POINT* points, int count, IQORDrawStyleSp* style) {
        CAntialiasScope scope(this);
        context_->DrawPolygon(points, count, style);
    }
    void DrawPolygonFillMode(const POINT* points, int count, int fillMode, IQORDrawStyleSp* style) {
        CAntialiasScope scope(this);
        context_->DrawPolygonFillMode(points, count, fillMode, style);
    }
    void DrawRectangle(const RECT* rect, IQORDrawStyleSp* style) {
        CAntialiasScope scope(this);
        context_->DrawRectangle(rect, style);
    }
    void DrawEllipse(const RECT* rect, IQORDrawStyleSp* style) {
        CAntialiasScope scope(this);
        context_->DrawEllipse(rect, style);
    }
    void DrawText(const std::string& text, int x, int y, IQORDrawStyleSp* style, int anchor, double angle) {
        CAntialiasScope scope(this);
        // The last 0 selects the font part's main handle rather than the alternate one.
        context_->DrawTextEx(text, x, y, style, anchor, angle, 0);
    }
    void DrawTextEx(const std::string& text, int x, int y, IQORDrawStyleSp* style, int anchor, double angle,
                    int useAlternateFont) {
        CAntialiasScope scope(this);
        context_->DrawTextEx(text, x, y, style, anchor, angle, useAlternateFont);
    }
    SIZE GetTextExtent(const std::string& text, IQORDrawStyleSp* style) {
        // Measuring runs under the same anti-aliasing as drawing, so the size is taken in the
        // conditions the text is drawn in.
        CAntialiasScope scope(this);
        return context_->GetTextExtentEx(text, style, 0);
    }
    SIZE GetTextExtentEx(const std::string& text, IQORDrawStyleSp* style, int useAlternateFont) {
        CAntialiasScope scope(this);
        return context_->GetTextExtentEx(text, style, useAlternateFont);
    }
    // The image draws itself into the rectangle (pixels) through the clip stack.
    int DrawImage(IQORImageStandardSp* image, const RECT* rect, IQORClipRegionHierarchySp* clip);
    void NoOp() {}
    // Saving and restoring draw nothing, so neither opens a scope.
    int SaveDC() { return context_->SaveDC(); }
    void RestoreDC(int saved) { context_->RestoreDC(saved); }

private:
    // Switches anti-aliasing on for its lifetime and puts the earlier setting back in the
    // destructor, so the DC is also restored when a drawing call throws.
    class CAntialiasScope {
    public:
        // A null dc_ marks a scope with nothing to do: with antialias_ false, the DC is neither
        // changed here nor restored later, and was_ goes unused.
        explicit CAntialiasScope(CQORDeviceContext* owner)
            : dc_(owner->antialias_ ? owner->context_->GetHDC() : nullptr), was_(Platform::GetDCAntialias(dc_)) {
            if (dc_ != nullptr) Platform::SetDCAntialias(dc_, true);
        }
        ~CAntialiasScope() {
            if (dc_ != nullptr) Platform::SetDCAntialias(dc_, was_);
        }
        CAntialiasScope(const CAntialiasScope&) = delete;
        CAntialiasScope& operator=(const CAntialiasScope&) = delete;

    private:
        // Must stay declared before was_: members are initialised in declaration order, and was_
        // is read from dc_.
        HDC dc_;
        bool was_;
    };

    // Points at own_ from construction on, and nothing here redirects it.
    CDeviceContext* context_;
    CDeviceContext own_;
    // Fixed at construction; each CAntialiasScope reads it through its owner.
    bool antialias_;
};

// Forwards each slot unchanged and adds no checks. The calls are written this->Embedded() because
// the base class depends on C, and the compiler would not look the name up there otherwise.
template <typename C>
class IQORDeviceContextSpImpl : public TInterfaceImpl<C, IQORDeviceContextSp> {
public:
    void DrawPoint(int x, int y, IQORDrawStyleSp* style, int unused) override {
        this->Embedded().DrawPoint(x, y, style, unused);
    }
    void DrawLine(int x1, int y1, int x2, int y2, IQORDrawStyleSp* style) override {
        this->Embedded().DrawLine(x1, y1, x2, y2, style);
    }
    void DrawPolyline(const POINT* points, int count, IQORDrawStyleSp* style) override {
        this->Embedded().DrawPolyline(points, count, style);
    }
    void DrawPolygonWithHoles(IQORClipRegionHierarchySp* clip, const POINT* outer, int outerCount, int holeCount,
                              const int* holePointCounts, const POINT* holePoints, IQORDrawStyleSp* style) override {
        this->Embedded().DrawPolygonWithHoles(clip, outer, outerCount, holeCount, holePointCounts, holePoints, style);
    }
    void DrawPolygon(const POINT* points, int count, IQORDrawStyleSp* style) override {
        this->Embedded().DrawPolygon(points, count, style);
    }
    void DrawPolygonFillMode(const POINT* points, int count, int fillMode, IQORDrawStyleSp* style) override {
        this->Embedded().DrawPolygonFillMode(points, count, fillMode, style);
    }
    void DrawRectangle(const RECT* rect, IQORDrawStyleSp* style) override { this->Embedded().DrawRectangle(rect, style); }
    void DrawEllipse(const RECT* rect, IQORDrawStyleSp* style) override { this->Embedded().DrawEllipse(rect, style); }
    void DrawText(const std::string& text, int x, int y, IQORDrawStyleSp* style, int anchor, double angle) override {
        this->Embedded().DrawText(text, x, y, style, anchor, angle);
    }
    void DrawTextEx(const std::string& text, int x, int y, IQORDrawStyleSp* style, int anchor, double angle,
                    int useAlternateFont) override {
        this->Embedded().DrawTextEx(text, x, y, style, anchor, angle, useAlternateFont);
    }
    SIZE GetTextExtent(const std::string& text, IQORDrawStyleSp* style) override {
        return this->Embedded().GetTextExtent(text, style);
    }
    SIZE GetTextExtentEx(const std::string& text, IQORDrawStyleSp* style, int useAlternateFont) override {
        return this->Embedded().GetTextExtentEx(text, style, useAlternateFont);
    }
    int DrawImage(IQORImageStandardSp* image, const RECT* rect, IQORClipRegionHierarchySp* clip) override {
        return this->Embedded().DrawImage(image, rect, clip);
    }
    void NoOp() override { this->Embedded().NoOp(); }
    int SaveDC() override { return this->Embedded().SaveDC(); }
    void RestoreDC(int saved) override { this->Embedded().RestoreDC(saved); }
};

// The arguments of CreateInstance match the CQORDeviceContext constructor: Create passes the DC
// alone and so leaves anti-aliasing off, while CreateAntialiased adds true.
class CQORDeviceContextSp : public TQORObject<CQORDeviceContextSp, CQORDeviceContext, IQORDeviceContextSpImpl> {
public:
    using TQORObject::TQORObject;
    // Draws on dc, which stays the caller's.
    static CQORPtr<IQORDeviceContextSp> Create(HDC dc) { return CreateInstance(dc); }
    // The anti-aliased device context of the GDI+ drawing provider's library, made
    // by its export from the three values; the provider's failures pass through.
    static CQORPtr<IQORDeviceContextSp> CreateGdiPlus(int32_t a, int32_t b, int32_t c);
    // What the provider's library makes: the device-context object on dc with
    // anti-aliasing on. flags must be 0; dc must be a live DC. Failures throw.
    static CQORPtr<IQORDeviceContextSp> CreateAntialiased(HDC dc, int32_t flags);
};

}  // namespace QOR
