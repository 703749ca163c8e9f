#pragma once
// Two companions of every document: the document information record (the texts
// of the /Info dictionary and the header version) and the structure collector,
// which finds the document's indirect objects of a given /Type.

#include <string>
#include <utility>
#include <vector>

#include "pdf/pdf_value.h"

namespace QORPDF {

// "D:" and the local time as "%Y%m%d%H%M%S": 16 characters, no time zone.
std::string MakePdfDate();

class CPDFInfoRecord {
public:
    // Version "1.4", creator "QORImage Version 5.0", both dates the moment of construction.
    explicit CPDFInfoRecord(CPDFDocument* document);

    const std::string& GetVersion() const { return version_; }
    void SetVersion(const std::string& text) { version_ = text; }
    const std::string& GetTitle() const { return title_; }
    void SetTitle(const std::string& text) { title_ = text; }
    const std::string& GetCreator() const { return creator_; }
    void SetCreator(const std::string& text) { creator_ = text; }
    const std::string& GetProducer() const { return producer_; }
    void SetProducer(const std::string& text) { producer_ = text; }
    // Kept for the caller, never written into a file.
    const std::string& GetSpareText() const { return spareText_; }
    void SetSpareText(const std::string& text) { spareText_ = text; }
    const std::string& GetAuthor() const { return author_; }
    void SetAuthor(const std::string& text) { author_ = text; }
    const std::string& GetSubject() const { return subject_; }
    void SetSubject(const std::string& text) { subject_ = text; }
    const std::string& GetKeywords() const { return keywords_; }
    void SetKeywords(const std::string& text) { keywords_ = text; }

    // The dates take "D:yyyymmddHHMMSS" or the 14 digits alone ("D:" is put in
    // front); any other length raises "Invalid PDF date string. A date value has
    // the format 'D:yyyymmddHHMMSS'!" and keeps the old date.
    const std::string& GetCreationDate() const { return creationDate_; }
    void SetCreationDate(const std::string& date);
    const std::string& GetModificationDate() const { return modificationDate_; }
    void SetModificationDate(const std::string& date);

    // One entry of a file's information dictionary, read with the file: its texts
    // replace the record's (the dates as the file wrote them, unchecked), except
    // /ModDate, which stays the moment this record was made, since a save or update
    // modifies the document. Other entries with a plain value (text, name, number,
    // boolean) are kept as they are and written after the record's own.
    void Take(const std::string& key, const PDFValuePtr& value);

    // A new indirect object of the document holding the /Info dictionary: the
    // non-empty texts as literal strings, in the order /Creator, /Title,
    // /Producer, /Author, /Subject, /Keywords, /ModDate, /CreationDate, then the
    // other entries a file gave. Not registered.
    PDFValuePtr MakeInfoObject() const;
    // MakeInfoObject, registered in the document with AddObject. The object the
    // previous call registered leaves the document: each write of a document
    // writes one /Info, not those of its earlier writes again.
    PDFValuePtr AddInfoObject();

    // The dates a write of another document takes from this record (an append
    // takes those of the document object it is called on): its modification date,
    // and its creation date unless the other record read one from its file.
    void GiveDatesTo(CPDFInfoRecord& other) const;

private:
    CPDFDocument* document_;
    std::string version_ = "1.4";
    std::string title_;
    std::string creator_ = "QORImage Version 5.0";
    std::string producer_;
    std::string spareText_;
    std::string creationDate_;
    std::string modificationDate_;
    std::string author_;
    std::string subject_;
    std::string keywords_;
    std::vector<std::pair<std::string, PDFValuePtr>> otherEntries_;
    // Whether the creation date came from a file's /Info.
    bool creationDateRead_ = false;
    // The object AddInfoObject registered last.
    PDFValuePtr added_;
};

// Each collector empties the caller's map, then adds every indirect object of the
// document's object map (in the map's key order) whose dictionary has the /Type
// asked for (letter case ignored), under the key it has in the object map.
class CPDFStructureCollector {
public:
    explicit CPDFStructureCollector(CPDFDocument* document) : document_(document) {}

    void CollectPagesNodes(CPDFObjectMap& result) const { Collect("/Pages", result); }
    void CollectPageObjects(CPDFObjectMap& result) const { Collect("/Page", result); }
    void CollectCatalogs(CPDFObjectMap& result) const { Collect("/Catalog", result); }
    void CollectInfos(CPDFObjectMap& result) const { Collect("/Info", result); }
    void CollectAnnotations(CPDFObjectMap& result) const { Collect("/Annot", result); }
    void CollectFonts(CPDFObjectMap& result) const { Collect("/Font", result); }
    // Whether the value is an indirect object whose dictionary has /Type /Info,
    // /Catalog or /Pages, by the collectors' rule.
    bool IsStructureObject(const PDFValuePtr& value) const;

private:
    void Collect(const char* type, CPDFObjectMap& result) const;

    CPDFDocument* document_;
};

}  // namespace QORPDF
