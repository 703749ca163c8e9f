/*
 * Appends incremental updates to an existing PDF: new and changed objects go behind the file's
 * last byte, followed by a cross-reference section whose /Prev leads to the one before it.
 * ReadIncrementalUpdateFile comes first, since both file writers throw without it; pages then
 * enter through ImportPage. WriteIncrementalUpdate puts everything into one section, while
 * AppendPagesOneSectionEach imports its pages itself and closes a section after each. The file's
 * own table supplies the trailer, the last startxref and the floor for new object numbers;
 * updateTable_ collects the entries of the section being made. Both writers build a section in
 * memory, with positions counted from the file's length, and hand it to CAppendTarget in one
 * piece. WriteUpdateToDataSource instead streams straight into an assigned data source.
 */
#include "pdf/pdf_update.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <initializer_list>
#include <sstream>
#include <unordered_set>
#include <vector>

#include "foundation/files.h"
#include "foundation/text_exception.h"
#include "image/data_source.h"
#include "pdf/pdf_casts.h"
#include "pdf/pdf_containers.h"
#include "pdf/pdf_object.h"
#include "pdf/pdf_parser.h"
#include "pdf/pdf_reference.h"
#include "pdf/pdf_scalars.h"
#include "pdf/pdf_transfer.h"
#include "pdf/pdf_value_walk.h"

namespace QORPDF {

namespace {

// An output stream into a data source: positions are the source's.
class DataSourceStreamBuf : public std::streambuf {
public:
    // No put area is set, so each character or block goes directly to the source through overflow
    // or xsputn. The source is borrowed and has to outlive the buffer.
    explicit DataSourceStreamBuf(QOR::CDataSource* source) : source_(source) {}

    // Writes return 1 on success.

protected:
    // An eof argument writes nothing and still counts as success, as the streambuf contract asks.
    // A failed write returns eof, which turns the stream bad.
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        char byte = traits_type::to_char_type(c);
        return source_->Write(&byte, 1) == 1 ? c : traits_type::eof();
    }
    // All or nothing: a failed write reports 0 characters, and the stream using the buffer then
    // sets its badbit.
    std::streamsize xsputn(const char* data, std::streamsize count) override {
        return source_->Write(data, static_cast<int>(count)) ? count : 0;
    }
    // Serves both tellp (offset 0 from the current position) and seekp with a direction. seekpos
    // is not overridden, so a seekp to an absolute position fails with the base class's answer of
    // -1.
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
        int whence = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? 1 : 2;
        if (!source_->Seek(static_cast<int32_t>(off), whence)) return pos_type(off_type(-1));
        // Past 2 GiB a data source's position is no longer told right: none is.
        const int position = source_->Tell();
        return position < 0 ? pos_type(off_type(-1)) : pos_type(off_type(position));
    }

private:
    QOR::CDataSource* source_;
};

// Calls of UpdateObject, counted over all documents.
int32_t g_updateObjectCount = 0;
// Entries looked at by the sections of AppendPagesOneSectionEach.
std::atomic<int64_t> g_sectionEntryCount{0};

// A new dictionary of document with the entries of source but those named, in
// their order.
PDFValuePtr CopyWithout(const CPDFDictionary& source, std::initializer_list<const char*> left) {
    // Keys and values are two parallel lists, matched by index. Names are compared as whole texts,
    // so those passed in need their leading "/". Entries without a value are dropped as well.
    PDFValuePtr copy = NewDictionary(source.GetDocument());
    const std::vector<std::string> keys = source.GetWrittenKeys();
    const std::vector<PDFValuePtr> values = source.GetValues();
    for (size_t i = 0; i < keys.size(); ++i) {
        if (!values[i] || std::find(left.begin(), left.end(), keys[i]) != left.end()) continue;
        CastToDictionary(copy)->SetExact(keys[i], values[i]);
    }
    return copy;
}

// Writes the lowest bytes of value, highest first: 300 in 4 bytes gives 00 00 01 2C. Bits above
// the given width are lost, so the caller has to choose a width that fits.
void PutBigEndian(std::string& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// An offset as a number value: beyond 32 bits it keeps its digits.
PDFValuePtr NewOffset(CPDFDocument* document, int64_t offset) {
    // 2147483647 still becomes a plain integer; 3000000000 takes the other path and is written
    // from its digits, because the number's integer setter and getter work in 32 bits.
    if (offset <= INT32_MAX) return NewInteger(document, static_cast<int32_t>(offset));
    return std::make_shared<CPDFNumber>(document, true, static_cast<double>(offset), std::to_string(offset));
}

}  // namespace

