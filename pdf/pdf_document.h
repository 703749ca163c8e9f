#pragma once
// CPDFDocument: one PDF document in memory. It owns every indirect object of the
// document in its object map (keyed by transfer key), its cross-reference table,
// its extra catalog entries, its information record and its structure collector.
//
// A document's own source key is its address ("%p"). Registering an object
// (AddObject) gives it the next free number of this document and this source
// key; an object that had a number keeps its former key as an alias, so that
// references still carrying the old number find it. Only entries whose key
// carries this document's source key are the document's own.
//
// Virtual slots, in order: IsUpdateable, GetNextFreeObject,
// GetNextFreeObjectNumber, then the destructor.

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pdf/pdf_crt.h"
#include "pdf/pdf_info.h"
#include "pdf/pdf_object.h"
#include "pdf/pdf_value.h"
#include "platform/rect.h"

namespace QOR {
class CDataSource;
}

namespace QORPDF {

class CPDFDictionary;
class CPDFAcroForm;
class CPDFFormDict;
class CPDFParser;
class CPDFRef;

using PDFPagePtr = std::shared_ptr<CPDFPage>;

// Gives the page dictionary the attributes it inherits from the page tree nodes
// above it (/Resources, /MediaBox, /CropBox, /Rotate) as entries of its own, so
// the page keeps them without its tree (written whole, or copied into another
// document).
void MakeInheritedAttributesExplicit(CPDFDictionary* page);
// Moves the attributes a page tree node holds for the pages below it into its
// kids (each kid that lacks one takes the node's): a page put below the node
// afterwards inherits nothing from it.
void MoveInheritedAttributesToKids(CPDFDictionary* node);

class CPDFDocument {
public:
    CPDFDocument();
    CPDFDocument(const CPDFDocument&) = delete;
    CPDFDocument& operator=(const CPDFDocument&) = delete;

    virtual bool IsUpdateable() const { return false; }
    // The number and generation a new object gets: the highest number in the
    // cross-reference table + 1, generation 0.
    virtual void GetNextFreeObject(int32_t* objectNumber, int32_t* generationNumber);
    virtual int32_t GetNextFreeObjectNumber();
    // Releases the targets of the references its objects hold first, so that
    // objects referring to each other are freed.
    virtual ~CPDFDocument();

    std::string GetSourceKey() const { return ownSourceKey_->text; }
    // The document's one copy of a source key: values hold where their key lies,
    // so a key is held once per source however many values carry it. The
    // reference stays valid as long as the document.
    const CPDFSourceKey& InternSourceKey(const std::string& key);
    // The same for a key of any document, its name kept.
    const CPDFSourceKey& InternSourceKey(const CPDFSourceKey& key);
    const CPDFSourceKey& GetOwnSourceKey() const { return *ownSourceKey_; }
    const std::shared_ptr<CPDFCrt>& GetCrossReferenceTable() const { return crossReferenceTable_; }
    // Entries that every catalog written gets.
    CPDFDictionary* GetCatalogEntries() const;
    CPDFInfoRecord& GetInfoRecord() { return infoRecord_; }
    CPDFStructureCollector& GetStructureCollector() { return structureCollector_; }
    CPDFObjectMap& GetObjectMap() { return objects_; }

    // Registers a value as an indirect object of this document (a value that is
    // not one is wrapped in a new, unchanged indirect object) and returns that
    // object. "Null pointer provided for object" for an empty holder; "Object
    // already present in object map" when its former or new key is taken.
    PDFValuePtr AddObject(const PDFValuePtr& value);
    // Empties the entry "<number>-<source key>" when present.
    void RemoveObject(int32_t objectNumber);
    void RemoveIndirectObject(const CPDFObject* object);
    // RemoveIndirectObject for every indirect object of the list; returns the list length.
    int32_t RemoveObjects(const std::vector<PDFValuePtr>& values);
    void RemoveObjectsOf(CPDFObjectMap& map);

