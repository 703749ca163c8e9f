// Writing a whole document as one classic PDF file: header, objects, one
// cross-reference section, trailer.

#include <cctype>
#include <fstream>
#include <sstream>
#include <set>
#include <unordered_set>
#include <utility>

#include "foundation/text_exception.h"
#include "pdf/pdf_casts.h"
#include "pdf/pdf_containers.h"
#include "pdf/pdf_crt.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_form.h"
#include "pdf/pdf_object.h"
#include "pdf/pdf_read_budget.h"
#include "pdf/pdf_reference.h"
#include "pdf/pdf_scalars.h"
#include "platform/file_replacement.h"

namespace QORPDF {

namespace {

// A value to walk and the value it was reached from (null for a starting point).
struct WalkStep {
    CPDFObjectBase* value;
    const CPDFObjectBase* from;
};

// Which steps of a walk over the graph are to be taken. Every indirect object is
// walked once. A container reached from its parent (what holds it) is walked
// each time its parent is; reached from another holder (a container several
// hold), once that way, so at most once more than its parent. Scalars and
// references are taken each time they are met: they lead nowhere, or to an
// object. Only the objects and the containers met away from their parents are
// remembered, not every value.
class WalkOnce {
public:
    bool First(const WalkStep& step) {
        const int32_t type = step.value->GetTypeId();
        const bool container = type == qorPdfArray || type == qorPdfDictionary;
        if (type != qorPdfObject && (!container || step.value->GetParent() == step.from)) return true;
        return seen_.insert(step.value).second;
    }

private:
    std::unordered_set<const CPDFObjectBase*> seen_;
};

// Walks the graph from the steps on the stack, each indirect object once:
// follow(reference) gives the object a reference leads to (empty for none), and
// met(object) is told of every indirect object walked.
template <typename Follow, typename Met>
void WalkGraph(std::vector<WalkStep> stack, Follow follow, Met met) {
    WalkOnce walked;
    while (!stack.empty()) {
        const WalkStep step = stack.back();
        stack.pop_back();
        CPDFObjectBase* current = step.value;
        if (current == nullptr || !walked.First(step)) continue;
        switch (current->GetTypeId()) {
            case qorPdfReference:
                if (PDFValuePtr object = follow(*static_cast<CPDFRef*>(current))) {
                    stack.push_back({object.get(), current});
                }
                break;
            case qorPdfArray:
                for (const PDFValuePtr& element : static_cast<CPDFArray*>(current)->GetValues()) {
                    stack.push_back({element.get(), current});
                }
                break;
            case qorPdfDictionary:
                static_cast<CPDFDictionary*>(current)->ForEachEntry(
                    [&](const std::string&, const PDFValuePtr& element) { stack.push_back({element.get(), current}); });
                break;
            case qorPdfObject:
                met(current);
                stack.push_back({static_cast<CPDFObject*>(current)->GetValue().get(), current});
                break;
            default:
                break;
        }
    }
}

// The attributes a page takes from the nearest page tree node above it that has them.
const char* const kInheritedKeys[] = {"/Resources", "/MediaBox", "/CropBox", "/Rotate"};

}  // namespace

void MakeInheritedAttributesExplicit(CPDFDictionary* page) {
    if (page == nullptr) return;
    for (const char* key : kInheritedKeys) {
        if (page->HasKey(key)) continue;
        std::set<CPDFDictionary*> visited;
        CPDFDictionary* node = page;
        while (node != nullptr && visited.insert(node).second && node->HasKey("/Parent")) {
            try {
                node = GetDictionaryOf(Dereference(node->Get("/Parent")), false);
            } catch (const CPDFBudgetError&) {
                throw;
            } catch (const QOR::CTextException&) {
                node = nullptr;
            }
            if (node != nullptr && node->HasKey(key)) {
                page->Set(key, node->Get(key));
                break;
            }
        }
    }
}

void MoveInheritedAttributesToKids(CPDFDictionary* node) {
    if (node == nullptr) return;
    for (const char* key : kInheritedKeys) {
        if (!node->HasKey(key)) continue;
        const PDFValuePtr value = node->Get(key);
        CPDFArray* list = nullptr;
        try {
            list = node->GetArray("/Kids", true);
        } catch (const CPDFBudgetError&) {
            throw;
        } catch (const QOR::CTextException&) {
        }
        for (int32_t i = 0; list != nullptr && i < list->GetCount(); ++i) {
            CPDFDictionary* kid = nullptr;
            try {
                kid = GetDictionaryOf(Dereference(list->GetAt(i)), false);
            } catch (const CPDFBudgetError&) {
                throw;
            } catch (const QOR::CTextException&) {
                // A kid that cannot be read is no page a save could write.
            }
            if (kid != nullptr && kid != node && !kid->HasKey(key)) kid->Set(key, value);
        }
        node->Remove(key);
    }
}

// ---- Writing ----

void CPDFDocument::ReadEverythingReachable() {
    // The page tree nodes are left behind by the writer: what pages inherit from
    // them moves into the pages first.
    for (const PDFPagePtr& page : pages_) MakeInheritedAttributesExplicit(GetDictionaryOf(page->GetObject(), false));
    // Every object written must have its references resolved, or they would keep
    // numbers of the file that no written object carries.
    std::vector<WalkStep> stack;
    if (root_) stack.push_back({root_.get(), nullptr});
    for (const PDFPagePtr& page : pages_) {
        if (page->GetObject()) stack.push_back({page->GetObject().get(), nullptr});
    }
    ForEachOwnObject([&](const PDFValuePtr& value) { stack.push_back({value.get(), nullptr}); });
    std::vector<PDFValuePtr> keep;
    WalkGraph(
        std::move(stack),
        [&](CPDFRef& reference) {
            // An object the file cannot give fails the save: written as null it
            // would be lost without a word.
            PDFValuePtr object = reference.GetDocument() == this ? ResolveOrFail(reference) : PDFValuePtr();
            if (object) keep.push_back(object);
            return object;
        },
        [](CPDFObjectBase*) {});
}

void CPDFDocument::CheckPagesAreWritten() const {
    for (size_t i = 0; i < pages_.size(); ++i) {
        const PDFValuePtr& object = pages_[i]->GetObject();
        if (!object) continue;
        const CPDFObjectKey key = object->GetObjectKey();
        if (object->GetTypeId() != qorPdfObject || !IsOwnKey(key) || FindByTransferKey(key) != object) {
            QOR::ThrowTextExceptionFormat("Page %d would be written as null!", static_cast<int>(i + 1));
        }
    }
}

void CPDFDocument::Write(std::ostream& out) {
    saveWarnings_.clear();
    // A page tree with null in it is no document.
    CheckPagesAreWritten();
    if (root_ && parser_) ReadEverythingReachable();
    RebuildCrossReferenceTable();
    WriteHeader(out);
    PDFValuePtr pages = BuildPageTree();
    PDFValuePtr catalog = BuildCatalog(pages, PDFValuePtr(), PDFValuePtr(), PDFValuePtr());
    PDFValuePtr info = infoRecord_.AddInfoObject();
    SetPageParents(pages);
    DropFieldsOfDeletedPages(catalog);
    // A signature covers the bytes of the file it was made on, which a whole
    // write does not keep.
    if (HoldsSignature(GetDictionaryOf(catalog, false))) {
        saveWarnings_.push_back(
            "The document is signed: saved whole, it is no longer covered by its signature, which viewers then "
            "report as invalid (an incremental update keeps a signature valid)");
    }
    NullReferencesToUnwrittenObjects();
    // Every stream's length is written as a number: a length object of the file
    // would be reached through the /Length it no longer is.
    ForEachOwnObject([](const PDFValuePtr& value) {
        if (value->GetTypeId() == qorPdfObject) static_cast<CPDFObject&>(*value).SetLengthToStreamSize();
    });
    // What the trailer does not reach (a deleted page's contents and
    // annotations, an earlier save's information) is not written.
    const std::unordered_set<const CPDFObjectBase*> reached = ObjectsReachedFrom({catalog, info});
    struct WrittenOnly {
        const std::unordered_set<const CPDFObjectBase*>*& only;
        ~WrittenOnly() { only = nullptr; }
    } scope{writtenOnly_ = &reached};
    WriteObjects(out);
    RebuildCrossReferenceTable();
    const int64_t offset = WriteCrossReferenceTable(out);
    if (!crossReferenceTable_->HasTrailer()) QOR::ThrowTextException("Trailer is missing in original CRT");
    CPDFDictionary* trailer = GetDictionaryOf(crossReferenceTable_->GetTrailer(), true);
    trailer->SetInteger("/Size", GetNextFreeObjectNumber());
    trailer->Set("/Info", NewReferenceTo(this, info));
    trailer->Set("/Root", NewReferenceTo(this, catalog));
    WriteTrailer(out, offset);
    // The written page tree and catalog are the document's from now on (the ones
    // read were dropped): pages taken in later are linked into them.
    if (root_) root_ = CastToObject(catalog)->GetValue();
}

PDFValuePtr CPDFDocument::OwnObjectOf(const CPDFObjectBase& value) const {
    const auto& reference = static_cast<const CPDFRef&>(value);
    const PDFValuePtr& target = reference.GetTarget();
    const CPDFObjectKey key = target ? target->GetObjectKey() : reference.GetObjectKey();
    return IsOwnKey(key) ? FindByTransferKey(key) : PDFValuePtr();
}

bool CPDFDocument::IsWrittenReference(const CPDFObjectBase& value) const {
    return static_cast<bool>(OwnObjectOf(value));
}

std::unordered_set<const CPDFObjectBase*> CPDFDocument::ObjectsReachedFrom(const std::vector<PDFValuePtr>& roots) const {
    std::unordered_set<const CPDFObjectBase*> reached;
    std::vector<WalkStep> stack;
    for (const PDFValuePtr& root : roots) {
        if (root) stack.push_back({root.get(), nullptr});
    }
    WalkGraph(
        std::move(stack), [&](CPDFRef& reference) { return OwnObjectOf(reference); },
        [&](CPDFObjectBase* object) { reached.insert(object); });
    return reached;
}

void CPDFDocument::NullReferencesToUnwrittenObjects() {
    auto dangling = [&](const PDFValuePtr& value) {
        return value && value->GetTypeId() == qorPdfReference && !IsWrittenReference(*value);
    };
    // A destination ([page /XYZ ...]) whose page is no longer written.
    auto deadDestination = [&](const std::string& key, const PDFValuePtr& value) {
        if ((key != "/Dest" && key != "/D") || !value || value->GetTypeId() != qorPdfArray) return false;
        const auto& array = static_cast<const CPDFArray&>(*value);
        return array.GetCount() > 0 && dangling(array.GetValues().front());
    };
    auto isContainer = [](const PDFValuePtr& value) {
        return value && (value->GetTypeId() == qorPdfArray || value->GetTypeId() == qorPdfDictionary);
    };
    // The values stay held by their containers while the walk lasts.
    std::vector<WalkStep> stack;
    ForEachOwnObject([&](const PDFValuePtr& value) {
        const PDFValuePtr& content = static_cast<CPDFObject&>(*value).GetValue();
        if (isContainer(content)) stack.push_back({content.get(), value.get()});
    });
    WalkOnce walked;
    while (!stack.empty()) {
        const WalkStep step = stack.back();
        stack.pop_back();
        CPDFObjectBase* current = step.value;
        if (!walked.First(step)) continue;
        if (current->GetTypeId() == qorPdfArray) {
            auto& array = static_cast<CPDFArray&>(*current);
            for (int32_t i = 0; i < array.GetCount(); ++i) {
                const PDFValuePtr& element = array.GetValues()[static_cast<size_t>(i)];
                if (dangling(element)) {
                    array.SetAt(i, std::make_shared<CPDFNull>(this));
                } else if (isContainer(element)) {
                    stack.push_back({element.get(), current});
                }
            }
            continue;
        }
        auto& dictionary = static_cast<CPDFDictionary&>(*current);
        dictionary.ForEachEntry([&](const std::string& key, const PDFValuePtr& value) {
            if (dangling(value) || deadDestination(key, value)) {
                dictionary.SetExact(key, std::make_shared<CPDFNull>(this));
            } else if (isContainer(value)) {
                stack.push_back({value.get(), current});
            }
        });
    }
}

void CPDFDocument::WriteToFile(const std::string& path) {
    auto fail = [&] { QOR::ThrowTextExceptionFormat("Can't write to file '%s'!", path.c_str()); };
    QOR::Platform::FileReplacement replacement;
    if (!replacement.Begin(path, false)) fail();
    {
        std::ofstream out(replacement.GetWritePath(), std::ios::binary | std::ios::trunc);
        if (!out) fail();
        try {
            Write(out);
        } catch (const QOR::CTextException&) {
            // A file that failed cannot tell its position either: the failed
            // write is what went wrong.
            if (!out) fail();
            throw;
        }
        out.flush();
        if (!out) fail();
        out.close();
        if (out.fail()) fail();
    }
    if (!replacement.Commit()) fail();
}

void CPDFDocument::RebuildCrossReferenceTable() {
    crossReferenceTable_->Reset();
    crossReferenceTable_->AddEntry(0, 65535, 0, 'f');
    int32_t count = 0;
    ForEachWrittenObject([&](const PDFValuePtr& value) {
        crossReferenceTable_->AddEntry(value->GetObjectNumber(), value->GetGenerationNumber(), value->GetWriteOffset(),
                                       'n');
        ++count;
    });
    PDFValuePtr trailer = NewDictionary(this);
    CastToDictionary(trailer)->SetInteger("/Size", count);
    trailer_ = trailer;
    crossReferenceTable_->SetTrailer(trailer);
}

namespace {

// The major and minor number of a version text ("1.7"); -1, -1 for a text that is
// not digits, a point and digits.
std::pair<int, int> VersionNumbers(const std::string& text) {
    int numbers[2] = {0, 0};
    size_t at = 0;
    for (int part = 0; part < 2; ++part) {
        const size_t start = at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && at - start < 6) {
            numbers[part] = numbers[part] * 10 + (text[at++] - '0');
        }
        if (at == start || (part == 0 && (at >= text.size() || text[at++] != '.'))) return {-1, -1};
    }
    return at == text.size() ? std::make_pair(numbers[0], numbers[1]) : std::make_pair(-1, -1);
}

// The version a file's first lines name after "%PDF-" ("1.7"); empty without one.
std::string HeaderVersionOf(const std::string& header) {
    const size_t at = header.find("%PDF-");
    if (at == std::string::npos) return std::string();
    const size_t start = at + 5;
    size_t end = start;
    while (end < header.size() && (std::isdigit(static_cast<unsigned char>(header[end])) || header[end] == '.')) ++end;
    return header.substr(start, end - start);
}

}  // namespace

