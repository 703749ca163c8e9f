#pragma once
// Geometry value objects: points (ids 50, 108, 51), sizes (60, 109, 61) and
// rectangles (40, 110, 41) in int, float and double, the 3-D coordinate (52) and
// the coordinate list (53), with the coordinate-string and SVG path parsers.
//
// Value objects hold nothing but their value; no value is checked, clamped or
// normalised on the way in. GetImplementation answers the record (or the list).

#include <string>
#include <vector>

#include "foundation/array_simple.h"
#include "foundation/geometry.h"
#include "objects/interface_object.h"

namespace QOR {

// ---- Interfaces ------------------------------------------------------------------

template <typename T, int Id>
class TQORPointSp : public IQORUnknownSp, public IQORQueryInterfaceSp {
public:
    static constexpr int kInterfaceId = Id;
    virtual CQORPtr<IQORObjectSp> GetOwnerObject() = 0;  // 3
    virtual T GetX() = 0;                                 // 4
    virtual void SetX(T value) = 0;                       // 5
    virtual T GetY() = 0;                                 // 6
    virtual void SetY(T value) = 0;                       // 7

protected:
    ~TQORPointSp() = default;
};

template <typename T, int Id>
class TQORSizeSp : public IQORUnknownSp, public IQORQueryInterfaceSp {
public:
    static constexpr int kInterfaceId = Id;
    virtual CQORPtr<IQORObjectSp> GetOwnerObject() = 0;  // 3
    virtual T GetCx() = 0;                                // 4
    virtual void SetCx(T value) = 0;                      // 5
    virtual T GetCy() = 0;                                // 6
    virtual void SetCy(T value) = 0;                      // 7

protected:
    ~TQORSizeSp() = default;
};

template <typename T, int Id>
class TQORRectSp : public IQORUnknownSp, public IQORQueryInterfaceSp {
public:
    static constexpr int kInterfaceId = Id;
    virtual CQORPtr<IQORObjectSp> GetOwnerObject() = 0;  // 3
    virtual T GetLeft() = 0;                              // 4
    virtual void SetLeft(T value) = 0;                    // 5
    virtual T GetTop() = 0;                               // 6
    virtual void SetTop(T value) = 0;                     // 7
    virtual T GetRight() = 0;                             // 8
    virtual void SetRight(T value) = 0;                   // 9
    virtual T GetBottom() = 0;                            // 10
    virtual void SetBottom(T value) = 0;                  // 11
    // right - left and bottom - top, signed.
    virtual T GetWidth() = 0;                             // 12
    virtual T GetHeight() = 0;                            // 13
    // Orders the edges for a y axis pointing down (top <= bottom) or up (top >= bottom).
    virtual void Normalize() = 0;                         // 14
    virtual void NormalizeYUp() = 0;                      // 15

protected:
    ~TQORRectSp() = default;
};

class IQORPointSp : public TQORPointSp<int32_t, qorIID_Point> {};
class IQORPointfSp : public TQORPointSp<float, qorIID_Pointf> {};
class IQORPointdSp : public TQORPointSp<double, qorIID_Pointd> {};
class IQORSizeSp : public TQORSizeSp<int32_t, qorIID_Size> {};
class IQORSizefSp : public TQORSizeSp<float, qorIID_Sizef> {};
class IQORSizedSp : public TQORSizeSp<double, qorIID_Sized> {};
class IQORRectSp : public TQORRectSp<int32_t, qorIID_Rect> {};
class IQORRectfSp : public TQORRectSp<float, qorIID_Rectf> {};
class IQORRectdSp : public TQORRectSp<double, qorIID_Rectd> {};

class IQORCoord3DSp : public IQORUnknownSp, public IQORQueryInterfaceSp {
public:
    static constexpr int kInterfaceId = qorIID_Coord3D;
    virtual CQORPtr<IQORObjectSp> GetOwnerObject() = 0;  // 3
    virtual double GetX() = 0;                            // 4
    virtual void SetX(double value) = 0;                  // 5
    virtual double GetY() = 0;                            // 6
    virtual void SetY(double value) = 0;                  // 7
    virtual double GetZ() = 0;                            // 8
    virtual void SetZ(double value) = 0;                  // 9

protected:
    ~IQORCoord3DSp() = default;
};

class IQORCoords3DSp : public IQORUnknownSp, public IQORQueryInterfaceSp {
public:
    static constexpr int kInterfaceId = qorIID_Coords3D;
    virtual CQORPtr<IQORObjectSp> GetOwnerObject() = 0;                               // 3
    // A new coordinate object holding a copy of element index.
    virtual CQORPtr<IQORCoord3DSp> GetAt(int index) = 0;                               // 4
    // Element index = the coordinate's x, y and z.
    virtual void SetAt(int index, const CQORPtr<IQORCoord3DSp>& coordinate) = 0;      // 5
    virtual int GetCount() = 0;                                                        // 6
    // n elements (0, 0, 0); n <= 0 empties the list.
    virtual void SetCount(int n) = 0;                                                  // 7
    virtual void Add(const CQORPtr<IQORCoord3DSp>& coordinate) = 0;                   // 8

protected:
    ~IQORCoords3DSp() = default;
};

// ---- Embedded values ---------------------------------------------------------------

template <typename R>
struct TQORValue : public CQOROwner {
    TQORValue() = default;
    explicit TQORValue(const R& initial) : value(initial) {}
    R value;
};

// An ordered list of 3-D coordinates. Indexes from callers are checked: "Array
// index out of bounds!". Copying copies the elements, never the owner.
class CCoords3D : public CQOROwner {
public:
    CCoords3D() = default;
    explicit CCoords3D(const std::vector<CCoord3D>& items) : items_(items) {}

