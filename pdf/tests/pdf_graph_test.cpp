/*
 * Builds small PDF files in memory, parses them and checks what page import, cloning, reference
 * walks, page deletion and object transfer do to the object graph. Object bodies mostly go through
 * BuildPdf and ParsedPdf into a source document, then by ImportPage or Clone into a second one,
 * whose objects are counted or followed by reference. Copies are remembered in a transfer map that
 * lives outside the documents, so consecutive imports share objects until ClearTransferMap is
 * called. Tests therefore clear it after copying between documents, before they count.
 */
#include <memory>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pdf/pdf_casts.h"
#include "pdf/pdf_containers.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_object.h"
#include "pdf/pdf_parser.h"
#include "pdf/pdf_reference.h"
#include "pdf/pdf_scalars.h"
#include "pdf/pdf_transfer.h"
#include "pdf/tests/pdf_test_support.h"

using namespace QORPDF;

namespace {

// Three pages (objects 3, 4, 5) sharing the font object 6; page 1 also has a
// content stream (7).
std::vector<std::string> ThreePageBodies() {
    // A body's place in the list gives its object number, starting at 1, so inserting one shifts
    // the references in the others. /N marks the pages so that a test can tell which one it holds
    // after an import or a deletion.
    return {"<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
            "<< /Type /Page /Parent 2 0 R /N 1 /Resources << /Font << /F1 6 0 R >> >> /Contents 7 0 R >>",
            "<< /Type /Page /Parent 2 0 R /N 2 /Resources << /Font << /F1 6 0 R >> >> >>",
            "<< /Type /Page /Parent 2 0 R /N 3 >>",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Widths [0.001 2.5] >>",
            "<< /Length 3 >>\nstream\nBT \nendstream"};
}

CPDFDictionary* Dict(const PDFValuePtr& value) { return GetDictionaryOf(Dereference(value), true); }

// The document's own objects whose dictionary has the /Type.
int CountOfType(CPDFDocument& document, const char* type) {
    CPDFObjectMap found(100);
    // filter points into the object that holder owns, so holder has to stay in scope until the
    // loop ends. The holder is not added to the document, which keeps the filter out of its own
    // count.
    CPDFDictionary* filter = nullptr;
    PDFValuePtr holder = NewIndirectObjectWithDictionary(&document, &filter);
    filter->SetName("/Type", type);
    int count = 0;
    std::string own = document.GetSourceKey();
    for (const std::string& key : document.GetObjectKeys()) {
        PDFValuePtr value = document.FindByTransferKey(key);
        // A key belongs to the document when it ends with the source key: with a key of 10
        // characters and a source key of 6, the comparison starts at offset 4. The length test
        // comes first because the unsigned subtraction would wrap for a shorter key.
        if (!value || key.size() < own.size() || key.compare(key.size() - own.size(), own.size(), own) != 0) continue;
        CPDFDictionary* dictionary = GetDictionaryOf(value, false);
        // The filter holds nothing but /Type, so a dictionary with further entries still matches.
        // The null test passes over objects whose value is no dictionary.
        if (dictionary && dictionary->Matches(*filter)) ++count;
    }
    return count;
}

}  // namespace

TEST(PdfGraph, PagesImportedIntoANewDocumentShareTheirFontAndLeaveTheOthersBehind) {
    ParsedPdf source(BuildPdf(ThreePageBodies()));
    ASSERT_EQ(source.Parse(), "");
    CPDFDocument target;
    EXPECT_EQ(target.ImportPage(source.document.GetPage(0)), 0);
    EXPECT_EQ(target.ImportPage(source.document.GetPage(1)), 1);
    // Clearing comes after both imports: the second one has to find the font copied by the first,
    // or the count below would be 2.
    ClearTransferMap();

    EXPECT_EQ(CountOfType(target, "/Font"), 1);
    // Only the two pages were copied: /Parent is not followed into the source's tree.
    EXPECT_EQ(CountOfType(target, "/Page"), 2);
    EXPECT_EQ(CountOfType(target, "/Pages"), 0);
    CPDFDictionary* first = Dict(target.GetPageObject(0));
    CPDFDictionary* second = Dict(target.GetPageObject(1));
    EXPECT_FALSE(first->HasKey("/Parent"));
    PDFValuePtr font1 = Dereference(first->GetDictionary("/Resources", true)->GetDictionary("/Font", true)->Get("/F1"));
    PDFValuePtr font2 =
        Dereference(second->GetDictionary("/Resources", true)->GetDictionary("/Font", true)->Get("/F1"));
    // Compares pointers, so two equal copies of the font would fail here.
    EXPECT_EQ(font1, font2);
    EXPECT_EQ(font1->GetDocument(), &target);
    EXPECT_EQ(Dict(font1)->Get("/Widths")->ToString(), "[0.001 2.50]");  // reals keep their digits
    PDFValuePtr contents = Dereference(first->Get("/Contents"));
    EXPECT_EQ(TextOf(CastToObject(contents)->GetStream()), "BT ");
    // Copied references carry the copies' numbers.
    EXPECT_EQ(first->Get("/Contents")->ToString(), std::to_string(contents->GetObjectNumber()) + " 0 R");
    EXPECT_TRUE(target.GetPageObject(0)->IsChanged() || target.GetPageObject(0)->HasChanges());

    // Without the transfer map's memory a second import copies the font again.
    target.ImportPage(source.document.GetPage(0));
    ClearTransferMap();
    EXPECT_EQ(CountOfType(target, "/Font"), 2);
}