// Ends a section with a cross-reference stream that is itself a numbered object and lists itself.
// updateTable_ must already hold the section's other entries, and the file's startxref must still
// be that of the section before.
void CPDFUpdateableDocument::WriteCrossReferenceStream(std::ostream& out, const CPDFDictionary& fileTrailer,
                                                       const PDFValuePtr& catalog, const PDFValuePtr& info) {
    // Taken before anything is written: the stream's own row, the startxref line and the entry
    // added at the end all need the position of the object's first byte.
    const int64_t offset = CPDFCrt::PositionOf(out);
    int32_t number = 0, generation = 0;
    GetNextFreeObject(&number, &generation);
    // The file's other trailer entries (its /ID ...) go forward; those that
    // describe its own stream do not.
    PDFValuePtr dictionaryValue =
        CopyWithout(fileTrailer, {"/Type", "/Size", "/Prev", "/Root", "/Info", "/W", "/Index", "/Filter",
                                  "/DecodeParms", "/Length", "/XRefStm", "/F", "/FFilter", "/FDecodeParms", "/DL"});
    CPDFDictionary* dictionary = CastToDictionary(dictionaryValue);
    dictionary->SetName("/Type", "/XRef");
    // The stream takes the next free number, which is the highest in use, so /Size is one more:
    // stream object 12 gives /Size 13.
    dictionary->SetInteger("/Size", number + 1);
    dictionary->Set("/Prev", NewOffset(this, GetCrossReferenceTable()->GetStartXref()));
    dictionary->Set("/Root", NewReferenceTo(this, catalog));
    dictionary->Set("/Info", NewReferenceTo(this, info));

    // One row per object of the section, the stream itself included: type 1, the
    // offset in 4 bytes (more when the file passes 4 GiB), the generation in 2;
    // the runs of numbers in /Index.
    std::vector<CPDFCrtEntry> entries = updateTable_->GetEntries();
    // Added to a local copy of the entries; updateTable_ itself does not learn of the stream.
    entries.push_back(CPDFCrtEntry{0, number, offset, 'n'});
    // All rows share one width, so the largest offset decides. For 5000000000 a shift by 32 bits
    // leaves 1 and a shift by 40 leaves 0, which makes the width 5.
    int offsetBytes = 4;
    for (const CPDFCrtEntry& entry : entries) {
        while (offsetBytes < 8 && (static_cast<uint64_t>(entry.offset) >> (8 * offsetBytes)) != 0) ++offsetBytes;
    }
    // The runs below are found by comparing neighbours, so the entries have to be in the order of
    // their numbers first.
    std::sort(entries.begin(), entries.end(),
              [](const CPDFCrtEntry& a, const CPDFCrtEntry& b) { return a.objectNumber < b.objectNumber; });
    std::string rows;
    PDFValuePtr index = NewArray(this);
    // Each pass takes one run of consecutive numbers and adds its first number and its length to
    // /Index. Objects 7, 8 and 12 give 7 2 12 1, with their rows following in that same order.
    for (size_t start = 0; start < entries.size();) {
        size_t end = start + 1;
        while (end < entries.size() && entries[end].objectNumber == entries[end - 1].objectNumber + 1) ++end;
        CastToArray(index)->Add(NewInteger(this, entries[start].objectNumber));
        CastToArray(index)->Add(NewInteger(this, static_cast<int32_t>(end - start)));
        for (size_t i = start; i < end; ++i) {
            rows += static_cast<char>(entries[i].kind == 'f' ? 0 : 1);
            PutBigEndian(rows, static_cast<uint64_t>(entries[i].offset), offsetBytes);
            // Two bytes hold generations up to 65535, the value the constructor gives to the free
            // entry 0.
            PutBigEndian(rows, static_cast<uint32_t>(entries[i].generationNumber), 2);
        }
        start = end;
    }
    // Must match the bytes put into each row above: with 4 offset bytes a row is 1 + 4 + 2 = 7
    // bytes long, and a reader splits the data by these widths alone.
    dictionary->Set("/W", NewIntegerArray(this, 1, offsetBytes, 2));
    dictionary->Set("/Index", index);

    auto stream = std::make_shared<CPDFObject>(this);
    stream->SetValue(dictionaryValue);
    stream->SetObjectNumber(number);
    stream->SetStream(QOR::CArraySimple<unsigned char>(reinterpret_cast<const unsigned char*>(rows.data()),
                                                       static_cast<int>(rows.size())));
    stream->Write(out);
    out << "startxref\r\n" << offset << "\r\n%%EOF\r\n";
    // A section after this one numbers its objects above the stream.
    GetCrossReferenceTable()->AddEntry(number, 0, offset, 'n');
}

// Object 0 with generation 65535 is the head of the free list that a PDF cross-reference table
// starts with.
CPDFUpdateableDocument::CPDFUpdateableDocument() : updateTable_(std::make_shared<CPDFCrt>()) {
    updateTable_->AddEntry(0, 65535, 0, 'f');
}

