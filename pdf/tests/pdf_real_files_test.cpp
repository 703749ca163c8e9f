// Faults that real files showed, seen as a user sees them: through the document
// object's load, save, append and page import, checked with qpdf and pdftoppm.

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/qor_img.h"
#include "imageedit/image_edit.h"
#include "imageedit/image_factory.h"
#include "objects/array_objects.h"
#include "objects/encoder_object.h"
#include "objects/variant_objects.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_document_object.h"
#include "pdf/pdf_parser.h"
#include "pdf/tests/pdf_factories.h"
#include "pdf/tests/pdf_file_fixtures.h"
#include "pdf/tests/pdf_object_stream_files.h"
#include "platform/tests/cost_in_child.h"

using namespace QOR;

namespace {

// A one-page file of 100 x 100 points whose page fills itself red through the
// graphics state /G1 (its dictionary's body given).
std::string PageWithGraphicsState(const std::string& state) {
    return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /ExtGState << /G1 5 0 R >> "
                     ">> /Contents 4 0 R >>",
                     StreamBody("/G1 gs 1 0 0 rg 0 0 100 100 re f"), state});
}

bool HaveOracles() { return HaveTool("qpdf") && HaveTool("pdftoppm"); }

}  // namespace

// Stroke and fill alpha (/CA, /ca) are two keys: a save, a page copied into
// another document and a page appended to a file keep both, and the page renders
// as before (a translucent fill, not an opaque one).
TEST(PdfRealFiles, KeysThatDifferInLetterCaseStayDistinct) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf or pdftoppm missing";
    ScratchFolder folder;
    Factories f;
    std::string original = folder.Write("alpha.pdf", PageWithGraphicsState("<< /Type /ExtGState /CA 1.0 /ca 0.3 >>"));
    const Rgb translucent = RenderedPixel(folder, original, 1, 50, 50);
    ASSERT_GT(translucent[1], 150) << "pdftoppm renders the fill translucent";

    CQORPtr<IQORPdfDocumentSp> document = f.Load(original);
    std::string saved = folder / "saved.pdf";
    document->SaveToFile(saved);

    CQORPtr<IQORPdfDocumentSp> other = f.Load(folder.Write("other.pdf", TwoPageFileWithOutline()));
    other->AddPage(document->GetPage(0));
    std::string imported = folder / "imported.pdf";
    other->SaveToFile(imported);

    std::string appended = folder.Write("appended.pdf", TwoPageFileWithOutline());
    document->AppendPagesToFile(appended);

    for (const auto& [path, page] : std::vector<std::pair<std::string, int>>{{saved, 1}, {imported, 3}, {appended, 3}}) {
        EXPECT_EQ(QpdfCheck(path), "") << path;
        EXPECT_EQ(RenderedPixel(folder, path, page, 50, 50), translucent) << path;
    }
    std::string objects = OutputOf("qpdf --qdf " + ShellQuoted(saved) + " - 2>&1");
    EXPECT_NE(objects.find("/CA 1"), std::string::npos) << objects;
    EXPECT_NE(objects.find("/ca 0.3"), std::string::npos) << objects;
}

// Files encrypted by qpdf (RC4 128 and AES 256 bits, empty passwords) are
// refused on load and as the target of an append, which leaves them unchanged.
TEST(PdfRealFiles, EncryptedFilesAreRefused) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
    ScratchFolder folder;
    Factories f;
    std::string plain = folder.Write("plain.pdf", TwoPageFileWithOutline());
    CQORPtr<IQORPdfDocumentSp> source = f.Load(plain);
    for (const char* bits : {"128", "256"}) {
        std::string encrypted = folder / (std::string("encrypted") + bits + ".pdf");
        ASSERT_EQ(std::system(("qpdf --allow-weak-crypto --encrypt '' '' " + std::string(bits) + " -- --object-streams=disable " +
                               ShellQuoted(plain) + " " + ShellQuoted(encrypted))
                                  .c_str()),
                  0);
        const std::string before = ScratchFolder::Read(encrypted);
        CQORPtr<IQORPdfDocumentSp> document = f.image->CreatePdfDocument();
        EXPECT_EQ(MessageOf([&] { document->LoadFromFile(encrypted); }),
                  "Can't parse PDF file! Encrypted PDF files are not supported!")
            << bits;
        EXPECT_EQ(document->GetPageCount(), 0);
        EXPECT_EQ(MessageOf([&] { source->AppendPagesToFile(encrypted); }),
                  "Can't parse existing PDF for incremental update!\nEncrypted PDF files are not supported!")
            << bits;
        EXPECT_EQ(MessageOf([&] { source->AppendPageToFile(encrypted, source->GetPage(0)); }),
                  "Can't parse existing PDF for incremental update!\nEncrypted PDF files are not supported!")
            << bits;
        EXPECT_EQ(ScratchFolder::Read(encrypted), before);
    }
}

