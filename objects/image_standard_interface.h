/*
 * Declares pure virtual calls and keeps no per-object data, so the state that the getters and
 * setters share lives in the implementing object. Declaration order is the binary contract: a call
 * inserted, removed or moved shifts the slots after it, and callers compiled earlier would reach
 * the wrong method. Pixels come in through the load, create or attach calls; the draw, crop,
 * memory and palette calls then work on that one current image.
 */
#pragma once
// IQORImageStandardSp (id 10): the part of an image-editing object that a generic
// image user needs (detect, load, size, resolution, drawer settings, pixel memory,
// crop, palette). It is a second interface of the same object as IQORImageEditSp
// and shares its count; the slots that both have behave alike. Reserved virtuals
// stand for operations that do not exist yet.
//
// Header only, like image_edit_interface.h.

#include "objects/image_edit_interface.h"
#include "platform/drawing/gdi.h"

namespace QOR {

// Declarations are enough here, since these types appear only behind pointers or as CQORPtr
// arguments in signatures. Code that calls through such a pointer must include the type's own
// header.
class IQORImageStandardPaletteCpp;
class IQORClipRegionHierarchySp;
class IQORViewLayerSp;

// New calls are numbered from 3, after the inherited ones. With two bases, a cast to the second
// may change the address, so convert with the full type known and not by way of void*.
class IQORImageStandardSp : public IQORUnknownSp, public IQORQueryInterfaceSp {
public:
    static constexpr int kInterfaceId = qorIID_ImageStandard;

