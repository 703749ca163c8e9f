// Faults that real files showed, seen as a user sees them: through the document
// object's load, save, append and page import, checked with qpdf and pdftoppm.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imageedit/image_factory.h"
#include "objects/encoder_object.h"
#include "objects/variant_objects.h"
#include "pdf/pdf_document_object.h"
#include "pdf/tests/pdf_file_fixtures.h"

using namespace QOR;

namespace {

struct Factories {
    CQORPtr<IQORUtilsFactorySp> utils = CQORUtilsFactorySp::Create();
    CQORPtr<IQOREncoderFactorySp> encoder = CQOREncoderFactorySp::Create();
    CQORPtr<IQORImageFactorySp> image = CQORImageFactorySp::Create(utils, encoder);

    CQORPtr<IQORPdfDocumentSp> Load(const std::string& path) {
        CQORPtr<IQORPdfDocumentSp> document = image->CreatePdfDocument();
        document->LoadFromFile(path);
        return document;
    }
};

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
