#pragma once
// IQORImageEditSp (id 16): the full interface of an image-editing object, the one
// callers outside the library hold for a picture. Every slot forwards unchanged to
// the embedded CQORImageEdit (imageedit/image_edit.h); exceptions pass through.
//
// Slots whose operations do not exist yet are reserved virtuals that do nothing, so
// every later slot keeps its number. Aspect getters hand out borrowed pointers to
// plain interfaces that live as long as the object.
//
// Header only, like image_factory_interface.h: the image factory names it without
// linking the image-editing library.

#include <string>

#include "foundation/array_simple.h"
#include "objects/query_interface.h"
#include "platform/file_system.h"
#include "platform/drawing/gdi.h"
#include "platform/global_memory.h"
#include "platform/ole_automation.h"
#include "platform/ole_picture.h"
#include "platform/ole_stream.h"
#include "platform/rect.h"
#include "platform/types.h"

namespace QOR {

class CQORImageEdit;
class IQORImageStandardSp;
class IQORUtilsFactorySp;
class IQOREncoderFactorySp;
class IQORImageFactorySp;
class IQORRectSp;
class IQORNameVariantPairsSp;
class IQORArrayByteSp;
class IQORArrayObjectSp;
class IQORImageEditImageProcessingCpp;
class IQORImageEditColorCpp;
class IQORImageEditFileFormatSettingsCpp;
class IQORImageEditPaletteCpp;
class IQORImageEditMaskCpp;
class IQORImageEditShadowCpp;
class IQORImageEditFilterCpp;
class IQORImageEditICCCpp;
class IQORImageEditHistogramCpp;
class IQORImageEditExifCpp;
class IQORImageEditCnvCpp;
class IQORImageEditEncodeCpp;
class IQORImageEditHDRCpp;
class IQORWebRequestSp;
class IQORAdvancedImgProcSp;
class IQORViewLayerSp;
class IQORImageEditDrawCpp;
class IQORImageEditClipboardCpp;
class IQORClipRegionHierarchySp;
class IQORHostViewSp;
class IQORHostLayerSp;
class IQORLayerHostSp;

// A caller's listener of an image-edit object's notifications. Not reference
// counted: the object keeps a plain pointer, so the caller removes the listener
// before destroying it.
class IQORImageEditListener {
public:
    virtual void Begin() = 0;
    virtual void End() = 0;
    // percent 0..100; answering 0 asks the reporting operation to stop.
    virtual int Progress(double percent) = 0;
    virtual void ImageChanged() = 0;

protected:
    ~IQORImageEditListener() = default;
};

// The caller's plain callbacks: progress in percent (0 cancels), and the three
// notifications without arguments.
using qorProgressCallback = int (*)(double percent);
using qorNotificationCallback = void (*)();

class IQORImageEditSp : public IQORUnknownSp, public IQORQueryInterfaceSp {
public:
    static constexpr int kInterfaceId = qorIID_ImageEdit;

    // ---- Identity and factories ------------------------------------------------
    virtual CQORPtr<IQORObjectSp> GetOwnerObject() = 0;                                  // 3
    virtual CQORPtr<IQORImageStandardSp> GetImageStandardSp() = 0;                       // 4
    virtual CQORPtr<IQORViewLayerSp> GetViewLayerSp() = 0;                               // 5
    virtual CQORPtr<IQORImageEditSp> GetImageEditSp() = 0;                               // 6
    virtual CQORImageEdit* GetImageEditCpp() = 0;                                        // 7
    virtual std::string GetVersion() = 0;                                                // 8
    virtual CQORPtr<IQORUtilsFactorySp> GetUtilsFactory() = 0;                           // 9
    virtual void SetUtilsFactory(IQORUtilsFactorySp* factory) = 0;                       // 10
    virtual CQORPtr<IQOREncoderFactorySp> GetEncoderFactory() = 0;                       // 11
    virtual void SetEncoderFactory(IQOREncoderFactorySp* factory) = 0;                   // 12
    virtual CQORPtr<IQORImageFactorySp> GetImageFactory() = 0;                           // 13
    virtual Platform::HINSTANCE GetInstanceHandle() = 0;                                 // 14
    virtual void SetInstanceHandle(Platform::HINSTANCE instance) = 0;                    // 15

