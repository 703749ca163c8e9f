/*
 * Turns one object interface into yes-or-no answers and counted holders, with the interface id as
 * the key. CQORCast does the work: Is operations ask the object's Supports, typed To operations go
 * through QueryInterfacePtr, and the remaining ids go through ToForeign, which answers the untyped
 * base. The second half publishes the same operations as an object: a call on the interface
 * reaches a forwarder generated by a macro, then the embedded CQORCast, then the tested object.
 * Asking Is before To is optional, since To raises by itself when the interface is absent.
 */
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
// The TWAIN casts answer the untyped interface until the TWAIN objects exist.

#include "objects/array_objects.h"
#include "objects/image_edit_interface.h"
#include "objects/image_standard_interface.h"
#include "objects/interface_object.h"
#include "objects/query_interface.h"
#include "objects/variant_objects.h"

namespace QOR {

// Has no fields and const methods, so one instance can serve many callers without a call affecting
// the next.
class CQORCast {
public:
    // Leaves the reference count alone, so the answer does not keep the object alive: the caller
    // needs its own reference until the matching To call has returned.
    bool IsImageEdit(IQORObjectSp* object) const { return object->Supports(qorIID_ImageEdit); }
    bool IsImageStandard(IQORObjectSp* object) const { return object->Supports(qorIID_ImageStandard); }
    bool IsImageTwain(IQORObjectSp* object) const { return object->Supports(qorIID_ImageTwain); }
    bool IsTwain(IQORObjectSp* object) const { return object->Supports(qorIID_Twain); }
    // From here to IsInterface100 the ids are literals. The number in the method name and the one
    // passed must agree, since nothing else ties them together.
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

    // The interface type given to QueryInterfacePtr decides both what is asked for and the type of
    // the holder, so the two cannot disagree. With ToForeign the id and the result type are
    // separate.
    CQORPtr<IQORImageStandardSp> ToImageStandard(IQORObjectSp* object) const {
        return QueryInterfacePtr<IQORImageStandardSp>(object);
    }
    CQORPtr<IQORImageEditSp> ToImageEdit(IQORObjectSp* object) const { return QueryInterfacePtr<IQORImageEditSp>(object); }
    // The holder is typed as the unknown interface, so it keeps the object alive but gives direct
    // access to none of the TWAIN methods.
    CQORPtr<IQORUnknownSp> ToImageTwain(IQORObjectSp* object) const { return ToForeign(object, qorIID_ImageTwain); }
    CQORPtr<IQORUnknownSp> ToTwain(IQORObjectSp* object) const { return ToForeign(object, qorIID_Twain); }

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

    // Asks the object for the interface the caller already has. The gain is the result: an owning
    // holder with one more reference, made from a bare pointer.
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
        // Attach takes over the reference QueryInterface has added. Adding another one here would
        // leave the count one too high, and the object would never be freed. When QueryInterface
        // raises, result is still empty and has nothing to release.
        result.Attach(object->QueryInterface(id));
        return result;
    }
};

