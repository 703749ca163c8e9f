#pragma once
// The walk the copying and update passes share: a value and everything it holds,
// in the order a recursive walk takes, on a stack of its own (reference chains are
// as long as a file makes them). Arrays and dictionaries are opened here; every
// value popped, null ones included, is first handed to visit (value, stack), which
// deals with objects and references and pushes what it wants walked next.

#include <vector>

#include "pdf/pdf_containers.h"
#include "pdf/pdf_value.h"

namespace QORPDF {

template <typename Visit>
void WalkValues(const PDFValuePtr& root, Visit visit) {
    std::vector<PDFValuePtr> stack{root};
    while (!stack.empty()) {
        PDFValuePtr current = std::move(stack.back());
        stack.pop_back();
        visit(current, stack);
        if (!current) continue;
        if (current->GetTypeId() == qorPdfArray) {
            const std::vector<PDFValuePtr>& elements = static_cast<CPDFArray&>(*current).GetValues();
            stack.insert(stack.end(), elements.rbegin(), elements.rend());
        } else if (current->GetTypeId() == qorPdfDictionary) {
            std::vector<PDFValuePtr> values = static_cast<CPDFDictionary&>(*current).GetValues();
            stack.insert(stack.end(), values.rbegin(), values.rend());
        }
    }
}

}  // namespace QORPDF