namespace {

// pdfinfo's line for a field ("Title:"), without the label; dates in ISO form.
std::string PdfinfoField(const std::string& path, const std::string& field) {
    std::string info = "\n" + OutputOf("pdfinfo -isodates " + ShellQuoted(path) + " 2>/dev/null");
    size_t at = info.find("\n" + field);
    if (at == std::string::npos) return "";
    at = info.find_first_not_of(' ', at + field.size() + 1);
    return info.substr(at, info.find('\n', at) - at);
}

}  // namespace

// The document information of a file survives a save and an append: the texts
// and the original creation date stay, the modification date is the time of
// the change, and an entry of the file's own is kept.
TEST(PdfRealFiles, DocumentInformationIsKept) {
    if (!HaveTool("qpdf") || !HaveTool("pdfinfo")) GTEST_SKIP() << "qpdf or pdfinfo missing";
    ScratchFolder folder;
    Factories f;
    std::string file = BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
                                 "<< /Title (A title) /Author 5 0 R /Subject <FEFF00C400DF> /Keywords (k1, k2) "
                                 "/Creator (Writer) /Producer (Maker 1.0) /CreationDate (D:20200102030405+01'00') "
                                 "/ModDate (D:20200102030405+01'00') /Trapped /False /Custom (mine) >>",
                                 "(An author)"},
                                "/Info 4 0 R");
    std::string original = folder.Write("info.pdf", file);
    const std::string year = OutputOf("date +%Y").substr(0, 4);
    auto check = [&](const std::string& path) {
        SCOPED_TRACE(path);
        EXPECT_EQ(QpdfCheck(path), "");
        EXPECT_EQ(PdfinfoField(path, "Title:"), "A title");
        EXPECT_EQ(PdfinfoField(path, "Author:"), "An author");
        EXPECT_EQ(PdfinfoField(path, "Subject:"), "\xC3\x84\xC3\x9F");  // UTF-16 in the file
        EXPECT_EQ(PdfinfoField(path, "Keywords:"), "k1, k2");
        EXPECT_EQ(PdfinfoField(path, "Creator:"), "Writer");
        EXPECT_EQ(PdfinfoField(path, "Producer:"), "Maker 1.0");
        EXPECT_EQ(PdfinfoField(path, "CreationDate:"), "2020-01-02T03:04:05+01");
        EXPECT_EQ(PdfinfoField(path, "ModDate:").substr(0, 4), year);
        std::string info = QpdfObject(path, std::to_string(NumberAfter(QpdfObject(path, "trailer"), "/Info ")));
        EXPECT_NE(info.find("/Custom (mine)"), std::string::npos) << info;
        EXPECT_NE(info.find("/Trapped /False"), std::string::npos) << info;
    };
    CQORPtr<IQORPdfDocumentSp> document = f.Load(original);
    EXPECT_EQ(document->GetDocumentInfo()->GetTitle(), "A title");
    std::string saved = folder / "saved.pdf";
    document->SaveToFile(saved);
    check(saved);
    CQORPtr<IQORPdfDocumentSp> other = f.Load(folder.Write("other.pdf", TwoPageFileWithOutline()));
    other->AppendPagesToFile(original);
    check(original);
}

namespace {

// The references written in the file ("12 0 R") whose object qpdf does not find in
// its cross-reference table. Our writer writes every dictionary as text.
std::string DanglingReferences(const std::string& path) {
    std::string xref = OutputOf("qpdf --show-xref " + ShellQuoted(path) + " 2>&1");
    std::string bytes = ScratchFolder::Read(path);
    std::string missing;
    for (size_t at = bytes.find(" R"); at != std::string::npos; at = bytes.find(" R", at + 2)) {
        size_t generationStart = bytes.find_last_not_of("0123456789", at - 1);
        if (generationStart == std::string::npos || generationStart == at - 1 || bytes[generationStart] != ' ') continue;
        size_t numberStart = bytes.find_last_not_of("0123456789", generationStart - 1);
        if (numberStart == generationStart - 1) continue;
        std::string number = bytes.substr(numberStart + 1, generationStart - numberStart - 1);
        if (xref.find("\n" + number + "/") == std::string::npos && xref.rfind(number + "/", 0) != 0) {
            missing += number + " ";
        }
    }
    return missing;
}

// A file of pages that all show one content stream, whose /Length is wrong by
// lengthError bytes; with unreadable, the last page's resources name a stream
// that cannot be read at all.
std::string SharedDamagedContents(int pages, int lengthError, bool unreadable) {
    const std::string operators = "1 0 0 rg 0 0 50 100 re f";
    std::string kids;
    for (int i = 0; i < pages; ++i) kids += std::to_string(5 + i) + " 0 R ";
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " /MediaBox [0 0 100 100] >>",
        "<< /Length " + std::to_string(static_cast<int>(operators.size()) + lengthError) + " >>\nstream\n" +
            operators + "\nendstream",
        "<< /Length 10 >>\nstream\nq Q"};
    for (int i = 0; i < pages; ++i) {
        bodies.push_back("<< /Type /Page /Parent 2 0 R /Contents 3 0 R" +
                         std::string(unreadable && i + 1 == pages ? " /Resources << /XObject << /X 4 0 R >> >>" : "") + " >>");
    }
    return BuildPdf(bodies);
}

}  // namespace

