#include "pdf/pdf_document_object.h"

#include <algorithm>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/qor_img.h"
#include "imageedit/image_edit.h"
#include "imageedit/image_factory.h"
#include "objects/array_objects.h"
#include "objects/encoder_object.h"
#include "objects/variant_objects.h"
#include "pdf/pdf_page_object.h"
#include "pdf/pdf_update.h"
#include "pdf/tests/pdf_factories.h"
#include "pdf/pdf_casts.h"
#include "pdf/pdf_containers.h"
#include "pdf/tests/pdf_file_fixtures.h"
#include "platform/tests/cost_in_child.h"

using namespace QOR;
using QOR::Testing::ChildCost;
using QOR::Testing::ChildReport;
using QOR::Testing::CostInChildWithin;

namespace {

std::string Text(const CQORPtr<IQORArrayByteSp>& bytes) {
    std::string text;
    for (int i = 0; i < bytes->GetSize(); ++i) text += static_cast<char>(bytes->GetAt(i));
    return text;
}

int PdfinfoPages(const std::string& path) {
    return static_cast<int>(NumberAfter(OutputOf("pdfinfo " + ShellQuoted(path) + " 2>/dev/null"), "Pages:"));
}

// A one-page file whose content stream is Flate coded (by our encoder) and a
// second page whose /Contents is an empty array.
std::string FlateContentFile(IQOREncoderFactorySp* factory, const std::string& operators) {
    CArraySimple<unsigned char> zipped = factory->CreateEncoder()->ZipBytes(BytesOf(operators));
    std::string stream = TextOf(zipped);
    return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                     "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /MediaBox [0 0 100 100] >>",
                     "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>",
                     "<< /Length " + std::to_string(stream.size()) + " /Filter /FlateDecode >>\nstream\n" + stream +
                         "\nendstream",
                     "<< /Type /Page /Parent 2 0 R /Contents [] >>"});
}

}  // namespace

TEST(PdfDocumentObject, FactoryMakesADocumentHoldingAllThreeFactories) {
    int live = g_LibraryContext.GetLiveObjectCount();
    {
        Factories f;
        CQORPtr<IQORPdfDocumentSp> document = f.NewDocument();
        EXPECT_EQ(document->GetRefCount(), 1);
        EXPECT_EQ(document->GetUtilsFactory().Get(), f.utils.Get());
        EXPECT_EQ(document->GetImageFactory().Get(), f.image.Get());
        EXPECT_EQ(document->GetEncoderFactory().Get(), f.encoder.Get());
        // Its own reference to each factory besides the test's.
        EXPECT_EQ(f.image->GetRefCount(), 2);
        EXPECT_TRUE(document->Supports(1) && document->Supports(104));
        EXPECT_EQ(MessageOf([&] { document->QueryInterface(103); }), "Interface not available!");
        EXPECT_EQ(document->GetRefCount(), 1);
        CQORPtr<IQORObjectSp> object = document->GetObject();
        EXPECT_EQ(object->QueryInterfaceNoAddRef(104), document.Get());
        EXPECT_EQ(static_cast<CQORPdfDocument*>(object->GetImplementation())->GetOwner(), object.Get());
        // The page writer and information object are the same plain pointers every time.
        EXPECT_NE(document->GetPageWriter(), nullptr);
        EXPECT_EQ(document->GetPageWriter(), document->GetPageWriter());
        EXPECT_EQ(document->GetDocumentInfo(), document->GetDocumentInfo());
    }
    EXPECT_EQ(g_LibraryContext.GetLiveObjectCount(), live);

    // The encoder factory is asked for first; a document given no factory reports
    // each missing one.
    CQORPtr<IQORImageFactorySp> bare = CQORImageFactorySp::Create(nullptr, nullptr);
    EXPECT_EQ(MessageOf([&] { bare->CreatePdfDocument(); }),
              "This QORImageFactory object requires the QOREncoderFactory!");
    CQORPtr<IQORPdfDocumentSp> alone = CQORPdfDocumentSp::Create(nullptr, nullptr, nullptr);
    EXPECT_EQ(MessageOf([&] { alone->GetImageFactory(); }), "This QORPdfDocument object requires the QORImageFactory!");
    EXPECT_EQ(MessageOf([&] { alone->GetUtilsFactory(); }), "This QORPdfDocument object requires the QORUtilsFactory!");
    EXPECT_EQ(MessageOf([&] { alone->GetEncoderFactory(); }),
              "This QORPdfDocument object requires the QOREncoderFactory!");
}

TEST(PdfDocumentObject, NewDocumentSettingsAndInformation) {
    Factories f;
    CQORPtr<IQORPdfDocumentSp> document = f.NewDocument();
    EXPECT_EQ(document->GetPageCount(), 0);
    EXPECT_EQ(MessageOf([&] { document->GetPage(0); }), "No Pdf document loaded!");
    EXPECT_EQ(MessageOf([&] { document->AppendPagesToFile("/nonexistent/never.pdf"); }),
              "No Pdf document loaded! The document has no pages.");
    EXPECT_EQ(document->GetFileName(), "");
    EXPECT_EQ(document->GetOption(), 1);
    document->SetOption(0);
    EXPECT_EQ(document->GetOption(), 0);
    EXPECT_EQ(document->GetPageWriter()->GetOption(), 0);
    document->SetImportExportDllA("a.so");
    document->SetImportExportDllB("b.so");
    EXPECT_EQ(document->GetImportExportDllA(), "a.so");
    EXPECT_EQ(document->GetImportExportDllB(), "b.so");
    document->SetLogFile("/nonexistent/folder/log.txt");  // not opened: no error
    EXPECT_EQ(document->GetLogFile(), "/nonexistent/folder/log.txt");
    document->AddPage(nullptr);
    document->AppendPageToFile("/nonexistent/never.pdf", nullptr);
    EXPECT_EQ(document->GetPageCount(), 0);

    IQORPdfDocumentInfoCpp* info = document->GetDocumentInfo();
    EXPECT_EQ(info->GetVersion(), "1.4");
    EXPECT_EQ(info->GetCreator(), "QORImage Version 5.0");
    EXPECT_EQ(info->GetLayerName(), "Layers");
    EXPECT_EQ(info->GetModificationDate(), info->GetCreationDate());
    info->SetCreationDate("D:20240102030405");
    EXPECT_EQ(info->GetCreationDate(), "D:20240102030405");
    EXPECT_EQ(MessageOf([&] { info->SetCreationDate("2024-01-02"); }),
              "Invalid PDF date string. A date value has the format 'D:yyyymmddHHMMSS'!");
    EXPECT_EQ(info->GetCreationDate(), "D:20240102030405");
    info->SetTitle("Title");
    info->SetLayerName("Ebenen");
    EXPECT_EQ(info->GetTitle(), "Title");
    EXPECT_EQ(info->GetLayerName(), "Ebenen");
}

