#include "objects/variant_objects.h"

#include <vector>

namespace QOR {

namespace {

// A new empty variant object that receives its value through a setter slot.
template <typename T>
CQORPtr<IQORVariantSp> CreateThroughSetter(void (IQORVariantSp::*setter)(T), T value) {
    CQORPtr<IQORVariantSp> variant = CQORVariantSp::Create();
    (variant.Get()->*setter)(value);
    return variant;
}

// A new list object of class Sp filled through its interface: for each name of
// source in bucket order, Get there and Set here.
template <typename Sp, typename List>
auto CloneByName(const List& source) {
    auto copy = Sp::Create();
    std::vector<std::string> names;
    source.GetPairs().GetNames(names);
    for (const std::string& name : names) copy->Set(name, source.Get(name));
    return copy;
}

}  // namespace

CQORPtr<IQORVariantSp> CQORVariantSp::CreateFromString(const std::string& text) {
    return CreateThroughSetter<const std::string&>(&IQORVariantSp::SetString, text);
}

CQORPtr<IQORVariantSp> CQORVariantSp::CreateFromDouble(double value) {
    return CreateThroughSetter(&IQORVariantSp::SetDouble, value);
}

CQORPtr<IQORVariantSp> CQORVariantSp::CreateFromLong(qlong value) {
    return CreateThroughSetter(&IQORVariantSp::SetLong, value);
}

CQORPtr<IQORVariantSp> CQORNameVariantPairs::Get(const std::string& name) const {
    return CQORVariantSp::CreateFromVariant(pairs_.Get(name));
}

CQORPtr<IQORVariantSp> CQORNameVariantPairs::GetAt(int index) {
    return CQORVariantSp::CreateFromVariant(pairs_.GetAt(index));
}

void CQORNameVariantPairs::Set(const std::string& name, const CQORPtr<IQORVariantSp>& value) {
    CQORPtr<IQORObjectSp> object = QueryInterfacePtr<IQORObjectSp>(value.Get());
    pairs_.Set(name, *static_cast<const CQORVariant*>(object->GetImplementation()));
}

CQORPtr<IQORNameVariantPairsSp> CQORNameVariantPairs::Clone() const {
    return CloneByName<CQORNameVariantPairsSp>(*this);
}

CQORPtr<IQORNameValuePairsSp> CQORNameValuePairs::Clone() const { return CloneByName<CQORNameValuePairsSp>(*this); }

}  // namespace QOR