// A content stream whose /Length is off is read once, its data found by its
// "endstream", and the saved file refers to no object it lacks. An object that
// cannot be read at all fails the save, which names it and leaves no file:
// written as null it would be lost without a word.
TEST(PdfRealFiles, DamagedObjectsAreReadOnceAndLeaveNoDanglingReference) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf or pdftoppm missing";
    ScratchFolder folder;
    Factories f;
    for (int error : {2, -3, 1000}) {
        SCOPED_TRACE(error);
        std::string original = folder.Write("damaged.pdf", SharedDamagedContents(3, error, false));
        CQORPtr<IQORPdfDocumentSp> document = f.Load(original);
        ASSERT_EQ(document->GetPageCount(), 3);
        std::string saved = folder / "saved.pdf";
        document->SaveToFile(saved);
        EXPECT_EQ(QpdfCheck(saved), "");
        EXPECT_EQ(DanglingReferences(saved), "");
        std::string complaints = OutputOf("pdftoppm -r 10 " + ShellQuoted(saved) + " " + ShellQuoted(folder / "p") +
                                          " 2>&1");
        EXPECT_EQ(complaints, "");
        for (int page = 1; page <= 3; ++page) {
            EXPECT_EQ(RenderedPixel(folder, saved, page, 20, 50), (Rgb{255, 0, 0})) << page;
            EXPECT_EQ(RenderedPixel(folder, saved, page, 80, 50), (Rgb{255, 255, 255})) << page;
        }

        CQORPtr<IQORPdfDocumentSp> unreadable =
            f.Load(folder.Write("unreadable.pdf", SharedDamagedContents(3, error, true)));
        const std::string refused = folder / "refused.pdf";
        EXPECT_EQ(MessageOf([&] { unreadable->SaveToFile(refused); }),
                  "Object 4 0 can't be read, so it would be lost! Unable to read stream data");
        EXPECT_FALSE(std::filesystem::exists(refused));
    }
}

// Links and outline items that lead to a deleted page lose their destination;
// nothing written refers to the page any more.
TEST(PdfRealFiles, DestinationsOfADeletedPageBecomeNull) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
    ScratchFolder folder;
    Factories f;
    std::string file = BuildPdf(
        {"<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R /Names << /Dests 8 0 R >> >>",
         "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 100 100] >>",
         "<< /Type /Page /Parent 2 0 R >>",
         "<< /Type /Page /Parent 2 0 R /Annots [<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] "
         "/Dest [3 0 R /XYZ 0 0 0] >> 5 0 R << /Type /Annot /Subtype /Link /Rect [0 20 10 30] /Dest [4 0 R /Fit] >>] >>",
         "<< /Type /Annot /Subtype /Link /Rect [20 0 30 10] /A << /S /GoTo /D [3 0 R /Fit] >> >>",
         "<< /Type /Outlines /First 7 0 R /Last 7 0 R /Count 1 >>",
         "<< /Title (One) /Parent 6 0 R /Dest [3 0 R /Fit] >>",
         "<< /Names [(one) [3 0 R /Fit] (two) [4 0 R /Fit]] >>"});
    CQORPtr<IQORPdfDocumentSp> document = f.Load(folder.Write("links.pdf", file));
    document->DeletePage(0);
    std::string saved = folder / "saved.pdf";
    document->SaveToFile(saved);
    EXPECT_EQ(QpdfCheck(saved), "");
    EXPECT_EQ(QpdfPages(saved), 1);
    EXPECT_EQ(DanglingReferences(saved), "");
    std::string bytes = ScratchFolder::Read(saved);
    EXPECT_EQ(CountOf(bytes, "/Dest null"), 2) << bytes;  // the link and the outline item
    EXPECT_EQ(CountOf(bytes, "/D null"), 1) << bytes;     // the action
    std::string qdf = OutputOf("qpdf --qdf " + ShellQuoted(saved) + " - 2>&1");
    // The link to the kept page and both named destinations keep their form.
    EXPECT_EQ(CountOf(qdf, "/Fit"), 3) << qdf;
}

namespace {

// The colours of an image-edit object's pixels as RGB bytes, palettes applied.
std::string RgbOf(IQORImageEditSp* edit) {
    CQORImg& img = edit->GetImageEditCpp()->GetImage();
    std::string rgb;
    for (int y = 0; y < img.GetHeight(); ++y) {
        const BYTE* row = img.GetLine(y);
        for (int x = 0; x < img.GetWidth(); ++x) {
            if (img.GetBitsPerPixel() == 24) {
                rgb.append(reinterpret_cast<const char*>(row + 3 * x), 3);
                continue;
            }
            const int index = img.GetBitsPerPixel() == 8 ? row[x] : (row[x / 8] >> (7 - x % 8)) & 1;
            RGBQUAD entry{};
            img.GetPalette().GetEntry(index, entry);
            rgb += static_cast<char>(entry.rgbRed);
            rgb += static_cast<char>(entry.rgbGreen);
            rgb += static_cast<char>(entry.rgbBlue);
        }
    }
    return rgb;
}

}  // namespace