// Loading and saving keeps everything the file's catalog and pages reach: the
// saved file is sound, has the pages, their contents and the other catalog entries.
TEST(PdfDocumentObject, LoadSaveRoundTrip) {
    if (!HaveTool("qpdf") || !HaveTool("pdftoppm") || !HaveTool("pdfinfo")) GTEST_SKIP() << "poppler or qpdf missing";
    ScratchFolder folder;
    std::string original = folder.Write("in.pdf", TwoPageFileWithOutline());
    Factories f;
    CQORPtr<IQORPdfDocumentSp> document = f.Load(original);
    EXPECT_EQ(document->GetFileName(), original);
    EXPECT_EQ(document->GetPageCount(), 2);

    std::string saved = folder / "out.pdf";
    document->SaveToFile(saved);
    EXPECT_EQ(QpdfCheck(saved), "");
    EXPECT_EQ(QpdfPages(saved), 2);
    EXPECT_EQ(PdfinfoPages(saved), 2);
    std::string catalog = QpdfCatalog(saved);
    EXPECT_NE(catalog.find("/Outlines"), std::string::npos) << catalog;
    EXPECT_NE(catalog.find("/PageMode /UseOutlines"), std::string::npos) << catalog;
    EXPECT_EQ(RenderedPixel(folder, saved, 1, 150, 50), (Rgb{0, 0, 255}));
    EXPECT_EQ(RenderedPixel(folder, saved, 2, 50, 50), (Rgb{255, 0, 0}));

    // Saving over the file it was read from, then reading that again.
    document->SaveToFile(original);
    EXPECT_EQ(QpdfCheck(original), "");
    CQORPtr<IQORPdfDocumentSp> again = f.Load(original);
    EXPECT_EQ(again->GetPageCount(), 2);
}

// A whole save claims the higher of the version the file claimed and the
// record's (1.4 unless set): a 1.7 file stays 1.7, as qpdf reads it.
TEST(PdfDocumentObject, ASaveKeepsTheFilesHigherVersion) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
    const struct {
        const char* file;
        const char* set;  // "" keeps the record's own
        const char* written;
    } cases[] = {{"1.7", "", "1.7"}, {"1.3", "", "1.4"}, {"1.7", "2.0", "2.0"}, {"1.7", "1.5", "1.7"},
                 {"1.x", "", "1.4"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.set);
        ScratchFolder folder;
        std::string bytes = TwoPageFileWithOutline();
        bytes.replace(5, 3, c.file);
        Factories f;
        CQORPtr<IQORPdfDocumentSp> document = f.Load(folder.Write("in.pdf", bytes));
        if (*c.set != 0) document->GetDocumentInfo()->SetVersion(c.set);
        const std::string saved = folder / "out.pdf";
        document->SaveToFile(saved);
        EXPECT_EQ(ScratchFolder::Read(saved).rfind(std::string("%PDF-") + c.written + "\r\n", 0), 0u);
        const std::string check = OutputOf("qpdf --check " + ShellQuoted(saved) + " 2>&1");
        EXPECT_NE(check.find(std::string("PDF Version: ") + c.written + "\n"), std::string::npos) << check;
    }
}

TEST(PdfDocumentObject, DeletedPagesLeaveTheSavedFile) {
    if (!HaveTool("qpdf") || !HaveTool("pdfinfo")) GTEST_SKIP() << "poppler or qpdf missing";
    ScratchFolder folder;
    Factories f;
    CQORPtr<IQORPdfDocumentSp> document = f.Load(folder.Write("in.pdf", TwoPageFileWithOutline()));
    EXPECT_EQ(MessageOf([&] { document->GetPage(-1); }), "Page does not exist!");
    EXPECT_EQ(MessageOf([&] { document->GetPage(2); }), "Page does not exist!");
    // An index outside the page list deletes nothing.
    EXPECT_EQ(MessageOf([&] { document->DeletePage(-1); }), "Page does not exist!");
    EXPECT_EQ(MessageOf([&] { document->DeletePage(2); }), "Page does not exist!");
    EXPECT_EQ(document->GetPageCount(), 2);
    document->DeletePage(0);
    EXPECT_EQ(document->GetPageCount(), 1);
    std::string saved = folder / "out.pdf";
    document->SaveToFile(saved);
    EXPECT_EQ(QpdfCheck(saved), "");
    EXPECT_EQ(QpdfPages(saved), 1);
    EXPECT_EQ(PdfinfoPages(saved), 1);
    EXPECT_EQ(RenderedPixel(folder, saved, 1, 50, 50), (Rgb{255, 0, 0}));
}

// A save that cannot be written reports it and leaves an existing file as it was.
TEST(PdfDocumentObject, UnwritableSaveFails) {
    ScratchFolder folder;
    Factories f;
    CQORPtr<IQORPdfDocumentSp> document = f.Load(folder.Write("in.pdf", TwoPageFileWithOutline()));
    const std::string missingFolder = folder / "missing/out.pdf";
    EXPECT_EQ(MessageOf([&] { document->SaveToFile(missingFolder); }),
              "Can't write to file '" + missingFolder + "'!");
    EXPECT_EQ(MessageOf([&] { document->SaveToFile(folder.Path()); }), "Can't write to file '" + folder.Path() + "'!");
    std::string kept = folder.Write("kept.pdf", "old bytes");
    {
        FileSizeLimit limit(100);
        EXPECT_EQ(MessageOf([&] { document->SaveToFile(kept); }), "Can't write to file '" + kept + "'!");
    }
    EXPECT_EQ(ScratchFolder::Read(kept), "old bytes");
}

TEST(PdfDocumentObject, LoadFailuresKeepWhatWasThere) {
    ScratchFolder folder;
    Factories f;
    std::string good = folder.Write("in.pdf", TwoPageFileWithOutline());
    CQORPtr<IQORPdfDocumentSp> document = f.Load(good);
    const std::string missing = folder / "missing.pdf";
    EXPECT_EQ(MessageOf([&] { document->LoadFromFile(missing); }), "File '" + missing + "' not found!");
    EXPECT_EQ(document->GetFileName(), good);
    EXPECT_EQ(document->GetPageCount(), 2);
    // A damaged file fails while parsing; the file name stays.
    std::string damaged = folder.Write("damaged.pdf", "%PDF-1.4\nnothing else");
    EXPECT_NE(MessageOf([&] { document->LoadFromFile(damaged); }), "(no exception)");
    EXPECT_EQ(document->GetFileName(), good);
}

