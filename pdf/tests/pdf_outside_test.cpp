// Files made by other writers (qpdf and its rewriting modes, Ghostscript, Cairo,
// img2pdf): page counts as qpdf counts them, object trees walked without
// repeats, incremental updates read in their latest state, cross-reference
// streams and object streams read.

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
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
#include "pdf/tests/pdf_test_support.h"
#include "platform/tests/outside_tools.h"
#include "platform/tests/scratch_folder.h"

using namespace QORPDF;

namespace {

// Single quotes make the shell take the path as one word, even with blanks in it.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// If qpdf fails or prints no number, atoi gives 0, so the trouble shows up as a wrong page count
// in the caller.
int QpdfPageCount(const std::string& path) {
    return std::atoi(OutputOf("qpdf --show-npages " + Quoted(path) + " 2>/dev/null").c_str());
}

// The indirect objects qpdf finds in the file.
int QpdfObjectCount(const std::string& path) {
    // Object keys in the JSON look like "obj:7 0 R". grep -o puts each match on a line of its own,
    // sort -u drops repeats, and wc counts what is left.
    return std::atoi(OutputOf("qpdf --json=2 --json-key=qpdf " + Quoted(path) +
                              " 2>/dev/null | grep -o '\"obj:[0-9]* [0-9]* R\"' | sort -u | wc -l")
                         .c_str());
}

// Opens and parses a file in one step. The source is declared before the document because members
// are destroyed in reverse order: the document was given a pointer to it and has to go first.
struct FilePdf {
    QOR::CDataSource source;
    CPDFDocument document;
    std::string message;

    explicit FilePdf(const std::string& path) {
        source.OpenFile(path.c_str());
        document.SetDataSource(&source);
        // The exception is caught here and kept as text, so a test can report why a file was not
        // read.
        message = MessageOf([&] { document.Parse(); });
    }
    // Compares with the text MessageOf returns when nothing was thrown.
    bool Parsed() const { return message == "(no exception)"; }
};

// Every object reachable from the trailer, each met once; the page contents read.
int WalkEverything(CPDFDocument& document) {
    // The walk starts at the trailer, so only what the trailer leads to, directly or through other
    // objects, is counted.
    CPDFObjectMap objects(10000);
    CPDFKeySet visited;
    document.GetFileTrailer()->CollectReferencedObjects(objects, visited);
    // Compared by address, not by key, so one object listed under two keys is noticed too.
    std::set<const CPDFObjectBase*> distinct;
    for (const PDFValuePtr& value : objects.GetValues()) {
        EXPECT_EQ(value->GetTypeId(), qorPdfObject);
        EXPECT_TRUE(distinct.insert(value.get()).second) << "object met twice";
    }
    for (int i = 0; i < document.GetPageCount(); ++i) {
        CPDFDictionary* page = GetDictionaryOf(document.GetPageObject(i), true);
        // Each page the document counts must also have been met on the walk from the trailer.
        EXPECT_TRUE(objects.IndexOf(document.GetPageObject(i)->GetTransferKey()) >= 0);
        // A page without /Contents is valid and simply has no streams to check.
        if (!page->HasKey("/Contents")) continue;
        std::vector<PDFValuePtr> streams;
        CollectReferences(page->Get("/Contents"), streams);
        // When the entry itself yields no references, the value it leads to is searched instead.
        if (streams.empty()) CollectReferences(Dereference(page->Get("/Contents")), streams);
        for (const PDFValuePtr& reference : streams) {
            auto* stream = CastToObject(Dereference(reference));
            EXPECT_TRUE(stream->HasStream());
            EXPECT_GT(stream->GetStreamSize(), 0);
        }
    }
    return static_cast<int>(distinct.size());
}

// Checks a file another writer made against qpdf; returns whether it was read.
bool CheckAgainstQpdf(const std::string& path, bool allObjectsReachable) {
    std::string bytes = ScratchFolder::Read(path);
    FilePdf pdf(path);
    EXPECT_TRUE(pdf.Parsed()) << path << ": " << pdf.message;
    // The failure is already reported; the page count and the walk below need a parsed document.
    if (!pdf.Parsed()) return false;
    // The page count is compared in both modes; allObjectsReachable only decides how strictly the
    // objects are counted.
    EXPECT_EQ(pdf.document.GetPageCount(), QpdfPageCount(path)) << path;
    int walked = WalkEverything(pdf.document);
    if (allObjectsReachable) {
        // Nothing refers to a linearized file's linearization dictionary and hint
        // stream, nor to cross-reference and object streams (the newest
        // cross-reference stream's dictionary is the trailer, listed once more).
        int unreferenced = bytes.find("/Linearized") != std::string::npos ? 2 : 0;
        const std::string objects = OutputOf("qpdf --json=2 --json-key=qpdf " + Quoted(path) + " 2>/dev/null");
        // Counts plain text matches in the JSON, so the searched text must have the quotes and the
        // blank after the colon just as qpdf prints them.
        auto count = [&](const std::string& text) {
            int n = 0;
            for (size_t at = objects.find(text); at != std::string::npos; at = objects.find(text, at + 1)) ++n;
            return n;
        };
        // The max keeps a file without cross-reference streams at 0 instead of -1. A linearized
        // file with one object stream and two cross-reference streams gives 2 + 1 + 1 = 4 objects
        // that the walk cannot meet.
        unreferenced += count("\"/Type\": \"/ObjStm\"") + std::max(0, count("\"/Type\": \"/XRef\"") - 1);
        EXPECT_EQ(walked, QpdfObjectCount(path) - unreferenced) << path;
    } else {
        // Other writers may leave objects that nothing refers to, so qpdf's count is only an upper
        // limit here.
        EXPECT_LE(walked, QpdfObjectCount(path)) << path;
    }
    return true;
}

// Objects are numbered in list order: catalog 1, page tree 2, pages 3 to 5, font 6, content 7. All
// three pages share the content and two share the font, so a walk that repeats objects would be
// caught. /Info is a direct dictionary in the trailer and adds no object.
std::string ThreePageFile() {
    return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                     "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /Font << /F1 6 0 R >> >> "
                     "/Contents 7 0 R >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /Font << /F1 6 0 R >> >> "
                     "/Contents 7 0 R >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 7 0 R >>",
                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                     "<< /Length 33 >>\nstream\nBT /F1 12 Tf 10 10 Td (Hi) Tj ET\nendstream"},
                    "/Info << /Title (three) >>");
}

}  // namespace

