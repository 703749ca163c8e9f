#pragma once
// The other two roots of the interface object model and the table of interface ids.
//
// Every interface derives from IQORUnknownSp and then IQORQueryInterfaceSp, so
// a pointer to any interface of an object reaches the one count and the one lookup
// of that object. An interface's own slots follow the three IQORUnknownSp slots
// (3, 4, ...). Each interface names its id as kInterfaceId.
//
// Header only, like unknown.h: holders and arrays of interface pointers in the
// foundation include it without linking this layer.

#include <cstdint>

#include "foundation/qor_ptr.h"
#include "foundation/text_exception.h"
#include "foundation/unknown.h"

namespace QOR {

// Interface ids. The ids of components outside this system (kForeignInterfaceIds)
// are answered by no object here.
enum qorInterfaceId : int32_t {
    qorIID_Object = 1,
    qorIID_ImageStandard = 10,
    qorIID_ViewLayer = 12,
    qorIID_ImageEdit = 16,
    qorIID_Encoder = 17,
    qorIID_Twain = 20,
    qorIID_VersionCheck = 22,
    qorIID_ClipRegionHierarchy = 35,
    qorIID_Rect = 40,
    qorIID_Rectd = 41,
    qorIID_ArrayLong = 42,
    qorIID_ArrayDouble = 43,
    qorIID_ArrayString = 44,
    qorIID_ArrayByte = 45,
    qorIID_ArrayAny = 46,
    qorIID_Variant = 47,
    qorIID_NameVariantPairs = 48,
    qorIID_NameValuePairs = 49,
    qorIID_Point = 50,
    qorIID_Pointd = 51,
    qorIID_Coord3D = 52,
    qorIID_Coords3D = 53,
    qorIID_ImageTwain = 54,
    qorIID_ArrayObject = 55,
    qorIID_Cast = 56,
    qorIID_Size = 60,
    qorIID_Sized = 61,
    qorIID_AdvancedImgProc = 62,
    qorIID_UtilsFactory = 64,
    qorIID_ImageFactory = 74,
    qorIID_DeviceContext = 79,
    qorIID_Font = 88,
    qorIID_PdfPage = 103,
    qorIID_PdfDocument = 104,
    qorIID_Pointf = 108,
    qorIID_Sizef = 109,
    qorIID_Rectf = 110,
    qorIID_EncoderFactory = 121,
};

inline constexpr int32_t kForeignInterfaceIds[] = {6, 11, 13, 14, 27, 29, 65, 72, 100, 124};

class IQORQueryInterfaceSp {
public:
    // The interface with that id, with one reference added. An id the object does
    // not implement raises "Interface not available!" and leaves the count as it was.
    virtual IQORUnknownSp* QueryInterface(int id) = 0;
    // The same pointer without a reference; the same error.
    virtual IQORUnknownSp* QueryInterfaceNoAddRef(int id) = 0;
    virtual bool Supports(int id) = 0;

protected:
    ~IQORQueryInterfaceSp() = default;
};

// The interface every interface object answers for id 1.
class IQORObjectSp : public IQORUnknownSp, public IQORQueryInterfaceSp {
public:
    static constexpr int kInterfaceId = qorIID_Object;
    // The embedded implementation object; callers that know its class use it.
    virtual void* GetImplementation() = 0;

protected:
    ~IQORObjectSp() = default;
};

// QueryInterface for I's id, as an owning holder of the reference it added.
template <typename I, typename From>
CQORPtr<I> QueryInterfacePtr(From* object) {
    CQORPtr<I> result;
    result.Attach(static_cast<I*>(object->QueryInterface(I::kInterfaceId)));
    return result;
}

// A held link (a factory, an owner) as a new owning holder; message while the
// holder is empty. Getters of required links answer through it.
template <typename I>
CQORPtr<I> RequireLink(const CQORPtr<I>& link, const char* message) {
    if (link.Get() == nullptr) ThrowTextException(message);
    return link;
}

}  // namespace QOR