void CPDFUpdateableDocument::GetNextFreeObject(int32_t* objectNumber, int32_t* generationNumber) {
    // An update numbers its objects above the file's: past the last number none is left.
    *objectNumber = GetNextFreeObjectNumber();
    if (*objectNumber > CPDFCrt::kMaxObjectNumber) QOR::ThrowTextException("No object number is left for a new object!");
    *generationNumber = 0;
}

// Takes the higher of both tables, so a new number collides neither with the file's objects nor
// with those of this update: 50 from the file and 53 from the update give 53. The trailers use the
// same value as /Size.
int32_t CPDFUpdateableDocument::GetNextFreeObjectNumber() {
    return std::max(GetCrossReferenceTable()->GetNextFreeObjectNumber(), updateTable_->GetNextFreeObjectNumber());
}

PDFValuePtr CPDFUpdateableDocument::AddObject(const PDFValuePtr& value) { return AddObjectTo(value, *updateTable_); }

// Each call starts with an empty map, so references are matched up only within this one value.
void CPDFUpdateableDocument::TransferObject(const PDFValuePtr& value) {
    CPDFCopyMap copyMap(10000);
    TransferValue(copyMap, value);
}

// Registers the indirect objects reached from value with this document and points the references
// among them at the registered numbers. What the callback pushes on the stack is walked later, so
// deep nesting does not deepen the call stack.
void CPDFUpdateableDocument::TransferValue(CPDFCopyMap& copyMap, const PDFValuePtr& value) {
    WalkValues(value, [&](const PDFValuePtr& current, std::vector<PDFValuePtr>& stack) {
        if (!current) return;
        if (current->GetTypeId() == qorPdfObject) {
            AddObject(current);
            stack.push_back(static_cast<CPDFObject&>(*current).GetValue());
            return;
        }
        if (current->GetTypeId() != qorPdfReference) return;
        auto* reference = static_cast<CPDFRef*>(current.get());
        if (reference->GetObjectNumber() < 0) return;
        CPDFObjectBase* found = nullptr;
        // A reference whose key was met before is only renumbered and its target is not walked
        // again. This also ends cycles, such as a page and an annotation that refer to each other.
        int index = copyMap.IndexOf(reference->GetObjectKey());
        if (index >= 0) {
            found = copyMap.GetAt(index);
            if (found == nullptr) QOR::ThrowTextException("Map element contains NULL object.");
        } else {
            PDFValuePtr resolved = ResolveOrFail(*reference);
            AddTransferMapping(copyMap, reference, resolved);
            // An object read just now was registered by the read: only its
            // content is walked.
            if (resolved && !HasTransferKey(resolved->GetObjectKey())) {
                // Pushed whole, so that the walk comes to it as an indirect object and registers
                // it through AddObject. The other branch pushes the content alone, which avoids a
                // second registration.
                stack.push_back(resolved);
            } else if (resolved && resolved->GetTypeId() == qorPdfObject) {
                stack.push_back(static_cast<CPDFObject&>(*resolved).GetValue());
            }
            found = resolved.get();
        }
        if (found == nullptr) return;
        reference->SetObjectNumber(found->GetObjectNumber());
        reference->SetGenerationNumber(found->GetGenerationNumber());
        reference->SetSourceKey(found->GetInternedSourceKey());
    });
}

void CPDFUpdateableDocument::ReadIncrementalUpdateFile(const char* path) {
    // Set even when there is no file: WriteIncrementalUpdate then passes its check and writes a
    // complete new document instead of an update.
    read_ = true;
    if (!QOR::FileExists(path)) return;
    // Lives only as long as this call, while the document and the parser hold pointers to it. Both
    // ways out below therefore detach source and parser before it is destroyed.
    QOR::CDataSource source;
    try {
        source.OpenFile(path);
        SetDataSource(&source);
        auto parser = std::make_shared<CPDFParser>(&source, this);
        SetParser(parser);
        parser->ReadCrossReferences(this);
    } catch (const QOR::CTextException& e) {
        SetDataSource(nullptr);
        SetParser(std::shared_ptr<CPDFParser>());
        QOR::ThrowTextException((std::string("Can't parse existing PDF for incremental update!\n") + e.GetText()).c_str());
    }
    // Objects of the file that were not read stay in the file as they are.
    SetDataSource(nullptr);
    SetParser(std::shared_ptr<CPDFParser>());
}