// Each page appended to a file is one update section; the pages come from this
// document or, one at a time, from another.
TEST(PdfDocumentObject, AppendsPagesToFiles) {
    if (!HaveTool("qpdf") || !HaveTool("pdftoppm")) GTEST_SKIP() << "poppler or qpdf missing";
    ScratchFolder folder;
    Factories f;
    CQORPtr<IQORPdfDocumentSp> source = f.Load(folder.Write("source.pdf", TwoPageFileWithOutline()));
    std::string target = folder.Write("target.pdf", TwoPageFileWithOutline());
    std::string before = ScratchFolder::Read(target);

    source->AppendPagesToFile(target);
    std::string after = ScratchFolder::Read(target);
    EXPECT_EQ(after.substr(0, before.size()), before);
    EXPECT_EQ(CountOf(after, "startxref") - CountOf(before, "startxref"), 2);
    EXPECT_EQ(QpdfCheck(target), "");
    EXPECT_EQ(QpdfPages(target), 4);

    CQORPtr<IQORPdfPageSp> page = source->GetPage(1);
    source->AppendPageToFile(target, page);
    EXPECT_EQ(CountOf(ScratchFolder::Read(target), "startxref") - CountOf(before, "startxref"), 3);
    EXPECT_EQ(QpdfCheck(target), "");
    EXPECT_EQ(QpdfPages(target), 5);
    EXPECT_EQ(RenderedPixel(folder, target, 5, 50, 50), (Rgb{255, 0, 0}));

    // A missing file gets a complete document of the page.
    std::string fresh = folder / "fresh.pdf";
    source->AppendPageToFile(fresh, page);
    EXPECT_EQ(QpdfCheck(fresh), "");
    EXPECT_EQ(QpdfPages(fresh), 1);
}

TEST(PdfDocumentObject, AddsPagesOfOtherDocuments) {
    if (!HaveTool("qpdf") || !HaveTool("pdftoppm")) GTEST_SKIP() << "poppler or qpdf missing";
    ScratchFolder folder;
    Factories f;
    CQORPtr<IQORPdfDocumentSp> first = f.Load(folder.Write("first.pdf", TwoPageFileWithOutline()));
    CQORPtr<IQORPdfDocumentSp> second = f.Load(folder.Write("second.pdf", TwoPageFileWithOutline()));
    second->AddPage(first->GetPage(0));
    second->AddPage(first->GetPage(1));
    EXPECT_EQ(second->GetPageCount(), 4);
    // The source document may go before the copy is saved.
    first = nullptr;
    std::string saved = folder / "out.pdf";
    second->SaveToFile(saved);
    EXPECT_EQ(QpdfCheck(saved), "");
    EXPECT_EQ(QpdfPages(saved), 4);
    EXPECT_EQ(RenderedPixel(folder, saved, 3, 150, 50), (Rgb{0, 0, 255}));
    EXPECT_EQ(RenderedPixel(folder, saved, 4, 50, 50), (Rgb{255, 0, 0}));

    // Pages into a new, empty document.
    CQORPtr<IQORPdfDocumentSp> empty = f.NewDocument();
    empty->AddPage(second->GetPage(3));
    std::string single = folder / "single.pdf";
    empty->SaveToFile(single);
    EXPECT_EQ(QpdfCheck(single), "");
    EXPECT_EQ(QpdfPages(single), 1);
    EXPECT_EQ(RenderedPixel(folder, single, 1, 50, 50), (Rgb{255, 0, 0}));
}

// Slots 24 and 26 take an object: a document object brings all its pages (an
// append as one update section), a page object its page; other objects are
// refused.
TEST(PdfDocumentObject, WholeDocumentsAreAppendedAndTakenIn) {
    if (!HaveTool("qpdf") || !HaveTool("pdftoppm")) GTEST_SKIP() << "poppler or qpdf missing";
    ScratchFolder folder;
    Factories f;
    CQORPtr<IQORPdfDocumentSp> source = f.Load(folder.Write("source.pdf", TwoPageFileWithOutline()));
    std::string target = folder.Write("target.pdf", TwoPageFileWithOutline());
    const std::string before = ScratchFolder::Read(target);
    source->AppendDocumentToFile(target, source->GetObject());
    EXPECT_EQ(CountOf(ScratchFolder::Read(target), "startxref") - CountOf(before, "startxref"), 1);
    EXPECT_EQ(QpdfCheck(target), "");
    EXPECT_EQ(QpdfPages(target), 4);
    EXPECT_EQ(RenderedPixel(folder, target, 3, 150, 50), (Rgb{0, 0, 255}));
    EXPECT_EQ(RenderedPixel(folder, target, 4, 50, 50), (Rgb{255, 0, 0}));
    // A page object through the same slot.
    source->AppendDocumentToFile(target, source->GetPage(1)->GetObject());
    EXPECT_EQ(QpdfPages(target), 5);

    CQORPtr<IQORPdfDocumentSp> into = f.Load(target);
    into->AddPagesFromDocument(source->GetObject());
    into->AddPagesFromDocument(source->GetPage(0)->GetObject());
    EXPECT_EQ(into->GetPageCount(), 8);
    std::string saved = folder / "saved.pdf";
    into->SaveToFile(saved);
    EXPECT_EQ(QpdfCheck(saved), "");
    EXPECT_EQ(QpdfPages(saved), 8);
    EXPECT_EQ(RenderedPixel(folder, saved, 7, 50, 50), (Rgb{255, 0, 0}));
    EXPECT_EQ(RenderedPixel(folder, saved, 8, 150, 50), (Rgb{0, 0, 255}));
    // A document takes its own pages once each.
    into->AddPagesFromDocument(into->GetObject());
    EXPECT_EQ(into->GetPageCount(), 16);

    CQORPtr<IQORObjectSp> bytes = QueryInterfacePtr<IQORObjectSp>(f.utils->CreateArrayByte().Get());
    EXPECT_EQ(MessageOf([&] { into->AddPagesFromDocument(bytes); }), "Interface not available!");
    EXPECT_EQ(MessageOf([&] { into->AppendDocumentToFile(target, bytes); }), "Interface not available!");
    EXPECT_EQ(into->GetPageCount(), 16);
}

