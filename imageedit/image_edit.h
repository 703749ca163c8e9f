#pragma once
// CQORImageEdit: the image-editing object. One image container CQORImg with the
// settings, factory links, notification listeners and aspect objects that a caller
// needs to load, convert, process and save that one image. It never stands alone:
// CQORImageEditSp (imageedit/image_edit_object.h) embeds it and forwards every slot
// of IQORImageEditSp and IQORImageStandardSp to the member of the same name.
//
// It is its image's progress sink: every kernel, decoder and encoder working on the
// image reports here, and the notifications go on to the caller's callbacks and
// listeners (image_edit_notification.cpp).
//
// Files: image_edit.cpp (identity, factories, geometry, copies, placement),
// image_edit_notification.cpp, image_edit_file.cpp (detection, loading, saving),
// image_edit_data.cpp (pixel data and display settings).

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "objects/advanced_img_proc_interface.h"
#include "foundation/array_simple.h"
#include "foundation/indexed_vector.h"
#include "image/qor_img.h"
#include "imageedit/image_edit_clipboard.h"
#include "imageedit/image_edit_cnv.h"
#include "imageedit/image_edit_color.h"
#include "imageedit/image_edit_draw.h"
#include "imageedit/image_edit_encode.h"
#include "imageedit/image_edit_exif.h"
#include "imageedit/image_edit_file_format_settings.h"
#include "imageedit/image_edit_filter.h"
#include "imageedit/image_edit_hdr.h"
#include "imageedit/image_edit_histogram.h"
#include "imageedit/image_edit_icc.h"
#include "imageedit/image_edit_image_processing.h"
#include "imageedit/image_edit_mask.h"
#include "imageedit/image_edit_palette.h"
#include "imageedit/image_edit_shadow.h"
#include "imageedit/view_layer_base.h"
#include "objects/encoder_factory.h"
#include "objects/image_edit_interface.h"
#include "objects/image_factory_interface.h"
#include "objects/image_standard_interface.h"
#include "objects/interface_object.h"
#include "objects/utils_factory.h"
#include "objects/view_host_interface.h"

namespace QOR {

class CQORImageEdit : public IProgressNotification, public CQOROwner, public CQORViewLayerBase {
public:
    CQORImageEdit();
    CQORImageEdit(const CQORImageEdit&) = delete;
    CQORImageEdit& operator=(const CQORImageEdit&) = delete;
    ~CQORImageEdit() override;

    // The embedded image and the aspects, for the aspects and for callers inside
    // the library.
    CQORImg& GetImage() { return image_; }
    const CQORImg& GetImage() const { return image_; }

    // ---- Identity and factories -----------------------------------------------
    // The embedding object's interfaces, each with a reference added.
    CQORPtr<IQORObjectSp> GetOwnerObject() const;
    CQORPtr<IQORImageStandardSp> GetImageStandardSp() const;
    CQORPtr<IQORImageEditSp> GetImageEditSp() const;
    CQORImageEdit* GetImageEditCpp() { return this; }
    std::string GetVersion() const { return "5.0.5.6"; }
    // "This QORImageEdit object requires the QORUtilsFactory!" (QOREncoderFactory!)
    // while none is assigned.
    CQORPtr<IQORUtilsFactorySp> GetUtilsFactory() const;
    CQORPtr<IQOREncoderFactorySp> GetEncoderFactory() const;
    // Keeps the factory (null allowed) with a reference of its own; once both are
    // assigned the image receives the image factory.
    void SetUtilsFactory(IQORUtilsFactorySp* factory);
    void SetEncoderFactory(IQOREncoderFactorySp* factory);
    // Made from the two factories on first demand and kept for the object's life
    // (assigning other factories later does not replace it).
    CQORPtr<IQORImageFactorySp> GetImageFactory();
    // The process-wide module instance of the library context.
    Platform::HINSTANCE GetInstanceHandle() const;
    void SetInstanceHandle(Platform::HINSTANCE instance);

