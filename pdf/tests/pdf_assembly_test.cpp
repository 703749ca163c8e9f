// A whole document assembled from the values, the indirect objects and the
// cross-reference table, checked by outside PDF tools.

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "pdf/pdf_casts.h"
#include "pdf/pdf_containers.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_object.h"
#include "pdf/pdf_scalars.h"
#include "pdf/tests/pdf_test_support.h"
#include "platform/tests/outside_tools.h"

using namespace QORPDF;

namespace {

// Holds a path in the build directory and removes the file there when the scope ends, so a test
// that stops at a failed ASSERT leaves nothing behind either. Constructing it creates no file;
// WriteFile does that.
struct TempFile {
    std::string path;
    explicit TempFile(const char* name) : path(std::string(TINDRAVEL_BINARY_DIR) + "/" + name) {}
    ~TempFile() { std::remove(path.c_str()); }
};

// The reference is made from the object's numbers, so the object must have been through AddObject
// first: before that its number is 0 and the reference would read "0 0 R".
PDFValuePtr Ref(CPDFDocument& d, const PDFValuePtr& object) {
    return NewReference(&d, object->GetObjectNumber(), object->GetGenerationNumber());
}

// Builds a 200 x 100 point page with a blue rectangle at (20, 20) of 50 x 30 and
// a line of text, under a two-level page tree, with the document information.
std::string AssembleDocument() {
    CPDFDocument d;
    CPDFDictionary* catalog = nullptr;
    CPDFDictionary* root = nullptr;
    CPDFDictionary* node = nullptr;
    CPDFDictionary* page = nullptr;
    CPDFDictionary* font = nullptr;
    CPDFDictionary* contents = nullptr;
    // The order of these calls fixes the object numbers: catalog 1, root 2, node 3, page 4, font
    // 5, contents 6. The qpdf test asks for objects 4 and 6 by number, so an object added earlier
    // in this list breaks it.
    PDFValuePtr catalogObject = d.AddObject(NewIndirectObjectWithDictionary(&d, &catalog));
    PDFValuePtr rootObject = d.AddObject(NewIndirectObjectWithDictionary(&d, &root));
    PDFValuePtr nodeObject = d.AddObject(NewIndirectObjectWithDictionary(&d, &node));
    PDFValuePtr pageObject = d.AddObject(NewIndirectObjectWithDictionary(&d, &page));
    PDFValuePtr fontObject = d.AddObject(NewIndirectObjectWithDictionary(&d, &font));
    PDFValuePtr contentsObject = d.AddObject(NewIndirectObjectWithDictionary(&d, &contents));

    catalog->SetName("/Type", "/Catalog");
    catalog->Set("/Pages", Ref(d, rootObject));
    root->SetName("/Type", "/Pages");
    PDFValuePtr rootKids = NewArray(&d);
    CastToArray(rootKids)->Add(Ref(d, nodeObject));
    root->Set("/Kids", rootKids);
    // /Count is the number of pages below a node at any depth, not of its direct kids; with one
    // page in the tree it is 1 on both levels.
    root->SetInteger("/Count", 1);
    node->SetName("/Type", "/Pages");
    node->Set("/Parent", Ref(d, rootObject));
    PDFValuePtr nodeKids = NewArray(&d);
    CastToArray(nodeKids)->Add(Ref(d, pageObject));
    node->Set("/Kids", nodeKids);
    node->SetInteger("/Count", 1);

    page->SetName("/Type", "/Page");
    page->Set("/Parent", Ref(d, nodeObject));
    page->Set("/MediaBox", NewRealArray(&d, 0, 0, 200, 100));
    // The crop box differs from the media box on each side, which lets pdfinfo's page size show
    // which box was read. Its numbers also cover reals with one, two and three decimals.
    page->Set("/CropBox", NewRealArray(&d, 0.001, 0.5, 199.999, 99.75));
    PDFValuePtr fonts = NewDictionary(&d);
    CastToDictionary(fonts)->Set("/F 1", Ref(d, fontObject));  // a name that needs #20
    PDFValuePtr resources = NewDictionary(&d);
    CastToDictionary(resources)->Set("/Font", fonts);
    page->Set("/Resources", resources);
    page->Set("/Contents", Ref(d, contentsObject));

    font->SetName("/Type", "/Font");
    font->SetName("/Subtype", "/Type1");
    font->SetName("/BaseFont", "/Helvetica");
    // Parentheses, a backslash and a byte above 127 are the characters a string has to escape;
    // ToString below puts the escaped form into the content stream.
    PDFValuePtr text = NewString(&d, "Tindravel (values) \\ \xE9", false);
    // In /F#201 the escape is #20, a space, and the 1 belongs to the name: it reads "/F 1", the
    // key of the font in the resources. The two must stay equal or the text loses its font.
    std::string drawing = "0 0 1 rg 20 20 50 30 re f\nBT /F#201 10 Tf 80 60 Td " + text->ToString() + " Tj ET\n";
    CastToObject(contentsObject)->SetStream(BytesOf(drawing));

    CPDFInfoRecord& info = d.GetInfoRecord();
    info.SetTitle("Values (test) \\ done");
    info.SetAuthor("Tester");
    info.SetCreationDate("20240102030405");
    // The information object has to be added before the loop below, which writes what is numbered
    // by then, and before the trailer refers to it.
    PDFValuePtr infoObject = info.AddInfoObject();

    std::ostringstream out;
    out << "%PDF-" << info.GetVersion() << "\r\n%\xE2\xE3\xCF\xD3\r\n";
    CPDFCrt& crt = *d.GetCrossReferenceTable();
    // Number 0 is no object but the head of the free list, so the loop starts at 1. Each number up
    // to the next free one must have an object, since the result is used without a test.
    for (int32_t number = 1; number < crt.GetNextFreeObjectNumber(); ++number) {
        PDFValuePtr object = d.FindObjectWithKey(number, d.GetSourceKey());
        // The offset is taken before the object is written: a cross-reference entry points at the
        // first byte of "n g obj". The stream starts empty with the header, so its position is the
        // offset in the file.
        crt.SetEntryOffset(number, static_cast<int32_t>(out.tellp()));
        object->SetWriteOffset(static_cast<int32_t>(out.tellp()));
        object->Write(out);
    }
    crt.AddEntry(0, 65535, 0, 'f');
    // startxref needs the place where the table begins, so the position is kept before the table
    // is written.
    int32_t xref = static_cast<int32_t>(out.tellp());
    crt.Write(out);
    PDFValuePtr trailer = NewDictionary(&d);
    // /Size is one more than the highest object number, which is what the next free number gives.
    CastToDictionary(trailer)->SetInteger("/Size", crt.GetNextFreeObjectNumber());
    CastToDictionary(trailer)->Set("/Root", Ref(d, catalogObject));
    CastToDictionary(trailer)->Set("/Info", Ref(d, infoObject));
    out << "trailer\r\n" << trailer->ToString() << "\r\nstartxref\r\n" << xref << "\r\n%%EOF\r\n";
    return out.str();
}

// Binary mode keeps the line ends as they are, as a translated one would shift the offsets in the
// table. The stream closes on return, before a tool opens the file.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file << bytes;
}

}  // namespace

