// The structures of PDF 1.5 files: cross-reference streams (the entries of a
// section as rows of binary fields) and object streams (objects kept together in
// one compressed stream, found through the entries of kind 'c').

#include <algorithm>
#include <climits>

#include "codecs/decode_limits.h"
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

// The most a cross-reference stream and an object stream may decode to (writers
// keep a few hundred objects in one object stream), and the most the object
// streams kept at a time may hold together. Files read their objects in any
// order across their object streams, so streams are kept by the bytes they hold
// rather than a small count.
constexpr size_t kMaxXrefStreamData = size_t{16} << 20;
constexpr size_t kMaxObjectStreamData = size_t{4} << 20;
constexpr size_t kMaxKeptObjectStreamData = size_t{16} << 20;
constexpr size_t kKeptObjectStreams = 1024;

// Moves at past white space and comments before end.
void SkipSpaceIn(const std::vector<unsigned char>& data, size_t& at, size_t end) {
    while (at < end) {
        if (IsPdfWhitespace(data[at])) {
            ++at;
        } else if (data[at] == '%') {
            while (at < end && data[at] != '\n' && data[at] != '\r') ++at;
        } else {
            return;
        }
    }
}

// The digits at data[at...] as a number (at most 10 of them); -1 without a digit.
// at ends after them.
int64_t DigitsAt(const std::vector<unsigned char>& data, size_t& at, size_t end) {
    int64_t value = -1;
    for (int count = 0; at < end && data[at] >= '0' && data[at] <= '9' && count < 10; ++at, ++count) {
        value = (value < 0 ? 0 : value * 10) + (data[at] - '0');
    }
    return value;
}

const char kNoXref[] = "xref keyword has not been found";
const char kInvalidXrefStream[] = "Invalid cross-reference stream!";

// An integer stored directly under key; fallback when there is none or it is no integer.
int64_t IntegerOf(const CPDFDictionary& dictionary, const char* key, int64_t fallback) {
    if (!dictionary.HasKey(key)) return fallback;
    PDFValuePtr value = dictionary.Get(key);
    if (!value || value->GetTypeId() != qorPdfInteger) return fallback;
    return static_cast<CPDFNumber&>(*value).GetInteger();
}

bool HasName(const CPDFDictionary& dictionary, const char* key, const char* name) {
    if (!dictionary.HasKey(key)) return false;
    PDFValuePtr value = dictionary.Get(key);
    return value && value->GetTypeId() == qorPdfName && static_cast<CPDFName&>(*value).GetName() == name;
}

// A big-endian field of width bytes (at most 8).
uint64_t FieldAt(const unsigned char* bytes, int width) {
    uint64_t value = 0;
    for (int i = 0; i < width; ++i) value = value << 8 | bytes[i];
    return value;
}

}  // namespace

// One object stream: its decoded data, the object numbers and offsets its header
// lists, and a parser over the data.
struct CPDFParser::CObjectStream {
    std::vector<unsigned char> data;
    QOR::CDataSource source;
    std::unique_ptr<CPDFParser> parser;
    std::vector<std::pair<int32_t, int32_t>> objects;
    int32_t first = 0;
};

std::vector<unsigned char> CPDFParser::DecodedStreamData(const CPDFObject& object, size_t limit, int64_t& budget) {
    const CPDFDictionary* dictionary = GetDictionaryOf(object.GetValue(), true);
    const QOR::CArraySimple<unsigned char>& stored = object.GetStream();
    const unsigned char* bytes = stored.GetData();
    const size_t size = stored.GetSize() > 0 ? static_cast<size_t>(stored.GetSize()) : 0;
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
    if (!flate) return std::vector<unsigned char>(bytes, bytes + std::min(size, limit));

    limit = std::min<uint64_t>(limit, static_cast<uint64_t>(size) * QOR::kDeflateMaxExpansion);
    if (static_cast<int64_t>(limit) > budget) limit = static_cast<size_t>(std::max<int64_t>(budget, 0));
    InflateEnd end = InflateEnd::kComplete;
    std::vector<unsigned char> data = InflateBounded(bytes, size, limit, &end);
    budget -= static_cast<int64_t>(data.size());
    if (end == InflateEnd::kLimit && budget <= 0) {
        QOR::ThrowTextException("Cross-reference and object streams inflate to more than the file can hold!");
    }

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
    const std::vector<unsigned char> data =
        DecodedStreamData(object, static_cast<size_t>(std::min<uint64_t>(needed, kMaxXrefStreamData)), inflateBudget_);

    // Rows the data do not hold are left out; every entry added costs the budget.
    size_t row = 0;
    const size_t rows = data.size() / rowBytes;
    for (const auto& [first, count] : runs) {
        for (int64_t k = 0; k < count && row < rows; ++k, ++row) {
            if (--streamEntryBudget_ < 0) {
                QOR::ThrowTextException("Cross-reference streams list more objects than the file can hold!");
            }
            const unsigned char* fields = data.data() + row * rowBytes;
            const uint64_t type = widths[0] == 0 ? 1 : FieldAt(fields, widths[0]);
            const uint64_t second = FieldAt(fields + widths[0], widths[1]);
            const uint64_t third = FieldAt(fields + widths[0] + widths[1], widths[2]);
            const auto number = static_cast<int32_t>(first + k);
            if (type == 0) {
                table.AddEntry(number, static_cast<int32_t>(std::min<uint64_t>(third, 65535)), 0, 'f');
            } else if (type == 1 && second <= static_cast<uint64_t>(INT32_MAX) && third <= 65535) {
                table.AddEntry(number, static_cast<int32_t>(third), static_cast<int32_t>(second), 'n');
            } else if (type == 2 && second <= static_cast<uint64_t>(kMaxObjectNumber) &&
                       third <= static_cast<uint64_t>(INT32_MAX)) {
                table.AddEntry(number, static_cast<int32_t>(third), static_cast<int32_t>(second), 'c');
            }
            // Other types stand for no object.
        }
    }
    return object.GetValue();
}