    // ---- Notifications (image_edit_notification.cpp) -----------------------------
    // A listener is added once (keyed by its address) and must be removed before it
    // is destroyed; removing an unknown one does nothing.
    void AddNotificationListener(IQORImageEditListener* listener);
    void RemoveNotificationListener(IQORImageEditListener* listener);
    void SetProgressCallback(qorProgressCallback callback) { progressCallback_ = callback; }
    void SetBeginCallback(qorNotificationCallback callback) { beginCallback_ = callback; }
    void SetEndCallback(qorNotificationCallback callback) { endCallback_ = callback; }
    void SetImageChangedCallback(qorNotificationCallback callback) { imageChangedCallback_ = callback; }
    // The image's sink: the callback first, then every listener in order. Progress
    // passes the whole percent 0..100 and answers the last answer given (1 when
    // nobody listens); an exception of a callback or listener passes on.
    int Progress(double fraction) override;
    void Begin() override;
    void End() override;
    // Also sets the world rectangle from the new size, unless a caller set it.
    void ImageChanged() override;

    // ---- Aspects (borrowed, valid as long as this object) ------------------------
    IQORImageEditImageProcessingCpp* GetImageProcessing() { return &imageProcessing_; }
    IQORImageEditColorCpp* GetColor() { return &color_; }
    IQORImageEditFileFormatSettingsCpp* GetFileFormatSettings() { return &fileFormatSettings_; }
    IQORImageEditPaletteCpp* GetPalette() { return &palette_; }
    IQORImageStandardPaletteCpp* GetStandardPalette() { return &palette_; }
    IQORImageEditMaskCpp* GetMask() { return &mask_; }
    IQORImageEditShadowCpp* GetShadow() { return &shadow_; }
    IQORImageEditFilterCpp* GetFilter() { return &filter_; }
    IQORImageEditICCCpp* GetICC() { return &icc_; }
    IQORImageEditHistogramCpp* GetHistogram() { return &histogram_; }
    IQORImageEditExifCpp* GetExif() { return &exif_; }
    IQORImageEditCnvCpp* GetCnv() { return &cnv_; }
    IQORImageEditEncodeCpp* GetEncode() { return &encode_; }
    IQORImageEditHDRCpp* GetHDR() { return &hdr_; }
    IQORImageEditDrawCpp* GetDraw() { return &drawAspect_; }
    IQORImageEditClipboardCpp* GetClipboard() { return &clipboard_; }

