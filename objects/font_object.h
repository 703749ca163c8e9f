/*
 * Gives callers a font as a numbered virtual interface over an embedded CQORFontWithOwner. A call
 * on IQORFontSp lands in IQORFontSpImpl, which passes it on unchanged, so settings and handle
 * belong to the embedded font and the forwarder keeps no state. CQORFontSp joins the two through
 * TQORObject, and its Create answers an interface holder.
 */
#pragma once
// The font interface object (id 88): a font description whose handle is made on
// first use and kept until DeleteHandle (foundation/gdi_object.h).

#include <string>

#include "foundation/gdi_object.h"
#include "objects/interface_object.h"

namespace QOR {

// Declaration order fixes each method's virtual table slot, which the trailing numbers count.
// Inserting or reordering one would shift the later slots under callers built against the old
// order.
class IQORFontSp : public IQORUnknownSp, public IQORQueryInterfaceSp {
public:
    static constexpr int kInterfaceId = qorIID_Font;
    virtual CQORPtr<IQORObjectSp> GetOwnerObject() = 0;  // 3
    virtual int GetBold() = 0;                            // 4
    virtual void SetBold(int flag) = 0;                   // 5
    virtual int GetItalic() = 0;                          // 6
    virtual void SetItalic(int flag) = 0;                 // 7
    virtual int GetUnderline() = 0;                       // 8
    virtual void SetUnderline(int flag) = 0;              // 9
    virtual double GetSize() = 0;                         // 10
    virtual void SetSize(double points) = 0;              // 11
    virtual void DeleteHandle() = 0;                      // 12
    virtual HFONT GetHandle() = 0;                        // 13
    virtual HFONT GetHandleForDC(HDC dc) = 0;             // 14

protected:
    // Protected and non-virtual, so callers can't delete the object through an interface pointer.
    ~IQORFontSp() = default;
};

// CQORFont with the back pointer to the object that holds it.
class CQORFontWithOwner : public CQORFont, public CQOROwner {
public:
    using CQORFont::CQORFont;
};

// The base depends on C, so Embedded() needs this-> to be found by name lookup.
template <typename C>
class IQORFontSpImpl : public TInterfaceImpl<C, IQORFontSp> {
public:
    CQORPtr<IQORObjectSp> GetOwnerObject() override { return this->Embedded().GetOwnerObject(); }
    int GetBold() override { return this->Embedded().GetBold(); }
    void SetBold(int flag) override { this->Embedded().SetBold(flag); }
    int GetItalic() override { return this->Embedded().GetItalic(); }
    void SetItalic(int flag) override { this->Embedded().SetItalic(flag); }
    int GetUnderline() override { return this->Embedded().GetUnderline(); }
    void SetUnderline(int flag) override { this->Embedded().SetUnderline(flag); }
    double GetSize() override { return this->Embedded().GetSize(); }
    void SetSize(double points) override { this->Embedded().SetSize(points); }
    void DeleteHandle() override { this->Embedded().DeleteHandle(); }
    HFONT GetHandle() override { return this->Embedded().GetHandle(); }
    HFONT GetHandleForDC(HDC dc) override { return this->Embedded().GetHandleForDC(dc); }
};

class CQORFontSp : public TQORObject<CQORFontSp, CQORFontWithOwner, IQORFontSpImpl> {
public:
    using TQORObject::TQORObject;
    // The interface has no slot for the face name, so it is chosen here; SetSize can still change
    // the size.
    static CQORPtr<IQORFontSp> Create(const std::string& faceName, double pointSize) {
        return CreateInstance(faceName, pointSize);
    }
};

}  // namespace QOR