    virtual CQORPtr<IQORObjectSp> GetOwnerObject() = 0;                                  // 3
    virtual CQORPtr<IQORViewLayerSp> GetViewLayerSp() = 0;                               // 4
    // A raw pointer, unlike the CQORPtr results of the two slots above: nothing is released
    // automatically when the caller drops it.
    virtual CQORImageEdit* GetImageEditCpp() = 0;                                        // 5
    virtual Platform::HINSTANCE GetInstanceHandle() = 0;                                 // 6
    virtual void SetInstanceHandle(Platform::HINSTANCE instance) = 0;                    // 7
    virtual int GetDetectByExtension() = 0;                                              // 8
    virtual void SetDetectByExtension(int flag) = 0;                                     // 9
    // The setting is kept apart from the detection calls, none of which takes it as an argument.
    virtual void DetectFileFormatOfFile(const std::string& name, int* format) = 0;       // 10
    virtual int GetFileFormatOfFile(const std::string& name) = 0;                        // 11
    // Has an int answer beside the format written through the pointer, so a caller can branch on
    // it; slot 10 returns nothing and reports the format only through its pointer.
    virtual int TryDetectFileFormatOfFile(const std::string& name, int* format) = 0;     // 12
    virtual void DetectFileFormatOfMemory(const void* data, int size, int* format) = 0;  // 13
    // size is an int, so one call can describe at most 2147483647 bytes.
    virtual int GetFileFormatOfArray(CArraySimple<unsigned char>& bytes) = 0;            // 14
    // The array is taken by non-const reference, so neither a const array nor a temporary can be
    // passed.
    virtual int TryDetectFileFormatOfMemory(const void* data, int size, int* format) = 0;  // 15
    virtual void LoadFromFile(const std::string& name, int format) = 0;                  // 16
    virtual void LoadFromMemory(const void* data, int size, int format) = 0;             // 17
    virtual void LoadFromArray(CArraySimple<unsigned char>& bytes, int format) = 0;      // 18
    // As IQORImageEditSp slot 54: modules here carry no resources.
    virtual void LoadFromResource(Platform::HINSTANCE instance, const std::string& name, int type, int format) = 0;  // 19
    // A device bitmap of the image for dc, the caller's.
    virtual Platform::HBITMAP CreateBitmap(Platform::HDC dc) = 0;                        // 20
    // As the IQORImageEditSp slots of the same names (68 to 72): rectangles in unit
    // (5 = pixels), the DrawTo... family inclusive left, top, right, bottom. Slots 23
    // and 24 answer 1 when there was an image to draw, else 0.
    virtual int DrawRegionToDC(Platform::HDC dc, int x, int y, int width, int height, int unit, int srcX, int srcY,
                               int srcWidth, int srcHeight) = 0;                         // 21
    // Both edges count: in unit 5, left 0, top 0, right 99, bottom 49 covers 100 x 50 pixels. The
    // same area in slot 21 is given as width 100 and height 50, so moving a call between the two
    // needs the 1 added or taken off.
    virtual void DrawToDC(Platform::HDC dc, int unit, int left, int top, int right, int bottom) = 0;  // 22
    virtual int DrawToDCWithView(Platform::HDC dc, int unit, int left, int top, int right, int bottom,
                                 int proportional, int alignment, int stretchMode) = 0;  // 23
    virtual int DrawToDCClipped(Platform::HDC dc, int unit, int left, int top, int right, int bottom,
                                IQORClipRegionHierarchySp* clip) = 0;                    // 24
    // Returns nothing, unlike slots 23 and 24; a caller that must know whether there was an image
    // to draw can ask HasImage.
    virtual void DrawToDCWithViewClipped(Platform::HDC dc, int unit, int left, int top, int right, int bottom,
                                         int proportional, int alignment, int stretchMode,
                                         IQORClipRegionHierarchySp* clip) = 0;           // 25
    virtual int GetWidth() = 0;                                                          // 26
    virtual int GetHeight() = 0;                                                         // 27
    virtual int GetBitsPerPixel() = 0;                                                   // 28
    // Ask for this when stepping through rows instead of deriving it from width and depth: 10
    // pixels at 1 bit are 10 bits, which is not a whole number of bytes.
    virtual int GetWidthBytes() = 0;                                                     // 29
    virtual int GetDpiX() = 0;                                                           // 30
    virtual void SetDpiX(int dpi) = 0;                                                   // 31
    virtual int GetDpiY() = 0;                                                           // 32
    virtual void SetDpiY(int dpi) = 0;                                                   // 33
    virtual int GetAlignment() = 0;                                                      // 34
    virtual void SetAlignment(int alignment) = 0;                                        // 35
    virtual int GetStretchMode() = 0;                                                    // 36
    virtual void SetStretchMode(int mode) = 0;                                           // 37
    virtual int GetProportional() = 0;                                                   // 38
    virtual void SetProportional(int flag) = 0;                                          // 39
    // Red sits in the low byte: red 255, green 128, blue 0 is 0x000080FF. Palette entries inside
    // the image run blue first, so the two forms can't be copied over each other.
    virtual COLORREF GetBackColor() = 0;                                                 // 40
    virtual void SetBackColor(COLORREF color) = 0;                                       // 41
    virtual int GetFillBackground() = 0;                                                 // 42
    virtual void SetFillBackground(int flag) = 0;                                        // 43
    // The box is an origin with a size, not edges, and the image size is an argument, so a
    // placement can be worked out for dimensions other than those of the current image.
    virtual CQORPtr<IQORRectSp> GetPlacementRect(int x, int y, int width, int height, int imageWidth,
                                                 int imageHeight, int proportional, int alignment,
                                                 int stretchMode) = 0;                   // 44
    // The crop family: the ImageProcessing aspect's operations 5 to 8 and 10.
    virtual void Crop(int* left, int* top, int* right, int* bottom) = 0;                 // 45
    // The rectangle is const, so the caller's copy stays as it was and the resulting one arrives
    // only as the return value; slot 45 takes its edges by pointer and can write to them.
    virtual Platform::RECT CropRect(const Platform::RECT* rect) = 0;                     // 46
    virtual void CropEx(int* left, int* top, int* right, int* bottom, Platform::HGLOBAL* memory,
                        int* size) = 0;                                                  // 47
    // The byte count comes back beside the handle because GlobalSize may report more than was
    // asked for when the block was allocated.
    virtual Platform::RECT CropToMemory(const Platform::RECT* rect, Platform::HGLOBAL* memory, int* size) = 0;  // 48
    // Edges go in by value, so no adjusted ones come back. The new image is answered through this
    // same interface, so a generic user can go on with it without the full editing interface.
    virtual CQORPtr<IQORImageStandardSp> CropToImage(int left, int top, int right, int bottom) = 0;  // 49
    virtual CQORPtr<IQORImageStandardSp> CropRectToImage(const Platform::RECT* rect) = 0;  // 50
    virtual void Clear() = 0;                                                            // 51
    virtual void FreeCache() = 0;                                                        // 52
    virtual int HasImage() = 0;                                                          // 53
    virtual int GetUseCache() = 0;                                                       // 54
    virtual void SetUseCache(int flag) = 0;                                              // 55
    virtual int GetUseDrawDib() = 0;                                                     // 56
    virtual void SetUseDrawDib(int flag) = 0;                                            // 57
    virtual int Create(int width, int height, int bitsPerPixel) = 0;                     // 58
    // A memory handle says nothing about layout, so the caller supplies it and the numbers must
    // agree: 100 x 50 at 8 bits needs at least 5000 bytes.
    virtual void AttachGlobalMemory(Platform::HGLOBAL memory, int size, int width, int height,
                                    int bitsPerPixel) = 0;                               // 59
    virtual int GetImageSizeInBytes() = 0;                                               // 60
    // An address, while the next two slots answer HGLOBAL handles, which go through GlobalLock
    // before their bytes are read.
    virtual void* GetImageMemory() = 0;                                                  // 61
    virtual Platform::HGLOBAL GetImageDataCopy() = 0;                                    // 62
    virtual Platform::HGLOBAL DetachImageMemory() = 0;                                   // 63
    // The palette face has no reference count and a protected destructor, so it can't be released
    // or deleted through this pointer. Keep a reference to the image for as long as the palette is
    // in use.
    virtual IQORImageStandardPaletteCpp* GetStandardPalette() = 0;                       // 64
    virtual int GetBitOption() = 0;                                                      // 65
    virtual void SetBitOption(int value) = 0;                                            // 66
    // An int, so a pointer does not fit in it on a 64-bit build.
    virtual int GetTag() = 0;                                                            // 67
    virtual void SetTag(int value) = 0;                                                  // 68
    virtual int GetDrawMode() = 0;                                                       // 69
    virtual void SetDrawMode(int mode) = 0;                                              // 70
    virtual COLORREF GetTransparentColor() = 0;                                          // 71
    virtual void SetTransparentColor(COLORREF color) = 0;                                // 72
    virtual int GetIgnoreClipping() = 0;                                                 // 73
    virtual void SetIgnoreClipping(int flag) = 0;                                        // 74

protected:
    // Protected and non-virtual, so delete through this interface does not compile; the object's
    // lifetime goes by its shared count.
    ~IQORImageStandardSp() = default;
};

}  // namespace QOR