    // ---- Notifications -----------------------------------------------------------
    virtual void AddNotificationListener(IQORImageEditListener* listener) = 0;           // 16
    virtual void RemoveNotificationListener(IQORImageEditListener* listener) = 0;        // 17
    virtual void SetProgressCallback(qorProgressCallback callback) = 0;                  // 18
    virtual void SetBeginCallback(qorNotificationCallback callback) = 0;                 // 19
    virtual void SetEndCallback(qorNotificationCallback callback) = 0;                   // 20
    virtual void SetImageChangedCallback(qorNotificationCallback callback) = 0;          // 21

    // ---- Aspects (borrowed) ------------------------------------------------------
    virtual IQORImageEditICCCpp* GetICC() = 0;                                           // 22
    virtual IQORImageEditHistogramCpp* GetHistogram() = 0;                               // 23
    virtual IQORImageEditExifCpp* GetExif() = 0;                                         // 24
    virtual IQORImageEditCnvCpp* GetCnv() = 0;                                           // 25
    virtual IQORImageEditImageProcessingCpp* GetImageProcessing() = 0;                   // 26
    virtual IQORImageEditShadowCpp* GetShadow() = 0;                                     // 27
    virtual IQORImageEditColorCpp* GetColor() = 0;                                       // 28
    virtual IQORImageEditFileFormatSettingsCpp* GetFileFormatSettings() = 0;             // 29
    virtual IQORImageEditEncodeCpp* GetEncode() = 0;                                     // 30
    virtual IQORImageEditPaletteCpp* GetPalette() = 0;                                   // 31
    virtual IQORImageEditMaskCpp* GetMask() = 0;                                         // 32
    virtual IQORImageEditHDRCpp* GetHDR() = 0;                                           // 33
    virtual IQORImageEditDrawCpp* GetDraw() = 0;                                         // 34
    virtual IQORImageEditClipboardCpp* GetClipboard() = 0;                               // 35
    virtual IQORImageEditFilterCpp* GetFilter() = 0;                                     // 36

    // ---- Format detection, loading and saving -------------------------------------
    virtual int GetDetectByExtension() = 0;                                              // 37
    virtual void SetDetectByExtension(int flag) = 0;                                     // 38
    virtual void DetectFileFormatOfFile(const std::string& name, int* format) = 0;       // 39
    virtual int GetFileFormatOfFile(const std::string& name) = 0;                        // 40
    virtual int TryDetectFileFormatOfFile(const std::string& name, int* format) = 0;     // 41
    virtual void DetectFileFormatOfMemory(const void* data, int size, int* format) = 0;  // 42
    virtual int GetFileFormatOfArray(CArraySimple<unsigned char>& bytes) = 0;            // 43
    virtual int TryDetectFileFormatOfMemory(const void* data, int size, int* format) = 0;  // 44
    virtual CQORPtr<IQORNameVariantPairsSp> GetFileInfoOfFile(const std::string& name, int format) = 0;  // 45
    virtual CQORPtr<IQORNameVariantPairsSp> GetFileInfoOfArray(CArraySimple<unsigned char>& bytes,
                                                               int format) = 0;         // 46
    virtual CQORPtr<IQORNameVariantPairsSp> GetFileInfoOfMemory(const void* data, int size, int format) = 0;  // 47
    // Downloads url through the caller's web-request object, then loads the bytes.
    virtual void LoadFromUrl(IQORWebRequestSp* request, const std::string& url, int format, int unused) = 0;  // 48
    virtual void LoadFromFile(const std::string& name, int format) = 0;                  // 49
    virtual void LoadFromMemory(const void* data, int size, int format) = 0;             // 50
    virtual void LoadFromArray(CArraySimple<unsigned char>& bytes, int format) = 0;      // 51
    virtual void SetImageData(const void* data, int size, int width, int height, int bitsPerPixel) = 0;  // 52
    virtual void LoadFromStream(Platform::IStream* stream, int format) = 0;              // 53
    // Linux modules carry no resources: always "Can't find the specified resource!
    // Modules on Linux carry no resources."
    virtual void LoadFromResource(Platform::HINSTANCE instance, const std::string& name, int type, int format) = 0;  // 54
    virtual void SaveToFile(const std::string& name, int format) = 0;                    // 55
    virtual void SaveToMemory(void* buffer, int size, int format) = 0;                   // 56
    virtual void SaveToArray(CArraySimple<unsigned char>& bytes, int format) = 0;        // 57
    virtual CQORPtr<IQORArrayByteSp> SaveToArrayObject(int format) = 0;                  // 58
    virtual int GetEncodeBufferSize() = 0;                                               // 59
    virtual Platform::HGLOBAL CreateDib() = 0;                                           // 60
    // A device bitmap of the image for dc (the caller deletes it).
    virtual Platform::HBITMAP CreateBitmap(Platform::HDC dc) = 0;                        // 61
    virtual void SaveToStream(Platform::IStream* stream, int format) = 0;                // 62
    virtual void SaveMultiPageToFile(IQORArrayObjectSp* images, const std::string& name, int format,
                                     int option) = 0;                                    // 63
    virtual void SaveMultiPageToMemory(IQORArrayObjectSp* images, void* buffer, int size, int format) = 0;  // 64
    virtual void SaveMultiPageToArray(IQORArrayObjectSp* images, CArraySimple<unsigned char>& bytes,
                                      int format) = 0;                                   // 65
    virtual CQORPtr<IQORArrayByteSp> SaveMultiPageToArrayObject(IQORArrayObjectSp* images, int format) = 0;  // 66
    // Binds a filter library; its format id (100 + its position) is returned.
    virtual int AddImportExportDll(const std::string& dll, const std::string& dependencyFolder) = 0;  // 67

