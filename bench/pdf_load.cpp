// Loading a real many-page PDF document: the file structure and the page tree
// (what opening a document reads), and the same followed by a save of the whole
// document. The document is the file named by TINDRAVEL_BENCH_PDF, else the
// valgrind manual Debian ships (unpacked once into the temporary folder).
// bench/pdf-load-vs-qpdf.sh sets these times beside qpdf rewriting the same file.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "image/data_source.h"
#include "platform/file_replacement.h"
#include "pdf/pdf_document.h"

namespace {

std::string DocumentPath() {
    if (const char* path = std::getenv("TINDRAVEL_BENCH_PDF")) return path;
    const std::string unpacked = (std::filesystem::temp_directory_path() / "tindravel-bench-manual.pdf").string();
    if (std::filesystem::exists(unpacked)) return unpacked;
    gzFile in = gzopen("/usr/share/doc/valgrind/valgrind_manual.pdf.gz", "rb");
    if (in == nullptr) return "";
    std::string bytes;
    char buffer[65536];
    int n = 0;
    while ((n = gzread(in, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
    gzclose(in);
    // Written beside its name first, so that a run cut short leaves no half file.
    if (n < 0 || !QOR::Platform::WriteReplacingFile(unpacked, {{bytes.data(), bytes.size()}})) return "";
    return unpacked;
}

void Load(benchmark::State& state, bool save) {
    const std::string path = DocumentPath();
    if (path.empty()) {
        state.SkipWithError("no document: set TINDRAVEL_BENCH_PDF or install valgrind's manual");
        return;
    }
    const std::string saved = (std::filesystem::temp_directory_path() / "tindravel-bench-saved.pdf").string();
    for (auto _ : state) {
        QOR::CDataSource source;
        source.OpenFile(path.c_str());
        QORPDF::CPDFDocument document;
        document.SetDataSource(&source);
        document.SetReadAcroForm(0);
        document.Parse();
        if (save) document.WriteToFile(saved);
        benchmark::DoNotOptimize(document.GetPageCount());
    }
    std::remove(saved.c_str());
}

void BM_PdfLoad(benchmark::State& state) { Load(state, false); }
void BM_PdfLoadAndSave(benchmark::State& state) { Load(state, true); }

}  // namespace

BENCHMARK(BM_PdfLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PdfLoadAndSave)->Unit(benchmark::kMillisecond)->UseRealTime();
