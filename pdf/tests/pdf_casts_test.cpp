/*
 * Checks the helpers that make PDF values and those that look into them: typed casts, dictionary
 * lookup, following references and collecting them. Expected results stand in tables or literal
 * lists, and failures are compared by their exact message through MessageOf. Each test declares
 * its document first, so it is destroyed after the values that point to it. Results are mostly
 * compared as pointers, which shows that a helper hands back the same value and not an equal copy.
 */
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pdf/pdf_casts.h"
#include "pdf/pdf_containers.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_object.h"
#include "pdf/pdf_reference.h"
#include "pdf/pdf_scalars.h"
#include "pdf/tests/pdf_test_support.h"

using namespace QORPDF;

// Each cast: the right type passes, an empty holder is "Null Object!" even with a
// message, another type gives the message or "<class word> expected!".
TEST(PdfCasts, MessagesTable) {
    CPDFDocument d;
    using Cast = std::function<const void*(const PDFValuePtr&, const char*)>;
    // A row pairs a value the cast accepts with one it must refuse. Some wrong values are close on
    // purpose: the name /N against a string with the same text, the integer 1 against the real 1,
    // so that the type alone decides. The lambdas bring casts with different return types under
    // one signature.
    const struct {
        const char* word;
        Cast cast;
        PDFValuePtr right;
        PDFValuePtr wrong;
    } casts[] = {
        {"PDFObject", [](const PDFValuePtr& v, const char* m) { return CastToObject(v, m); }, NewIndirectObject(&d),
         NewDictionary(&d)},
        {"PDFDictionary", [](const PDFValuePtr& v, const char* m) { return CastToDictionary(v, m); },
         NewDictionary(&d), NewArray(&d)},
        {"PDFArray", [](const PDFValuePtr& v, const char* m) { return CastToArray(v, m); }, NewArray(&d),
         NewDictionary(&d)},
        {"PDFRef", [](const PDFValuePtr& v, const char* m) { return CastToReference(v, m); }, NewReference(&d, 1, 0),
         NewIndirectObject(&d)},
        {"PDFNumber", [](const PDFValuePtr& v, const char* m) { return CastToNumber(v, m); }, NewInteger(&d, 1),
         NewReal(&d, 1)},
        {"PDFName", [](const PDFValuePtr& v, const char* m) { return CastToName(v, m); }, NewName(&d, "/N"),
         NewString(&d, "/N", false)},
        {"PDFString", [](const PDFValuePtr& v, const char* m) { return CastToString(v, m); },
         NewString(&d, "s", true), NewName(&d, "/s")},
    };
    for (const auto& c : casts) {
        // The cast result has become a plain address here, so this compares addresses: the cast
        // must return the object that was passed in.
        EXPECT_EQ(c.cast(c.right, nullptr), c.right.get()) << c.word;
        EXPECT_EQ(MessageOf([&] { c.cast(PDFValuePtr(), nullptr); }), "Null Object!") << c.word;
        EXPECT_EQ(MessageOf([&] { c.cast(PDFValuePtr(), "Own text"); }), "Null Object!") << c.word;
        EXPECT_EQ(MessageOf([&] { c.cast(c.wrong, nullptr); }), std::string(c.word) + " expected!") << c.word;
        EXPECT_EQ(MessageOf([&] { c.cast(c.wrong, "Kids array in pages node contains other object than indirect "
                                                  "reference"); }),
                  "Kids array in pages node contains other object than indirect reference")
            << c.word;
    }
    // The typed null selects the overload that takes a raw pointer, which must fail with the same
    // message as an empty holder.
    EXPECT_EQ(MessageOf([] { CastToObject(static_cast<CPDFObjectBase*>(nullptr)); }), "Null Object!");
}

TEST(PdfCasts, DictionaryOfValuesAndObjects) {
    CPDFDocument d;
    CPDFDictionary* inner = nullptr;
    // inner is a plain pointer into the dictionary that the returned object owns, so it is good
    // only as long as withDictionary holds that object.
    PDFValuePtr withDictionary = NewIndirectObjectWithDictionary(&d, &inner);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(CastToObject(withDictionary)->GetValue().get(), inner);
    EXPECT_EQ(inner->GetParent(), withDictionary.get());
    // Being given its dictionary marks the object as changed, while the factory table below
    // expects a bare indirect object to be unchanged.
    EXPECT_TRUE(withDictionary->IsChanged());
    PDFValuePtr dictionary = NewDictionary(&d);
    EXPECT_EQ(GetDictionaryOf(dictionary, true), dictionary.get());
    EXPECT_EQ(GetDictionaryOf(withDictionary, true), inner);

    auto withArray = std::make_shared<CPDFObject>(&d, NewArray(&d));
    // The four ways to have no dictionary: an object holding something else, an empty holder, a
    // scalar, and an object without a value. The flag decides between a null result and an
    // exception.
    for (const PDFValuePtr& none : {PDFValuePtr(withArray), PDFValuePtr(), NewInteger(&d, 1), NewIndirectObject(&d)}) {
        EXPECT_EQ(GetDictionaryOf(none, false), nullptr);
        EXPECT_EQ(MessageOf([&] { GetDictionaryOf(none, true); }), "No dictionary object found!");
    }
    // The third argument goes in front of the message, with a space between them.
    EXPECT_EQ(MessageOf([&] { GetDictionaryOf(withArray, true, "Page 3:"); }), "Page 3: No dictionary object found!");
}