    // ---- Drawing onto device contexts --------------------------------------------
    // Rectangles in unit (5: pixels). The DrawTo... family takes inclusive left,
    // top, right, bottom (right and bottom -1: the image's own size) and the three
    // view values proportional, alignment, stretch mode for the call; the region
    // draws take x, y, width, height (source extents -1: the whole image).
    virtual int DrawRegionToDC(Platform::HDC dc, int x, int y, int width, int height, int unit, int srcX, int srcY,
                               int srcWidth, int srcHeight) = 0;                         // 68
    virtual void DrawToDC(Platform::HDC dc, int unit, int left, int top, int right, int bottom) = 0;  // 69
    virtual void DrawToDCWithView(Platform::HDC dc, int unit, int left, int top, int right, int bottom,
                                  int proportional, int alignment, int stretchMode) = 0;  // 70
    virtual void DrawToDCClipped(Platform::HDC dc, int unit, int left, int top, int right, int bottom,
                                 IQORClipRegionHierarchySp* clip) = 0;                   // 71
    virtual void DrawToDCWithViewClipped(Platform::HDC dc, int unit, int left, int top, int right, int bottom,
                                         int proportional, int alignment, int stretchMode,
                                         IQORClipRegionHierarchySp* clip) = 0;           // 72
    virtual int DrawRegionToDC2(Platform::HDC dc, int x, int y, int width, int height, int unit, int srcX, int srcY,
                                int srcWidth, int srcHeight) = 0;                        // 73
    virtual void DrawToDCEx(Platform::HDC dc, int unit, int left, int top, int right, int bottom) = 0;  // 74
    // The unit after the rectangle here.
    virtual void DrawToDCWithViewEx(Platform::HDC dc, int left, int top, int right, int bottom, int unit,
                                    int proportional, int alignment, int stretchMode) = 0;  // 75

