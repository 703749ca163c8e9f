#pragma once
// CPDFRef: an indirect reference ("12 0 R") to an indirect object of its document.

#include <cstdint>
#include <string>
#include <utility>

#include "pdf/pdf_value.h"

namespace QORPDF {

class CPDFRef : public CPDFObjectBase {
public:
    CPDFRef(CPDFDocument* document, int32_t objectNumber, int32_t generationNumber);

    int32_t GetObjectNumber() const override { return objectNumber_; }
    int32_t GetGenerationNumber() const override { return generationNumber_; }
    void SetObjectNumber(int32_t number);
    void SetGenerationNumber(int32_t number);

    // The indirect object the reference stands for once resolved; empty before.
    const PDFValuePtr& GetTarget() const { return target_; }
    void SetTarget(const PDFValuePtr& target);
    // Drops the target without marking the reference changed (documents break the
    // cycles of their objects this way when they go).
    void ReleaseTarget() { target_.reset(); }

    // Set when the referenced object has no entry in use in the file: dictionaries
    // then leave the reference out.
    bool IsOmitted() const { return omitted_; }
    void SetOmitted(bool omitted) { omitted_ = omitted; }

    // The indirect object the reference names: the target when one is held, else
    // the object registered under this reference's number and source key in its
    // document, then in the alternative document when one is given, else the
    // object read from the file by the document's parser (and registered in the
    // document). The object found becomes the target. Without a parser: "Referenced
    // object not found in crt and there is no parser assigned to read the missing
    // referenced object!".
    PDFValuePtr Resolve(CPDFDocument* alternative = nullptr, bool updateable = false);

    // "%d %d R", with the target's numbers when a target is held (the numbers a
    // CPDFReferenceNumberingScope gives while one lives).
    std::string ToString() const override;
    PDFValuePtr Clone(CPDFDocument* source, CPDFDocument* target, CPDFCopyMap& copyMap, CPDFKeySet& structureKeys,
                      bool updateable) const override;

private:
    int32_t objectNumber_;
    int32_t generationNumber_;
    PDFValuePtr target_;
    bool omitted_ = false;
};

// The numbers references are written with while an update is written in another
// numbering than the document's (the objects of the file a document was read
// from, which the document numbers anew).
class CPDFReferenceNumbering {
public:
    // The object number and generation the reference is written with.
    virtual std::pair<int32_t, int32_t> NumbersOf(const CPDFRef& reference) = 0;

protected:
    ~CPDFReferenceNumbering() = default;
};

// While it lives, references written on this thread take their numbers from
// numbering (ToString and Write of every value holding them).
class CPDFReferenceNumberingScope {
public:
    explicit CPDFReferenceNumberingScope(CPDFReferenceNumbering& numbering);
    ~CPDFReferenceNumberingScope();
    CPDFReferenceNumberingScope(const CPDFReferenceNumberingScope&) = delete;
    CPDFReferenceNumberingScope& operator=(const CPDFReferenceNumberingScope&) = delete;

private:
    CPDFReferenceNumbering* previous_;
};

// reference.Resolve() for a save, an update or a copy: an object that cannot be
// read ends the work with an error that names it and says why ("Object 5 0 can't
// be read, so it would be lost! ..."), never with the object left out or
// written as null.
PDFValuePtr ResolveOrFail(CPDFRef& reference, CPDFDocument* alternative = nullptr, bool updateable = false);

}  // namespace QORPDF
