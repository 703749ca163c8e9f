#pragma once
// Files for the writing tests and what outside tools say about written files.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "image/data_source.h"
#include "pdf/tests/pdf_test_support.h"
#include "platform/tests/file_size_limit.h"
#include "platform/tests/outside_tools.h"
#include "platform/tests/scratch_folder.h"

// The body of a stream object holding text.
inline std::string StreamBody(const std::string& text) {
    return "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream";
}

// Two pages of 200 x 100 points, the first blue on its right half, the second red
// on its left half and 200.5 x 100.25 points. The media box and resources of the
// first come from the page tree; the catalog has an outline; the trailer an /ID.
// The second page's annotation is an object the file does not hold.
inline std::string TwoPageFileWithOutline() {
    return BuildPdf({"<< /Type /Catalog /Pages 2 0 R /Outlines 7 0 R /PageMode /UseOutlines >>",
                     "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 100] /Resources << >> >>",
                     "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>",
                     "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /MediaBox [0 0 200.5 100.25] /Annots [9 0 R] >>",
                     StreamBody("0 0 1 rg 100 0 100 100 re f"), StreamBody("1 0 0 rg 0 0 100 100 re f"),
                     "<< /Type /Outlines /Count 0 >>"},
                    "/ID [<0123456789ABCDEF0123456789ABCDEF> <00112233445566778899AABBCCDDEEFF>]");
}

// Pages pages below one page tree node, sharing a font, each with a content
// stream of its own.
inline std::string ManyPagesFile(int pages) {
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (int i = 0; i < pages; ++i) {
        kids += std::to_string(4 + 2 * i) + " 0 R ";
        bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents " + std::to_string(5 + 2 * i) +
                         " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
        bodies.push_back(StreamBody("BT /F1 12 Tf 10 50 Td (Page " + std::to_string(i + 1) + ") Tj ET"));
    }
    bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    return BuildPdf(bodies);
}

inline std::string ShellQuoted(const std::string& path) { return "'" + path + "'"; }

// How often word occurs in text.
inline int CountOf(const std::string& text, const std::string& word) {
    int n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

// "" when qpdf finds the file sound, else what it says.
inline std::string QpdfCheck(const std::string& path) {
    std::string output = OutputOf("qpdf --check " + ShellQuoted(path) + " 2>&1; echo exit=$?");
    bool sound = output.find("No syntax or stream encoding errors found") != std::string::npos &&
                 output.find("WARNING") == std::string::npos && output.find("exit=0") != std::string::npos;
    return sound ? std::string() : output;
}

inline int QpdfPages(const std::string& path) {
    return std::atoi(OutputOf("qpdf --show-npages " + ShellQuoted(path) + " 2>/dev/null").c_str());
}

// One object as qpdf shows it ("trailer" for the trailer).
inline std::string QpdfObject(const std::string& path, const std::string& object) {
    return OutputOf("qpdf --show-object=" + object + " " + ShellQuoted(path) + " 2>&1");
}

// The number written after the first key in text; -1 without one.
inline long NumberAfter(const std::string& text, const std::string& key, size_t from = 0) {
    size_t at = text.find(key, from);
    if (at == std::string::npos || at + key.size() >= text.size()) return -1;
    char* end = nullptr;
    long number = std::strtol(text.c_str() + at + key.size(), &end, 10);
    return end == text.c_str() + at + key.size() ? -1 : number;
}

// The catalog qpdf finds through the trailer.
inline std::string QpdfCatalog(const std::string& path) {
    long root = NumberAfter(QpdfObject(path, "trailer"), "/Root ");
    return root < 0 ? std::string() : QpdfObject(path, std::to_string(root));
}

using Rgb = std::array<int, 3>;

// A page rendered at 72 dpi by pdftoppm; At gives {-1, -1, -1} outside it (and
// for a page that could not be rendered).
struct RenderedPage {
    int width = 0, height = 0;
    size_t pixels = 0;  // where the samples start in ppm
    std::string ppm;

    RenderedPage(const ScratchFolder& folder, const std::string& path, int page) {
        std::string prefix = folder / ("page" + std::to_string(page));
        OutputOf("pdftoppm -r 72 -singlefile -f " + std::to_string(page) + " -l " + std::to_string(page) + " " +
                 ShellQuoted(path) + " " + ShellQuoted(prefix) + " 2>/dev/null");
        ppm = ScratchFolder::Read(prefix + ".ppm");
        int maximum = 0, used = 0;
        if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &maximum, &used) != 3) width = height = 0;
        pixels = static_cast<size_t>(used) + 1;
    }
    // The colour of pixel (x, y), from the top left.
    Rgb At(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return Rgb{-1, -1, -1};
        const size_t at = pixels + (static_cast<size_t>(y) * width + x) * 3;
        if (at + 3 > ppm.size()) return Rgb{-1, -1, -1};
        return Rgb{static_cast<unsigned char>(ppm[at]), static_cast<unsigned char>(ppm[at + 1]),
                   static_cast<unsigned char>(ppm[at + 2])};
    }
};

