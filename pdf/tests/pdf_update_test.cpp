// Incremental updates: a page appended to an existing file as one update
// section, checked against qpdf, pdfinfo and pdftoppm; the original bytes stay.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pdf/pdf_casts.h"
#include "pdf/pdf_containers.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_object.h"
#include "pdf/pdf_reference.h"
#include "pdf/pdf_transfer.h"
#include "pdf/pdf_update.h"
#include "pdf/tests/pdf_file_fixtures.h"
#include "platform/tests/cost_in_child.h"

using namespace QORPDF;
using QOR::Testing::ChildCost;
using QOR::Testing::ChildReport;
using QOR::Testing::CostInChildWithin;

namespace {

// One page of 200 x 100 points, green all over, with a page tree above it.
std::string GreenPageFile() {
    return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                     "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 100] >>",
                     "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /MediaBox [0 0 200 100] /Resources << >> >>",
                     StreamBody("0 1 0 rg 0 0 200 100 re f")});
}

// Appends page 0 of the file bytes to the file at path in one update.
void AppendPage(const std::string& path, const std::string& pageFile) {
    ParsedPdf source(pageFile);
    ASSERT_EQ(source.Parse(), "");
    CPDFUpdateableDocument update;
    update.ReadIncrementalUpdateFile(path.c_str());
    EXPECT_EQ(update.ImportPage(source.document.GetPage(0)), 0);
    update.WriteIncrementalUpdate(path.c_str());
    ClearTransferMap();
}

std::string LastTrailer(const std::string& bytes) { return bytes.substr(bytes.rfind("trailer")); }

}  // namespace

TEST(PdfUpdate, AppendsOneSectionAndKeepsTheFile) {
    if (!HaveTool("qpdf") || !HaveTool("pdftoppm") || !HaveTool("pdfinfo")) GTEST_SKIP() << "poppler or qpdf missing";
    ScratchFolder folder;
    std::string original = TwoPageFileWithOutline();
    std::string path = folder.Write("doc.pdf", original);
    AppendPage(path, GreenPageFile());

    std::string bytes = ScratchFolder::Read(path);
    ASSERT_GT(bytes.size(), original.size());
    EXPECT_EQ(bytes.substr(0, original.size()), original);
    EXPECT_EQ(QpdfCheck(path), "") << bytes.substr(original.size());
    EXPECT_NE(OutputOf("pdfinfo " + ShellQuoted(path)).find("Pages:           3"), std::string::npos);
    EXPECT_EQ(RenderedPixel(folder, path, 1, 150, 80), (Rgb{0, 0, 255}));
    EXPECT_EQ(RenderedPixel(folder, path, 2, 30, 30), (Rgb{255, 0, 0}));
    EXPECT_EQ(RenderedPixel(folder, path, 3, 100, 50), (Rgb{0, 255, 0}));

    std::string trailer = LastTrailer(bytes);
    size_t previous = std::stoul(original.substr(original.rfind("startxref") + 10));
    EXPECT_NE(trailer.find("/Prev " + std::to_string(previous)), std::string::npos) << trailer;
    EXPECT_NE(trailer.find("<0123456789ABCDEF0123456789ABCDEF>"), std::string::npos) << trailer;
    EXPECT_NE(trailer.find("<00112233445566778899AABBCCDDEEFF>"), std::string::npos) << trailer;
    // The new objects are numbered above the file's seven, and /Size above them;
    // of the file's objects only its old page tree root (2) comes again, below
    // the new root.
    std::string update = bytes.substr(original.size());
    EXPECT_GE(NumberAfter(update, "xref\r\n"), 2);
    for (int n = 1; n <= 7; ++n) {
        EXPECT_EQ(update.find("\n" + std::to_string(n) + " 0 obj") == std::string::npos, n != 2) << n;
    }
    EXPECT_NE(QpdfObject(path, "2").find("/Parent " + std::to_string(NumberAfter(QpdfCatalog(path), "/Pages "))),
              std::string::npos);
    long size = NumberAfter(trailer, "/Size ");
    ASSERT_GT(size, 8);
    EXPECT_NE(update.find("\n" + std::to_string(size - 1) + " 0 obj"), std::string::npos);
    EXPECT_EQ(update.find("\n" + std::to_string(size) + " 0 obj"), std::string::npos);
    // The page came alone: not the other pages of its document through /Parent.
    size_t first = update.find("/Type/Page\r\n");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(update.find("/Type/Page\r\n", first + 1), std::string::npos) << update;
    // The old catalog's outline and page mode go into the new catalog.
    EXPECT_NE(QpdfCatalog(path).find("/Outlines 7 0 R"), std::string::npos) << QpdfCatalog(path);
    EXPECT_NE(QpdfCatalog(path).find("/PageMode /UseOutlines"), std::string::npos);

    // A second cycle reads the file as the first left it.
    AppendPage(path, GreenPageFile());
    EXPECT_EQ(QpdfCheck(path), "");
    EXPECT_EQ(QpdfPages(path), 4);
    EXPECT_EQ(RenderedPixel(folder, path, 4, 100, 50), (Rgb{0, 255, 0}));
}

