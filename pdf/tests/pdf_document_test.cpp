/*
 * Exercises the document's object map from three sides: how added values get numbers and keys, how
 * references find objects by number and source key, and whether objects that refer to each other
 * are released with their document. The early tests build objects in memory and compare numbers,
 * counts and lookups after each step, so the order of calls decides the expected values. The last
 * two watch objects through weak pointers that outlive the document, one on a graph built by hand
 * and one on parsed files.
 */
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
    // The starting values 0 and -1 differ from the expected 1 and 0, so an output left unwritten
    // fails the checks.
    d.GetNextFreeObject(&number, &generation);
    EXPECT_EQ(number, 1);
    EXPECT_EQ(generation, 0);
    EXPECT_FALSE(d.IsUpdateable());

    PDFValuePtr dictionary = NewDictionary(&d);
    // A bare dictionary comes back inside a new indirect object: the wrapper holds the number, the
    // dictionary is its value and points back to it as parent.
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
    // Both refused calls used up no number: 1 and 2 are taken, so 3 is next.
    EXPECT_EQ(d.GetNextFreeObjectNumber(), 3);
}

// An object read under another source key keeps that key as an alias; only the
// new key is the document's own.
TEST(PdfDocument, FormerKeysStayAsAliases) {
    CPDFDocument d;
    // Integer i becomes object i + 1, so numbers 1 to 40 are taken and the next object added gets
    // 41.
    for (int i = 0; i < 40; ++i) d.AddObject(NewInteger(&d, i));
    auto read = std::make_shared<CPDFObject>(&d, NewName(&d, "/X"));
    read->SetObjectNumber(12);
    read->SetSourceKey("/data/file.pdf");
    d.AddObject(read);
    EXPECT_EQ(read->GetObjectNumber(), 41);
    EXPECT_EQ(read->GetSourceKey(), d.GetSourceKey());
    // Number 12 alone is ambiguous, since the document has its own object 12 (the integer 11); the
    // source key tells the two apart.
    EXPECT_EQ(d.FindObjectWithKey(12, "/data/file.pdf"), read);
    EXPECT_EQ(d.FindObjectWithKey(41, d.GetSourceKey()), read);
    EXPECT_EQ(d.CountOwnObjects(), 41);
    // 41 own keys plus the alias 12 under the file's key.
    EXPECT_EQ(d.GetObjectKeys().size(), 42u);

    // A reference still carrying the file's number and key finds the object.
    auto reference = std::make_shared<CPDFRef>(&d, 12, 0);
    reference->SetSourceKey("/data/file.pdf");
    EXPECT_EQ(reference->Resolve(), read);
    // The text shows the target's present number, 41, not the 12 the reference was made with.
    EXPECT_EQ(reference->ToString(), "41 0 R");

    d.RemoveObject(41);
    d.RemoveObject(99);  // absent: nothing
    EXPECT_EQ(d.FindObjectWithKey(41, d.GetSourceKey()), PDFValuePtr());
    EXPECT_EQ(d.CountOwnObjects(), 40);
    std::vector<PDFValuePtr> values{d.FindObjectOf(1, &d), NewInteger(&d, 2), d.FindObjectOf(2, &d)};
    // The middle value was never added, yet the result counts all three entries; only two objects
    // leave the map, so 40 becomes 38.
    EXPECT_EQ(d.RemoveObjects(values), 3);
    EXPECT_EQ(d.CountOwnObjects(), 38);
    d.RemoveIndirectObject(nullptr);
}

TEST(PdfDocument, ReferencesLookInTheAlternativeDocument) {
    CPDFDocument a, b;
    PDFValuePtr inB = b.AddObject(NewInteger(&b, 7));
    auto reference = std::make_shared<CPDFRef>(&a, 1, 0);
    reference->SetSourceKey(b.GetSourceKey());
    // Document a holds no objects, so the match can come only from b, where the integer is object
    // 1.
    EXPECT_EQ(reference->Resolve(&b), inB);
    EXPECT_FALSE(reference->IsChanged());
}

// Pages and their parent node refer to each other; the document still frees them.
TEST(PdfDocument, ObjectsReferringToEachOtherAreFreedWithTheDocument) {
    // Declared outside the block to outlive the document; being weak, they don't keep the objects
    // alive themselves.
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
        // All three links are followed before the block ends, so the release is checked on
        // references already resolved, not just on stored numbers.
        EXPECT_EQ(Dereference(CastToArray(kids)->GetAt(0)), pageObject);
        EXPECT_EQ(Dereference(page->Get("/Parent")), pagesObject);
        EXPECT_EQ(Dereference(d.GetCatalogEntries()->Get("/Pages")), pagesObject);
        pagesAlive = pagesObject;
        pageAlive = pageObject;
    }
    EXPECT_TRUE(pagesAlive.expired());
    EXPECT_TRUE(pageAlive.expired());
}

// Catalogs and page trees that lead back to themselves: every object read is freed
// with the document, whether the load fails, succeeds or is saved.
TEST(PdfDocument, SelfReferringCatalogsAreFreedWithTheDocument) {
    // Objects are numbered by their place in the list, so this text fits only as the second body
    // and the next only as the third.
    const std::string pages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>";
    const struct {
        const char* what;
        std::vector<std::string> bodies;
        bool loads;
    } cases[] = {
        {"catalog as its own page tree", {"<< /Type /Catalog /Pages 1 0 R >>"}, false},
        {"catalog naming itself", {"<< /Type /Catalog /Pages 2 0 R /Root 1 0 R /Self [1 0 R] >>", pages, page}, true},
        {"catalog object that is a reference to itself", {"1 0 R"}, false},
        {"page tree as its own kid", {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [2 0 R] /Count 1 >>"},
         true},
        {"page whose parent is the catalog",
         {"<< /Type /Catalog /Pages 2 0 R /Self 1 0 R >>", pages, "<< /Type /Page /Parent 1 0 R >>"}, true},
    };
    for (const auto& c : cases) {
        std::vector<std::weak_ptr<CPDFObjectBase>> alive;
        {
            auto pdf = std::make_unique<ParsedPdf>(BuildPdf(c.bodies));
            // The result is an error message, empty on success, which is what the loads flag is
            // compared with.
            const std::string message = pdf->Parse();
            EXPECT_EQ(message.empty(), c.loads) << c.what << ": " << message;
            // What was read, and what the save wrote in its place.
            for (const PDFValuePtr& value : pdf->document.GetObjectMap().GetValues()) alive.push_back(value);
            if (c.loads) {
                std::ostringstream saved;
                EXPECT_NO_THROW(pdf->document.Write(saved)) << c.what;
            }
            for (const PDFValuePtr& value : pdf->document.GetObjectMap().GetValues()) alive.push_back(value);
            // The root is watched separately from the map's values, and is skipped when a load
            // left none.
            if (pdf->document.GetRoot()) alive.push_back(pdf->document.GetRoot());
        }
        for (const auto& value : alive) EXPECT_TRUE(value.expired()) << c.what;
    }
}