    bool HasTransferKey(const CPDFObjectKey& key) const { return objects_.IndexOf(key) >= 0; }
    bool HasTransferKey(const std::string& key) const { return HasTransferKey(CPDFObjectKey(key)); }
    // The object under the key; empty when absent or removed.
    PDFValuePtr FindByTransferKey(const CPDFObjectKey& key) const;
    PDFValuePtr FindByTransferKey(const std::string& key) const { return FindByTransferKey(CPDFObjectKey(key)); }
    bool HasObjectWithKey(int32_t objectNumber, const std::string& sourceKey) const;
    PDFValuePtr FindObjectWithKey(int32_t objectNumber, const std::string& sourceKey) const;
    PDFValuePtr FindObjectWithKey(int32_t objectNumber, const CPDFSourceKey& sourceKey) const;
    // The same with the source key of another document ("%d-%p").
    bool HasObjectOf(int32_t objectNumber, const CPDFDocument* document) const;
    PDFValuePtr FindObjectOf(int32_t objectNumber, const CPDFDocument* document) const;
    // The keys of the object map, in the map's own order.
    std::vector<std::string> GetObjectKeys() const;
    // Entries with a value whose key carries this document's source key.
    int32_t CountOwnObjects() const;
    void AddCrossReferenceEntry(int32_t objectNumber, int32_t generationNumber, int64_t offset, unsigned char kind);

    // ---- What a parsed file gave ----
    // The file's first two lines (line ends as LF).
    const std::string& GetHeaderVersion() const { return headerVersion_; }
    void SetHeaderVersion(const std::string& text) { headerVersion_ = text; }
    // -1 until a file was parsed.
    int32_t GetFileStartXref() const { return fileStartXref_; }
    void SetFileStartXref(int32_t offset) { fileStartXref_ = offset; }
    // Whether the file's newest cross-reference section is a cross-reference
    // stream: an update appended to it must be one too.
    bool IsFileCrossReferenceStream() const { return fileCrossReferenceStream_; }
    void SetFileCrossReferenceStream(bool stream) { fileCrossReferenceStream_ = stream; }
    // The /Count of the file's root /Pages node.
    int32_t GetFilePageCount() const { return filePageCount_; }
    void SetFilePageCount(int32_t count) { filePageCount_ = count; }
    // The trailer read from the file, and the catalog dictionary it names.
    const PDFValuePtr& GetFileTrailer() const { return fileTrailer_; }
    void SetFileTrailer(const PDFValuePtr& trailer) { fileTrailer_ = trailer; }
    const PDFValuePtr& GetRoot() const { return root_; }
    void SetRoot(const PDFValuePtr& root) { root_ = root; }
    // The value under /Info in the file trailer; empty without one.
    PDFValuePtr GetFileInfo() const;
    // The trailer the writers made last.
    const PDFValuePtr& GetTrailer() const { return trailer_; }
    void SetTrailer(const PDFValuePtr& trailer) { trailer_ = trailer; }

    // The source read from (not owned; it must outlive the document's reads).
    QOR::CDataSource* GetDataSource() const { return dataSource_; }
    void SetDataSource(QOR::CDataSource* source) { dataSource_ = source; }
    // The source's size (the source ends up at its end).
    int32_t GetDataSourceSize() const;
    const std::shared_ptr<CPDFParser>& GetParser() const { return parser_; }
    void SetParser(const std::shared_ptr<CPDFParser>& parser) { parser_ = parser; }
    // The interactive form, when one was read.
    const std::shared_ptr<CPDFFormDict>& GetForm() const { return form_; }
    void SetForm(const std::shared_ptr<CPDFFormDict>& form) { form_ = form; }
    // Whether parsing reads the catalog's /AcroForm (0 at construction).
    int32_t GetReadAcroForm() const { return readAcroForm_; }
    void SetReadAcroForm(int32_t on) { readAcroForm_ = on; }
    // Page content is compressed when written while the option is not 0 (1 at construction).
    int32_t GetOption() const { return option_; }
    void SetOption(int32_t option) { option_ = option; }

    // Reads the data source: header, cross-reference sections, trailer, catalog
    // and page list. "There is no datasource assigned!" without a source; any
    // failure comes as "Can't parse PDF file! " and the reason.
    void Parse();

