// Deleting and duplicating pages of documents of every kind: a deletion leaves a
// document every save accepts, a whole save writes nothing of a deleted page, and
// a duplicate shows annotations of its own. Each checked against qpdf.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pdf/tests/pdf_factories.h"
#include "pdf/tests/pdf_file_fixtures.h"
#include "pdf/tests/pdf_picture_pages.h"
#include "pdf/tests/pdf_qpdf_views.h"

using namespace QOR;

namespace {

std::string Page(const std::string& rest) { return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] " + rest + " >>"; }

// A page with content, then a blank page (no /Contents), the last object.
std::string BlankLastFile() {
    return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
                     Page("/Contents 4 0 R"), StreamBody("0 0 1 rg 0 0 50 50 re f"), Page("")});
}

std::string OnePageFile() {
    return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     Page("/Contents 4 0 R"), StreamBody("0 0 1 rg 0 0 50 50 re f")});
}

CQORPtr<IQORPdfDocumentSp> PicturePage(Factories& f) { return PicturePages(f, {{6, 4}}); }

// Every later save succeeds after a deletion, and writes what qpdf reads as the
// pages left; no page left is a document of an empty page tree.
TEST(PdfPageEdits, ADeletionLeavesADocumentEverySaveAccepts) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    struct Case {
        const char* name;
        std::function<CQORPtr<IQORPdfDocumentSp>(Factories&, const ScratchFolder&)> edit;
        int pages;
    };
    auto loaded = [](Factories& f, const ScratchFolder& folder, const std::string& bytes) {
        return f.Load(folder.Write("in.pdf", bytes));
    };
    const Case cases[] = {
        {"a picture's page duplicated, the duplicate deleted",
         [](Factories& f, const ScratchFolder&) {
             CQORPtr<IQORPdfDocumentSp> document = PicturePage(f);
             document->AddPage(document->GetPage(0));
             document->DeletePage(1);
             return document;
         },
         1},
        {"a blank page duplicated, the duplicate deleted",
         [&](Factories& f, const ScratchFolder& folder) {
             CQORPtr<IQORPdfDocumentSp> document = loaded(f, folder, BlankLastFile());
             document->AddPage(document->GetPage(1));
             document->DeletePage(2);
             return document;
         },
         2},
        {"a blank page numbered last deleted",
         [&](Factories& f, const ScratchFolder& folder) {
             CQORPtr<IQORPdfDocumentSp> document = loaded(f, folder, BlankLastFile());
             document->DeletePage(1);
             return document;
         },
         1},
        {"the only page deleted",
         [&](Factories& f, const ScratchFolder& folder) {
             CQORPtr<IQORPdfDocumentSp> document = loaded(f, folder, OnePageFile());
             document->DeletePage(0);
             return document;
         },
         0},
        {"the only page of a picture deleted",
         [](Factories& f, const ScratchFolder&) {
             CQORPtr<IQORPdfDocumentSp> document = PicturePage(f);
             document->DeletePage(0);
             return document;
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        Factories f;
        CQORPtr<IQORPdfDocumentSp> document = c.edit(f, folder);
        for (const char* name : {"first.pdf", "second.pdf"}) {
            const std::string path = folder / name;
            EXPECT_EQ(MessageOf([&] { document->SaveToFile(path); }), "(no exception)");
            EXPECT_EQ(QpdfCheck(path), "");
            EXPECT_EQ(QpdfPages(path), c.pages);
            EXPECT_EQ(QpdfUnreachedObjects(path), 0);
            EXPECT_EQ(f.Load(path)->GetPageCount(), c.pages);
        }
        if (c.pages == 0) {
            const std::string pages = QpdfObject(folder / "second.pdf", std::to_string(NumberAfter(
                                                                            QpdfCatalog(folder / "second.pdf"), "/Pages ")));
            EXPECT_NE(pages.find("/Count 0"), std::string::npos) << pages;
            EXPECT_NE(pages.find("/Kids [ ]"), std::string::npos) << pages;
        }
    }
}

// ---- What a deleted page leaves ----

// Four pages. The first links to the second and has a field's widget; the
// second draws a form XObject and has a link of its own; an outline item names
// the third, whose widget is a field of its own; a named destination names the
// fourth. Each page's text names it.
std::string ReferredPagesFile() {
    auto text = [](const std::string& label) { return StreamBody("BT /F1 12 Tf 10 40 Td (" + label + ") Tj ET"); };
    return BuildPdf({"<< /Type /Catalog /Pages 2 0 R /Outlines 11 0 R /Names << /Dests << /Names [(four) [6 0 R "
                     "/Fit]] >> >> /AcroForm << /Fields [13 0 R 14 0 R] >> >>",
                     "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 /MediaBox [0 0 200 100] /Resources << "
                     "/Font << /F1 15 0 R >> >> >>",
                     "<< /Type /Page /Parent 2 0 R /Contents 7 0 R /Annots [16 0 R 13 0 R] >>",
                     "<< /Type /Page /Parent 2 0 R /Contents 8 0 R /Annots [17 0 R] /Resources << /Font << /F1 15 0 "
                     "R >> /XObject << /X 10 0 R >> >> >>",
                     "<< /Type /Page /Parent 2 0 R /Contents 9 0 R /Annots [14 0 R] >>",
                     "<< /Type /Page /Parent 2 0 R /Contents 18 0 R >>", text("KEPT-1"),
                     StreamBody("q /X Do Q BT /F1 12 Tf 10 40 Td (GONE-2) Tj ET"), text("GONE-3"),
                     "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length 21 >>\nstream\n"
                     "BT (GONE-FORM) Tj ET \nendstream",
                     "<< /Type /Outlines /First 12 0 R /Last 12 0 R /Count 1 >>",
                     "<< /Title (three) /Parent 11 0 R /Dest [5 0 R /Fit] >>",
                     "<< /Type /Annot /Subtype /Widget /FT /Tx /T (one) /Rect [0 0 20 10] /P 3 0 R >>",
                     "<< /Type /Annot /Subtype /Widget /FT /Tx /T (three) /Rect [0 0 20 10] /P 5 0 R /AP << /N 19 0 "
                     "R >> >>",
                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                     "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [4 0 R /XYZ 0 0 0] >>",
                     "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /URI /URI (GONE-LINK) >> >>",
                     text("GONE-4"),
                     "<< /Type /XObject /Subtype /Form /BBox [0 0 20 10] /Length 24 >>\nstream\n"
                     "BT (GONE-WIDGET) Tj ET \nendstream"});
}

// A whole save writes nothing of the pages deleted, whatever referred to them;
// what referred to them leads to null, and a field whose widget went leaves the form.
TEST(PdfPageEdits, ASaveWritesNothingOfTheDeletedPages) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    struct Case {
        const char* name;
        std::function<void(Factories&, IQORPdfDocumentSp*, const ScratchFolder&)> edit;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"pages referred to deleted",
         [](Factories&, IQORPdfDocumentSp* document, const ScratchFolder&) {
             for (int i = 0; i < 3; ++i) document->DeletePage(1);
         },
         {"one@1"}},
        {"pages merged in deleted again",
         [](Factories& f, IQORPdfDocumentSp* document, const ScratchFolder& folder) {
             for (int i = 0; i < 3; ++i) document->DeletePage(1);
             document->AddPagesFromDocument(f.Load(folder.Write("more.pdf", ReferredPagesFile()))->GetObject().Get());
             for (int i = 0; i < 4; ++i) document->DeletePage(1);
         },
         {"one@1"}},
        {"a page duplicated, the original deleted",
         [](Factories&, IQORPdfDocumentSp* document, const ScratchFolder&) {
             document->AddPage(document->GetPage(2));
             for (int i = 0; i < 3; ++i) document->DeletePage(1);
         },
         {"one@1", "three+1@2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        Factories f;
        CQORPtr<IQORPdfDocumentSp> document = f.Load(folder.Write("in.pdf", ReferredPagesFile()));
        c.edit(f, document, folder);
        const std::string path = folder / "out.pdf";
        document->SaveToFile(path);
        EXPECT_EQ(QpdfCheck(path), "");
        const std::string bytes = ScratchFolder::Read(path);
        EXPECT_NE(bytes.find("KEPT-1"), std::string::npos);
        EXPECT_EQ(bytes.find("GONE-2"), std::string::npos);
        EXPECT_EQ(bytes.find("GONE-4"), std::string::npos);
        EXPECT_EQ(bytes.find("GONE-LINK"), std::string::npos);
        EXPECT_EQ(bytes.find("GONE-FORM"), std::string::npos);
        EXPECT_EQ(CountOf(bytes, "GONE-3") + CountOf(bytes, "GONE-WIDGET"), c.fields.size() == 2 ? 2 : 0);
        EXPECT_EQ(QpdfUnreachedObjects(path), 0);
        EXPECT_EQ(QpdfFormFields(path), c.fields);
        // What named a deleted page names nothing: the link, the outline item and
        // the named destination.
        EXPECT_EQ(CountOf(bytes, "/Dest null"), 2);
        EXPECT_EQ(CountOf(bytes, "[null /Fit]"), 1);
    }
}

// ---- A duplicate's annotations ----

// A page with a field that is its widget, a field whose kid is a widget, and a
// link to the second page, which is blank.
std::string FormFile() {
    return BuildPdf({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R] >> >>",
                     "<< /Type /Pages /Kids [3 0 R 9 0 R] /Count 2 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << >> /Annots "
                     "[5 0 R 7 0 R 8 0 R] >>",
                     StreamBody("0 0 1 rg 0 0 50 50 re f"),
                     "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [0 0 50 20] /P 3 0 R >>",
                     "<< /FT /Tx /T (parent) /Kids [7 0 R] >>",
                     "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [0 30 50 50] /P 3 0 R >>",
                     "<< /Type /Annot /Subtype /Link /Rect [0 60 50 80] /Dest [9 0 R /XYZ 0 0 0] >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"});
}