// Appends the page and returns its zero-based index. A page of another document is first cloned
// into this one; a page of this document is used as it is.
int32_t CPDFUpdateableDocument::ImportPage(const PDFPagePtr& page) {
    if (!page || !page->GetObject()) QOR::ThrowTextException("Null pointer provided for page");
    if (!GetCrossReferenceTable()) QOR::ThrowTextException("Cross reference table not present");
    PDFValuePtr object = page->GetObject();
    CastToObject(object);
    CPDFDictionary* dictionary = GetDictionaryOf(object, true, "Page object is expected to be dict!");
    CPDFDocument* source = object->GetDocument();
    if (source != this) {
        // Has to run before the clone, while the page's /Parent still leads to the nodes it
        // inherits from. It works on the source page's own dictionary.
        MakeInheritedAttributesExplicit(dictionary);
        CPDFKeySet structureKeys;
        source->CollectStructureKeys(structureKeys);
        // The parent node's key joins the structure keys that Clone receives, so it is treated
        // like the rest of the source's structure rather than as content of the page.
        if (dictionary->HasKey("/Parent")) structureKeys.Add(dictionary->Get("/Parent")->GetObjectKey());
        CPDFCopyMap copyMap(10000);
        // A page already copied into this document since the transfer map was last cleared is used
        // again instead of being cloned a second time.
        PDFValuePtr copied = FindTransferred(object, this);
        object = copied ? copied : object->Clone(source, this, copyMap, structureKeys, true);
    }
    AppendPage()->SetObject(object);
    int32_t index = GetPageCount() - 1;
    if (!HasTransferKey(object->GetObjectKey())) TransferObject(object);
    if (GetRoot()) CastToDictionary(GetRoot())->GetReference("/Pages", false);
    return index;
}

// Puts the file's old page tree root below newRoot by writing it again under its old number, so
// its kids' /Parent references stay valid. With old root 3 and new root 40, object 3 is written
// again with /Parent 40 0 R. An old root that is not a reference to an indirect dictionary is left
// alone without an error.
void CPDFUpdateableDocument::GiveParentToOldRoot(const PDFValuePtr& oldRoot, const PDFValuePtr& newRoot) {
    if (!oldRoot || oldRoot->GetTypeId() != qorPdfReference || oldRoot->GetObjectNumber() <= 0) return;
    const PDFValuePtr object = Dereference(oldRoot);
    if (!object || object->GetTypeId() != qorPdfObject) return;
    const PDFValuePtr& content = static_cast<CPDFObject&>(*object).GetValue();
    if (!content || content->GetTypeId() != qorPdfDictionary) return;
    static_cast<CPDFDictionary&>(*content).Set("/Parent", NewReferenceTo(this, newRoot));
    // A new object around the same content, carrying the old number and generation. Registering it
    // with the update is what brings it into the next section.
    auto replacement = std::make_shared<CPDFObject>(this, content);
    replacement->SetObjectNumber(oldRoot->GetObjectNumber());
    replacement->SetGenerationNumber(oldRoot->GetGenerationNumber());
    AddObjectKeepingNumber(replacement, *updateTable_);
}

// The count runs on across calls and documents. WriteUpdateToDataSource resets it itself; the two
// writers that append to a file add to whatever it holds.
void ResetUpdateObjectCount() { g_updateObjectCount = 0; }
int32_t GetUpdateObjectCount() { return g_updateObjectCount; }

// AppendPagesOneSectionEach only adds to this count, so reset it before a run that is to be
// measured.
void ResetSectionEntryCount() { g_sectionEntryCount = 0; }
int64_t GetSectionEntryCount() { return g_sectionEntryCount; }

// Writes the changed indirect objects reachable from value to out and enters their positions in
// table. Unchanged objects are not written, but their content is still walked, because a changed
// object may lie below them.
void CPDFUpdateableDocument::UpdateObject(CPDFCopyMap& copyMap, const PDFValuePtr& value, std::ostream& out,
                                          CPDFCrt& table) {
    WalkValues(value, [&](const PDFValuePtr& current, std::vector<PDFValuePtr>& stack) {
        // One count per value walked, as a recursive walk would count its calls.
        ++g_updateObjectCount;
        if (!current) return;
        if (current->GetTypeId() == qorPdfReference) {
            auto* reference = static_cast<CPDFRef*>(current.get());
            // Each reference key is followed once, which keeps cyclic structures from looping
            // forever.
            if (copyMap.IndexOf(reference->GetObjectKey()) >= 0) return;
            // The reference is mapped to itself because only the presence of its key matters in
            // this walk.
            AddTransferMappingForReference(copyMap, reference, reference);
            if (reference->GetTarget()) stack.push_back(reference->GetTarget());
        } else if (current->GetTypeId() == qorPdfObject) {
            auto& object = static_cast<CPDFObject&>(*current);
            if (object.IsChanged() || object.HasChanges()) {
                // Taken before Write, since a table entry must give the offset of the object's
                // first byte.
                const int64_t position = CPDFCrt::PositionFor(out, object.GetObjectNumber());
                object.Write(out);
                out << "\r\n";
                table.AddEntry(object.GetObjectNumber(), object.GetGenerationNumber(), position, 'n');
            }
            stack.push_back(object.GetValue());
        }
    });
}

