#pragma once
// CPDFUpdateableDocument: adds pages to an existing PDF file without rewriting
// it. It reads the file's cross-reference data and catalog, takes pages in, and
// appends one update section: the new objects (numbered above every number of the
// file), a cross-reference section for them and a trailer whose /Prev leads to the
// file's previous section. The new page tree root has the file's old root as its
// first kid; the new catalog keeps the old catalog's other entries.

#include <cstdint>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/pdf_crt.h"
#include "pdf/pdf_document.h"

namespace QORPDF {

// A memory stream whose positions count from base, as a file's do once base bytes
// are in it: an update is made in memory with the offsets it will have at the end
// of its file. Only "where is the end" is asked of it; everything is appended.
class CPDFOffsetStringBuf : public std::stringbuf {
public:
    explicit CPDFOffsetStringBuf(int64_t base) : base_(base) {}

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
        if (off != 0 || dir == std::ios_base::beg) return pos_type(off_type(-1));
        const pos_type end = std::stringbuf::seekoff(0, std::ios_base::end, which);
        return end == pos_type(off_type(-1)) ? end : pos_type(off_type(end) + base_);
    }

private:
    int64_t base_;
};

// The values UpdateObject walked (one per step of its walk, over all documents
// since the last reset); the traces of the walk go nowhere else.
void ResetUpdateObjectCount();
int32_t GetUpdateObjectCount();
// The entries of the object map and the changed objects the sections of
// AppendPagesOneSectionEach looked at (over all documents since the last reset):
// each section looks at what it writes and at the entries registered for it.
void ResetSectionEntryCount();
int64_t GetSectionEntryCount();

class CPDFUpdateableDocument : public CPDFDocument {
public:
    CPDFUpdateableDocument();

    bool IsUpdateable() const override { return true; }
    // Above the highest number of the file and of the update.
    void GetNextFreeObject(int32_t* objectNumber, int32_t* generationNumber) override;
    int32_t GetNextFreeObjectNumber() override;

    // Reads the cross-reference sections, trailer and catalog of the file at path;
    // a missing file is no error (the update then writes a complete file).
    // "Can't parse existing PDF for incremental update!\n" and the reason.
    void ReadIncrementalUpdateFile(const char* path);
    // Takes a page in (copied with what it needs when it belongs to another
    // document); returns its index.
    int32_t ImportPage(const PDFPagePtr& page);
    // Appends the update section to the file at path (or writes the whole document
    // when there is no file). The section is made in memory first and appended in
    // one piece; when appending fails the file is cut back to its former length.
    void WriteIncrementalUpdate(const char* path);
    // Appends the pages to the file at path (read with ReadIncrementalUpdateFile;
    // "Can't open existing PDF ..." when there is none), one update section a
    // page, as one copy: a section holds its page with what it uses that no
    // earlier section brought (an object the pages share comes once), the page
    // tree nodes that changed and its cross-reference data; the catalog and /Info
    // come with the first. The pages are filed below a new root in nodes of at
    // most kKidsPerNode kids, so the tree grows one level deeper only when a level
    // is full. Each section is appended on its own: a failure keeps those before.
    void AppendPagesOneSectionEach(const char* path, const std::vector<PDFPagePtr>& pages);
    static constexpr int32_t kKidsPerNode = 16;

    // AddObject with the entry in the update table.
    PDFValuePtr AddObject(const PDFValuePtr& value);
    // The copying walk of updates: references are looked up in the copy map
    // only, and every indirect object met is registered with this class's
    // AddObject ("Object already present in object map" when it already is).
    void TransferObject(const PDFValuePtr& value);
    void TransferValue(CPDFCopyMap& copyMap, const PDFValuePtr& value);
    // Writes the changed objects reachable from value (through references already
    // resolved) into out, recording them in table.
    void UpdateObject(CPDFCopyMap& copyMap, const PDFValuePtr& value, std::ostream& out, CPDFCrt& table);
    // The update table refilled with the document's objects and their offsets; a
    // new trailer with /Size.
    void RebuildUpdateCrossReferenceTable();
    const std::shared_ptr<CPDFCrt>& GetUpdateCrossReferenceTable() const { return updateTable_; }
    // Writes update's changed objects into this document's data source (opened
    // for writing), then, at its end, this document's update table and update's
    // trailer with /Size and /Prev. "There is no datasource assigned!" without one;
    // "Can't write to the data source!" when a write fails.
    void WriteUpdateToDataSource(CPDFUpdateableDocument& update);
    bool WasRead() const { return read_; }

private:
    // The file's page tree root (the reference oldRoot names it by), given anew
    // under its own number with newRoot as its /Parent.
    void GiveParentToOldRoot(const PDFValuePtr& oldRoot, const PDFValuePtr& newRoot);
    // The section's cross-reference data (the update table's entries) and
    // trailer, with /Prev to the newest section before it; the section becomes
    // the newest.
    void WriteSectionEnd(std::ostream& out, const PDFValuePtr& catalog, const PDFValuePtr& info);
    // The update section's cross-reference data as a cross-reference stream (the
    // file's newest section is one): a new object numbered above every other,
    // with the trailer entries in its dictionary, then "startxref" and its offset.
    void WriteCrossReferenceStream(std::ostream& out, const CPDFDictionary& fileTrailer, const PDFValuePtr& catalog,
                                   const PDFValuePtr& info);

    std::shared_ptr<CPDFCrt> updateTable_;
    bool read_ = false;
};

}  // namespace QORPDF