    // ---- Detection, loading and saving (image_edit_file.cpp) ---------------------
    int GetDetectByExtension() const { return image_.GetDetectByExtension(); }
    void SetDetectByExtension(int flag) { image_.SetDetectByExtension(flag); }
    void DetectFileFormatOfFile(const std::string& name, int* format);
    // 0 before a detection succeeds.
    int GetFileFormatOfFile(const std::string& name);
    // 1, or 0 (format untouched) when detection raised a CTextException.
    int TryDetectFileFormatOfFile(const std::string& name, int* format);
    void DetectFileFormatOfMemory(const void* data, int size, int* format);
    int GetFileFormatOfArray(CArraySimple<unsigned char>& bytes);
    int TryDetectFileFormatOfMemory(const void* data, int size, int* format);
    // The picture's information without its pixels, as GetImageProperties.
    CQORPtr<IQORNameVariantPairsSp> GetFileInfoOfFile(const std::string& name, int format);
    CQORPtr<IQORNameVariantPairsSp> GetFileInfoOfArray(CArraySimple<unsigned char>& bytes, int format);
    CQORPtr<IQORNameVariantPairsSp> GetFileInfoOfMemory(const void* data, int size, int format);
    // Format 0 or 255 detects. A failed load leaves the image cleared.
    void LoadFromFile(const std::string& name, int format);
    void LoadFromMemory(const void* data, int size, int format);
    void LoadFromArray(CArraySimple<unsigned char>& bytes, int format);
    // The whole global memory block under the stream.
    void LoadFromStream(Platform::IStream* stream, int format) { image_.LoadFromStream(stream, format); }
    // Downloads url through the caller's web-request object on a worker thread,
    // then loads the bytes; a failed download leaves the image cleared.
    void LoadFromUrl(IQORWebRequestSp* request, const std::string& url, int format, int unused) {
        image_.LoadFromUrl(request, url.c_str(), format, unused);
    }
    // Binds a filter library to the image; its format id.
    int AddImportExportDll(const std::string& dll, const std::string& dependencyFolder) {
        return image_.AddImportExportFilterDll(dll.c_str(), dependencyFolder.c_str());
    }
    // The saves set GetLastSaveSize to 0 first, then to the bytes written.
    void SaveToFile(const std::string& name, int format);
    void SaveToMemory(void* buffer, int size, int format);
    // The bytes SaveToFile writes, into the array (emptied first, left empty when
    // the save fails), through memory that grows with what the encoder writes.
    void SaveToArray(CArraySimple<unsigned char>& bytes, int format);
    CQORPtr<IQORArrayByteSp> SaveToArrayObject(int format);
    // Into the stream's global memory as it is; GetLastSaveSize stays as it was.
    void SaveToStream(Platform::IStream* stream, int format) { image_.SaveToStream(stream, format, nullptr); }
    // width x height x 3 + 66560; "Error saving to memory!" when that exceeds what
    // an int counts. A first guess for a caller's block: many pictures (alpha, 48
    // bits, 1 bit, run-length codings of noise) take more; the array saves need none.
    int GetEncodeBufferSize() const;
    // The elements of images must be image-editing objects ("Interface not
    // available!" otherwise); nothing happens for an empty array.
    void SaveMultiPageToFile(IQORArrayObjectSp* images, const std::string& name, int format, int option);
    void SaveMultiPageToMemory(IQORArrayObjectSp* images, void* buffer, int size, int format);
    void SaveMultiPageToArray(IQORArrayObjectSp* images, CArraySimple<unsigned char>& bytes, int format);
    CQORPtr<IQORArrayByteSp> SaveMultiPageToArrayObject(IQORArrayObjectSp* images, int format);
    int GetFrameCountOfFile(const std::string& name);
    int GetFrameCountOfMemory(const void* data, int size);
    // The page (frame, layer) the next load of a file of several takes; setting it
    // leaves the loaded picture, its transparency included, as it is.
    int GetPageIndex() const { return image_.GetFrameIndex(); }
    void SetPageIndex(int index) { image_.SetFrameIndex(index); }
    int GetFastThumbLoading() const { return image_.GetFastThumbLoading(); }
    void SetFastThumbLoading(int flag) { image_.SetFastThumbLoading(flag); }
    int GetFastThumbWidth() const { return image_.GetFastThumbWidth(); }
    void SetFastThumbWidth(int width) { image_.SetFastThumbWidth(width); }
    int GetFastThumbHeight() const { return image_.GetFastThumbHeight(); }
    void SetFastThumbHeight(int height) { image_.SetFastThumbHeight(height); }
    // A new name/variant pairs object with a copy of the properties of the last load
    // or information call; an empty holder when there are none.
    CQORPtr<IQORNameVariantPairsSp> GetImageProperties() const;
    std::string GetFileName() const { return image_.GetFileName(); }
    int GetLastSaveSize() const { return lastSaveSize_; }

    // ---- Geometry and state ----------------------------------------------------
    int GetWidth() const { return image_.GetWidth(); }
    int GetHeight() const { return image_.GetHeight(); }
    int GetBitsPerPixel() const { return image_.GetBitsPerPixel(); }
    int GetWidthBytes() const { return image_.GetWidthBytes(); }
    int GetLoadTime() const { return image_.GetLoadTime(); }
    int GetDpiX() const { return image_.GetDpiX(); }
    int GetDpiY() const { return image_.GetDpiY(); }
    // A value of 0 or below becomes the screen's.
    void SetDpiX(int dpi) { image_.SetDpiX(dpi); }
    void SetDpiY(int dpi) { image_.SetDpiY(dpi); }
    int GetImageSizeInBytes() const { return image_.GetImageSizeInBytes(); }
    void* GetImageMemory() const { return image_.GetImageMemory(); }
    // The image's Clear (pixels, masks and palette freed), then a world rectangle
    // of zeros.
    void Clear();
    void FreeCache() { image_.InvalidateCaches(); }
    int HasImage() const { return image_.IsValid() ? 1 : 0; }
    int IsAdvancedProcessingEnabled() const { return image_.IsAdvancedProcessingEnabled(); }
    void SetAdvancedProcessingEnabled(int flag) { image_.SetAdvancedProcessingAvailable(flag); }
    int GetTag() const { return tag_; }
    void SetTag(int value) { tag_ = value; }
    // The rectangle, in world coordinates growing upward, that a host viewer shows
    // the image in (GetWorldRect of the view layer); set from the image's size on
    // every change until a caller sets it.
    void SetWorldRect(const Platform::RECTD& rect) override;