// A document without pages is a source of none, as qpdf takes it: a new one, a
// loaded file of no pages, one whose pages were all deleted. Adding its pages or
// appending them to a file adds none and succeeds (these threw "No Pdf document
// loaded!"), the target unchanged and a missing file still missing. Appending
// this document's own pages needs a page, and says so.
TEST(PdfDocumentObject, ADocumentWithoutPagesIsASourceOfNone) {
    ScratchFolder folder;
    Factories f;
    const std::string emptyFile =
        folder.Write("empty.pdf", BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}));
    const std::string twoPages = folder.Write("two.pdf", TwoPageFileWithOutline());
    CQORPtr<IQORPdfDocumentSp> fresh = f.NewDocument();
    CQORPtr<IQORPdfDocumentSp> loaded = f.Load(emptyFile);
    CQORPtr<IQORPdfDocumentSp> emptied = f.Load(twoPages);
    emptied->DeletePage(1);
    emptied->DeletePage(0);
    const struct {
        const char* label;
        IQORPdfDocumentSp* document;
    } sources[] = {{"new", fresh.Get()}, {"empty file", loaded.Get()}, {"pages deleted", emptied.Get()}};
    for (const auto& source : sources) {
        SCOPED_TRACE(source.label);
        ASSERT_EQ(source.document->GetPageCount(), 0);
        CQORPtr<IQORPdfDocumentSp> into = f.Load(twoPages);
        EXPECT_EQ(MessageOf([&] { into->AddPagesFromDocument(source.document->GetObject()); }), "(no exception)");
        EXPECT_EQ(into->GetPageCount(), 2);
        const std::string saved = folder / "saved.pdf";
        into->SaveToFile(saved);
        if (HaveTool("qpdf")) EXPECT_EQ(QpdfPages(saved), 2);

        const std::string target = folder.Write("target.pdf", TwoPageFileWithOutline());
        const std::string before = ScratchFolder::Read(target);
        EXPECT_EQ(MessageOf([&] { into->AppendDocumentToFile(target, source.document->GetObject()); }), "(no exception)");
        EXPECT_TRUE(ScratchFolder::Read(target) == before);
        const std::string missing = folder / "missing.pdf";
        EXPECT_EQ(MessageOf([&] { into->AppendDocumentToFile(missing, source.document->GetObject()); }), "(no exception)");
        EXPECT_FALSE(std::filesystem::exists(missing));

        EXPECT_EQ(MessageOf([&] { source.document->AppendPagesToFile(target); }),
                  "No Pdf document loaded! The document has no pages.");
        EXPECT_TRUE(ScratchFolder::Read(target) == before);
    }
}

// A page taken into another document, or appended to a file, keeps the media box
// and resources it inherits from its page tree; a document saved takes pages in
// afterwards.
TEST(PdfDocumentObject, PagesTakenInKeepWhatTheyInherit) {
    if (!HaveTool("qpdf") || !HaveTool("pdfinfo")) GTEST_SKIP() << "poppler or qpdf missing";
    ScratchFolder folder;
    Factories f;
    // The first page has no media box of its own: its tree gives 200 x 100.
    CQORPtr<IQORPdfDocumentSp> source = f.Load(folder.Write("source.pdf", TwoPageFileWithOutline()));
    const std::string small = BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 50 50] >>",
                                        "<< /Type /Page /Parent 2 0 R >>"});
    auto sizeOf = [](const std::string& path, int page) {
        std::string info = OutputOf("pdfinfo -f " + std::to_string(page) + " -l " + std::to_string(page) + " " +
                                    ShellQuoted(path) + " 2>/dev/null");
        size_t at = info.find_first_not_of(' ', info.find("size:") + 5);
        return at == std::string::npos ? std::string() : info.substr(at, info.find(" pts", at) - at);
    };
    CQORPtr<IQORPdfDocumentSp> into = f.Load(folder.Write("small.pdf", small));
    std::string saved = folder / "saved.pdf";
    into->SaveToFile(saved);
    into->AddPage(source->GetPage(0));
    into->SaveToFile(saved);
    EXPECT_EQ(QpdfCheck(saved), "");
    EXPECT_EQ(QpdfPages(saved), 2);
    EXPECT_EQ(sizeOf(saved, 1), "50 x 50");
    EXPECT_EQ(sizeOf(saved, 2), "200 x 100");
    EXPECT_EQ(RenderedPixel(folder, saved, 2, 150, 50), (Rgb{0, 0, 255}));

    std::string appended = folder.Write("appended.pdf", small);
    source->AppendPageToFile(appended, source->GetPage(0));
    EXPECT_EQ(QpdfCheck(appended), "");
    EXPECT_EQ(sizeOf(appended, 2), "200 x 100");
    EXPECT_EQ(RenderedPixel(folder, appended, 2, 150, 50), (Rgb{0, 0, 255}));
}

// In a file pages were appended to, the old page tree root is a kid of the new
// one and names it as /Parent; a page of the old root duplicated in such a file
// keeps the box and resources it inherits from there, though the copy's parent
// is the new root.
TEST(PdfDocumentObject, PagesOfAnAppendedFileKeepWhatTheyInherit) {
    if (!HaveTool("qpdf") || !HaveTool("pdftoppm")) GTEST_SKIP() << "poppler or qpdf missing";
    ScratchFolder folder;
    Factories f;
    CQORPtr<IQORPdfDocumentSp> source = f.Load(folder.Write("source.pdf", TwoPageFileWithOutline()));
    // A red page of 50 x 50 whose box and colour space come from its tree.
    const std::string inherited = BuildPdf(
        {"<< /Type /Catalog /Pages 2 0 R >>",
         "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 50 50] /Resources << /ColorSpace << /C /DeviceRGB >> "
         ">> >>",
         "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>", StreamBody("/C cs 1 0 0 sc 0 0 50 50 re f")});
    const std::string target = folder.Write("target.pdf", inherited);
    source->AppendPageToFile(target, source->GetPage(1));
    EXPECT_EQ(QpdfCheck(target), "");
    const long newRoot = NumberAfter(QpdfCatalog(target), "/Pages ");
    EXPECT_GT(newRoot, 4);
    EXPECT_NE(QpdfObject(target, "2").find("/Parent " + std::to_string(newRoot) + " 0 R"), std::string::npos)
        << QpdfObject(target, "2");

    CQORPtr<IQORPdfDocumentSp> document = f.Load(target);
    ASSERT_EQ(document->GetPageCount(), 2);
    document->AddPage(document->GetPage(0));
    const std::string saved = folder / "saved.pdf";
    document->SaveToFile(saved);
    EXPECT_EQ(QpdfCheck(saved), "");
    EXPECT_EQ(QpdfPages(saved), 3);
    for (int page : {1, 3}) {
        SCOPED_TRACE(page);
        const std::string info = OutputOf("pdfinfo -f " + std::to_string(page) + " -l " + std::to_string(page) + " " +
                                          ShellQuoted(saved) + " 2>/dev/null");
        EXPECT_NE(info.find(" 50 x 50 pts"), std::string::npos) << info;
        EXPECT_EQ(RenderedPixel(folder, saved, page, 25, 25), (Rgb{255, 0, 0}));
    }
}

