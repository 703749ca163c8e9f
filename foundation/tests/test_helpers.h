#pragma once
// Small helpers shared by the foundation's tests.

#include <string>
#include <vector>

#include "foundation/array_simple.h"
#include "foundation/string.h"
#include "foundation/text_exception.h"

// The texts of a list of strings, for comparing with EXPECT_EQ.
inline std::vector<std::string> Texts(const std::vector<QOR::String>& list) {
    std::vector<std::string> out;
    for (const QOR::String& s : list) out.push_back(s.GetText());
    return out;
}

// The message of the CTextException that action raises, or "(no exception)".
template <typename F>
std::string MessageOf(F action) {
    try {
        action();
    } catch (const QOR::CTextException& e) {
        return e.GetText();
    }
    return "(no exception)";
}

// Byte arrays from and to text, for comparing with EXPECT_EQ.
inline QOR::CArraySimple<unsigned char> BytesOf(const std::string& s) {
    return QOR::CArraySimple<unsigned char>(s.data(), static_cast<int>(s.size()));
}
inline std::string TextOf(const QOR::CArraySimple<unsigned char>& b) {
    return b.GetSize() > 0 ? std::string(reinterpret_cast<const char*>(b.GetData()), b.GetSize()) : std::string();
}