TEST(PdfAssembly, QpdfChecksTheDocument) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    TempFile file("pdf_assembly_check.pdf");
    WriteFile(file.path, AssembleDocument());
    // The shell adds qpdf's exit status to the report, where it can be checked as text along with
    // the messages from stderr.
    std::string report = OutputOf("qpdf --check '" + file.path + "' 2>&1; echo \"exit $?\"");
    EXPECT_NE(report.find("No syntax or stream encoding errors found"), std::string::npos) << report;
    EXPECT_EQ(report.find("WARNING"), std::string::npos) << report;
    EXPECT_NE(report.find("exit 0"), std::string::npos) << report;
    EXPECT_EQ(OutputOf("qpdf --show-npages '" + file.path + "'"), "1\n");
    // The text reaches the page with its escapes undone.
    std::string page = OutputOf("qpdf --show-object=6 --filtered-stream-data '" + file.path + "'");
    // The octal codes stand for the characters given to NewString: 050 and 051 the parentheses,
    // 134 the backslash, 351 the byte 0xE9.
    EXPECT_NE(page.find("(Tindravel \\050values\\051 \\134 \\351) Tj"), std::string::npos) << page;
    // Reals keep their digits.
    std::string pageObject = OutputOf("qpdf --show-object=4 '" + file.path + "'");
    // A real has at least two decimals and a third when it needs one: 0.5 becomes 0.50, 0.001
    // stays.
    EXPECT_NE(pageObject.find("/CropBox [ 0.001 0.50 199.999 99.75 ]"), std::string::npos) << pageObject;
}

