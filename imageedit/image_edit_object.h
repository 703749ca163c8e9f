/*
 * Puts three interfaces in front of a single CQORImageEdit, so a host can hold whichever one it
 * needs and still reach the same picture and settings. Each interface has a template whose slots
 * call Embedded() and hand over the arguments; CQORImageEditSp joins the three templates through
 * TQORObject. State therefore lives in the embedded object: a zoom set through the view layer goes
 * to the member that the edit interface uses too. Some slots do more than pass a call on, among
 * them the crop slots of the standard interface, which go through the image-processing aspect and
 * may convert its result.
 */
#pragma once
// CQORImageEditSp: the reference-counted interface object around one
// CQORImageEdit. It answers ids 1 (IQORObjectSp, whose GetImplementation is the
// embedded CQORImageEdit), 16 (IQORImageEditSp), 12 (IQORViewLayerSp) and 10
// (IQORImageStandardSp); every
// slot forwards unchanged to the embedded object's member of the same name, adding
// no checks and catching nothing.

#include "imageedit/image_edit.h"
#include "objects/view_layer_interface.h"

namespace QOR {

// C is handed on to TInterfaceImpl, the base that supplies Embedded(). The calls are written
// this->Embedded() because that base depends on C: a bare Embedded() would not be looked up there
// and would not compile. The order of the overrides here has no effect on the order of the
// interface's slots, which its own declaration fixes, while override makes a signature changed
// there stop the build.
template <typename C>
class IQORImageEditSpImpl : public TInterfaceImpl<C, IQORImageEditSp> {
public:
    CQORPtr<IQORObjectSp> GetOwnerObject() override { return this->Embedded().GetOwnerObject(); }
    CQORPtr<IQORImageStandardSp> GetImageStandardSp() override { return this->Embedded().GetImageStandardSp(); }
    CQORPtr<IQORImageEditSp> GetImageEditSp() override { return this->Embedded().GetImageEditSp(); }
    // A plain pointer to the embedded object, which holds no reference. The caller has to keep an
    // interface pointer for as long as it uses this one, or the object can go away under it.
    CQORImageEdit* GetImageEditCpp() override { return this->Embedded().GetImageEditCpp(); }
    std::string GetVersion() override { return this->Embedded().GetVersion(); }
    CQORPtr<IQORUtilsFactorySp> GetUtilsFactory() override { return this->Embedded().GetUtilsFactory(); }
    void SetUtilsFactory(IQORUtilsFactorySp* factory) override { this->Embedded().SetUtilsFactory(factory); }
    CQORPtr<IQOREncoderFactorySp> GetEncoderFactory() override { return this->Embedded().GetEncoderFactory(); }
    void SetEncoderFactory(IQOREncoderFactorySp* factory) override { this->Embedded().SetEncoderFactory(factory); }
    // This factory has a getter but no setter among the slots, unlike the two before it. The mask
    // aspect takes the new object for a mask picture from it.
    CQORPtr<IQORImageFactorySp> GetImageFactory() override { return this->Embedded().GetImageFactory(); }
    Platform::HINSTANCE GetInstanceHandle() override { return this->Embedded().GetInstanceHandle(); }
    void SetInstanceHandle(Platform::HINSTANCE instance) override { this->Embedded().SetInstanceHandle(instance); }
    // The embedded object stores the bare pointer, so a listener has to be removed before it is
    // destroyed. Removing leaves an empty position that the walks skip, and a walk reads the count
    // again at each step, so listeners may come and go during a notice.
    void AddNotificationListener(IQORImageEditListener* listener) override {
        this->Embedded().AddNotificationListener(listener);
    }
    void RemoveNotificationListener(IQORImageEditListener* listener) override {
        this->Embedded().RemoveNotificationListener(listener);
    }
    // The callback gets whole percent limited to 0..100: a fraction of 0.426 arrives as 42. Its
    // return value is the answer to the image only while no listener is registered, because each
    // listener's answer replaces the one before. With neither a callback nor a listener the answer
    // is 1.
    void SetProgressCallback(qorProgressCallback callback) override { this->Embedded().SetProgressCallback(callback); }
    void SetBeginCallback(qorNotificationCallback callback) override { this->Embedded().SetBeginCallback(callback); }
    void SetEndCallback(qorNotificationCallback callback) override { this->Embedded().SetEndCallback(callback); }
    // Runs after the embedded object has brought its advanced object, layer host and world
    // rectangle up to date and before the listeners hear of the change, so the callback already
    // finds the new state.
    void SetImageChangedCallback(qorNotificationCallback callback) override {
        this->Embedded().SetImageChangedCallback(callback);
    }
    // The aspects come back as plain pointers without a reference count. The image-processing and
    // mask aspects live inside the embedded object, so they end with it and must not be deleted;
    // the protected destructor of IQORImageEditImageProcessingCpp keeps a delete from compiling.
    IQORImageEditImageProcessingCpp* GetImageProcessing() override { return this->Embedded().GetImageProcessing(); }
    IQORImageEditColorCpp* GetColor() override { return this->Embedded().GetColor(); }
    IQORImageEditFileFormatSettingsCpp* GetFileFormatSettings() override {
        return this->Embedded().GetFileFormatSettings();
    }
    IQORImageEditPaletteCpp* GetPalette() override { return this->Embedded().GetPalette(); }
    // Returns the aspect that manages both masks, not mask bytes. The bytes come from the GetMask
    // and GetMask2 of the aspect itself.
    IQORImageEditMaskCpp* GetMask() override { return this->Embedded().GetMask(); }
    IQORImageEditShadowCpp* GetShadow() override { return this->Embedded().GetShadow(); }
    IQORImageEditFilterCpp* GetFilter() override { return this->Embedded().GetFilter(); }
    IQORImageEditICCCpp* GetICC() override { return this->Embedded().GetICC(); }
    IQORImageEditHistogramCpp* GetHistogram() override { return this->Embedded().GetHistogram(); }
    IQORImageEditExifCpp* GetExif() override { return this->Embedded().GetExif(); }
    IQORImageEditCnvCpp* GetCnv() override { return this->Embedded().GetCnv(); }
    IQORImageEditEncodeCpp* GetEncode() override { return this->Embedded().GetEncode(); }
    IQORImageEditHDRCpp* GetHDR() override { return this->Embedded().GetHDR(); }
    void LoadFromResource(Platform::HINSTANCE instance, const std::string& name, int type, int format) override {
        this->Embedded().LoadFromResource(instance, name, type, format);
    }
    Platform::HBITMAP CreateBitmap(Platform::HDC dc) override { return this->Embedded().CreateBitmap(dc); }
    void SetImageDataFromVariant(const Platform::VARIANT* data, int width, int height, int bitsPerPixel) override {
        this->Embedded().SetImageDataFromVariant(data, width, height, bitsPerPixel);
    }
    int GetImageDataAsVariant(Platform::VARIANT* out) override { return this->Embedded().GetImageDataAsVariant(out); }
    int GetDetectByExtension() override { return this->Embedded().GetDetectByExtension(); }
    void SetDetectByExtension(int flag) override { this->Embedded().SetDetectByExtension(flag); }
    // The format comes back through the pointer and there is no return value, so the slot itself
    // can report trouble only by an exception, which it lets through. TryDetectFileFormatOfFile
    // has an int result as well.
    void DetectFileFormatOfFile(const std::string& name, int* format) override {
        this->Embedded().DetectFileFormatOfFile(name, format);
    }
    int GetFileFormatOfFile(const std::string& name) override { return this->Embedded().GetFileFormatOfFile(name); }
    int TryDetectFileFormatOfFile(const std::string& name, int* format) override {
        return this->Embedded().TryDetectFileFormatOfFile(name, format);
    }
    void DetectFileFormatOfMemory(const void* data, int size, int* format) override {
        this->Embedded().DetectFileFormatOfMemory(data, size, format);
    }
    // The array is handed on by a reference that is not const: the embedded member works on the
    // caller's own array, and a temporary cannot be passed. The other slots with a CArraySimple&
    // parameter work the same way.
    int GetFileFormatOfArray(CArraySimple<unsigned char>& bytes) override {
        return this->Embedded().GetFileFormatOfArray(bytes);
    }
    int TryDetectFileFormatOfMemory(const void* data, int size, int* format) override {
        return this->Embedded().TryDetectFileFormatOfMemory(data, size, format);
    }
    CQORPtr<IQORNameVariantPairsSp> GetFileInfoOfFile(const std::string& name, int format) override {
        return this->Embedded().GetFileInfoOfFile(name, format);
    }
    CQORPtr<IQORNameVariantPairsSp> GetFileInfoOfArray(CArraySimple<unsigned char>& bytes, int format) override {
        return this->Embedded().GetFileInfoOfArray(bytes, format);
    }
    CQORPtr<IQORNameVariantPairsSp> GetFileInfoOfMemory(const void* data, int size, int format) override {
        return this->Embedded().GetFileInfoOfMemory(data, size, format);
    }
    void LoadFromFile(const std::string& name, int format) override { this->Embedded().LoadFromFile(name, format); }
    // The length is an int, so a single block can be at most 2,147,483,647 bytes; a longer size_t
    // has to be checked by the caller before it is narrowed.
    void LoadFromMemory(const void* data, int size, int format) override {
        this->Embedded().LoadFromMemory(data, size, format);
    }
    void LoadFromArray(CArraySimple<unsigned char>& bytes, int format) override {
        this->Embedded().LoadFromArray(bytes, format);
    }
    void SetImageData(const void* data, int size, int width, int height, int bitsPerPixel) override {
        this->Embedded().SetImageData(data, size, width, height, bitsPerPixel);
    }
    // The slot takes no reference on the stream. The caller has to hold its own until the call has
    // returned.
    void LoadFromStream(Platform::IStream* stream, int format) override {
        this->Embedded().LoadFromStream(stream, format);
    }
    // The last argument is handed on in spite of its name, so a caller's value does reach the
    // embedded member.
    void LoadFromUrl(IQORWebRequestSp* request, const std::string& url, int format, int unused) override {
        this->Embedded().LoadFromUrl(request, url, format, unused);
    }
    int AddImportExportDll(const std::string& dll, const std::string& dependencyFolder) override {
        return this->Embedded().AddImportExportDll(dll, dependencyFolder);
    }
    void SaveToFile(const std::string& name, int format) override { this->Embedded().SaveToFile(name, format); }
    // The size goes in by value and nothing comes back, so the call itself does not tell how many
    // bytes of the buffer were filled. SaveToArray hands the result over in the caller's array
    // instead, and SaveToArrayObject in a counted object.
    void SaveToMemory(void* buffer, int size, int format) override {
        this->Embedded().SaveToMemory(buffer, size, format);
    }
    void SaveToArray(CArraySimple<unsigned char>& bytes, int format) override {
        this->Embedded().SaveToArray(bytes, format);
    }
    CQORPtr<IQORArrayByteSp> SaveToArrayObject(int format) override {
        return this->Embedded().SaveToArrayObject(format);
    }
    int GetEncodeBufferSize() override { return this->Embedded().GetEncodeBufferSize(); }
    Platform::HGLOBAL CreateDib() override { return this->Embedded().CreateDib(); }
    void SaveToStream(Platform::IStream* stream, int format) override { this->Embedded().SaveToStream(stream, format); }
    // Of the four multi-page slots this is the one with an option argument. The memory, array and
    // array-object forms have no such choice to pass on.
    void SaveMultiPageToFile(IQORArrayObjectSp* images, const std::string& name, int format, int option) override {
        this->Embedded().SaveMultiPageToFile(images, name, format, option);
    }
    void SaveMultiPageToMemory(IQORArrayObjectSp* images, void* buffer, int size, int format) override {
        this->Embedded().SaveMultiPageToMemory(images, buffer, size, format);
    }
    void SaveMultiPageToArray(IQORArrayObjectSp* images, CArraySimple<unsigned char>& bytes, int format) override {
        this->Embedded().SaveMultiPageToArray(images, bytes, format);
    }
    CQORPtr<IQORArrayByteSp> SaveMultiPageToArrayObject(IQORArrayObjectSp* images, int format) override {
        return this->Embedded().SaveMultiPageToArrayObject(images, format);
    }
    // The mask aspect reports this width and height as those of the first mask, which has one byte
    // per pixel: a 640 x 480 picture goes with a mask of 307,200 bytes.
    int GetWidth() override { return this->Embedded().GetWidth(); }
    int GetHeight() override { return this->Embedded().GetHeight(); }
    int GetBitsPerPixel() override { return this->Embedded().GetBitsPerPixel(); }
    int GetWidthBytes() override { return this->Embedded().GetWidthBytes(); }
    int GetLoadTime() override { return this->Embedded().GetLoadTime(); }
    int GetDpiX() override { return this->Embedded().GetDpiX(); }
    void SetDpiX(int dpi) override { this->Embedded().SetDpiX(dpi); }
    int GetDpiY() override { return this->Embedded().GetDpiY(); }
    void SetDpiY(int dpi) override { this->Embedded().SetDpiY(dpi); }
    int GetAlignment() override { return this->Embedded().GetAlignment(); }
    void SetAlignment(int alignment) override { this->Embedded().SetAlignment(alignment); }
    int GetStretchMode() override { return this->Embedded().GetStretchMode(); }
    void SetStretchMode(int mode) override { this->Embedded().SetStretchMode(mode); }
    int GetProportional() override { return this->Embedded().GetProportional(); }
    void SetProportional(int flag) override { this->Embedded().SetProportional(flag); }
    // A COLORREF keeps red in its lowest byte: 0x000000FF is pure red and 0x00FF0000 pure blue. A
    // value written in the RRGGBB order of web colours has to have its red and blue bytes swapped
    // first.
    COLORREF GetBackColor() override { return this->Embedded().GetBackColor(); }
    void SetBackColor(COLORREF color) override { this->Embedded().SetBackColor(color); }
    int GetFillBackground() override { return this->Embedded().GetFillBackground(); }
    void SetFillBackground(int flag) override { this->Embedded().SetFillBackground(flag); }
    // The picture's size and the proportional, alignment and stretch choices arrive as arguments,
    // apart from the stored settings that have their own setters. The slot does not fill in stored
    // values for any of them, so a caller who wants the current settings has to read and pass
    // them.
    CQORPtr<IQORRectSp> GetPlacementRect(int x, int y, int width, int height, int imageWidth, int imageHeight,
                                         int proportional, int alignment, int stretchMode) override {
        return this->Embedded().GetPlacementRect(x, y, width, height, imageWidth, imageHeight, proportional,
                                                 alignment, stretchMode);
    }
    void Clear() override { this->Embedded().Clear(); }
    void FreeCache() override { this->Embedded().FreeCache(); }
    // The standard interface gives this same answer as the result of two of its draw slots.
    int HasImage() override { return this->Embedded().HasImage(); }
    int IsAdvancedProcessingEnabled() override { return this->Embedded().IsAdvancedProcessingEnabled(); }
    void SetAdvancedProcessingEnabled(int flag) override { this->Embedded().SetAdvancedProcessingEnabled(flag); }
    // The handle travels as a pointer-sized integer here, whereas CaptureWindow takes a
    // Platform::HWND.
    qintptr GetWindowHandle() override { return this->Embedded().GetWindowHandle(); }
    void SetWindowHandle(qintptr window) override { this->Embedded().SetWindowHandle(window); }
    int GetUseCache() override { return this->Embedded().GetUseCache(); }
    void SetUseCache(int flag) override { this->Embedded().SetUseCache(flag); }
    int GetUseDrawDib() override { return this->Embedded().GetUseDrawDib(); }
    void SetUseDrawDib(int flag) override { this->Embedded().SetUseDrawDib(flag); }
    // On a CQORImageEditSp itself this name is hidden by the static Create that takes the two
    // factories, so the slot is called through an interface pointer.
    int Create(int width, int height, int bitsPerPixel) override {
        return this->Embedded().Create(width, height, bitsPerPixel);
    }
    void CreateLike(IQORImageEditSp* other, int width, int height, int bitsPerPixel) override {
        this->Embedded().CreateLike(other, width, height, bitsPerPixel);
    }
    // After a normal return the block belongs to the image and the caller must not free it.
    // MakeMaskImage of the mask aspect shows the order to keep: hold the block, attach it, and let
    // go of it only after the call has returned, so that an exception leaves the block with the
    // holder.
    void AttachGlobalMemory(Platform::HGLOBAL memory, int size, int width, int height, int bitsPerPixel) override {
        this->Embedded().AttachGlobalMemory(memory, size, width, height, bitsPerPixel);
    }
    void CreateHistogramImage(CArraySimple<qlong>& values, int height) override {
        this->Embedded().CreateHistogramImage(values, height);
    }
    void CreateFromDib(Platform::HGLOBAL dib) override { this->Embedded().CreateFromDib(dib); }
    // The other picture is taken by its standard interface. A caller holding an IQORImageEditSp
    // gets that one from GetImageStandardSp first.
    int AttachImageOf(IQORImageStandardSp* other) override { return this->Embedded().AttachImageOf(other); }
    CQORPtr<IQORImageEditSp> CreateCopyEx(int withImage) override { return this->Embedded().CreateCopyEx(withImage); }
    CQORPtr<IQORImageEditSp> CreateCopy() override { return this->Embedded().CreateCopy(); }
    // The embedded object attaches its advanced object to the image again on each image change,
    // and clears it when the image is not valid or cannot be attached. Whatever a caller has read
    // from the advanced object about the pixels is out of date after such a change.
    CQORPtr<IQORAdvancedImgProcSp> GetAdvancedImgProc() override { return this->Embedded().GetAdvancedImgProc(); }
    int GetImageSizeInBytes() override { return this->Embedded().GetImageSizeInBytes(); }
    // A bare pointer into memory that the image may replace or free. Ask for it again after an
    // image change instead of keeping it, and take the length from GetImageSizeInBytes at the same
    // time, so that the two belong to the same picture.
    void* GetImageMemory() override { return this->Embedded().GetImageMemory(); }
    Platform::HGLOBAL GetImageDataCopy() override { return this->Embedded().GetImageDataCopy(); }
    Platform::HGLOBAL DetachImageMemory() override { return this->Embedded().DetachImageMemory(); }
    int GetOverlayMode() override { return this->Embedded().GetOverlayMode(); }
    void SetOverlayMode(int mode) override { this->Embedded().SetOverlayMode(mode); }
    // Blend keys in PSD files are four characters long and some end in a space, such as "mul ".
    // The key is handed on untrimmed, so a caller must not strip that space.
    int PsdBlendKeyToOverlayMode(const std::string& key) override {
        return this->Embedded().PsdBlendKeyToOverlayMode(key);
    }
    // The mode is an argument of this call, beside the one stored by SetOverlayMode. The slot
    // passes the argument alone and does not look at the stored mode.
    void Overlay(IQORImageEditSp* image, int x, int y, double opacity, int mode) override {
        this->Embedded().Overlay(image, x, y, opacity, mode);
    }
    void OverlayMem(IQORImageEditSp* image, int x, int y, int mode) override {
        this->Embedded().OverlayMem(image, x, y, mode);
    }
    void OverlayAlpha(IQORImageEditSp* image, int x, int y, double opacity, int integerMix,
                      int transparentColor) override {
        this->Embedded().OverlayAlpha(image, x, y, opacity, integerMix, transparentColor);
    }
    // The mask is a picture object, not the mask aspect. GetMaskAsImage and GetMask2AsImage of
    // that aspect make such an object, with 8 bits per pixel, out of a stored mask.
    void OverlayWithMask(IQORImageEditSp* image, IQORImageEditSp* mask, int x, int y) override {
        this->Embedded().OverlayWithMask(image, mask, x, y);
    }
    COLORREF GetTransparentColor() override { return this->Embedded().GetTransparentColor(); }
    void SetTransparentColor(COLORREF color) override { this->Embedded().SetTransparentColor(color); }
    int GetFrameCountOfFile(const std::string& name) override { return this->Embedded().GetFrameCountOfFile(name); }
    int GetFrameCountOfMemory(const void* data, int size) override {
        return this->Embedded().GetFrameCountOfMemory(data, size);
    }
    int GetPageIndex() override { return this->Embedded().GetPageIndex(); }
    void SetPageIndex(int index) override { this->Embedded().SetPageIndex(index); }
    int GetBitOption() override { return this->Embedded().GetBitOption(); }
    void SetBitOption(int value) override { this->Embedded().SetBitOption(value); }
    int GetTag() override { return this->Embedded().GetTag(); }
    void SetTag(int value) override { this->Embedded().SetTag(value); }
    int GetFastThumbLoading() override { return this->Embedded().GetFastThumbLoading(); }
    void SetFastThumbLoading(int flag) override { this->Embedded().SetFastThumbLoading(flag); }
    int GetFastThumbWidth() override { return this->Embedded().GetFastThumbWidth(); }
    void SetFastThumbWidth(int width) override { this->Embedded().SetFastThumbWidth(width); }
    int GetFastThumbHeight() override { return this->Embedded().GetFastThumbHeight(); }
    void SetFastThumbHeight(int height) override { this->Embedded().SetFastThumbHeight(height); }
    CQORPtr<IQORNameVariantPairsSp> GetImageProperties() override { return this->Embedded().GetImageProperties(); }
    // Two arrays are in play: points is the caller's own, handed on by reference, and the result
    // is a separate array returned by value.
    CArraySimple<qlong> ApplyGradation(CArraySimple<qlong>& points, int bezier) override {
        return this->Embedded().ApplyGradation(points, bezier);
    }
    int GetLastSaveSize() override { return this->Embedded().GetLastSaveSize(); }
    int GetDrawMode() override { return this->Embedded().GetDrawMode(); }
    void SetDrawMode(int mode) override { this->Embedded().SetDrawMode(mode); }
    int GetIgnoreClipping() override { return this->Embedded().GetIgnoreClipping(); }
    void SetIgnoreClipping(int flag) override { this->Embedded().SetIgnoreClipping(flag); }
    std::string GetFileName() override { return this->Embedded().GetFileName(); }

