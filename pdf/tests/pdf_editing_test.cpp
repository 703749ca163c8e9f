// Editing sequences on document objects (pages added, duplicated, deleted, moved,
// merged from other files, from the document itself and from a file rewritten
// at the path the document was loaded from), each saved and compared with what
// qpdf makes of the same pages, and saved again for the same bytes.

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pdf/pdf_document.h"
#include "pdf/pdf_casts.h"
#include "pdf/pdf_containers.h"
#include "pdf/pdf_object.h"
#include "pdf/pdf_transfer.h"
#include "pdf/tests/pdf_factories.h"
#include "pdf/tests/pdf_file_fixtures.h"
#include "pdf/tests/pdf_picture_pages.h"
#include "pdf/tests/pdf_qpdf_views.h"

using namespace QOR;

namespace {

// ---- The files ----

// A form XObject drawing its label in font /F1.
std::string FormBody(const std::string& label, int font) {
    const std::string data = "BT /F1 8 Tf 2 2 Td (" + label + ") Tj ET";
    return "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] /Resources << /Font << /F1 " +
           std::to_string(font) + " 0 R >> >> /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

std::string PageText(const std::string& label) {
    return StreamBody("q /X1 Do Q BT /F1 12 Tf 10 40 Td (" + label + ") Tj ET");
}

// Three pages sharing a font and a form; the first inherits its resources and
// box from the page tree and links to the third.
std::string FileA() {
    return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                     "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 200 100] /Resources << "
                     "/Font << /F1 6 0 R >> /XObject << /X1 7 0 R >> >> >>",
                     "<< /Type /Page /Parent 2 0 R /Contents 8 0 R /Annots [11 0 R] >>",
                     "<< /Type /Page /Parent 2 0 R /Contents 9 0 R /Resources << /Font << /F1 6 0 R >> /XObject "
                     "<< /X1 7 0 R >> >> >>",
                     "<< /Type /Page /Parent 2 0 R /Contents 10 0 R /MediaBox [0 0 300 150] /Resources << /Font "
                     "<< /F1 6 0 R >> /XObject << /X1 7 0 R >> >> >>",
                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", FormBody("shared-A", 6),
                     PageText("A-1"), PageText("A-2"), PageText("A-3"),
                     "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [5 0 R /XYZ 0 0 0] >>"});
}

// Two pages of another file, sharing a font.
std::string FileB() {
    return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 6 0 R /Resources << /Font "
                     "<< /F1 5 0 R >> >> >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 7 0 R /Resources << /Font "
                     "<< /F1 5 0 R >> >> >>",
                     "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
                     StreamBody("BT /F1 12 Tf 10 40 Td (B-1) Tj ET"), StreamBody("BT /F1 12 Tf 10 40 Td (B-2) Tj ET")});
}

// What replaces file A at its path: its font and form have the numbers of A's
// page tree node and of one of A's pages.
std::string FileC() {
    return BuildPdf({"<< /Type /Catalog /Pages 4 0 R >>", "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>",
                     FormBody("shared-C", 2), "<< /Type /Pages /Kids [5 0 R 6 0 R] /Count 2 >>",
                     "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 120 80] /Contents 7 0 R /Resources << /Font << "
                     "/F1 2 0 R >> /XObject << /X1 3 0 R >> >> >>",
                     "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 120 80] /Contents 8 0 R /Resources << /Font << "
                     "/F1 2 0 R >> /XObject << /X1 3 0 R >> >> >>",
                     PageText("C-1"), PageText("C-2")});
}

// ---- Editing sequences ----

// A page as qpdf names it: a file and a page number from 1.
using PageOf = std::pair<std::string, int>;

struct Edited {
    std::string saved;          // the path written
    std::vector<PageOf> pages;  // what each page should be
    std::string error;          // of the edits or the save, "" without one
};

// Where a sequence starts, or a document it takes pages from: the document, and
// the file and page qpdf reads each of its pages from. The document is loaded
// from "<tag>loaded.pdf" in the folder, or made in memory; every file the origin
// writes has a name that starts with the tag (empty for the document edited).
using Origin = std::function<CQORPtr<IQORPdfDocumentSp>(Factories&, const ScratchFolder&, const std::string& tag,
                                                        std::vector<PageOf>&)>;

