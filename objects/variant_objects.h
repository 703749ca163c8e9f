#pragma once
// Variant and name/value interface objects: a single tagged value (id 47), an
// ordered dictionary from names to tagged values (48; image properties travel as
// one) and an ordered dictionary from names to strings (49).
//
// Values cross the interfaces as copies: a variant stored into a list is copied
// out of its object, and every Get or GetAt hands out a new variant object. Only
// Set changes a list; there is no removal slot.

#include <string>
#include <vector>

#include "foundation/array_simple.h"
#include "foundation/name_pairs.h"
#include "foundation/variant.h"
#include "objects/array_objects.h"
#include "objects/interface_object.h"

namespace QOR {

// ---- Interfaces ------------------------------------------------------------------

class IQORVariantSp : public IQORUnknownSp, public IQORQueryInterfaceSp {
public:
    static constexpr int kInterfaceId = qorIID_Variant;
    // Each getter answers its member as last set, whatever the kind; each setter
    // changes its member and the kind only.
    virtual bool GetBool() = 0;                                          // 3
    virtual void SetBool(bool value) = 0;                                // 4
    virtual qlong GetLong() = 0;                                         // 5
    virtual void SetLong(qlong value) = 0;                               // 6
    virtual double GetDouble() = 0;                                      // 7
    virtual void SetDouble(double value) = 0;                            // 8
    virtual std::string GetString() = 0;                                 // 9
    virtual void SetString(const std::string& text) = 0;                 // 10
    virtual CArraySimple<unsigned char> GetBytes() = 0;                  // 11
    virtual void SetBytes(const CArraySimple<unsigned char>& bytes) = 0; // 12
    virtual int GetKind() = 0;                                           // 13
    // Conversions by kind; they never fail.
    virtual qlong AsLong() = 0;                                          // 14
    virtual double AsDouble() = 0;                                       // 15
    virtual std::string AsString() = 0;                                  // 16
    // Kind 0; the members keep their values.
    virtual void Clear() = 0;                                            // 17

protected:
    ~IQORVariantSp() = default;
};

// The slots both pair lists share. TValue is what Get and GetAt answer, TValueArg
// what Set takes, Self the list interface Clone answers.
template <typename Self, typename TValue, typename TValueArg, int Id>
class TQORNamePairsSp : public IQORUnknownSp, public IQORQueryInterfaceSp {
public:
    static constexpr int kInterfaceId = Id;
    using ValueType = TValue;
    using ValueArg = TValueArg;

    virtual CQORPtr<IQORObjectSp> GetOwnerObject() = 0;                   // 3
    // "Key not found!" for a name never set.
    virtual TValue Get(const std::string& name) = 0;                      // 4
    // Stores a copy; a new name joins the end of the first-set order.
    virtual void Set(const std::string& name, TValueArg value) = 0;       // 5
    // The index-th name's value in first-set order; "Invalid index '%d'" outside.
    virtual TValue GetAt(int index) = 0;                                  // 6
    // "" outside the range.
    virtual std::string GetNameAt(int index) = 0;                         // 7
    virtual int Contains(const std::string& name) = 0;                    // 8
    // A new string array of the names in bucket order.
    virtual CQORPtr<IQORArrayStringSp> GetNames() = 0;                    // 9
    virtual int GetCount() = 0;                                           // 10
    // A new list filled name by name in bucket order, so its first-set order
    // follows the buckets, not this list's.
    virtual CQORPtr<Self> Clone() = 0;                                    // 11

protected:
    ~TQORNamePairsSp() = default;
};

class IQORNameVariantPairsSp
    : public TQORNamePairsSp<IQORNameVariantPairsSp, CQORPtr<IQORVariantSp>, const CQORPtr<IQORVariantSp>&,
                             qorIID_NameVariantPairs> {};
class IQORNameValuePairsSp
    : public TQORNamePairsSp<IQORNameValuePairsSp, std::string, const std::string&, qorIID_NameValuePairs> {};

// ---- Embedded lists --------------------------------------------------------------

// A pair list of 1000 buckets with its owner pointer; the operations common to
// both lists. A copy takes over the source's table and first-set order.
template <typename TPairs>
class TQORNamePairs : public CQOROwner {
public:
    static constexpr int kBucketCount = 1000;

    TQORNamePairs() : pairs_(kBucketCount) {}
    explicit TQORNamePairs(const TPairs& pairs) : pairs_(pairs) {}

    std::string GetNameAt(int index) const { return pairs_.GetNameAt(index); }
    int Contains(const std::string& name) const { return pairs_.Contains(name); }
    int GetCount() const { return pairs_.GetCount(); }
    void RemoveAll() { pairs_.RemoveAll(); }
    CQORPtr<IQORArrayStringSp> GetNames() const {
        std::vector<std::string> names;
        pairs_.GetNames(names);
        return CQORArrayStringSp::CreateFromVector(names);
    }

    TPairs& GetPairs() { return pairs_; }
    const TPairs& GetPairs() const { return pairs_; }

protected:
    TPairs pairs_;
};

class CQORNameVariantPairs : public TQORNamePairs<CNameVariantPairs> {
public:
    using TQORNamePairs::TQORNamePairs;