TEST(PdfCasts, DereferenceAndCollectReferences) {
    CPDFDocument d;
    // The first object added to a new document gets number 1 and generation 0, which is why the
    // reference "1 0" below leads to it.
    PDFValuePtr object = d.AddObject(NewInteger(&d, 5));
    PDFValuePtr number = NewInteger(&d, 1);
    EXPECT_EQ(Dereference(number), number);
    EXPECT_EQ(Dereference(PDFValuePtr()), PDFValuePtr());
    EXPECT_EQ(Dereference(NewReference(&d, 1, 0)), object);

    // Nothing was added under numbers 2 and 3: collecting gathers the references themselves and
    // does not need the objects they name.
    PDFValuePtr a = NewReference(&d, 1, 0), b = NewReference(&d, 2, 0), c = NewReference(&d, 3, 0);
    PDFValuePtr array = NewArray(&d);
    for (const PDFValuePtr& v : {a, NewInteger(&d, 9), b}) CastToArray(array)->Add(v);
    // The list starts with an entry to show that collecting appends and does not clear.
    std::vector<PDFValuePtr> found{c};
    CollectReferences(array, found);
    CollectReferences(NewName(&d, "/X"), found);
    CollectReferences(PDFValuePtr(), found);
    CollectReferences(c, found);
    // The first c was there before; a and b come from the array in its order, with the integer 9
    // passed over; the name and the empty holder add nothing; the last c is the reference passed
    // directly. A value found twice stays twice.
    EXPECT_EQ(found, (std::vector<PDFValuePtr>{c, a, b, c}));
}

TEST(PdfCasts, FactoriesMakeUnchangedValuesOfTheirDocument) {
    CPDFDocument d;
    // Four different numbers, so that two coordinates in the wrong order would show in the text.
    QOR::Platform::RECTD rect{1.5, 2, 3.25, 4};
    // The changed column separates two kinds of factory: those that return a single value or an
    // empty container leave it unchanged, while those that fill an array return it changed. An
    // empty list of integers adds nothing and therefore stays unchanged.
    const struct {
        const char* what;
        PDFValuePtr value;
        int32_t type;
        std::string text;
        bool changed;
    } cases[] = {
        {"bool", NewBool(&d, true), qorPdfBool, "true", false},
        {"name", NewName(&d, "/Font"), qorPdfName, "/Font", false},
        {"string", NewString(&d, "t", false), qorPdfString, "(t)", false},
        {"integer", NewInteger(&d, 3), qorPdfInteger, "3", false},
        {"real", NewReal(&d, 3), qorPdfReal, "3.00", false},
        {"reference", NewReference(&d, 7, 1), qorPdfReference, "7 1 R", false},
        {"dictionary", NewDictionary(&d), qorPdfDictionary, "<<\r\n>>", false},
        {"array", NewArray(&d), qorPdfArray, "[]", false},
        {"object", NewIndirectObject(&d), qorPdfObject, "0 0 obj\r\n\r\nendobj\r\n", false},
        {"two reals", NewRealArray(&d, 1, 2), qorPdfArray, "[1.00 2.00]", true},
        {"three reals", NewRealArray(&d, 1, 2, 3), qorPdfArray, "[1.00 2.00 3.00]", true},
        {"four reals", NewRealArray(&d, 0, 0, 595, 842), qorPdfArray, "[0.00 0.00 595.00 842.00]", true},
        {"three integers", NewIntegerArray(&d, 0, 0, 1), qorPdfArray, "[0 0 1]", true},
        {"four integers", NewIntegerArray(&d, 1, 2, 3, 4), qorPdfArray, "[1 2 3 4]", true},
        {"integers from", NewIntegerArrayFrom(&d, {5, -6}), qorPdfArray, "[5 -6]", true},
        {"no integers", NewIntegerArrayFrom(&d, {}), qorPdfArray, "[]", false},
        {"reals from", NewRealArrayFrom(&d, {0.5, 0.001}), qorPdfArray, "[0.50 0.001]", true},
        {"rectangle", NewRectArray(&d, rect), qorPdfArray, "[1.50 2.00 3.25 4.00]", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value->GetTypeId(), c.type) << c.what;
        EXPECT_EQ(c.value->ToString(), c.text) << c.what;
        EXPECT_EQ(c.value->IsChanged(), c.changed) << c.what;
        EXPECT_EQ(c.value->GetDocument(), &d) << c.what;
        // A reference reports the number of the object it names, 7 here; the other values were
        // never added to the document and have number 0.
        EXPECT_EQ(c.value->GetObjectNumber(), c.type == qorPdfReference ? 7 : 0) << c.what;
    }
    // The holder keeps the array alive for the plain pointer taken from it on the next line.
    PDFValuePtr realsHolder = NewRealArray(&d, 1, 2);
    CPDFArray* reals = CastToArray(realsHolder);
    EXPECT_EQ(reals->GetAt(1)->GetTypeId(), qorPdfReal);
    // Elements made by the factory are linked to their array as parent, as if they had been added
    // one by one.
    EXPECT_EQ(reals->GetAt(1)->GetParent(), reals);
}