// A document saved again and again writes one information dictionary each
// time, and the dates a caller sets are those every write uses: appends too, so
// the same append made twice gives the same bytes.
TEST(PdfDocumentObject, EveryWriteHasOneInformationDictionaryWithTheDatesSet) {
    ScratchFolder folder;
    Factories f;
    CQORPtr<IQORPdfDocumentSp> document = f.Load(folder.Write("in.pdf", TwoPageFileWithOutline()));
    for (int i = 0; i < 3; ++i) {
        const std::string saved = folder / ("saved" + std::to_string(i) + ".pdf");
        document->SaveToFile(saved);
        EXPECT_EQ(CountOf(ScratchFolder::Read(saved), "/ModDate"), 1) << i;
    }

    const std::string pageFile = TwoPageFileWithOutline();
    const struct {
        const char* name;
        std::function<void(IQORPdfDocumentSp*, const std::string&)> append;
    } cases[] = {
        {"AppendPagesToFile", [](IQORPdfDocumentSp* d, const std::string& path) { d->AppendPagesToFile(path); }},
        {"AppendDocumentToFile",
         [](IQORPdfDocumentSp* d, const std::string& path) { d->AppendDocumentToFile(path, d->GetObject()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IQORPdfDocumentInfoCpp* info = document->GetDocumentInfo();
        info->SetModificationDate("D:20200102030405");
        info->SetCreationDate("D:20190102030405");
        // A file without /Info takes both dates; one with a creation date keeps it.
        const std::string bare = BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                           "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"});
        std::string first = folder.Write("first.pdf", bare);
        std::string second = folder.Write("second.pdf", bare);
        c.append(document, first);
        c.append(document, second);
        const std::string bytes = ScratchFolder::Read(first);
        EXPECT_EQ(bytes, ScratchFolder::Read(second));
        EXPECT_NE(bytes.find("/ModDate (D:20200102030405)"), std::string::npos);
        EXPECT_NE(bytes.find("/CreationDate (D:20190102030405)"), std::string::npos);
        const std::string fresh = folder / (std::string(c.name) + ".pdf");
        c.append(document, fresh);
        const std::string freshBytes = ScratchFolder::Read(fresh);
        EXPECT_NE(freshBytes.find("/CreationDate (D:20190102030405)"), std::string::npos);
        c.append(document, fresh);
        const std::string updated = ScratchFolder::Read(fresh);
        EXPECT_EQ(CountOf(updated, "/CreationDate (D:20190102030405)"), CountOf(updated, "/CreationDate"));
    }
}

// The depth of the page tree of a PDF file: 1 for pages right below the root.
int PageTreeDepth(const std::string& bytes) {
    ParsedPdf parsed(bytes);
    if (!parsed.Parse().empty()) return -1;
    std::function<int(const QORPDF::PDFValuePtr&, int)> depthBelow = [&](const QORPDF::PDFValuePtr& node, int level) {
        QORPDF::CPDFDictionary* dictionary = QORPDF::GetDictionaryOf(QORPDF::Dereference(node), true);
        if (!dictionary->HasKey("/Kids")) return level - 1;
        int deepest = level;
        QORPDF::CPDFArray* kids = dictionary->GetArray("/Kids", true);
        for (int32_t i = 0; i < kids->GetCount(); ++i) deepest = std::max(deepest, depthBelow(kids->GetAt(i), level + 1));
        return deepest;
    };
    return depthBelow(QORPDF::CastToDictionary(parsed.document.GetRoot())->Get("/Pages"), 1);
}

// Every page of a document appended to a file, a section each, as one copy: the
// font the pages share comes once, the page tree grows a level only when one is
// full, and the time and bytes grow with the pages.
TEST(PdfDocumentObject, AppendingPagesASectionEachGrowsWithThePages) {
    constexpr int kPages = 150;
    ScratchFolder folder;
    const std::string source = folder.Write("source.pdf", ManyPagesFile(kPages));
    const std::vector<std::string> smallBodies = {"<< /Type /Catalog /Pages 2 0 R >>",
                                                  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"};
    const struct {
        const char* name;
        std::string file;
    } cases[] = {{"table", BuildPdf(smallBodies)}, {"cross-reference stream", BuildPdf15(smallBodies, {3})}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = folder.Write("target.pdf", c.file);
        const std::string whole = folder.Write("whole.pdf", c.file);
        {
            Factories f;
            CQORPtr<IQORPdfDocumentSp> document = f.Load(source);
            document->AppendDocumentToFile(whole, document->GetObject());
        }

        const ChildCost cost = CostInChildWithin(
            [&](ChildReport& report) {
                Factories f;
                CQORPtr<IQORPdfDocumentSp> document = f.Load(source);
                report.SetText(MessageOf([&] { document->AppendPagesToFile(target); }));
            },
            0.5, 100);
        EXPECT_TRUE(cost.finished) << cost.Describe();
        EXPECT_CHEAP(cost, 0.5, 100);
        const std::string bytes = ScratchFolder::Read(target);
        const std::string appended = bytes.substr(c.file.size());
        EXPECT_EQ(CountOf(appended, "startxref"), kPages);
        EXPECT_EQ(CountOf(appended, "/Helvetica"), 1);
        EXPECT_LE(PageTreeDepth(bytes), 4);
        const size_t wholeAppended = ScratchFolder::Read(whole).size() - c.file.size();
        EXPECT_LT(appended.size(), 3 * wholeAppended) << appended.size() << " against " << wholeAppended;
        if (HaveTool("qpdf")) {
            EXPECT_EQ(QpdfCheck(target), "");
            EXPECT_EQ(QpdfPages(target), kPages + 1);
        }
    }
}

// Each appended section looks at what it writes (its page, the page's content,
// the nodes that changed) and at the entries registered for it, never at the
// objects earlier sections wrote: the work grows with the pages, not with their
// square. Each section's cross-reference data lists only its own objects.
TEST(PdfDocumentObject, EachAppendedSectionLooksOnlyAtItsOwnObjects) {
    ScratchFolder folder;
    const std::string file = BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"});
    for (int pages : {40, 400}) {
        SCOPED_TRACE(pages);
        const std::string source = folder.Write("source.pdf", ManyPagesFile(pages));
        const std::string target = folder.Write("target.pdf", file);
        Factories f;
        CQORPtr<IQORPdfDocumentSp> document = f.Load(source);
        QORPDF::ResetSectionEntryCount();
        document->AppendPagesToFile(target);
        const int64_t lookedAt = QORPDF::GetSectionEntryCount();
        // Every section's entries lead to its objects; after the first (which
        // brings the catalog, the information and the new root), a section holds
        // its page, the page's content and the nodes that changed.
        const std::string bytes = ScratchFolder::Read(target);
        int written = 0;
        bool first = true;
        for (size_t at = bytes.find("startxref", file.size()); at != std::string::npos;
             at = bytes.find("startxref", at + 1)) {
            int entries = 0;
            EXPECT_EQ(CheckNewestSection(bytes.substr(0, bytes.find("%%EOF", at)), 0, &entries), "");
            if (!first) EXPECT_LE(entries, 8);
            first = false;
            written += entries;
        }
        EXPECT_EQ(CountOf(bytes.substr(file.size()), "startxref"), pages);
        EXPECT_GT(written, 2 * pages);
        EXPECT_LE(lookedAt, 3 * written) << written << " objects written";
    }
}

// A page keeps its document object alive: the caller may release them in any
// order, and every object goes once the last reference does.
TEST(PdfDocumentObject, PagesOutliveTheirDocument) {
    ScratchFolder folder;
    int live = g_LibraryContext.GetLiveObjectCount();
    {
        Factories f;
        std::string path = folder.Write("in.pdf", FlateContentFile(f.encoder, "0 0 1 rg 0 0 50 50 re f"));
        CQORPtr<IQORPdfDocumentSp> document = f.Load(path);
        CQORPtr<IQORPdfPageSp> page = document->GetPage(0);
        CQORPtr<IQORPdfPageSp> other = document->GetPage(1);
        EXPECT_EQ(document->GetRefCount(), 3);
        EXPECT_TRUE(page->Supports(1) && page->Supports(103));
        EXPECT_EQ(MessageOf([&] { page->QueryInterface(104); }), "Interface not available!");
        EXPECT_EQ(page->GetObject()->QueryInterfaceNoAddRef(103), page.Get());
        page->NoOpTwoArgs(1, 2);
        document = nullptr;
        f = Factories();
        EXPECT_EQ(Text(page->GetContents(1)), "0 0 1 rg 0 0 50 50 re f");
        page = nullptr;
        EXPECT_EQ(other->GetContents(1)->GetSize(), 0);
    }
    EXPECT_EQ(g_LibraryContext.GetLiveObjectCount(), live);
}

// Loading another file replaces the document; pages of the former one still read it.
TEST(PdfDocumentObject, PagesOfAReplacedDocumentStaySound) {
    ScratchFolder folder;
    Factories f;
    std::string first = folder.Write("first.pdf", FlateContentFile(f.encoder, "1 0 0 rg 0 0 9 9 re f"));
    std::string second = folder.Write("second.pdf", TwoPageFileWithOutline());
    CQORPtr<IQORPdfDocumentSp> document = f.Load(first);
    CQORPtr<IQORPdfPageSp> page = document->GetPage(0);
    document->LoadFromFile(second);
    EXPECT_EQ(document->GetFileName(), second);
    EXPECT_EQ(Text(page->GetContents(1)), "1 0 0 rg 0 0 9 9 re f");
    EXPECT_EQ(Text(document->GetPage(1)->GetContents(0)), "1 0 0 rg 0 0 100 100 re f");
}

TEST(PdfDocumentObject, PageContents) {
    ScratchFolder folder;
    Factories f;
    const std::string operators = "BT /F1 12 Tf 10 10 Td (Hello) Tj ET";
    std::string file = FlateContentFile(f.encoder, operators);
    CQORPtr<IQORPdfDocumentSp> document = f.Load(folder.Write("in.pdf", file));
    CQORPtr<IQORPdfPageSp> page = document->GetPage(0);
    EXPECT_EQ(Text(page->GetContents(1)), operators);
    std::string stored = Text(page->GetContents(0));
    EXPECT_NE(stored, operators);
    EXPECT_NE(file.find(stored), std::string::npos);
    EXPECT_EQ(document->GetPage(1)->GetContents(1)->GetSize(), 0);
}

namespace {

// A one-page file whose resources hold the given image XObjects (/Im1, /Im2, ...
// in order, each object's body given whole) through a resource dictionary
// object; its content draws /Im1 over the page.
std::string FileWithImages(const std::vector<std::string>& images) {
    std::string names;
    for (size_t i = 0; i < images.size(); ++i)
        names += "/Im" + std::to_string(i + 1) + " " + std::to_string(i + 6) + " 0 R ";
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>",
                                       "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 100 100] >>",
                                       "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources 5 0 R >>",
                                       StreamBody("q 100 0 0 100 0 0 cm /Im1 Do Q"),
                                       "<< /XObject << " + names + ">> >>"};
    bodies.insert(bodies.end(), images.begin(), images.end());
    return BuildPdf(bodies);
}

// An image XObject body with a stream.
std::string ImageBody(const std::string& entries, const std::string& stream) {
    return "<< /Type /XObject /Subtype /Image " + entries + " /Length " + std::to_string(stream.size()) +
           " >>\nstream\n" + stream + "\nendstream";
}

std::string BytesText(IQORObjectSp* object) {
    auto* bytes = static_cast<CArraySimple<unsigned char>*>(object->GetImplementation());
    return TextOf(*bytes);
}

CQORPtr<IQORNameValuePairsSp> PairsAt(const CQORPtr<IQORArrayObjectSp>& images, int i) {
    return QueryInterfacePtr<IQORNameValuePairsSp>(images->GetAt(i).Get());
}

}  // namespace

TEST(PdfPageObject, PageWithoutImagesGivesAnEmptyArray) {
    ScratchFolder folder;
    Factories f;
    CQORPtr<IQORPdfDocumentSp> document = f.Load(folder.Write("in.pdf", TwoPageFileWithOutline()));
    EXPECT_EQ(document->GetPage(0)->GetImages(1)->GetSize(), 0);
    EXPECT_EQ(document->GetPage(1)->GetImages(0)->GetSize(), 0);
}

// JPEG and JPEG 2000 streams kept as stored are the bytes the file holds, the
// same that pdfimages takes out of it.
TEST(PdfPageObject, EncodedImagesAreTheStoredBytes) {
    if (!HaveTool("convert") || !HaveTool("pdfimages")) GTEST_SKIP() << "ImageMagick or poppler missing";
    ScratchFolder folder;
    OutputOf("convert -size 16x8 gradient:red-blue " + ShellQuoted(folder / "a.jpg") + " 2>/dev/null");
    std::string jpeg = ScratchFolder::Read(folder / "a.jpg");
    ASSERT_GT(jpeg.size(), 100u);
    const std::string fakeJpx = "not really a JPEG 2000 stream";
    std::string path = folder.Write(
        "in.pdf",
        FileWithImages({ImageBody("/Name /Im1 /Width 16 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                                  "/Filter /DCTDecode",
                                  jpeg),
                        ImageBody("/Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                                  "/Filter [/JPXDecode]",
                                  fakeJpx)}));
    Factories f;
    CQORPtr<IQORPdfDocumentSp> document = f.Load(path);
    CQORPtr<IQORArrayObjectSp> images = document->GetPage(0)->GetImages(1);
    ASSERT_EQ(images->GetSize(), 4);
    std::vector<std::string> seen;
    for (int i = 0; i < 4; i += 2) {
        CQORPtr<IQORNameValuePairsSp> pairs = PairsAt(images, i);
        seen.push_back(pairs->Get("Name") + " " + pairs->Get("Type") + " " + pairs->Get("Extension") + " " +
                       std::to_string(BytesText(images->GetAt(i + 1)).size()));
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{" JPEG2000 jp2 " + std::to_string(fakeJpx.size()),
                                              "/Im1 JPEG jpg " + std::to_string(jpeg.size())}));
    for (int i = 0; i < 4; i += 2) {
        if (PairsAt(images, i)->Get("Type") != "JPEG") continue;
        OutputOf("pdfimages -j " + ShellQuoted(path) + " " + ShellQuoted(folder / "out") + " 2>/dev/null");
        EXPECT_EQ(BytesText(images->GetAt(i + 1)), ScratchFolder::Read(folder / "out-000.jpg"));
        EXPECT_EQ(BytesText(images->GetAt(i + 1)), jpeg);
    }
}