TEST(PdfUpdate, MissingFileGetsACompleteDocument) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
    ScratchFolder folder;
    std::string path = folder / "new.pdf";
    AppendPage(path, GreenPageFile());
    EXPECT_EQ(QpdfCheck(path), "");
    EXPECT_EQ(QpdfPages(path), 1);
}

TEST(PdfUpdate, FailuresLeaveTheFileAsItWas) {
    ScratchFolder folder;
    std::string original = TwoPageFileWithOutline();
    std::string path = folder.Write("doc.pdf", original);
    ParsedPdf source(GreenPageFile());
    ASSERT_EQ(source.Parse(), "");
    {
        CPDFUpdateableDocument update;
        EXPECT_EQ(MessageOf([&] { update.WriteIncrementalUpdate(path.c_str()); }),
                  "Call ReadIncrementalUpdateFile before updating the actual file!");
        EXPECT_EQ(MessageOf([&] { update.ImportPage(PDFPagePtr()); }), "Null pointer provided for page");
    }
    {
        // The disk fills up while the section is appended.
        CPDFUpdateableDocument update;
        update.ReadIncrementalUpdateFile(path.c_str());
        update.ImportPage(source.document.GetPage(0));
        FileSizeLimit limit(original.size() + 100);
        EXPECT_EQ(MessageOf([&] { update.WriteIncrementalUpdate(path.c_str()); }),
                  "Can't write to file '" + path + "'!");
    }
    ClearTransferMap();
    EXPECT_EQ(ScratchFolder::Read(path), original);
    {
        CPDFUpdateableDocument update;
        std::string text = folder.Write("text.pdf", std::string(300, 'x'));
        std::string message = MessageOf([&] { update.ReadIncrementalUpdateFile(text.c_str()); });
        EXPECT_EQ(message.rfind("Can't parse existing PDF for incremental update!\n", 0), 0u) << message;
        EXPECT_EQ(ScratchFolder::Read(text), std::string(300, 'x'));
    }
    {
        CPDFUpdateableDocument update;
        update.ReadIncrementalUpdateFile(path.c_str());
        // A file that can be read but takes no appending.
        EXPECT_EQ(MessageOf([&] { update.WriteIncrementalUpdate("/proc/version"); }),
                  "Can't open existing PDF '/proc/version' for incremental update!");
    }
}

