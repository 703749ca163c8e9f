#pragma once
// Files whose objects lie in Flate coded object streams that hold megabytes: long
// strings, long runs of blanks, many pages' resources, millions of small values,
// and pages read round-robin across more than a thousand streams. And files of
// many small objects (pages, annotations, long arrays, small dictionaries, sparse
// numbers), written classic for qpdf to pack into object streams.

#include <cstdint>
#include <string>
#include <vector>

#include "pdf/tests/pdf_test_support.h"

namespace PdfObjectStreamFiles {

inline const char kCatalogWithExtra[] = "<< /Type /Catalog /Pages 2 0 R /Extra 4 0 R >>";
inline const char kOnePageNode[] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
inline const char kPlainPage[] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>";
inline const char kMarkedDictionary[] = "<< /Alpha 1 /Beta 2 /Gamma 123456789 >>";

// One object stream holds a string object (object 4) and then kMarkedDictionary
// (object 5, the catalog's /Extra), the string's length chosen so that the 4 MiB
// mark of the decoded data falls right before mark in the dictionary ("3456789"
// cuts the number, " /Gamma" falls between keys).
inline std::string LongStringThenDictionary(const std::string& mark) {
    const std::string dictionary = kMarkedDictionary;
    const size_t target = size_t{4} << 20;
    size_t length = target;
    for (int pass = 0; pass < 2; ++pass) {
        const std::string header = "4 0 5 " + std::to_string(length + 3) + " ";
        const size_t at = header.size() + length + 3 + dictionary.find(mark);
        length += target - at;
    }
    return BuildPdf15({"<< /Type /Catalog /Pages 2 0 R /Big 4 0 R /Extra 5 0 R >>", kOnePageNode, kPlainPage,
                       "(" + std::string(length, 'a') + ")", dictionary},
                      {4, 5}, "", false, false, 1, true);
}

// The page dictionary (object 3), kept in an object stream, with count blanks in
// its /MediaBox array or between its entries.
inline std::string BlanksInAPageInAnObjectStream(size_t count, bool inArray) {
    const std::string blanks(count, ' ');
    const std::string page = inArray ? "<< /Type /Page /Parent 2 0 R /MediaBox [0" + blanks + "0 100 100] >>"
                                     : "<< /Type /Page" + blanks + "/Parent 2 0 R /MediaBox [0 0 100 100] >>";
    return BuildPdf15({"<< /Type /Catalog /Pages 2 0 R >>", kOnePageNode, page}, {2, 3}, "", false, false, 1, true);
}

// The catalog's /Extra leads to streams arrays (objects 4 ...), each alone in an
// object stream that inflates to bytes bytes of "0 ".
inline std::string SmallValuesInObjectStreams(int streams, size_t bytes) {
    std::vector<std::string> bodies = {"", kOnePageNode, kPlainPage};
    std::vector<int> packed;
    std::string extra;
    for (int i = 0; i < streams; ++i) {
        extra += std::to_string(4 + i) + " 0 R ";
        bodies.push_back("[" + std::string(bytes, '0') + "]");
        std::string& zeros = bodies.back();
        for (size_t k = 2; k + 1 < zeros.size(); k += 2) zeros[k] = ' ';
        packed.push_back(4 + i);
    }
    bodies[0] = "<< /Type /Catalog /Pages 2 0 R /Extra [" + extra + "] >>";
    return BuildPdf15(bodies, packed, "", false, false, streams, true);
}

// pages pages with resources named by the page's index (each padded to about
// padding bytes), the resources (and with pagesToo the pages as well) kept
// round-robin in streams object streams: neighbouring objects in different ones.
inline std::string PagesWithResourcesInStreams(int pages, int streams, size_t padding, bool pagesToo) {
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::vector<int> packed;
    std::string kids;
    for (int i = 0; i < pages; ++i) {
        const int page = static_cast<int>(bodies.size()) + 1;
        kids += std::to_string(page) + " 0 R ";
        bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources " +
                         std::to_string(page + 1) + " 0 R >>");
        bodies.push_back("<< /ProcSet [/PDF] /Name (" + std::to_string(i) + ")" +
                         (padding > 0 ? " /Pad (" + std::string(padding, 'p') + ")" : std::string()) + " >>");
        if (pagesToo) packed.push_back(page);
        packed.push_back(page + 1);
    }
    bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    return BuildPdf15(bodies, packed, "", false, false, streams, true);
}

