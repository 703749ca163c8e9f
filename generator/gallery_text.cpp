/*
 * Makes names fit for the places they are written to: files in an output folder, HTML, URLs and
 * quoted JavaScript strings. The escapers are independent of each other and build a new string in
 * one pass over the bytes, so a name is escaped once, for one target. The file name helpers build
 * on one another: a clash leads from reserving a name to numbering it, and from there to fitting
 * it to the length limit. The check that recognises numbered names rebuilds them the same way, so
 * a change to the numbering reaches both sides.
 */
#include "generator/gallery_text.h"

#include <cctype>
#include <cstdio>
#include <utility>

#include "platform/file_system.h"

namespace QOR {

std::string Lower(std::string text) {
    // The cast matters: tolower is undefined for a negative char, which bytes from 0x80 up can be.
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

namespace {

std::string Hex(unsigned char c, const char* prefix) {
    char buffer[8];
    snprintf(buffer, sizeof buffer, "%s%02X", prefix, c);
    return buffer;
}

}  // namespace

// Works on bytes, so a two-byte UTF-8 character becomes two underscores. Different names can end
// up equal: "a b" and "a-b" both give "a_b".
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
        // Without this a name holding ##items## would put a template mark into the text.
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
        // JavaScript reads exactly two digits after \x, so "#1" becomes \x231 and the 1 stays a
        // character of its own.
        case '#': out += Hex(u, "\\x"); break;
        default:
            if (u < 0x20 || u == 0x7F) out += Hex(u, "\\x");
            else out += c;
        }
    }
    return out;
}

std::string FitFileName(const std::string& stem, const std::string& tail) {
    return Platform::FitName(stem, tail, kLongestFileName);
}

namespace {

// The stem and the extension (with its dot; empty when there is none) of a name.
std::pair<std::string, std::string> StemAndExtension(const std::string& name) {
    // The last dot decides: "a.b.jpg" gives "a.b" and ".jpg".
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return {name, std::string()};
    return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace

std::string NumberedFileName(const std::string& name, int number) {
    const auto [stem, extension] = StemAndExtension(name);
    // Number and extension travel together as the tail, so shortening a long name costs only stem
    // bytes.
    return FitFileName(stem, "_" + std::to_string(number) + extension);
}

bool IsNameOf(const std::string& name, const std::string& base, int count) {
    if (name == base) return true;
    const std::string extension = StemAndExtension(base).second;
    // The size test comes first so that the subtraction cannot wrap below zero.
    if (name.size() <= extension.size() || name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
        return false;
    const std::string stem = name.substr(0, name.size() - extension.size());
    const size_t underscore = stem.rfind('_');
    // At most nine digits pass, and 999999999 still fits the int that stoi returns.
    if (underscore == std::string::npos || stem.size() - underscore - 1 > 9 || underscore + 1 == stem.size() ||
        stem.find_first_not_of("0123456789", underscore + 1) != std::string::npos)
        return false;
    const int number = std::stoi(stem.substr(underscore + 1));
    // Rebuilding the name also matches shortened stems, and refuses "a_02.jpg", which parses as 2
    // but is built as "a_2.jpg".
    return number >= 2 && number <= count + 1 && NumberedFileName(base, number) == name;
}

String CUniqueFileNames::Reserve(const String& name) {
    std::string whole = name.ToStdString();
    // The insert tests and records in one step. The set holds lower case, while the caller gets
    // its own spelling back.
    if (taken_.insert(Lower(whole)).second) return name;
    // After "A.jpg", "a.jpg" becomes "a_2.jpg"; if a picture already took that name, the loop goes
    // on to "a_3.jpg".
    for (int n = 2;; ++n) {
        std::string candidate = NumberedFileName(whole, n);
        if (taken_.insert(Lower(candidate)).second) return String(candidate);
    }
}

}  // namespace QOR
