#pragma once
// Text helpers of the gallery job: safe output file names, distinct names within
// a folder, and the escaping of a gallery name for the places it is written to.

#include <string>
#include <unordered_set>

#include "foundation/string.h"

namespace QOR {

// Every byte outside '0'-'9', 'a'-'z', 'A'-'Z', '_' and '.' becomes '_'; the
// length stays the same.
String SanitizeFileName(const String& name);

// Text for HTML element content or a quoted attribute: & < > " ' and # as
// character references.
std::string EscapeHtml(const std::string& text);
// A URL path segment: every byte outside A-Z a-z 0-9 - . _ ~ percent-encoded.
std::string EncodeUrlComponent(const std::string& text);
// Text for a quoted JavaScript string: backslash, both quotes, control bytes,
// '<' (no closing script tag) and '#' as escapes; bytes of 0x80 and above pass.
std::string EscapeJsString(const std::string& text);

// The text with its ASCII letters in lower case (other bytes as they are).
std::string Lower(std::string text);

// The longest file name, in bytes, an output folder takes.
constexpr size_t kLongestFileName = 255;
// stem + tail, the stem shortened as far as the whole needs to fit kLongestFileName
// bytes (cut before a character, never inside one of several bytes).
std::string FitFileName(const std::string& stem, const std::string& tail);
// name with "_<number>" before its extension ("a.jpg": "a_2.jpg"), fitted.
std::string NumberedFileName(const std::string& name, int number);
// Whether name is base or one of the numbered names of base that a folder of count
// names can give (NumberedFileName with 2 to count + 1).
bool IsNameOf(const std::string& name, const std::string& base, int count);

// The output names already written to one folder in this run. Names are compared
// without regard to case, so a gallery copied to a case-insensitive file system
// keeps every picture.
class CUniqueFileNames {
public:
    // name itself when it is still free, else name with "_2", "_3", ... before its
    // extension (NumberedFileName: its stem shortened where the number would take
    // it past kLongestFileName bytes); the result is recorded as taken.
    String Reserve(const String& name);

private:
    std::unordered_set<std::string> taken_;
};

}  // namespace QOR