TEST(PdfGraph, CopiesWithinOneDocumentAddNoTransferEntry) {
    // An entry left by an earlier test could otherwise be taken for one made by this clone.
    ClearTransferMap();
    CPDFDocument d;
    PDFValuePtr object = d.AddObject(NewName(&d, "/X"));
    CPDFCopyMap copyMap(100);
    CPDFKeySet keys;
    PDFValuePtr copy = object->Clone(&d, &d, copyMap, keys, false);
    EXPECT_NE(copy, object);
    EXPECT_EQ(CastToObject(copy)->GetValue()->ToString(), "/X");
    EXPECT_FALSE(FindTransferEntry(object));

    // A reference to a free object copies as an empty indirect object.
    ParsedPdf source(BuildPdf({"<< /Type /Catalog /Missing 9 0 R >>"}));
    ASSERT_EQ(source.Parse(), "");
    CPDFDocument target;
    PDFValuePtr missing = CastToDictionary(source.document.GetRoot())->Get("/Missing");
    CPDFCopyMap map(100);
    PDFValuePtr copied = missing->Clone(&source.document, &target, map, keys, false);
    ClearTransferMap();
    EXPECT_EQ(CastToObject(Dereference(copied))->GetContentType(), qorPdfNoContent);
    EXPECT_EQ(Dereference(copied)->GetDocument(), &target);

    // MessageOf turns the exception into its text, so the comparison covers the exact spelling.
    // The first call fails on its null arguments, the second because its last argument is a bare
    // name and not an indirect object.
    EXPECT_EQ(MessageOf([] { CTransferObjectsMapEntry(nullptr, nullptr, nullptr, PDFValuePtr()); }), "Null Poiuter!");
    EXPECT_EQ(MessageOf([&] { CTransferObjectsMapEntry(&d, object.get(), &d, NewName(&d, "/N")); }),
              "potObject expected!");
}

TEST(PdfGraph, WalksMeetEveryObjectOnce) {
    ParsedPdf pdf(BuildPdf(ThreePageBodies()));
    ASSERT_EQ(pdf.Parse(), "");
    CPDFObjectMap objects(1000);
    CPDFKeySet visited;
    // The pages and their node refer to each other.
    pdf.document.GetPageObject(0)->CollectReferencedObjects(objects, visited);
    std::set<CPDFObjectBase*> distinct;
    for (const PDFValuePtr& value : objects.GetValues()) distinct.insert(value.get());
    EXPECT_EQ(distinct.size(), objects.GetValues().size());
    EXPECT_EQ(distinct.size(), 6u);  // the node, three pages, the font, the contents
    std::vector<CPDFDictionary*> fonts;
    CPDFKeySet seen;
    CPDFDictionary* filter = nullptr;
    PDFValuePtr holder = NewIndirectObjectWithDictionary(&pdf.document, &filter);
    filter->SetName("/Type", "/Font");
    // Starting from the catalog, the font can be reached through two pages; seen keeps the second
    // path from adding it again.
    pdf.document.GetRoot()->CollectDictionaries(*filter, fonts, seen);
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_EQ(fonts[0]->GetName("/BaseFont", false)->GetName(), "/Helvetica");
}

// A chain of objects as long as an outline's /Next chain: walking and copying it
// keeps the stack flat.
TEST(PdfGraph, LongReferenceChains) {
    constexpr int kLength = 30000;
    std::vector<std::string> bodies{"<< /Type /Catalog /First 2 0 R >>"};
    // Body i refers to object i + 1, so the last one, object 30000, names 30001, which the file
    // does not contain.
    for (int i = 2; i <= kLength; ++i) bodies.push_back("<< /Next " + std::to_string(i + 1) + " 0 R >>");
    ParsedPdf pdf(BuildPdf(bodies));
    ASSERT_EQ(pdf.Parse(), "");
    CPDFObjectMap objects(100000);
    CPDFKeySet visited;
    pdf.document.GetRoot()->CollectReferencedObjects(objects, visited);
    EXPECT_EQ(objects.GetCount(), kLength);  // objects 2 .. kLength and the missing kLength + 1

    CPDFDocument target;
    CPDFCopyMap copyMap(10000);
    CPDFKeySet keys;
    PDFValuePtr copy = pdf.document.GetRoot()->Clone(&pdf.document, &target, copyMap, keys, false);
    ClearTransferMap();
    // The root's copy is used directly as a dictionary and is not among the counted objects: 29999
    // links plus one empty object for the missing target give 30000.
    EXPECT_EQ(target.CountOwnObjects(), kLength);
    PDFValuePtr node = Dereference(CastToDictionary(copy)->Get("/First"));
    for (int i = 0; i < 5; ++i) node = Dereference(Dict(node)->Get("/Next"));
    EXPECT_EQ(node->GetDocument(), &target);
}

