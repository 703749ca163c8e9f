#include "generator/gallery_text.h"

#include <cctype>
#include <cstdio>

namespace QOR {

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Hex(unsigned char c, const char* prefix) {
    char buffer[8];
    snprintf(buffer, sizeof buffer, "%s%02X", prefix, c);
    return buffer;
}

}  // namespace

String SanitizeFileName(const String& name) {
    String safe(name);
    for (int i = 0; i < safe.GetLength(); ++i) {
        char c = *safe.CharAt(i);
        bool keep = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.';
        if (!keep) *safe.CharAt(i) = '_';
    }
    return safe;
}

std::string EscapeHtml(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        case '#': out += "&#35;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string EncodeUrlComponent(const std::string& text) {
    std::string out;
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~') out += c;
        else out += Hex(u, "%");
    }
    return out;
}

std::string EscapeJsString(const std::string& text) {
    std::string out;
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\'': out += "\\'"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<':
        case '#': out += Hex(u, "\\x"); break;
        default:
            if (u < 0x20 || u == 0x7F) out += Hex(u, "\\x");
            else out += c;
        }
    }
    return out;
}

String CUniqueFileNames::Reserve(const String& name) {
    std::string whole = name.ToStdString();
    if (taken_.insert(Lower(whole)).second) return name;
    size_t dot = whole.rfind('.');
    std::string stem = dot == std::string::npos ? whole : whole.substr(0, dot);
    std::string extension = dot == std::string::npos ? std::string() : whole.substr(dot);
    for (int n = 2;; ++n) {
        std::string candidate = stem + "_" + std::to_string(n) + extension;
        if (taken_.insert(Lower(candidate)).second) return String(candidate);
    }
}

}  // namespace QOR
