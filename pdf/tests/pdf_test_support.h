#pragma once
// Small helpers of the PDF tests: a value's file bytes and exception texts.

#include <sstream>
#include <string>

#include "foundation/tests/test_helpers.h"
#include "pdf/pdf_value.h"

// What Write puts into a file for the value.
inline std::string WrittenBytes(const QORPDF::PDFValuePtr& value) {
    std::ostringstream out;
    value->Write(out);
    return out.str();
}

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "image/data_source.h"
#include "pdf/pdf_document.h"

// A classic PDF file: the header, objects 1..n with the given bodies (text between
// "obj" and "endobj"), a cross-reference table with their offsets and a trailer
// with /Size, /Root 1 0 R and whatever trailerExtra adds.
inline std::string BuildPdf(const std::vector<std::string>& bodies, const std::string& trailerExtra = "") {
    std::string file = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < bodies.size(); ++i) {
        offsets.push_back(file.size());
        file += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    size_t xref = file.size();
    file += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
    char line[32];
    for (size_t offset : offsets) {
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        file += line;
    }
    file += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R " + trailerExtra +
            " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return file;
}

// An update appended to file: the objects (number -> body), a section for them
// with /Prev to the file's last section, and a new trailer.
inline std::string AppendUpdate(const std::string& file, const std::vector<std::pair<int, std::string>>& objects,
                                const std::string& trailerExtra = "", const std::string& root = "1 0 R") {
    size_t previous = std::stoul(file.substr(file.rfind("startxref") + 10));
    std::string update = file;
    std::string xref = "xref\n";
    char line[32];
    int highest = 0;
    for (const auto& [number, body] : objects) {
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", update.size());
        xref += std::to_string(number) + " 1\n" + line;
        update += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
        highest = std::max(highest, number);
    }
    size_t start = update.size();
    // /Size never shrinks: the older trailer's stays when it is larger.
    size_t sizeAt = file.rfind("/Size ");
    if (sizeAt != std::string::npos) highest = std::max(highest, std::stoi(file.substr(sizeAt + 6)) - 1);
    update += xref + "trailer\n<< /Size " + std::to_string(highest + 1) + " /Root " + root + " /Prev " +
              std::to_string(previous) + " " + trailerExtra + " >>\nstartxref\n" + std::to_string(start) +
              "\n%%EOF\n";
    return update;
}

// A document parsed from bytes held by the fixture (the source must outlive the
// document's reads).
struct ParsedPdf {
    std::string bytes;
    QOR::CDataSource source;
    QORPDF::CPDFDocument document;

    explicit ParsedPdf(std::string data) : bytes(std::move(data)) {
        source.OpenMemory(bytes.data(), static_cast<int>(bytes.size()));
        document.SetDataSource(&source);
    }
    // Parses; the message of the failure, or "" on success.
    std::string Parse() {
        std::string message = MessageOf([&] { document.Parse(); });
        return message == "(no exception)" ? std::string() : message;
    }
};