void CPDFDocument::WriteHeader(std::ostream& out) {
    // A file read keeps the version it claims when it is above the record's: what
    // it holds (optional content, JPX images, transparency groups) is written
    // again as it was.
    const std::string& record = infoRecord_.GetVersion();
    const std::string file = HeaderVersionOf(headerVersion_);
    out << "%PDF-" << (VersionNumbers(file) > VersionNumbers(record) ? file : record) << "\r\n\r\n";
}

void CPDFDocument::DropPageTreeNodes() {
    CPDFObjectMap nodes(1000);
    structureCollector_.CollectPagesNodes(nodes);
    nodes.ForEachName([&](const CPDFObjectKey& key, const PDFValuePtr&) { objects_.Set(key, PDFValuePtr()); });
    // A dropped node and its parent hold each other through their resolved
    // /Kids and /Parent references: without the document's map nothing would
    // free them.
    for (const PDFValuePtr& node : nodes.GetValues()) {
        CPDFDictionary* dictionary = node ? GetDictionaryOf(node, false) : nullptr;
        if (dictionary == nullptr) continue;
        PDFValuePtr parent = dictionary->HasKey("/Parent") ? dictionary->Get("/Parent") : PDFValuePtr();
        if (parent && parent->GetTypeId() == qorPdfReference) static_cast<CPDFRef&>(*parent).ReleaseTarget();
        PDFValuePtr kids = dictionary->HasKey("/Kids") ? dictionary->Get("/Kids") : PDFValuePtr();
        if (!kids || kids->GetTypeId() != qorPdfArray) continue;
        for (const PDFValuePtr& kid : static_cast<CPDFArray&>(*kids).GetValues()) {
            if (kid && kid->GetTypeId() == qorPdfReference) static_cast<CPDFRef&>(*kid).ReleaseTarget();
        }
    }
}

