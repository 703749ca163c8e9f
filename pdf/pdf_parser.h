#pragma once
// CPDFParser: reads PDF syntax from a data source into the values of a document.
//
// The parser reads only what it is asked for: a document parses its file
// structure (cross-reference sections, trailer, catalog, page tree) once, and
// every other object is read when a reference to it is resolved, through
// ReadObject. Every value made belongs to the parser's document, carries the
// file name of the data source as its source key and starts unchanged.
//
// Files are hostile: integers beyond 64 bits, nesting deeper than kMaxNesting,
// stream lengths beyond the data, cross-reference offsets that point at another
// object, /Prev chains and page trees that loop, and objects whose reading needs
// themselves (a stream whose /Length refers to it) all end in an error or a
// warning, never in a crash, a hang or an allocation the data cannot back.
// Classic cross-reference tables and the structures of PDF 1.5 are read:
// cross-reference streams, objects in object streams, and hybrid files (a table
// whose trailer names a cross-reference stream with the objects kept in object
// streams). What reading may cost (searches, inflation, entries, values made) is
// counted against the budgets of CPDFReadBudgets, tied to the file's size and
// shared with the parsers of its object streams. An object stream is decoded
// once and kept until every object it lists has been read.
//
// Comments are white space wherever white space may stand, object streams
// included; a value that cannot be read is an error or a warning, never a null
// put in its place. The end of the data ends no value: a string, array or
// dictionary it cuts is an error, and so is any object of an object stream whose
// compressed data end early that reaches the end of what they gave.

#include <cstdint>
#include <memory>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "image/parser_base.h"
#include "pdf/pdf_crt.h"
#include "pdf/pdf_read_budget.h"
#include "pdf/pdf_value.h"
#include "pdf/pdf_value_pool.h"