    // ---- Pages ----
    int32_t GetPageCount() const { return static_cast<int32_t>(pages_.size()); }
    // "Page does not exist!" outside 0 .. count-1.
    PDFPagePtr GetPage(int32_t n) const;
    // Appends an empty page holder.
    PDFPagePtr AppendPage();
    void SetPageObject(int32_t n, const PDFValuePtr& object);
    PDFValuePtr GetPageObject(int32_t n) const;
    // Appends a page and, in a document with a catalog, links it into the page
    // tree under the node reached by following the last kids. Returns its index.
    // A page of another document is copied with everything it needs; a page of
    // this document's list becomes a page object of its own that shares what the
    // page uses (its direct values copied, its references leading where the
    // page's do). ImportPages with the one page.
    int32_t ImportPage(const PDFPagePtr& page);
    // Appends the pages in their order as ImportPage does, as one copy: an object
    // the pages share is copied once, a reference to one of the pages (a link's
    // destination) leads to its copy, and one to a page of their document that
    // is not among them becomes null. Returns the index of the last page.
    int32_t ImportPages(const std::vector<PDFPagePtr>& pages);
    // Registers a new page object made for this document (by its page writer)
    // and appends it as ImportPages appends a page: to the page list and, in a
    // document with a catalog, below the page tree's last node, which becomes
    // its /Parent. Returns its index.
    int32_t AppendNewPage(const PDFValuePtr& object);
    // A new page object of this document, registered, with a copy of the page's
    // direct values; its references lead to the same objects.
    PDFValuePtr CopyPageObject(const PDFValuePtr& page);
    // Whether an entry of the page list holds the object.
    bool HoldsPage(const CPDFObjectBase* object) const;
    // Gives a page object made as a copy annotations of its own: a copy of each
    // annotation its /Annots lists (/P naming the page), and for a widget a copy
    // of its field and the fields above it, the top one joining the form's
    // /Fields under a new name ("name+1"). Contents and resources stay shared.
    void GiveOwnAnnotations(const PDFValuePtr& page);
    // Before the document is written whole: a top field of the catalog's form
    // whose widgets were all on pages deleted since and are on no page now
    // leaves /Fields.
    void DropFieldsOfDeletedPages(const PDFValuePtr& catalog);
    // Takes page n out of the page list, out of its parent's /Kids (the counts up
    // the tree drop by one) and, unless another entry of the list holds it too,
    // out of the object map. Objects it uses stay: other pages may share them.
    void DeletePageObjects(int32_t n);

    // ---- Copying and registering values ----
    // TransferValue with a new copy map.
    void TransferObject(const PDFValuePtr& value);
    // Makes value and everything it reaches objects of this document: indirect
    // objects not yet in the object map are registered (renumbered), references
    // take the numbers and source key of the object they stand for.
    void TransferValue(CPDFCopyMap& copyMap, const PDFValuePtr& value);
    // copyMap gets object under the reference's key and, when the reference holds
    // a target, under the target's key.
    void AddTransferMapping(CPDFCopyMap& copyMap, CPDFRef* reference, const PDFValuePtr& object);
    void AddTransferMappingForReference(CPDFCopyMap& copyMap, CPDFRef* reference, CPDFObjectBase* value);

    // ---- Page tree nodes ----
    // Inserts a reference to kid before the first element of the node's /Kids and
    // raises /Count by n. "Kids entry missing in Pages dictionary!".
    void PrependKidToPagesNode(const PDFValuePtr& node, const PDFValuePtr& kid, int32_t n);
    int32_t AppendPagesToNode(const PDFValuePtr& node, const std::vector<PDFValuePtr>& kids);

    // ---- Reading ahead ----
    // Resolves every reference inside value (not inside what they resolve to).
    void ResolveReferences(const PDFValuePtr& value);
    // ResolveReferences for every object of the map.
    void LoadReferencedObjects();

    // ---- Structure ----
    // Adds the keys of the objects with /Type /Info, /Catalog and /Pages; an entry
    // of the object map is looked at once, at the first call after it was made.
    void CollectStructureKeys(CPDFKeySet& keys);
    void AddKeysToSet(CPDFKeySet& keys, CPDFObjectMap& objects);
    // A new registered URI link annotation (attached to no page); the URI is
    // percent-encoded as NewUriLinkAnnotation writes it.
    void AddUriLinkAnnotation(const QOR::Platform::RECTD& rect, const std::string& uri);
    // Header, start-xref, cross-reference table, the pages.
    void Dump(std::ostream& out);

    // ---- The file's own numbering ----
    // The number and generation an object has in the file the document was
    // parsed from (objects read are numbered anew when they are registered);
    // the catalog and page tree root a whole write made have the numbers of the
    // file's, which they stand for; false for another object the file does not
    // hold (one made or copied since).
    bool FindFileNumbers(const CPDFObjectBase* object, int32_t* objectNumber, int32_t* generationNumber);