// The pages of file path from 1, as qpdf reads them; loaded from a copy at
// "<tag>loaded.pdf".
CQORPtr<IQORPdfDocumentSp> LoadedCopyOf(Factories& f, const ScratchFolder& folder, const std::string& path,
                                        const std::string& tag, std::vector<PageOf>& pages) {
    for (int i = 0; i < QpdfPages(path); ++i) pages.emplace_back(path, i + 1);
    return f.Load(folder.Write(tag + "loaded.pdf", ScratchFolder::Read(path)));
}

CQORPtr<IQORPdfDocumentSp> LoadedA(Factories& f, const ScratchFolder& folder, const std::string& tag,
                                   std::vector<PageOf>& pages) {
    for (int i = 0; i < 3; ++i) pages.emplace_back(folder / "A.pdf", i + 1);
    return f.Load(folder.Write(tag + "loaded.pdf", FileA()));
}

std::vector<std::pair<std::string, Origin>> Origins();

// The picture page a "picture" step adds, and the file qpdf reads it from.
constexpr int kPictureWidth = 5, kPictureHeight = 8;
std::string PictureFile(Factories& f, const ScratchFolder& folder) {
    const std::string path = folder / "picture.pdf";
    PicturePages(f, {{kPictureWidth, kPictureHeight}})->SaveToFile(path);
    return path;
}

// Runs the steps (separated by ";") on a document of the origin (by default
// loaded from a copy of file A):
//   add X k   page k (from 0) of file X (A, B or C as first written)
//   dup i     page i of the document itself
//   del i     deletes page i
//   move i    page i to the end (added from the document, then deleted)
//   merge X   every page of file X
//   self      every page of the document itself
//   rewrite   file C written over the path the document was loaded from, then
//             every page of what is loaded from there
//   take o k  page k of a new document of origin o (a number of Origins())
//   from o    every page of a new document of origin o
//   picture   a page made of a picture (AddImagePage)
// and saves the document to out (its dates set, so that the bytes depend on
// the steps alone).
Edited RunSteps(const ScratchFolder& folder, const std::string& steps, const std::string& out,
                const Origin& origin = LoadedA) {
    Edited result;
    const std::map<std::string, std::string> files = {
        {"A", folder.Write("A.pdf", FileA())},
        {"B", folder.Write("B.pdf", FileB())},
        {"C", folder.Write("C.pdf", FileC())}};
    const std::map<std::string, int> pageCounts = {{"A", 3}, {"B", 2}, {"C", 2}};
    const std::string loaded = folder / "loaded.pdf";
    Factories f;
    result.error = MessageOf([&] {
        CQORPtr<IQORPdfDocumentSp> document = origin(f, folder, "", result.pages);
        std::istringstream list(steps);
        std::string step;
        for (int stepNumber = 0; std::getline(list, step, ';'); ++stepNumber) {
            std::istringstream words(step);
            std::string verb, argument;
            words >> verb >> argument;
            if (verb == "add") {
                int k = 0;
                words >> k;
                document->AddPage(f.Load(files.at(argument))->GetPage(k));
                result.pages.emplace_back(files.at(argument), k + 1);
            } else if (verb == "dup" || verb == "move") {
                const int i = std::stoi(argument);
                document->AddPage(document->GetPage(i));
                result.pages.push_back(result.pages[static_cast<size_t>(i)]);
                if (verb == "move") {
                    document->DeletePage(i);
                    result.pages.erase(result.pages.begin() + i);
                }
            } else if (verb == "del") {
                const int i = std::stoi(argument);
                document->DeletePage(i);
                result.pages.erase(result.pages.begin() + i);
            } else if (verb == "merge" || verb == "rewrite") {
                const std::string name = verb == "merge" ? argument : "C";
                if (verb == "rewrite") folder.Write("loaded.pdf", FileC());
                CQORPtr<IQORPdfDocumentSp> source = f.Load(verb == "merge" ? files.at(name) : loaded);
                document->AddPagesFromDocument(source->GetObject().Get());
                for (int k = 0; k < pageCounts.at(name); ++k) result.pages.emplace_back(files.at(name), k + 1);
            } else if (verb == "self") {
                const std::vector<PageOf> before = result.pages;
                document->AddPagesFromDocument(document->GetObject().Get());
                result.pages.insert(result.pages.end(), before.begin(), before.end());
            } else if (verb == "take" || verb == "from") {
                // Each source its own files, so that none is written over while read.
                std::vector<PageOf> pages;
                CQORPtr<IQORPdfDocumentSp> source = Origins().at(static_cast<size_t>(std::stoi(argument)))
                                                        .second(f, folder, "s" + std::to_string(stepNumber) + "-", pages);
                if (verb == "take") {
                    int k = 0;
                    words >> k;
                    document->AddPage(source->GetPage(k));
                    result.pages.push_back(pages.at(static_cast<size_t>(k)));
                } else {
                    document->AddPagesFromDocument(source->GetObject().Get());
                    result.pages.insert(result.pages.end(), pages.begin(), pages.end());
                }
            } else if (verb == "picture") {
                AddPicturePage(f, document, kPictureWidth, kPictureHeight);
                result.pages.emplace_back(PictureFile(f, folder), 1);
            }
        }
        document->GetDocumentInfo()->SetCreationDate("D:20240102030405");
        document->GetDocumentInfo()->SetModificationDate("D:20240102030405");
        document->SaveToFile(out);
    });
    if (result.error == "(no exception)") result.error.clear();
    result.saved = out;
    return result;
}

