#include "pdf/pdf_value.h"

#include <cstdio>

#include "foundation/text_exception.h"
#include "pdf/pdf_document.h"

namespace QORPDF {

std::string AddressKey(const void* address) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", address);
    return text;
}

CPDFObjectBase::CPDFObjectBase(int32_t typeId, CPDFDocument* document)
    : document_(document), typeId_(static_cast<int8_t>(typeId)) {
    if (document == nullptr) QOR::ThrowTextException("No document assigned!");
    sourceKey_ = &document->GetOwnSourceKey();
}

void CPDFObjectBase::SetSourceKey(const std::string& key) {
    if (key != *sourceKey_) sourceKey_ = &document_->InternSourceKey(key);
}

CPDFObjectBase::~CPDFObjectBase() = default;

void CPDFObjectBase::Write(std::ostream& out) { out << ToString(); }

std::string CPDFObjectBase::GetTransferKey() const {
    return std::to_string(GetObjectNumber()) + "-" + *sourceKey_;
}

}  // namespace QORPDF