TEST(PdfOutside, QpdfRewritingModes) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    ScratchFolder folder;
    std::string base = folder.Write("base.pdf", ThreePageFile());
    // Makes sure qpdf itself accepts the base file before any result is judged by it.
    ASSERT_EQ(QpdfPageCount(base), 3);
    CheckAgainstQpdf(base, true);
    struct Mode {
        const char* name;
        const char* options;
    } modes[] = {
        {"plain", "--object-streams=disable"},
        {"qdf", "--qdf --object-streams=disable"},
        {"linearized", "--linearize --object-streams=disable"},
        {"newline", "--object-streams=disable --newline-before-endstream"},
        {"streams", "--object-streams=generate"},
        {"linearized-streams", "--linearize --object-streams=generate"},
    };
    int read = 0;
    for (const Mode& mode : modes) {
        std::string out = folder / (std::string(mode.name) + ".pdf");
        // The options stay unquoted so that the shell splits them into separate arguments. qpdf
        // also exits with a non-zero status for mere warnings, which stops the test here.
        ASSERT_EQ(std::system(("qpdf " + std::string(mode.options) + " " + Quoted(base) + " " + Quoted(out)).c_str()), 0)
            << mode.name;
        read += CheckAgainstQpdf(out, true) ? 1 : 0;
    }
    // One for each mode in the table; a mode added there has to raise this number as well.
    EXPECT_EQ(read, 6);
}

TEST(PdfOutside, IncrementalUpdateOfAQpdfFile) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    ScratchFolder folder;
    std::string base = folder.Write("base.pdf", ThreePageFile());
    // The update is appended to qpdf's own output, whose object numbers may differ from those in
    // ThreePageFile; that is why the page and the root are looked up below.
    std::string plain = folder / "plain.pdf";
    ASSERT_EQ(std::system(("qpdf --object-streams=disable " + Quoted(base) + " " + Quoted(plain)).c_str()), 0);
    // The first page's object, and its dictionary as qpdf prints it.
    std::string pages = OutputOf("qpdf --show-pages " + Quoted(plain));
    // The first line reads like "page 1: 3 0 R"; atoi skips the blank after the colon and stops at
    // the next one, giving 3.
    int page = std::atoi(pages.substr(pages.find(':') + 1).c_str());
    ASSERT_GT(page, 0);
    std::string dictionary = OutputOf("qpdf --show-object=" + std::to_string(page) + " " + Quoted(plain));
    // The last ">>" closes the page dictionary itself, since nested ones close earlier. Cutting
    // there and closing again adds /Rotate and keeps the other entries.
    dictionary = dictionary.substr(0, dictionary.rfind(">>")) + " /Rotate 90 >>";
    std::string trailer = OutputOf("qpdf --show-object=trailer " + Quoted(plain));
    // Skips the five characters of "/Root" and the blank, then keeps everything up to the first R,
    // for example "1 0 R".
    std::string root = trailer.substr(trailer.find("/Root") + 6);
    root = root.substr(0, root.find('R') + 1);
    std::string updated = folder.Write(
        "updated.pdf", AppendUpdate(ScratchFolder::Read(plain), {{page, dictionary}}, "", root));
    // qpdf must see the new entry and find the file sound first, so that a failure further down
    // points to the parser under test.
    ASSERT_NE(OutputOf("qpdf --show-object=" + std::to_string(page) + " " + Quoted(updated)).find("/Rotate 90"),
              std::string::npos);
    ASSERT_EQ(std::system(("qpdf --check " + Quoted(updated) + " >/dev/null 2>&1").c_str()), 0);

    FilePdf pdf(updated);
    ASSERT_TRUE(pdf.Parsed()) << pdf.message;
    EXPECT_EQ(pdf.document.GetPageCount(), QpdfPageCount(updated));
    EXPECT_EQ(GetDictionaryOf(pdf.document.GetPageObject(0), true)->Get("/Rotate")->ToString(), "90");
    // Only the first page's object was replaced, so the second must not show the entry.
    EXPECT_EQ(GetDictionaryOf(pdf.document.GetPageObject(1), true)->HasKey("/Rotate"), false);
    WalkEverything(pdf.document);
}

