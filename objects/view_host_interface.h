#pragma once
// The objects of a host viewer that an image-editing object meets when it is shown
// as a layer of a view. The viewer (a scroll and zoom view with layers) is not part
// of this library: these interfaces name only the calls the image-editing object
// makes on it, each with the position it has in the viewer's own interface. A
// viewer implements them; the tests do with a small viewer over a message window.
//
// Every object is reference counted; world rectangles are four doubles with y
// growing upward, device rectangles are pixels of the view's drawing surface.
//
// Header only.

#include <string>

#include "foundation/unknown.h"
#include "platform/drawing/gdi.h"
#include "platform/rect.h"

namespace QOR {

class IQORImageEditSp;
class IQORHostLayerSp;
class IQORHostViewSp;

// A layer a caller adds over an image (IQORImageEditSp::AddLayer).
class IQORHostLayerSp : public IQORUnknownSp {
public:
    virtual std::string GetName() = 0;     // viewer slot 6
    virtual void FreeCache() = 0;          // viewer slot 11

protected:
    ~IQORHostLayerSp() = default;
};

// What the view's drawing object keeps of the image between paints: the image as
// last drawn, with the world rectangle and zoom it was drawn at.
class IQORHostImageLayerSp : public IQORUnknownSp {
public:
    virtual int IsValid() = 0;                                          // viewer slot 7
    virtual void Invalidate() = 0;                                      // viewer slot 8
    // The world rectangle the kept drawing covers.
    virtual Platform::RECTD GetDrawnRect() = 0;                         // viewer slot 9
    // The view centre as four ints holding two doubles.
    virtual void SetCentre(const int centre[4]) = 0;                    // viewer slot 10
    virtual double GetZoom() = 0;                                       // viewer slot 11
    virtual void SetZoom(double zoom) = 0;
    virtual Platform::RECTD GetWorldRect() = 0;                         // viewer slot 13
    virtual void SetWorldRect(const Platform::RECTD& rect) = 0;
    // Bytes of the kept drawing and of its caches.
    virtual double GetMemoryBytes() = 0;                                // viewer slot 15
    virtual double GetCacheBytes() = 0;                                 // viewer slot 16

protected:
    ~IQORHostImageLayerSp() = default;
};

// The view's drawing object: collects what a paint puts on the view.
class IQORHostDrawingSp : public IQORUnknownSp {
public:
    // The image layer of the paint; null ends it.
    virtual void SetImageLayer(IQORHostImageLayerSp* layer) = 0;        // viewer slot 6
    // Shows the kept drawing of layer in the device rectangle; its result.
    virtual int DrawImageLayer(IQORHostImageLayerSp* layer, const Platform::RECT& device) = 0;  // viewer slot 7
    // One of the four ints of the view centre.
    virtual void SetCentreValue(int index, int value) = 0;              // viewer slot 9
    virtual void SetZoom(double zoom) = 0;                              // viewer slot 11
    virtual void BeginLayers() = 0;                                     // viewer slot 17
    virtual void EndLayers(IQORHostImageLayerSp* layer) = 0;            // viewer slot 18
    // Completes the paint at percent done; the paint's result.
    virtual int Complete(int percent) = 0;

protected:
    ~IQORHostDrawingSp() = default;
};

// The layer host: draws an image with the layers added over it.
class IQORLayerHostSp : public IQORUnknownSp {
public:
    // The size of the host's cached drawing, in pixels.
    virtual int GetCacheWidth() = 0;                                    // viewer slot 11
    virtual int GetCacheHeight() = 0;                                   // viewer slot 12
    virtual void SetTransparentColor(int color) = 0;                    // viewer slot 24
    virtual void SetUseTransparentColor(int flag) = 0;                  // viewer slot 26
    // Borrowed: the image holds its layer host, so the host must not hold a
    // reference to the image.
    virtual void SetImage(IQORImageEditSp* image) = 0;                  // viewer slot 36
    // The image's source rectangle into the destination rectangle (unit 5: pixels)
    // of the drawing object's surface, with the layers over it.
    virtual int DrawRegion(IQORHostDrawingSp* drawing, int x, int y, int width, int height, int unit, int srcX,
                           int srcY, int srcWidth, int srcHeight) = 0;  // viewer slot 42
    // The image rectangle with its layers into the view's world rectangle.
    virtual int DrawInWorld(IQORHostViewSp* view, const Platform::RECTD& world, const int centre[4],
                            const Platform::RECT& image) = 0;           // viewer slot 43
    virtual void RemoveAllLayers() = 0;                                 // viewer slot 48
    virtual void AddLayer(IQORHostLayerSp* layer) = 0;                  // viewer slot 49
    virtual int GetState() = 0;                                         // viewer slot 50
    virtual int GetValue() = 0;                                         // viewer slot 51

protected:
    ~IQORLayerHostSp() = default;
};

// The scroll and zoom face of a view.
class IQORHostScrollZoomSp {
public:
    virtual Platform::RECT WorldRectToDevice(const Platform::RECTD& world) = 0;  // viewer slot 11

protected:
    ~IQORHostScrollZoomSp() = default;
};

// A view of the host viewer; also the factory of its layer hosts and image layers.
// Create... answer new objects with one reference the caller owns.
class IQORHostViewSp : public IQORUnknownSp {
public:
    virtual Platform::RECT WorldRectToDevice(const Platform::RECTD& world) = 0;  // viewer slot 11
    // Null for a view without scrolling and zooming; borrowed.
    virtual IQORHostScrollZoomSp* GetScrollZoom() = 0;                  // viewer slot 19
    virtual IQORLayerHostSp* CreateLayerHost() = 0;                     // viewer slot 31
    virtual IQORHostImageLayerSp* CreateImageLayer() = 0;               // viewer slot 32
    // Borrowed.
    virtual IQORHostDrawingSp* GetDrawing() = 0;                        // viewer slot 69
    // Changes whenever what the view shows changes (scroll, zoom, size).
    virtual int GetViewState() = 0;                                     // viewer slot 73

protected:
    ~IQORHostViewSp() = default;
};

}  // namespace QOR