    // ---- Form ----
    // The form's top-level fields; 0 and an empty holder without a form.
    int32_t GetFieldCount() const;
    std::shared_ptr<CPDFAcroForm> GetField(int32_t n) const;

    // ---- Writing ----
    // The whole document as one file: header, every object, one cross-reference
    // section, trailer. A fresh page tree and catalog are built from the page list
    // every time. A parsed document first reads everything its catalog and pages
    // reach, so that nothing written refers to an object left unread.
    void Write(std::ostream& out);
    // Write into a file beside path that takes its place once complete: a failed
    // write leaves path as it was. "Can't write to file '%s'!".
    void WriteToFile(const std::string& path);
    // What the last whole write warned of, one line each (a signed document
    // written whole is no longer covered by its signature).
    const std::vector<std::string>& GetSaveWarnings() const { return saveWarnings_; }
    void RebuildCrossReferenceTable();
    void WriteHeader(std::ostream& out);
    PDFValuePtr BuildPageTree();
    // Catalog entries: /Type, then /Pages, /AcroForm, /OpenAction, /Names for the
    // arguments given, then the catalog entries dictionary, then (for a parsed
    // document) the other entries of the file's catalog.
    PDFValuePtr BuildCatalog(const PDFValuePtr& pages, const PDFValuePtr& form, const PDFValuePtr& openAction,
                             const PDFValuePtr& names);
    void SetPageParents(const PDFValuePtr& pages);
    // Offsets count from the stream's position (a stream may start anywhere): an
    // object that would start where a classic table cannot list it is refused
    // before it is written (CPDFCrt::CheckOffset).
    void WriteObjects(std::ostream& out);
    // The same for the objects of the list, in its order.
    void WriteObjects(std::ostream& out, const std::vector<PDFValuePtr>& objects);
    // The section's offset. A stream that cannot tell its position ("Can't tell
    // the position in the file being written!") or an entry the table cannot hold
    // is refused, here and in WriteObjects.
    int64_t WriteCrossReferenceTable(std::ostream& out);
    void WriteTrailer(std::ostream& out, int64_t offset);
    void DropPageTreeNodes();
    void DropCatalogs();
    // Whether the object map key names one of this document's own objects.
    bool IsOwnKey(const CPDFObjectKey& key) const {
        return key.source.data() == ownSourceKey_->text.data() || key.source == ownSourceKey_->text;
    }
    // Calls visit(value) for every entry of the object map that holds one of the
    // document's own objects, in the order they were registered (which is the
    // order of their numbers): the same calls give the same order, whatever
    // address the document's own source key spells.
    template <typename Visit>
    void ForEachOwnObject(Visit visit) const {
        ForEachOwnObjectFrom(0, visit);
    }
    // The same for the entries of the object map from slot from on, and the
    // number of entries: where the next call starts to meet only the objects
    // registered since. An entry keeps its slot (the map only grows; an object
    // taken out leaves its entry empty).
    template <typename Visit>
    size_t ForEachOwnObjectFrom(size_t from, Visit visit) const {
        const std::vector<PDFValuePtr>& values = objects_.GetValues();
        const std::vector<CPDFObjectKey>& keys = objects_.GetOriginalKeys();
        for (size_t slot = from; slot < values.size(); ++slot) {
            if (values[slot] && IsOwnKey(keys[slot])) visit(values[slot]);
        }
        return values.size();
    }
    // The object of this document's map the reference names; empty when it names
    // none (one of another document, or one taken out).
    PDFValuePtr OwnObjectOf(const CPDFObjectBase& reference) const;
    // Whether the reference names an object this document writes.
    bool IsWrittenReference(const CPDFObjectBase& reference) const;
    // The indirect objects reached from the values through references to objects
    // of this document's map.
    std::unordered_set<const CPDFObjectBase*> ObjectsReachedFrom(const std::vector<PDFValuePtr>& roots) const;
    // Before a document is written whole: every reference to an object it does
    // not write (one the file could not give, a deleted page, a dropped page tree
    // node) becomes null, and so does a destination whose page is such an object,
    // so no written reference leads nowhere.
    void NullReferencesToUnwrittenObjects();

protected:
    // The number a new object of this document gets: candidate (the table's next
    // free one) unless the document gave that number before.
    int32_t UnusedOwnNumber(int32_t candidate, const CPDFCrt& table) const;
    // AddObject with the new object's cross-reference entry going into table.
    PDFValuePtr AddObjectTo(const PDFValuePtr& value, CPDFCrt& table);
    // Registers object under the number it has (an object of the file given anew
    // by an update). "Object already present in object map" when it is taken.
    void AddObjectKeepingNumber(const std::shared_ptr<CPDFObject>& object, CPDFCrt& table);
    // Reads every object the catalog and the pages reach and gives the pages the
    // attributes they inherit from their page tree nodes.
    void ReadEverythingReachable();
    // "Page N would be written as null!" for an entry of the page list whose
    // object this document does not write (an object of another document, or
    // one taken out of the object map).
    void CheckPagesAreWritten() const;

private:
    // ForEachOwnObject, limited to the objects a whole write takes while it runs.
    template <typename Visit>
    void ForEachWrittenObject(Visit visit) const {
        ForEachOwnObject([&](const PDFValuePtr& value) {
            if (writtenOnly_ == nullptr || writtenOnly_->count(value.get()) != 0) visit(value);
        });
    }
    // The page tree nodes from the root to the node that takes a new page,
    // checked; empty without a catalog.
    std::vector<CPDFDictionary*> PathToLastPagesNode();
    // Appends the object to the page list and, below the path's last node, to
    // the page tree.
    void AppendImportedPage(const PDFValuePtr& object, const std::vector<CPDFDictionary*>& path);