// PNG pictures that img2pdf embeds as they are (Flate data with PNG predictor 15
// and /Colors, /BitsPerComponent, /Columns) decode to the pixels ImageMagick
// reads from the same PNG: 8-bit and 1-bit grey as well as colour.
TEST(PdfRealFiles, PngPredictorImagesOfGreyAndColour) {
    if (!HaveTool("img2pdf") || !HaveTool("convert")) GTEST_SKIP() << "img2pdf or ImageMagick missing";
    ScratchFolder folder;
    Factories f;
    struct Case {
        const char* name;
        const char* picture;
        const char* format;
    } cases[] = {
        {"grey8", "-size 37x11 gradient:black-white -colorspace Gray -depth 8 -type Grayscale", ""},
        {"grey1", "-size 37x11 pattern:checkerboard -monochrome", ""},
        {"rgb", "-size 37x11 gradient:red-blue -depth 8", "png24:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string png = folder / (std::string(c.name) + ".png");
        const std::string pdf = folder / (std::string(c.name) + ".pdf");
        ASSERT_EQ(std::system(("convert " + std::string(c.picture) + " " + c.format + ShellQuoted(png) + " && img2pdf " +
                               ShellQuoted(png) + " -o " + ShellQuoted(pdf) + " 2>/dev/null")
                                  .c_str()),
                  0);
        ASSERT_NE(ScratchFolder::Read(pdf).find("/Predictor 15"), std::string::npos);
        CQORPtr<IQORPdfDocumentSp> document = f.Load(pdf);
        CQORPtr<IQORArrayObjectSp> images = document->GetPage(0)->GetImages(0);
        ASSERT_EQ(images->GetSize(), 2);
        CQORPtr<IQORImageEditSp> image = QueryInterfacePtr<IQORImageEditSp>(images->GetAt(1).Get());
        EXPECT_EQ(image->GetWidth(), 37);
        EXPECT_EQ(image->GetHeight(), 11);
        EXPECT_TRUE(RgbOf(image.Get()) == OutputOf("convert " + ShellQuoted(png) + " -depth 8 rgb:-"));
    }
}

// A content stream of 200 KB that inflates to 200 MB is refused with a message,
// within a second and 100 MB; its stored bytes are still handed out.
TEST(PdfRealFiles, ContentsInflateWithinABound) {
    ScratchFolder folder;
    const std::string bomb = ZlibOf(size_t{200} << 20, '\0');
    std::string path = folder.Write(
        "bomb.pdf", BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >>",
                              "<< /Length " + std::to_string(bomb.size()) + " /Filter /FlateDecode >>\nstream\n" +
                                  bomb + "\nendstream"}));
    const QOR::Testing::ChildCost cost = QOR::Testing::CostInChildWithin([&](QOR::Testing::ChildReport& report) {
        Factories f;
        CQORPtr<IQORPdfPageSp> page = f.Load(path)->GetPage(0);
        report.SetText(MessageOf([&] { page->GetContents(1); }));
        report.values[0] = page->GetContents(0)->GetSize();
    }, 1.0, 100);
    EXPECT_CHEAP(cost, 1.0, 100);
    EXPECT_EQ(std::string(cost.report.text), "The content stream inflates to more than 64 MB!");
    EXPECT_EQ(cost.report.values[0], static_cast<int64_t>(bomb.size()));
}

// Taking every page of a 400-page document into another one, page by page, costs
// time in proportion to the pages, not to pages times objects.
TEST(PdfRealFiles, PagesAreAddedOneByOneInLinearTime) {
    ScratchFolder folder;
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    const int pages = 400;
    for (int i = 0; i < pages; ++i) {
        const int page = static_cast<int>(bodies.size()) + 1;
        kids += std::to_string(page) + " 0 R ";
        bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /Font << /F1 3 0 R >> "
                         ">> /Contents " +
                         std::to_string(page + 1) + " 0 R >>");
        bodies.push_back(StreamBody("BT /F1 12 Tf 10 10 Td (" + std::to_string(i) + ") Tj ET"));
    }
    bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    const std::string source = folder.Write("many.pdf", BuildPdf(bodies));
    const std::string target = folder.Write("target.pdf", TwoPageFileWithOutline());
    const QOR::Testing::ChildCost cost = QOR::Testing::CostInChildWithin([&](QOR::Testing::ChildReport& report) {
        Factories f;
        CQORPtr<IQORPdfDocumentSp> from = f.Load(source);
        CQORPtr<IQORPdfDocumentSp> into = f.Load(target);
        for (int i = 0; i < from->GetPageCount(); ++i) into->AddPage(from->GetPage(i));
        report.values[0] = into->GetPageCount();
    }, 1.0, 100);
    EXPECT_CHEAP(cost, 1.0, 100);
    EXPECT_EQ(cost.report.values[0], pages + 2);
}