TEST(PdfOutside, GhostscriptFiles) {
    if (!HaveTool("ps2pdf") || !HaveTool("qpdf")) GTEST_SKIP() << "ps2pdf or qpdf is not installed";
    ScratchFolder folder;
    std::string ps = folder.Write("pages.ps",
                                  "%!PS\n/Helvetica findfont 20 scalefont setfont\n"
                                  "72 72 moveto (One) show showpage\n"
                                  "72 72 moveto (Two) show 10 10 100 100 rectfill showpage\n"
                                  "72 72 moveto (Three) show showpage\n");
    std::string out = folder / "pages.pdf";
    ASSERT_EQ(std::system(("ps2pdf " + Quoted(ps) + " " + Quoted(out) + " >/dev/null 2>&1").c_str()), 0);
    ASSERT_EQ(QpdfPageCount(out), 3);
    // With false, objects that Ghostscript writes but nothing refers to do not fail the test.
    EXPECT_TRUE(CheckAgainstQpdf(out, false));
    // Ghostscript's own xref-stream form, when it can write one.
    std::string compressed = folder / "compressed.pdf";
    // A run that fails is passed over silently, because not every Ghostscript can write this form.
    if (std::system(("ps2pdf -dCompatibilityLevel=1.5 -dWriteXRefStm=true -dWriteObjStms=true " + Quoted(ps) + " " +
                     Quoted(compressed) + " >/dev/null 2>&1")
                        .c_str()) == 0) {
        EXPECT_TRUE(CheckAgainstQpdf(compressed, false));
    }
}

TEST(PdfOutside, CairoFiles) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    ScratchFolder folder;
    std::string out = folder / "cairo.pdf";
    cairo_surface_t* surface = cairo_pdf_surface_create(out.c_str(), 200, 100);
    cairo_t* cr = cairo_create(surface);
    for (int page = 0; page < 4; ++page) {
        // Colour, and below it the width, depend on the page number, so no two pages have the same
        // content; red stays within 0 to 0.6.
        cairo_set_source_rgb(cr, 0.2 * page, 0.5, 0.7);
        cairo_rectangle(cr, 10, 10, 50 + 10 * page, 40);
        cairo_fill(cr);
        // Paths only: text would load fonts through fontconfig, which keeps its
        // caches for the life of the process.
        cairo_move_to(cr, 20, 80);
        cairo_curve_to(cr, 40, 60, 80, 95, 120, 70);
        cairo_stroke(cr);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    // Finishing the surface completes the PDF on disk, so it has to come before qpdf and the
    // parser open the file.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    ASSERT_EQ(QpdfPageCount(out), 4);
    EXPECT_TRUE(CheckAgainstQpdf(out, false));
}

TEST(PdfOutside, Img2pdfFiles) {
    if (!HaveTool("img2pdf") || !HaveTool("convert") || !HaveTool("qpdf")) {
        GTEST_SKIP() << "img2pdf, ImageMagick or qpdf is not installed";
    }
    ScratchFolder folder;
    std::string a = folder / "a.png", b = folder / "b.jpg", out = folder / "images.pdf";
    // The commands are joined by &&, so status 0 means that both images were made and img2pdf
    // succeeded. Two images of different kind and shape, a PNG and a JPEG, give the two pages
    // expected below.
    ASSERT_EQ(std::system(("convert -size 30x20 xc:red " + Quoted(a) + " && convert -size 20x30 gradient: " +
                           Quoted(b) + " && img2pdf " + Quoted(a) + " " + Quoted(b) + " -o " + Quoted(out) +
                           " >/dev/null 2>&1")
                              .c_str()),
              0);
    ASSERT_EQ(QpdfPageCount(out), 2);
    CheckAgainstQpdf(out, true);
}
