#pragma once
// Small helpers of the PDF tests: a value's file bytes and exception texts.

#include <sstream>
#include <string>

#include "foundation/tests/test_helpers.h"
#include "pdf/pdf_value.h"

// What Write puts into a file for the value.
inline std::string WrittenBytes(const QORPDF::PDFValuePtr& value) {
    std::ostringstream out;
    value->Write(out);
    return out.str();
}
