#pragma once
// The interactive form of a document: the catalog's /AcroForm as a tree of field
// objects. Each field keeps a pointer to its dictionary in the document; setting a
// value or default value stores it under /V or /DV there, so the change goes with
// the document when it is written. Reading a form changes nothing in the document.

#include <cstdint>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pdf/pdf_value.h"

namespace QORPDF {

class CPDFCrt;
class CPDFDictionary;

// The /AP dictionary of a field and its normal, rollover and down appearances.
class CPDFAppearanceDict {
public:
    // "Appearance dict needs a dictionary" for null.
    explicit CPDFAppearanceDict(CPDFDictionary* dictionary);
    // The appearance of a field dictionary that has no /AP: an empty /AP kept
    // here, which goes into the field only when an appearance is set (an /AP
    // without /N is no valid appearance, and viewers draw such a field empty).
    static std::shared_ptr<CPDFAppearanceDict> ForFieldWithout(CPDFDictionary* field);
    CPDFDictionary* GetDictionary() const { return dictionary_; }
    CPDFDictionary* GetNormal() const { return normal_; }
    CPDFDictionary* GetRollover() const { return rollover_; }
    CPDFDictionary* GetDown() const { return down_; }
    // The holder must be a reference ("PDFRef expected!"); it is resolved and
    // stored under /N, /R or /D (the /AP going into the field first when it was
    // not there).
    void SetNormal(const PDFValuePtr& reference);
    void SetRollover(const PDFValuePtr& reference);
    void SetDown(const PDFValuePtr& reference);

private:
    CPDFDictionary* Set(const char* key, const PDFValuePtr& reference);

    CPDFDictionary* dictionary_;
    // Until an appearance is set: the /AP the field does not hold yet, and the field.
    PDFValuePtr unattached_;
    CPDFDictionary* field_ = nullptr;
    CPDFDictionary* normal_ = nullptr;
    CPDFDictionary* rollover_ = nullptr;
    CPDFDictionary* down_ = nullptr;
};

class CPDFAcroForm;
using PDFFieldPtr = std::shared_ptr<CPDFAcroForm>;

// One form field. Kinds: 0 button, 1 choice, 2 text, 3 signature, 110 a field
// without a type.
class CPDFAcroForm {
public:
    static constexpr int32_t kButton = 0;
    static constexpr int32_t kChoice = 1;
    static constexpr int32_t kText = 2;
    static constexpr int32_t kSignature = 3;
    static constexpr int32_t kUntyped = 110;

    CPDFAcroForm(int32_t kind, int32_t flags, const PDFFieldPtr& parent);
    virtual ~CPDFAcroForm() = default;
    // Name, alternate name, value, default value, dictionary and the kids.
    virtual void Dump(std::ostream& out);

    int32_t GetKind() const { return kind_; }
    void SetKind(int32_t kind) { kind_ = kind; }
    bool HasKids() const { return !kids_.empty(); }
    int32_t GetKidCount() const { return static_cast<int32_t>(kids_.size()); }
    // "Kid index out of bounds!" outside 0 .. count-1.
    PDFFieldPtr GetKid(int32_t n) const;
    void AddKid(const PDFFieldPtr& kid);
    int32_t GetFlags() const { return flags_; }
    void SetFlags(int32_t flags);
    const PDFValuePtr& GetValue() const { return value_; }
    // Keeps the value, then stores it under /V of the dictionary ("No dictionary is
    // present. Can't set value anywhere" without one). The appearances are not
    // drawn anew: the document's form gets /NeedAppearances true, so viewers draw
    // the fields from their values, and a button's widgets show the value as their
    // state (/AS) where their normal appearance has that state, /Off where it has
    // others. A choice field's selected indices (/I), where it has them, become
    // the sorted indices of the value's items among its options (/Opt), or go
    // where an item is not an option. The form's XFA data (/XFA), which holds the
    // old values, is removed.
    void SetValue(const PDFValuePtr& value);
    const PDFValuePtr& GetDefaultValue() const { return defaultValue_; }
    void SetDefaultValue(const PDFValuePtr& value);
    const std::string& GetName() const { return name_; }
    void SetName(const std::string& name);
    const std::string& GetAlternateName() const { return alternateName_; }
    void SetAlternateName(const std::string& name);
    const std::string& GetTypeName() const { return typeName_; }
    void SetTypeName(const std::string& name);
    // The parent is not owned (it owns its kids).
    PDFFieldPtr GetParentField() const { return parent_.lock(); }
    void SetParentField(const PDFFieldPtr& parent) { parent_ = parent; }
    bool IsChanged() const { return changed_; }
    void SetChanged(bool changed) { changed_ = changed; }
    CPDFDictionary* GetDictionary() const { return dictionary_; }
    // Stores the dictionary and makes the appearance from its /AP; without one
    // the appearance is kept here until one is set (ForFieldWithout).
    void SetDictionary(CPDFDictionary* dictionary);
    const std::shared_ptr<CPDFAppearanceDict>& GetAppearance() const { return appearance_; }
    CPDFDictionary* GetNormalAppearance() const;
    void SetNormalAppearance(const PDFValuePtr& reference);
    CPDFDictionary* GetRolloverAppearance() const;
    void SetRolloverAppearance(const PDFValuePtr& reference);
    CPDFDictionary* GetDownAppearance() const;
    void SetDownAppearance(const PDFValuePtr& reference);