TEST(PdfGraph, ImportIntoAParsedDocumentLinksThePageIntoItsTree) {
    // Root kids: page P1, node B (page P2): a new page goes under B.
    std::vector<std::string> bodies{"<< /Type /Catalog /Pages 2 0 R >>",
                                    "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                                    "<< /Type /Page /Parent 2 0 R >>",
                                    "<< /Type /Pages /Kids [5 0 R] /Count 1 /Parent 2 0 R >>",
                                    "<< /Type /Page /Parent 4 0 R >>"};
    ParsedPdf target(BuildPdf(bodies));
    ASSERT_EQ(target.Parse(), "");
    ParsedPdf source(BuildPdf(ThreePageBodies()));
    ASSERT_EQ(source.Parse(), "");
    // The import follows the last kid of the root down to node B and appends there, so the page
    // gets index 2, after P1 and P2.
    EXPECT_EQ(target.document.ImportPage(source.document.GetPage(2)), 2);
    ClearTransferMap();
    CPDFDictionary* root = Dict(CastToDictionary(target.document.GetRoot())->Get("/Pages"));
    CPDFDictionary* nodeB = Dict(root->GetArray("/Kids", true)->GetAt(1));
    // /Count covers the pages of the whole subtree, so both levels go up by one: the root from 2
    // to 3, node B from 1 to 2.
    EXPECT_EQ(root->Get("/Count")->ToString(), "3");
    EXPECT_EQ(nodeB->Get("/Count")->ToString(), "2");
    ASSERT_EQ(nodeB->GetArray("/Kids", true)->GetCount(), 2);
    PDFValuePtr imported = target.document.GetPageObject(2);
    EXPECT_EQ(Dereference(nodeB->GetArray("/Kids", true)->GetAt(1)), imported);
    EXPECT_EQ(Dict(Dict(imported)->Get("/Parent")), nodeB);
    EXPECT_EQ(Dict(imported)->Get("/N")->ToString(), "3");

    // A node whose /Kids is empty takes the page itself (an empty document).
    ParsedPdf empty(BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}));
    ASSERT_EQ(empty.Parse(), "");
    EXPECT_EQ(empty.document.ImportPage(source.document.GetPage(0)), 0);
    ClearTransferMap();
    CPDFDictionary* emptyRoot = Dict(CastToDictionary(empty.document.GetRoot())->Get("/Pages"));
    EXPECT_EQ(emptyRoot->Get("/Count")->ToString(), "1");
    EXPECT_EQ(emptyRoot->GetArray("/Kids", true)->GetCount(), 1);

    CPDFDocument none;
    EXPECT_EQ(MessageOf([&] { none.ImportPage(PDFPagePtr()); }), "Null pointer provided for page");
    EXPECT_EQ(MessageOf([&] { none.GetPage(0); }), "Page does not exist!");
}

TEST(PdfGraph, ImportStopsAtANodeThatIsNoNode) {
    ParsedPdf target(BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                               "<< /Type /Page /Parent 2 0 R >>"}));
    ASSERT_EQ(target.Parse(), "");
    ParsedPdf source(BuildPdf(ThreePageBodies()));
    ASSERT_EQ(source.Parse(), "");
    // The root node's last kid becomes a node of another type after reading.
    CPDFDictionary* page = Dict(target.document.GetPageObject(0));
    // The page list was built while parsing, so the page still counts as one, but the import's
    // descent now meets a kid that is not a /Pages node.
    page->SetName("/Type", "/Thing");
    EXPECT_EQ(MessageOf([&] { target.document.ImportPage(source.document.GetPage(0)); }),
              "Node type is expected to be /Pages !");
    ClearTransferMap();
    EXPECT_EQ(target.document.GetPageCount(), 1);
    EXPECT_EQ(Dict(CastToDictionary(target.document.GetRoot())->Get("/Pages"))->Get("/Count")->ToString(), "1");
}