// Run this after WriteObjects: it reads the offsets that writing left in the objects. Whatever
// updateTable_ held before is dropped.
void CPDFUpdateableDocument::RebuildUpdateCrossReferenceTable() {
    updateTable_->Reset();
    int32_t count = 0;
    ForEachOwnObject([&](const PDFValuePtr& value) {
        updateTable_->AddEntry(value->GetObjectNumber(), value->GetGenerationNumber(), value->GetWriteOffset(), 'n');
        ++count;
    });
    PDFValuePtr trailer = NewDictionary(this);
    // This is just the number of objects listed. The section writers put GetNextFreeObjectNumber
    // into the trailers they write.
    CastToDictionary(trailer)->SetInteger("/Size", count);
    SetTrailer(trailer);
    updateTable_->SetTrailer(trailer);
}

// Writes the changed objects of update into this document's data source. One must be assigned by
// the caller: ReadIncrementalUpdateFile leaves the document without any.
void CPDFUpdateableDocument::WriteUpdateToDataSource(CPDFUpdateableDocument& update) {
    if (!GetCrossReferenceTable()) QOR::ThrowTextException("No Cross Reference table");
    QOR::CDataSource* source = GetDataSource();
    if (source == nullptr) QOR::ThrowTextException("There is no datasource assigned!");
    DataSourceStreamBuf buffer(source);
    std::ostream out(&buffer);
    ResetUpdateObjectCount();
    CPDFCopyMap copyMap(10000);
    UpdateObject(copyMap, update.GetRoot(), out, *update.updateTable_);
    const int64_t position = CPDFCrt::PositionOf(out);
    out.seekp(0, std::ios::end);
    updateTable_->SetStartXref(CPDFCrt::PositionOf(out));
    updateTable_->Write(out);
    const PDFValuePtr& trailerValue = update.updateTable_->GetTrailer();
    if (!trailerValue) QOR::ThrowTextException("Trailer is missing in original CRT");
    CPDFDictionary* trailer = GetDictionaryOf(trailerValue, true);
    trailer->SetInteger("/Size", GetNextFreeObjectNumber());
    trailer->Set("/Prev", NewOffset(this, update.GetCrossReferenceTable()->GetStartXref()));
    out << "trailer\r\n" << (update.GetTrailer() ? update.GetTrailer()->ToString() : std::string()) << "startxref\r\n"
        << position << "\r\n%%EOF\r\n";
    out.flush();
    // One test at the end is enough: after a failed write the stream stays bad and skips further
    // output.
    if (!out) QOR::ThrowTextException("Can't write to the data source!");
}

namespace {

// The file an update is appended to, open for appending at its end.
class CAppendTarget {
public:
    explicit CAppendTarget(const char* path)
        : path_(path), cannotOpen_(std::string("Can't open existing PDF '") + path + "' for incremental update!") {
        file_ = std::fopen(path, "ab");
        if (file_ == nullptr) QOR::ThrowTextException(cannotOpen_.c_str());
        if (std::fseek(file_, 0, SEEK_END) != 0) QOR::ThrowTextException(cannotOpen_.c_str());
        const long length = std::ftell(file_);
        // A file longer than 2147483647 bytes is refused before anything is appended.
        if (length < 0 || length > INT32_MAX) QOR::ThrowTextException(cannotOpen_.c_str());
        length_ = committed_ = length;
        // The first section starts on a line of its own: a file that ends inside a
        // line (in its startxref offset, in "%%EOF", in a comment or in other data
        // after it) would otherwise run into the section's first object. A last
        // byte that cannot be read gets a line end all the same.
        int last = '\n';
        if (length_ > 0) {
            last = EOF;
            // The append handle cannot read, so the last byte is fetched through a second,
            // short-lived one.
            if (FILE* reader = std::fopen(path, "rb")) {
                if (std::fseek(reader, static_cast<long>(length_ - 1), SEEK_SET) == 0) last = std::fgetc(reader);
                std::fclose(reader);
            }
        }
        // A file ending in "%%EOF" without a line end gives false, and the writers then put "\r\n"
        // in front of their first section. An empty file counts as ended.
        lineEnded_ = last == '\n' || last == '\r';
    }
    // The object owns the FILE handle; a copy would close it twice.
    CAppendTarget(const CAppendTarget&) = delete;
    CAppendTarget& operator=(const CAppendTarget&) = delete;
    // Closes the handle when an exception or an early return bypasses Close(), which leaves file_
    // null.
    ~CAppendTarget() {
        if (file_) std::fclose(file_);
    }