    // The rectangle an image of imageWidth x imageHeight occupies in the target
    // (x, y, width, height): alignment 0..8 (column alignment / 3, row alignment
    // % 3), stretchMode 1 fills the width, 2 the height, 3 both, proportional keeps
    // the aspect. A new rectangle object from the utilities factory.
    CQORPtr<IQORRectSp> GetPlacementRect(int x, int y, int width, int height, int imageWidth, int imageHeight,
                                         int proportional, int alignment, int stretchMode);

    // ---- Display settings (image_edit_data.cpp) -----------------------------------
    int GetAlignment() const { return draw_.alignment; }
    void SetAlignment(int alignment) { draw_.alignment = alignment; }
    int GetStretchMode() const { return draw_.stretchMode; }
    void SetStretchMode(int mode) { draw_.stretchMode = mode; }
    int GetProportional() const { return draw_.proportional; }
    void SetProportional(int flag) { draw_.proportional = flag; }
    COLORREF GetBackColor() const { return draw_.backColor; }
    void SetBackColor(COLORREF color) { draw_.backColor = color; }
    int GetFillBackground() const { return draw_.fillBackground; }
    void SetFillBackground(int flag) { draw_.fillBackground = flag; }
    qintptr GetWindowHandle() const { return image_.GetWindowHandle(); }
    void SetWindowHandle(qintptr window) { image_.SetWindowHandle(window); }
    int GetUseCache() const { return draw_.useCache; }
    void SetUseCache(int flag) { draw_.useCache = flag; }
    int GetUseDrawDib() const { return draw_.useDrawDib; }
    void SetUseDrawDib(int flag) { draw_.useDrawDib = flag; }
    COLORREF GetTransparentColor() const { return image_.GetTransparentColor(); }
    void SetTransparentColor(COLORREF color) { image_.SetTransparentColor(color); }
    int GetDrawMode() const { return draw_.drawMode; }
    // Nothing when unchanged; else stores it (5 and 6 also switch DrawDib and the
    // background fill off and the cache on) and announces an image change.
    void SetDrawMode(int mode);
    int GetIgnoreClipping() const { return draw_.ignoreClipping; }
    void SetIgnoreClipping(int flag) { draw_.ignoreClipping = flag; }
    int GetOverlayMode() const { return image_.GetOverlayMode(); }
    void SetOverlayMode(int mode) { image_.SetOverlayMode(mode); }
    int GetBitOption() const { return image_.GetBitOption(); }
    void SetBitOption(int value) { image_.SetBitOption(value); }

    // ---- Overlays (image_edit_overlay.cpp) --------------------------------------------
    // Another object's pixels laid over this image; the other is used through its
    // interface and only read, apart from the normalisations named. A null object
    // raises "Invalid Parameter!".
    // The overlay mode of a layered file's blend key; the mode itself is not set.
    int PsdBlendKeyToOverlayMode(const std::string& key) { return image_.PsdBlendModeFromKey(key); }
    // Equal depths ("Overlay image colordepth differs from this colordepth!"); 1-bit
    // palettes of both are first made min-is-white. opacity in percent; mode: the
    // fast (integer) mix. Through the overlay mode's blend.
    void Overlay(IQORImageEditSp* image, int x, int y, double opacity, int mode);
    // Black-and-white overlay: set bits added (1 bit), or every pixel but the colour
    // key mode copied (24 bits).
    void OverlayMem(IQORImageEditSp* image, int x, int y, int mode);
    // Both images made 8-bit grey or 24-bit first; pixels of transparentColor skipped.
    void OverlayAlpha(IQORImageEditSp* image, int x, int y, double opacity, int integerMix, int transparentColor);
    // Through an 8-bit mask of the overlay's size: "Requires 8bit grayscale or
    // 24bpp Overlay Image! ...", "Mask Image and Overlay Image must have the same
    // size!", "Mask Image must be 8bit!".
    void OverlayWithMask(IQORImageEditSp* image, IQORImageEditSp* mask, int x, int y);

