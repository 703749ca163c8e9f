#include "image/parser_base.h"

#include <climits>

namespace QOR {

namespace {

constexpr int kLineBufferBlockSize = 100000;
// The line table keeps the columns of this many most recent line ends, so a text
// of millions of line ends costs no more memory than a short one.
constexpr int kRememberedLineEnds = 4096;

bool IsLineEndByte(unsigned char b) { return b == '\n' || b == '\r'; }

// Positions source at offset from the start. A memory block refuses a seek to
// its very end, which is reached by reading its last byte instead.
void SeekSourceTo(CDataSource* source, int offset) {
    if (source->Seek(offset, 0)) return;
    if (offset > 0 && offset == source->GetSize() && source->Seek(offset - 1, 0)) source->ReadBlock(1);
}

}  // namespace

ParserBase::ParserBase(CDataSource* source, int lineTableBuckets)
    : source_(source),
      lineTable_(lineTableBuckets),
      lineBuffer_(kLineBufferBlockSize),
      readChar_(&ParserBase::ReadFirstChar),
      unreadChar_(&ParserBase::UngetFirstChar) {}

ParserBase::~ParserBase() = default;

int ParserBase::IsEof() { return source_->HasMoreData() ? 0 : 1; }

char ParserBase::GetChar(bool* lineEnd) {
    // Every read function returns 0 without consuming anything at the end.
    if (!source_->HasMoreData()) {
        lastReadConsumed_ = false;
        return 0;
    }
    lastReadConsumed_ = true;
    return readChar_(this, lineEnd);
}

void ParserBase::UngetChar() {
    // A read that found the end consumed nothing, so there is nothing to undo;
    // stepping back here would make the last byte come again.
    if (!lastReadConsumed_) {
        lastReadConsumed_ = true;
        return;
    }
    unreadChar_(this);
}

unsigned char ParserBase::PeekByte() {
    unsigned char b = source_->GetNextByte();
    source_->Seek(-1, 1);
    return b;
}

char ParserBase::LineEnd(bool* lineEnd) {
    if (lineEnd != nullptr) *lineEnd = true;
    lineTable_.SetAt(line_ % kRememberedLineEnds, column_);
    ++line_;
    column_ = 1;
    return '\n';
}

// ---- Read functions -----------------------------------------------------------------

char ParserBase::ReadFirstChar(ParserBase* p, bool* lineEnd) {
    unsigned char ch = p->source_->GetNextByte();
    if (!IsLineEndByte(ch)) {
        ++p->column_;
        return static_cast<char>(ch);
    }
    p->eol1_ = static_cast<char>(ch);
    bool twoChars = false;
    if (p->source_->HasMoreData()) {
        unsigned char next = p->source_->GetNextByte();
        if (IsLineEndByte(next) && next != ch) {
            p->eol2_ = static_cast<char>(next);
            twoChars = true;
        } else {
            p->source_->Seek(-1, 1);
        }
    }
    if (twoChars) {
        p->readChar_ = &ParserBase::ReadCharDoubleEol;
        p->unreadChar_ = &ParserBase::UngetCharDoubleEol;
    } else {
        p->readChar_ = &ParserBase::ReadCharSingleEol;
        p->unreadChar_ = &ParserBase::UngetCharSingleEol;
    }
    return p->LineEnd(lineEnd);
}

char ParserBase::ReadCharSingleEol(ParserBase* p, bool* lineEnd) {
    char b = static_cast<char>(p->source_->GetNextByte());
    if (b == p->eol1_) return p->LineEnd(lineEnd);
    ++p->column_;
    return b;
}

char ParserBase::ReadCharDoubleEol(ParserBase* p, bool* lineEnd) {
    char b = static_cast<char>(p->source_->GetNextByte());
    if (b == p->eol1_ && p->source_->HasMoreData()) {
        if (static_cast<char>(p->source_->GetNextByte()) == p->eol2_) return p->LineEnd(lineEnd);
        // A lone first line-end byte is an ordinary character.
        p->source_->Seek(-1, 1);
    }
    ++p->column_;
    return b;
}

// ---- Unread functions ---------------------------------------------------------------

void ParserBase::UngetFirstChar(ParserBase* p) {
    if (p->source_->Tell() <= 0) return;
    p->source_->Seek(-1, 1);
    --p->column_;
}

void ParserBase::UngetCharSingleEol(ParserBase* p) {
    if (p->source_->Tell() <= 0) return;
    p->source_->Seek(-1, 1);
    if (static_cast<char>(p->PeekByte()) == p->eol1_) {
        --p->line_;
        p->column_ = p->lineTable_.GetOrAdd(p->line_ % kRememberedLineEnds);
    } else {
        --p->column_;
    }
}

void ParserBase::UngetCharDoubleEol(ParserBase* p) {
    int position = p->source_->Tell();
    if (position <= 0) return;
    if (position == 1) {
        p->source_->Seek(-1, 1);
        --p->column_;
        return;
    }
    p->source_->Seek(-2, 1);
    const unsigned char* pair = p->source_->ReadBlock(2);
    bool isLineEnd = static_cast<char>(pair[0]) == p->eol1_ && static_cast<char>(pair[1]) == p->eol2_;
    if (isLineEnd) {
        p->source_->Seek(-2, 1);
        --p->line_;
        p->column_ = p->lineTable_.GetOrAdd(p->line_ % kRememberedLineEnds);
    } else {
        p->source_->Seek(-1, 1);
        --p->column_;
    }
}

// ---- Scanning steps -----------------------------------------------------------------

bool ParserBase::MatchText(const char* text, bool ignoreCase) {
    CParserPosition saved(this);
    for (const char* t = text; *t != '\0'; ++t) {
        char c = GetChar(nullptr);
        bool same = ignoreCase ? ToLowerAscii(c) == ToLowerAscii(*t) : c == *t;
        if (!same) {
            saved.Restore();
            return false;
        }
    }
    return true;
}

bool ParserBase::MatchKeyword(const char* text) { return MatchText(text, false); }

bool ParserBase::MatchKeywordNoCase(const char* text) { return MatchText(text, true); }

bool ParserBase::ExpectChar(char c) {
    if (GetChar(nullptr) == c && lastReadConsumed_) return true;
    UngetChar();
    return false;
}

bool ParserBase::ReadSign(bool* negative) {
    *negative = false;
    char c = GetChar(nullptr);
    if (c == '-') {
        *negative = true;
        return true;
    }
    if (c == '+') return true;
    UngetChar();
    return false;
}

bool ParserBase::ReadUnsigned(int* value) {
    *value = 0;
    char c = GetChar(nullptr);
    if (!IsDigitChar(c)) return false;
    int result = 0;
    do {
        int digit = c - '0';
        // Numbers come from file headers: one past what an int holds is refused,
        // never wrapped.
        if (result > (INT_MAX - digit) / 10) return false;
        result = result * 10 + digit;
        c = GetChar(nullptr);
    } while (IsDigitChar(c));
    UngetChar();
    *value = result;
    return true;
}

bool ParserBase::SkipWhitespace() {
    bool skipped = false;
    for (;;) {
        char c = GetChar(nullptr);
        if (!lastReadConsumed_ || !IsWhitespaceChar(c)) break;
        skipped = true;
    }
    UngetChar();
    return skipped;
}

void ParserBase::SkipComments() {
    SkipWhitespace();
    while (ExpectChar('#')) {
        String comment;
        ReadLine(&comment);
        SkipWhitespace();
    }
}

bool ParserBase::ReadLine(String* out) {
    bool lineEnd = false;
    if (useLineBuffer_) {
        lineBuffer_.Clear();
        for (;;) {
            char c = GetChar(&lineEnd);
            if (!lastReadConsumed_) return false;
            if (lineEnd) break;
            lineBuffer_.AppendChar(c);
        }
        UngetChar();
        lineBuffer_.ToString(*out);
        return true;
    }
    *out = "";
    CParserPosition start(this);
    while (!lineEnd) {
        GetChar(&lineEnd);
        if (!lastReadConsumed_) return false;
    }
    UngetChar();
    start.CopyTextSince(out, 0);
    return true;
}

bool ParserBase::FindText(const char* text, String* out) {
    if (text == nullptr) return false;
    if (*text == '\0') return true;
    *out = "";
    CParserPosition start(this);
    char first = ToLowerAscii(*text);
    for (;;) {
        char c = GetChar(nullptr);
        if (!lastReadConsumed_) return false;
        if (ToLowerAscii(c) == first && (text[1] == '\0' || MatchKeywordNoCase(text + 1))) break;
    }
    start.CopyTextSince(out, 0);
    return true;
}

// ---- Saved positions ----------------------------------------------------------------

CParserPosition::CParserPosition(ParserBase* parser)
    : parser_(parser), offset_(parser->source_->Tell()), line_(parser->line_), column_(parser->column_) {}

void CParserPosition::Restore() {
    SeekSourceTo(parser_->source_, offset_);
    parser_->line_ = line_;
    parser_->column_ = column_;
    // The read before the saved position is what an unread undoes now.
    parser_->lastReadConsumed_ = true;
}

void CParserPosition::CopyTextSince(String* out, int less) {
    CDataSource* source = parser_->source_;
    int end = source->Tell();
    *out = "";
    if (end <= offset_ || !source->Seek(offset_, 0)) return;
    // Reading up to end (rather than seeking there) also reaches the very end of a
    // memory block, which refuses a seek to it.
    const unsigned char* bytes = source->ReadBlock(end - offset_);
    int length = end - offset_ - (less > 0 ? less : 0);
    if (length > 0) *out = String(reinterpret_cast<const char*>(bytes), length);
}

}  // namespace QOR
