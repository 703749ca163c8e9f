/*
 * Holds text in one heap buffer ended by NUL and measures its length afresh with strlen when it is
 * needed. Operations that need other storage build the new buffer first and free the old one
 * afterwards, so their source may lie inside the string being changed. The capacity counts the
 * allocated bytes including the NUL and is 0 when there is no buffer. A NUL-separated list is read
 * past its first NUL by the list constructor and by Split without delimiters, while length,
 * copying and comparison stop there.
 */
#include "foundation/string.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <utility>

namespace QOR {

namespace {

bool IsTrimChar(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

String::String(const char* text, bool isList) {
    if (text == nullptr) {
        Assign("", 0);
        return;
    }
    if (!isList) {
        Assign(text, strlen(text));
        return;
    }
    // A list of entries, each ended by NUL, the whole list ended by an empty entry:
    // copied up to and including the double NUL.
    size_t end = 0;
    while (!(text[end] == '\0' && text[end + 1] == '\0')) ++end;
    // For the bytes a, NUL, b, NUL, NUL the scan stops at index 3, and the size of 5 takes in both
    // final NULs.
    size_t size = end + 2;
    text_ = new char[size];
    memcpy(text_, text, size);
    capacity_ = static_cast<int>(size);
}

String::String(const char* text, int n) {
    if (text == nullptr || n <= 0) {
        Assign("", 0);
        return;
    }
    // The buffer gets room for n bytes even if the text ends sooner. strnlen looks at no more than
    // n bytes, so text that long needs no NUL of its own.
    size_t length = strnlen(text, static_cast<size_t>(n));
    text_ = new char[static_cast<size_t>(n) + 1];
    capacity_ = n + 1;
    memcpy(text_, text, length);
    text_[length] = '\0';
}

String::String(char c) {
    text_ = new char[2];
    text_[0] = c;
    text_[1] = '\0';
    capacity_ = 2;
}

String::String(const std::string& text) { Assign(text.c_str(), text.size()); }

String::String(const String& other) {
    // Only the text up to the first NUL is copied, so a list shrinks to its first entry; a move or
    // TakeOver keeps it whole. An empty source leaves the copy without a buffer.
    if (other.GetLength() > 0) Assign(other.text_, other.GetLength());
}

String::String(String&& other) noexcept
    : text_(std::exchange(other.text_, nullptr)), capacity_(std::exchange(other.capacity_, 0)) {}

String::~String() { Free(); }

String& String::operator=(const String& other) {
    if (this == &other) return *this;
    if (other.GetLength() == 0) {
        Free();
        return *this;
    }
    // The copy is complete before the old buffer goes, so a failed allocation leaves this string
    // unchanged.
    String copy(other);
    return TakeOver(copy);
}

String& String::operator=(String&& other) noexcept {
    if (this != &other) {
        Free();
        text_ = std::exchange(other.text_, nullptr);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

String& String::TakeOver(String& other) {
    if (this == &other) return *this;
    Free();
    text_ = std::exchange(other.text_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    return *this;
}

void String::Assign(const char* text, size_t length) {
    // The new buffer is filled before Free, because callers such as TrimLeft pass a pointer into
    // text_ itself.
    char* buffer = new char[length + 1];
    memcpy(buffer, text, length);
    buffer[length] = '\0';
    Free();
    text_ = buffer;
    capacity_ = static_cast<int>(length + 1);
}

void String::Free() {
    delete[] text_;
    text_ = nullptr;
    capacity_ = 0;
}

int String::GetLength() const { return text_ ? static_cast<int>(strlen(text_)) : 0; }

String String::Left(int n) const {
    int length = GetLength();
    if (n >= length) return *this;
    if (n < 0) n = 0;
    return String(GetText(), n);
}

String String::Right(int n) const {
    int length = GetLength();
    if (n >= length) return *this;
    if (n < 0) n = 0;
    return String(GetText() + (length - n), n);
}

String String::Mid(int position) const {
    int length = GetLength();
    if (position > length) return String();
    // Positions below 1 count as 1, so Mid(0) is the whole text, while Mid(3) of "hello" is "llo".
    if (position < 1) position = 1;
    return String(GetText() + position - 1);
}

String String::Mid(int position, int count) const { return Mid(position).Left(count); }

int String::StartsWith(const char* prefix, int caseSensitive) const {
    if (text_ == nullptr || prefix == nullptr) return 0;
    size_t n = strlen(prefix);
    if (n > strlen(text_)) return 0;
    int cmp = caseSensitive ? strncmp(text_, prefix, n) : strncasecmp(text_, prefix, n);
    return cmp == 0 ? 1 : 0;
}

int String::EndsWith(const char* suffix, int caseSensitive) const {
    int length = GetLength();
    if (length == 0 || suffix == nullptr) return 0;
    int n = static_cast<int>(strlen(suffix));
    // An empty suffix does not match, whereas StartsWith accepts an empty prefix on a string that
    // has a buffer.
    if (n == 0 || n > length) return 0;
    const char* tail = text_ + (length - n);
    int cmp = caseSensitive ? strcmp(tail, suffix) : strcasecmp(tail, suffix);
    return cmp == 0 ? 1 : 0;
}

int String::Find(int position, const char* text) const {
    int length = GetLength();
    if (text == nullptr || position < 1 || position > length) return 0;
    // Searching "abcabc" for "abc" from position 2 finds it at offset 3, returned as 4.
    const char* hit = strstr(text_ + position - 1, text);
    return hit ? static_cast<int>(hit - text_) + 1 : 0;
}

int String::FindChar(int position, char c) const {
    int length = GetLength();
    if (length == 0 || position < 1 || position > length) return 0;
    // The count ends at the last character, so the closing NUL is not found even when c is NUL.
    const char* hit = static_cast<const char*>(memchr(text_ + position - 1, c, length - position + 1));
    return hit ? static_cast<int>(hit - text_) + 1 : 0;
}

// The 0 that means absent becomes -1.
int String::IndexOfChar(char c) const { return FindChar(1, c) - 1; }

void String::TrimLeft() {
    if (text_ == nullptr) return;
    const char* p = text_;
    while (*p && IsTrimChar(*p)) ++p;
    Assign(p, strlen(p));
}

void String::TrimRight() {
    if (text_ == nullptr) return;
    size_t length = strlen(text_);
    while (length > 0 && IsTrimChar(text_[length - 1])) --length;
    // Text made up of blanks alone ends without a buffer here, where TrimLeft would leave an empty
    // one.
    if (length == 0) {
        Free();
        return;
    }
    Assign(text_, length);
}

void String::Trim() {
    TrimLeft();
    TrimRight();
}

void String::MakeUpper() {
    // toupper is defined only for unsigned char values and EOF, so a byte above 127 must not
    // arrive as a negative number.
    for (char* p = text_; p && *p; ++p) *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
}

void String::MakeLower() {
    for (char* p = text_; p && *p; ++p) *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
}

int String::SetQuotes(bool add) {
    if (add) {
        *this = String("\"") + *this + String("\"");
        return 1;
    }
    int length = GetLength();
    // The length check keeps a lone quote from counting as both the opening and the closing one.
    if (length >= 2 && text_[0] == '"' && text_[length - 1] == '"') {
        String inner(text_ + 1, length - 2);
        if (inner.GetLength() == 0) Free();
        else TakeOver(inner);
        return 1;
    }
    return 0;
}

int String::EnsureTrailingSeparator(bool keepDrive) {
    int length = GetLength();
    if (length > 0 && IsSeparator(text_[length - 1])) {
        text_[length - 1] = '/';
        return 1;
    }
    *this += String("/");
    return 1;
}

int String::RemoveTrailingSeparator(bool keepDrive) {
    int length = GetLength();
    if (length == 0 || !IsSeparator(text_[length - 1])) return 0;
    // The file system's root stands in for a drive root: it keeps its separator.
    if (keepDrive && length == 1) return 0;
    String shorter(text_, length - 1);
    TakeOver(shorter);
    return 1;
}

int String::IsUrl() const {
    return (StartsWith("HTTP://", 0) || StartsWith("HTTPS://", 0) || StartsWith("FTP://", 0)) ? 1 : 0;
}

bool String::operator==(const String& other) const { return strcmp(GetText(), other.GetText()) == 0; }

bool String::operator<(const String& other) const { return strcmp(GetText(), other.GetText()) < 0; }

String String::operator+(const String& other) const {
    String result;
    int a = GetLength(), b = other.GetLength();
    if (a + b == 0) return result;
    result.text_ = new char[static_cast<size_t>(a) + b + 1];
    result.capacity_ = a + b + 1;
    memcpy(result.text_, GetText(), a);
    memcpy(result.text_ + a, other.GetText(), b);
    result.text_[a + b] = '\0';
    return result;
}

String& String::operator+=(const String& other) {
    // The sum is built in storage of its own, so a string can be appended to itself.
    String sum = *this + other;
    return TakeOver(sum);
}

String String::GetAlphanumerics() const {
    std::string kept;
    for (const char* p = GetText(); *p; ++p)
        if (isalnum(static_cast<unsigned char>(*p))) kept += *p;
    return String(kept);
}

// Text before the position is left out of the result. Matches are taken from the left and inserted
// text is not searched again: "aaa" with "aa" replaced by "b" gives "ba". The output is collected
// apart from the source, so result may be this same string.
void String::Replace(String& result, const char* text, const char* replacement, int position) const {
    int length = GetLength();
    if (length == 0 || position > length) {
        result = String();
        return;
    }
    if (position < 1) position = 1;
    const char* start = GetText() + position - 1;
    if (text == nullptr || *text == '\0') {
        result = String(start);
        return;
    }
    if (replacement == nullptr) replacement = "";
    size_t searchLength = strlen(text);
    std::string out;
    const char* p = start;
    for (const char* hit = strstr(p, text); hit != nullptr; hit = strstr(p, text)) {
        out.append(p, hit - p);
        out.append(replacement);
        p = hit + searchLength;
    }
    out.append(p);
    result = String(out);
}

void String::Split(String delimiters, std::vector<String>* parts) const {
    parts->clear();
    if (GetLength() == 0) return;
    std::string token;
    if (delimiters.GetLength() == 0) {
        // A NUL-separated list: each NUL ends an entry, a double NUL ends the list.
        for (int i = 0; i < capacity_; ++i) {
            if (text_[i] != '\0') {
                token += text_[i];
                continue;
            }
            parts->push_back(String(token));
            token.clear();
            // The capacity ends the scan for plain text, which has a single NUL: "abc" copied from
            // a C string has capacity 4 and yields the one entry "abc".
            if (i + 1 >= capacity_ || text_[i + 1] == '\0') return;
        }
        return;
    }
    const char* delims = delimiters.GetText();
    for (const char* p = text_; *p; ++p) {
        if (strchr(delims, *p)) {
            parts->push_back(String(token));
            token.clear();
        } else {
            token += *p;
        }
    }
    // The last token is added even when empty: split at commas, "a,,b" gives "a", "" and "b", and
    // "a," gives "a" and "".
    parts->push_back(String(token));
}

String& String::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
    return *this;
}

String& String::FormatV(const char* format, va_list args) {
    if (format == nullptr) format = "";
    va_list measure;
    // vsnprintf uses up the list it is given, so measuring and writing each work on a copy.
    va_copy(measure, args);
    int length = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) length = 0;
    // Written into a fresh buffer first: the arguments may point into our own text.
    char* buffer = new char[static_cast<size_t>(length) + 1];
    va_list write;
    va_copy(write, args);
    vsnprintf(buffer, static_cast<size_t>(length) + 1, format, write);
    va_end(write);
    Free();
    text_ = buffer;
    capacity_ = length + 1;
    return *this;
}

char* String::GetBuffer(int n) {
    int length = GetLength();
    if (n > length || text_ == nullptr) {
        // A small request does not shorten existing text. "ab" with n 5 gets 6 bytes: the two
        // characters and four zeros.
        if (n < length) n = length;
        char* buffer = new char[static_cast<size_t>(n) + 1];
        memset(buffer, 0, static_cast<size_t>(n) + 1);
        memcpy(buffer, GetText(), length);
        Free();
        text_ = buffer;
        capacity_ = n + 1;
    }
    return text_;
}

void String::ReleaseBuffer() {
    if (text_ == nullptr) return;
    // The caller may have filled the buffer to its end, so the last byte is forced to NUL before
    // strlen runs.
    text_[capacity_ - 1] = '\0';
    Assign(text_, strlen(text_));
}

}  // namespace QOR
