#pragma once
// CPDFCrt: the cross-reference table of one document: per object number its
// generation, byte offset and kind ('n' in use, 'f' free), the trailer
// dictionary, the offset of the newest cross-reference section and the highest
// object number seen. An object a file keeps in an object stream has kind 'c':
// its offset is then the object number of that stream and its generation its
// index there (its own generation is 0). Such entries come from files only; the
// writers never make them. Runs of free numbers a cross-reference stream lists are
// kept as runs: a file may number its objects sparsely (deletions, some writers),
// and the numbers it leaves free cost nothing per number.

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "pdf/pdf_value.h"

namespace QORPDF {

struct CPDFCrtEntry {
    int32_t generationNumber = 0;
    int32_t objectNumber = 0;
    int64_t offset = 0;
    unsigned char kind = 0;
};

class CPDFCrt {
public:
    // The largest object number (as qpdf reads them): /Size, one above the
    // highest, still fits 32 bits. Numbers are looked up by hash beyond what the
    // entries fill, so a high number costs no table sized by it.
    static constexpr int32_t kMaxObjectNumber = 2147483646;
    // The largest offset and generation a classic section's 10 and 5 digits hold.
    static constexpr int64_t kMaxOffset = 9999999999;
    static constexpr int32_t kMaxGeneration = 99999;

    CPDFCrt();

    // Refuses to place object number at offset when a classic section could not
    // list it there: "Object 12 would be written at byte 10000000000, beyond the
    // 9999999999 a cross-reference table can hold!" (a negative offset, which a
    // stream that cannot tell its position gives, likewise).
    static void CheckOffset(int32_t objectNumber, int64_t offset);
    // Where out stands; "Can't tell the position in the file being written!" when
    // the stream cannot tell.
    static int64_t PositionOf(std::ostream& out);
    // Where out stands, as the offset of object number about to be written there:
    // PositionOf, refused as CheckOffset refuses it.
    static int64_t PositionFor(std::ostream& out, int32_t objectNumber);

    // Raises the highest object number to objectNumber; adds the entry only when
    // the number has none yet (the entry present wins: sections are read newest
    // first).
    void AddEntry(int32_t objectNumber, int32_t generationNumber, int64_t offset, unsigned char kind);
    // Marks count numbers from first on free (generation 0) where they have no
    // entry yet, without an entry per number: FindEntry gives them as free, the
    // entries list leaves them out. Raises the highest object number as AddEntry.
    void AddFreeRun(int32_t first, int32_t count);
    // "Object '%s' not in Crt!" (the ten-digit key) when the number has no entry.
    void SetEntryOffset(int32_t objectNumber, int64_t offset);
    bool FindEntry(int32_t objectNumber, CPDFCrtEntry* entry) const;
    // -1, -1 and 255 when the number has no entry.
    int64_t GetEntryOffset(int32_t objectNumber) const;
    int32_t GetEntryGeneration(int32_t objectNumber) const;
    int32_t GetEntryKind(int32_t objectNumber) const;
    bool GetEntry(int32_t objectNumber, int32_t* generationNumber, int64_t* offset, unsigned char* kind) const;
    int32_t GetEntryCount() const { return static_cast<int32_t>(entries_.size()); }
    // Every entry, in the order they were added (free runs left out).
    const std::vector<CPDFCrtEntry>& GetEntries() const { return entries_; }
    // Removes every entry and the highest object number; trailer and start-xref stay.
    void Reset();

    bool HasTrailer() const { return static_cast<bool>(trailer_); }
    void SetTrailer(const PDFValuePtr& trailer) { trailer_ = trailer; }
    const PDFValuePtr& GetTrailer() const { return trailer_; }
    void SetStartXref(int64_t offset) { startXref_ = offset; }
    int64_t GetStartXref() const { return startXref_; }
    int32_t GetHighestObjectNumber() const { return highestObjectNumber_; }
    int32_t GetNextFreeObjectNumber() const { return highestObjectNumber_ + 1; }
    // The next free number with generation 0; returns the number. Once the
    // highest is kMaxObjectNumber, the lowest number without an entry or a free
    // run; "No object number is left for a new object!" when there is none.
    int32_t GetNextFreeObject(int32_t* objectNumber, int32_t* generationNumber) const;

    // One classic section: "xref\r\n", then per run of consecutive object numbers
    // "<first> <count>\r\n" and one 20-byte line "%010d %05d %c\r\n" per object.
    // An entry whose offset or generation those digits cannot hold is refused
    // (CheckOffset's error; "Object 12 has generation 100000, more than a
    // cross-reference table can hold!") before anything is written.
    void Write(std::ostream& out) const;

private:
    static std::string Key(int32_t objectNumber);
    // The entry of the number, a free run's included (copied into scratch); null
    // when there is none.
    const CPDFCrtEntry* Find(int32_t objectNumber, CPDFCrtEntry& scratch) const;
    bool InFreeRun(int32_t objectNumber) const;

    PDFValuePtr trailer_;
    int64_t startXref_ = 0;
    int32_t highestObjectNumber_ = 0;
    // The index into entries_ of the number's entry, or -1.
    int32_t IndexOf(int32_t objectNumber) const;
    // Gives the number the index; false (and nothing changes) when it has one.
    bool AddIndex(int32_t objectNumber, int32_t index);

    std::vector<CPDFCrtEntry> entries_;
    // Object number -> index into entries_ (-1 for none): a table by number while
    // the numbers stay within about twice the entries (files number their objects
    // from 1 up), a hash map for the numbers beyond.
    std::vector<int32_t> dense_;
    std::unordered_map<int32_t, int32_t> sparse_;
    // Free runs: first number -> one past the last, disjoint and not touching.
    std::map<int32_t, int32_t> freeRuns_;
    // Below it every number has an entry or lies in a free run (once the
    // numbers above are used up).
    mutable int32_t lowestUnused_ = 1;
};

}  // namespace QORPDF
