// The end of a file as other programs leave it: line ends, blanks, NUL padding
// and other data after the last %%EOF, or no %%EOF at all. Such files load with a
// warning, save as sound files, and take pages appended to them.

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pdf/pdf_document.h"
#include "pdf/pdf_parser.h"
#include "pdf/tests/pdf_factories.h"
#include "pdf/tests/pdf_file_fixtures.h"

using namespace QOR;

TEST(PdfFileStructure, WhatFollowsTheEndOfFileMarker) {
    const std::string good = TwoPageFileWithOutline();
    // Up to and including the offset after "startxref", without its line end.
    const std::string toOffset = good.substr(0, good.rfind("\n%%EOF"));
    // The same pages in object streams, with a cross-reference stream.
    const std::string packed = BuildPdf15({"<< /Type /Catalog /Pages 2 0 R >>",
                                           "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 100] >>",
                                           "<< /Type /Page /Parent 2 0 R >>", "<< /Type /Page /Parent 2 0 R >>"},
                                          {2, 3, 4}, "", false, false, 1, true);
    // Data after the marker's line end of a file, and the warning it gives.
    auto after = [&](const std::string& extra, const std::string& file = std::string()) {
        const std::string bytes = std::to_string(extra.size() + 1);
        return std::pair((file.empty() ? good : file) + extra, "Ignoring what follows %%EOF (" + bytes + " bytes)\n");
    };
    const std::string noMarker = "%%EOF missing after startxref\n";
    struct Case {
        const char* name;
        std::pair<std::string, std::string> file;
    } cases[] = {
        {"one line end", {good, ""}},
        {"no line end", {toOffset + "\n%%EOF", ""}},
        {"200 line feeds", {good + std::string(200, '\n'), ""}},
        {"CR LF and CR", {toOffset + "\n%%EOF\r\n\r\r", ""}},
        {"marker after the offset", {toOffset + "%%EOF\n", ""}},
        {"blanks before the marker", {toOffset + std::string(" \t\0\n\f ", 6) + "%%EOF\n", ""}},
        {"one space", after(" ")},
        {"one NUL", after(std::string(1, '\0'))},
        {"one space and no line end", {toOffset + "\n%%EOF ", "Ignoring what follows %%EOF (1 bytes)\n"}},
        // Padding of a download to a whole block: more than the 1024 bytes the
        // trailer is looked for in first.
        {"NUL padding to a block", after(std::string(8192 - good.size() % 8192, '\0'))},
        {"blanks and tabs", after(" \t \t\f")},
        {"a mail footer", after("-- \r\nScanned for viruses\r\n")},
        {"2000 bytes of other data", after(std::string(2000, 'x'))},
        {"a cut update", after("7 0 obj\n<< /Type /Page /Parent 2 0 R")},
        {"a second marker in the data", after("junk\n%%EOF\n")},
        {"an unfinished comment", after("% no line end")},
        {"NUL padding after a cross-reference stream", after(std::string(600, '\0'), packed)},
        {"other data after a cross-reference stream", after("<html></html>", packed)},
        {"no marker after a cross-reference stream", {packed.substr(0, packed.rfind("%%EOF")), noMarker}},
        {"no marker", {toOffset + "\n", noMarker}},
        {"no marker and no line end", {toOffset, noMarker}},
        {"another comment instead", {toOffset + "\n%%EOX\n", noMarker}},
        {"other data instead", {toOffset + "\n<html></html>\n", noMarker}},
    };
    const bool qpdf = HaveTool("qpdf");
    if (!qpdf) std::printf("qpdf is not installed: the saved and appended files are only read back here\n");
    ScratchFolder folder;
    Factories f;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& [file, warnings] = c.file;
        ParsedPdf pdf(file);
        ASSERT_EQ(pdf.Parse(), "");
        EXPECT_EQ(pdf.document.GetPageCount(), 2);
        EXPECT_EQ(pdf.document.GetParser()->GetWarnings(), warnings);
        const std::string in = folder.Write("in" + std::to_string(n) + ".pdf", file);
        // qpdf reads them all as they are (with warnings of its own for some).
        if (qpdf) {
            EXPECT_EQ(QpdfPages(in), 2);
        }

        // Saved whole: a sound file without what followed.
        const std::string saved = folder / ("saved" + std::to_string(n) + ".pdf");
        f.Load(in)->SaveToFile(saved);
        ParsedPdf reread(ScratchFolder::Read(saved));
        ASSERT_EQ(reread.Parse(), "");
        EXPECT_EQ(reread.document.GetPageCount(), 2);
        EXPECT_EQ(reread.document.GetParser()->GetWarnings(), "");

        // Pages appended: the file's bytes stay, the update follows them, and its
        // offsets (the new startxref, /Prev) lead to the right sections.
        const std::string target = folder.Write("target" + std::to_string(n) + ".pdf", file);
        f.Load(in)->AppendPagesToFile(target);
        const std::string appended = ScratchFolder::Read(target);
        EXPECT_EQ(appended.substr(0, file.size()), file);
        // The section begins on a line of its own, not inside the file's last line.
        auto lineEnd = [&](size_t at) { return appended[at] == '\n' || appended[at] == '\r'; };
        EXPECT_TRUE(lineEnd(file.size() - 1) || lineEnd(file.size()));
        ParsedPdf grown(appended);
        ASSERT_EQ(grown.Parse(), "");
        EXPECT_EQ(grown.document.GetPageCount(), 4);
        EXPECT_EQ(grown.document.GetParser()->GetWarnings(), "");
        if (qpdf) {
            EXPECT_EQ(QpdfCheck(saved), "");
            EXPECT_EQ(QpdfCheck(target), "");
            EXPECT_EQ(QpdfPages(target), 4);
        }
        ++n;
    }
}