namespace {

// Whether the first pages (at most three) of two files render to the same pixels
// (at 20 dpi).
bool RenderSame(const ScratchFolder& folder, const std::string& a, const std::string& b, int pages) {
    const int last = std::min(pages, 3);
    std::vector<std::string> renders[2];
    for (int i = 0; i < 2; ++i) {
        const std::string prefix = folder / ("render" + std::to_string(i));
        OutputOf("pdftoppm -r 20 -l " + std::to_string(last) + " " + ShellQuoted(i == 0 ? a : b) + " " +
                 ShellQuoted(prefix) + " 2>/dev/null");
        for (int page = 1; page <= last; ++page) {
            // pdftoppm pads the page number to the width of the document's count.
            std::string render;
            for (std::string name = std::to_string(page); render.empty() && name.size() < 5; name = "0" + name) {
                render = ScratchFolder::Read(prefix + "-" + name + ".ppm");
            }
            renders[i].push_back(render);
        }
    }
    return !renders[0].front().empty() && renders[0] == renders[1];
}

// The object the last "startxref" of a file leads to: "xref" or "<n> <g> obj".
std::string LastSectionStart(const std::string& bytes) {
    const size_t at = bytes.rfind("startxref");
    const size_t offset = std::stoul(bytes.substr(at + 9));
    return bytes.substr(offset, bytes.find_first_of("\r\n", offset) - offset);
}

// A file of the PDF 1.5 structures is read with qpdf's page count, saved as a
// classic file that qpdf finds sound and that renders as the original, and
// appended to with a section of the kind of its last one (a cross-reference
// stream after a stream), which qpdf and poppler read.
void CheckPdf15File(const ScratchFolder& folder, Factories& f, const std::string& file, const std::string& plain) {
    SCOPED_TRACE(file);
    ASSERT_EQ(QpdfCheck(file), "");
    const int pages = QpdfPages(file);
    CQORPtr<IQORPdfDocumentSp> document = f.Load(file);
    ASSERT_EQ(document->GetPageCount(), pages);
    const std::string saved = folder / "saved.pdf";
    document->SaveToFile(saved);
    EXPECT_EQ(QpdfCheck(saved), "");
    EXPECT_EQ(LastSectionStart(ScratchFolder::Read(saved)), "xref");
    EXPECT_TRUE(RenderSame(folder, file, saved, pages));

    const std::string appended = folder / "appended.pdf";
    ASSERT_EQ(std::system(("cp " + ShellQuoted(file) + " " + ShellQuoted(appended)).c_str()), 0);
    const bool stream = LastSectionStart(ScratchFolder::Read(file)) != "xref";
    f.Load(plain)->AppendPagesToFile(appended);
    EXPECT_EQ(QpdfCheck(appended), "");
    EXPECT_EQ(QpdfPages(appended), pages + 2);
    EXPECT_EQ(LastSectionStart(ScratchFolder::Read(appended)) != "xref", stream);
    EXPECT_EQ(RenderedPixel(folder, appended, pages + 1, 150, 50), (Rgb{0, 0, 255}));
    EXPECT_EQ(RenderedPixel(folder, appended, pages + 2, 50, 50), (Rgb{255, 0, 0}));
    EXPECT_TRUE(RenderSame(folder, file, appended, pages));
    EXPECT_EQ(f.Load(appended)->GetPageCount(), pages + 2);
}

}  // namespace

// Cross-reference streams and object streams as qpdf writes them, a file made by
// hand with an object stream, and a hybrid file.
TEST(PdfRealFiles, Pdf15FilesAreReadSavedAndAppendedTo) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf or pdftoppm missing";
    ScratchFolder folder;
    Factories f;
    std::vector<std::string> files;
    const std::string plain = folder.Write("plain.pdf", TwoPageFileWithOutline());
    files.push_back(folder / "streams.pdf");
    ASSERT_EQ(std::system(("qpdf --object-streams=generate " + ShellQuoted(plain) + " " + ShellQuoted(files.back()))
                              .c_str()),
              0);
    // Objects 1, 2, 4 and 7 in an object stream; the page tree node holds the media box.
    const std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R /Outlines 7 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 100] >>",
        "<< /Type /Page /Parent 2 0 R /Resources 4 0 R /Contents 5 0 R >>",
        "<< /ExtGState << /G 6 0 R >> >>",
        StreamBody("/G gs 0 0 1 rg 100 0 100 100 re f"),
        "<< /Type /ExtGState /CA 1 /ca 0.5 >>",
        "<< /Type /Outlines /Count 0 >>"};
    files.push_back(folder.Write("hand.pdf", BuildPdf15(bodies, {1, 2, 4, 7})));
    files.push_back(folder.Write("hybrid.pdf", BuildPdf15(bodies, {4, 6}, "", true)));
    for (const std::string& file : files) CheckPdf15File(folder, f, file, plain);
}