// The resources of pages pages, each padded to about padding bytes, fill one object stream.
inline std::string PagesWithResourcesInOneStream(int pages, size_t padding) {
    return PagesWithResourcesInStreams(pages, 1, padding, false);
}

// Pages and their resources lie round-robin in streams object streams.
inline std::string PagesRoundRobin(int pages, int streams, size_t padding = 0) {
    return PagesWithResourcesInStreams(pages, streams, padding, true);
}

// A page whose /Resources (object 4) lies in an object stream with the given body.
inline std::string PageWithResourcesInAStream(const std::string& resources) {
    return BuildPdf15({"<< /Type /Catalog /Pages 2 0 R >>", kOnePageNode,
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources 4 0 R >>", resources},
                      {4}, "", false, false, 1, true);
}

// pages pages of 100 x 100 points that show one content stream (object 3).
inline std::string ManyPages(int pages) {
    const std::string content = "1 0 0 rg 0 0 50 50 re f";
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                                           "\nendstream"};
    std::string kids;
    for (int i = 0; i < pages; ++i) {
        kids += std::to_string(bodies.size() + 1) + " 0 R ";
        bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 3 0 R >>");
    }
    bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    return BuildPdf(bodies);
}

// One page (object 3) with count link annotations, each an object of its own.
inline std::string LinkAnnotations(int count) {
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", kOnePageNode, ""};
    std::string annotations;
    for (int i = 0; i < count; ++i) {
        annotations += std::to_string(bodies.size() + 1) + " 0 R ";
        const std::string x = std::to_string(i % 100);
        bodies.push_back("<< /Type /Annot /Subtype /Link /Rect [" + x + " 0 " + x +
                         " 1] /Border [0 0 0] /A << /S /URI /URI (https://example.org/" + std::to_string(i) + ") >> >>");
    }
    bodies[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [" + annotations + "] >>";
    return BuildPdf(bodies);
}

// The catalog's /Extra is an array (object 4) of count integers 0 .. count - 1,
// or with a modulus each i % modulus.
inline std::string LongArray(int count, int modulus = 0) {
    std::string array = "[";
    for (int i = 0; i < count; ++i) array += std::to_string(modulus > 0 ? i % modulus : i) + " ";
    return BuildPdf({kCatalogWithExtra, kOnePageNode, kPlainPage, array + "]"});
}

// The catalog's /Extra (object 4) lists count small dictionaries, each an object of its own.
inline std::string SmallDictionaries(int count) {
    std::vector<std::string> bodies = {kCatalogWithExtra, kOnePageNode, kPlainPage, ""};
    std::string list;
    for (int i = 0; i < count; ++i) {
        list += std::to_string(bodies.size() + 1) + " 0 R ";
        bodies.push_back("<< /K " + std::to_string(i) + " >>");
    }
    bodies[3] = "[" + list + "]";
    return BuildPdf(bodies);
}

// One page (object 3) with count link annotations, each an object of its own
// whose /Contents is a string of length bytes: a block of 2,500 hex digits of its
// own, repeated. qpdf packs such objects to about a fortieth of their size.
inline std::string LinksWithRepeatedContents(int count, size_t length) {
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", kOnePageNode, ""};
    std::string annotations;
    uint32_t seed = 12345;
    for (int i = 0; i < count; ++i) {
        annotations += std::to_string(bodies.size() + 1) + " 0 R ";
        std::string block(2500, '0');
        for (char& c : block) {
            seed = seed * 1103515245u + 12345u;
            c = "0123456789abcdef"[(seed >> 16) & 15];
        }
        std::string contents;
        while (contents.size() < length) contents += block;
        contents.resize(length);
        bodies.push_back("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Contents (" + contents +
                         ") /A << /S /URI /URI (https://example.org/" + std::to_string(i) + ") >> >>");
    }
    bodies[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [" + annotations + "] >>";
    return BuildPdf(bodies);
}

// The header of version, then catalog 1, page tree 2 and a page numbered
// highest; *offsets gets the three objects' offsets.
inline std::string PageNumberedHighest(int32_t highest, const char* version, std::vector<size_t>* offsets) {
    std::string file = std::string("%PDF-") + version + "\n%\xE2\xE3\xCF\xD3\n";
    const std::vector<std::pair<int32_t, std::string>> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [" + std::to_string(highest) + " 0 R] /Count 1 >>"},
        {highest, kPlainPage}};
    for (const auto& [number, body] : objects) {
        offsets->push_back(file.size());
        file += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    }
    return file;
}

// A cross-reference stream row of /W [1 4 0]: the type and a 4-byte offset.
inline std::string XrefRow(int type, size_t offset) {
    std::string bytes(1, static_cast<char>(type));
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((offset >> shift) & 0xFF);
    return bytes;
}

// A page numbered highest beside catalog 1 and page tree 2; every number between
// is a free row of the Flate coded cross-reference stream (object highest + 1).
inline std::string SparselyNumbered(int highest) {
    std::vector<size_t> offsets;
    std::string file = PageNumberedHighest(highest, "1.5", &offsets);
    std::string rows;
    size_t next = 0;
    for (int n = 0; n <= highest + 1; ++n) {
        if (next < offsets.size() && (n == 1 || n == 2 || n == highest)) {
            rows += XrefRow(1, offsets[next++]);
        } else if (n == highest + 1) {
            rows += XrefRow(1, file.size());
        } else {
            rows += XrefRow(0, 0);
        }
    }
    const std::string data = Zlib(rows);
    const size_t xref = file.size();
    file += std::to_string(highest + 1) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(highest + 2) +
            " /W [1 4 0] /Root 1 0 R /Filter /FlateDecode /Length " + std::to_string(data.size()) +
            " >>\nstream\n" + data + "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return file;
}

// A page numbered highest beside catalog 1 and page tree 2, listed by a classic
// table in two subsections or, with stream set, by a cross-reference stream
// (object 3) whose /Index names the two runs; no number between is listed.
inline std::string HighlyNumbered(int32_t highest, bool stream) {
    std::vector<size_t> offsets;
    std::string file = PageNumberedHighest(highest, stream ? "1.5" : "1.4", &offsets);
    const size_t section = file.size();
    const std::string size = std::to_string(int64_t{highest} + 1);
    if (!stream) {
        char line[32];
        file += "xref\n0 3\n0000000000 65535 f \n";
        for (size_t i = 0; i < offsets.size(); ++i) {
            if (i == 2) file += std::to_string(highest) + " 1\n";
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[i]);
            file += line;
        }
        return file + "trailer\n<< /Size " + size + " /Root 1 0 R >>\nstartxref\n" + std::to_string(section) +
               "\n%%EOF\n";
    }
    const std::string rows =
        XrefRow(0, 0) + XrefRow(1, offsets[0]) + XrefRow(1, offsets[1]) + XrefRow(1, section) + XrefRow(1, offsets[2]);
    return file + "3 0 obj\n<< /Type /XRef /Size " + size + " /Index [0 4 " + std::to_string(highest) +
           " 1] /W [1 4 0] /Root 1 0 R /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows +
           "\nendstream\nendobj\nstartxref\n" + std::to_string(section) + "\n%%EOF\n";
}

}  // namespace PdfObjectStreamFiles