// The same pages put together by qpdf.
std::string QpdfPagesOf(const std::vector<PageOf>& pages, const std::string& out) {
    std::string command = pages.empty() ? "qpdf --empty" : "qpdf --empty --pages";
    for (size_t i = 0; i < pages.size();) {
        command += " " + ShellQuoted(pages[i].first) + " " + std::to_string(pages[i].second);
        size_t j = i + 1;
        for (; j < pages.size() && pages[j].first == pages[i].first; ++j) {
            command += "," + std::to_string(pages[j].second);
        }
        i = j;
    }
    OutputOf(command + (pages.empty() ? " " : " -- ") + ShellQuoted(out) + " 2>&1");
    return out;
}

const char* const kSequences[] = {
    "dup 0; del 3",                  // a duplicate taken back
    "dup 0; del 0",                  // the original taken away, its copy kept
    "dup 1; dup 1; del 1; del 2",    // duplicates of duplicates
    "self; del 0; del 0",            // the document merged into itself
    "add B 1; merge B; move 0",      // from another file
    "rewrite",                       // from the file now at the path loaded from
    "merge B; self; del 2; dup 4; rewrite; move 1; add C 0",
    "del 0; del 0; del 0; merge B; dup 0",
};

}  // namespace

TEST(PdfEditing, EditingSequencesGiveThePagesQpdfGivesAndTheSameBytesAgain) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    ScratchFolder folder;
    for (const char* steps : kSequences) {
        SCOPED_TRACE(steps);
        const Edited first = RunSteps(folder, steps, folder / "first.pdf");
        EXPECT_EQ(first.error, "");
        EXPECT_EQ(QpdfCheck(first.saved), "");
        const std::vector<std::string> ours = PageFingerprints(first.saved);
        const std::vector<std::string> theirs = PageFingerprints(QpdfPagesOf(first.pages, folder / "qpdf.pdf"));
        EXPECT_EQ(theirs.size(), first.pages.size());
        EXPECT_EQ(ours, theirs);
        if (!first.error.empty() || ours != theirs) continue;

        // Read back and saved again: the same pages.
        Factories f;
        CQORPtr<IQORPdfDocumentSp> reloaded = f.Load(first.saved);
        EXPECT_EQ(reloaded->GetPageCount(), static_cast<int>(first.pages.size()));
        reloaded->SaveToFile(folder / "again.pdf");
        EXPECT_EQ(QpdfCheck(folder / "again.pdf"), "");
        EXPECT_EQ(PageFingerprints(folder / "again.pdf"), ours);

        // The same steps once more: the same bytes.
        const Edited second = RunSteps(folder, steps, folder / "second.pdf");
        EXPECT_EQ(ScratchFolder::Read(second.saved), ScratchFolder::Read(first.saved));
    }
}

