// The reading of a file's structure: the trailer search at the end of the file,
// the cross-reference sections of the /Prev chain (classic tables, streams, and
// hybrid tables with a companion stream), trailer and catalog, and the page list
// from the page tree.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "foundation/number_parsing.h"
#include "foundation/text_exception.h"
#include "pdf/pdf_casts.h"
#include "pdf/pdf_containers.h"
#include "pdf/pdf_crt.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_form.h"
#include "pdf/pdf_object.h"
#include "pdf/pdf_parser.h"
#include "pdf/pdf_reference.h"
#include "pdf/pdf_scalars.h"

namespace QORPDF {

namespace {

// Where "startxref" is looked for first, from the end of the file; the rest of
// the file is searched backwards in passes of kStartXrefScanBytes.
constexpr int32_t kStartXrefSearchBytes = 1024;
constexpr int32_t kStartXrefScanBytes = 65536;
constexpr int kXrefEntryLength = 20;
// The header lines are short; a file without line ends is not read whole for them.
constexpr int kMaxHeaderBytes = 1024;

}  // namespace

void CPDFParser::ReadDocument(CPDFDocument* document) {
    ReadCrossReferences(document);
    ReadPages(document);
    if (document->GetReadAcroForm() != 0) ReadForm(document);
}

void CPDFParser::ReadForm(CPDFDocument* document) {
    if (document == nullptr) QOR::ThrowTextException("Null pointer provided for document!");
    PDFValuePtr root = document->GetRoot();
    if (!root) QOR::ThrowTextException("RootCatalog element is missing");
    CPDFDictionary* catalog = CastToDictionary(root);
    // A document without a form is read without one.
    if (!catalog->HasKey("/AcroForm")) return;
    auto form = std::make_shared<CPDFFormDict>();
    form->Fill(catalog->GetDictionary("/AcroForm", true));
    for (const std::string& warning : form->GetWarnings()) AddWarning(warning);
    document->SetForm(form);
}

int32_t CPDFParser::FindStartXref() {
    // The last "startxref" of the file: in its last kStartXrefSearchBytes as a
    // rule, else anywhere before them (a file padded to a block, or followed by
    // other data). Each pass keeps the keyword's length less one byte of the pass
    // after it, so that a keyword across the border is found too.
    constexpr std::string_view kKeyword = "startxref";
    int32_t keyword = -1;
    for (int32_t end = size_, pass = kStartXrefSearchBytes;;) {
        const int32_t begin = std::max(0, end - pass);
        SeekTo(begin);
        std::string_view area;
        try {
            const char* bytes = reinterpret_cast<const char*>(ReadBytes(end - begin));
            area = std::string_view(bytes, static_cast<size_t>(end - begin));
        } catch (const QOR::CTextException&) {
            QOR::ThrowTextException("Error parsing PDF trailer");
        }
        const size_t at = area.rfind(kKeyword);
        if (at != std::string_view::npos) {
            keyword = begin + static_cast<int32_t>(at);
            break;
        }
        if (begin == 0) QOR::ThrowTextException("startxref not found");
        end = begin + static_cast<int32_t>(kKeyword.size()) - 1;
        pass = kStartXrefScanBytes;
    }

    // White space, the offset, white space, "%%EOF".
    SeekTo(keyword + static_cast<int32_t>(kKeyword.size()));
    if (!IsPdfWhitespace(PeekByte())) QOR::ThrowTextException("Invalid lat CRT offset");
    while (IsPdfWhitespace(PeekByte())) NextByte();
    int32_t offset = 0;
    bool overflow = false;
    if (!ReadDigits(&offset, &overflow)) QOR::ThrowTextException("Invalid lat CRT offset");
    const int next = PeekByte();
    if (next >= 0 && next != '%' && !IsPdfWhitespace(next)) QOR::ThrowTextException("Invalid lat CRT offset");
    while (IsPdfWhitespace(PeekByte())) NextByte();
    if (!MatchBytes("%%EOF")) {
        AddWarning("%%EOF missing after startxref");
        return offset;
    }
    // Line ends close the file; anything else after the marker (blanks, NUL
    // padding, other data) is not read.
    const int32_t markerEnd = Position();
    for (int c = NextByte(); c >= 0; c = NextByte()) {
        if (c != '\r' && c != '\n') {
            AddWarning("Ignoring what follows %%EOF (" + std::to_string(size_ - markerEnd) + " bytes)");
            break;
        }
    }
    return offset;
}

PDFValuePtr CPDFParser::ReadXrefSection(CPDFCrt& table) {
    static const char kInvalid[] = "Invalid character while parsing Cross Reference Table";
    if (!MatchBytes("xref")) QOR::ThrowTextException("xref keyword has not been found");
    SkipSpace();
    while (!AtEnd() && !MatchBytes("trailer")) {
        int32_t first = 0, count = 0;
        bool overflow = false;
        if (!ReadDigits(&first, &overflow) || NextByte() != ' ' || !ReadDigits(&count, &overflow)) {
            QOR::ThrowTextException(kInvalid);
        }
        if (static_cast<int64_t>(first) + count > kMaxObjectNumber + 1) {
            QOR::ThrowTextException("Object number out of range in Cross Reference Table");
        }
        SkipSpace();
        for (int32_t i = 0; i < count; ++i) {
            int32_t start = Position();
            int32_t offset = 0, generation = 0;
            if (!ReadDigits(&offset, &overflow)) {
                if (overflow) QOR::ThrowTextException("Invalid offset value while parsing Cross Reference Table");
                QOR::ThrowTextException(kInvalid);
            }
            if (NextByte() != ' ' || !ReadDigits(&generation, &overflow) || NextByte() != ' ') {
                QOR::ThrowTextException(kInvalid);
            }
            int kind = NextByte();
            if (kind < 0) QOR::ThrowTextException(kInvalid);
            // The entry ends in CR LF, or in a blank and CR or LF (both make the
            // 20 bytes); anything else is warned about.
            if (!ReadExpectedEol()) {
                int32_t end = Position();
                if (NextByte() != ' ' || !ReadExpectedEol()) {
                    SeekTo(end);
                    AddWarning(kInvalid);
                    while (Position() - start < kXrefEntryLength) {
                        int c = PeekByte();
                        if (c != ' ' && c != '\r' && c != '\n') break;
                        NextByte();
                    }
                }
            }
            if (kind != 'n' && kind != 'f') {
                QOR::ThrowTextException("Invalid type character while parsing Cross Reference Table");
            }
            if (Position() - start != kXrefEntryLength) {
                QOR::ThrowTextException("Invalid xref entry length while parsing Cross Reference Table");
            }
            SkipSpace();
            table.AddEntry(first + i, generation, offset, static_cast<unsigned char>(kind));
        }
        SkipSpace();
    }
    SkipSpace();
    return ParseDictionary();
}

void CPDFParser::ReadCrossReferences(CPDFDocument* document) {
    if (document == nullptr) QOR::ThrowTextException("Null pointer provided for document!");
    // Positions count in 32 bits: a file past 2 GiB is refused before anything of
    // it is read, rather than read as an older revision that ends before 2 GiB.
    const int64_t fullSize = source_->GetFullSize();
    if (fullSize > INT32_MAX) {
        QOR::ThrowTextExceptionFormat("The file is %lld bytes long: PDF files past 2 GiB (%d bytes) are not read!",
                                      static_cast<long long>(fullSize), INT32_MAX);
    }
    // The first two lines, line ends as LF.
    SeekTo(0);
    std::string header;
    int lineEnds = 0;
    for (int n = 0; n < kMaxHeaderBytes && lineEnds < 2; ++n) {
        int c = NextByte();
        if (c < 0) break;
        if (c == '\r' || c == '\n') {
            if (c == '\r' && PeekByte() == '\n') NextByte();
            header += '\n';
            ++lineEnds;
        } else {
            header += static_cast<char>(c);
        }
    }
    document->SetHeaderVersion(header);

    int32_t start = FindStartXref();
    document->SetFileStartXref(start);
    std::shared_ptr<CPDFCrt> table = document->GetCrossReferenceTable();
    table->SetStartXref(start);
    table_ = table;

    // Newest section first; an entry read before stays in force. A chain that
    // comes back to a section already read ends there.
    std::set<int32_t> sectionsRead;
    int32_t offset = start;
    for (;;) {
        if (!sectionsRead.insert(offset).second) {
            AddWarning("Cross Reference Table /Prev leads back to a section already read");
            break;
        }
        if (offset >= size_) QOR::ThrowTextException("xref keyword has not been found");
        SeekTo(offset);
        PDFValuePtr trailer;
        const bool stream = !MatchBytes("xref");
        if (stream) {
            trailer = ReadXrefStream(offset, *table);
        } else {
            SeekTo(offset);
            CPDFCrt section;
            trailer = ReadXrefSection(section);
            // A hybrid file lists the objects it keeps in object streams as free in
            // its table and in the stream its trailer names: the table's objects in
            // use come first, then the stream's entries, then the table's free ones.
            for (const CPDFCrtEntry& entry : section.GetEntries()) {
                if (entry.kind == 'n') table->AddEntry(entry.objectNumber, entry.generationNumber, entry.offset, 'n');
            }
            CPDFDictionary* sectionTrailer = GetDictionaryOf(trailer, true);
            if (sectionTrailer->HasKey("/XRefStm")) {
                PDFValuePtr companion = sectionTrailer->Get("/XRefStm");
                if (!companion || companion->GetTypeId() != qorPdfInteger) {
                    QOR::ThrowTextException("xref keyword has not been found");
                }
                const int32_t companionOffset = static_cast<CPDFNumber&>(*companion).GetInteger();
                if (sectionsRead.insert(companionOffset).second) ReadXrefStream(companionOffset, *table);
            }
            for (const CPDFCrtEntry& entry : section.GetEntries()) {
                table->AddEntry(entry.objectNumber, entry.generationNumber, entry.offset, entry.kind);
            }
        }
        if (!table->HasTrailer()) {
            table->SetTrailer(trailer);
            document->SetFileCrossReferenceStream(stream);
        }
        CPDFDictionary* trailerDictionary = GetDictionaryOf(trailer, true);
        // Strings and streams of an encrypted file are ciphertext: written back
        // they would be garbage, and pages added to it would be "decrypted" into
        // garbage by readers.
        if (trailerDictionary->HasKey("/Encrypt")) QOR::ThrowTextException("Encrypted PDF files are not supported!");
        if (!trailerDictionary->HasKey("/Prev")) break;
        PDFValuePtr previous = trailerDictionary->Get("/Prev");
        if (!previous) break;
        if (previous->GetTypeId() != qorPdfInteger || static_cast<CPDFNumber&>(*previous).GetInteger() < 0) {
            QOR::ThrowTextException("/Prev has invalid type in trailer dict");
        }
        offset = static_cast<CPDFNumber&>(*previous).GetInteger();
    }
    if (!table->HasTrailer()) QOR::ThrowTextException("Trailerdict is not present");
    PDFValuePtr trailer = table->GetTrailer();
    CPDFDictionary* trailerDictionary = GetDictionaryOf(trailer, true);
    PDFValuePtr catalog = trailerDictionary->GetTyped("/Root", qorPdfDictionary, true, nullptr);
    document->SetFileTrailer(trailer);
    document->SetRoot(catalog);
    auto& catalogDictionary = static_cast<CPDFDictionary&>(*catalog);
    if (catalogDictionary.HasKey("/Pages")) {
        CPDFDictionary* pages = GetDictionaryOf(Dereference(catalogDictionary.Get("/Pages")), true);
        if (pages->HasKey("/Count")) document->SetFilePageCount(pages->GetNumber("/Count", true)->GetInteger());
    }
    if (!QOR::EqualsNoCase(catalogDictionary.GetName("/Type", true)->GetName(), "/Catalog")) {
        QOR::ThrowTextException("Root object must have type /Catalog");
    }
    ReadInformation(document, *trailerDictionary);
}

PDFValuePtr CPDFParser::ReadUnregistered(const PDFValuePtr& value) {
    if (!value || value->GetTypeId() != qorPdfReference) return value;
    CPDFRef reference(document_, value->GetObjectNumber(), value->GetGenerationNumber());
    reference.SetInternedSourceKey(*sourceKey_);
    PDFValuePtr object = ReadObject(&reference);
    return object ? static_cast<CPDFObject&>(*object).GetValue() : PDFValuePtr();
}

void CPDFParser::ReadInformation(CPDFDocument* document, const CPDFDictionary& trailer) {
    if (!trailer.HasKey("/Info")) return;
    // The information dictionary is read for its texts only: it is not one of
    // the document's objects (the writers make a new one from the record).
    try {
        const PDFValuePtr infoValue = ReadUnregistered(trailer.Get("/Info"));
        CPDFDictionary* info = GetDictionaryOf(infoValue, false);
        if (info == nullptr) return;
        std::vector<std::string> keys = info->GetWrittenKeys();
        std::vector<PDFValuePtr> values = info->GetValues();
        for (size_t i = 0; i < keys.size(); ++i) {
            PDFValuePtr value;
            try {
                value = ReadUnregistered(values[i]);
            } catch (const CPDFBudgetError&) {
                throw;
            } catch (const QOR::CTextException&) {
                continue;
            }
            if (value) document->GetInfoRecord().Take(keys[i], value);
        }
    } catch (const CPDFBudgetError&) {
        throw;
    } catch (const QOR::CTextException& error) {
        AddWarning(std::string("Document information not read: ") + error.GetText());
    }
}

void CPDFParser::ReadPages(CPDFDocument* document) {
    if (document == nullptr) QOR::ThrowTextException("Null pointer provided for document!");
    PDFValuePtr root = document->GetRoot();
    if (!root) QOR::ThrowTextException("RootCatalog element is missing");
    CPDFDictionary* catalog = CastToDictionary(root);
    if (!catalog->HasKey("/Pages")) {
        AddWarning("RootCatalog Pages entry missing");
        return;
    }
    CPDFDictionary* pages = catalog->GetDictionary("/Pages", true);
    if (!QOR::EqualsNoCase(pages->GetName("/Type", true)->GetName(), "/Pages")) {
        QOR::ThrowTextException("The pages tree node specified in Document catalog, is not of type /Pages");
    }
    std::vector<PDFValuePtr> pageObjects;
    CollectPages(root, pageObjects);
    for (const PDFValuePtr& page : pageObjects) document->AppendPage()->SetObject(page);
}

void CPDFParser::CollectPages(const PDFValuePtr& catalogValue, std::vector<PDFValuePtr>& pages) {
    pages.clear();
    if (!catalogValue) return;
    CPDFDictionary* catalog = GetDictionaryOf(Dereference(catalogValue), true);
    CPDFRef* root = catalog->GetReference("/Pages", true);
    // Depth first, each node's kids in order, with a stack of our own: the file
    // decides how deep the tree goes.
    std::vector<CPDFRef*> stack{root};
    std::set<const CPDFObjectBase*> visited;
    while (!stack.empty()) {
        CPDFRef* reference = stack.back();
        stack.pop_back();
        PDFValuePtr object = reference->Resolve();
        if (!object) QOR::ThrowTextException("Can't get the Page ref object!");
        CPDFDictionary* node = GetDictionaryOf(object, false);
        if (node == nullptr) QOR::ThrowTextException("Pages tree node or page object of invalid type");
        if (!visited.insert(object.get()).second) {
            AddWarning("Page tree node met a second time has been skipped");
            continue;
        }
        const std::string& type = node->GetName("/Type", true, "Type element of Subtree is missing")->GetName();
        if (QOR::EqualsNoCase(type, "/Pages")) {
            CPDFArray* kids = node->GetArray("/Kids", true, "Kids array not in pages dictionary!");
            const std::vector<PDFValuePtr>& elements = kids->GetValues();
            for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
                if (*it) {
                    stack.push_back(
                        CastToReference(*it, "Kids array in pages node contains other object than indirect reference"));
                }
            }
        } else if (QOR::EqualsNoCase(type, "/Page")) {
            pages.push_back(object);
        } else {
            QOR::ThrowTextException("Object of type Page or Pages expected");
        }
    }
}

}  // namespace QORPDF
