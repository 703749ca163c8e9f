#pragma once
// CPDFDocument: one PDF document in memory. It owns every indirect object of the
// document in its object map (keyed by transfer key), its cross-reference table,
// its extra catalog entries, its information record and its structure collector.
//
// A document's own source key is its address ("%p"). Registering an object
// (AddObject) gives it the next free number of this document and this source
// key; an object that had a number keeps its former key as an alias, so that
// references still carrying the old number find it. Only entries whose key ends
// with this document's source key are the document's own.
//
// Virtual slots, in order: IsUpdateable, GetNextFreeObject,
// GetNextFreeObjectNumber, then the destructor.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf/pdf_crt.h"
#include "pdf/pdf_info.h"
#include "pdf/pdf_value.h"

namespace QORPDF {

class CPDFDictionary;
class CPDFObject;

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

    std::string GetSourceKey() const { return AddressKey(this); }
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

    bool HasTransferKey(const std::string& key) const { return objects_.IndexOf(key) >= 0; }
    // The object under the key; empty when absent or removed.
    PDFValuePtr FindByTransferKey(const std::string& key) const;
    bool HasObjectWithKey(int32_t objectNumber, const std::string& sourceKey) const;
    PDFValuePtr FindObjectWithKey(int32_t objectNumber, const std::string& sourceKey) const;
    // The same with the source key of another document ("%d-%p").
    bool HasObjectOf(int32_t objectNumber, const CPDFDocument* document) const;
    PDFValuePtr FindObjectOf(int32_t objectNumber, const CPDFDocument* document) const;
    // The keys of the object map, in the map's own order.
    std::vector<std::string> GetObjectKeys() const { return objects_.GetNames(); }
    // Entries with a value whose key carries this document's source key.
    int32_t CountOwnObjects() const;
    void AddCrossReferenceEntry(int32_t objectNumber, int32_t generationNumber, int32_t offset, unsigned char kind);

private:
    std::shared_ptr<CPDFCrt> crossReferenceTable_;
    PDFValuePtr catalogEntries_;
    CPDFInfoRecord infoRecord_;
    CPDFStructureCollector structureCollector_;
    mutable CPDFObjectMap objects_;
};

}  // namespace QORPDF