    // ---- Pixel data, creation and copies (image_edit_data.cpp) ---------------------
    // Copies size bytes into a new block and attaches it ("Invalid Image Size! ..."
    // when the size does not fit the geometry). The pixels from the caller, or the
    // new ones of Create, CreateLike and AttachGlobalMemory, make a new picture
    // without transparency: the masks and the palette transparency of the old one
    // go.
    void SetImageData(const void* data, int size, int width, int height, int bitsPerPixel);
    // The image's Create: 1, or 0 with "Invalid Size!" or "Invalid bits per pixel
    // value!" in its error text (the picture then as it was).
    int Create(int width, int height, int bitsPerPixel);
    // Create, then the other object's display settings and palette (not its pixels).
    void CreateLike(IQORImageEditSp* other, int width, int height, int bitsPerPixel);
    // The image takes the caller's block over; when the size does not fit the
    // geometry it raises and the block stays the caller's.
    void AttachGlobalMemory(Platform::HGLOBAL memory, int size, int width, int height, int bitsPerPixel);
    // A copy of the other object's pixels and palette, with its transparency (mask,
    // second mask, palette transparency) in place of this image's own (none from
    // an object of another kind); 0 when it has no image.
    int AttachImageOf(IQORImageStandardSp* other);
    // A new zeroed block with a copy of the pixels (the caller's); null without pixels.
    Platform::HGLOBAL GetImageDataCopy() const { return image_.CopyImageMemory(); }
    // The pixel block, now the caller's; the geometry stays.
    Platform::HGLOBAL DetachImageMemory() { return image_.DetachImageMemory(); }
    // A packed DIB of the image in a new block (the caller's), one CreateFromDib
    // reads back with its alpha (CQORImg::CreateDIBWithAlpha); a second mask, which
    // a DIB has no place for, is named in a warning on the image.
    Platform::HGLOBAL CreateDib();
    // The image made from a packed DIB (image_edit_dib.cpp), a 32-bit DIB's alpha as
    // its mask (CQORImg::CreateFromDIB); the DIB stays the caller's.
    void CreateFromDib(Platform::HGLOBAL dib);

    // ---- Transfers through system objects (image_edit_transfer.cpp) ----------------
    // Modules here carry no resources: "Can't find the specified resource! Modules
    // on Linux carry no resources.", the image unchanged.
    void LoadFromResource(Platform::HINSTANCE instance, const std::string& name, int type, int format);
    // A device bitmap of the image (1, 8, 24 and 32 bits) for dc (the caller
    // deletes it); "Error" for other depths or without pixels.
    Platform::HBITMAP CreateBitmap(Platform::HDC dc);
    // The bytes of a byte array in the variant (VT_ARRAY | VT_UI1, or a reference
    // to one) copied into a new block and attached as AttachGlobalMemory does;
    // "Invalid array type" for any other content.
    void SetImageDataFromVariant(const Platform::VARIANT* data, int width, int height, int bitsPerPixel);
    // out is cleared, then receives a new byte array with a copy of the pixels; 1,
    // or 0 with out left empty when there are none.
    int GetImageDataAsVariant(Platform::VARIANT* out);
    // The image becomes an 8-bit bar chart of the values (exactly 256).
    void CreateHistogramImage(CArraySimple<qlong>& values, int height) {
        image_.CreateHistogramImage(values.GetData(), values.GetSize(), height);
    }
    // The gradation table of the control points (converted in place); the image is
    // not used.
    CArraySimple<qlong> ApplyGradation(CArraySimple<qlong>& points, int bezier);