namespace {

// Three blank pages (no contents) of their own sizes, one turned, one with resources.
std::string BlankPagesFile() {
    return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                     "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 300 200] >>",
                     "<< /Type /Page /Parent 2 0 R >>", "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 50 70] /Rotate 90 >>",
                     "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 6 0 R >> >> >>",
                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

// One page, its box and resources inherited.
std::string OnePageFile() {
    return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                     "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 90 60] /Resources << /Font << /F1 5 0 R "
                     ">> >> >>",
                     "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>", PageText("one"),
                     "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"});
}

// Every way a document comes to be, each with the pages qpdf reads for it.
std::vector<std::pair<std::string, Origin>> Origins() {
    return {
        {"loaded", LoadedA},
        {"made of pictures",
         [](Factories& f, const ScratchFolder& folder, const std::string& tag, std::vector<PageOf>& pages) {
             const std::vector<std::pair<int, int>> sizes = {{20, 10}, {7, 30}, {9, 9}};
             const std::string made = folder / (tag + "pictures.pdf");
             PicturePages(f, sizes)->SaveToFile(made);
             for (int i = 0; i < 3; ++i) pages.emplace_back(made, i + 1);
             return PicturePages(f, sizes);
         }},
        {"a file a document was appended to, loaded",
         [](Factories& f, const ScratchFolder& folder, const std::string& tag, std::vector<PageOf>& pages) {
             const std::string updated = folder.Write(tag + "updated.pdf", FileB());
             f.Load(folder / "A.pdf")->AppendDocumentToFile(updated, f.Load(folder / "C.pdf")->GetObject().Get());
             return LoadedCopyOf(f, folder, updated, tag, pages);
         }},
        {"a file pages were appended to, loaded",
         [](Factories& f, const ScratchFolder& folder, const std::string& tag, std::vector<PageOf>& pages) {
             const std::string updated = folder.Write(tag + "updated.pdf", FileB());
             f.Load(folder / "A.pdf")->AppendPagesToFile(updated);
             return LoadedCopyOf(f, folder, updated, tag, pages);
         }},
        {"blank pages",
         [](Factories& f, const ScratchFolder& folder, const std::string& tag, std::vector<PageOf>& pages) {
             return LoadedCopyOf(f, folder, folder.Write(tag + "blank.pdf", BlankPagesFile()), tag, pages);
         }},
        {"one page",
         [](Factories& f, const ScratchFolder& folder, const std::string& tag, std::vector<PageOf>& pages) {
             return LoadedCopyOf(f, folder, folder.Write(tag + "one.pdf", OnePageFile()), tag, pages);
         }},
        // Every stream's /Length an object of its own, as qpdf's --qdf writes them.
        {"a file qpdf wrote for editing, loaded",
         [](Factories& f, const ScratchFolder& folder, const std::string& tag, std::vector<PageOf>& pages) {
             const std::string qdf = folder / (tag + "qdf.pdf");
             OutputOf("qpdf --qdf --object-streams=disable " + ShellQuoted(folder / "A.pdf") + " " + ShellQuoted(qdf) +
                      " 2>&1");
             return LoadedCopyOf(f, folder, qdf, tag, pages);
         }},
        {"pages made of a picture and taken in, in a loaded document",
         [](Factories& f, const ScratchFolder& folder, const std::string& tag, std::vector<PageOf>& pages) {
             CQORPtr<IQORPdfDocumentSp> document = LoadedCopyOf(f, folder, folder.Write(tag + "one.pdf", OnePageFile()),
                                                                tag, pages);
             AddPicturePage(f, document, 3, 4);
             const std::string picture = folder / (tag + "picture.pdf");
             PicturePages(f, {{3, 4}})->SaveToFile(picture);
             pages.emplace_back(picture, 1);
             document->AddPagesFromDocument(PicturePages(f, {{6, 2}})->GetObject().Get());
             const std::string more = folder / (tag + "more.pdf");
             PicturePages(f, {{6, 2}})->SaveToFile(more);
             pages.emplace_back(more, 1);
             return document;
         }},
    };
}