// An image that cannot be read is left out; the document's log names it.
TEST(PdfPageObject, FailingImagesAreLoggedAndLeftOut) {
    ScratchFolder folder;
    // /Im1 is a dictionary without a stream object around it.
    std::string file = BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                 "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 100 100] >>",
                                 "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Im1 << /Subtype /Image "
                                 "/Name /Direct /Filter /DCTDecode >> >> >> >>"});
    Factories f;
    CQORPtr<IQORPdfDocumentSp> document = f.Load(folder.Write("in.pdf", file));
    document->SetLogFile(folder / "log.txt");
    EXPECT_EQ(document->GetPage(0)->GetImages(1)->GetSize(), 0);
    EXPECT_EQ(ScratchFolder::Read(folder / "log.txt"), "Error reading PDF Image /Direct 0! PDFObject expected!\r\n");
}

namespace {

CQORImg& Img(IQORImageEditSp* edit) { return edit->GetImageEditCpp()->GetImage(); }

// The colours of an image's pixels, R G B, rows top-down.
std::vector<unsigned char> Colours(CQORImg& image) {
    std::vector<unsigned char> rgb;
    const int bits = image.GetBitsPerPixel();
    for (int y = 0; y < image.GetHeight(); ++y) {
        const unsigned char* row = image.GetLine(y);
        for (int x = 0; x < image.GetWidth(); ++x) {
            if (bits == 24) {
                rgb.insert(rgb.end(), row + 3 * x, row + 3 * x + 3);
                continue;
            }
            const int index = bits == 8 ? row[x] : (row[x / 8] >> (7 - x % 8)) & 1;
            RGBQUAD entry{};
            image.GetPalette().GetEntry(index, entry);
            rgb.insert(rgb.end(), {entry.rgbRed, entry.rgbGreen, entry.rgbBlue});
        }
    }
    return rgb;
}

// The pixels of a PNG as R G B bytes, through ImageMagick; empty when unreadable.
std::vector<unsigned char> PngColours(const std::string& path, int width, int height) {
    std::string ppm = OutputOf("convert " + ShellQuoted(path) + " -depth 8 -colorspace sRGB -type TrueColor ppm:-");
    std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    if (ppm.compare(0, header.size(), header) != 0) return {};
    return std::vector<unsigned char>(ppm.begin() + static_cast<std::ptrdiff_t>(header.size()), ppm.end());
}

}  // namespace

