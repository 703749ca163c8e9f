// Writing whole documents: the byte layout, round trips of parsed files checked
// by qpdf and rendered by pdftoppm, and failed writes that keep the target.

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pdf/pdf_casts.h"
#include "pdf/pdf_containers.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_object.h"
#include "pdf/pdf_reference.h"
#include "pdf/pdf_scalars.h"
#include "pdf/pdf_update.h"
#include "pdf/tests/pdf_file_fixtures.h"
#include "pdf/tests/pdf_qpdf_views.h"
#include "pdf/tests/pdf_test_support.h"
#include "platform/tests/outside_tools.h"
#include "platform/tests/scratch_folder.h"

using namespace QORPDF;

TEST(PdfWriter, EmptyDocumentLayout) {
    CPDFDocument d;
    std::ostringstream out;
    d.Write(out);
    std::string bytes = out.str();
    EXPECT_EQ(bytes.rfind("%PDF-1.4\r\n\r\n", 0), 0u);
    EXPECT_NE(bytes.find("/Type/Pages\r\n/Kids []\r\n/Count 0>>"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("xref\r\n0 4\r\n0000000000 65535 f\r\n"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("trailer\r\n<<\r\n/Size 4\r\n/Info 3 0 R\r\n/Root 2 0 R>>startxref\r\n"),
              std::string::npos)
        << bytes;
    std::string tail = bytes.substr(bytes.rfind("startxref\r\n") + 11);
    size_t xref = std::stoul(tail);
    EXPECT_EQ(bytes.compare(xref, 4, "xref"), 0);
    EXPECT_EQ(tail, std::to_string(xref) + "\r\n%%EOF\r\n");
    // Every object's entry gives its offset.
    for (int n = 1; n <= 3; ++n) {
        char entry[32];
        size_t at = bytes.find(std::to_string(n) + " 0 obj\r\n");
        std::snprintf(entry, sizeof entry, "%010zu 00000 n\r\n", at);
        EXPECT_NE(bytes.find(entry), std::string::npos) << n;
    }
}

// A page without object counts, but has no kid.
TEST(PdfWriter, EmptyPageHolderIsCountedOnly) {
    CPDFDocument d;
    d.AppendPage();
    std::ostringstream out;
    d.Write(out);
    EXPECT_NE(out.str().find("/Kids []\r\n/Count 1>>"), std::string::npos) << out.str();
}

// Writing twice drops the first page tree and catalog; /Size follows the highest number.
TEST(PdfWriter, SecondWriteBuildsNewStructure) {
    CPDFDocument d;
    d.GetCatalogEntries()->SetName("/OCProperties", "/X");
    std::ostringstream first, second;
    d.Write(first);
    d.Write(second);
    std::string bytes = second.str();
    EXPECT_EQ(bytes.find("2 0 obj"), std::string::npos);  // the first catalog
    EXPECT_EQ(bytes.find("1 0 obj"), std::string::npos);  // the first page tree
    EXPECT_NE(bytes.find("/Type/Catalog\r\n/Pages 4 0 R\r\n/OCProperties/X>>"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("/Size 7"), std::string::npos);
}

// A whole save writes only what the trailer reaches: the stream lengths a file
// gave as objects of their own are written as numbers, and their objects go
// unless something else refers to them. Checked on a file made here and on one
// qpdf wrote for editing (every stream's length an object).
TEST(PdfWriter, AWholeSaveWritesNoLengthObjectNothingReaches) {
    const std::string blue = "0 0 1 rg 0 0 50 50 re f", red = "1 0 0 rg 0 0 20 20 re f";
    ParsedPdf pdf(BuildPdf({"<< /Type /Catalog /Pages 2 0 R /Kept 8 0 R >>",
                            "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 100 100] >>",
                            "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>",
                            "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>",
                            "<< /Length 7 0 R >>\nstream\n" + blue + "\nendstream",
                            "<< /Length 8 0 R >>\nstream\n" + red + "\nendstream", std::to_string(blue.size()),
                            std::to_string(red.size())}));
    ASSERT_EQ(pdf.Parse(), "");
    std::ostringstream out;
    pdf.document.Write(out);
    const std::string bytes = out.str();
    // The page tree, catalog and information written, the two pages, their
    // contents and the length the catalog keeps.
    EXPECT_EQ(CountOf(bytes, " obj\r\n"), 8) << bytes;
    EXPECT_EQ(CountOf(bytes, "/Length " + std::to_string(blue.size())), 2) << bytes;
    EXPECT_EQ(CountOf(bytes, "\r\n" + std::to_string(red.size()) + "\r\nendobj"), 1) << bytes;

    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    ScratchFolder folder;
    const std::string qdf = folder / "qdf.pdf";
    OutputOf("qpdf --qdf --object-streams=disable " + ShellQuoted(folder.Write("in.pdf", pdf.bytes)) + " " +
             ShellQuoted(qdf) + " 2>&1");
    const std::string qdfBytes = ScratchFolder::Read(qdf);
    const std::regex lengthObject("/Length [0-9]+ 0 R");
    ASSERT_EQ(std::distance(std::sregex_iterator(qdfBytes.begin(), qdfBytes.end(), lengthObject), std::sregex_iterator()),
              2);
    QOR::CDataSource data;
    data.OpenFile(qdf.c_str());
    CPDFDocument d;
    d.SetDataSource(&data);
    d.Parse();
    const std::string saved = folder / "saved.pdf";
    d.WriteToFile(saved);
    EXPECT_EQ(QpdfCheck(saved), "");
    EXPECT_EQ(QpdfUnreachedObjects(saved), 0);
    EXPECT_EQ(QpdfPages(saved), 2);
}

TEST(PdfWriter, ParsedFileRoundTripIsValidAndRenders) {
    if (!HaveTool("qpdf") || !HaveTool("pdftoppm")) GTEST_SKIP() << "qpdf or pdftoppm missing";
    ScratchFolder folder;
    std::string source = folder.Write("in.pdf", TwoPageFileWithOutline());
    QOR::CDataSource data;
    data.OpenFile(source.c_str());
    CPDFDocument d;
    d.SetDataSource(&data);
    d.Parse();
    ASSERT_EQ(d.GetPageCount(), 2);
    std::string target = folder / "out.pdf";
    d.WriteToFile(target);
    EXPECT_EQ(QpdfCheck(target), "") << ScratchFolder::Read(target);
    EXPECT_EQ(QpdfPages(target), 2);
    // The catalog keeps its outline; the pages keep the box and resources they
    // inherited from the old page tree.
    EXPECT_NE(QpdfCatalog(target).find("/Outlines"), std::string::npos) << QpdfCatalog(target);
    EXPECT_NE(QpdfCatalog(target).find("/PageMode /UseOutlines"), std::string::npos);
    EXPECT_EQ(RenderedPixel(folder, target, 2, 30, 30), (Rgb{255, 0, 0}));
    EXPECT_EQ(RenderedPixel(folder, target, 1, 150, 80), (Rgb{0, 0, 255}));
    EXPECT_NE(OutputOf("pdfinfo -f 2 -l 2 '" + target + "'").find("200.5 x 100.25 pts"), std::string::npos);

    // Saved over the file it was read from.
    QOR::CDataSource again;
    again.OpenFile(target.c_str());
    CPDFDocument reread;
    reread.SetDataSource(&again);
    reread.Parse();
    reread.WriteToFile(target);
    EXPECT_EQ(QpdfCheck(target), "");
    EXPECT_EQ(RenderedPixel(folder, target, 2, 30, 30), (Rgb{255, 0, 0}));
}

TEST(PdfWriter, NewPagesRenderWithRealCoordinates) {
    if (!HaveTool("qpdf") || !HaveTool("pdftoppm")) GTEST_SKIP() << "qpdf or pdftoppm missing";
    ScratchFolder folder;
    CPDFDocument d;
    CPDFDictionary* page = nullptr;
    PDFValuePtr pageObject = NewIndirectObjectWithDictionary(&d, &page);
    page->SetName("/Type", "/Page");
    page->Set("/MediaBox", NewRealArrayFrom(&d, {0, 0, 120.123456789012, 80.5}));
    CPDFDictionary* content = nullptr;
    PDFValuePtr contentObject = NewIndirectObjectWithDictionary(&d, &content);
    std::string ops = "0 1 0 rg 10.5 10.25 50 40 re f";
    CastToObject(contentObject)->SetStream(reinterpret_cast<const unsigned char*>(ops.data()),
                                           static_cast<int32_t>(ops.size()));
    d.AddObject(contentObject);
    page->Set("/Contents", NewReference(&d, contentObject->GetObjectNumber(), 0));
    CastToReference(page->Get("/Contents"))->SetTarget(contentObject);
    page->Set("/Resources", NewDictionary(&d));
    d.AddObject(pageObject);
    d.AppendPage()->SetObject(pageObject);
    std::string target = folder / "new.pdf";
    d.WriteToFile(target);
    EXPECT_EQ(QpdfCheck(target), "");
    EXPECT_NE(ScratchFolder::Read(target).find("120.123456789012"), std::string::npos);
    EXPECT_EQ(RenderedPixel(folder, target, 1, 20, 60), (Rgb{0, 255, 0}));
}

// A write that cannot be done is reported, and an existing target keeps its bytes.
TEST(PdfWriter, FailedWritesAreReportedAndKeepTheTarget) {
    ScratchFolder folder;
    CPDFDocument d;
    std::string missingFolder = folder / "no/such/out.pdf";
    EXPECT_EQ(MessageOf([&] { d.WriteToFile(missingFolder); }), "Can't write to file '" + missingFolder + "'!");
    // A device that takes no bytes: written in place, and every write fails.
    EXPECT_EQ(MessageOf([&] { d.WriteToFile("/dev/full"); }), "Can't write to file '/dev/full'!");
    // A folder as target.
    std::string existing = folder.Write("keep.pdf", "old bytes");
    EXPECT_EQ(MessageOf([&] { d.WriteToFile(folder.Path()); }), "Can't write to file '" + folder.Path() + "'!");
    {
        // The disk fills up halfway through the file.
        FileSizeLimit limit(200);
        EXPECT_EQ(MessageOf([&] { d.WriteToFile(existing); }), "Can't write to file '" + existing + "'!");
    }
    EXPECT_EQ(ScratchFolder::Read(existing), "old bytes");
    d.WriteToFile(existing);
    EXPECT_EQ(ScratchFolder::Read(existing).rfind("%PDF-1.4", 0), 0u);
}

// A file written from past 2 GiB or 4 GiB into its stream lists every object
// where it stands, up to the 9,999,999,999 bytes a table's ten digits hold; an
// object beyond them is refused before it is written, never given a wrong offset.
TEST(PdfWriter, OffsetsPastTwoGigabytesAreWrittenOrRefused) {
    const int64_t twoGigabytes = int64_t{1} << 31;
    const struct {
        const char* name;
        int64_t base;
        std::string error;
    } cases[] = {
        {"from the start", 0, ""},
        {"across 2 GiB", twoGigabytes - 700, ""},
        {"across 4 GiB", 2 * twoGigabytes - 700, ""},
        {"up to ten digits", CPDFCrt::kMaxOffset - 1500, ""},
        {"past ten digits", CPDFCrt::kMaxOffset - 5, "would be written at byte 1000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParsedPdf pdf(TwoPageFileWithOutline());
        ASSERT_EQ(pdf.Parse(), "");
        CPDFOffsetStringBuf buffer(c.base);
        std::ostream out(&buffer);
        const std::string message = MessageOf([&] { pdf.document.Write(out); });
        if (!c.error.empty()) {
            EXPECT_NE(message.find(c.error), std::string::npos) << message;
            EXPECT_NE(message.find("beyond the 9999999999 a cross-reference table can hold!"), std::string::npos);
            EXPECT_EQ(buffer.str().find(" obj"), std::string::npos);
            continue;
        }
        ASSERT_EQ(message, "(no exception)");
        const std::string bytes = buffer.str();
        int entries = 0;
        EXPECT_EQ(CheckNewestSection(bytes, c.base, &entries), "");
        EXPECT_EQ(entries, CountOf(bytes, " obj\r\n"));
    }
}
