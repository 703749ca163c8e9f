// Appending every page of a loaded document to a file, one update section a
// page (AppendPagesToFile), at 1,000, 5,000 and 20,000 pages: each section
// costs what it writes, so the time per page stays the same as the pages grow
// (items_per_second). The pages share a font and each has a content stream of
// its own; the file appended to holds one page and is written anew before each
// run (not timed). The whole document appended as one section
// (AppendDocumentToFile) is measured beside it.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imageedit/image_factory.h"
#include "objects/encoder_factory.h"
#include "objects/utils_factory.h"
#include "pdf/pdf_document_object.h"

namespace {

// A classic file of the bodies as objects 1..n, /Root 1 0 R.
std::string ClassicFile(const std::vector<std::string>& bodies) {
    std::string file = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < bodies.size(); ++i) {
        offsets.push_back(file.size());
        file += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    const size_t xref = file.size();
    file += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
    char line[32];
    for (size_t offset : offsets) {
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        file += line;
    }
    file += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
            std::to_string(xref) + "\n%%EOF\n";
    return file;
}

// Pages pages below one page tree node, sharing a font.
std::string ManyPages(int pages) {
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (int i = 0; i < pages; ++i) {
        kids += std::to_string(4 + 2 * i) + " 0 R ";
        bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents " + std::to_string(5 + 2 * i) +
                         " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
        const std::string text = "BT /F1 12 Tf 10 50 Td (Page " + std::to_string(i + 1) + ") Tj ET";
        bodies.push_back("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
    }
    bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    return ClassicFile(bodies);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void Append(benchmark::State& state, bool sectionEach) {
    const int pages = static_cast<int>(state.range(0));
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const std::string source = (folder / ("tindravel-bench-append-" + std::to_string(pages) + ".pdf")).string();
    const std::string target = (folder / "tindravel-bench-append-target.pdf").string();
    WriteFile(source, ManyPages(pages));
    const std::string onePage = ClassicFile({"<< /Type /Catalog /Pages 2 0 R >>",
                                             "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"});
    QOR::CQORPtr<QOR::IQORUtilsFactorySp> utils = QOR::CQORUtilsFactorySp::Create();
    QOR::CQORPtr<QOR::IQOREncoderFactorySp> encoder = QOR::CQOREncoderFactorySp::Create();
    QOR::CQORPtr<QOR::IQORImageFactorySp> factory = QOR::CQORImageFactorySp::Create(utils, encoder);
    QOR::CQORPtr<QOR::IQORPdfDocumentSp> document = factory->CreatePdfDocument();
    document->LoadFromFile(source);
    for (auto _ : state) {
        state.PauseTiming();
        WriteFile(target, onePage);
        state.ResumeTiming();
        if (sectionEach) {
            document->AppendPagesToFile(target);
        } else {
            document->AppendDocumentToFile(target, document->GetObject().Get());
        }
    }
    state.SetItemsProcessed(state.iterations() * pages);
    std::remove(source.c_str());
    std::remove(target.c_str());
}

void BM_PdfAppendPagesASectionEach(benchmark::State& state) { Append(state, true); }
void BM_PdfAppendDocumentOneSection(benchmark::State& state) { Append(state, false); }

}  // namespace

BENCHMARK(BM_PdfAppendPagesASectionEach)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdfAppendDocumentOneSection)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
