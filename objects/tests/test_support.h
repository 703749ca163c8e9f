#pragma once
// Helpers of the interface object tests.

#include <functional>
#include <string>

#include "foundation/text_exception.h"

// The message of the CTextException that action raises, or "(no exception)".
inline std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const QOR::CTextException& e) {
        return e.GetText();
    }
    return "(no exception)";
}
