#pragma once
// ParserBase: character-at-a-time reading of text from a data source, with the
// line and column of the read position, for the parsers of the text formats
// (portable bitmaps, PDF) that derive from it.
//
// Line ends: the first line end met fixes the file's convention for good (CR,
// LF, CR LF or LF CR); from then on every line end comes back as '\n' with the
// line-end flag set, and the other line-end byte is an ordinary character.
// Stepping back over a line end restores the previous line's column from a table
// of line lengths, which keeps the last 4096 of them: that many line ends can be
// stepped back over in a row (the table stays small however many lines a text has).
//
// End of data: a read returns 0 and consumes nothing; an unread right after such
// a read does nothing, so an unread always undoes exactly the read before it.
// A NUL byte in the data also reads as 0, but is consumed; AtEndOfData() tells
// the two apart.
//
// The source must support Tell and Seek; it is not owned.

#include "foundation/hash_table.h"
#include "foundation/segmented_buffer.h"
#include "foundation/string.h"
#include "image/data_source.h"

namespace QOR {

// ---- Character classes ------------------------------------------------------------

inline bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }
inline bool IsHexDigitChar(char c) { return IsDigitChar(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline bool IsOctalDigitChar(char c) { return c >= '0' && c <= '7'; }
// Only defined for hexadecimal digits.
inline int HexDigitValue(char c) {
    if (IsDigitChar(c)) return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return c - 'a' + 10;
}
// TAB, LF, CR and SPACE only.
inline bool IsWhitespaceChar(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
// 'A' to 'Z' lowered; every other byte unchanged.
inline char ToLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// ---- Line table -------------------------------------------------------------------

// Line number (modulo the lines remembered) -> the column at which that line's
// line end stood (0 when unknown).
class CLineColumnsHash : public THash<int, int> {
public:
    explicit CLineColumnsHash(int bucketCount) : THash<int, int>(1, bucketCount) {}
    uint32_t Hash(const int& line) const override { return static_cast<uint32_t>(line); }
    int MakeDefault() const override { return 0; }
};

// ---- Parser -----------------------------------------------------------------------

class ParserBase {
public:
    // lineTableBuckets: the bucket count of the line table (the parsers pass
    // 100000); its buckets are made at the first line end.
    ParserBase(CDataSource* source, int lineTableBuckets);
    ParserBase(const ParserBase&) = delete;
    ParserBase& operator=(const ParserBase&) = delete;
    virtual ~ParserBase();

    // 1 when the source has no more data.
    int IsEof();
    // The next character; '\n' for a line end (then *lineEnd = true when lineEnd is
    // not null; it is never cleared here), 0 at the end of the data (nothing
    // consumed) or for a NUL byte.
    char GetChar(bool* lineEnd);
    // Steps back over the last character read; nothing after a read that found the
    // end of the data.
    void UngetChar();
    // True when the last read found the end of the data rather than a byte (and
    // no unread has undone it since).
    bool AtEndOfData() const { return !lastReadConsumed_; }

    // Reads text character by character; on the first difference the position
    // (offset, line, column) is restored and false returned. True: text consumed.
    bool MatchKeyword(const char* text);
    // The same, ignoring ASCII letter case.
    bool MatchKeywordNoCase(const char* text);
    // Reads one character: true when it is c, otherwise steps back and false.
    bool ExpectChar(char c);
    // *negative = false; '-' sets it and gives true, '+' gives true; anything else
    // is stepped back over and false returned.
    bool ReadSign(bool* negative);
    // *value = 0; an unsigned decimal number. False when the first character is no
    // digit (it stays consumed) or when the number would exceed INT32_MAX (*value
    // 0, reading stops at the digit that would overflow, consumed). True: the first
    // non-digit is left to be read next.
    bool ReadUnsigned(int* value);
    // Skips TAB, LF, CR, SPACE and line ends; true when at least one was skipped.
    bool SkipWhitespace();
    // Skips white space and '#' comments up to their line end.
    void SkipComments();
    // The rest of the current line, without its line end, which is left to be read
    // next. False when the data ends before a line end: a last line without a line
    // end is not returned, and the position stays at the end.
    bool ReadLine(String* out);
    // Reads up to and through the first occurrence of text (ASCII case ignored);
    // out receives everything read, the match included. False for a null text or
    // when the data ends first (position at the end); an empty text gives true
    // without reading.
    bool FindText(const char* text, String* out);

    CDataSource* GetSource() const { return source_; }
    int GetLine() const { return line_; }
    int GetColumn() const { return column_; }
    // The line-end convention: '0' until the first line end; eol2 stays '0' for a
    // one-character convention.
    char GetEol1() const { return eol1_; }
    char GetEol2() const { return eol2_; }

protected:
    using ReadFunction = char (*)(ParserBase*, bool*);
    using UnreadFunction = void (*)(ParserBase*);

    friend class CParserPosition;

    CDataSource* source_;
    char eol1_ = '0';
    char eol2_ = '0';
    CLineColumnsHash lineTable_;
    int line_ = 1;
    int column_ = 1;
    CSegmentedBuffer lineBuffer_;
    // Set by a derived parser: ReadLine gathers the line in lineBuffer_ instead of
    // seeking back over it.
    int useLineBuffer_ = 0;
    ReadFunction readChar_;
    UnreadFunction unreadChar_;

private:
    static char ReadFirstChar(ParserBase* parser, bool* lineEnd);
    static char ReadCharSingleEol(ParserBase* parser, bool* lineEnd);
    static char ReadCharDoubleEol(ParserBase* parser, bool* lineEnd);
    static void UngetFirstChar(ParserBase* parser);
    static void UngetCharSingleEol(ParserBase* parser);
    static void UngetCharDoubleEol(ParserBase* parser);

    // The byte at the position, which stays.
    unsigned char PeekByte();
    // Records a line end at the position: sets the flag, line table, line, column.
    char LineEnd(bool* lineEnd);
    // Common loop of the keyword matches.
    bool MatchText(const char* text, bool ignoreCase);

    // False after a read that found the end of the data, until the next read or
    // the unread that undoes it.
    bool lastReadConsumed_ = true;
};

// A saved read position of a parser.
class CParserPosition {
public:
    explicit CParserPosition(ParserBase* parser);

    // Seeks the source back to the saved offset and restores line and column.
    void Restore();
    // Replaces out with the bytes from the saved offset up to the current position
    // less `less` bytes (a NUL byte among them ends the text); the source ends up
    // at the current position again.
    void CopyTextSince(String* out, int less);

    int GetOffset() const { return offset_; }

private:
    ParserBase* parser_;
    int offset_;
    int line_;
    int column_;
};

}  // namespace QOR