// Sequences of steps chosen from a fixed seed, valid for a document of pages
// pages, each at most length steps and of at most twelve pages. With sources,
// pages also come from new documents of the origins whose page counts are given
// (take, from) and from pictures.
std::vector<std::string> GeneratedSequences(uint32_t seed, int pages, int count, int length,
                                            const std::vector<int>& sources = {}) {
    std::mt19937 random(seed);
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    std::vector<std::string> sequences;
    for (int s = 0; s < count; ++s) {
        std::string steps;
        int n = pages;
        for (int k = 0; k < length; ++k) {
            static const char* const kVerbs[] = {"add", "merge", "rewrite", "dup", "del", "move", "self"};
            static const char* const kSourceVerbs[] = {"add", "merge", "rewrite", "take", "from", "picture",
                                                       "dup", "del", "move", "self"};
            std::string verb;
            if (sources.empty()) {
                const int verbs = n == 0 ? 3 : n <= 6 ? 7 : 6;
                verb = kVerbs[n > 9 ? 4 : below(verbs)];
            } else {
                const int verbs = n == 0 ? 6 : n <= 6 ? 10 : 9;
                verb = kSourceVerbs[n > 9 ? 7 : below(verbs)];
            }
            std::string step = verb;
            if (verb == "take" || verb == "from") {
                const int origin = below(static_cast<int>(sources.size()));
                step += " " + std::to_string(origin);
                if (verb == "take") step += " " + std::to_string(below(sources[static_cast<size_t>(origin)]));
                n += verb == "take" ? 1 : sources[static_cast<size_t>(origin)];
            } else if (verb == "picture") {
                n += 1;
            } else if (verb == "add") {
                const int file = below(3);
                step += std::string(" ") + "ABC"[file] + " " + std::to_string(below(file == 0 ? 3 : 2));
                n += 1;
            } else if (verb == "merge") {
                step += std::string(" ") + "BC"[below(2)];
                n += 2;
            } else if (verb == "rewrite") {
                n += 2;
            } else if (verb == "self") {
                n *= 2;
            } else {
                step += " " + std::to_string(below(n));
                n += verb == "dup" ? 1 : verb == "del" ? -1 : 0;
            }
            steps += (steps.empty() ? "" : "; ") + step;
        }
        sequences.push_back(steps);
    }
    return sequences;
}

// An edited document's save passes qpdf's check, gives the pages qpdf puts
// together from the same pages, holds no object qpdf would leave out, and reads
// back.
void ExpectEditedAsQpdfEdits(const ScratchFolder& folder, const Edited& edited) {
    EXPECT_EQ(edited.error, "");
    if (!edited.error.empty()) return;
    EXPECT_EQ(QpdfCheck(edited.saved), "");
    EXPECT_EQ(QpdfUnreachedObjects(edited.saved), 0);
    const std::vector<std::string> ours = PageFingerprints(edited.saved);
    EXPECT_EQ(ours, PageFingerprints(QpdfPagesOf(edited.pages, folder / "qpdf.pdf")));
    Factories f;
    EXPECT_EQ(f.Load(edited.saved)->GetPageCount(), static_cast<int>(edited.pages.size()));
}

}  // namespace

// Every origin of a document, edited by generated sequences and down to no page:
// each save passes qpdf's check, gives the pages qpdf puts together from the
// same pages, holds no object qpdf would leave out, and reads back.
TEST(PdfEditing, EveryOriginOfADocumentEditsAsQpdfDoes) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    ScratchFolder folder;
    uint32_t seed = 1;
    for (const auto& [name, origin] : Origins()) {
        const int pages = static_cast<int>(RunSteps(folder, "", folder / "ours.pdf", origin).pages.size());
        ASSERT_GT(pages, 0) << name;
        std::vector<std::string> sequences = GeneratedSequences(seed++, pages, 2, 4);
        std::string emptied;
        for (int i = 0; i < pages; ++i) emptied += (emptied.empty() ? "" : "; ") + std::string("del 0");
        sequences.push_back(emptied);
        sequences.push_back(emptied + "; merge B; dup 1; del 0");
        sequences.push_back("dup 0; del " + std::to_string(pages));
        for (const std::string& steps : sequences) {
            SCOPED_TRACE(name + ": " + steps);
            ExpectEditedAsQpdfEdits(folder, RunSteps(folder, steps, folder / "ours.pdf", origin));
        }
    }
}

