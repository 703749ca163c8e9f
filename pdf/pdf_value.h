#pragma once
// CPDFObjectBase: the common base of every PDF value (null, booleans, numbers,
// strings, names, arrays, dictionaries, references and indirect objects).
//
// Values are shared, never copied implicitly: containers and callers hold them
// through PDFValuePtr, an empty holder meaning "no value". Every value belongs
// to one CPDFDocument (not owned; the document outlives its values), knows the
// container that holds it (its parent, not owned) and whether it changed since
// it was read.
//
// Virtual slots, in order: destructor, GetObjectNumber, GetGenerationNumber,
// CollectReferencedObjects, IsChanged, HasChanges, CollectDictionaries, Clone,
// ToString, Write.

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/indexed_vector.h"
#include "foundation/set.h"

namespace QORPDF {

class CPDFDocument;
class CPDFDictionary;
class CPDFObjectBase;

using PDFValuePtr = std::shared_ptr<CPDFObjectBase>;

// A source key as a document holds it (CPDFDocument::InternSourceKey): the text,
// with its string hash and 33 to the power of its length worked out once, so
// that a transfer key's hash costs only its number's digits. The text is the
// source's identity; the name is what the source is called. They differ for
// files only: every load of a file is a source of its own, even when two loads
// read one path, so its text adds the load's serial to the file name.
struct CPDFSourceKey {
    explicit CPDFSourceKey(std::string key);
    CPDFSourceKey(std::string key, std::string sourceName);

    std::string text;
    std::string name;
    uint32_t hash;   // QOR::HashString(text)
    uint32_t power;  // 33^(the characters HashString reads), modulo 2^32
};

// A transfer key ("<number>-<source key>") without its text: the object number
// and a view of the source key, with the string hash of the whole text, so the
// maps below keep the order that text gives them. Equal keys stand for equal
// texts. A key kept in a map views a source key that a document holds; a key
// made from a text views that text and serves lookups only.
struct CPDFObjectKey {
    CPDFObjectKey() = default;
    CPDFObjectKey(int32_t number, const CPDFSourceKey& source);
    // The key the text spells; a text that is no transfer key gives a key equal to
    // none other.
    explicit CPDFObjectKey(const std::string& text);

    uint32_t Hash() const { return hash; }
    bool operator==(const CPDFObjectKey& other) const {
        if (hash != other.hash || number != other.number || source.data() == nullptr ||
            other.source.data() == nullptr) {
            return false;
        }
        return source.data() == other.source.data() ? source.size() == other.source.size() : source == other.source;
    }
    // The text: "%d-%s".
    std::string ToString() const;

    int32_t number = 0;
    uint32_t hash = 0;
    std::string_view source;
};

// Indirect objects by transfer key: a document's objects, and the sets that the
// walks over them gather.
using CPDFObjectMap = QOR::CIndexedVector<PDFValuePtr, CPDFObjectKey>;
// Transfer keys already walked (or not to be followed) during one walk or copy.
using CPDFKeySet = QOR::CSet<CPDFObjectKey>;
// One copy operation's table: transfer key -> the value already made or found
// for it (not owned; the values live in the documents).
using CPDFCopyMap = QOR::CIndexedVector<CPDFObjectBase*, CPDFObjectKey>;

// Type ids of the values. qorPdfNoContent is what an indirect object without
// content answers for the type of its content.
enum qorPdfType : int32_t {
    qorPdfNull = 0,
    qorPdfBool = 1,
    qorPdfInteger = 2,
    qorPdfReal = 3,
    qorPdfString = 4,
    qorPdfArray = 5,
    qorPdfDictionary = 6,
    qorPdfReference = 7,
    qorPdfObject = 8,
    qorPdfName = 9,
    qorPdfNoContent = 111,
};

class CPDFObjectBase {
public:
    // "No document assigned!" when document is null. The source key starts as the
    // document's own ("%p" of its address).
    CPDFObjectBase(int32_t typeId, CPDFDocument* document);
    CPDFObjectBase(const CPDFObjectBase&) = delete;
    CPDFObjectBase& operator=(const CPDFObjectBase&) = delete;
    virtual ~CPDFObjectBase();