namespace {

// The PDF documents Debian's packages ship under /usr/share/doc (compressed ones
// unpacked into folder), smallest first.
std::vector<std::string> ShippedDocuments(const ScratchFolder& folder) {
    std::vector<std::pair<uintmax_t, std::string>> found;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(
             "/usr/share/doc", std::filesystem::directory_options::skip_permission_denied, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::string path = it->path().string();
        const bool packed = path.size() > 7 && path.compare(path.size() - 7, 7, ".pdf.gz") == 0;
        if (!it->is_regular_file() || !(packed || (path.size() > 4 && path.compare(path.size() - 4, 4, ".pdf") == 0))) {
            continue;
        }
        std::string file = path;
        if (packed) {
            file = folder / ("shipped" + std::to_string(found.size()) + ".pdf");
            if (std::system(("gzip -dc " + ShellQuoted(path) + " > " + ShellQuoted(file) + " 2>/dev/null").c_str()) != 0) {
                continue;
            }
        }
        found.emplace_back(std::filesystem::file_size(file, error), file);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> files;
    for (const auto& entry : found) files.push_back(entry.second);
    return files;
}

}  // namespace

// Files whose object streams hold megabytes or lie round-robin across more than
// 1024 streams, which qpdf finds sound, and what qpdf writes with object streams,
// in its QDF form (a comment before every object of an object stream) and in its
// plain form, from the test documents and from the documents Debian ships: read
// with qpdf's page count, saved sound and rendering as the original does,
// appended to soundly; the values of the files of megabytes survive. The
// sanitizer build takes the three smallest shipped documents.
TEST(PdfRealFiles, QpdfObjectStreamRewritesAreReadSavedAndAppendedTo) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf or pdftoppm missing";
    ScratchFolder folder;
    Factories f;
    const std::string plain = folder.Write("plain.pdf", TwoPageFileWithOutline());
    std::vector<std::string> sources = {plain,
                                        folder.Write("alpha.pdf", PageWithGraphicsState("<< /CA 1.0 /ca 0.3 >>"))};
    using namespace PdfObjectStreamFiles;
    const std::vector<std::string> large = {
        folder.Write("cut-number.pdf", LongStringThenDictionary("3456789")),
        folder.Write("cut-keys.pdf", LongStringThenDictionary(" /Gamma")),
        folder.Write("resources.pdf", PagesWithResourcesInOneStream(400, 12500)),
        folder.Write("blank-array.pdf", BlanksInAPageInAnObjectStream(size_t{10} << 20, true)),
        folder.Write("blank-dictionary.pdf", BlanksInAPageInAnObjectStream(size_t{10} << 20, false)),
        folder.Write("round-robin.pdf", PagesRoundRobin(2202, 1101, 300))};
    for (const std::string& file : large) CheckPdf15File(folder, f, file, plain);
    for (const char* cut : {"cut-number.pdf", "cut-keys.pdf"}) {
        const std::string saved = folder / "saved.pdf";
        f.Load(folder / cut)->SaveToFile(saved);
        const std::string extra = QpdfObject(saved, std::to_string(NumberAfter(QpdfCatalog(saved), "/Extra ")));
        EXPECT_EQ(extra, "<< /Alpha 1 /Beta 2 /Gamma 123456789 >>\n") << cut;
    }
    std::vector<std::string> shipped = ShippedDocuments(folder);
    if (QOR::Testing::kSanitized && shipped.size() > 3) shipped.resize(3);
    sources.insert(sources.end(), shipped.begin(), shipped.end());
    for (const char* mode : {"--qdf --object-streams=generate", "--object-streams=generate"}) {
        for (size_t i = 0; i < sources.size(); ++i) {
            SCOPED_TRACE(std::string(mode) + " " + sources[i]);
            const std::string rewrite = folder / ("rewrite" + std::to_string(i) + ".pdf");
            // Exit code 3: written, with warnings about the original.
            const int written = std::system(
                ("qpdf " + std::string(mode) + " " + ShellQuoted(sources[i]) + " " + ShellQuoted(rewrite) + " 2>/dev/null")
                    .c_str());
            ASSERT_TRUE(written == 0 || WEXITSTATUS(written) == 3) << written;
            CheckPdf15File(folder, f, rewrite, plain);
        }
    }
}

// The documents Debian ships, as they are and as qpdf packs them into object
// streams (which makes them smaller, so their budgets too), load and save using
// at most a quarter of each budget their reading has.
TEST(PdfRealFiles, ShippedDocumentsStayFarFromTheReadingBudgets) {
    ScratchFolder folder;
    std::vector<std::string> files = ShippedDocuments(folder);
    if (files.empty()) GTEST_SKIP() << "no document installed under /usr/share/doc";
    if (QOR::Testing::kSanitized && files.size() > 3) files.resize(3);
    const size_t shipped = files.size();
    for (size_t i = 0; i < shipped && HaveTool("qpdf"); ++i) {
        const std::string packed = folder / ("packed" + std::to_string(i) + ".pdf");
        const int written = std::system(("qpdf --object-streams=generate " + ShellQuoted(files[i]) + " " +
                                         ShellQuoted(packed) + " 2>/dev/null")
                                            .c_str());
        if (written == 0 || WEXITSTATUS(written) == 3) files.push_back(packed);
    }
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        QOR::CDataSource source;
        source.OpenFile(file.c_str());
        QORPDF::CPDFDocument document;
        document.SetDataSource(&source);
        ASSERT_EQ(MessageOf([&] {
                      document.Parse();
                      std::ostringstream out;
                      document.Write(out);
                  }),
                  "(no exception)");
        const QORPDF::CPDFReadBudgets& budgets = document.GetParser()->GetBudgets();
        for (const QORPDF::CPDFBudget* budget :
             {&budgets.recovery, &budgets.inflate, &budgets.reread, &budgets.entries, &budgets.values}) {
            EXPECT_LT(budget->Used() * 4, budget->Total()) << budget->Used() << " of " << budget->Total();
        }
    }
}

