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

#include <zlib.h>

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

// data Flate coded (zlib, best compression).
inline std::string Zlib(const std::string& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
              static_cast<uLong>(data.size()), 9);
    out.resize(size);
    return out;
}

// A file of the PDF 1.5 structures: objects 1..n with the given bodies, those
// whose numbers are in packed kept (in order) in object streams, objects n + 1 ..
// n + objectStreams (the i-th packed object in stream i % objectStreams, Flate
// coded with flate); a cross-reference stream after them (/W [1 4 2], not
// compressed), whose dictionary has /Size, /Root 1 0 R and dictionaryExtra. With
// hybrid set the objects outside the object streams are listed in a classic table
// instead (the packed ones are not, or as free ones with packedAsFree), and its
// trailer names the stream by /XRefStm.
inline std::string BuildPdf15(const std::vector<std::string>& bodies, const std::vector<int>& packed,
                              const std::string& dictionaryExtra = "", bool hybrid = false,
                              bool packedAsFree = false, int objectStreams = 1, bool flate = false) {
    const int firstStream = static_cast<int>(bodies.size()) + 1;
    const int xrefNumber = firstStream + objectStreams;
    std::string file = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets(static_cast<size_t>(xrefNumber) + 1, 0);
    std::vector<int> indexOf(static_cast<size_t>(xrefNumber) + 1, -1);
    std::vector<int> streamOf(static_cast<size_t>(xrefNumber) + 1, 0);
    std::vector<std::string> headers(static_cast<size_t>(objectStreams)), objects(headers.size());
    std::vector<int> counts(headers.size(), 0);
    for (size_t i = 0; i < packed.size(); ++i) {
        const size_t k = i % headers.size();
        const auto number = static_cast<size_t>(packed[i]);
        headers[k] += std::to_string(packed[i]) + " " + std::to_string(objects[k].size()) + " ";
        objects[k] += bodies[number - 1] + "\n";
        indexOf[number] = counts[k]++;
        streamOf[number] = firstStream + static_cast<int>(k);
    }
    for (int n = 1; n < firstStream; ++n) {
        if (indexOf[static_cast<size_t>(n)] >= 0) continue;
        offsets[static_cast<size_t>(n)] = file.size();
        file += std::to_string(n) + " 0 obj\n" + bodies[static_cast<size_t>(n) - 1] + "\nendobj\n";
    }
    for (size_t k = 0; k < headers.size(); ++k) {
        const int number = firstStream + static_cast<int>(k);
        offsets[static_cast<size_t>(number)] = file.size();
        const std::string data = flate ? Zlib(headers[k] + objects[k]) : headers[k] + objects[k];
        file += std::to_string(number) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(counts[k]) + " /First " +
                std::to_string(headers[k].size()) + (flate ? " /Filter /FlateDecode" : "") + " /Length " +
                std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\n";
    }
    offsets[static_cast<size_t>(xrefNumber)] = file.size();
    auto row = [](int type, size_t second, int third) {
        std::string bytes(1, static_cast<char>(type));
        for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((second >> shift) & 0xFF);
        return bytes + static_cast<char>((third >> 8) & 0xFF) + static_cast<char>(third & 0xFF);
    };
    std::string rows = row(0, 0, 65535);
    for (int n = 1; n <= xrefNumber; ++n) {
        const int index = indexOf[static_cast<size_t>(n)];
        if (index >= 0) {
            rows += row(2, static_cast<size_t>(streamOf[static_cast<size_t>(n)]), index);
        } else {
            rows += hybrid ? row(0, 0, 0) : row(1, offsets[static_cast<size_t>(n)], 0);
        }
    }
    const std::string size = std::to_string(xrefNumber + 1);
    file += std::to_string(xrefNumber) + " 0 obj\n<< /Type /XRef /Size " + size + " /W [1 4 2] /Root 1 0 R " +
            dictionaryExtra + " /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows +
            "\nendstream\nendobj\n";
    if (!hybrid) return file + "startxref\n" + std::to_string(offsets[static_cast<size_t>(xrefNumber)]) + "\n%%EOF\n";
    const size_t table = file.size();
    file += "xref\n";
    char line[32];
    for (int n = 0; n <= xrefNumber;) {
        // A subsection per run of listed objects.
        auto listed = [&](int k) { return k == 0 || packedAsFree || indexOf[static_cast<size_t>(k)] < 0; };
        int end = n;
        while (end <= xrefNumber && listed(end)) ++end;
        if (end > n) file += std::to_string(n) + " " + std::to_string(end - n) + "\n";
        for (int k = n; k < end; ++k) {
            const bool free = k == 0 || indexOf[static_cast<size_t>(k)] >= 0;
            std::snprintf(line, sizeof line, "%010zu %05d %c \n", free ? size_t{0} : offsets[static_cast<size_t>(k)],
                          k == 0 ? 65535 : free ? 1 : 0, free ? 'f' : 'n');
            file += line;
        }
        n = end + 1;
    }
    return file + "trailer\n<< /Size " + size + " /Root 1 0 R /XRefStm " +
           std::to_string(offsets[static_cast<size_t>(xrefNumber)]) + " >>\nstartxref\n" + std::to_string(table) +
           "\n%%EOF\n";
}

// zlib data of count bytes of value fill, made a megabyte at a time.
inline std::string ZlibOf(size_t count, char fill) {
    z_stream z{};
    deflateInit(&z, 9);
    const std::string block(1 << 20, fill);
    std::string out;
    unsigned char buffer[65536];
    for (size_t left = count;;) {
        const size_t piece = std::min(left, block.size());
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
        z.avail_in = static_cast<uInt>(piece);
        left -= piece;
        int status;
        do {
            z.next_out = buffer;
            z.avail_out = sizeof buffer;
            status = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
            out.append(reinterpret_cast<char*>(buffer), sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
        if (status == Z_STREAM_END || left == 0) break;
    }
    deflateEnd(&z);
    return out;
}