    // 0 except for indirect objects and references.
    virtual int32_t GetObjectNumber() const { return 0; }
    virtual int32_t GetGenerationNumber() const { return 0; }
    // Adds every indirect object reachable through references to objects, under
    // its own transfer key; each object is entered and walked once (its key goes
    // into visited), whatever cycles the references form.
    virtual void CollectReferencedObjects(CPDFObjectMap& objects, CPDFKeySet& visited);
    virtual bool IsChanged() const { return changed_; }
    // Whether a contained value changed (containers, indirect objects).
    virtual bool HasChanges() const { return false; }
    // Appends every dictionary reachable from here that Matches filter (without
    // looking into it), following references; indirect objects are walked once.
    virtual void CollectDictionaries(const CPDFDictionary& filter, std::vector<CPDFDictionary*>& found,
                                     CPDFKeySet& visited);
    // A copy of the value in target, with everything it references copied once
    // per transfer (copied indirect objects are registered in target). References
    // whose transfer key is in structureKeys are not followed: their copy is empty
    // and containers leave it out. A value already transferred is reused.
    virtual PDFValuePtr Clone(CPDFDocument* source, CPDFDocument* target, CPDFCopyMap& copyMap,
                              CPDFKeySet& structureKeys, bool updateable) const = 0;
    // The value in PDF syntax.
    virtual std::string ToString() const = 0;
    // Writes exactly ToString(); indirect objects write their file form.
    virtual void Write(std::ostream& out);

    int32_t GetTypeId() const { return static_cast<int32_t>(typeId_); }
    CPDFDocument* GetDocument() const { return document_; }
    CPDFObjectBase* GetParent() const { return parent_; }
    void SetParent(CPDFObjectBase* parent) { parent_ = parent; }
    // The name of the source (a file's name for the values read from it).
    const std::string& GetSourceKey() const { return sourceKey_->name; }
    const CPDFSourceKey& GetInternedSourceKey() const { return *sourceKey_; }
    // The key is held once in the value's document (CPDFDocument::InternSourceKey).
    // The text is a key's identity (CPDFSourceKey::text).
    void SetSourceKey(const std::string& key);
    // The source key of another value, of any document.
    void SetSourceKey(const CPDFSourceKey& key);
    // A key the value's document already holds (what InternSourceKey gave).
    void SetInternedSourceKey(const CPDFSourceKey& key) { sourceKey_ = &key; }
    // Where the value was last written in a file: 0 up to 2^40 - 1, which no
    // cross-reference field reaches.
    int64_t GetWriteOffset() const { return int64_t{writeOffsetHigh_} << 32 | writeOffsetLow_; }
    void SetWriteOffset(int64_t offset) {
        writeOffsetLow_ = static_cast<uint32_t>(offset);
        writeOffsetHigh_ = static_cast<uint8_t>(offset >> 32);
    }
    void SetChanged(bool changed) { changed_ = changed; }
    // "%d-%s": GetObjectNumber() and the source key's identity text; the identity
    // of an indirect object in every object map.
    std::string GetTransferKey() const;
    // The same key as the maps hold it (it views the source key the value's
    // document holds).
    CPDFObjectKey GetObjectKey() const { return CPDFObjectKey(GetObjectNumber(), *sourceKey_); }

private:
    // A value is as small as what it holds: pointers, the write offset (40 bits,
    // in what the alignment leaves), the type and the changed flag (40 bytes); the
    // kinds add only their contents.
    CPDFDocument* document_;
    // Held by the document, which outlives its values.
    const CPDFSourceKey* sourceKey_;
    CPDFObjectBase* parent_ = nullptr;
    uint32_t writeOffsetLow_ = 0;
    int8_t typeId_;
    bool changed_ = false;
    uint8_t writeOffsetHigh_ = 0;
};

// "%p" of an address: a document's source key.
std::string AddressKey(const void* address);

}  // namespace QORPDF