    CQORPtr<IQORCoord3DSp> GetAt(int index) const;
    void SetAt(int index, const CQORPtr<IQORCoord3DSp>& coordinate);
    int GetCount() const { return static_cast<int>(items_.size()); }
    void SetCount(int n);
    void Add(const CQORPtr<IQORCoord3DSp>& coordinate);

    const CCoord3D& operator[](int index) const { return items_[static_cast<size_t>(index)]; }
    void Append(const CCoord3D& point) { items_.push_back(point); }
    void Clear() { items_.clear(); }
    const std::vector<CCoord3D>& GetItems() const { return items_; }
    std::vector<CCoord3D>& GetItems() { return items_; }

private:
    std::vector<CCoord3D> items_;
};

// ---- Forwarders --------------------------------------------------------------------

// Record edges: integer widths wrap at 32 bits; float ones are computed in
// extended precision, then rounded.
inline int32_t EdgeDistance(int32_t from, int32_t to) { return RectWidth(RECT{from, 0, to, 0}); }
inline float EdgeDistance(float from, float to) {
    return static_cast<float>(static_cast<long double>(to) - static_cast<long double>(from));
}
inline double EdgeDistance(double from, double to) { return to - from; }
inline void NormalizeYDown(RECT* rect) { NormalizeRect(rect); }
inline void NormalizeYDown(RECTF* rect) { NormalizeRectf(rect); }
inline void NormalizeYDown(RECTD* rect) { NormalizeRectd(rect); }
inline void NormalizeYUp(RECT* rect) { NormalizeRectYUp(rect); }
inline void NormalizeYUp(RECTF* rect) { NormalizeRectfYUp(rect); }
inline void NormalizeYUp(RECTD* rect) { NormalizeRectdYUp(rect); }

// Getter and setter slot bodies of one record field.
#define QOR_VALUE_FIELD(Type, Name, field)                                  \
    Type Get##Name() override { return this->Embedded().value.field; }     \
    void Set##Name(Type value) override { this->Embedded().value.field = value; }

template <typename C, typename I, typename T>
class TQORPointSpImpl : public TInterfaceImpl<C, I> {
public:
    CQORPtr<IQORObjectSp> GetOwnerObject() override { return this->Embedded().GetOwnerObject(); }
    QOR_VALUE_FIELD(T, X, x)
    QOR_VALUE_FIELD(T, Y, y)
};

template <typename C, typename I, typename T>
class TQORSizeSpImpl : public TInterfaceImpl<C, I> {
public:
    CQORPtr<IQORObjectSp> GetOwnerObject() override { return this->Embedded().GetOwnerObject(); }
    QOR_VALUE_FIELD(T, Cx, cx)
    QOR_VALUE_FIELD(T, Cy, cy)
};

template <typename C, typename I, typename T>
class TQORRectSpImpl : public TInterfaceImpl<C, I> {
public:
    CQORPtr<IQORObjectSp> GetOwnerObject() override { return this->Embedded().GetOwnerObject(); }
    QOR_VALUE_FIELD(T, Left, left)
    QOR_VALUE_FIELD(T, Top, top)
    QOR_VALUE_FIELD(T, Right, right)
    QOR_VALUE_FIELD(T, Bottom, bottom)
    T GetWidth() override { return EdgeDistance(this->Embedded().value.left, this->Embedded().value.right); }
    T GetHeight() override { return EdgeDistance(this->Embedded().value.top, this->Embedded().value.bottom); }
    void Normalize() override { NormalizeYDown(&this->Embedded().value); }
    void NormalizeYUp() override { QOR::NormalizeYUp(&this->Embedded().value); }
};

template <typename C>
class IQORCoord3DSpImpl : public TInterfaceImpl<C, IQORCoord3DSp> {
public:
    CQORPtr<IQORObjectSp> GetOwnerObject() override { return this->Embedded().GetOwnerObject(); }
    QOR_VALUE_FIELD(double, X, x)
    QOR_VALUE_FIELD(double, Y, y)
    QOR_VALUE_FIELD(double, Z, z)
};

#undef QOR_VALUE_FIELD

template <typename C>
using IQORPointSpImpl = TQORPointSpImpl<C, IQORPointSp, int32_t>;
template <typename C>
using IQORPointfSpImpl = TQORPointSpImpl<C, IQORPointfSp, float>;
template <typename C>
using IQORPointdSpImpl = TQORPointSpImpl<C, IQORPointdSp, double>;
template <typename C>
using IQORSizeSpImpl = TQORSizeSpImpl<C, IQORSizeSp, int32_t>;
template <typename C>
using IQORSizefSpImpl = TQORSizeSpImpl<C, IQORSizefSp, float>;
template <typename C>
using IQORSizedSpImpl = TQORSizeSpImpl<C, IQORSizedSp, double>;
template <typename C>
using IQORRectSpImpl = TQORRectSpImpl<C, IQORRectSp, int32_t>;
template <typename C>
using IQORRectfSpImpl = TQORRectSpImpl<C, IQORRectfSp, float>;
template <typename C>
using IQORRectdSpImpl = TQORRectSpImpl<C, IQORRectdSp, double>;

template <typename C>
class IQORCoords3DSpImpl : public TInterfaceImpl<C, IQORCoords3DSp> {
public:
    CQORPtr<IQORObjectSp> GetOwnerObject() override { return this->Embedded().GetOwnerObject(); }
    CQORPtr<IQORCoord3DSp> GetAt(int index) override { return this->Embedded().GetAt(index); }
    void SetAt(int index, const CQORPtr<IQORCoord3DSp>& coordinate) override {
        this->Embedded().SetAt(index, coordinate);
    }
    int GetCount() override { return this->Embedded().GetCount(); }
    void SetCount(int n) override { this->Embedded().SetCount(n); }
    void Add(const CQORPtr<IQORCoord3DSp>& coordinate) override { this->Embedded().Add(coordinate); }
};

// ---- Objects -----------------------------------------------------------------------

// A value object over record R: Create copies the record given.
template <typename C, typename R, template <typename> class IImpl>
class TQORValueObjectSp : public TQORObject<C, TQORValue<R>, IImpl> {
    using Base = TQORObject<C, TQORValue<R>, IImpl>;

public:
    using Base::Base;
    static CQORPtr<typename Base::MainInterface> Create(const R& value) { return Base::CreateInstance(value); }
    void* GetImplementationAddress() { return &this->GetEmbedded().value; }
};

#define QOR_VALUE_OBJECT(Class, Record, Impl)                                \
    class Class : public TQORValueObjectSp<Class, Record, Impl> {            \
    public:                                                                  \
        using TQORValueObjectSp::TQORValueObjectSp;                          \
    };

QOR_VALUE_OBJECT(CQORPointSp, POINT, IQORPointSpImpl)
QOR_VALUE_OBJECT(CQORPointfSp, POINTF, IQORPointfSpImpl)
QOR_VALUE_OBJECT(CQORPointdSp, POINTD, IQORPointdSpImpl)
QOR_VALUE_OBJECT(CQORSizeSp, SIZE, IQORSizeSpImpl)
QOR_VALUE_OBJECT(CQORSizefSp, SIZEF, IQORSizefSpImpl)
QOR_VALUE_OBJECT(CQORSizedSp, SIZED, IQORSizedSpImpl)
QOR_VALUE_OBJECT(CQORRectSp, RECT, IQORRectSpImpl)
QOR_VALUE_OBJECT(CQORRectfSp, RECTF, IQORRectfSpImpl)
QOR_VALUE_OBJECT(CQORRectdSp, RECTD, IQORRectdSpImpl)

#undef QOR_VALUE_OBJECT

class CQORCoord3DSp : public TQORValueObjectSp<CQORCoord3DSp, CCoord3D, IQORCoord3DSpImpl> {
public:
    using TQORValueObjectSp::TQORValueObjectSp;
    // (0, 0, 0).
    static CQORPtr<IQORCoord3DSp> Create() { return CreateInstance(); }
    static CQORPtr<IQORCoord3DSp> CreateFromXYZ(const CCoord3D& value) { return CreateInstance(value); }
};

class CQORCoords3DSp : public TQORObject<CQORCoords3DSp, CCoords3D, IQORCoords3DSpImpl> {
public:
    using TQORObject::TQORObject;
    static CQORPtr<IQORCoords3DSp> Create() { return CreateInstance(); }
    static CQORPtr<IQORCoords3DSp> CreateFromList(const CCoords3D& list) { return CreateInstance(list); }
    // Parsed with ParseCoordinateList; a bad number creates no object.
    static CQORPtr<IQORCoords3DSp> CreateFromString(const std::string& text);
};

// ---- Parsers ---------------------------------------------------------------------------

// Coordinates "x;y|x;y...": tokens separated by runs of ';' and '|', taken in
// pairs as (x, y, 0); a leading 'E' or 'e' of a longer text is skipped; a last
// unpaired number is checked and dropped. Numbers take '.' or ',' as decimal
// point and must fill their token. Raises "Can't parse double value in
// coordinates!"; the points before the bad token stay in the list.
void ParseCoordinateList(const std::string& text, CCoords3D& list);
// SVG path data: the points, (x, y, 0), and one segment type per point
// (1 move-to, 2 line-to, 3 curve point, 4 closing point).
void ParsePathData(const std::string& text, CCoords3D& list, CArraySimple<unsigned char>& types);
// ParsePathData into a new list that then replaces the target's list.
void SetCoords3DFromPathData(const std::string& text, IQORCoords3DSp* target, CArraySimple<unsigned char>& types);

}  // namespace QOR