// Pages written through the document object's page writer come back from a saved
// file as the same images: decoded by the page object, and as pdfimages sees them.
TEST(PdfPageObject, WrittenImagesReadBack) {
    if (!HaveTool("qpdf") || !HaveTool("pdfimages") || !HaveTool("convert")) GTEST_SKIP() << "tools missing";
    ScratchFolder folder;
    Factories f;
    CQORPtr<IQORPdfDocumentSp> document = f.NewDocument();
    // A 24-bit image coded with LZW and a 16-colour palette image with Flate.
    CQORPtr<IQORImageEditSp> rgb = f.image->CreateImageEdit();
    ASSERT_EQ(rgb->Create(23, 9, 24), 1);
    CQORPtr<IQORImageEditSp> palette = f.image->CreateImageEdit();
    ASSERT_EQ(palette->Create(13, 7, 8), 1);
    Img(palette).GetPalette().SetCount(16);
    for (int i = 0; i < 16; ++i) {
        RGBQUAD entry{};
        entry.rgbRed = static_cast<BYTE>(i * 16);
        entry.rgbGreen = static_cast<BYTE>(255 - i * 16);
        entry.rgbBlue = static_cast<BYTE>(i * 5);
        Img(palette).GetPalette().SetEntry(i, entry);
    }
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 23; ++x) {
            unsigned char* p = Img(rgb).GetLine(y) + 3 * x;
            p[0] = static_cast<unsigned char>(x * 11), p[1] = static_cast<unsigned char>(y * 27), p[2] = 200;
            if (y < 7 && x < 13) Img(palette).GetLine(y)[x] = static_cast<unsigned char>((x + 2 * y) % 16);
        }
    }
    Img(rgb).SetPdfSubformat(5);
    Img(rgb).SetTiffCompression(5);
    Img(palette).SetPdfSubformat(5);
    Img(palette).SetTiffCompression(8);

    document->SetOption(0);
    EXPECT_EQ(document->AddImagePage(rgb), 1);
    IQORPdfDocumentPageWriterCpp* writer = document->GetPageWriter();
    document->SetOption(1);
    writer->ResetPage();
    Platform::RECTD zero{};
    writer->AddContentImage(&zero, "P", palette);
    writer->WritePage();
    ASSERT_EQ(document->GetPageCount(), 2);
    // The option decides whether the page writer compresses the content stream.
    CQORPtr<IQORPdfPageSp> first = document->GetPage(0);
    CQORPtr<IQORPdfPageSp> second = document->GetPage(1);
    EXPECT_EQ(Text(first->GetContents(0)), Text(first->GetContents(1)));
    EXPECT_NE(Text(first->GetContents(0)).find(" Do"), std::string::npos);
    EXPECT_NE(Text(second->GetContents(0)), Text(second->GetContents(1)));
    EXPECT_NE(Text(second->GetContents(1)).find("/ImP Do"), std::string::npos);

    std::string path = folder / "out.pdf";
    document->SaveToFile(path);
    EXPECT_EQ(QpdfCheck(path), "");
    EXPECT_EQ(QpdfPages(path), 2);

    CQORPtr<IQORPdfDocumentSp> loaded = f.Load(path);
    const std::vector<CQORPtr<IQORImageEditSp>> sources = {rgb, palette};
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        CQORPtr<IQORArrayObjectSp> images = loaded->GetPage(n)->GetImages(1);
        ASSERT_EQ(images->GetSize(), 2);
        // Not JPEG: decoded, and the pairs name it only.
        CQORPtr<IQORNameValuePairsSp> pairs = PairsAt(images, 0);
        EXPECT_EQ(pairs->GetCount(), 1);
        CQORPtr<IQORImageEditSp> decoded = QueryInterfacePtr<IQORImageEditSp>(images->GetAt(1).Get());
        CQORImg& source = Img(sources[n]);
        ASSERT_EQ(decoded->GetWidth(), source.GetWidth());
        ASSERT_EQ(decoded->GetHeight(), source.GetHeight());
        EXPECT_EQ(Colours(Img(decoded)), Colours(source));
        std::string prefix = folder / ("img" + std::to_string(n));
        OutputOf("pdfimages -png -f " + std::to_string(n + 1) + " -l " + std::to_string(n + 1) + " " +
                 ShellQuoted(path) + " " + ShellQuoted(prefix) + " 2>/dev/null");
        EXPECT_EQ(PngColours(prefix + "-000.png", source.GetWidth(), source.GetHeight()), Colours(Img(decoded)));
    }
}

