/*
 * Wraps the image-processing object as a counted interface object. A template layer turns each
 * interface call into the same call on the embedded object, and TQORObject joins that layer, the
 * embedded object and the factories into one class. The wrapper adds no fields of its own, so
 * handle, size, pixels and scale factor are whatever the embedded object reports at that moment.
 * The static factories differ in the constructor arguments they hand to CreateInstance.
 */
#pragma once
// CQORAdvancedImgProcSp: the reference-counted interface object around one
// CQORAdvancedImgProc. It answers ids 1 (IQORObjectSp, whose GetImplementation is
// the embedded object) and 62; every slot forwards unchanged.

#include "advanced/advanced_img_proc.h"

namespace QOR {

// Embedded() is called through this-> because it comes from a base class that depends on C;
// without this-> the compiler would not look for it there.
template <typename C>
class IQORAdvancedImgProcSpImpl : public TInterfaceImpl<C, IQORAdvancedImgProcSp> {
public:
    CQORPtr<IQORObjectSp> GetOwnerObject() override { return this->Embedded().GetOwnerObject(); }
    CQORAdvancedImgProc* GetAdvancedImgProcCpp() override { return this->Embedded().GetAdvancedImgProcCpp(); }
    intptr_t GetHandle() override { return this->Embedded().GetHandle(); }
    Platform::HINSTANCE GetInstanceHandle() override { return this->Embedded().GetInstanceHandle(); }
    void SetInstanceHandle(Platform::HINSTANCE instance) override { this->Embedded().SetInstanceHandle(instance); }
    void AddObject(void* object) override { this->Embedded().AddObject(object); }
    void RemoveObject(void* object) override { this->Embedded().RemoveObject(object); }
    void Create(int width, int height, int bits) override { this->Embedded().Create(width, height, bits); }
    // The pixel pointer is passed on as it came; no copy is made at this level.
    void AttachNoFree(void* pixels, int size, int width, int height, int bits) override {
        this->Embedded().AttachNoFree(pixels, size, width, height, bits);
    }
    void AttachNoFreeEx(void* pixels, int size, int width, int height, int bits, int rowBytes) override {
        this->Embedded().AttachNoFreeEx(pixels, size, width, height, bits, rowBytes);
    }
    void Clear() override { this->Embedded().Clear(); }
    void AttachImage() override { this->Embedded().AttachImage(); }
    std::string GetVersion() override { return this->Embedded().GetVersion(); }
    std::string GetProcessorDetected() override { return this->Embedded().GetProcessorDetected(); }
    std::string GetProcessorCodeUsed() override { return this->Embedded().GetProcessorCodeUsed(); }
    std::string GetProcessorDetails() override { return this->Embedded().GetProcessorDetails(); }
    // The operation objects come back as raw pointers, which carry no reference. They work through
    // their owner_, so a caller has to keep this object alive for as long as it uses one of them.
    IQORAIPArithmeticCpp* GetArithmetic() override { return this->Embedded().GetArithmetic(); }
    IQORAIPLogicCpp* GetLogic() override { return this->Embedded().GetLogic(); }
    IQORAIPColorConversionCpp* GetColorConversion() override { return this->Embedded().GetColorConversion(); }
    IQORAIPTransformationCpp* GetTransformation() override { return this->Embedded().GetTransformation(); }
    IQORAIPFilterCpp* GetFilter() override { return this->Embedded().GetFilter(); }
    IQORAIPImageProcessingCpp* GetImageProcessing() override { return this->Embedded().GetImageProcessing(); }
    IQORAIPThresholdingCpp* GetThresholding() override { return this->Embedded().GetThresholding(); }
    int GetScaleFactor() override { return this->Embedded().GetScaleFactor(); }
    void SetScaleFactor(int factor) override { this->Embedded().SetScaleFactor(factor); }
    int GetWidth() override { return this->Embedded().GetWidth(); }
    int GetHeight() override { return this->Embedded().GetHeight(); }
    int GetBitsPerPixel() override { return this->Embedded().GetBitsPerPixel(); }
    int GetWidthBytes() override { return this->Embedded().GetWidthBytes(); }
    int GetImageSizeInBytes() override { return this->Embedded().GetImageSizeInBytes(); }
    intptr_t GetImageMemory() override { return this->Embedded().GetImageMemory(); }
};

class CQORAdvancedImgProcSp
    : public TQORObject<CQORAdvancedImgProcSp, CQORAdvancedImgProc, IQORAdvancedImgProcSpImpl> {
public:
    using TQORObject::TQORObject;

    // The image container's: no source.
    static CQORPtr<IQORAdvancedImgProcSp> CreateForImage() { return CreateInstance(); }
    // The drawers': no source; the argument is kept by nobody.
    static CQORPtr<IQORAdvancedImgProcSp> CreateWithArgument(int argument) { return CreateInstance(argument); }
    // An image-edit object's own: source held without a reference, pixels attached.
    static CQORPtr<IQORAdvancedImgProcSp> CreateForImageEdit(IQORImageEditSp* source, int argument) {
        // As the source is a plain pointer, the image-edit object has to outlive the use of its
        // advanced object: the operations go back to it through GetSource() to read its size and
        // depth and to convert it.
        return CreateInstance(source, argument);
    }
};

}  // namespace QOR
