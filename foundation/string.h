#pragma once
// String: the library's single-byte character string with value semantics.
//
// Positions in the search and substring operations are 1-based, 0 meaning
// "not found"; IndexOfChar alone is 0-based and answers -1 when absent.
// A string that never held text has no buffer; every reading operation treats
// it as "". Every operation that changes the text allocates an exact-size buffer.

#include <cstdarg>
#include <string>
#include <vector>

namespace QOR {

class String {
public:
    String() = default;
    // isList false: a copy of the C string (null gives ""). isList true: a list of
    // NUL-terminated entries ended by an empty entry, copied with both final NULs.
    String(const char* text, bool isList = false);
    // The first n bytes of text (fewer when text ends earlier).
    String(const char* text, int n);
    explicit String(char c);
    String(const std::string& text);
    String(const String& other);
    String(String&& other) noexcept;
    ~String();

    String& operator=(const String& other);
    String& operator=(String&& other) noexcept;
    // Frees the own buffer and takes the other's; the other is left without a buffer.
    String& TakeOver(String& other);

    const char* GetText() const { return text_ ? text_ : ""; }
    std::string ToStdString() const { return std::string(GetText()); }
    int GetLength() const;
    // Pointer to the byte at a 0-based index; the caller stays inside the text.
    char* CharAt(int index) { return text_ + index; }
    const char* CharAt(int index) const { return text_ + index; }
    bool HasBuffer() const { return text_ != nullptr; }
    int GetCapacity() const { return capacity_; }

    String Left(int n) const;
    String Right(int n) const;
    String Mid(int position) const;
    String Mid(int position, int count) const;

    int StartsWith(const char* prefix, int caseSensitive) const;
    int EndsWith(const char* suffix, int caseSensitive) const;
    int Find(int position, const char* text) const;
    int FindChar(int position, char c) const;
    int IndexOfChar(char c) const;

    void TrimLeft();
    void TrimRight();
    void Trim();
    void MakeUpper();
    void MakeLower();
    int SetQuotes(bool add);
    // Appends '/' unless the text already ends in a separator ('/' or '\', the
    // latter rewritten to '/'). An empty string becomes "/" when keepDrive is true.
    // Returns 1.
    int EnsureTrailingSeparator(bool keepDrive);
    // Removes one trailing separator ('/' or '\'); returns 1 when it did.
    // With keepDrive the root "/" is kept (returns 0).
    int RemoveTrailingSeparator(bool keepDrive);

    int IsUrl() const;
    bool operator==(const String& other) const;
    bool operator!=(const String& other) const { return !(*this == other); }
    bool operator<(const String& other) const;
    String operator+(const String& other) const;
    String& operator+=(const String& other);
    String GetAlphanumerics() const;
    // result = the text from the 1-based position on, every non-overlapping
    // occurrence of text replaced. An empty search text replaces nothing.
    void Replace(String& result, const char* text, const char* replacement, int position) const;
    // Splits at every character of delimiters; with no delimiters the string is
    // read as a NUL-separated list ended by two NULs.
    void Split(String delimiters, std::vector<String>* parts) const;

    // printf-style formatting into this string, of any length. Arguments may
    // point into this string's own text.
    String& Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    String& FormatV(const char* format, va_list args);

    // Direct writing: grows the buffer to at least n + 1 bytes (the new bytes zeroed).
    char* GetBuffer(int n);
    // After direct writing: trims the buffer to the text's length + 1.
    void ReleaseBuffer();

private:
    void Assign(const char* text, size_t length);
    void Free();

    char* text_ = nullptr;
    int capacity_ = 0;
};

}  // namespace QOR