void CPDFDocument::DropCatalogs() {
    CPDFObjectMap catalogs(100);
    structureCollector_.CollectCatalogs(catalogs);
    catalogs.ForEachName([&](const CPDFObjectKey& key, const PDFValuePtr& value) {
        objects_.Set(key, PDFValuePtr());
        // A dropped catalog lets go of its dictionary (the file's stays the root
        // until the new catalog is written): a reference in it to the catalog itself
        // would otherwise keep the two alive for good.
        if (!value || value->GetTypeId() != qorPdfObject) return;
        auto& object = static_cast<CPDFObject&>(*value);
        if (object.GetValue()) object.GetValue()->SetParent(nullptr);
        object.SetValue(PDFValuePtr());
    });
}

PDFValuePtr CPDFDocument::BuildPageTree() {
    DropPageTreeNodes();
    CPDFDictionary* dictionary = nullptr;
    PDFValuePtr node = AddObject(NewIndirectObjectWithDictionary(this, &dictionary));
    dictionary->SetName("/Type", "/Pages");
    PDFValuePtr kids = NewArray(this);
    for (const PDFPagePtr& page : pages_) {
        if (page->GetObject()) CastToArray(kids)->Add(NewReferenceTo(this, page->GetObject()));
    }
    dictionary->Set("/Kids", kids);
    dictionary->SetInteger("/Count", GetPageCount());
    return node;
}