// Every origin of a document is a source as well as a target: a page of each
// taken into a document of each, then all its pages, then sequences that mix
// them with the other steps, each as the test above checks it; and every page
// of each appended to a file.
TEST(PdfEditing, EveryOriginOfADocumentIsASourceOfEveryOther) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    ScratchFolder folder;
    const std::vector<std::pair<std::string, Origin>> origins = Origins();
    std::vector<int> counts;
    for (const auto& [name, origin] : origins) {
        counts.push_back(static_cast<int>(RunSteps(folder, "", folder / "ours.pdf", origin).pages.size()));
        ASSERT_GT(counts.back(), 0) << name;
    }
    uint32_t seed = 100;
    for (size_t target = 0; target < origins.size(); ++target) {
        std::vector<std::string> sequences;
        for (size_t source = 0; source < origins.size(); ++source) {
            const std::string o = std::to_string(source);
            sequences.push_back("take " + o + " " + std::to_string(counts[source] - 1) + "; from " + o + "; del 0");
        }
        for (const std::string& steps : GeneratedSequences(seed++, counts[target], 2, 4, counts)) {
            sequences.push_back(steps);
        }
        for (const std::string& steps : sequences) {
            SCOPED_TRACE(origins[target].first + ": " + steps);
            ExpectEditedAsQpdfEdits(folder, RunSteps(folder, steps, folder / "ours.pdf", origins[target].second));
        }
    }
    // Appended to a file, as one update section and as a section a page.
    for (size_t source = 0; source < origins.size(); ++source) {
        for (const bool sectionEach : {false, true}) {
            SCOPED_TRACE(origins[source].first + (sectionEach ? ", a section a page" : ", one section"));
            const std::string target = folder.Write("target.pdf", FileB());
            std::vector<PageOf> pages = {{folder / "B.pdf", 1}, {folder / "B.pdf", 2}};
            Factories f;
            EXPECT_EQ(MessageOf([&] {
                          CQORPtr<IQORPdfDocumentSp> document = origins[source].second(f, folder, "s-", pages);
                          if (sectionEach) {
                              document->AppendPagesToFile(target);
                          } else {
                              document->AppendDocumentToFile(target, document->GetObject().Get());
                          }
                      }),
                      "(no exception)");
            EXPECT_EQ(QpdfCheck(target), "");
            EXPECT_EQ(PageFingerprints(target), PageFingerprints(QpdfPagesOf(pages, folder / "qpdf.pdf")));
        }
    }
}

// Another process lays its objects out at other addresses: the bytes stay.
TEST(PdfEditing, TheSameStepsGiveTheSameBytesInEveryProcess) {
    const char* const steps = kSequences[6];
    if (const char* out = std::getenv("TINDRAVEL_PDF_EDITING_OUT")) {
        // The child's part.
        ScratchFolder folder;
        EXPECT_EQ(RunSteps(folder, steps, out).error, "");
        return;
    }
    ScratchFolder folder;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> saved;
    for (const char* name : {"child1.pdf", "child2.pdf"}) {
        saved.push_back(folder / name);
        OutputOf("TINDRAVEL_PDF_EDITING_OUT=" + ShellQuoted(saved.back()) + " " + ShellQuoted(self) +
                 " --gtest_filter=PdfEditing.TheSameStepsGiveTheSameBytesInEveryProcess >/dev/null 2>&1");
    }
    const Edited here = RunSteps(folder, steps, folder / "here.pdf");
    ASSERT_EQ(here.error, "");
    const std::string bytes = ScratchFolder::Read(here.saved);
    EXPECT_GT(bytes.size(), 1000u);
    EXPECT_EQ(ScratchFolder::Read(saved[0]), bytes);
    EXPECT_EQ(ScratchFolder::Read(saved[1]), bytes);
}

