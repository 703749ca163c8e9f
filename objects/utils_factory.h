/*
 * Creates the library's small objects behind one interface with a fixed table of operations. A
 * call enters through a slot of IQORUtilsFactorySp, IQORUtilsFactorySpImpl forwards it to the
 * embedded CQORUtilsFactory, and that calls the static create function of the class wanted.
 * CQORUtilsFactorySp joins these layers into the object that callers hold. An operation therefore
 * appears three times with matching parameters, and a new one has to be added in all three places,
 * in the interface after the last slot so that the existing numbers stay valid.
 */
#pragma once
// The utilities factory (id 64): one create operation for every small value and
// utility object of the library. Each operation only calls the create function of
// the class it makes and hands out the new object with its one reference; the
// factory keeps no state and takes no lock.

#include <string>

#include "foundation/array_simple.h"
#include "foundation/array_string.h"
#include "foundation/geometry.h"
#include "objects/array_objects.h"
#include "objects/cast.h"
#include "objects/clip_region_object.h"
#include "objects/device_context_object.h"
#include "objects/font_object.h"
#include "objects/geometry_objects.h"
#include "objects/interface_object.h"
#include "objects/variant_objects.h"
#include "objects/version_check.h"

namespace QOR {

// The order of declaration is a binary contract: the number behind each operation is its slot in
// the virtual table, and compiled callers reach it by that slot. Inserting, removing or moving a
// virtual function shifts all those after it. The numbers start at 3 because inherited operations
// take the lower slots.
class IQORUtilsFactorySp : public IQORUnknownSp, public IQORQueryInterfaceSp {
public:
    static constexpr int kInterfaceId = qorIID_UtilsFactory;
    // Unused slots.
    virtual void Reserved3() {}                                                                 // 3
    // These have empty bodies instead of being pure, so implementations need not define them. They
    // have to stay, as they keep CreatePoint at slot 6.
    virtual void Reserved4() {}                                                                 // 4
    virtual void Reserved5() {}                                                                 // 5
    virtual CQORPtr<IQORPointSp> CreatePoint(qlong x, qlong y) = 0;                             // 6
    virtual CQORPtr<IQORPointfSp> CreatePointf(float x, float y) = 0;                           // 7
    virtual CQORPtr<IQORPointdSp> CreatePointd(double x, double y) = 0;                         // 8
    virtual CQORPtr<IQORSizeSp> CreateSize(qlong cx, qlong cy) = 0;                             // 9
    virtual CQORPtr<IQORSizefSp> CreateSizef(float cx, float cy) = 0;                           // 10
    virtual CQORPtr<IQORSizedSp> CreateSized(double cx, double cy) = 0;                         // 11
    // Takes the four edges, not a corner with a width and a height: a rectangle from (10, 20) that
    // is 30 wide and 40 high needs 10, 20, 40, 60.
    virtual CQORPtr<IQORRectSp> CreateRect(qlong left, qlong top, qlong right, qlong bottom) = 0;  // 12
    // Gives the same result as CreateRect with the four members of rect, since both end in the
    // same create function.
    virtual CQORPtr<IQORRectSp> CreateRectFromStruct(const RECT& rect) = 0;                     // 13
    virtual CQORPtr<IQORRectfSp> CreateRectf(float left, float top, float right, float bottom) = 0;  // 14
    virtual CQORPtr<IQORRectfSp> CreateRectfFromStruct(const RECTF& rect) = 0;                  // 15
    virtual CQORPtr<IQORRectdSp> CreateRectd(double left, double top, double right, double bottom) = 0;  // 16
    virtual CQORPtr<IQORRectdSp> CreateRectdFromStruct(const RECTD& rect) = 0;                  // 17
    virtual CQORPtr<IQORCoord3DSp> CreateCoord3D(double x, double y, double z) = 0;             // 18
    // (0, 0, 0).
    virtual CQORPtr<IQORCoord3DSp> CreateEmptyCoord3D() = 0;                                    // 19
    virtual CQORPtr<IQORCoords3DSp> CreateCoords3D() = 0;                                       // 20
    // "x;y|x;y..." (see ParseCoordinateList); a bad number creates nothing.
    virtual CQORPtr<IQORCoords3DSp> CreateCoords3DFromString(const std::string& text) = 0;      // 21
    virtual CQORPtr<IQORCoords3DSp> CreateCoords3DFromList(const CCoords3D& list) = 0;          // 22
    // SVG path data: the points replace target's list, types receives one segment
    // type per point (see SetCoords3DFromPathData).
    virtual void ParseCoords3D(const std::string& text, IQORCoords3DSp* target,
                               CArraySimple<unsigned char>& types) = 0;                         // 23
    // The six array kinds come in two runs of the same order, the empty form here and the From
    // form six slots later: CreateArrayLong is 24, CreateArrayLongFrom is 30.
    virtual CQORPtr<IQORArrayLongSp> CreateArrayLong() = 0;                                     // 24
    virtual CQORPtr<IQORArrayDoubleSp> CreateArrayDouble() = 0;                                 // 25
    virtual CQORPtr<IQORArrayStringSp> CreateArrayString() = 0;                                 // 26
    virtual CQORPtr<IQORArrayByteSp> CreateArrayByte() = 0;                                     // 27
    virtual CQORPtr<IQORArrayObjectSp> CreateArrayObject() = 0;                                 // 28
    virtual CQORPtr<IQORArrayAnySp> CreateArrayAny() = 0;                                       // 29
    // The From forms copy the array given.
    virtual CQORPtr<IQORArrayLongSp> CreateArrayLongFrom(const CArraySimple<qlong>& values) = 0;       // 30
    virtual CQORPtr<IQORArrayDoubleSp> CreateArrayDoubleFrom(const CArraySimple<double>& values) = 0;  // 31
    virtual CQORPtr<IQORArrayStringSp> CreateArrayStringFrom(const CArrayString& values) = 0;          // 32
    virtual CQORPtr<IQORArrayByteSp> CreateArrayByteFrom(const CArraySimple<unsigned char>& values) = 0;  // 33
    virtual CQORPtr<IQORArrayObjectSp> CreateArrayObjectFrom(const CArrayObjects& values) = 0;         // 34
    virtual CQORPtr<IQORArrayAnySp> CreateArrayAnyFrom(const CArrayAny& values) = 0;                   // 35
    // The variant starts with kind 0, empty. The three forms below start with kind 4 for text, 3
    // for a double and 2 for a long.
    virtual CQORPtr<IQORVariantSp> CreateVariant() = 0;                                         // 36
    virtual CQORPtr<IQORVariantSp> CreateVariantFromString(const std::string& text) = 0;        // 37
    virtual CQORPtr<IQORVariantSp> CreateVariantFromDouble(double value) = 0;                   // 38
    virtual CQORPtr<IQORVariantSp> CreateVariantFromLong(qlong value) = 0;                      // 39
    // This list holds variants and answers to id 48; the one in the next slot holds strings and
    // answers to id 49. Neither can be queried for the other.
    virtual CQORPtr<IQORNameVariantPairsSp> CreateNameVariantPairs() = 0;                       // 40
    virtual CQORPtr<IQORNameValuePairsSp> CreateNameValuePairs() = 0;                           // 41
    // The installation check (id 22).
    virtual CQORPtr<IQORVersionCheckSp> CreateVersionCheck() = 0;                               // 42
    virtual CQORPtr<IQORClipRegionHierarchySp> CreateClipRegionHierarchy() = 0;                 // 43
    // Draws on dc, which stays the caller's.
    virtual CQORPtr<IQORDeviceContextSp> CreateDeviceContext(HDC dc) = 0;                       // 44
    // Made by the GDI+ drawing provider's library.
    virtual CQORPtr<IQORDeviceContextSp> CreateGdiPlusDeviceContext(int32_t a, int32_t b, int32_t c) = 0;  // 45
    virtual CQORPtr<IQORCastSp> CreateCast() = 0;                                               // 46
    // The size is a double, so a fractional size such as 10.5 is passed on unrounded.
    virtual CQORPtr<IQORFontSp> CreateFont(const std::string& faceName, double pointSize) = 0;  // 47

protected:
    // Protected, so nobody can delete a factory through an interface pointer; its life ends
    // through the reference count. It is not virtual and so takes no slot in the table.
    ~IQORUtilsFactorySp() = default;
};

// The operations behind the utilities factory; no data.
class CQORUtilsFactory {
public:
    // Braces refuse a narrowing conversion, so this compiles only while the members of POINT can
    // hold every qlong. The same holds for the other structs filled with braces below.
    CQORPtr<IQORPointSp> CreatePoint(qlong x, qlong y) const { return CQORPointSp::Create(POINT{x, y}); }
    CQORPtr<IQORPointfSp> CreatePointf(float x, float y) const { return CQORPointfSp::Create(POINTF{x, y}); }
    CQORPtr<IQORPointdSp> CreatePointd(double x, double y) const { return CQORPointdSp::Create(POINTD{x, y}); }
    CQORPtr<IQORSizeSp> CreateSize(qlong cx, qlong cy) const { return CQORSizeSp::Create(SIZE{cx, cy}); }
    CQORPtr<IQORSizefSp> CreateSizef(float cx, float cy) const { return CQORSizefSp::Create(SIZEF{cx, cy}); }
    CQORPtr<IQORSizedSp> CreateSized(double cx, double cy) const { return CQORSizedSp::Create(SIZED{cx, cy}); }
    CQORPtr<IQORRectSp> CreateRect(qlong left, qlong top, qlong right, qlong bottom) const {
        // The values fill the struct by position, so they must follow the member order of RECT.
        // All four have the same type, and the compiler would not notice two that were swapped.
        return CQORRectSp::Create(RECT{left, top, right, bottom});
    }
    CQORPtr<IQORRectfSp> CreateRectf(float left, float top, float right, float bottom) const {
        return CQORRectfSp::Create(RECTF{left, top, right, bottom});
    }
    CQORPtr<IQORRectdSp> CreateRectd(double left, double top, double right, double bottom) const {
        return CQORRectdSp::Create(RECTD{left, top, right, bottom});
    }
    // The struct goes on as it is; the edges are neither sorted nor checked at this level.
    CQORPtr<IQORRectSp> CreateRectFromStruct(const RECT& rect) const { return CQORRectSp::Create(rect); }
    CQORPtr<IQORRectfSp> CreateRectfFromStruct(const RECTF& rect) const { return CQORRectfSp::Create(rect); }
    CQORPtr<IQORRectdSp> CreateRectdFromStruct(const RECTD& rect) const { return CQORRectdSp::Create(rect); }
    CQORPtr<IQORCoord3DSp> CreateCoord3D(double x, double y, double z) const {
        return CQORCoord3DSp::CreateFromXYZ(CCoord3D{x, y, z});
    }
    // Uses the plain Create, which takes no coordinates, instead of passing three zeros to
    // CreateFromXYZ.
    CQORPtr<IQORCoord3DSp> CreateEmptyCoord3D() const { return CQORCoord3DSp::Create(); }
    CQORPtr<IQORCoords3DSp> CreateCoords3D() const { return CQORCoords3DSp::Create(); }
    // Nothing is caught here, so an exception raised while parsing reaches the caller, who then
    // receives no object.
    CQORPtr<IQORCoords3DSp> CreateCoords3DFromString(const std::string& text) const {
        return CQORCoords3DSp::CreateFromString(text);
    }
    CQORPtr<IQORCoords3DSp> CreateCoords3DFromList(const CCoords3D& list) const {
        return CQORCoords3DSp::CreateFromList(list);
    }
    // The one operation that makes no object: it fills a list and an array that the caller already
    // owns. Both are passed on as they are, so target has to be an existing list. Afterwards the
    // entry at index i of types belongs to the point at index i of the list.
    void ParseCoords3D(const std::string& text, IQORCoords3DSp* target, CArraySimple<unsigned char>& types) const {
        SetCoords3DFromPathData(text, target, types);
    }
    CQORPtr<IQORArrayLongSp> CreateArrayLong() const { return CQORArrayLongSp::Create(); }
    CQORPtr<IQORArrayDoubleSp> CreateArrayDouble() const { return CQORArrayDoubleSp::Create(); }
    CQORPtr<IQORArrayStringSp> CreateArrayString() const { return CQORArrayStringSp::Create(); }
    CQORPtr<IQORArrayByteSp> CreateArrayByte() const { return CQORArrayByteSp::Create(); }
    CQORPtr<IQORArrayObjectSp> CreateArrayObject() const { return CQORArrayObjectSp::Create(); }
    CQORPtr<IQORArrayAnySp> CreateArrayAny() const { return CQORArrayAnySp::Create(); }
    // CreateFromValue copies, so the caller may change or drop its array afterwards without
    // touching the new object. This holds for the other From forms too.
    CQORPtr<IQORArrayLongSp> CreateArrayLongFrom(const CArraySimple<qlong>& values) const {
        return CQORArrayLongSp::CreateFromValue(values);
    }
    CQORPtr<IQORArrayDoubleSp> CreateArrayDoubleFrom(const CArraySimple<double>& values) const {
        return CQORArrayDoubleSp::CreateFromValue(values);
    }
    CQORPtr<IQORArrayStringSp> CreateArrayStringFrom(const CArrayString& values) const {
        return CQORArrayStringSp::CreateFromValue(values);
    }
    CQORPtr<IQORArrayByteSp> CreateArrayByteFrom(const CArraySimple<unsigned char>& values) const {
        return CQORArrayByteSp::CreateFromValue(values);
    }
    CQORPtr<IQORArrayObjectSp> CreateArrayObjectFrom(const CArrayObjects& values) const {
        return CQORArrayObjectSp::CreateFromValue(values);
    }
    CQORPtr<IQORArrayAnySp> CreateArrayAnyFrom(const CArrayAny& values) const {
        return CQORArrayAnySp::CreateFromValue(values);
    }
    CQORPtr<IQORVariantSp> CreateVariant() const { return CQORVariantSp::Create(); }
    // The text is stored as given and converted only when read: "3,5" stays "3,5" as a string and
    // reads as 3.5 through AsDouble.
    CQORPtr<IQORVariantSp> CreateVariantFromString(const std::string& text) const {
        return CQORVariantSp::CreateFromString(text);
    }
    // The function chosen fixes the kind, and with it the text form: 1.5 made here reads as
    // "1.50", whereas 42 made by CreateVariantFromLong reads as "42".
    CQORPtr<IQORVariantSp> CreateVariantFromDouble(double value) const { return CQORVariantSp::CreateFromDouble(value); }
    CQORPtr<IQORVariantSp> CreateVariantFromLong(qlong value) const { return CQORVariantSp::CreateFromLong(value); }
    // The list starts empty. Names keep the position of their first Set, and the values put in are
    // copied.
    CQORPtr<IQORNameVariantPairsSp> CreateNameVariantPairs() const { return CQORNameVariantPairsSp::Create(); }
    CQORPtr<IQORNameValuePairsSp> CreateNameValuePairs() const { return CQORNameValuePairsSp::Create(); }
    // This object answers to its own id but not to the general object id, so it cannot be handled
    // through IQORObjectSp like a variant or a name list.
    CQORPtr<IQORVersionCheckSp> CreateVersionCheck() const { return CQORVersionCheck::Create(); }
    CQORPtr<IQORClipRegionHierarchySp> CreateClipRegionHierarchy() const { return CClipRegionHierarchySp::Create(); }
    // Ownership of dc does not pass to the new object, so the caller has to keep it valid for as
    // long as the object draws on it and release it afterwards.
    CQORPtr<IQORDeviceContextSp> CreateDeviceContext(HDC dc) const { return CQORDeviceContextSp::Create(dc); }
    // No HDC is involved here, unlike in CreateDeviceContext. The three numbers go on unchanged
    // and in the same order.
    CQORPtr<IQORDeviceContextSp> CreateGdiPlusDeviceContext(int32_t a, int32_t b, int32_t c) const {
        return CQORDeviceContextSp::CreateGdiPlus(a, b, c);
    }
    CQORPtr<IQORCastSp> CreateCast() const { return CQORCastSp::Create(); }
    CQORPtr<IQORFontSp> CreateFont(const std::string& faceName, double pointSize) const {
        return CQORFontSp::Create(faceName, pointSize);
    }
};

// Fills the table for the final class C. Each override has the parameters of its slot and only
// forwards them, so behaviour belongs in CQORUtilsFactory and not here. The override keyword turns
// a signature that no longer matches the interface into a compile error, and a slot left out would
// keep C abstract, so that it could not be created.
template <typename C>
class IQORUtilsFactorySpImpl : public TInterfaceImpl<C, IQORUtilsFactorySp> {
public:
    // The base class depends on C, so a bare Embedded() would not be looked up there; the this->
    // is needed to compile, here and in the functions below.
    CQORPtr<IQORPointSp> CreatePoint(qlong x, qlong y) override { return this->Embedded().CreatePoint(x, y); }
    CQORPtr<IQORPointfSp> CreatePointf(float x, float y) override { return this->Embedded().CreatePointf(x, y); }
    CQORPtr<IQORPointdSp> CreatePointd(double x, double y) override { return this->Embedded().CreatePointd(x, y); }
    CQORPtr<IQORSizeSp> CreateSize(qlong cx, qlong cy) override { return this->Embedded().CreateSize(cx, cy); }
    CQORPtr<IQORSizefSp> CreateSizef(float cx, float cy) override { return this->Embedded().CreateSizef(cx, cy); }
    CQORPtr<IQORSizedSp> CreateSized(double cx, double cy) override { return this->Embedded().CreateSized(cx, cy); }
    CQORPtr<IQORRectSp> CreateRect(qlong left, qlong top, qlong right, qlong bottom) override {
        return this->Embedded().CreateRect(left, top, right, bottom);
    }
    // The struct travels by reference through both layers, so it has to stay valid only until the
    // call returns.
    CQORPtr<IQORRectSp> CreateRectFromStruct(const RECT& rect) override {
        return this->Embedded().CreateRectFromStruct(rect);
    }
    CQORPtr<IQORRectfSp> CreateRectf(float left, float top, float right, float bottom) override {
        return this->Embedded().CreateRectf(left, top, right, bottom);
    }
    CQORPtr<IQORRectfSp> CreateRectfFromStruct(const RECTF& rect) override {
        return this->Embedded().CreateRectfFromStruct(rect);
    }
    CQORPtr<IQORRectdSp> CreateRectd(double left, double top, double right, double bottom) override {
        return this->Embedded().CreateRectd(left, top, right, bottom);
    }
    CQORPtr<IQORRectdSp> CreateRectdFromStruct(const RECTD& rect) override {
        return this->Embedded().CreateRectdFromStruct(rect);
    }
    CQORPtr<IQORCoord3DSp> CreateCoord3D(double x, double y, double z) override {
        return this->Embedded().CreateCoord3D(x, y, z);
    }
    // Kept apart from CreateCoord3D because a table slot has a fixed parameter list; default
    // arguments would not give callers a second entry.
    CQORPtr<IQORCoord3DSp> CreateEmptyCoord3D() override { return this->Embedded().CreateEmptyCoord3D(); }
    CQORPtr<IQORCoords3DSp> CreateCoords3D() override { return this->Embedded().CreateCoords3D(); }
    CQORPtr<IQORCoords3DSp> CreateCoords3DFromString(const std::string& text) override {
        return this->Embedded().CreateCoords3DFromString(text);
    }
    CQORPtr<IQORCoords3DSp> CreateCoords3DFromList(const CCoords3D& list) override {
        return this->Embedded().CreateCoords3DFromList(list);
    }
    // Both results travel back through the arguments: the same target and the same types array
    // reach the parser, with no copy made between.
    void ParseCoords3D(const std::string& text, IQORCoords3DSp* target, CArraySimple<unsigned char>& types) override {
        this->Embedded().ParseCoords3D(text, target, types);
    }
    CQORPtr<IQORArrayLongSp> CreateArrayLong() override { return this->Embedded().CreateArrayLong(); }
    CQORPtr<IQORArrayDoubleSp> CreateArrayDouble() override { return this->Embedded().CreateArrayDouble(); }
    CQORPtr<IQORArrayStringSp> CreateArrayString() override { return this->Embedded().CreateArrayString(); }
    CQORPtr<IQORArrayByteSp> CreateArrayByte() override { return this->Embedded().CreateArrayByte(); }
    CQORPtr<IQORArrayObjectSp> CreateArrayObject() override { return this->Embedded().CreateArrayObject(); }
    CQORPtr<IQORArrayAnySp> CreateArrayAny() override { return this->Embedded().CreateArrayAny(); }
    // The array is passed by reference down to the create function, and the copy is made only
    // there, not once per layer.
    CQORPtr<IQORArrayLongSp> CreateArrayLongFrom(const CArraySimple<qlong>& values) override {
        return this->Embedded().CreateArrayLongFrom(values);
    }
    CQORPtr<IQORArrayDoubleSp> CreateArrayDoubleFrom(const CArraySimple<double>& values) override {
        return this->Embedded().CreateArrayDoubleFrom(values);
    }
    CQORPtr<IQORArrayStringSp> CreateArrayStringFrom(const CArrayString& values) override {
        return this->Embedded().CreateArrayStringFrom(values);
    }
    CQORPtr<IQORArrayByteSp> CreateArrayByteFrom(const CArraySimple<unsigned char>& values) override {
        return this->Embedded().CreateArrayByteFrom(values);
    }
    CQORPtr<IQORArrayObjectSp> CreateArrayObjectFrom(const CArrayObjects& values) override {
        return this->Embedded().CreateArrayObjectFrom(values);
    }
    CQORPtr<IQORArrayAnySp> CreateArrayAnyFrom(const CArrayAny& values) override {
        return this->Embedded().CreateArrayAnyFrom(values);
    }
    // The pointer is returned by value and straight from the inner call, so forwarding adds no
    // lasting reference: the caller ends up with the only one.
    CQORPtr<IQORVariantSp> CreateVariant() override { return this->Embedded().CreateVariant(); }
    CQORPtr<IQORVariantSp> CreateVariantFromString(const std::string& text) override {
        return this->Embedded().CreateVariantFromString(text);
    }
    CQORPtr<IQORVariantSp> CreateVariantFromDouble(double value) override {
        return this->Embedded().CreateVariantFromDouble(value);
    }
    CQORPtr<IQORVariantSp> CreateVariantFromLong(qlong value) override {
        return this->Embedded().CreateVariantFromLong(value);
    }
    CQORPtr<IQORNameVariantPairsSp> CreateNameVariantPairs() override {
        return this->Embedded().CreateNameVariantPairs();
    }
    CQORPtr<IQORNameValuePairsSp> CreateNameValuePairs() override { return this->Embedded().CreateNameValuePairs(); }
    // The result comes back with a reference count of 1, as if CQORVersionCheck::Create had been
    // called directly.
    CQORPtr<IQORVersionCheckSp> CreateVersionCheck() override { return this->Embedded().CreateVersionCheck(); }
    CQORPtr<IQORClipRegionHierarchySp> CreateClipRegionHierarchy() override {
        return this->Embedded().CreateClipRegionHierarchy();
    }
    CQORPtr<IQORDeviceContextSp> CreateDeviceContext(HDC dc) override { return this->Embedded().CreateDeviceContext(dc); }
    // All three numbers have the same type, so a changed order would still compile; it has to
    // match in all three layers.
    CQORPtr<IQORDeviceContextSp> CreateGdiPlusDeviceContext(int32_t a, int32_t b, int32_t c) override {
        return this->Embedded().CreateGdiPlusDeviceContext(a, b, c);
    }
    CQORPtr<IQORCastSp> CreateCast() override { return this->Embedded().CreateCast(); }
    CQORPtr<IQORFontSp> CreateFont(const std::string& faceName, double pointSize) override {
        return this->Embedded().CreateFont(faceName, pointSize);
    }
};

// Joins the parts: TQORObject receives this class itself, the value class to embed and the
// interface template to implement. The embedded CQORUtilsFactory is what Embedded() reaches in the
// forwarding functions.
class CQORUtilsFactorySp : public TQORObject<CQORUtilsFactorySp, CQORUtilsFactory, IQORUtilsFactorySpImpl> {
public:
    using TQORObject::TQORObject;
    // Each call makes a new factory, which counts as a live object until its last reference is
    // released. The objects it has made do not depend on it, as it keeps no record of them.
    static CQORPtr<IQORUtilsFactorySp> Create() { return CreateInstance(); }
};

}  // namespace QOR