PDFValuePtr CPDFDocument::BuildCatalog(const PDFValuePtr& pages, const PDFValuePtr& form,
                                       const PDFValuePtr& openAction, const PDFValuePtr& names) {
    DropCatalogs();
    CPDFDictionary* dictionary = nullptr;
    PDFValuePtr catalog = AddObject(NewIndirectObjectWithDictionary(this, &dictionary));
    dictionary->SetName("/Type", "/Catalog");
    if (pages) dictionary->Set("/Pages", NewReferenceTo(this, pages));
    if (form) dictionary->Set("/AcroForm", NewReferenceTo(this, form));
    if (openAction) dictionary->Set("/OpenAction", NewReferenceTo(this, openAction));
    if (names) dictionary->Set("/Names", NewReferenceTo(this, names));
    CPDFDictionary* entries = GetCatalogEntries();
    std::vector<PDFValuePtr> values = entries->GetValues();
    std::vector<std::string> keys = entries->GetWrittenKeys();
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i]) dictionary->SetExact(keys[i], values[i]);
    }
    // The file's catalog keeps what it had besides its page tree (outlines,
    // form, names, open action ...).
    if (CPDFDictionary* old = GetDictionaryOf(root_, false)) {
        values = old->GetValues();
        keys = old->GetWrittenKeys();
        for (size_t i = 0; i < values.size(); ++i) {
            if (!values[i] || dictionary->HasExactKey(keys[i])) continue;
            dictionary->SetExact(keys[i], values[i]);
        }
    }
    return catalog;
}

