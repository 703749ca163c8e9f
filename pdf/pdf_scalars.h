#pragma once
// The simple PDF values: null, booleans, numbers, strings and names.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/array_simple.h"
#include "pdf/pdf_value.h"

namespace QORPDF {

class CPDFNull : public CPDFObjectBase {
public:
    explicit CPDFNull(CPDFDocument* document);
    std::string ToString() const override { return "null"; }
    PDFValuePtr Clone(CPDFDocument* source, CPDFDocument* target, CPDFCopyMap& copyMap, CPDFKeySet& structureKeys,
                      bool updateable) const override;
};

class CPDFBool : public CPDFObjectBase {
public:
    CPDFBool(CPDFDocument* document, bool value);
    bool GetValue() const { return value_; }
    void SetValue(bool value);
    std::string ToString() const override { return value_ ? "true" : "false"; }
    PDFValuePtr Clone(CPDFDocument* source, CPDFDocument* target, CPDFCopyMap& copyMap, CPDFKeySet& structureKeys,
                      bool updateable) const override;

private:
    bool value_;
};

// An integer (type id 2) or real (type id 3) number. The type id is fixed at
// construction; the setters change only the value and whether it is an integer,
// and the text follows the latter.
//
// A number read from a file that the value and its written form cannot give back
// (an integer beyond 32 bits, a real with more digits than FormatPdfReal keeps)
// holds its digits and writes them back unchanged; a setter drops them.
class CPDFNumber : public CPDFObjectBase {
public:
    CPDFNumber(CPDFDocument* document, int32_t value);
    CPDFNumber(CPDFDocument* document, double value);
    // A number of the given kind whose text is digits (decimal, an optional '-'
    // and, for a real, a point); value is its nearest double.
    CPDFNumber(CPDFDocument* document, bool integer, double value, std::string digits);
    ~CPDFNumber() override;

    bool IsInteger() const { return isInteger_; }
    // The integer, or the real truncated toward zero (saturated at the int32 limits).
    int32_t GetInteger() const;
    double GetReal() const { return value_; }
    // Whether the number holds digits of its own (see above).
    bool KeepsDigits() const { return digits_ != nullptr; }
    void SetInteger(int32_t value);
    void SetReal(double value);

    std::string ToString() const override;
    PDFValuePtr Clone(CPDFDocument* source, CPDFDocument* target, CPDFCopyMap& copyMap, CPDFKeySet& structureKeys,
                      bool updateable) const override;

private:
    // The flag first, where it fits beside the base's last members: a number is
    // then the base, its double and the pointer to kept digits (56 bytes).
    bool isInteger_;
    // An integer is held exactly in the double.
    double value_ = 0;
    std::unique_ptr<const std::string> digits_;
};

// A real in PDF syntax: plain decimal notation with a point, never an exponent.
// 15 significant digits are kept, with at least two and at most 20 decimals
// (trailing zeros past the second dropped): 2.5 -> "2.50", 595 -> "595.00",
// 0.001 -> "0.001". Values that are not finite write "0.00".
std::string FormatPdfReal(double value);
// Whether FormatPdfReal(value) states the value of digits (a real as a file
// writes it, value its nearest double): false when digits hold more than it keeps.
bool FormatPdfRealKeeps(std::string_view digits, double value);

// A string: every byte it is given, 0 bytes included at any position (a UTF-16
// text, a colour table); the hex-form flag chooses how it is written. One 0 byte of
// the string's own follows the content, so GetData() may also be read as a C
// string; every reader of the content takes GetLength().
class CPDFString : public CPDFObjectBase {
public:
    // The text's bytes, all of them.
    CPDFString(CPDFDocument* document, const std::string& text, bool hexForm);
    // The bytes, all of them (a last 0 byte is content too), in hex form.
    CPDFString(CPDFDocument* document, const QOR::CArraySimple<unsigned char>& bytes);
    CPDFString(CPDFDocument* document, const unsigned char* bytes, size_t count, bool hexForm);

    bool IsHexForm() const { return hexForm_; }
    void SetHexForm(bool hexForm) { hexForm_ = hexForm; }
    // The content, followed by the string's own 0 byte.
    const unsigned char* GetData() const { return bytes_.GetData(); }
    // The number of content bytes.
    int GetLength() const { return bytes_.GetSize() - 1; }
    // The byte count with the string's own final 0 byte: GetLength() + 1.
    int GetSize() const { return bytes_.GetSize(); }
    // The content, every byte of it.
    std::string GetText() const;
    std::string_view GetView() const;

    std::string ToString() const override;
    PDFValuePtr Clone(CPDFDocument* source, CPDFDocument* target, CPDFCopyMap& copyMap, CPDFKeySet& structureKeys,
                      bool updateable) const override;

private:
    QOR::CArraySimple<unsigned char> bytes_;
    bool hexForm_;
};

// A name; its text includes the leading "/" ("/Type").
class CPDFName : public CPDFObjectBase {
public:
    CPDFName(CPDFDocument* document, const std::string& name);
    const std::string& GetName() const { return name_; }
    void SetName(const std::string& name);
    std::string ToString() const override;
    PDFValuePtr Clone(CPDFDocument* source, CPDFDocument* target, CPDFCopyMap& copyMap, CPDFKeySet& structureKeys,
                      bool updateable) const override;

private:
    std::string name_;
};

// A name text in PDF syntax: the first character (the "/") as it is, every
// further character outside 0-9, a-z, A-Z and * - ; ? _ as "#" and two lower-case
// hex digits ("/A B.c" -> "/A#20B#2ec"). Names and dictionary keys are written so.
std::string FormatPdfName(const std::string& name);

}  // namespace QORPDF