    // A new image-editing object from the image factory, with this object's display
    // settings, resolution, availability flag and palette, and (withImage) a copy of
    // its pixels, masks and palette transparency (PALETTEALPHA, a GIF frame's
    // transparent index). Save settings are not copied: the copy has the defaults.
    CQORPtr<IQORImageEditSp> CreateCopyEx(int withImage) { return MakeCopy(withImage); }
    CQORPtr<IQORImageEditSp> CreateCopy() { return MakeCopy(1); }
    CQORPtr<IQORImageEditSp> MakeCopy(int withImage);
    // Carries source's pixels (withImage) and settings over to destination, through
    // their interfaces only. An exception of a called operation passes on and may
    // leave part of the settings copied.
    static void CopyTo(int withImage, IQORImageEditSp* source, IQORImageEditSp* destination);
    // An operation that made result's pixels from source's, keeping the indexes
    // (copies, cuts, tiles, borders, canvases), gives result source's transparency:
    // each mask that covers source's picture (the mask, a second mask without a
    // size of its own) becomes what shape makes of it as an 8-bit grey picture
    // (shape runs the same operation on that picture and returns its result, of
    // result's size), and the palette transparency is copied. A failure raises
    // before result's masks change.
    using MaskShape = std::function<CQORPtr<IQORImageEditSp>(IQORImageEditSp* grey)>;
    static void CarryTransparency(IQORImageEditSp* source, IQORImageEditSp* result, const MaskShape& shape);

    // The image's advanced processing object (IQORImageEditSp slot 152): made on
    // the first call for this object (the library's absence raises the library
    // context's "Can't load dll" error), later calls attach the current pixels
    // again. The caller gets a reference of its own.
    CQORPtr<IQORAdvancedImgProcSp> GetAdvancedImgProc();

    // ---- Drawing onto device contexts (image_edit_display.cpp) -----------------------
    // Each hands the display settings to the image's drawer and draws; a display
    // changes nothing of the picture (pixels, masks, palette, properties) nor of
    // the settings. In mode 5 the pixels of the transparent colour (an index below
    // 24 bits) are left out. Rectangles of the DrawTo... family are inclusive (left,
    // top, right, bottom) in unit (5: pixels); right and bottom -1 mean the image's
    // own size. The drawer swallows drawing errors.
    // The source rectangle (-1 extents: the whole image) into x, y, width, height;
    // 0 without image.
    int DrawRegionToDC(Platform::HDC dc, int x, int y, int width, int height, int unit, int srcX, int srcY,
                       int srcWidth, int srcHeight);
    void DrawToDC(Platform::HDC dc, int unit, int left, int top, int right, int bottom);
    // With proportional, alignment and stretch mode given for this call.
    void DrawToDCWithView(Platform::HDC dc, int unit, int left, int top, int right, int bottom, int proportional,
                          int alignment, int stretchMode);
    void DrawToDCClipped(Platform::HDC dc, int unit, int left, int top, int right, int bottom,
                         IQORClipRegionHierarchySp* clip);
    void DrawToDCWithViewClipped(Platform::HDC dc, int unit, int left, int top, int right, int bottom,
                                 int proportional, int alignment, int stretchMode, IQORClipRegionHierarchySp* clip);
    void DrawToDCEx(Platform::HDC dc, int unit, int left, int top, int right, int bottom);
    // The unit after the rectangle here.
    void DrawToDCWithViewEx(Platform::HDC dc, int left, int top, int right, int bottom, int unit, int proportional,
                            int alignment, int stretchMode);
    // A picture object of the image, the caller's: with useKeptPicture the picture
    // the image was loaded from when it keeps one, else a new bitmap picture for
    // the screen. Null without image or when no picture can be made.
    Platform::IPictureDisp* GetBitmapHandle(int useKeptPicture);
    void LoadFromPicture(Platform::IUnknown* picture) { image_.LoadFromPicture(picture); }
    // The rectangle of the window's device context becomes a 24-bit image.
    void CaptureWindow(Platform::HWND window, int x, int y, int width, int height) {
        image_.CaptureWindow(window, x, y, width, height);
    }