// The cast interface object (id 56).
class IQORCastSp : public IQORUnknownSp, public IQORQueryInterfaceSp {
public:
    static constexpr int kInterfaceId = qorIID_Cast;
    // Callers compiled against this interface reach the slots by position, so the order is fixed:
    // the Is slots fill 3 to 19 and the To slots 20 to 39.
    virtual bool IsImageEdit(IQORObjectSp* object) = 0;         // 3
    virtual bool IsImageStandard(IQORObjectSp* object) = 0;     // 4
    virtual bool IsImageTwain(IQORObjectSp* object) = 0;        // 5
    virtual bool IsTwain(IQORObjectSp* object) = 0;             // 6
    // The slots do not follow the ids in ascending order: 124 sits at 9, 6 at 10 and 72 at 11.
    // Sorting them would make a call meant for one id test another.
    virtual bool IsInterface13(IQORObjectSp* object) = 0;       // 7
    virtual bool IsInterface14(IQORObjectSp* object) = 0;       // 8
    virtual bool IsInterface124(IQORObjectSp* object) = 0;      // 9
    virtual bool IsInterface6(IQORObjectSp* object) = 0;        // 10
    virtual bool IsInterface72(IQORObjectSp* object) = 0;       // 11
    virtual bool IsInterface65(IQORObjectSp* object) = 0;       // 12
    virtual bool IsInterface11(IQORObjectSp* object) = 0;       // 13
    virtual bool IsInterface27(IQORObjectSp* object) = 0;       // 14
    virtual bool IsInterface29(IQORObjectSp* object) = 0;       // 15
    virtual bool IsInterface100(IQORObjectSp* object) = 0;      // 16
    virtual bool IsNameValuePairs(IQORObjectSp* object) = 0;    // 17
    virtual bool IsNameVariantPairs(IQORObjectSp* object) = 0;  // 18
    virtual bool IsArrayByte(IQORObjectSp* object) = 0;         // 19
    // The image-standard cast comes before the image-edit one.
    virtual CQORPtr<IQORImageStandardSp> ToImageStandard(IQORObjectSp* object) = 0;  // 20
    // The two image casts break the regular distance between an Is slot and its To slot. For the
    // TWAIN image cast it is 17 (5 and 22), but for image edit 18 (3 and 21) and for image
    // standard 16 (4 and 20).
    virtual CQORPtr<IQORImageEditSp> ToImageEdit(IQORObjectSp* object) = 0;          // 21
    virtual CQORPtr<IQORUnknownSp> ToImageTwain(IQORObjectSp* object) = 0;           // 22
    virtual CQORPtr<IQORUnknownSp> ToTwain(IQORObjectSp* object) = 0;                // 23
    virtual CQORPtr<IQORUnknownSp> ToInterface13(IQORObjectSp* object) = 0;          // 24
    virtual CQORPtr<IQORUnknownSp> ToInterface14(IQORObjectSp* object) = 0;          // 25
    virtual CQORPtr<IQORUnknownSp> ToInterface124(IQORObjectSp* object) = 0;         // 26
    virtual CQORPtr<IQORUnknownSp> ToInterface6(IQORObjectSp* object) = 0;           // 27
    virtual CQORPtr<IQORUnknownSp> ToInterface72(IQORObjectSp* object) = 0;          // 28
    virtual CQORPtr<IQORUnknownSp> ToInterface65(IQORObjectSp* object) = 0;          // 29
    virtual CQORPtr<IQORUnknownSp> ToInterface11(IQORObjectSp* object) = 0;          // 30
    virtual CQORPtr<IQORUnknownSp> ToInterface27(IQORObjectSp* object) = 0;          // 31
    virtual CQORPtr<IQORUnknownSp> ToInterface29(IQORObjectSp* object) = 0;          // 32
    virtual CQORPtr<IQORUnknownSp> ToInterface100(IQORObjectSp* object) = 0;         // 33
    // Three slots that all answer the object interface.
    virtual CQORPtr<IQORObjectSp> ToObject(IQORObjectSp* object) = 0;                // 34
    // The slots from 37 on are counted after the three object slots, so dropping one that seems
    // redundant would move them.
    virtual CQORPtr<IQORObjectSp> ToObject2(IQORObjectSp* object) = 0;               // 35
    virtual CQORPtr<IQORObjectSp> ToObject3(IQORObjectSp* object) = 0;               // 36
    virtual CQORPtr<IQORNameValuePairsSp> ToNameValuePairs(IQORObjectSp* object) = 0;      // 37
    virtual CQORPtr<IQORNameVariantPairsSp> ToNameVariantPairs(IQORObjectSp* object) = 0;  // 38
    virtual CQORPtr<IQORArrayByteSp> ToArrayByte(IQORObjectSp* object) = 0;                // 39

protected:
    // Keeps callers from deleting through this interface; releasing the last reference ends the
    // object's life.
    ~IQORCastSp() = default;
};

// Name is the slot to override and Target the CQORCast method it calls; they differ just for
// ToObject2 and ToObject3. A Result type with a comma outside parentheses would be split into two
// macro arguments, which the one-argument CQORPtr types avoid.
#define QOR_CAST_FORWARD(Result, Name, Target) \
    Result Name(IQORObjectSp* object) override { return this->Embedded().Target(object); }

