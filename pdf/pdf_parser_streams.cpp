// The structures of PDF 1.5 files: cross-reference streams (the entries of a
// section as rows of binary fields) and object streams (objects kept together in
// one compressed stream, found through the entries of kind 'c').

#include <algorithm>
#include <climits>

#include "codecs/pdf/pdf_predictor.h"
#include "foundation/text_exception.h"
#include "image/data_source.h"
#include "pdf/pdf_casts.h"
#include "pdf/pdf_containers.h"
#include "pdf/pdf_crt.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_inflate.h"
#include "pdf/pdf_object.h"
#include "pdf/pdf_parser.h"
#include "pdf/pdf_scalars.h"

namespace QORPDF {

namespace {

const char kNoXref[] = "xref keyword has not been found";
const char kInvalidXrefStream[] = "Invalid cross-reference stream!";

// An integer of 32 bits stored directly under key; fallback when there is none or
// it is no such integer (a wider one included, which would read as its nearest).
int64_t IntegerOf(const CPDFDictionary& dictionary, const char* key, int64_t fallback) {
    if (!dictionary.HasKey(key)) return fallback;
    PDFValuePtr value = dictionary.Get(key);
    if (!value || value->GetTypeId() != qorPdfInteger || static_cast<CPDFNumber&>(*value).KeepsDigits()) return fallback;
    return static_cast<CPDFNumber&>(*value).GetInteger();
}

// A big-endian field of width bytes (at most 8).
uint64_t FieldAt(const unsigned char* bytes, int width) {
    uint64_t value = 0;
    for (int i = 0; i < width; ++i) value = value << 8 | bytes[i];
    return value;
}

}  // namespace

// One object stream: its decoded data, the object numbers and offsets its header
// lists with which of them were read, and a parser over the data.
struct CPDFParser::CObjectStream {
    std::vector<unsigned char> data;
    QOR::CDataSource source;
    std::unique_ptr<CPDFParser> parser;
    std::vector<std::pair<int32_t, int32_t>> objects;
    std::vector<bool> read;
    size_t unread = 0;
    int32_t first = 0;
    uint64_t lastUse = 0;
};

std::vector<unsigned char> CPDFParser::DecodedStreamData(const CPDFObject& object, const std::string& what,
                                                         size_t limit, CPDFBudget& budget, bool* complete) {
    const CPDFDictionary* dictionary = GetDictionaryOf(object.GetValue(), true);
    const QOR::CArraySimple<unsigned char>& stored = object.GetStream();
    const unsigned char* bytes = stored.GetData();
    const size_t size = stored.GetSize() > 0 ? static_cast<size_t>(stored.GetSize()) : 0;
    *complete = true;
    bool flate = false;
    if (dictionary->HasKey("/Filter")) {
        PDFValuePtr filter = dictionary->Get("/Filter");
        if (filter && filter->GetTypeId() == qorPdfArray && static_cast<CPDFArray&>(*filter).GetCount() == 1) {
            filter = static_cast<CPDFArray&>(*filter).GetAt(0);
        }
        const std::string name = filter && filter->GetTypeId() == qorPdfName ? static_cast<CPDFName&>(*filter).GetName() : "";
        if (name != "/FlateDecode" && name != "/Fl") {
            QOR::ThrowTextException("Unsupported filter of a cross-reference or object stream!");
        }
        flate = true;
    }
    if (!flate) {
        const size_t kept = std::min(size, limit);
        budget.Charge(static_cast<int64_t>(kept), what);
        return std::vector<unsigned char>(bytes, bytes + kept);
    }

    // Inflated past what the budget has left, the data are refused, never cut; they
    // are counted before they are kept, so that refusing them costs no memory.
    const bool budgetBound = static_cast<int64_t>(std::min<uint64_t>(limit, INT64_MAX)) > budget.Left();
    if (budgetBound) limit = static_cast<size_t>(budget.Left()) + 1;
    InflateEnd end = InflateEnd::kComplete;
    std::vector<unsigned char> data =
        budgetBound ? InflateWithin(bytes, size, limit, &end) : InflateBounded(bytes, size, limit, &end);
    budget.Charge(static_cast<int64_t>(budgetBound && end == InflateEnd::kLimit ? limit : data.size()), what);
    *complete = end != InflateEnd::kDamaged;
    if (!*complete) AddWarning(what + ": its compressed data end early");

    const CPDFDictionary* parameters = nullptr;
    PDFValuePtr parametersValue;
    if (dictionary->HasKey("/DecodeParms")) {
        parametersValue = dictionary->Get("/DecodeParms");
        if (parametersValue && parametersValue->GetTypeId() == qorPdfArray &&
            static_cast<CPDFArray&>(*parametersValue).GetCount() == 1) {
            parametersValue = static_cast<CPDFArray&>(*parametersValue).GetAt(0);
        }
        parameters = GetDictionaryOf(parametersValue, false);
    }
    if (parameters == nullptr) return data;
    QOR::CPdfPredictorLayout rows;
    rows.predictor = static_cast<int32_t>(IntegerOf(*parameters, "/Predictor", 1));
    if (rows.predictor == 1) return data;
    rows.colors = static_cast<int32_t>(IntegerOf(*parameters, "/Colors", 1));
    rows.bits = static_cast<int32_t>(IntegerOf(*parameters, "/BitsPerComponent", 8));
    rows.columns = static_cast<int32_t>(std::clamp<int64_t>(IntegerOf(*parameters, "/Columns", 1), 0, INT32_MAX));
    return QOR::UndoPdfPredictor(data.data(), data.size(), rows);
}

PDFValuePtr CPDFParser::ReadXrefStream(int32_t offset, CPDFCrt& table) {
    if (offset < 0 || offset >= size_) QOR::ThrowTextException(kNoXref);
    SeekTo(offset);
    PDFValuePtr value;
    try {
        value = ParseIndirectObject();
    } catch (const CPDFBudgetError&) {
        throw;
    } catch (const QOR::CTextException&) {
        QOR::ThrowTextException(kNoXref);
    }
    const auto& object = static_cast<const CPDFObject&>(*value);
    CPDFDictionary* dictionary = GetDictionaryOf(object.GetValue(), false);
    if (dictionary == nullptr || !object.HasStream() || !HasName(*dictionary, "/Type", "/XRef")) {
        QOR::ThrowTextException(kNoXref);
    }

    // Field widths, the object numbers listed, and so the data the rows need.
    int widths[3] = {0, 0, 0};
    PDFValuePtr w = dictionary->HasKey("/W") ? dictionary->Get("/W") : PDFValuePtr();
    if (!w || w->GetTypeId() != qorPdfArray || static_cast<CPDFArray&>(*w).GetCount() != 3) {
        QOR::ThrowTextException(kInvalidXrefStream);
    }
    for (int i = 0; i < 3; ++i) {
        PDFValuePtr width = static_cast<CPDFArray&>(*w).GetAt(i);
        const int64_t bytes = width && width->GetTypeId() == qorPdfInteger ? static_cast<CPDFNumber&>(*width).GetInteger() : -1;
        if (bytes < 0 || bytes > 8) QOR::ThrowTextException(kInvalidXrefStream);
        widths[i] = static_cast<int>(bytes);
    }
    const size_t rowBytes = static_cast<size_t>(widths[0] + widths[1] + widths[2]);
    const int64_t size = IntegerOf(*dictionary, "/Size", -1);
    if (rowBytes == 0 || size < 0 || size > kMaxObjectNumber + 1) QOR::ThrowTextException(kInvalidXrefStream);
    std::vector<std::pair<int64_t, int64_t>> runs;
    if (dictionary->HasKey("/Index")) {
        PDFValuePtr index = dictionary->Get("/Index");
        if (!index || index->GetTypeId() != qorPdfArray || static_cast<CPDFArray&>(*index).GetCount() % 2 != 0) {
            QOR::ThrowTextException(kInvalidXrefStream);
        }
        const std::vector<PDFValuePtr>& numbers = static_cast<CPDFArray&>(*index).GetValues();
        for (size_t i = 0; i < numbers.size(); i += 2) {
            auto integer = [](const PDFValuePtr& v) {
                return v && v->GetTypeId() == qorPdfInteger ? static_cast<int64_t>(static_cast<CPDFNumber&>(*v).GetInteger())
                                                            : int64_t{-1};
            };
            const int64_t first = integer(numbers[i]), count = integer(numbers[i + 1]);
            if (first < 0 || count < 0 || first + count > kMaxObjectNumber + 1) {
                QOR::ThrowTextException("Object number out of range in Cross Reference Table");
            }
            runs.emplace_back(first, count);
        }
    } else {
        runs.emplace_back(0, size);
    }
    uint64_t listed = 0;
    for (const auto& run : runs) listed += static_cast<uint64_t>(run.second);
    // Room for a PNG predictor's filter type byte before every row.
    const uint64_t needed = listed * (rowBytes + 1);
    bool complete = true;
    const std::vector<unsigned char> data =
        DecodedStreamData(object, "Cross-reference stream " + std::to_string(object.GetObjectNumber()),
                          static_cast<size_t>(std::min<uint64_t>(needed, SIZE_MAX)), budgets_->inflate, &complete);

    // Rows the data do not hold are left out. Every entry in use costs the
    // budget; free rows are kept as runs, each run costing one entry, so sparse
    // numbering is not paid per number (the rows themselves are bounded by what
    // the data inflate to). Other types stand for no object.
    size_t row = 0;
    const size_t rows = data.size() / rowBytes;
    for (const auto& [first, count] : runs) {
        int64_t freeStart = -1;
        auto endFreeRun = [&](int64_t end) {
            if (freeStart < 0) return;
            table.AddFreeRun(static_cast<int32_t>(freeStart), static_cast<int32_t>(end - freeStart));
            freeStart = -1;
        };
        int64_t k = 0;
        for (; k < count && row < rows; ++k, ++row) {
            const unsigned char* fields = data.data() + row * rowBytes;
            const uint64_t type = widths[0] == 0 ? 1 : FieldAt(fields, widths[0]);
            const uint64_t second = FieldAt(fields + widths[0], widths[1]);
            const uint64_t third = FieldAt(fields + widths[0] + widths[1], widths[2]);
            const auto number = static_cast<int32_t>(first + k);
            if (type == 0) {
                if (freeStart < 0) {
                    budgets_->entries.Charge(1);
                    freeStart = first + k;
                }
                continue;
            }
            endFreeRun(first + k);
            unsigned char kind = 0;
            if (type == 1 && second <= static_cast<uint64_t>(INT32_MAX) && third <= 65535) {
                kind = 'n';
            } else if (type == 2 && second <= static_cast<uint64_t>(kMaxObjectNumber) &&
                       third <= static_cast<uint64_t>(INT32_MAX)) {
                kind = 'c';
            }
            if (kind == 0) continue;
            budgets_->entries.Charge(1);
            table.AddEntry(number, static_cast<int32_t>(third), static_cast<int32_t>(second), kind);
        }
        endFreeRun(first + k);
    }
    return object.GetValue();
}

std::shared_ptr<CPDFParser::CObjectStream> CPDFParser::ObjectStream(int32_t streamNumber) {
    auto kept = objectStreams_.find(streamNumber);
    if (kept != objectStreams_.end()) {
        kept->second->lastUse = ++useClock_;
        return kept->second;
    }
    CPDFCrtEntry entry;
    if (!document_->GetCrossReferenceTable()->FindEntry(streamNumber, &entry) || entry.kind == 'f' ||
        (entry.kind == 'n' && entry.offset <= 0)) {
        QOR::ThrowTextExceptionFormat("Object stream %d not found!", streamNumber);
    }
    if (entry.kind == 'c') QOR::ThrowTextExceptionFormat("Object stream %d is kept in another object stream!", streamNumber);
    RepeatFailure(streamNumber);
    if (std::find(reading_.begin(), reading_.end(), streamNumber) != reading_.end()) {
        QOR::ThrowTextExceptionFormat("Object %d is needed to read itself!", streamNumber);
    }
    if (static_cast<int>(reading_.size()) >= kMaxReadDepth) {
        QOR::ThrowTextExceptionFormat("Objects nested too deeply while reading object %d!", streamNumber);
    }
    reading_.push_back(streamNumber);
    struct Pop {
        std::vector<int32_t>& list;
        ~Pop() { list.pop_back(); }
    } pop{reading_};

    const std::string name = "Object stream " + std::to_string(streamNumber);
    auto stream = std::make_shared<CObjectStream>();
    try {
        if (entry.offset >= size_) QOR::ThrowTextExceptionFormat("Object stream %d not found!", streamNumber);
        SeekTo(static_cast<int32_t>(entry.offset));
        PDFValuePtr value = ParseIndirectObject();
        const auto& object = static_cast<const CPDFObject&>(*value);
        CPDFDictionary* dictionary = GetDictionaryOf(object.GetValue(), false);
        const int64_t count = dictionary ? IntegerOf(*dictionary, "/N", -1) : -1;
        const int64_t first = dictionary ? IntegerOf(*dictionary, "/First", -1) : -1;
        if (object.GetObjectNumber() != streamNumber || !object.HasStream() || dictionary == nullptr ||
            !HasName(*dictionary, "/Type", "/ObjStm") || count < 0 || first < 0) {
            QOR::ThrowTextExceptionFormat("Invalid object stream %d!", streamNumber);
        }
        // A stream is paid for once from the inflate budget, by the bytes it holds.
        // Decoded again after it left the streams kept, it is paid from the re-read
        // budget, so that no file can make its objects' reading cost more than a
        // bounded multiple of what it holds.
        const bool readBefore = decodedSizes_.count(streamNumber) != 0;
        if (readBefore) budgets_->reread.Charge(static_cast<int64_t>(decodedSizes_[streamNumber]), name);
        bool complete = true;
        stream->data = DecodedStreamData(object, name, SIZE_MAX, readBefore ? budgets_->reread : budgets_->inflate,
                                         &complete);
        ++objectStreamDecodes_;
        const std::vector<unsigned char>& data = stream->data;
        // The values these bytes spell get their budget, as far as the stream's
        // own stored bytes buy it.
        if (!readBefore) {
            budgets_->values.Add(budgets_->streamValues.TakeUpTo(
                std::min(CPDFReadBudgets::kValueBytesPerByte * static_cast<int64_t>(data.size()),
                         CPDFReadBudgets::kStreamValueBytesPerFileByte * int64_t{object.GetStreamSize()})));
        }
        if (static_cast<uint64_t>(first) > data.size()) QOR::ThrowTextExceptionFormat("Invalid object stream %d!", streamNumber);
        stream->first = static_cast<int32_t>(first);
        stream->source.OpenMemory(data.data(), static_cast<int>(data.size()));
        stream->parser.reset(new CPDFParser(&stream->source, *this, streamNumber, complete));
        // What reading this stream's objects may cost: its size, once more.
        if (!readBefore) budgets_->reading.Add(static_cast<int64_t>(data.size()));
        decodedSizes_[streamNumber] = data.size();
        // The header, read by the stream's own parser: pairs of object number and
        // offset, as many as /N says and the bytes before /First hold.
        CPDFParser& header = *stream->parser;
        for (int64_t i = 0; i < count; ++i) {
            int32_t number = 0, offset = 0;
            bool overflow = false;
            header.SkipSpace();
            if (header.Position() >= first || !header.ReadDigits(&number, &overflow)) break;
            header.SkipSpace();
            if (header.Position() >= first || !header.ReadDigits(&offset, &overflow)) break;
            if (number > kMaxObjectNumber) break;
            stream->objects.emplace_back(number, offset);
        }
        stream->read.assign(stream->objects.size(), false);
        stream->unread = stream->objects.size();
    } catch (const QOR::CTextException& error) {
        RememberFailure(streamNumber, error);
        throw;
    }

    // Streams are kept until every object they list has been read: files read
    // their objects in any order across their streams. Past the bound the stream
    // used longest ago leaves (a hostile file's, whose objects are never read).
    objectStreamBytes_ += static_cast<int64_t>(stream->data.size());
    stream->lastUse = ++useClock_;
    objectStreams_[streamNumber] = stream;
    while (objectStreamBytes_ > budgets_->keptBytes && objectStreams_.size() > 1) {
        auto oldest = objectStreams_.end();
        for (auto it = objectStreams_.begin(); it != objectStreams_.end(); ++it) {
            if (it->first != streamNumber && (oldest == objectStreams_.end() || it->second->lastUse < oldest->second->lastUse)) {
                oldest = it;
            }
        }
        objectStreamBytes_ -= static_cast<int64_t>(oldest->second->data.size());
        objectStreams_.erase(oldest);
    }
    return stream;
}

PDFValuePtr CPDFParser::ReadCompressedObject(int32_t number, int32_t streamNumber, int32_t index) {
    // The stream stays held while its object is read, even when it leaves the kept ones.
    const std::shared_ptr<CObjectStream> held = ObjectStream(streamNumber);
    CObjectStream& stream = *held;
    // The entry's index first; a header that disagrees is searched for the number.
    const std::vector<std::pair<int32_t, int32_t>>& objects = stream.objects;
    int64_t slot = -1;
    if (index >= 0 && static_cast<size_t>(index) < objects.size() && objects[static_cast<size_t>(index)].first == number) {
        slot = index;
    } else {
        for (size_t i = 0; i < objects.size(); ++i) {
            if (objects[i].first == number) {
                slot = static_cast<int64_t>(i);
                break;
            }
        }
    }
    const int64_t offset = slot >= 0 ? objects[static_cast<size_t>(slot)].second : -1;
    const size_t position = static_cast<size_t>(std::max<int64_t>(0, stream.first + offset));
    CPDFParser& parser = *stream.parser;
    if (offset >= 0 && position < stream.data.size()) {
        parser.SeekTo(static_cast<int32_t>(position));
        // Comments are white space here too (qpdf's QDF form names each object in one).
        parser.SkipSpace();
    }
    if (offset < 0 || position >= stream.data.size() || parser.AtEnd()) {
        QOR::ThrowTextExceptionFormat("Object %d 0 not found in its object stream!", number);
    }
    PDFValuePtr content = parser.ParseValue();
    // Objects that all lead to the same stretch of data are read only as often as
    // the data allow.
    budgets_->reading.Charge(parser.Position() - static_cast<int64_t>(position) + 1, parser.name_);
    // Data that end early end no object.
    parser.SkipSpace();
    if (!parser.complete_ && parser.AtEnd()) {
        QOR::ThrowTextExceptionFormat("Object %d 0 is cut off by the early end of object stream %d!", number,
                                      streamNumber);
    }
    // A stream whose objects have all been read leaves the kept ones.
    if (!stream.read[static_cast<size_t>(slot)]) {
        stream.read[static_cast<size_t>(slot)] = true;
        if (--stream.unread == 0 && objectStreams_.count(streamNumber) != 0) {
            objectStreamBytes_ -= static_cast<int64_t>(stream.data.size());
            objectStreams_.erase(streamNumber);
        }
    }
    auto object = Make<CPDFObject>(document_, content);
    object->SetObjectNumber(number);
    object->SetGenerationNumber(0);
    return Finish(object);
}

}  // namespace QORPDF