// A document that pdfTeX wrote (Debian ships a few).
TEST(PdfRealFiles, PdfTexDocumentsAreReadSavedAndAppendedTo) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf or pdftoppm missing";
    std::string shipped;
    for (const char* path : {"/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf",
                             "/usr/share/doc/libtasn1-doc/libtasn1.pdf"}) {
        if (shipped.empty() && ScratchFolder::Read(path).find("/ObjStm") != std::string::npos) shipped = path;
    }
    if (shipped.empty()) GTEST_SKIP() << "no document with object streams installed";
    ScratchFolder folder;
    Factories f;
    CheckPdf15File(folder, f, shipped, folder.Write("plain.pdf", TwoPageFileWithOutline()));
}
// A page tree of more than one level saved whole: its old nodes, which hold
// each other through /Kids and /Parent, are freed with the document (the
// sanitizer build's leak check sees them otherwise).
TEST(PdfRealFiles, NestedPageTreeIsSavedAndFreed) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf or pdftoppm missing";
    ScratchFolder folder;
    Factories f;
    const std::string file = folder.Write(
        "nested.pdf",
        BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                  "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] /Count 1 /MediaBox [0 0 100 100] >>",
                  "<< /Type /Pages /Parent 2 0 R /Kids [6 0 R] /Count 1 /MediaBox [0 0 200 100] >>",
                  "<< /Type /Page /Parent 3 0 R >>", "<< /Type /Page /Parent 4 0 R >>"}));
    const std::string saved = folder / "saved.pdf";
    f.Load(file)->SaveToFile(saved);
    EXPECT_EQ(QpdfCheck(saved), "");
    EXPECT_EQ(QpdfPages(saved), 2);
}

// Files that are mostly small objects (pages, link annotations, a long array,
// many small dictionaries, a page numbered 300,000 in a file of a few kilobytes),
// as made and as qpdf packs them into object streams, linearized too: each loads
// with qpdf's page count, saves sound and gives a page to another document. The
// packed pages load from a path of about 240 characters as well: the file's name
// is held once, not by every value.
TEST(PdfRealFiles, FilesOfManySmallObjectsLoadSaveAndGiveAPage) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
    ScratchFolder folder;
    Factories f;
    using namespace PdfObjectStreamFiles;
    const struct {
        const char* name;
        std::string bytes;
        bool linearized;
    } made[] = {{"pages", ManyPages(3000), true},
                {"annotations", LinkAnnotations(2000), true},
                {"array", LongArray(50000), false},
                {"dictionaries", SmallDictionaries(5000), false},
                {"sparse", SparselyNumbered(300000), false}};
    EXPECT_LT(made[4].bytes.size(), 3000u);
    std::vector<std::string> files;
    for (const auto& file : made) {
        const std::string path = folder.Write(std::string(file.name) + ".pdf", file.bytes);
        files.push_back(path);
        for (const auto& [suffix, mode] : {std::pair{"-packed", "--object-streams=generate"},
                                           std::pair{"-linear", "--object-streams=generate --linearize"}}) {
            if (!file.linearized && std::string(suffix) == "-linear") continue;
            files.push_back(folder / (std::string(file.name) + suffix + ".pdf"));
            ASSERT_EQ(std::system(("qpdf " + std::string(mode) + " " + ShellQuoted(path) + " " +
                                   ShellQuoted(files.back()))
                                      .c_str()),
                      0);
        }
    }
    std::string longPath = folder / std::string(100, 'd');
    std::filesystem::create_directories(longPath);
    longPath += "/" + std::string(240 - longPath.size() - 4, 'p') + ".pdf";
    std::filesystem::copy_file(files[1], longPath);
    files.push_back(longPath);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const int pages = QpdfPages(file);
        CQORPtr<IQORPdfDocumentSp> document;
        ASSERT_EQ(MessageOf([&] { document = f.Load(file); }), "(no exception)");
        EXPECT_EQ(document->GetPageCount(), pages);
        const std::string saved = folder / "saved.pdf";
        document->SaveToFile(saved);
        EXPECT_EQ(QpdfCheck(saved), "");
        CQORPtr<IQORPdfDocumentSp> taker = f.NewDocument();
        taker->AddPage(document->GetPage(pages - 1));
        ASSERT_EQ(taker->GetPageCount(), 1);
        taker->SaveToFile(saved);
        EXPECT_EQ(QpdfCheck(saved), "");
    }
}