    // Source keys by their text (looked up without a copy of it).
    struct SourceKeyHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
        size_t operator()(const CPDFSourceKey& key) const { return (*this)(key.text); }
    };
    struct SourceKeyEqual {
        using is_transparent = void;
        static std::string_view Text(std::string_view text) { return text; }
        static std::string_view Text(const CPDFSourceKey& key) { return key.text; }
        template <typename A, typename B>
        bool operator()(const A& a, const B& b) const {
            return Text(a) == Text(b);
        }
    };
    // Declared first, so they outlive every value the other members hold.
    std::unordered_set<CPDFSourceKey, SourceKeyHash, SourceKeyEqual> sourceKeys_;
    const CPDFSourceKey* ownSourceKey_;
    std::string headerVersion_;
    int32_t fileStartXref_ = -1;
    bool fileCrossReferenceStream_ = false;
    std::shared_ptr<CPDFCrt> crossReferenceTable_;
    PDFValuePtr trailer_;
    int32_t filePageCount_ = 0;
    std::vector<PDFPagePtr> pages_;
    QOR::CDataSource* dataSource_ = nullptr;
    std::shared_ptr<CPDFFormDict> form_;
    PDFValuePtr root_;
    PDFValuePtr catalogEntries_;
    PDFValuePtr fileTrailer_;
    std::shared_ptr<CPDFParser> parser_;
    int32_t readAcroForm_ = 0;
    int32_t option_ = 1;
    CPDFInfoRecord infoRecord_;
    CPDFStructureCollector structureCollector_;
    mutable CPDFObjectMap objects_;
    // The keys CollectStructureKeys found, and how many map entries it looked at.
    std::vector<CPDFObjectKey> structureKeys_;
    size_t structureScanEnd_ = 0;
    // The highest number given to an object of this document.
    int32_t highestOwnNumber_ = 0;
    // The file's numbers of the objects read from it, gathered from the object
    // map on demand (the entries up to fileNumbersScanEnd_ are in), and the
    // generations of the file's objects that have one other than 0, kept when it
    // is parsed (a whole write rebuilds the cross-reference table). Each entry
    // watches its object, so an address a removed object left and a new one took
    // never finds the removed object's number.
    struct CFileNumber {
        std::weak_ptr<CPDFObjectBase> object;
        int32_t number = 0;
    };
    std::unordered_map<const CPDFObjectBase*, CFileNumber> fileNumbers_;
    size_t fileNumbersScanEnd_ = 0;
    std::unordered_map<int32_t, int32_t> fileGenerations_;
    // The file's numbers of its catalog (/Root) and page tree root (/Pages); 0
    // where it does not refer to them.
    int32_t fileRootNumber_ = 0;
    int32_t filePagesNumber_ = 0;
    std::vector<std::string> saveWarnings_;
    // The annotations of the pages deleted (their objects, or their dictionaries).
    std::vector<PDFValuePtr> deletedAnnotations_;
    // While a whole document is written: the objects the trailer reaches, the
    // only ones written.
    const std::unordered_set<const CPDFObjectBase*>* writtenOnly_ = nullptr;
};

}  // namespace QORPDF