    // ---- Geometry and display settings -------------------------------------------
    virtual int GetWidth() = 0;                                                          // 76
    virtual int GetHeight() = 0;                                                         // 77
    virtual int GetBitsPerPixel() = 0;                                                   // 78
    virtual int GetWidthBytes() = 0;                                                     // 79
    virtual int GetLoadTime() = 0;                                                       // 80
    virtual int GetDpiX() = 0;                                                           // 81
    virtual void SetDpiX(int dpi) = 0;                                                   // 82
    virtual int GetDpiY() = 0;                                                           // 83
    virtual void SetDpiY(int dpi) = 0;                                                   // 84
    virtual int GetAlignment() = 0;                                                      // 85
    virtual void SetAlignment(int alignment) = 0;                                        // 86
    virtual int GetStretchMode() = 0;                                                    // 87
    virtual void SetStretchMode(int mode) = 0;                                           // 88
    virtual int GetProportional() = 0;                                                   // 89
    virtual void SetProportional(int flag) = 0;                                          // 90
    virtual COLORREF GetBackColor() = 0;                                                 // 91
    virtual void SetBackColor(COLORREF color) = 0;                                       // 92
    virtual int GetFillBackground() = 0;                                                 // 93
    virtual void SetFillBackground(int flag) = 0;                                        // 94
    virtual CQORPtr<IQORRectSp> GetPlacementRect(int x, int y, int width, int height, int imageWidth,
                                                 int imageHeight, int proportional, int alignment,
                                                 int stretchMode) = 0;                   // 95
    // A picture object of the image (the caller's reference); null without image.
    virtual Platform::IPictureDisp* GetBitmapHandle(int useKeptPicture) = 0;             // 96
    virtual void LoadFromPicture(Platform::IUnknown* picture) = 0;                       // 97
    virtual void Clear() = 0;                                                            // 98
    virtual void FreeCache() = 0;                                                        // 99
    virtual int HasImage() = 0;                                                          // 100
    virtual void Reserved101() {}                                                        // 101
    virtual void Reserved102() {}                                                        // 102
    virtual int IsAdvancedProcessingEnabled() = 0;                                       // 103
    virtual void SetAdvancedProcessingEnabled(int flag) = 0;                             // 104
    virtual qintptr GetWindowHandle() = 0;                                               // 105
    virtual void SetWindowHandle(qintptr window) = 0;                                    // 106
    virtual int GetUseCache() = 0;                                                       // 107
    virtual void SetUseCache(int flag) = 0;                                              // 108
    virtual int GetUseDrawDib() = 0;                                                     // 109
    virtual void SetUseDrawDib(int flag) = 0;                                            // 110

