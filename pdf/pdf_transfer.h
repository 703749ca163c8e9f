#pragma once
// The program-wide transfer map: which indirect objects of a source document have
// already been copied into a target, so that objects shared by several pages are
// copied once. It is keyed by the source object number alone, so it is emptied
// (ClearTransferMap) after every operation that copies between documents.

#include <cstdint>
#include <memory>

#include "pdf/pdf_value.h"

namespace QORPDF {

class CPDFObject;

// One copied indirect object.
class CTransferObjectsMapEntry {
public:
    // "Null Poiuter!" for a null source or an empty target; "potObject expected!"
    // when either is not an indirect object.
    CTransferObjectsMapEntry(CPDFDocument* sourceDocument, const CPDFObjectBase* sourceObject,
                             CPDFDocument* targetDocument, const PDFValuePtr& targetObject);

    CPDFDocument* GetSourceDocument() const { return sourceDocument_; }
    const CPDFObjectBase* GetSourceObject() const { return sourceObject_; }
    int32_t GetSourceObjectNumber() const { return sourceObjectNumber_; }
    int32_t GetSourceGenerationNumber() const { return sourceGenerationNumber_; }
    CPDFDocument* GetTargetDocument() const { return targetDocument_; }
    const PDFValuePtr& GetTargetObject() const { return targetObject_; }
    int32_t GetTargetObjectNumber() const { return targetObjectNumber_; }
    int32_t GetTargetGenerationNumber() const { return targetGenerationNumber_; }

private:
    CPDFDocument* sourceDocument_;
    const CPDFObjectBase* sourceObject_;
    int32_t sourceObjectNumber_;
    int32_t sourceGenerationNumber_;
    CPDFDocument* targetDocument_;
    PDFValuePtr targetObject_;
    int32_t targetObjectNumber_;
    int32_t targetGenerationNumber_;
};

using TransferEntryPtr = std::shared_ptr<CTransferObjectsMapEntry>;

// Stores the entry under its source object number (replacing an older one).
void AddTransferEntry(const TransferEntryPtr& entry);
// The entry for an indirect object's number; empty for other values.
TransferEntryPtr FindTransferEntry(const PDFValuePtr& value);
TransferEntryPtr FindTransferEntry(const CPDFObjectBase* value);
// The copy already made of value in target, or empty.
PDFValuePtr FindTransferred(const PDFValuePtr& value, CPDFDocument* target);
void ClearTransferMap();

}  // namespace QORPDF