    // Value and default value as read from the dictionary: nothing is stored
    // back, nothing marked changed.
    void SetReadValues(const PDFValuePtr& value, const PDFValuePtr& defaultValue);

private:
    void StoreUnder(const char* key, const PDFValuePtr& value);
    // For a button and a name: each widget below with a choice of states, and the
    // state it is to show (the name where it offers it, else /Off).
    std::vector<std::pair<CPDFAcroForm*, std::string>> StatesShowing(const PDFValuePtr& value);

    CPDFDictionary* dictionary_ = nullptr;
    std::shared_ptr<CPDFAppearanceDict> appearance_;
    std::weak_ptr<CPDFAcroForm> parent_;
    int32_t kind_;
    std::vector<PDFFieldPtr> kids_;
    int32_t flags_;
    PDFValuePtr defaultValue_;
    PDFValuePtr value_;
    std::string name_;
    std::string typeName_;
    std::string alternateName_;
    bool changed_ = false;
};

class CPDFAcroButton : public CPDFAcroForm {
public:
    CPDFAcroButton(int32_t flags, const PDFFieldPtr& parent) : CPDFAcroForm(kButton, flags, parent) {}
};
class CPDFAcroChoice : public CPDFAcroForm {
public:
    CPDFAcroChoice(int32_t flags, const PDFFieldPtr& parent) : CPDFAcroForm(kChoice, flags, parent) {}
};
class CPDFAcroText : public CPDFAcroForm {
public:
    CPDFAcroText(int32_t flags, const PDFFieldPtr& parent) : CPDFAcroForm(kText, flags, parent) {}
};
class CPDFAcroSig : public CPDFAcroForm {
public:
    CPDFAcroSig(int32_t flags, const PDFFieldPtr& parent) : CPDFAcroForm(kSignature, flags, parent) {}
};

// The deepest nesting of fields read: a top field and this many levels of kids
// below it; a deeper tree is refused ("Form field tree is too deep").
constexpr int kMaxFieldDepth = 64;

// A field and its kids from a field dictionary. A kid that a /Kids names again is
// read once; a kid met a second time otherwise (a tree that loops, or a kid of two
// parents) is refused ("Form field met a second time"). A field read without a
// parent field that has a /Parent takes the /FT of the nearest field above it.
PDFFieldPtr ReadField(CPDFDictionary* dictionary, const PDFFieldPtr& parent);
// Writes the dictionaries of changed fields (kids first; a field changes with its
// dictionary or a kid) as objects of an update of the file the document was
// parsed from, recording them in table: each under the file's number and
// generation, with references in the file's numbering, then the object holding
// the form's dictionary where a value set changed it (/NeedAppearances; a
// catalog a whole write made goes under the file's catalog's number), and the
// objects made since that the written ones refer to, under their own numbers
// (above the file's). An object the table lists already is not written again.
// Offsets are those of a whole file (64 bits), refused as the document writer
// refuses them when a cross-reference table cannot hold them.
void WriteChangedFields(std::ostream& out, const PDFFieldPtr& field, CPDFCrt& table);

// Whether the form of the catalog holds a signature: a signature field (its /FT
// or the nearest above it /Sig) whose value is a signature dictionary with a
// /ByteRange, which covers the file's bytes as they are.
bool HoldsSignature(CPDFDictionary* catalog);

// The top-level fields of a form, in /Fields order.
class CPDFFormDict {
public:
    // One field per element of /Fields that refers to a dictionary. Each field
    // dictionary of the form is read once: an element naming one already read
    // (/Fields naming a tree again, or a kid of a tree) and a kid a /Kids names
    // again are skipped with one warning that counts them, and a kid met a second
    // time otherwise is refused as ReadField refuses it. Elements with a /Parent
    // (kids some files list too) are read after the others, shallowest first, so
    // a kid listed before its parent still joins it, also where that parent is a
    // kid listed after it; a field read before the field whose /Kids holds it
    // (its /Parent missing or naming another field) leaves the fields and is read
    // again as that field's kid. The fields keep /Fields order.
    void Fill(CPDFDictionary* form);
    int32_t GetCount() const { return static_cast<int32_t>(fields_.size()); }
    // "Field index out of bounds!" outside 0 .. count-1.
    PDFFieldPtr GetAt(int32_t n) const;
    void Dump(std::ostream& out);
    // What Fill skipped, one line each.
    const std::vector<std::string>& GetWarnings() const { return warnings_; }

private:
    std::vector<PDFFieldPtr> fields_;
    std::vector<std::string> warnings_;
};

}  // namespace QORPDF