    int64_t GetLength() const { return length_; }
    bool IsLineEnded() const { return lineEnded_; }
    const std::string& CannotOpen() const { return cannotOpen_; }
    // Appends bytes in one piece; a failed append is cut off again.
    void Append(const std::string& bytes) {
        // The flush hands the bytes to the system at once, so a full disk can show up here, while
        // the append can still be cut off. The length moves on only after both steps succeed.
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() || std::fflush(file_) != 0) Fail();
        length_ += static_cast<int64_t>(bytes.size());
        lineEnded_ = true;
    }
    // Call it once, after the last append. file_ is cleared first so that the destructor does not
    // close the handle again, even when the exception below is thrown.
    void Close() {
        FILE* file = file_;
        file_ = nullptr;
        if (std::fclose(file) != 0) {
            // The handle is gone, so the file is cut by its path. Without a Commit that means the
            // original length: 1000 bytes plus an append of 200 go back to 1000.
            if (truncate(path_.c_str(), static_cast<off_t>(committed_)) != 0) {
                // Nothing more can be done: the error below reports the failure.
            }
            QOR::ThrowTextExceptionFormat("Can't write to file '%s'!", path_.c_str());
        }
    }
    // What is appended so far stays when a later append fails.
    void Commit() { committed_ = length_; }

private:
    [[noreturn]] void Fail() {
        // The file is still open here, so it is cut through its descriptor, back to the end of the
        // last committed section.
        if (ftruncate(fileno(file_), static_cast<off_t>(committed_)) != 0) {
            // As above.
        }
        QOR::ThrowTextExceptionFormat("Can't write to file '%s'!", path_.c_str());
    }

    std::string path_;
    std::string cannotOpen_;
    FILE* file_ = nullptr;
    int64_t length_ = 0;
    // The length to fall back to, never above length_: the original length until the first Commit.
    int64_t committed_ = 0;
    bool lineEnded_ = true;
};

}  // namespace

// Closes a section whose objects are already in out and whose entries are in updateTable_. It also
// moves the document's startxref on, so it must run exactly once for each section.
void CPDFUpdateableDocument::WriteSectionEnd(std::ostream& out, const PDFValuePtr& catalog, const PDFValuePtr& info) {
    out.seekp(0, std::ios::end);
    const int64_t xref = CPDFCrt::PositionOf(out);
    const PDFValuePtr& trailerValue = GetCrossReferenceTable()->GetTrailer();
    if (!trailerValue) QOR::ThrowTextException("Trailer is missing in original CRT");
    if (IsFileCrossReferenceStream()) {
        // No classic table may follow a cross-reference stream.
        WriteCrossReferenceStream(out, *GetDictionaryOf(trailerValue, true), catalog, info);
    } else {
        updateTable_->Write(out);
        // The file's trailer with all its keys; a hybrid file's companion stream
        // belongs to its own section, not to this one.
        PDFValuePtr trailerCopy = CopyWithout(*GetDictionaryOf(trailerValue, true), {"/XRefStm"});
        CPDFDictionary* trailer = CastToDictionary(trailerCopy);
        trailer->SetInteger("/Size", GetNextFreeObjectNumber());
        // Read before the startxref is replaced at the end of this method. With a file startxref
        // of 900 and sections at 1500 and 2100, the first section gets /Prev 900 and the second
        // /Prev 1500.
        trailer->Set("/Prev", NewOffset(this, GetCrossReferenceTable()->GetStartXref()));
        trailer->Set("/Root", NewReferenceTo(this, catalog));
        trailer->Set("/Info", NewReferenceTo(this, info));
        out << "trailer\r\n" << trailer->ToString() << "startxref\r\n" << xref << "\r\n%%EOF\r\n";
    }
    GetCrossReferenceTable()->SetStartXref(xref);
}

