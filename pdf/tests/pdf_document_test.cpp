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

TEST(PdfDocument, AddObjectNumbersAndWrapsValues) {
    CPDFDocument d;
    int32_t number = 0, generation = -1;
    d.GetNextFreeObject(&number, &generation);
    EXPECT_EQ(number, 1);
    EXPECT_EQ(generation, 0);
    EXPECT_FALSE(d.IsUpdateable());

    PDFValuePtr dictionary = NewDictionary(&d);
    PDFValuePtr object = d.AddObject(dictionary);
    EXPECT_EQ(object->GetObjectNumber(), 1);
    EXPECT_EQ(CastToObject(object)->GetValue(), dictionary);
    EXPECT_EQ(dictionary->GetParent(), object.get());
    EXPECT_FALSE(object->IsChanged());  // a wrapper starts unchanged
    EXPECT_EQ(d.FindObjectWithKey(1, d.GetSourceKey()), object);
    EXPECT_EQ(d.FindObjectOf(1, &d), object);
    EXPECT_TRUE(d.HasObjectWithKey(1, d.GetSourceKey()));
    EXPECT_EQ(d.GetCrossReferenceTable()->GetEntryKind(1), 'n');
    EXPECT_EQ(d.GetCrossReferenceTable()->GetEntryOffset(1), 0);

    // An indirect object is registered itself, renumbered, and marked changed.
    PDFValuePtr own = NewIndirectObject(&d);
    EXPECT_EQ(d.AddObject(own), own);
    EXPECT_EQ(own->GetObjectNumber(), 2);
    EXPECT_TRUE(own->IsChanged());
    EXPECT_EQ(MessageOf([&] { d.AddObject(own); }), "Object already present in object map");
    EXPECT_EQ(MessageOf([&] { d.AddObject(PDFValuePtr()); }), "Null pointer provided for object");
    EXPECT_EQ(d.GetNextFreeObjectNumber(), 3);
}

// An object read under another source key keeps that key as an alias; only the
// new key is the document's own.
TEST(PdfDocument, FormerKeysStayAsAliases) {
    CPDFDocument d;
    for (int i = 0; i < 40; ++i) d.AddObject(NewInteger(&d, i));
    auto read = std::make_shared<CPDFObject>(&d, NewName(&d, "/X"));
    read->SetObjectNumber(12);
    read->SetSourceKey("/data/file.pdf");
    d.AddObject(read);
    EXPECT_EQ(read->GetObjectNumber(), 41);
    EXPECT_EQ(read->GetSourceKey(), d.GetSourceKey());
    EXPECT_EQ(d.FindObjectWithKey(12, "/data/file.pdf"), read);
    EXPECT_EQ(d.FindObjectWithKey(41, d.GetSourceKey()), read);
    EXPECT_EQ(d.CountOwnObjects(), 41);
    EXPECT_EQ(d.GetObjectKeys().size(), 42u);

    // A reference still carrying the file's number and key finds the object.
    auto reference = std::make_shared<CPDFRef>(&d, 12, 0);
    reference->SetSourceKey("/data/file.pdf");
    EXPECT_EQ(reference->Resolve(), read);
    EXPECT_EQ(reference->ToString(), "41 0 R");

    d.RemoveObject(41);
    d.RemoveObject(99);  // absent: nothing
    EXPECT_EQ(d.FindObjectWithKey(41, d.GetSourceKey()), PDFValuePtr());
    EXPECT_EQ(d.CountOwnObjects(), 40);
    std::vector<PDFValuePtr> values{d.FindObjectOf(1, &d), NewInteger(&d, 2), d.FindObjectOf(2, &d)};
    EXPECT_EQ(d.RemoveObjects(values), 3);
    EXPECT_EQ(d.CountOwnObjects(), 38);
    d.RemoveIndirectObject(nullptr);
}

TEST(PdfDocument, ReferencesLookInTheAlternativeDocument) {
    CPDFDocument a, b;
    PDFValuePtr inB = b.AddObject(NewInteger(&b, 7));
    auto reference = std::make_shared<CPDFRef>(&a, 1, 0);
    reference->SetSourceKey(b.GetSourceKey());
    EXPECT_EQ(reference->Resolve(&b), inB);
    EXPECT_FALSE(reference->IsChanged());
}

// Pages and their parent node refer to each other; the document still frees them.
TEST(PdfDocument, ObjectsReferringToEachOtherAreFreedWithTheDocument) {
    std::weak_ptr<CPDFObjectBase> pagesAlive, pageAlive;
    {
        CPDFDocument d;
        CPDFDictionary* pages = nullptr;
        CPDFDictionary* page = nullptr;
        PDFValuePtr pagesObject = d.AddObject(NewIndirectObjectWithDictionary(&d, &pages));
        PDFValuePtr pageObject = d.AddObject(NewIndirectObjectWithDictionary(&d, &page));
        PDFValuePtr kids = NewArray(&d);
        CastToArray(kids)->Add(NewReference(&d, pageObject->GetObjectNumber(), 0));
        pages->Set("/Kids", kids);
        page->SetReference("/Parent", pagesObject->GetObjectNumber(), 0);
        d.GetCatalogEntries()->SetReference("/Pages", pagesObject->GetObjectNumber(), 0);
        EXPECT_EQ(Dereference(CastToArray(kids)->GetAt(0)), pageObject);
        EXPECT_EQ(Dereference(page->Get("/Parent")), pagesObject);
        EXPECT_EQ(Dereference(d.GetCatalogEntries()->Get("/Pages")), pagesObject);
        pagesAlive = pagesObject;
        pageAlive = pageObject;
    }
    EXPECT_TRUE(pagesAlive.expired());
    EXPECT_TRUE(pageAlive.expired());
}
