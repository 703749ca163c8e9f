#include "pdf/pdf_value.h"

#include <cstdio>

#include "foundation/text_exception.h"

namespace QORPDF {

std::string AddressKey(const void* address) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", address);
    return text;
}

CPDFObjectBase::CPDFObjectBase(int32_t typeId, CPDFDocument* document, int32_t objectNumber,
                               int32_t generationNumber)
    : document_(document),
      typeId_(typeId),
      baseObjectNumber_(objectNumber),
      baseGenerationNumber_(generationNumber) {
    if (document == nullptr) QOR::ThrowTextException("No document assigned!");
    sourceKey_ = AddressKey(document);
}

CPDFObjectBase::~CPDFObjectBase() = default;

void CPDFObjectBase::Write(std::ostream& out) { out << ToString(); }

std::string CPDFObjectBase::GetTransferKey() const {
    return std::to_string(GetObjectNumber()) + "-" + sourceKey_;
}

}  // namespace QORPDF
