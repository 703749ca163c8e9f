#pragma once
// CQORCast: asks any interface object whether it supports an interface and hands
// that interface out, so a caller holding only an object interface can reach the
// object's other interfaces by id. Stateless.
//
// Every argument is the object interface of the object to test (never null).
// An Is operation is Supports(id): no reference is taken. A To operation is
// QueryInterface(id) as an owning holder: one reference added, or "Interface not
// available!" with the count unchanged. The ids of components outside this system
// (6, 11, 13, 14, 27, 29, 65, 72, 100, 124) are answered by no object here.
// The casts to the image-edit, image-standard and TWAIN interfaces join their
// interfaces.

#include "objects/array_objects.h"
#include "objects/query_interface.h"
#include "objects/variant_objects.h"

namespace QOR {

class CQORCast {
public:
    bool IsImageEdit(IQORObjectSp* object) const { return object->Supports(qorIID_ImageEdit); }
    bool IsImageStandard(IQORObjectSp* object) const { return object->Supports(qorIID_ImageStandard); }
    bool IsImageTwain(IQORObjectSp* object) const { return object->Supports(qorIID_ImageTwain); }
    bool IsTwain(IQORObjectSp* object) const { return object->Supports(qorIID_Twain); }
    bool IsInterface13(IQORObjectSp* object) const { return object->Supports(13); }
    bool IsInterface14(IQORObjectSp* object) const { return object->Supports(14); }
    bool IsInterface124(IQORObjectSp* object) const { return object->Supports(124); }
    bool IsInterface6(IQORObjectSp* object) const { return object->Supports(6); }
    bool IsInterface72(IQORObjectSp* object) const { return object->Supports(72); }
    bool IsInterface65(IQORObjectSp* object) const { return object->Supports(65); }
    bool IsInterface11(IQORObjectSp* object) const { return object->Supports(11); }
    bool IsInterface27(IQORObjectSp* object) const { return object->Supports(27); }
    bool IsInterface29(IQORObjectSp* object) const { return object->Supports(29); }
    bool IsInterface100(IQORObjectSp* object) const { return object->Supports(100); }
    bool IsNameValuePairs(IQORObjectSp* object) const { return object->Supports(qorIID_NameValuePairs); }
    bool IsNameVariantPairs(IQORObjectSp* object) const { return object->Supports(qorIID_NameVariantPairs); }
    bool IsArrayByte(IQORObjectSp* object) const { return object->Supports(qorIID_ArrayByte); }

    // Interfaces of outside components: no object here has them, so these raise
    // "Interface not available!".
    CQORPtr<IQORUnknownSp> ToInterface13(IQORObjectSp* object) const { return ToForeign(object, 13); }
    CQORPtr<IQORUnknownSp> ToInterface14(IQORObjectSp* object) const { return ToForeign(object, 14); }
    CQORPtr<IQORUnknownSp> ToInterface124(IQORObjectSp* object) const { return ToForeign(object, 124); }
    CQORPtr<IQORUnknownSp> ToInterface6(IQORObjectSp* object) const { return ToForeign(object, 6); }
    CQORPtr<IQORUnknownSp> ToInterface72(IQORObjectSp* object) const { return ToForeign(object, 72); }
    CQORPtr<IQORUnknownSp> ToInterface65(IQORObjectSp* object) const { return ToForeign(object, 65); }
    CQORPtr<IQORUnknownSp> ToInterface11(IQORObjectSp* object) const { return ToForeign(object, 11); }
    CQORPtr<IQORUnknownSp> ToInterface27(IQORObjectSp* object) const { return ToForeign(object, 27); }
    CQORPtr<IQORUnknownSp> ToInterface29(IQORObjectSp* object) const { return ToForeign(object, 29); }
    CQORPtr<IQORUnknownSp> ToInterface100(IQORObjectSp* object) const { return ToForeign(object, 100); }

    CQORPtr<IQORObjectSp> ToObject(IQORObjectSp* object) const { return QueryInterfacePtr<IQORObjectSp>(object); }
    CQORPtr<IQORNameValuePairsSp> ToNameValuePairs(IQORObjectSp* object) const {
        return QueryInterfacePtr<IQORNameValuePairsSp>(object);
    }
    CQORPtr<IQORNameVariantPairsSp> ToNameVariantPairs(IQORObjectSp* object) const {
        return QueryInterfacePtr<IQORNameVariantPairsSp>(object);
    }
    CQORPtr<IQORArrayByteSp> ToArrayByte(IQORObjectSp* object) const {
        return QueryInterfacePtr<IQORArrayByteSp>(object);
    }

private:
    static CQORPtr<IQORUnknownSp> ToForeign(IQORObjectSp* object, int id) {
        CQORPtr<IQORUnknownSp> result;
        result.Attach(object->QueryInterface(id));
        return result;
    }
};

}  // namespace QOR