    // ---- Image data, creation and copies -----------------------------------------
    virtual int Create(int width, int height, int bitsPerPixel) = 0;                     // 111
    virtual void CreateLike(IQORImageEditSp* other, int width, int height, int bitsPerPixel) = 0;  // 112
    virtual void CaptureWindow(Platform::HWND window, int x, int y, int width, int height) = 0;  // 113
    virtual void AttachGlobalMemory(Platform::HGLOBAL memory, int size, int width, int height,
                                    int bitsPerPixel) = 0;                               // 114
    // A byte array in the variant (or referenced by it) copied and attached as by
    // AttachGlobalMemory; "Invalid array type" for anything else.
    virtual void SetImageDataFromVariant(const Platform::VARIANT* data, int width, int height, int bitsPerPixel) = 0;  // 115
    // The image made from a packed DIB, which stays the caller's.
    virtual void CreateFromDib(Platform::HGLOBAL dib) = 0;                               // 116
    // The image becomes an 8-bit bar chart of the 256 values, height rows high.
    virtual void CreateHistogramImage(CArraySimple<qlong>& values, int height) = 0;     // 117
    virtual int AttachImageOf(IQORImageStandardSp* other) = 0;                           // 118
    virtual CQORPtr<IQORImageEditSp> CreateCopyEx(int withImage) = 0;                    // 119
    virtual CQORPtr<IQORImageEditSp> CreateCopy() = 0;                                   // 120
    virtual int GetImageSizeInBytes() = 0;                                               // 121
    virtual void* GetImageMemory() = 0;                                                  // 122
    // The pixels as a new byte array in the variant (cleared first); 1, or 0 with the
    // variant left empty when there are no pixels.
    virtual int GetImageDataAsVariant(Platform::VARIANT* out) = 0;                      // 123
    virtual Platform::HGLOBAL GetImageDataCopy() = 0;                                    // 124
    virtual Platform::HGLOBAL DetachImageMemory() = 0;                                   // 125
    virtual int GetOverlayMode() = 0;                                                    // 126
    virtual void SetOverlayMode(int mode) = 0;                                           // 127
    virtual int PsdBlendKeyToOverlayMode(const std::string& key) = 0;                    // 128
    virtual void Overlay(IQORImageEditSp* image, int x, int y, double opacity, int mode) = 0;  // 129
    virtual void OverlayMem(IQORImageEditSp* image, int x, int y, int mode) = 0;         // 130
    virtual void OverlayAlpha(IQORImageEditSp* image, int x, int y, double opacity, int integerMix,
                              int transparentColor) = 0;                                 // 131
    virtual void OverlayWithMask(IQORImageEditSp* image, IQORImageEditSp* mask, int x, int y) = 0;  // 132
    virtual COLORREF GetTransparentColor() = 0;                                          // 133
    virtual void SetTransparentColor(COLORREF color) = 0;                                // 134
    virtual int GetFrameCountOfFile(const std::string& name) = 0;                        // 135
    virtual int GetFrameCountOfMemory(const void* data, int size) = 0;                   // 136
    virtual int GetPageIndex() = 0;                                                      // 137
    virtual void SetPageIndex(int index) = 0;                                            // 138
    virtual int GetBitOption() = 0;                                                      // 139
    virtual void SetBitOption(int value) = 0;                                            // 140
    virtual int GetTag() = 0;                                                            // 141
    virtual void SetTag(int value) = 0;                                                  // 142
    virtual int GetFastThumbLoading() = 0;                                               // 143
    virtual void SetFastThumbLoading(int flag) = 0;                                      // 144
    virtual int GetFastThumbWidth() = 0;                                                 // 145
    virtual void SetFastThumbWidth(int width) = 0;                                       // 146
    virtual int GetFastThumbHeight() = 0;                                                // 147
    virtual void SetFastThumbHeight(int height) = 0;                                     // 148
    virtual CQORPtr<IQORNameVariantPairsSp> GetImageProperties() = 0;                    // 149
    // The 256-entry gradation table (reversed) of control points in percent (-1: no
    // point; converted in place to levels); bezier 0 draws straight segments.
    virtual CArraySimple<qlong> ApplyGradation(CArraySimple<qlong>& points, int bezier) = 0;  // 150
    virtual int GetLastSaveSize() = 0;                                                   // 151
    // The image's advanced processing object, made on the first call and kept;
    // later calls attach the current pixels to it again.
    virtual CQORPtr<IQORAdvancedImgProcSp> GetAdvancedImgProc() = 0;                     // 152
    virtual int GetDrawMode() = 0;                                                       // 153
    virtual void SetDrawMode(int mode) = 0;                                              // 154
    virtual double GetZoom() = 0;                                                        // 155
    virtual void SetZoom(double zoom) = 0;                                               // 156
    virtual int GetIgnoreClipping() = 0;                                                 // 157
    virtual void SetIgnoreClipping(int flag) = 0;                                        // 158
    virtual std::string GetFileName() = 0;                                               // 159

    // ---- Layers of a host viewer -----------------------------------------------
    // Bit 0: the view draws the image with its added layers through the layer host.
    virtual int GetLayersVisible() = 0;                                                  // 160
    virtual void SetLayersVisible(int flag) = 0;                                         // 161
    // The host's object that draws the added layers, made through the view on first
    // use and kept until the image changes.
    virtual CQORPtr<IQORLayerHostSp> GetLayerHost(IQORHostViewSp* view) = 0;             // 162
    virtual void ClearLayers() = 0;                                                      // 163
    // Kept under the layer's name, replacing an older layer of that name.
    virtual void AddLayer(IQORHostLayerSp* layer) = 0;                                   // 164
    virtual int GetLayerHostState(IQORHostViewSp* view) = 0;                             // 165

protected:
    ~IQORImageEditSp() = default;
};

}  // namespace QOR
