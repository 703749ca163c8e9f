/*
 * Keeps an indirect reference's numbers and target and spells it as text, taking the numbers from
 * the numbering installed on this thread, else from the held target, else from its own fields.
 */
#include "pdf/pdf_reference.h"

#include <tuple>

#include "foundation/text_exception.h"
#include "pdf/pdf_document.h"

namespace QORPDF {

CPDFRef::CPDFRef(CPDFDocument* document, int32_t objectNumber, int32_t generationNumber)
    : CPDFObjectBase(qorPdfReference, document),
      objectNumber_(objectNumber),
      generationNumber_(generationNumber) {}

void CPDFRef::SetObjectNumber(int32_t number) {
    objectNumber_ = number;
    SetChanged(true);
}

void CPDFRef::SetGenerationNumber(int32_t number) {
    generationNumber_ = number;
    SetChanged(true);
}

void CPDFRef::SetTarget(const PDFValuePtr& target) {
    target_ = target;
    SetChanged(true);
}

namespace {

thread_local CPDFReferenceNumbering* t_numbering = nullptr;

}  // namespace

// Scopes nest: each keeps the numbering found before it and puts it back when it goes. They must
// therefore end in reverse order, on the thread that made them, with the numbering still alive.
CPDFReferenceNumberingScope::CPDFReferenceNumberingScope(CPDFReferenceNumbering& numbering) : previous_(t_numbering) {
    t_numbering = &numbering;
}

CPDFReferenceNumberingScope::~CPDFReferenceNumberingScope() { t_numbering = previous_; }

std::string CPDFRef::ToString() const {
    int32_t number = target_ ? target_->GetObjectNumber() : objectNumber_;
    int32_t generation = target_ ? target_->GetGenerationNumber() : generationNumber_;
    if (t_numbering != nullptr) std::tie(number, generation) = t_numbering->NumbersOf(*this);
    return std::to_string(number) + " " + std::to_string(generation) + " R";
}

PDFValuePtr ResolveOrFail(CPDFRef& reference, CPDFDocument* alternative, bool updateable) {
    try {
        return reference.Resolve(alternative, updateable);
    } catch (const QOR::CTextException& error) {
        // A CPDFBudgetError is caught here too, since it derives from CTextException. The message
        // names the reference's own numbers, not those a numbering would write.
        QOR::ThrowTextExceptionFormat("Object %d %d can't be read, so it would be lost! %s", reference.GetObjectNumber(),
                                      reference.GetGenerationNumber(), error.GetText());
    }
}

}  // namespace QORPDF