void CPDFDocument::SetPageParents(const PDFValuePtr& pages) {
    for (const PDFPagePtr& page : pages_) {
        CPDFDictionary* dictionary = GetDictionaryOf(page->GetObject(), false);
        if (dictionary != nullptr) dictionary->Set("/Parent", NewReferenceTo(this, pages));
    }
}

namespace {

// Writes objects one after the other, each made in one reused buffer and its
// offset counted from there: asking a file stream where it stands costs a
// system call per object.
class CObjectWriter {
public:
    CObjectWriter(CPDFDocument* document, std::ostream& out)
        : document_(document), out_(out), position_(CPDFCrt::PositionOf(out)) {}

    void Write(const PDFValuePtr& value) {
        // An object without content (one a file referred to but did not hold) is
        // written as the null object it stands for.
        auto* object = CastToObject(value);
        if (!object->GetValue()) {
            object->SetValue(std::make_shared<CPDFNull>(document_));
            object->GetValue()->SetChanged(true);
        }
        CPDFCrt::CheckOffset(value->GetObjectNumber(), position_);
        text_.seekp(0);
        value->Write(text_);
        const auto size = static_cast<std::streamsize>(text_.tellp());
        out_.write(text_.view().data(), size);
        value->SetWriteOffset(position_);
        position_ += size;
    }

private:
    CPDFDocument* document_;
    std::ostream& out_;
    std::ostringstream text_;
    int64_t position_;
};

}  // namespace

void CPDFDocument::WriteObjects(std::ostream& out) {
    CObjectWriter writer(this, out);
    ForEachWrittenObject([&](const PDFValuePtr& value) { writer.Write(value); });
}

void CPDFDocument::WriteObjects(std::ostream& out, const std::vector<PDFValuePtr>& objects) {
    CObjectWriter writer(this, out);
    for (const PDFValuePtr& value : objects) writer.Write(value);
}

int64_t CPDFDocument::WriteCrossReferenceTable(std::ostream& out) {
    out.seekp(0, std::ios::end);
    const int64_t position = CPDFCrt::PositionOf(out);
    crossReferenceTable_->Write(out);
    crossReferenceTable_->SetStartXref(position);
    return position;
}

void CPDFDocument::WriteTrailer(std::ostream& out, int64_t offset) {
    out << "trailer\r\n";
    PDFValuePtr trailer = crossReferenceTable_->GetTrailer();
    if (trailer) out << trailer->ToString();
    out << "startxref\r\n" << offset << "\r\n";
    out << "%%EOF\r\n";
}

}  // namespace QORPDF
