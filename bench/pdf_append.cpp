// Appending every page of a loaded document to a file, one update section a
// page (AppendPagesToFile), at 1,000, 5,000 and 20,000 pages, beside the same
// pages appended as one update section (AppendDocumentToFile): each section
// costs what it writes, so both grow with the pages alike (items_per_second is
// pages). The pages share a font and each has a content stream of its own; the
// file appended to holds one page and is written anew before each run (not
// timed).

#include <benchmark/benchmark.h>

#include <string>

#include "pdf/tests/pdf_factories.h"
#include "pdf/tests/pdf_file_fixtures.h"

namespace {

void Append(benchmark::State& state, bool sectionEach) {
    const int pages = static_cast<int>(state.range(0));
    ScratchFolder folder;
    const std::string source = folder.Write("source.pdf", ManyPagesFile(pages));
    const std::string onePage = BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"});
    QOR::Factories f;
    QOR::CQORPtr<QOR::IQORPdfDocumentSp> document = f.Load(source);
    for (auto _ : state) {
        state.PauseTiming();
        const std::string target = folder.Write("target.pdf", onePage);
        state.ResumeTiming();
        if (sectionEach) {
            document->AppendPagesToFile(target);
        } else {
            document->AppendDocumentToFile(target, document->GetObject().Get());
        }
    }
    state.SetItemsProcessed(state.iterations() * pages);
}

void BM_PdfAppendPagesASectionEach(benchmark::State& state) { Append(state, true); }
void BM_PdfAppendDocumentOneSection(benchmark::State& state) { Append(state, false); }

}  // namespace

BENCHMARK(BM_PdfAppendPagesASectionEach)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdfAppendDocumentOneSection)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
