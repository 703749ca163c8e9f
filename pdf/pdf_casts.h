#pragma once
// Typed access to value holders and factories of new values.
//
// A cast returns the value's own pointer (still owned by its holders). An empty
// holder raises "Null Object!"; a value of another type raises the message given,
// or "<class word> expected!" without one (for example "PDFDictionary expected!").

#include <cstdint>
#include <string>
#include <vector>

#include "pdf/pdf_value.h"
#include "platform/rect.h"

namespace QORPDF {

class CPDFArray;
class CPDFDictionary;
class CPDFName;
class CPDFNumber;
class CPDFObject;
class CPDFRef;
class CPDFString;

CPDFObject* CastToObject(const PDFValuePtr& value, const char* message = nullptr);
CPDFObject* CastToObject(CPDFObjectBase* value, const char* message = nullptr);
CPDFDictionary* CastToDictionary(const PDFValuePtr& value, const char* message = nullptr);
CPDFArray* CastToArray(const PDFValuePtr& value, const char* message = nullptr);
CPDFRef* CastToReference(const PDFValuePtr& value, const char* message = nullptr);
// An integer number: a real (type id 3) fails.
CPDFNumber* CastToNumber(const PDFValuePtr& value, const char* message = nullptr);
CPDFName* CastToName(const PDFValuePtr& value, const char* message = nullptr);
CPDFString* CastToString(const PDFValuePtr& value, const char* message = nullptr);

// The value itself when it is a dictionary, the content of an indirect object
// when that is a dictionary, else null; with mustExist "No dictionary object
// found!" (after prefix and a blank when a prefix is given).
CPDFDictionary* GetDictionaryOf(const PDFValuePtr& value, bool mustExist, const char* prefix = nullptr);
// Whether the value under key is exactly the name ("/Widget").
bool HasName(const CPDFDictionary& dictionary, const char* key, const char* name);
// A reference's indirect object (resolved); any other value unchanged; empty for empty.
PDFValuePtr Dereference(const PDFValuePtr& value);
// Dereference, but empty where the reference leads to nothing that can be read
// (a reading budget that runs out still ends the reading).
PDFValuePtr Followed(const PDFValuePtr& value);
// The value under key, followed as above; empty when the dictionary has no such key.
PDFValuePtr Followed(const CPDFDictionary& dictionary, const char* key);
// Appends the value when it is a reference, or the reference elements of an
// array, in order. The list is not cleared.
void CollectReferences(const PDFValuePtr& value, std::vector<PDFValuePtr>& references);

// New values of a document, numbered 0 and unchanged (the arrays, filled
// through Add, and the object with a dictionary are changed).
PDFValuePtr NewBool(CPDFDocument* document, bool value);
PDFValuePtr NewName(CPDFDocument* document, const std::string& name);
PDFValuePtr NewString(CPDFDocument* document, const std::string& text, bool hexForm);
PDFValuePtr NewInteger(CPDFDocument* document, int32_t value);
PDFValuePtr NewReal(CPDFDocument* document, double value);
PDFValuePtr NewReference(CPDFDocument* document, int32_t objectNumber, int32_t generationNumber);
// A reference of document to object, resolved to it and keyed by its source.
PDFValuePtr NewReferenceTo(CPDFDocument* document, const PDFValuePtr& object);
PDFValuePtr NewDictionary(CPDFDocument* document);
PDFValuePtr NewArray(CPDFDocument* document);
PDFValuePtr NewIndirectObject(CPDFDocument* document);
// An indirect object holding a new empty dictionary, also handed out through dictionary.
PDFValuePtr NewIndirectObjectWithDictionary(CPDFDocument* document, CPDFDictionary** dictionary);
PDFValuePtr NewRealArray(CPDFDocument* document, double a, double b);
PDFValuePtr NewRealArray(CPDFDocument* document, double a, double b, double c);
PDFValuePtr NewRealArray(CPDFDocument* document, double a, double b, double c, double d);
PDFValuePtr NewIntegerArray(CPDFDocument* document, int32_t a, int32_t b, int32_t c);
PDFValuePtr NewIntegerArray(CPDFDocument* document, int32_t a, int32_t b, int32_t c, int32_t d);
PDFValuePtr NewIntegerArrayFrom(CPDFDocument* document, const std::vector<int32_t>& values);
PDFValuePtr NewRealArrayFrom(CPDFDocument* document, const std::vector<double>& values);

// Four reals: left, top, right, bottom.
PDFValuePtr NewRectArray(CPDFDocument* document, const QOR::Platform::RECTD& rect);

// The URL as a link's /URI holds it: 7-bit ASCII, every byte above 127
// percent-encoded ("%C3%A9"), so a URL given in UTF-8 becomes its RFC 3986 form;
// the other bytes are kept as they are.
std::string PercentEncodedUri(const std::string& url);
// A new indirect object (not registered) holding a link annotation over rect
// that opens the URL (its /URI percent-encoded as above).
PDFValuePtr NewUriLinkAnnotation(CPDFDocument* document, const QOR::Platform::RECTD& rect, const std::string& url);

}  // namespace QORPDF