TEST(PdfAssembly, PdfinfoReadsTheInformation) {
    if (!HaveTool("pdfinfo")) GTEST_SKIP() << "pdfinfo is not installed";
    TempFile file("pdf_assembly_info.pdf");
    WriteFile(file.path, AssembleDocument());
    std::string report = OutputOf("pdfinfo -isodates '" + file.path + "' 2>&1");
    EXPECT_NE(report.find("Title:           Values (test) \\ done\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Author:          Tester\n"), std::string::npos) << report;
    // AssembleDocument sets no creator and no version, so this line and the PDF version below
    // check what the information record holds by itself.
    EXPECT_NE(report.find("Creator:         QORImage Version 5.0\n"), std::string::npos) << report;
    EXPECT_NE(report.find("CreationDate:    2024-01-02T03:04:05"), std::string::npos) << report;
    EXPECT_NE(report.find("Pages:           1\n"), std::string::npos) << report;
    // The size is that of the crop box: 199.999 - 0.001 = 199.998 wide and 99.75 - 0.5 = 99.25
    // high.
    EXPECT_NE(report.find("Page size:       199.998 x 99.25 pts"), std::string::npos) << report;
    EXPECT_NE(report.find("PDF version:     1.4\n"), std::string::npos) << report;
}

// The rectangle lands where the content stream puts it.
TEST(PdfAssembly, PdftoppmRendersThePage) {
    if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
    TempFile file("pdf_assembly_render.pdf");
    WriteFile(file.path, AssembleDocument());
    // At 72 dots per inch a point is one pixel, so the 200 x 100 media box gives an image of that
    // size.
    std::string ppm = OutputOf("pdftoppm -r 72 -singlefile '" + file.path + "' 2>/dev/null");
    int width = 0, height = 0, maxValue = 0, consumed = 0;
    // %n stores how many characters the header took and does not count as a conversion, hence 3
    // and not 4.
    ASSERT_EQ(std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &maxValue, &consumed), 3) << ppm.substr(0, 20);
    ASSERT_EQ(width, 200);
    ASSERT_EQ(height, 100);
    // One whitespace byte separates the header from the pixels.
    size_t pixels = static_cast<size_t>(consumed) + 1;
    ASSERT_EQ(ppm.size(), pixels + 200u * 100u * 3u);
    auto rgb = [&](int x, int y) {
        // Rows follow each other from the top with three bytes a pixel: (45, 65) starts (65 * 200
        // + 45) * 3 = 39135 bytes into the pixels.
        size_t at = pixels + (static_cast<size_t>(y) * 200 + static_cast<size_t>(x)) * 3;
        return std::to_string(static_cast<unsigned char>(ppm[at])) + "," +
               std::to_string(static_cast<unsigned char>(ppm[at + 1])) + "," +
               std::to_string(static_cast<unsigned char>(ppm[at + 2]));
    };
    EXPECT_EQ(rgb(45, 65), "0,0,255");  // inside the rectangle (rows counted from the top)
    // The rectangle spans y 20 to 50 from the bottom, which is rows 50 to 79 from the top, and
    // columns 20 to 69. This point lies one pixel inside its top left corner.
    EXPECT_EQ(rgb(21, 51), "0,0,255");
    EXPECT_EQ(rgb(10, 10), "255,255,255");
    // Five pixels right of the rectangle's edge and still left of the text, which starts at x =
    // 80.
    EXPECT_EQ(rgb(75, 65), "255,255,255");
}