    // ---- View layer (image_edit_view.cpp) --------------------------------------------
    // The zoom of the layer, also handed to the image's drawer.
    void SetZoom(double zoom) override;
    int HasContent() override { return image_.GetWidth() > 0 ? 1 : 0; }
    double GetMemoryUsage() override;
    void FreeMemory(int a, int b) override;
    double GetCacheMemoryUsage() override;
    void FreeCache(int a, int b) override;
    int GetLayersVisible() const { return layersVisible_; }
    void SetLayersVisible(int flag) { layersVisible_ = flag; }
    // The layer host of the view, made through it on first use and kept until the
    // image changes or FreeCache; the caller gets a reference of its own.
    CQORPtr<IQORLayerHostSp> GetLayerHost(IQORHostViewSp* view);
    void ClearLayers();
    // Kept under the layer's name; an older layer of that name is replaced.
    void AddLayer(IQORHostLayerSp* layer);
    int GetLayerHostState(IQORHostViewSp* view) { return GetLayerHost(view)->GetState(); }
    int GetLayerHostValue(IQORHostViewSp* view) { return GetLayerHost(view)->GetValue(); }
    int DrawLayer(Platform::HDC dc, IQORHostViewSp* view, const int* origin, int visiblePartOnly,
                  const Platform::RECTD* visibleWorld);
    int DrawInView(IQORHostViewSp* view, IQORHostViewSp* scrollZoomView, const int* origin, int visiblePartOnly,
                   const Platform::RECTD* visibleWorld, double zoom);

private:
    // The masks and the palette transparency go (a new picture).
    void ForgetTransparency();
    // Before every draw: the settings into the drawer.
    void PrepareDraw();
    // The image's source rectangle (inclusive) and its world rectangle for a draw;
    // with visiblePartOnly the part inside visibleWorld, one pixel wider on every
    // side. False when no pixel of the image is visible.
    bool GetDrawRects(int visiblePartOnly, const Platform::RECTD* visibleWorld, Platform::RECT& source,
                      Platform::RECTD& world);
    // The view centre as the four ints that carry its two doubles to the viewer.
    void GetViewCentre(int centre[4]);
    void RebuildHostLayers();

    // The image drawer's settings, handed to the drawer before every draw.
    struct DrawSettings {
        int stretchMode = 0;
        int alignment = 0;
        int proportional = 0;
        COLORREF backColor;
        int fillBackground = 1;
        int drawMode = 0;
        int useCache = 1;
        int useDrawDib = 1;
        int ignoreClipping = 0;
    };

    // Members in this order; destroyed in the reverse one (listeners first, the
    // factory links before the image).
    CQORImg image_;
    CQORImageEditImageProcessing imageProcessing_;
    CQORImageEditColor color_;
    CQORImageEditFileFormatSettings fileFormatSettings_;
    CQORImageEditPalette palette_;
    CQORImageEditMask mask_;
    CQORImageEditFilter filter_{this};
    // Holds shadow images made by the factories below: released before them.
    CQORImageEditShadow shadow_{this};
    CQORImageEditICC icc_;
    CQORImageEditHistogram histogram_;
    CQORImageEditExif exif_;
    CQORImageEditCnv cnv_;
    CQORImageEditEncode encode_;
    CQORImageEditHDR hdr_;
    CQORPtr<IQORUtilsFactorySp> utilsFactory_;
    CQORPtr<IQOREncoderFactorySp> encoderFactory_;
    CQORPtr<IQORImageFactorySp> imageFactory_;
    // Released before the factories and the image whose pixels it works on.
    CQORPtr<IQORAdvancedImgProcSp> advancedImgProc_;
    int tag_ = 0;
    int lastSaveSize_ = 0;
    int worldRectSet_ = 0;
    DrawSettings draw_;
    qorProgressCallback progressCallback_ = nullptr;
    qorNotificationCallback beginCallback_ = nullptr;
    qorNotificationCallback endCallback_ = nullptr;
    qorNotificationCallback imageChangedCallback_ = nullptr;
    CIndexedVector<IQORImageEditListener*> listeners_{100};
    CQORImageEditDraw drawAspect_{this};
    CQORImageEditClipboard clipboard_{this};
    // The host viewer's objects: the layer host, the view's image layer, and the
    // layers added over the image in the order added (keys are their names).
    CQORPtr<IQORLayerHostSp> layerHost_;
    CQORPtr<IQORHostImageLayerSp> viewImageLayer_;
    std::vector<std::pair<std::string, CQORPtr<IQORHostLayerSp>>> layers_;
    int layersVisible_ = 1;
    double viewCentre_[2] = {0.0, 0.0};
    int lastViewId_ = -1;
};

}  // namespace QOR