// A value costs what it holds: the values budget is charged about what an
// integer really takes (itself, its holder and its slot in the array), and the
// same whatever the length of the file's path, whose name values share.
TEST(PdfRealFiles, ValuesAreChargedWhatTheyHoldWhateverThePath) {
    ScratchFolder folder;
    const std::string bytes = PdfObjectStreamFiles::LongArray(200000);
    std::string longPath = folder / std::string(100, 'd');
    std::filesystem::create_directories(longPath);
    longPath += "/" + std::string(240 - longPath.size() - 4, 'p') + ".pdf";
    std::vector<int64_t> used;
    for (const std::string& path : {folder.Write("p.pdf", bytes), longPath}) {
        if (path == longPath) std::filesystem::copy_file(folder / "p.pdf", longPath);
        QOR::CDataSource source;
        source.OpenFile(path.c_str());
        QORPDF::CPDFDocument document;
        document.SetDataSource(&source);
        std::ostringstream out;
        ASSERT_EQ(MessageOf([&] {
                      document.Parse();
                      document.Write(out);
                  }),
                  "(no exception)");
        used.push_back(document.GetParser()->GetBudgets().values.Used());
    }
    EXPECT_EQ(used[0], used[1]);
    // Under the address sanitizer each value is a heap block of its own, with the
    // allocator's header.
    EXPECT_LT(used[0], 200000 * (QOR::Testing::kSanitized ? 128 : 112));
}

// Object numbers reach 2,147,483,646, the last qpdf reads, listed by a table or by
// a cross-reference stream: such a file loads and saves within a second and 100
// MB (no table is sized by a number), and qpdf finds the save sound. Objects read
// are numbered anew above the file's highest number; past the last one, with the
// lowest numbers the file leaves unused.
TEST(PdfRealFiles, ObjectNumbersUpToTheLastQpdfReads) {
    ScratchFolder folder;
    const bool qpdf = HaveTool("qpdf");
    for (const bool stream : {false, true}) {
        for (const int32_t highest : {8388608, 1000000000, 2147483600, 2147483646}) {
            SCOPED_TRACE(std::to_string(highest) + (stream ? " in a stream" : " in a table"));
            const std::string path = folder.Write("high.pdf", PdfObjectStreamFiles::HighlyNumbered(highest, stream));
            const std::string saved = folder / "saved.pdf";
            const QOR::Testing::ChildCost cost = QOR::Testing::CostInChildWithin(
                [&](QOR::Testing::ChildReport& report) {
                    QOR::CDataSource source;
                    source.OpenFile(path.c_str());
                    QORPDF::CPDFDocument document;
                    document.SetDataSource(&source);
                    report.SetText(MessageOf([&] {
                        document.Parse();
                        report.values[0] = document.GetPageCount();
                        document.WriteToFile(saved);
                    }));
                },
                1.0, 100);
            EXPECT_CHEAP(cost, 1.0, 100);
            EXPECT_EQ(std::string(cost.report.text), "(no exception)");
            EXPECT_EQ(cost.report.values[0], 1);
            if (!qpdf) continue;
            EXPECT_EQ(QpdfCheck(path), "");
            EXPECT_EQ(QpdfCheck(saved), "");
            EXPECT_EQ(QpdfPages(saved), 1);
        }
    }
}

// Files qpdf packs far denser than files of small objects: 200,000 zeros in a
// kilobyte, integers of one to three digits at about 40 a byte (300,000 in 9.5
// KB; a million in 25 KB load too, in a few seconds), link annotations
// whose contents qpdf packs to about a fortieth of their size (24 MB in 600 KB).
// Each loads, saves sound and keeps its page: the values and inflate budgets
// grant what such files hold.
TEST(PdfRealFiles, FilesQpdfPacksDenselyLoadAndSave) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
    using namespace PdfObjectStreamFiles;
    const struct {
        const char* name;
        std::string bytes;
        uintmax_t packedAtMost;
        bool quick;  // run under the sanitizers too
    } made[] = {
        {"200,000 zeros", LongArray(200000, 1), 1200, true},
        {"300,000 integers of 1 to 3 digits", LongArray(300000, 1000), 10000, false},
        {"240 links with repeated contents", LinksWithRepeatedContents(240, 100000), 700000, true},
    };
    ScratchFolder folder;
    for (const auto& file : made) {
        SCOPED_TRACE(file.name);
        if (!file.quick && QOR::Testing::kSanitized) continue;
        const std::string classic = folder.Write("classic.pdf", file.bytes);
        const std::string packed = folder / "packed.pdf";
        ASSERT_EQ(std::system(("qpdf --object-streams=generate " + ShellQuoted(classic) + " " + ShellQuoted(packed))
                                  .c_str()),
                  0);
        EXPECT_LE(std::filesystem::file_size(packed), file.packedAtMost);
        QOR::CDataSource source;
        source.OpenFile(packed.c_str());
        QORPDF::CPDFDocument document;
        document.SetDataSource(&source);
        const std::string saved = folder / "saved.pdf";
        ASSERT_EQ(MessageOf([&] {
                      document.Parse();
                      document.WriteToFile(saved);
                  }),
                  "(no exception)");
        EXPECT_EQ(QpdfCheck(saved), "");
        EXPECT_EQ(QpdfPages(saved), 1);
    }
}