TEST(PdfGraph, DeletedPagesLeaveTheListAndTheTree) {
    ParsedPdf pdf(BuildPdf(ThreePageBodies()));
    ASSERT_EQ(pdf.Parse(), "");
    CPDFDocument& d = pdf.document;
    PDFValuePtr second = d.GetPageObject(1);
    // The number is read before the deletion; the lookup by number and key below then has to find
    // nothing.
    int32_t number = second->GetObjectNumber();
    d.DeletePageObjects(1);
    EXPECT_EQ(d.GetPageCount(), 2);
    EXPECT_EQ(Dict(d.GetPageObject(1))->Get("/N")->ToString(), "3");
    EXPECT_FALSE(d.FindObjectWithKey(number, d.GetSourceKey()));
    CPDFDictionary* root = Dict(CastToDictionary(d.GetRoot())->Get("/Pages"));
    EXPECT_EQ(root->Get("/Count")->ToString(), "2");
    EXPECT_EQ(root->GetArray("/Kids", true)->GetCount(), 2);
    // The shared font stays for the first page.
    EXPECT_TRUE(Dereference(Dict(d.GetPageObject(0))->GetDictionary("/Resources", true)->GetDictionary("/Font", true)->Get("/F1")));
    EXPECT_EQ(MessageOf([&] { d.DeletePageObjects(2); }), "Page does not exist!");
}

TEST(PdfGraph, DocumentOperations) {
    CPDFDocument d;
    EXPECT_EQ(d.GetFileStartXref(), -1);
    EXPECT_EQ(d.GetOption(), 1);
    EXPECT_FALSE(d.GetFileInfo());
    CPDFDictionary* node = nullptr;
    // Numbers are given in order of adding: the node becomes 1, a and b become 2 and 3, the link 4
    // and the transferred name 5. The expectations below rely on this order.
    PDFValuePtr nodeObject = d.AddObject(NewIndirectObjectWithDictionary(&d, &node));
    EXPECT_EQ(MessageOf([&] { d.PrependKidToPagesNode(nodeObject, nodeObject, 1); }),
              "Kids entry missing in Pages dictionary!");
    node->Set("/Kids", NewArray(&d));
    node->SetInteger("/Count", 0);
    PDFValuePtr a = d.AddObject(NewDictionary(&d));
    PDFValuePtr b = d.AddObject(NewDictionary(&d));
    EXPECT_EQ(d.AppendPagesToNode(nodeObject, {a, b}), 2);
    // The pages are put in front one after the other, a and then b, so b (3) ends up before a (2).
    EXPECT_EQ(node->Get("/Kids")->ToString(), "[3 0 R 2 0 R]");
    EXPECT_EQ(node->Get("/Count")->ToString(), "2");

    // The URI's two bytes beyond ASCII, C3 A9, come out percent-encoded as %C3%A9; the rectangle's
    // numbers are written with two decimals.
    d.AddUriLinkAnnotation(QOR::Platform::RECTD{1, 2, 3, 4}, "http://x/\xC3\xA9");
    PDFValuePtr link = d.FindObjectOf(4, &d);
    EXPECT_EQ(link->ToString(),
              "4 0 obj\r\n<<\r\n/Type/Annot\r\n/Subtype/Link\r\n/Rect [1.00 2.00 3.00 4.00]\r\n/Border [0 0 1]\r\n"
              "/C [1 1 1]\r\n/A <<\r\n/S/URI\r\n/URI (http://x/%C3%A9)>>>>endobj\r\n");

    // Transferring a value registers what it reaches and renumbers its references.
    CPDFDocument other;
    PDFValuePtr foreign = other.AddObject(NewName(&other, "/F"));
    PDFValuePtr array = NewArray(&d);
    // The reference means object 1 of the other document. d has an object 1 as well, but the
    // source key keeps the lookup from taking it, and so Resolve without a document fails.
    auto reference = std::make_shared<CPDFRef>(&d, 1, 0);
    reference->SetSourceKey(other.GetSourceKey());
    CastToArray(array)->Add(reference);
    EXPECT_EQ(MessageOf([&] { reference->Resolve(); }),
              "Referenced object not found in crt and there is no parser assigned to read the missing referenced "
              "object!");
    reference->Resolve(&other);
    // The reference already holds its target, so the transfer can take the object over as it is:
    // the last check finds the same pointer under number 5, not a copy.
    d.TransferObject(array);
    EXPECT_EQ(reference->GetObjectNumber(), 5);
    EXPECT_EQ(reference->GetSourceKey(), d.GetSourceKey());
    EXPECT_EQ(d.FindObjectOf(5, &d), foreign);

    std::ostringstream dump;
    d.Dump(dump);
    // Zero although two pages were appended above: AppendPagesToNode changes the node's /Kids and
    // /Count, not the document's page list.
    EXPECT_NE(dump.str().find("Number of pages : 0"), std::string::npos);
}