// Writes all pages and changes as one section. Nothing reaches the file before the finished
// section is appended, so an error while building it leaves the file as it was.
void CPDFUpdateableDocument::WriteIncrementalUpdate(const char* path) {
    if (!read_) QOR::ThrowTextException("Call ReadIncrementalUpdateFile before updating the actual file!");
    if (!QOR::FileExists(path)) {
        WriteToFile(path);
        return;
    }
    CAppendTarget target(path);
    if (!GetCrossReferenceTable()) QOR::ThrowTextException("No Cross Reference table");

    // The whole section is made in memory first.
    CPDFOffsetStringBuf buffer(target.GetLength());
    std::ostream out(&buffer);
    // This line end goes through the same buffer as the objects, so their offsets include it: in a
    // file of 1000 bytes the first object starts at 1002.
    if (!target.IsLineEnded()) out << "\r\n";
    CPDFCopyMap copyMap(10000);
    UpdateObject(copyMap, GetRoot(), out, *updateTable_);
    PDFValuePtr pages = BuildPageTree();
    if (CPDFDictionary* fileTrailer = GetDictionaryOf(GetFileTrailer(), false)) {
        CPDFDictionary* catalog = GetDictionaryOf(Dereference(fileTrailer->Get("/Root")), true);
        if (catalog->HasKey("/Pages")) {
            // The file's old root becomes the first kid of the new one, so the old pages stay in
            // front and the nodes below the old root need no rewriting.
            PrependKidToPagesNode(pages, catalog->Get("/Pages"), GetFilePageCount());
            GiveParentToOldRoot(catalog->Get("/Pages"), pages);
        }
    }
    PDFValuePtr info = GetInfoRecord().AddInfoObject();
    PDFValuePtr catalog = BuildCatalog(pages, PDFValuePtr(), PDFValuePtr(), PDFValuePtr());
    SetPageParents(pages);
    // Writing gives the objects the offsets from which the next call fills the table; the order
    // cannot be turned round.
    WriteObjects(out);
    RebuildUpdateCrossReferenceTable();
    WriteSectionEnd(out, catalog, info);
    if (!out) QOR::ThrowTextException(target.CannotOpen().c_str());
    target.Append(buffer.str());
    target.Close();
}