// The colour of pixel (x, y) (from the top left) of a page rendered at 72 dpi.
inline Rgb RenderedPixel(const ScratchFolder& folder, const std::string& path, int page, int x, int y) {
    return RenderedPage(folder, path, page).At(x, y);
}

// The integers inside the brackets that follow key in text (from from on).
inline std::vector<int64_t> IntegersAfter(const std::string& text, const std::string& key, size_t from = 0) {
    std::vector<int64_t> numbers;
    const size_t at = text.find(key, from);
    if (at == std::string::npos) return numbers;
    const size_t open = text.find('[', at), close = text.find(']', at);
    if (open == std::string::npos || close == std::string::npos || close < open) return numbers;
    std::istringstream list(text.substr(open + 1, close - open - 1));
    for (int64_t n = 0; list >> n;) numbers.push_back(n);
    return numbers;
}

// Checks the newest cross-reference section of tail, bytes that stand at byte
// base of their file: startxref leads to the section, and every entry in use to
// its object ("N G obj"), whether the section is a classic table or a
// cross-reference stream. "" when all hold, else what did not; *entries gets the
// entries checked.
inline std::string CheckNewestSection(const std::string& tail, int64_t base, int* entries) {
    *entries = 0;
    const size_t keyword = tail.rfind("startxref");
    if (keyword == std::string::npos) return "no startxref";
    const int64_t start = std::stoll(tail.substr(keyword + 9)) - base;
    if (start < 0 || start >= static_cast<int64_t>(tail.size())) return "startxref outside: " + std::to_string(start);
    const std::string section = tail.substr(static_cast<size_t>(start));
    auto objectAt = [&](int64_t offset, int64_t number, int64_t generation) -> std::string {
        const int64_t at = offset - base;
        const std::string head = std::to_string(number) + " " + std::to_string(generation) + " obj";
        if (at < 0 || tail.compare(static_cast<size_t>(std::min<int64_t>(at, tail.size())), head.size(), head) != 0) {
            return "object " + std::to_string(number) + " not at " + std::to_string(offset);
        }
        ++*entries;
        return "";
    };
    if (section.rfind("xref", 0) == 0) {
        std::istringstream lines(section.substr(4));
        for (int64_t first = 0, count = 0; lines >> first >> count;) {
            for (int64_t i = 0; i < count; ++i) {
                std::string offset, generation, kind;
                lines >> offset >> generation >> kind;
                if (offset.size() != 10 || generation.size() != 5) return "entry of " + offset + " " + generation;
                if (kind != "n") continue;
                const std::string wrong = objectAt(std::stoll(offset), first + i, std::stoll(generation));
                if (!wrong.empty()) return wrong;
            }
        }
        return "";
    }
    const size_t space = section.find(' ');
    if (space == std::string::npos || section.find("/XRef") == std::string::npos) return "no section at startxref";
    const std::vector<int64_t> widths = IntegersAfter(section, "/W"), index = IntegersAfter(section, "/Index");
    const size_t data = section.find("stream\r\n") + 8;
    if (widths.size() != 3 || index.size() % 2 != 0) return "bad /W or /Index";
    auto field = [&](size_t at, int64_t width) {
        int64_t value = 0;
        for (int64_t i = 0; i < width; ++i) value = value << 8 | static_cast<unsigned char>(section[at + i]);
        return value;
    };
    size_t row = data;
    for (size_t run = 0; run < index.size(); run += 2) {
        for (int64_t k = 0; k < index[run + 1]; ++k, row += static_cast<size_t>(widths[0] + widths[1] + widths[2])) {
            if (field(row, widths[0]) != 1) continue;
            const std::string wrong = objectAt(field(row + widths[0], widths[1]), index[run] + k,
                                               field(row + widths[0] + widths[1], widths[2]));
            if (!wrong.empty()) return wrong;
        }
    }
    return "";
}
