/*
 * Checks the type id of a held PDF value before handing out a raw typed pointer, and builds new
 * values in shared holders. The casts all go through one template, so the null test, the type test
 * and the choice of message are the same for each. The pointers own nothing, so a caller has to
 * keep a holder alive for as long as it uses one. Beside the casts stand softer look-ups that can
 * answer null, false or an empty holder instead of throwing. The factories at the end build on
 * each other, up to a complete link annotation.
 */
#include "pdf/pdf_casts.h"

#include <memory>

#include "foundation/text_exception.h"
#include "pdf/pdf_containers.h"
#include "pdf/pdf_object.h"
#include "pdf/pdf_read_budget.h"
#include "pdf/pdf_reference.h"
#include "pdf/pdf_scalars.h"

namespace QORPDF {

namespace {

// T and typeId must be given as a matching pair: the static_cast is not checked at run time, so
// the comparison of ids is all that keeps a value from being used as the wrong class.
template <typename T>
T* Cast(CPDFObjectBase* value, int32_t typeId, const char* classWord, const char* message) {
    if (value == nullptr) QOR::ThrowTextException("Null Object!");
    if (value->GetTypeId() != typeId) {
        if (message) QOR::ThrowTextException(message);
        QOR::ThrowTextExceptionFormat("%s expected!", classWord);
    }
    return static_cast<T*>(value);
}

}  // namespace

CPDFObject* CastToObject(CPDFObjectBase* value, const char* message) {
    return Cast<CPDFObject>(value, qorPdfObject, "PDFObject", message);
}

CPDFObject* CastToObject(const PDFValuePtr& value, const char* message) { return CastToObject(value.get(), message); }

CPDFDictionary* CastToDictionary(const PDFValuePtr& value, const char* message) {
    return Cast<CPDFDictionary>(value.get(), qorPdfDictionary, "PDFDictionary", message);
}

CPDFArray* CastToArray(const PDFValuePtr& value, const char* message) {
    return Cast<CPDFArray>(value.get(), qorPdfArray, "PDFArray", message);
}

CPDFRef* CastToReference(const PDFValuePtr& value, const char* message) {
    return Cast<CPDFRef>(value.get(), qorPdfReference, "PDFRef", message);
}

CPDFNumber* CastToNumber(const PDFValuePtr& value, const char* message) {
    return Cast<CPDFNumber>(value.get(), qorPdfInteger, "PDFNumber", message);
}

CPDFName* CastToName(const PDFValuePtr& value, const char* message) {
    return Cast<CPDFName>(value.get(), qorPdfName, "PDFName", message);
}

CPDFString* CastToString(const PDFValuePtr& value, const char* message) {
    return Cast<CPDFString>(value.get(), qorPdfString, "PDFString", message);
}

// Looks one level deep and does not follow references, so a caller holding a reference passes it
// through Dereference or Followed first. The pointer returned for an indirect object is owned by
// that object.
CPDFDictionary* GetDictionaryOf(const PDFValuePtr& value, bool mustExist, const char* prefix) {
    if (value) {
        if (value->GetTypeId() == qorPdfDictionary) return static_cast<CPDFDictionary*>(value.get());
        if (value->GetTypeId() == qorPdfObject) {
            const PDFValuePtr& content = static_cast<CPDFObject&>(*value).GetValue();
            if (content && content->GetTypeId() == qorPdfDictionary) return static_cast<CPDFDictionary*>(content.get());
        }
    }
    if (mustExist) {
        if (prefix) QOR::ThrowTextExceptionFormat("%s No dictionary object found!", prefix);
        QOR::ThrowTextException("No dictionary object found!");
    }
    return nullptr;
}

// HasKey is asked first because Get throws for a missing key. The value is not followed: a
// reference to an indirect name answers false.
bool HasName(const CPDFDictionary& dictionary, const char* key, const char* name) {
    if (!dictionary.HasKey(key)) return false;
    PDFValuePtr value = dictionary.Get(key);
    return value && value->GetTypeId() == qorPdfName && static_cast<CPDFName&>(*value).GetName() == name;
}

PDFValuePtr Dereference(const PDFValuePtr& value) {
    if (value && value->GetTypeId() == qorPdfReference) return static_cast<CPDFRef&>(*value).Resolve();
    return value;
}

PDFValuePtr Followed(const PDFValuePtr& value) {
    try {
        return Dereference(value);
    } catch (const CPDFBudgetError&) {
        // Handlers are tried in the order written, so this one has to stay ahead of the text
        // exception handler. A budget error passes on unchanged instead of turning into an empty
        // value, which a caller would take for a missing object.
        throw;
    } catch (const QOR::CTextException&) {
        return PDFValuePtr();
    }
}

PDFValuePtr Followed(const CPDFDictionary& dictionary, const char* key) {
    return dictionary.HasKey(key) ? Followed(dictionary.Get(key)) : PDFValuePtr();
}

// Goes one array level deep: arrays nested in the array and dictionaries are not searched.
// Repeated references are kept, and none is resolved.
void CollectReferences(const PDFValuePtr& value, std::vector<PDFValuePtr>& references) {
    if (!value) return;
    if (value->GetTypeId() == qorPdfReference) {
        references.push_back(value);
    } else if (value->GetTypeId() == qorPdfArray) {
        for (const PDFValuePtr& element : static_cast<CPDFArray&>(*value).GetValues()) {
            if (element && element->GetTypeId() == qorPdfReference) references.push_back(element);
        }
    }
}

PDFValuePtr NewBool(CPDFDocument* document, bool value) { return std::make_shared<CPDFBool>(document, value); }

PDFValuePtr NewName(CPDFDocument* document, const std::string& name) {
    return std::make_shared<CPDFName>(document, name);
}

PDFValuePtr NewString(CPDFDocument* document, const std::string& text, bool hexForm) {
    return std::make_shared<CPDFString>(document, text, hexForm);
}

PDFValuePtr NewInteger(CPDFDocument* document, int32_t value) { return std::make_shared<CPDFNumber>(document, value); }

PDFValuePtr NewReal(CPDFDocument* document, double value) { return std::make_shared<CPDFNumber>(document, value); }

// The object is used without a null test, so the holder must not be empty. Setting the target here
// ties the reference to this very object, not just to its two numbers.
PDFValuePtr NewReferenceTo(CPDFDocument* document, const PDFValuePtr& object) {
    auto reference = std::make_shared<CPDFRef>(document, object->GetObjectNumber(), object->GetGenerationNumber());
    reference->SetTarget(object);
    reference->SetSourceKey(object->GetInternedSourceKey());
    return reference;
}

PDFValuePtr NewReference(CPDFDocument* document, int32_t objectNumber, int32_t generationNumber) {
    return std::make_shared<CPDFRef>(document, objectNumber, generationNumber);
}

PDFValuePtr NewDictionary(CPDFDocument* document) { return std::make_shared<CPDFDictionary>(document); }

PDFValuePtr NewArray(CPDFDocument* document) { return std::make_shared<CPDFArray>(document); }

PDFValuePtr NewIndirectObject(CPDFDocument* document) { return std::make_shared<CPDFObject>(document); }

// The raw pointer handed out stays valid only while the object, or another holder, keeps the
// content. Null may be passed by a caller that does not need it.
PDFValuePtr NewIndirectObjectWithDictionary(CPDFDocument* document, CPDFDictionary** dictionary) {
    auto content = std::make_shared<CPDFDictionary>(document);
    auto object = std::make_shared<CPDFObject>(document);
    object->SetValue(content);
    if (dictionary) *dictionary = content.get();
    return object;
}

namespace {

// T picks the CPDFNumber constructor: int32_t makes integers and double makes reals.
// NewRealArray(document, 0, 1) therefore holds two reals, because its parameters are already
// double when T is deduced.
template <typename T>
PDFValuePtr NewArrayOf(CPDFDocument* document, std::initializer_list<T> values) {
    auto array = std::make_shared<CPDFArray>(document);
    for (T value : values) array->Add(std::make_shared<CPDFNumber>(document, value));
    return array;
}

// The same choice by T for a list of any length; an empty list gives an empty array.
template <typename T>
PDFValuePtr NewArrayFrom(CPDFDocument* document, const std::vector<T>& values) {
    auto array = std::make_shared<CPDFArray>(document);
    for (T value : values) array->Add(std::make_shared<CPDFNumber>(document, value));
    return array;
}

}  // namespace

PDFValuePtr NewRealArray(CPDFDocument* document, double a, double b) { return NewArrayOf(document, {a, b}); }

PDFValuePtr NewRealArray(CPDFDocument* document, double a, double b, double c) {
    return NewArrayOf(document, {a, b, c});
}

PDFValuePtr NewRealArray(CPDFDocument* document, double a, double b, double c, double d) {
    return NewArrayOf(document, {a, b, c, d});
}

PDFValuePtr NewIntegerArray(CPDFDocument* document, int32_t a, int32_t b, int32_t c) {
    return NewArrayOf(document, {a, b, c});
}

PDFValuePtr NewIntegerArray(CPDFDocument* document, int32_t a, int32_t b, int32_t c, int32_t d) {
    return NewArrayOf(document, {a, b, c, d});
}

PDFValuePtr NewIntegerArrayFrom(CPDFDocument* document, const std::vector<int32_t>& values) {
    return NewArrayFrom(document, values);
}

PDFValuePtr NewRealArrayFrom(CPDFDocument* document, const std::vector<double>& values) {
    return NewArrayFrom(document, values);
}

PDFValuePtr NewRectArray(CPDFDocument* document, const QOR::Platform::RECTD& rect) {
    return NewRealArray(document, rect.left, rect.top, rect.right, rect.bottom);
}

// A percent sign is itself below 128 and is kept, so a URL that is already encoded is not encoded
// twice.
std::string PercentEncodedUri(const std::string& url) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string ascii;
    ascii.reserve(url.size());
    for (const char c : url) {
        // Plain char may be signed. Without the cast a byte such as 0xE9 would be negative, pass
        // the test below and be copied unencoded.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 128) {
            ascii += c;
            continue;
        }
        ascii += '%';
        // The high four bits come first: 0xE9 gives 14 and 9, written as "%E9".
        ascii += kHex[byte >> 4];
        ascii += kHex[byte & 15];
    }
    return ascii;
}

PDFValuePtr NewUriLinkAnnotation(CPDFDocument* document, const QOR::Platform::RECTD& rect, const std::string& url) {
    CPDFDictionary* annotation = nullptr;
    PDFValuePtr object = NewIndirectObjectWithDictionary(document, &annotation);
    annotation->SetName("/Type", "/Annot");
    annotation->SetName("/Subtype", "/Link");
    annotation->Set("/Rect", NewRectArray(document, rect));
    // In PDF these are the two corner radii and the width: square corners and a line one unit
    // wide.
    annotation->Set("/Border", NewIntegerArray(document, 0, 0, 1));
    // Three components are read as RGB, so the border is white.
    annotation->Set("/C", NewIntegerArray(document, 1, 1, 1));
    PDFValuePtr action = NewDictionary(document);
    CastToDictionary(action)->SetName("/S", "/URI");
    CastToDictionary(action)->SetString("/URI", PercentEncodedUri(url), false);
    // The action is a direct dictionary inside the annotation, so the returned object carries
    // everything the link needs.
    annotation->Set("/A", action);
    return object;
}

}  // namespace QORPDF