// Every slot needs its line here: one left out keeps the class abstract, and CQORCastSp could then
// not be created. The sequence of the lines has no effect on slot positions, which the interface
// sets.
template <typename C>
class IQORCastSpImpl : public TInterfaceImpl<C, IQORCastSp> {
public:
    QOR_CAST_FORWARD(bool, IsImageEdit, IsImageEdit)
    QOR_CAST_FORWARD(bool, IsImageStandard, IsImageStandard)
    QOR_CAST_FORWARD(bool, IsImageTwain, IsImageTwain)
    QOR_CAST_FORWARD(bool, IsTwain, IsTwain)
    QOR_CAST_FORWARD(bool, IsInterface13, IsInterface13)
    QOR_CAST_FORWARD(bool, IsInterface14, IsInterface14)
    QOR_CAST_FORWARD(bool, IsInterface124, IsInterface124)
    QOR_CAST_FORWARD(bool, IsInterface6, IsInterface6)
    QOR_CAST_FORWARD(bool, IsInterface72, IsInterface72)
    QOR_CAST_FORWARD(bool, IsInterface65, IsInterface65)
    QOR_CAST_FORWARD(bool, IsInterface11, IsInterface11)
    QOR_CAST_FORWARD(bool, IsInterface27, IsInterface27)
    QOR_CAST_FORWARD(bool, IsInterface29, IsInterface29)
    QOR_CAST_FORWARD(bool, IsInterface100, IsInterface100)
    QOR_CAST_FORWARD(bool, IsNameValuePairs, IsNameValuePairs)
    QOR_CAST_FORWARD(bool, IsNameVariantPairs, IsNameVariantPairs)
    QOR_CAST_FORWARD(bool, IsArrayByte, IsArrayByte)
    QOR_CAST_FORWARD(CQORPtr<IQORImageStandardSp>, ToImageStandard, ToImageStandard)
    QOR_CAST_FORWARD(CQORPtr<IQORImageEditSp>, ToImageEdit, ToImageEdit)
    QOR_CAST_FORWARD(CQORPtr<IQORUnknownSp>, ToImageTwain, ToImageTwain)
    QOR_CAST_FORWARD(CQORPtr<IQORUnknownSp>, ToTwain, ToTwain)
    QOR_CAST_FORWARD(CQORPtr<IQORUnknownSp>, ToInterface13, ToInterface13)
    QOR_CAST_FORWARD(CQORPtr<IQORUnknownSp>, ToInterface14, ToInterface14)
    QOR_CAST_FORWARD(CQORPtr<IQORUnknownSp>, ToInterface124, ToInterface124)
    QOR_CAST_FORWARD(CQORPtr<IQORUnknownSp>, ToInterface6, ToInterface6)
    QOR_CAST_FORWARD(CQORPtr<IQORUnknownSp>, ToInterface72, ToInterface72)
    QOR_CAST_FORWARD(CQORPtr<IQORUnknownSp>, ToInterface65, ToInterface65)
    QOR_CAST_FORWARD(CQORPtr<IQORUnknownSp>, ToInterface11, ToInterface11)
    QOR_CAST_FORWARD(CQORPtr<IQORUnknownSp>, ToInterface27, ToInterface27)
    QOR_CAST_FORWARD(CQORPtr<IQORUnknownSp>, ToInterface29, ToInterface29)
    QOR_CAST_FORWARD(CQORPtr<IQORUnknownSp>, ToInterface100, ToInterface100)
    QOR_CAST_FORWARD(CQORPtr<IQORObjectSp>, ToObject, ToObject)
    QOR_CAST_FORWARD(CQORPtr<IQORObjectSp>, ToObject2, ToObject)
    QOR_CAST_FORWARD(CQORPtr<IQORObjectSp>, ToObject3, ToObject)
    QOR_CAST_FORWARD(CQORPtr<IQORNameValuePairsSp>, ToNameValuePairs, ToNameValuePairs)
    QOR_CAST_FORWARD(CQORPtr<IQORNameVariantPairsSp>, ToNameVariantPairs, ToNameVariantPairs)
    QOR_CAST_FORWARD(CQORPtr<IQORArrayByteSp>, ToArrayByte, ToArrayByte)
};

#undef QOR_CAST_FORWARD

// This object's own reference count is separate from that of the objects passed to it; a To
// operation adds its reference to the object being cast.
class CQORCastSp : public TQORObject<CQORCastSp, CQORCast, IQORCastSpImpl> {
public:
    using TQORObject::TQORObject;
    // Makes a new object at each call; since the embedded cast holds no state, two of them answer
    // alike.
    static CQORPtr<IQORCastSp> Create() { return CreateInstance(); }
};

}  // namespace QOR