namespace QORPDF {

// The six white-space characters of PDF syntax.
inline bool IsPdfWhitespace(int c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

class CPDFDictionary;
class CPDFObject;
class CPDFRef;

class CPDFParser : public QOR::ParserBase {
public:
    // Deepest nesting of arrays and dictionaries in one value, the outermost
    // counted: as deep as qpdf reads (it sets aside a value nested deeper). The
    // values' walks that recurse (writing, copying, comparing, freeing) go one
    // call or a few per level, so no file's values come near the stack's end.
    static constexpr int kMaxNesting = 500;
    // Deepest chain of objects read while reading another (a /Length given as a
    // reference to a stream whose /Length is a reference ...).
    static constexpr int kMaxReadDepth = 32;
    // The largest object number a file may use, as qpdf reads them.
    static constexpr int64_t kMaxObjectNumber = CPDFCrt::kMaxObjectNumber;

    // The source is not owned and must outlive the parser.
    CPDFParser(QOR::CDataSource* source, CPDFDocument* document);
    ~CPDFParser() override;

    // ---- Values, at the current position ----
    // Any value; "null", "true", "false" by keyword. A character no value starts
    // with, or the end of the data, is an error (never a null).
    PDFValuePtr ParseValue();
    PDFValuePtr ParseNumber();
    PDFValuePtr ParseString();
    PDFValuePtr ParseName();
    PDFValuePtr ParseArray();
    PDFValuePtr ParseDictionary();
    // "<number> <generation> obj", the content, an optional stream, "endobj".
    PDFValuePtr ParseIndirectObject();
    // The indirect object a reference names, read at its cross-reference offset.
    // A reference without an entry in use gives an empty object and is marked
    // omitted. The caller registers the object.
    PDFValuePtr ReadObject(CPDFRef* reference);
    // Consumes one line end (LF, CR LF, or CR with a warning); false otherwise.
    bool ReadExpectedEol();
    // PDF white space (NUL, TAB, LF, FF, CR, SPACE) and comments ('%' to the line
    // end), which count as white space wherever white space may stand.
    void SkipSpace();

    // ---- File structure ----
    // ReadCrossReferences, then ReadPages, then, when the document asks for it, ReadForm.
    void ReadDocument(CPDFDocument* document);
    // The catalog's /AcroForm as the document's form; nothing without one.
    void ReadForm(CPDFDocument* document);
    // Header, trailer search, every cross-reference section of the /Prev chain,
    // trailer, catalog and the page count of the root node.
    void ReadCrossReferences(CPDFDocument* document);
    // The offset written after the file's last "startxref" (looked for in the last
    // 1024 bytes, then in the rest of the file). A missing "%%EOF" after it, and
    // bytes other than line ends after "%%EOF", are warnings.
    int32_t FindStartXref();
    // One "xref" ... "trailer" section into table; returns the trailer dictionary.
    PDFValuePtr ReadXrefSection(CPDFCrt& table);
    // The cross-reference stream at offset into table (entries already there stay);
    // returns its dictionary, which serves as the section's trailer. "xref keyword
    // has not been found" when no such stream is there.
    PDFValuePtr ReadXrefStream(int32_t offset, CPDFCrt& table);
    // The entries of the trailer's /Info dictionary into the document's
    // information record; a damaged dictionary is left out with a warning.
    void ReadInformation(CPDFDocument* document, const CPDFDictionary& trailer);
    // Fills the document's page list from the page tree.
    void ReadPages(CPDFDocument* document);
    // The page objects of the catalog's page tree, in document order. A node met a
    // second time is skipped with a warning.
    void CollectPages(const PDFValuePtr& catalog, std::vector<PDFValuePtr>& pages);

    // The warnings of the file, those raised while reading its object streams included.
    std::string GetWarnings() const { return warnings_; }
    // How often object streams were decoded: once each, and once more whenever one
    // that had left the streams kept is needed again.
    int64_t GetObjectStreamDecodes() const { return objectStreamDecodes_; }
    const std::shared_ptr<CPDFCrt>& GetCrossReferenceTable() const { return table_; }
    const CPDFReadBudgets& GetBudgets() const { return *budgets_; }
    // The source key of the values read: the data source's file name.
    const std::string& GetSourceKey() const { return sourceKey_->name; }
    // The same as the document holds it (the key of every object read).
    const CPDFSourceKey& GetInternedSourceKey() const { return *sourceKey_; }

private:
    struct CObjectStream;

    // A parser of the decoded data of object stream streamNumber: the values it
    // makes carry the file's source key and are paid from the file's budgets, its
    // warnings go to the file's parser. complete tells whether the data are whole.
    CPDFParser(QOR::CDataSource* source, CPDFParser& owner, int32_t streamNumber, bool complete);

    // Raw bytes: -1 at the end of the data. The parser keeps its own position and
    // reads the source a block at a time: white space, comments and tokens cost
    // memory speed, not a call to the file per byte.
    int NextByte() {
        const uint32_t at = static_cast<uint32_t>(position_ - blockStart_);
        if (position_ >= blockStart_ && at < static_cast<uint32_t>(blockSize_)) {
            ++position_;
            return block_[at];
        }
        return LoadBlock() ? NextByte() : -1;
    }
    int PeekByte() {
        const int c = NextByte();
        if (c >= 0) --position_;
        return c;
    }
    void StepBack() {
        if (position_ > 0) --position_;
    }
    int32_t Position() const { return position_; }
    // A position outside the data is refused and the position stays.
    void SeekTo(int32_t offset);
    bool MatchBytes(const char* text);
    bool AtEnd() const { return position_ >= size_; }
    // Exactly count bytes from the position on, which moves past them; the data
    // source's end-of-data error when fewer are left. Valid until the next read.
    const unsigned char* ReadBytes(int32_t count);
    // Makes the block hold the position; false at the end of the data.
    bool LoadBlock();

    PDFValuePtr ParseValueAt(int depth);
    PDFValuePtr ParseArrayAt(int depth);
    PDFValuePtr ParseDictionaryAt(int depth);
    PDFValuePtr ParseLiteralString();
    PDFValuePtr ParseHexString();
    // A direct value as it is; for a reference the content of the object it names,
    // read without registering the object in the document.
    PDFValuePtr ReadUnregistered(const PDFValuePtr& value);
    // Object number of an object kept at index in the object stream streamNumber.
    PDFValuePtr ReadCompressedObject(int32_t number, int32_t streamNumber, int32_t index);
    // The object stream with that number, decoded once and kept while it has
    // objects not read yet.
    std::shared_ptr<CObjectStream> ObjectStream(int32_t streamNumber);
    // The data of a cross-reference or object stream (what names it in errors):
    // stored, or Flate coded with an optional predictor; paid from budget. Data
    // needing more than limit bytes are cut there (a cross-reference stream's rows
    // beyond those it lists); needing more than the budget is an error. *complete
    // tells whether the compressed data ended as they should.
    std::vector<unsigned char> DecodedStreamData(const CPDFObject& object, const std::string& what, size_t limit,
                                                 CPDFBudget& budget, bool* complete);
    // Marks a finished value as read from this file and charges what it takes in
    // memory (itself, its shared holder and what it holds) to the values budget.
    PDFValuePtr Finish(const PDFValuePtr& value);
    // Gives back the charge of a value read ahead and dropped.
    void Drop(const PDFValuePtr& value);
    // A new value, made in the pool of this file's values.
    template <typename T, typename... Args>
    std::shared_ptr<T> Make(Args&&... args) {
        return std::allocate_shared<T>(CPDFValueAllocator<T>(pool_.get()), std::forward<Args>(args)...);
    }
    // An array or dictionary being read pays for what it holds beside its values
    // (slots, index, keys) as that grows, not only once it ends, so that one of
    // millions of entries holds no memory the values budget has not counted: now is
    // what it holds, paid what was paid so far (brought to now).
    void PayHeld(int64_t now, int64_t& paid);
    // The text of a name ("/Type"), for a name value or a dictionary key.
    std::string ReadNameText();
    // What both constructors share: the cost of a value, a block in memory read in place.
    void Start();
    void AddWarning(const std::string& text);
    // Appends the decimal digits from the position on to text, a block at a time,
    // and moves past them; how many there were.
    size_t ReadDigitRun(std::string& text);
    // An object (or object stream) whose reading failed fails again at once with
    // the same error, a budget's as a budget's.
    void RememberFailure(int32_t number, const QOR::CTextException& error);
    void RepeatFailure(int32_t number) const;
    // Unsigned decimal digits as an int32; false without a digit or on overflow.
    bool ReadDigits(int32_t* value, bool* overflow);
    // Whether "endstream" (letter case ignored) follows after white space; it is
    // consumed when it does, else the position stays.
    bool EndstreamFollows();
    // The offset of the first "endstream" (letter case ignored) from start on, or
    // -1 when there is none before "endobj" or within the search budget.
    int32_t FindEndstream(int32_t start);
    // Where the data of a stream that starts at start ends when "endstream" stands
    // at end: before the line end that precedes the keyword.
    int32_t DataEndBefore(int32_t start, int32_t end);

    // The source's size, the read position, and the block of bytes held: the
    // whole block of a source in memory, else the last block read from the file.
    int32_t size_ = 0;
    int32_t position_ = 0;
    const unsigned char* block_ = nullptr;
    int32_t blockStart_ = 0;
    int32_t blockSize_ = 0;
    std::vector<unsigned char> blockBuffer_;

    std::shared_ptr<CPDFCrt> table_;
    CPDFDocument* document_;
    std::string warnings_;
    // Held once by the document, whatever the number of values that carry it.
    const CPDFSourceKey* sourceKey_;
    // For the parser of an object stream: the file's parser, and the stream's name
    // ("Object stream 12"), which its warnings and errors start with.
    CPDFParser* owner_ = nullptr;
    std::string name_;
    // Whether the data end where they should (false for an object stream whose
    // compressed data end early).
    bool complete_ = true;

    std::shared_ptr<CPDFReadBudgets> budgets_;
    // Where the values of this file are made (shared with its object streams').
    PDFValuePoolHold pool_;
    // Object numbers being read now, innermost last.
    std::vector<int32_t> reading_;
    // Objects whose reading failed, with the message and whether a budget ran out.
    std::unordered_map<int32_t, std::pair<std::string, bool>> failedReads_;
    // Object streams kept (those with objects not read yet), the bytes they hold,
    // and a clock of their use: when the kept bytes pass the budgets' bound, the
    // stream used longest ago leaves.
    std::map<int32_t, std::shared_ptr<CObjectStream>> objectStreams_;
    int64_t objectStreamBytes_ = 0;
    uint64_t useClock_ = 0;
    // Every object stream decoded so far with the bytes it decoded to; how often
    // object streams were decoded.
    std::map<int32_t, size_t> decodedSizes_;
    int64_t objectStreamDecodes_ = 0;
};

}  // namespace QORPDF