// Images the decoder refuses are left out, each with its line in the log; the
// others still come.
TEST(PdfPageObject, RefusedImagesAreLoggedAndTheOthersCome) {
    ScratchFolder folder;
    std::string file = FileWithImages(
        {ImageBody("/Name /Four /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 4", std::string(2, '\0')),
         ImageBody("/Name /Hex /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /ASCIIHexDecode",
                   "00>"),
         ImageBody("/Name /Good /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8", "\xFF\x80\x00"),
         ImageBody("/Name /Huge /Width 100000 /Height 100000 /ColorSpace /DeviceRGB /BitsPerComponent 8", "x")});
    Factories f;
    CQORPtr<IQORPdfDocumentSp> document = f.Load(folder.Write("in.pdf", file));
    document->SetLogFile(folder / "log.txt");
    CQORPtr<IQORArrayObjectSp> images = document->GetPage(0)->GetImages(0);
    ASSERT_EQ(images->GetSize(), 2);
    EXPECT_EQ(PairsAt(images, 0)->Get("Name"), "/Good");
    CQORPtr<IQORImageEditSp> good = QueryInterfacePtr<IQORImageEditSp>(images->GetAt(1).Get());
    EXPECT_EQ(Colours(Img(good)), (std::vector<unsigned char>{0xFF, 0x80, 0x00}));

    std::string log = ScratchFolder::Read(folder / "log.txt");
    const std::pair<std::string, std::string> refused[] = {
        {"/Four", "Invalid image BitsPerComponent value! (4)"},
        {"/Hex", "Unsupported filter '/ASCIIHexDecode'"},
        {"/Huge", ""},
    };
    for (const auto& [name, message] : refused) {
        size_t at = log.find("Error reading PDF Image " + name + " ");
        ASSERT_NE(at, std::string::npos) << name << "\n" << log;
        std::string line = log.substr(at, log.find("\r\n", at) - at);
        EXPECT_NE(line.find("! " + message), std::string::npos) << line;
    }
}

// Damaged files: loading either fails with the system's error or gives a
// document whose pages, contents, images and saving end in an error or a result.
TEST(PdfDocumentObject, DamagedFilesEndInErrorsOrResults) {
    ScratchFolder folder;
    Factories f;
    const std::string whole = FileWithImages(
        {ImageBody("/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
                   "\x78\x9c\xff\xff\xff"),
         ImageBody("/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", "xx")});
    std::vector<std::string> files;
    for (size_t cut : {size_t{9}, size_t{60}, size_t{200}, size_t{400}, whole.size() - 40, whole.size() - 8})
        files.push_back(whole.substr(0, cut));
    // Numbers of the page tree and streams changed into hostile ones.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"/Count 1", "/Count 2147483647"}, {"/Kids [3 0 R]", "/Kids [3 0 R 3 0 R 2 0 R]"},
             {"/Contents 4 0 R", "/Contents [99 0 R]"}, {"/Resources 5 0 R", "/Resources 3 0 R"},
             {"/Length 2 ", "/Length -2 "}}) {
        std::string changed = whole;
        size_t at = changed.find(from);
        if (at != std::string::npos) changed.replace(at, from.size(), to);
        files.push_back(changed);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        CQORPtr<IQORPdfDocumentSp> document = f.NewDocument();
        std::string path = folder.Write("damaged.pdf", files[i]);
        if (MessageOf([&] { document->LoadFromFile(path); }) != "(no exception)") continue;
        for (int n = 0; n < std::min(document->GetPageCount(), 4); ++n) {
            CQORPtr<IQORPdfPageSp> page;
            MessageOf([&] { page = document->GetPage(n); });
            if (!page) continue;
            MessageOf([&] { page->GetContents(1); });
            MessageOf([&] { page->GetImages(0); });
            MessageOf([&] { page->GetImages(1); });
        }
        MessageOf([&] { document->SaveToFile(folder / "saved.pdf"); });
    }
}