// The section of one document written through the data source of another: its
// changed objects, the cross-reference section and the trailer with /Prev.
TEST(PdfUpdate, UpdateWrittenThroughADataSource) {
    ScratchFolder folder;
    std::string original = TwoPageFileWithOutline();
    std::string path = folder.Write("doc.pdf", original);
    CPDFUpdateableDocument update;
    update.ReadIncrementalUpdateFile(path.c_str());
    CPDFUpdateableDocument writer;
    EXPECT_EQ(MessageOf([&] { writer.WriteUpdateToDataSource(update); }), "There is no datasource assigned!");
    QOR::CDataSource sink;
    ASSERT_EQ(sink.OpenFileForWrite(path.c_str(), 1), 1);
    sink.Seek(0, 2);
    writer.SetDataSource(&sink);
    EXPECT_EQ(MessageOf([&] { writer.WriteUpdateToDataSource(update); }), "Trailer is missing in original CRT");
    update.RebuildUpdateCrossReferenceTable();
    writer.WriteUpdateToDataSource(update);
    EXPECT_GT(GetUpdateObjectCount(), 0);
    sink.Close();
    std::string bytes = ScratchFolder::Read(path);
    EXPECT_EQ(bytes.substr(0, original.size()), original);
    std::string tail = bytes.substr(original.size());
    size_t previous = std::stoul(original.substr(original.rfind("startxref") + 10));
    EXPECT_NE(tail.find("xref\r\n0 1\r\n0000000000 65535 f\r\n"), std::string::npos) << tail;
    EXPECT_NE(tail.find("/Prev " + std::to_string(previous)), std::string::npos) << tail;
    EXPECT_EQ(tail.substr(tail.size() - 7), "%%EOF\r\n");
    // The page tree root read with the catalog counts as changed (it was numbered anew).
    EXPECT_NE(tail.find("/Type/Pages"), std::string::npos) << tail;
}

// The copying walk of updates registers every object it meets in the update table.
TEST(PdfUpdate, TransferRegistersInTheUpdateTable) {
    CPDFUpdateableDocument update;
    EXPECT_TRUE(update.IsUpdateable());
    CPDFDictionary* first = nullptr;
    CPDFDictionary* second = nullptr;
    PDFValuePtr a = NewIndirectObjectWithDictionary(&update, &first);
    PDFValuePtr b = NewIndirectObjectWithDictionary(&update, &second);
    second->SetName("/Type", "/Font");
    auto reference = std::make_shared<CPDFRef>(&update, 0, 0);
    reference->SetTarget(b);
    first->Set("/Font", reference);
    update.TransferObject(a);
    EXPECT_EQ(a->GetObjectNumber(), 1);
    EXPECT_EQ(b->GetObjectNumber(), 2);
    EXPECT_EQ(reference->ToString(), "2 0 R");
    EXPECT_EQ(update.GetUpdateCrossReferenceTable()->GetEntryKind(2), 'n');
    EXPECT_EQ(update.GetNextFreeObjectNumber(), 3);
    EXPECT_EQ(MessageOf([&] { update.TransferObject(a); }), "Object already present in object map");
}

// The file's bytes at path as a sparse file of fileEnd bytes: its objects at the
// start, its newest section moved to the end (the hole before it is never
// read). Empty when the file system holds no sparse files.
std::string SparseFileEndingAt(const ScratchFolder& folder, const std::string& file, int64_t fileEnd) {
    const size_t start = std::stoul(file.substr(file.rfind("startxref") + 9));
    std::string section = file.substr(start);
    const int64_t moved = fileEnd - static_cast<int64_t>(section.size()) - 16;
    const size_t number = section.rfind("startxref") + 10;
    section.replace(number, section.find('\n', number) - number, std::to_string(moved));
    section.resize(static_cast<size_t>(fileEnd - moved), '\n');
    if (section.rfind("xref", 0) != 0) {
        // The stream's own row (uncompressed, 7 bytes a row) gives its new offset.
        const size_t row = section.find("stream\n") + 7 + 7 * std::stoul(section);
        for (int i = 0; i < 4; ++i) section[row + 1 + i] = static_cast<char>(moved >> (24 - 8 * i));
    }
    const std::string path = folder.Write("big.pdf", file.substr(0, start));
    std::filesystem::resize_file(path, static_cast<uintmax_t>(moved));
    {
        std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(moved);
        out << section;
    }
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || status.st_blocks * 512 > (int64_t{64} << 20)) return "";
    EXPECT_EQ(static_cast<int64_t>(status.st_size), fileEnd);
    return path;
}