    // ---- View layer, drawing, pictures -------------------------------------------------
    CQORPtr<IQORViewLayerSp> GetViewLayerSp() override {
        // The embedded object is not itself a counted interface, so the question goes to its
        // owner, the object around it. The pointer that comes back belongs to the same counted
        // object as this interface, and holding it keeps the picture alive too.
        return QueryInterfacePtr<IQORViewLayerSp>(this->Embedded().GetOwner());
    }
    IQORImageEditDrawCpp* GetDraw() override { return this->Embedded().GetDraw(); }
    IQORImageEditClipboardCpp* GetClipboard() override { return this->Embedded().GetClipboard(); }
    // The target is given as a corner with a width and a height, and so is the source part. The
    // DrawToDC family takes two corners instead, so a width passed there would be read as the
    // right edge.
    int DrawRegionToDC(Platform::HDC dc, int x, int y, int width, int height, int unit, int srcX, int srcY,
                       int srcWidth, int srcHeight) override {
        return this->Embedded().DrawRegionToDC(dc, x, y, width, height, unit, srcX, srcY, srcWidth, srcHeight);
    }
    void DrawToDC(Platform::HDC dc, int unit, int left, int top, int right, int bottom) override {
        this->Embedded().DrawToDC(dc, unit, left, top, right, bottom);
    }
    // Returns nothing, while the slot of the same name in the standard interface returns an int.
    // The signatures differ, so each interface needs its own override.
    void DrawToDCWithView(Platform::HDC dc, int unit, int left, int top, int right, int bottom, int proportional,
                          int alignment, int stretchMode) override {
        this->Embedded().DrawToDCWithView(dc, unit, left, top, right, bottom, proportional, alignment, stretchMode);
    }
    void DrawToDCClipped(Platform::HDC dc, int unit, int left, int top, int right, int bottom,
                         IQORClipRegionHierarchySp* clip) override {
        this->Embedded().DrawToDCClipped(dc, unit, left, top, right, bottom, clip);
    }
    void DrawToDCWithViewClipped(Platform::HDC dc, int unit, int left, int top, int right, int bottom,
                                 int proportional, int alignment, int stretchMode,
                                 IQORClipRegionHierarchySp* clip) override {
        this->Embedded().DrawToDCWithViewClipped(dc, unit, left, top, right, bottom, proportional, alignment,
                                                 stretchMode, clip);
    }
    // Ends in the same embedded member as DrawRegionToDC, so the two slots draw alike and a change
    // to that member reaches both.
    int DrawRegionToDC2(Platform::HDC dc, int x, int y, int width, int height, int unit, int srcX, int srcY,
                        int srcWidth, int srcHeight) override {
        return this->Embedded().DrawRegionToDC(dc, x, y, width, height, unit, srcX, srcY, srcWidth, srcHeight);
    }
    void DrawToDCEx(Platform::HDC dc, int unit, int left, int top, int right, int bottom) override {
        this->Embedded().DrawToDCEx(dc, unit, left, top, right, bottom);
    }
    // The unit follows the rectangle here but comes before it in DrawToDCWithView. Since all of
    // these are ints the compiler cannot notice a mix-up: the values 2, 0, 0, 100, 50 meant as
    // unit, left, top, right, bottom would be read here as left 2, top 0, right 0, bottom 100 and
    // unit 50.
    void DrawToDCWithViewEx(Platform::HDC dc, int left, int top, int right, int bottom, int unit, int proportional,
                            int alignment, int stretchMode) override {
        this->Embedded().DrawToDCWithViewEx(dc, left, top, right, bottom, unit, proportional, alignment, stretchMode);
    }
    // The result is a COM pointer to a picture object, not an HBITMAP as CreateBitmap returns. It
    // comes as a raw pointer, so no CQORPtr releases it at the end of a scope.
    Platform::IPictureDisp* GetBitmapHandle(int useKeptPicture) override {
        return this->Embedded().GetBitmapHandle(useKeptPicture);
    }
    // Any COM object fits an IUnknown parameter, so the compiler cannot tell a picture from
    // something else. The test is left to the embedded member.
    void LoadFromPicture(Platform::IUnknown* picture) override { this->Embedded().LoadFromPicture(picture); }
    void CaptureWindow(Platform::HWND window, int x, int y, int width, int height) override {
        this->Embedded().CaptureWindow(window, x, y, width, height);
    }
    // The view-layer interface reaches the same two zoom members. There is one zoom for the
    // object, not one for each interface, and a change made through either is a change for both.
    double GetZoom() override { return this->Embedded().GetZoom(); }
    void SetZoom(double zoom) override { this->Embedded().SetZoom(zoom); }
    int GetLayersVisible() override { return this->Embedded().GetLayersVisible(); }
    void SetLayersVisible(int flag) override { this->Embedded().SetLayersVisible(flag); }
    // The embedded object drops its layer host whenever the image changes. A host obtained earlier
    // may live on through the caller's reference but is then no longer the one the object holds,
    // so it has to be asked for again.
    CQORPtr<IQORLayerHostSp> GetLayerHost(IQORHostViewSp* view) override {
        return this->Embedded().GetLayerHost(view);
    }
    void ClearLayers() override { this->Embedded().ClearLayers(); }
    void AddLayer(IQORHostLayerSp* layer) override { this->Embedded().AddLayer(layer); }
    int GetLayerHostState(IQORHostViewSp* view) override { return this->Embedded().GetLayerHostState(view); }
};

// IQORViewLayerSp: the layer state of the embedded object's view-layer base, and
// its drawing into a host viewer's views.
template <typename C>
class IQORViewLayerSpImpl : public TInterfaceImpl<C, IQORViewLayerSp> {
public:
    CQORPtr<IQORObjectSp> GetOwnerObject() override { return this->Embedded().GetOwnerObject(); }
    // Only five of the ten arguments go on: the device context, the view, the origin, the
    // visible-part flag and the visible world rectangle. The unnamed ints and doubles are dropped,
    // so a caller cannot influence the drawing with them.
    int DrawLayer(Platform::HDC dc, int, int, IQORHostViewSp* view, const int* origin, int visiblePartOnly,
                  const Platform::RECTD* visibleWorld, double, double, int) override {
        return this->Embedded().DrawLayer(dc, view, origin, visiblePartOnly, visibleWorld);
    }
    // A different embedded member from the GetLayerHostState of the edit interface, although both
    // take just the view. The two are not interchangeable.
    int GetLayerHostValue(IQORHostViewSp* view) override { return this->Embedded().GetLayerHostValue(view); }
    // Hands on six of nine arguments. Unlike DrawLayer it takes no device context but a second
    // view, and it does pass the zoom; the unnamed int after the first view and the double and int
    // at the end are dropped.
    int DrawInView(IQORHostViewSp* view, int, IQORHostViewSp* scrollZoomView, const int* origin, int visiblePartOnly,
                   const Platform::RECTD* visibleWorld, double zoom, double, int) override {
        return this->Embedded().DrawInView(view, scrollZoomView, origin, visiblePartOnly, visibleWorld, zoom);
    }
    int GetVisible() override { return this->Embedded().GetVisible(); }
    void SetVisible(int flag) override { this->Embedded().SetVisible(flag); }
    double GetZoom() override { return this->Embedded().GetZoom(); }
    void SetZoom(double zoom) override { this->Embedded().SetZoom(zoom); }
    int GetEnabled() override { return this->Embedded().GetEnabled(); }
    void SetEnabled(int flag) override { this->Embedded().SetEnabled(flag); }
    int GetViewOption24() override { return this->Embedded().GetViewOption24(); }
    void SetViewOption24(int value) override { this->Embedded().SetViewOption24(value); }
    // The names of getters and setters do not pair up in the ranges: the getters ask for Min and
    // Max, the setters give First and Second, and each goes to its own embedded member. Read those
    // members before counting on Min to return what was set as First.
    double GetRange1Min() override { return this->Embedded().GetRange1Min(); }
    void SetRange1First(double value) override { this->Embedded().SetRange1First(value); }
    double GetRange1Max() override { return this->Embedded().GetRange1Max(); }
    void SetRange1Second(double value) override { this->Embedded().SetRange1Second(value); }
    double GetRange2Min() override { return this->Embedded().GetRange2Min(); }
    void SetRange2First(double value) override { this->Embedded().SetRange2First(value); }
    double GetRange2Max() override { return this->Embedded().GetRange2Max(); }
    void SetRange2Second(double value) override { this->Embedded().SetRange2Second(value); }
    int GetViewOption28() override { return this->Embedded().GetViewOption28(); }
    void SetViewOption28(int value) override { this->Embedded().SetViewOption28(value); }
    // Not the member behind HasImage of the other two interfaces, so one answer must not be taken
    // for the other.
    int HasContent() override { return this->Embedded().HasContent(); }
    int GetViewOption64() override { return this->Embedded().GetViewOption64(); }
    void SetViewOption64(int value) override { this->Embedded().SetViewOption64(value); }
    // Until a rectangle has been set explicitly, each image change derives it from the picture's
    // size with the vertical axis pointing up: a 640 x 480 picture gives left 0, top 480, right
    // 640 and bottom 0. Code that takes bottom minus top for the height therefore gets -480.
    Platform::RECTD GetWorldRect() override { return this->Embedded().GetWorldRect(); }
    // The pointer is dereferenced here to make the reference the embedded member takes, so it has
    // to point at a rectangle; null is not a way to reset it. SetRect2 has the same precondition.
    void SetWorldRect(const Platform::RECTD* rect) override { this->Embedded().SetWorldRect(*rect); }
    std::string GetName() override { return this->Embedded().GetName(); }
    void SetName(const std::string& name) override { this->Embedded().SetName(name); }
    CQORPtr<IQORViewLayerSp> GetParentLayer() override { return this->Embedded().GetParentLayer(); }
    // The slot names and the names of the embedded operations are numbered differently: 36, 37 and
    // 38 go to 14, 15 and 16, a constant 22 apart. Keep that offset when matching one with the
    // other.
    void EmptySlot36(int32_t value) override { this->Embedded().EmptyOperation14(value); }
    void EmptySlot37() override { this->Embedded().EmptyOperation15(); }
    void EmptySlot38(int32_t value) override { this->Embedded().EmptyOperation16(value); }
    double GetMemoryUsage() override { return this->Embedded().GetMemoryUsage(); }
    void FreeMemory(int32_t a, int32_t b) override { this->Embedded().FreeMemory(a, b); }
    double GetCacheMemoryUsage() override { return this->Embedded().GetCacheMemoryUsage(); }
    // The image interfaces call FreeCache on the embedded object without arguments. Both calls are
    // valid there, so leaving the arguments out here would still compile and quietly lose them.
    void FreeCache(int32_t a, int32_t b) override { this->Embedded().FreeCache(a, b); }
    int GetViewOption128() override { return this->Embedded().GetViewOption128(); }
    void SetViewOption128(int value) override { this->Embedded().SetViewOption128(value); }
    Platform::RECTD GetRect2() override { return this->Embedded().GetRect2(); }
    void SetRect2(const Platform::RECTD* rect) override { this->Embedded().SetRect2(*rect); }
};

// The standard interface works on the same embedded object as the edit interface, so pictures
// loaded, settings changed and memory attached here are seen there as well. It differs in offering
// the crop slots directly, where a holder of the edit interface goes to the image-processing
// aspect, in taking rectangles by pointer, and in the int results of two draw slots.
template <typename C>
class IQORImageStandardSpImpl : public TInterfaceImpl<C, IQORImageStandardSp> {
public:
    CQORPtr<IQORObjectSp> GetOwnerObject() override { return this->Embedded().GetOwnerObject(); }
    // Gives a holder of the standard interface the whole embedded object, including what this
    // interface has no slot for. The pointer carries no reference.
    CQORImageEdit* GetImageEditCpp() override { return this->Embedded().GetImageEditCpp(); }
    Platform::HINSTANCE GetInstanceHandle() override { return this->Embedded().GetInstanceHandle(); }
    void SetInstanceHandle(Platform::HINSTANCE instance) override { this->Embedded().SetInstanceHandle(instance); }
    int GetDetectByExtension() override { return this->Embedded().GetDetectByExtension(); }
    void SetDetectByExtension(int flag) override { this->Embedded().SetDetectByExtension(flag); }
    void DetectFileFormatOfFile(const std::string& name, int* format) override {
        this->Embedded().DetectFileFormatOfFile(name, format);
    }
    int GetFileFormatOfFile(const std::string& name) override { return this->Embedded().GetFileFormatOfFile(name); }
    int TryDetectFileFormatOfFile(const std::string& name, int* format) override {
        return this->Embedded().TryDetectFileFormatOfFile(name, format);
    }
    void DetectFileFormatOfMemory(const void* data, int size, int* format) override {
        this->Embedded().DetectFileFormatOfMemory(data, size, format);
    }
    int GetFileFormatOfArray(CArraySimple<unsigned char>& bytes) override {
        return this->Embedded().GetFileFormatOfArray(bytes);
    }
    int TryDetectFileFormatOfMemory(const void* data, int size, int* format) override {
        return this->Embedded().TryDetectFileFormatOfMemory(data, size, format);
    }
    // Loading through this interface replaces the picture for holders of the other interfaces too,
    // as there is only one image behind them.
    void LoadFromFile(const std::string& name, int format) override { this->Embedded().LoadFromFile(name, format); }
    void LoadFromMemory(const void* data, int size, int format) override {
        this->Embedded().LoadFromMemory(data, size, format);
    }
    void LoadFromArray(CArraySimple<unsigned char>& bytes, int format) override {
        this->Embedded().LoadFromArray(bytes, format);
    }
    int GetWidth() override { return this->Embedded().GetWidth(); }
    int GetHeight() override { return this->Embedded().GetHeight(); }
    int GetBitsPerPixel() override { return this->Embedded().GetBitsPerPixel(); }
    int GetWidthBytes() override { return this->Embedded().GetWidthBytes(); }
    int GetDpiX() override { return this->Embedded().GetDpiX(); }
    void SetDpiX(int dpi) override { this->Embedded().SetDpiX(dpi); }
    int GetDpiY() override { return this->Embedded().GetDpiY(); }
    void SetDpiY(int dpi) override { this->Embedded().SetDpiY(dpi); }
    // Alignment, stretch mode, the proportional flag and the background are stored once for the
    // object. A viewer that changes them here also changes them for a holder of the edit
    // interface.
    int GetAlignment() override { return this->Embedded().GetAlignment(); }
    void SetAlignment(int alignment) override { this->Embedded().SetAlignment(alignment); }
    int GetStretchMode() override { return this->Embedded().GetStretchMode(); }
    void SetStretchMode(int mode) override { this->Embedded().SetStretchMode(mode); }
    int GetProportional() override { return this->Embedded().GetProportional(); }
    void SetProportional(int flag) override { this->Embedded().SetProportional(flag); }
    COLORREF GetBackColor() override { return this->Embedded().GetBackColor(); }
    void SetBackColor(COLORREF color) override { this->Embedded().SetBackColor(color); }
    int GetFillBackground() override { return this->Embedded().GetFillBackground(); }
    void SetFillBackground(int flag) override { this->Embedded().SetFillBackground(flag); }
    CQORPtr<IQORRectSp> GetPlacementRect(int x, int y, int width, int height, int imageWidth, int imageHeight,
                                         int proportional, int alignment, int stretchMode) override {
        return this->Embedded().GetPlacementRect(x, y, width, height, imageWidth, imageHeight, proportional,
                                                 alignment, stretchMode);
    }
    CQORPtr<IQORViewLayerSp> GetViewLayerSp() override {
        return QueryInterfacePtr<IQORViewLayerSp>(this->Embedded().GetOwner());
    }
    void LoadFromResource(Platform::HINSTANCE instance, const std::string& name, int type, int format) override {
        this->Embedded().LoadFromResource(instance, name, type, format);
    }
    Platform::HBITMAP CreateBitmap(Platform::HDC dc) override { return this->Embedded().CreateBitmap(dc); }
    int DrawRegionToDC(Platform::HDC dc, int x, int y, int width, int height, int unit, int srcX, int srcY,
                       int srcWidth, int srcHeight) override {
        return this->Embedded().DrawRegionToDC(dc, x, y, width, height, unit, srcX, srcY, srcWidth, srcHeight);
    }
    void DrawToDC(Platform::HDC dc, int unit, int left, int top, int right, int bottom) override {
        this->Embedded().DrawToDC(dc, unit, left, top, right, bottom);
    }
    // The int result tells whether the object has an image, asked after the drawing call has
    // returned. It does not say that anything was drawn; an error in the drawing leaves as an
    // exception, and the result is then never produced.
    int DrawToDCWithView(Platform::HDC dc, int unit, int left, int top, int right, int bottom, int proportional,
                         int alignment, int stretchMode) override {
        this->Embedded().DrawToDCWithView(dc, unit, left, top, right, bottom, proportional, alignment, stretchMode);
        return this->Embedded().HasImage();
    }
    int DrawToDCClipped(Platform::HDC dc, int unit, int left, int top, int right, int bottom,
                        IQORClipRegionHierarchySp* clip) override {
        this->Embedded().DrawToDCClipped(dc, unit, left, top, right, bottom, clip);
        return this->Embedded().HasImage();
    }
    // Has no result, unlike the two draw slots before it. A caller who needs to know whether there
    // was a picture asks HasImage.
    void DrawToDCWithViewClipped(Platform::HDC dc, int unit, int left, int top, int right, int bottom,
                                 int proportional, int alignment, int stretchMode,
                                 IQORClipRegionHierarchySp* clip) override {
        this->Embedded().DrawToDCWithViewClipped(dc, unit, left, top, right, bottom, proportional, alignment,
                                                 stretchMode, clip);
    }
    // The corners are both input and output: they are clipped to the image and written back. They
    // are inclusive, so on a 100 x 80 picture the corners 90, 70, 120, 90 become 90, 70, 99, 79
    // and leave a picture of 10 x 10.
    void Crop(int* left, int* top, int* right, int* bottom) override {
        this->Embedded().GetImageProcessing()->Crop(left, top, right, bottom);
    }
    // The caller's rectangle is const and stays as it was; the one to go by afterwards is the
    // returned one. The pointer is dereferenced here and must not be null, which holds for the
    // other slots below that take a rectangle pointer.
    Platform::RECT CropRect(const Platform::RECT* rect) override {
        return this->Embedded().GetImageProcessing()->CropRect(*rect);
    }
    // In spite of its name this leaves the picture as it is: the part is copied into a new global
    // block, which the caller owns and has to free.
    void CropEx(int* left, int* top, int* right, int* bottom, Platform::HGLOBAL* memory, int* size) override {
        this->Embedded().GetImageProcessing()->CopyToMemory(left, top, right, bottom, memory, size);
    }
    Platform::RECT CropToMemory(const Platform::RECT* rect, Platform::HGLOBAL* memory, int* size) override {
        return this->Embedded().GetImageProcessing()->CopyRectToMemory(*rect, memory, size);
    }
    // Packs the corners into a rectangle and takes the road of CropRectToImage, so both forms give
    // the same result. The braces fill the fields in order, so left, top, right, bottom must keep
    // that sequence. The address of the local is good for the whole call, which is as long as it
    // is needed.
    CQORPtr<IQORImageStandardSp> CropToImage(int left, int top, int right, int bottom) override {
        Platform::RECT rect{left, top, right, bottom};
        return CropRectToImage(&rect);
    }
    // The aspect returns the new object by its edit interface, while this slot promises the
    // standard one, so the object is queried for it. The local pointer keeps the new object alive
    // until the returned pointer has its own reference, and then lets go of its share.
    CQORPtr<IQORImageStandardSp> CropRectToImage(const Platform::RECT* rect) override {
        CQORPtr<IQORImageEditSp> image = this->Embedded().GetImageProcessing()->CropRectToImage(*rect);
        return QueryInterfacePtr<IQORImageStandardSp>(image.Get());
    }
    void Clear() override { this->Embedded().Clear(); }
    void FreeCache() override { this->Embedded().FreeCache(); }
    int HasImage() override { return this->Embedded().HasImage(); }
    int GetUseCache() override { return this->Embedded().GetUseCache(); }
    void SetUseCache(int flag) override { this->Embedded().SetUseCache(flag); }
    int GetUseDrawDib() override { return this->Embedded().GetUseDrawDib(); }
    void SetUseDrawDib(int flag) override { this->Embedded().SetUseDrawDib(flag); }
    int Create(int width, int height, int bitsPerPixel) override {
        return this->Embedded().Create(width, height, bitsPerPixel);
    }
    void AttachGlobalMemory(Platform::HGLOBAL memory, int size, int width, int height, int bitsPerPixel) override {
        this->Embedded().AttachGlobalMemory(memory, size, width, height, bitsPerPixel);
    }
    // Size and address are two separate calls. Take both without changing the image in between, or
    // the size may belong to another picture than the pointer.
    int GetImageSizeInBytes() override { return this->Embedded().GetImageSizeInBytes(); }
    void* GetImageMemory() override { return this->Embedded().GetImageMemory(); }
    Platform::HGLOBAL GetImageDataCopy() override { return this->Embedded().GetImageDataCopy(); }
    Platform::HGLOBAL DetachImageMemory() override { return this->Embedded().DetachImageMemory(); }
    // This palette interface has another type than the one GetPalette of the edit interface
    // returns, so the two pointers cannot stand in for each other.
    IQORImageStandardPaletteCpp* GetStandardPalette() override { return this->Embedded().GetStandardPalette(); }
    int GetBitOption() override { return this->Embedded().GetBitOption(); }
    void SetBitOption(int value) override { this->Embedded().SetBitOption(value); }
    // The object has a single tag, shared by the holders of both image interfaces. One who stores
    // a value here overwrites what the other has set.
    int GetTag() override { return this->Embedded().GetTag(); }
    void SetTag(int value) override { this->Embedded().SetTag(value); }
    int GetDrawMode() override { return this->Embedded().GetDrawMode(); }
    void SetDrawMode(int mode) override { this->Embedded().SetDrawMode(mode); }
    COLORREF GetTransparentColor() override { return this->Embedded().GetTransparentColor(); }
    void SetTransparentColor(COLORREF color) override { this->Embedded().SetTransparentColor(color); }
    int GetIgnoreClipping() override { return this->Embedded().GetIgnoreClipping(); }
    void SetIgnoreClipping(int flag) override { this->Embedded().SetIgnoreClipping(flag); }
};

// The finished object class. Its interfaces are the templates in the list after CQORImageEdit, so
// a further interface takes a template of its own and an entry there. The constructors are
// inherited from TQORObject unchanged; new objects should come from Create, which also assigns the
// factories and returns the first reference already held by a CQORPtr, so that no caller has to
// count by hand.
class CQORImageEditSp
    : public TQORObject<CQORImageEditSp, CQORImageEdit, IQORImageEditSpImpl, IQORViewLayerSpImpl,
                        IQORImageStandardSpImpl> {
public:
    using TQORObject::TQORObject;
    // A new object given both factories (null allowed), with its one reference.
    // Once both are assigned the object's image can load and save at once; an
    // exception while assigning destroys the object and passes on.
    static CQORPtr<IQORImageEditSp> Create(IQORUtilsFactorySp* utils, IQOREncoderFactorySp* encoder);
};

}  // namespace QOR