// Imports the pages one by one and closes a complete section after each. The page tree grows along
// one path from the root to the node being filled, so a section rewrites that path and not the
// whole tree.
void CPDFUpdateableDocument::AppendPagesOneSectionEach(const char* file, const std::vector<PDFPagePtr>& pages) {
    if (!read_) QOR::ThrowTextException("Call ReadIncrementalUpdateFile before updating the actual file!");
    if (!GetCrossReferenceTable()) QOR::ThrowTextException("No Cross Reference table");
    CAppendTarget target(file);
    if (pages.empty()) return;

    // The nodes from the root down to the one that takes the next page; a node
    // changed since the last section is written again, under its number.
    std::vector<PDFValuePtr> path;
    std::vector<PDFValuePtr> changed;
    auto nodeOf = [](const PDFValuePtr& node) { return GetDictionaryOf(node, true); };
    auto kidsOf = [&](const PDFValuePtr& node) { return nodeOf(node)->GetArray("/Kids", false); };
    // Registers the node first, because a reference to it needs its number. The parent's /Kids
    // changes too, but is not marked here: the loop that raises the counts marks each node of the
    // path.
    auto newNode = [&](const PDFValuePtr& parent) {
        CPDFDictionary* dictionary = nullptr;
        PDFValuePtr node = AddObject(NewIndirectObjectWithDictionary(this, &dictionary));
        dictionary->SetName("/Type", "/Pages");
        dictionary->Set("/Kids", NewArray(this));
        dictionary->SetInteger("/Count", 0);
        if (parent) {
            kidsOf(parent)->Add(NewReferenceTo(this, node));
            dictionary->Set("/Parent", NewReferenceTo(this, parent));
        }
        return node;
    };

    // The first section's buffer exists before the loop, because the changed objects written by
    // UpdateObject belong in front of the first page, in the same section.
    CPDFOffsetStringBuf first(target.GetLength());
    std::ostream firstOut(&first);
    if (!target.IsLineEnded()) firstOut << "\r\n";
    CPDFCopyMap copyMap(10000);
    UpdateObject(copyMap, GetRoot(), firstOut, *updateTable_);
    DropPageTreeNodes();
    path.push_back(newNode(PDFValuePtr()));
    if (CPDFDictionary* fileTrailer = GetDictionaryOf(GetFileTrailer(), false)) {
        CPDFDictionary* catalog = GetDictionaryOf(Dereference(fileTrailer->Get("/Root")), true);
        if (catalog->HasKey("/Pages")) {
            PrependKidToPagesNode(path.front(), catalog->Get("/Pages"), GetFilePageCount());
            GiveParentToOldRoot(catalog->Get("/Pages"), path.front());
        }
    }
    const PDFValuePtr info = GetInfoRecord().AddInfoObject();
    // Made once for all sections. The catalog is written again only when a new root replaces the
    // old one; later trailers just refer to the same two objects.
    const PDFValuePtr catalog = BuildCatalog(path.front(), PDFValuePtr(), PDFValuePtr(), PDFValuePtr());

    // The entries of the object map the sections before looked at: a section
    // meets only the objects registered since, and the changed ones written before.
    size_t scanned = 0;
    std::vector<PDFValuePtr> sectionObjects;
    // Objects registered since the last section. A node that is both new and changed is recognised
    // by it and written once.
    std::unordered_set<const CPDFObjectBase*> fresh;
    for (size_t i = 0; i < pages.size(); ++i) {
        ImportPage(pages[i]);
        const PDFValuePtr page = GetPage(GetPageCount() - 1)->GetObject();
        if (kidsOf(path.back())->GetCount() >= kKidsPerNode) {
            // The lowest node with room takes a new chain of nodes down to the
            // depth of the full one; without one a new root goes above the old.
            size_t level = path.size();
            while (level > 0 && kidsOf(path[level - 1])->GetCount() >= kKidsPerNode) --level;
            if (level == 0) {
                PDFValuePtr root = newNode(PDFValuePtr());
                kidsOf(root)->Add(NewReferenceTo(this, path.front()));
                // The new root starts with the pages already below the old one, and the loop
                // further down then adds the new page.
                nodeOf(root)->SetInteger("/Count", nodeOf(path.front())->GetNumber("/Count", true)->GetInteger());
                nodeOf(path.front())->Set("/Parent", NewReferenceTo(this, root));
                // The old root leaves the path below, so the count loop would miss it, yet its new
                // /Parent has to be written.
                changed.push_back(path.front());
                path.insert(path.begin(), root);
                level = 1;
                CastToDictionary(CastToObject(catalog)->GetValue())->Set("/Pages", NewReferenceTo(this, root));
                changed.push_back(catalog);
            }
            // Measured after a new root was put in, so the leaves stay at one depth: a full path
            // of 2 nodes becomes 3, is cut to the root and gets two new nodes. If just the last of
            // 3 nodes is full, level is 2 and one new node is added.
            const size_t depth = path.size();
            path.resize(level);
            while (path.size() < depth) path.push_back(newNode(path.back()));
        }
        kidsOf(path.back())->Add(NewReferenceTo(this, page));
        nodeOf(page)->Set("/Parent", NewReferenceTo(this, path.back()));
        // The page counts for each node above it, so all of them change: a root at 120 goes to
        // 121, a new node from 0 to 1.
        for (const PDFValuePtr& node : path) {
            CPDFNumber* count = nodeOf(node)->GetNumber("/Count", true);
            count->SetInteger(count->GetInteger() + 1);
            changed.push_back(node);
        }

        // The section: what is new or changed, its table, its trailer.
        CPDFOffsetStringBuf later(target.GetLength());
        // target's length already includes the sections appended before, so positions in this
        // buffer are final file offsets.
        std::ostream laterOut(&later);
        CPDFOffsetStringBuf& buffer = i == 0 ? first : later;
        std::ostream& out = i == 0 ? firstOut : laterOut;
        // A section's table lists just its own objects; earlier ones are found through /Prev.
        updateTable_->Reset();
        // The objects changed that an earlier section wrote, in the order of
        // their numbers (the order they were registered in), then the new ones.
        std::vector<PDFValuePtr> news;
        const size_t from = scanned;
        // Starts where the section before stopped and returns where the next one has to start, so
        // the work for a page does not grow with the number of pages already appended.
        scanned = ForEachOwnObjectFrom(from, [&](const PDFValuePtr& value) {
            news.push_back(value);
            fresh.insert(value.get());
        });
        g_sectionEntryCount += static_cast<int64_t>(scanned - from + changed.size());
        // unique drops only neighbouring duplicates, so the sort has to come first.
        std::sort(changed.begin(), changed.end(), [](const PDFValuePtr& a, const PDFValuePtr& b) {
            return a->GetObjectNumber() < b->GetObjectNumber();
        });
        changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
        for (const PDFValuePtr& value : changed) {
            // In the first section the root is in both lists: new, and changed by its count. It is
            // skipped here and written with the new objects.
            if (fresh.count(value.get()) == 0) sectionObjects.push_back(value);
        }
        sectionObjects.insert(sectionObjects.end(), news.begin(), news.end());
        // Has to precede the loop below, which reads the offset each object was written at.
        WriteObjects(out, sectionObjects);
        for (const PDFValuePtr& value : sectionObjects) {
            updateTable_->AddEntry(value->GetObjectNumber(), value->GetGenerationNumber(), value->GetWriteOffset(), 'n');
        }
        sectionObjects.clear();
        changed.clear();
        fresh.clear();
        WriteSectionEnd(out, catalog, info);
        if (!out) QOR::ThrowTextException(target.CannotOpen().c_str());
        target.Append(buffer.str());
        // Each section leaves a complete file, so it is kept from here on: if the append for the
        // fifth page fails, the file is cut back to the end of the fourth section.
        target.Commit();
    }
    target.Close();
}

}  // namespace QORPDF