    // A new variant object holding a copy of the stored value.
    CQORPtr<IQORVariantSp> Get(const std::string& name) const;
    CQORPtr<IQORVariantSp> GetAt(int index);
    // Stores a copy of the variant object's value.
    void Set(const std::string& name, const CQORPtr<IQORVariantSp>& value);
    void SetLong(const std::string& name, qlong value) { pairs_.SetLong(name, value); }
    void SetString(const std::string& name, const std::string& text) { pairs_.SetString(name, text); }
    void SetText(const std::string& name, const char* text) { pairs_.SetText(name, text); }
    CQORPtr<IQORNameVariantPairsSp> Clone() const;
};

class CQORNameValuePairs : public TQORNamePairs<CNameValuePairs> {
public:
    using TQORNamePairs::TQORNamePairs;

    std::string Get(const std::string& name) const { return pairs_.Get(name); }
    std::string GetAt(int index) { return pairs_.GetAt(index); }
    void Set(const std::string& name, const std::string& value) { pairs_.Set(name, value); }
    CQORPtr<IQORNameValuePairsSp> Clone() const;
};

// ---- Forwarders --------------------------------------------------------------------

template <typename C>
class IQORVariantSpImpl : public TInterfaceImpl<C, IQORVariantSp> {
public:
    bool GetBool() override { return this->Embedded().GetBool(); }
    void SetBool(bool value) override { this->Embedded().SetBool(value); }
    qlong GetLong() override { return this->Embedded().GetLong(); }
    void SetLong(qlong value) override { this->Embedded().SetLong(value); }
    double GetDouble() override { return this->Embedded().GetDouble(); }
    void SetDouble(double value) override { this->Embedded().SetDouble(value); }
    std::string GetString() override { return this->Embedded().GetString(); }
    void SetString(const std::string& text) override { this->Embedded().SetString(text); }
    CArraySimple<unsigned char> GetBytes() override { return this->Embedded().GetBytes(); }
    void SetBytes(const CArraySimple<unsigned char>& bytes) override { this->Embedded().SetBytes(bytes); }
    int GetKind() override { return this->Embedded().GetKind(); }
    qlong AsLong() override { return this->Embedded().AsLong(); }
    double AsDouble() override { return this->Embedded().AsDouble(); }
    std::string AsString() override { return this->Embedded().AsString(); }
    void Clear() override { this->Embedded().Clear(); }
};

template <typename C, typename I>
class TQORNamePairsSpImpl : public TInterfaceImpl<C, I> {
public:
    CQORPtr<IQORObjectSp> GetOwnerObject() override { return this->Embedded().GetOwnerObject(); }
    typename I::ValueType Get(const std::string& name) override { return this->Embedded().Get(name); }
    void Set(const std::string& name, typename I::ValueArg value) override { this->Embedded().Set(name, value); }
    typename I::ValueType GetAt(int index) override { return this->Embedded().GetAt(index); }
    std::string GetNameAt(int index) override { return this->Embedded().GetNameAt(index); }
    int Contains(const std::string& name) override { return this->Embedded().Contains(name); }
    CQORPtr<IQORArrayStringSp> GetNames() override { return this->Embedded().GetNames(); }
    int GetCount() override { return this->Embedded().GetCount(); }
    CQORPtr<I> Clone() override { return this->Embedded().Clone(); }
};

template <typename C>
using IQORNameVariantPairsSpImpl = TQORNamePairsSpImpl<C, IQORNameVariantPairsSp>;
template <typename C>
using IQORNameValuePairsSpImpl = TQORNamePairsSpImpl<C, IQORNameValuePairsSp>;

// ---- Objects -----------------------------------------------------------------------

class CQORVariantSp : public TQORObject<CQORVariantSp, CQORVariant, IQORVariantSpImpl> {
public:
    using TQORObject::TQORObject;
    // Empty (kind 0).
    static CQORPtr<IQORVariantSp> Create() { return CreateInstance(); }
    static CQORPtr<IQORVariantSp> CreateFromString(const std::string& text);
    static CQORPtr<IQORVariantSp> CreateFromDouble(double value);
    static CQORPtr<IQORVariantSp> CreateFromLong(qlong value);
    // A copy of every member of value, whatever its kind.
    static CQORPtr<IQORVariantSp> CreateFromVariant(const CQORVariant& value) { return CreateInstance(value); }
};

class CQORNameVariantPairsSp
    : public TQORObject<CQORNameVariantPairsSp, CQORNameVariantPairs, IQORNameVariantPairsSpImpl> {
public:
    using TQORObject::TQORObject;
    static CQORPtr<IQORNameVariantPairsSp> Create() { return CreateInstance(); }
    // A copy of pairs that keeps its first-set order (an image's property list is
    // handed out this way).
    static CQORPtr<IQORNameVariantPairsSp> CreateFromPairs(const CNameVariantPairs& pairs) {
        return CreateInstance(pairs);
    }
};

class CQORNameValuePairsSp : public TQORObject<CQORNameValuePairsSp, CQORNameValuePairs, IQORNameValuePairsSpImpl> {
public:
    using TQORObject::TQORObject;
    static CQORPtr<IQORNameValuePairsSp> Create() { return CreateInstance(); }
};

}  // namespace QOR