// A page duplicated within its document shows annotations of its own (each
// naming it), its widgets' fields renamed as qpdf renames a repeated page's;
// contents and resources stay shared. Deleting the duplicate takes them away again.
TEST(PdfPageEdits, ADuplicateHasAnnotationsOfItsOwn) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    ScratchFolder folder;
    Factories f;
    const std::string source = folder.Write("form.pdf", FormFile());
    CQORPtr<IQORPdfDocumentSp> document = f.Load(source);
    document->AddPage(document->GetPage(0));
    document->AddPage(document->GetPage(0));
    const std::string path = folder / "out.pdf";
    document->SaveToFile(path);
    EXPECT_EQ(QpdfCheck(path), "");
    EXPECT_EQ(QpdfUnreachedObjects(path), 0);
    const std::string theirs = folder / "qpdf.pdf";
    OutputOf("qpdf --empty --pages " + ShellQuoted(source) + " 1,2,1,1 -- " + ShellQuoted(theirs));
    EXPECT_EQ(QpdfFormFields(path), QpdfFormFields(theirs));
    EXPECT_EQ(QpdfFormFields(path), (std::vector<std::string>{"name+1@3", "name+2@4", "name@1", "parent+1@3",
                                                              "parent+2@4", "parent@1"}));
    EXPECT_EQ(PageFingerprints(path), PageFingerprints(theirs));

    const Json root = QpdfJson(path, "--json-key=pages --json-key=qpdf");
    const std::vector<std::vector<std::string>> annotations = QpdfPageAnnotations(path);
    ASSERT_EQ(annotations.size(), 4u);
    std::vector<std::string> seen;
    for (int page : {0, 2, 3}) {
        SCOPED_TRACE(page);
        ASSERT_EQ(annotations[page].size(), 3u);
        const Json* pageEntry = &root.Member("pages")->elements[page];
        for (const std::string& annotation : annotations[page]) {
            EXPECT_EQ(std::count(seen.begin(), seen.end(), annotation), 0) << annotation;
            seen.push_back(annotation);
            const Json* value = root.Member("qpdf")->elements[1].Member("obj:" + annotation)->Member("value");
            if (const Json* named = value->Member("/P")) {
                EXPECT_EQ(named->text, pageEntry->Member("object")->text);
            }
        }
        EXPECT_EQ(pageEntry->Member("contents")->elements[0].text,
                  root.Member("pages")->elements[0].Member("contents")->elements[0].text);
    }

    // The duplicates deleted: the fields they brought go with them.
    document->DeletePage(3);
    document->DeletePage(2);
    document->SaveToFile(path);
    EXPECT_EQ(QpdfCheck(path), "");
    EXPECT_EQ(QpdfUnreachedObjects(path), 0);
    EXPECT_EQ(QpdfFormFields(path), (std::vector<std::string>{"name@1", "parent@1"}));
}

}  // namespace