const std::vector<std::string> kOnePageBodies = {"<< /Type /Catalog /Pages 2 0 R >>",
                                                 "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>"};

// A file that ends just short of 2 GiB takes an update whose objects lie on both
// sides of 2 GiB: its section lists each where it stands, whether the file's
// newest section is a table or a cross-reference stream, and qpdf reads the result.
TEST(PdfUpdate, SectionsAcrossTwoGigabytesListTheirObjectsWhereTheyStand) {
    const int64_t fileEnd = (int64_t{1} << 31) - 1500;
    std::string drawing;
    for (int i = 0; i < 200; ++i) drawing += "0 1 0 rg 0 0 200 100 re f\n";
    const std::string page = BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                       "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /MediaBox [0 0 200 100] >>",
                                       StreamBody(drawing)});
    const struct {
        const char* name;
        std::string file;
    } cases[] = {{"table", BuildPdf(kOnePageBodies)}, {"cross-reference stream", BuildPdf15(kOnePageBodies, {3})}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const std::string path = SparseFileEndingAt(folder, c.file, fileEnd);
        if (path.empty()) GTEST_SKIP() << "this file system holds no sparse files";

        AppendPage(path, page);
        std::ifstream in(path, std::ios::binary);
        in.seekg(fileEnd);
        const std::string update((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(fileEnd + static_cast<int64_t>(update.size()), (int64_t{1} << 31) + 200);
        int entries = 0;
        EXPECT_EQ(CheckNewestSection(update, fileEnd, &entries), "") << update.substr(update.rfind("endstream"));
        EXPECT_GE(entries, 4);
        if (HaveTool("qpdf")) {
            EXPECT_EQ(QpdfCheck(path), "");
            EXPECT_EQ(QpdfPages(path), 2);
        }
    }
}

// A file past 2 GiB is refused at once, naming its size, by a load and by an
// update: never read as the older revision whose section lies below 2 GiB (the
// library's own append across 2 GiB), nor searched through its holes for one.
TEST(PdfUpdate, FilesPastTwoGigabytesAreRefusedNamingTheirSize) {
    const int64_t below = (int64_t{1} << 31) - 200;
    const int64_t past = (int64_t{1} << 31) + 1500;
    const struct {
        const char* name;
        int64_t fileEnd;
        bool appendAcross;
    } cases[] = {{"appended across 2 GiB", below, true}, {"nothing below 2 GiB", past, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const std::string path = SparseFileEndingAt(folder, BuildPdf(kOnePageBodies), c.fileEnd);
        if (path.empty()) GTEST_SKIP() << "this file system holds no sparse files";
        if (c.appendAcross) {
            AppendPage(path, GreenPageFile());
            if (HaveTool("qpdf")) {
                EXPECT_EQ(QpdfPages(path), 2);
            }
        }
        const std::string size = std::to_string(std::filesystem::file_size(path));
        const ChildCost cost = CostInChildWithin(
            [&](ChildReport& report) {
                QOR::CDataSource source;
                source.OpenFile(path.c_str());
                CPDFDocument document;
                document.SetDataSource(&source);
                report.SetText(MessageOf([&] { document.Parse(); }));
                report.code = document.GetPageCount();
            },
            1.0, 100);
        EXPECT_TRUE(cost.finished) << cost.Describe();
        EXPECT_CHEAP(cost, 1.0, 100);
        EXPECT_EQ(std::string(cost.report.text), "Can't parse PDF file! The file is " + size +
                                                     " bytes long: PDF files past 2 GiB (2147483647 bytes) are not read!");
        EXPECT_EQ(cost.report.code, 0);
        CPDFUpdateableDocument update;
        EXPECT_NE(MessageOf([&] { update.ReadIncrementalUpdateFile(path.c_str()); }).find(size + " bytes long"),
                  std::string::npos);
    }
}