CPDFParser::CObjectStream& CPDFParser::ObjectStream(int32_t streamNumber) {
    auto kept = objectStreams_.find(streamNumber);
    if (kept != objectStreams_.end()) {
        // Usually the stream read last: objects are mostly read in the order they were stored.
        if (objectStreamUse_.back() != streamNumber) {
            objectStreamUse_.erase(std::find(objectStreamUse_.begin(), objectStreamUse_.end(), streamNumber));
            objectStreamUse_.push_back(streamNumber);
        }
        return *kept->second;
    }
    CPDFCrtEntry entry;
    if (!document_->GetCrossReferenceTable()->FindEntry(streamNumber, &entry) || entry.kind == 'f' ||
        (entry.kind == 'n' && entry.offset <= 0)) {
        QOR::ThrowTextExceptionFormat("Object stream %d not found!", streamNumber);
    }
    if (entry.kind == 'c') QOR::ThrowTextExceptionFormat("Object stream %d is kept in another object stream!", streamNumber);
    auto failed = failedReads_.find(streamNumber);
    if (failed != failedReads_.end()) QOR::ThrowTextException(failed->second.c_str());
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

    auto stream = std::make_shared<CObjectStream>();
    try {
        if (entry.offset >= size_) QOR::ThrowTextExceptionFormat("Object stream %d not found!", streamNumber);
        SeekTo(entry.offset);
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
        // Read again after it left the streams kept, it is paid from a budget of
        // its own, so that a file cannot make its objects' reading cost more than
        // a bounded multiple of what it holds.
        const bool readBefore = decodedSizes_.count(streamNumber) != 0;
        if (readBefore && rereadBudget_ < static_cast<int64_t>(decodedSizes_[streamNumber])) {
            QOR::ThrowTextException("Object streams are read again more often than the file can hold!");
        }
        stream->data = DecodedStreamData(object, kMaxObjectStreamData, readBefore ? rereadBudget_ : inflateBudget_);
        ++objectStreamDecodes_;
        const std::vector<unsigned char>& data = stream->data;
        if (static_cast<uint64_t>(first) > data.size()) QOR::ThrowTextExceptionFormat("Invalid object stream %d!", streamNumber);
        stream->first = static_cast<int32_t>(first);
        stream->source.OpenMemory(data.data(), static_cast<int>(data.size()));
        stream->parser.reset(new CPDFParser(&stream->source, document_, sourceKey_));
        // What reading this stream's objects may cost: its size, once more.
        if (!readBefore) objectParseBudget_ += static_cast<int64_t>(data.size());
        decodedSizes_[streamNumber] = data.size();
        // The header: pairs of object number and offset, as many as /N says and
        // the bytes before /First hold.
        const size_t headerEnd = static_cast<size_t>(first);
        size_t at = 0;
        for (int64_t i = 0; i < count; ++i) {
            SkipSpaceIn(data, at, headerEnd);
            const int64_t number = DigitsAt(data, at, headerEnd);
            SkipSpaceIn(data, at, headerEnd);
            const int64_t offset = DigitsAt(data, at, headerEnd);
            if (number < 0 || offset < 0 || number > kMaxObjectNumber || offset > INT32_MAX) break;
            stream->objects.emplace_back(static_cast<int32_t>(number), static_cast<int32_t>(offset));
        }
    } catch (const QOR::CTextException& error) {
        failedReads_.emplace(streamNumber, error.GetText());
        throw;
    }

    // A few streams are kept: objects are mostly read in the order they were stored.
    objectStreamBytes_ += stream->data.size();
    objectStreams_[streamNumber] = stream;
    objectStreamUse_.push_back(streamNumber);
    while (objectStreamUse_.size() > 1 &&
           (objectStreamBytes_ > kMaxKeptObjectStreamData || objectStreamUse_.size() > kKeptObjectStreams)) {
        auto oldest = objectStreams_.find(objectStreamUse_.front());
        objectStreamBytes_ -= oldest->second->data.size();
        objectStreams_.erase(oldest);
        objectStreamUse_.erase(objectStreamUse_.begin());
    }
    return *stream;
}

PDFValuePtr CPDFParser::ReadCompressedObject(int32_t number, int32_t streamNumber, int32_t index) {
    CObjectStream& stream = ObjectStream(streamNumber);
    // The entry's index first; a header that disagrees is searched for the number.
    const std::vector<std::pair<int32_t, int32_t>>& objects = stream.objects;
    int64_t offset = -1;
    if (index >= 0 && static_cast<size_t>(index) < objects.size() && objects[static_cast<size_t>(index)].first == number) {
        offset = objects[static_cast<size_t>(index)].second;
    } else {
        for (const auto& [listed, at] : objects) {
            if (listed == number) {
                offset = at;
                break;
            }
        }
    }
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
    // Objects that all lead to the same large value are read only as often as
    // the data allows.
    objectParseBudget_ -= parser.Position() - static_cast<int64_t>(position) + 1;
    if (objectParseBudget_ < 0) {
        QOR::ThrowTextExceptionFormat("Object stream %d takes more reading than it holds!", streamNumber);
    }
    auto object = std::make_shared<CPDFObject>(document_, content, 0, 0);
    object->SetObjectNumber(number);
    object->SetGenerationNumber(0);
    object->SetSourceKey(sourceKey_);
    object->SetChanged(false);
    return object;
}

}  // namespace QORPDF