// A save never writes null in place of a page: a page entry whose object the
// document does not write fails the save.
TEST(PdfEditing, ASaveThatWouldWriteAPageAsNullFails) {
    struct Case {
        const char* name;
        std::function<void(QORPDF::CPDFDocument&, QORPDF::CPDFDocument&)> spoil;
    };
    const Case cases[] = {
        {"object taken out of the map",
         [](QORPDF::CPDFDocument& d, QORPDF::CPDFDocument&) { d.RemoveObject(d.GetPageObject(1)->GetObjectNumber()); }},
        {"object of another document",
         [](QORPDF::CPDFDocument& d, QORPDF::CPDFDocument& other) { d.SetPageObject(1, other.GetPageObject(0)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParsedPdf pdf(FileA());
        ParsedPdf other(FileB());
        ASSERT_EQ(pdf.Parse(), "");
        ASSERT_EQ(other.Parse(), "");
        c.spoil(pdf.document, other.document);
        std::ostringstream out;
        EXPECT_EQ(MessageOf([&] { pdf.document.Write(out); }), "Page 2 would be written as null!");
    }
}

// Pages taken in together share one copy of what they share; a link to a page
// leads to that page's copy, or becomes null when the page stays behind.
TEST(PdfEditing, PagesTakenInTogetherAreOneCopy) {
    using namespace QORPDF;
    auto linkTarget = [](CPDFDocument& d) {
        CPDFDictionary* page = GetDictionaryOf(d.GetPageObject(0), true);
        CPDFDictionary* link = GetDictionaryOf(Dereference(page->GetArray("/Annots", true)->GetAt(0)), true);
        return link->GetArray("/Dest", true)->GetAt(0);
    };
    ParsedPdf source(FileA());
    ASSERT_EQ(source.Parse(), "");
    {
        CPDFDocument all;
        all.ImportPages({source.document.GetPage(0), source.document.GetPage(1), source.document.GetPage(2)});
        ClearTransferMap();
        // Three pages, three contents, the font, the form and the link.
        EXPECT_EQ(all.CountOwnObjects(), 9);
        EXPECT_EQ(Dereference(linkTarget(all)), all.GetPageObject(2));
    }
    {
        CPDFDocument one;
        one.ImportPage(source.document.GetPage(0));
        ClearTransferMap();
        // The page, its content, the font, the form and the link: not the page linked to.
        EXPECT_EQ(one.CountOwnObjects(), 5);
        EXPECT_EQ(linkTarget(one)->GetTypeId(), qorPdfNull);
    }
}

// 200 pages sharing a font and a content stream merged: each shared object once,
// as qpdf has it.
TEST(PdfEditing, AMergeCopiesWhatItsPagesShareOnce) {
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                                       StreamBody("BT /F1 12 Tf 10 40 Td (same) Tj ET")};
    std::string kids;
    for (int i = 0; i < 200; ++i) {
        kids += std::to_string(bodies.size() + 1) + " 0 R ";
        bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources << "
                         "/Font << /F1 3 0 R >> >> >>");
    }
    bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count 200 >>";
    ScratchFolder folder;
    const std::string path = folder.Write("many.pdf", BuildPdf(bodies));
    Factories f;
    CQORPtr<IQORPdfDocumentSp> merged = f.NewDocument();
    merged->AddPagesFromDocument(f.Load(path)->GetObject().Get());
    merged->SaveToFile(folder / "merged.pdf");
    const std::string bytes = ScratchFolder::Read(folder / "merged.pdf");
    // The pages, the font, the content, the page tree, the catalog and the information.
    EXPECT_EQ(CountOf(bytes, " obj\r\n"), 205);
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    EXPECT_EQ(QpdfCheck(folder / "merged.pdf"), "");
    EXPECT_EQ(PageFingerprints(folder / "merged.pdf"), PageFingerprints(path));
}
