#include "pdf/pdf_parser.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <climits>
#include <cfloat>
#include <cstdio>
#include <cstring>

#include "foundation/array_simple.h"
#include "foundation/text_exception.h"
#include "pdf/pdf_casts.h"
#include "pdf/pdf_containers.h"
#include "pdf/pdf_crt.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_object.h"
#include "pdf/pdf_reference.h"
#include "pdf/pdf_scalars.h"

namespace QORPDF {

namespace {

bool IsPdfDelimiter(int c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// Refuses an array or dictionary at depth (the outermost at 0) past the nesting bound.
void CheckNesting(int depth) {
    if (depth >= CPDFParser::kMaxNesting) {
        QOR::ThrowTextExceptionFormat("PDF values nested deeper than %d levels!", CPDFParser::kMaxNesting);
    }
}

// Whether a value may start with c (the keywords null, true and false included).
bool StartsValue(int c) {
    return IsDigit(c) || c == '-' || c == '+' || c == '.' || c == '/' || c == '<' || c == '(' || c == '[' ||
           c == 'n' || c == 't' || c == 'f';
}

bool IsHexDigit(int c) { return c >= 0 && QOR::IsHexDigitChar(static_cast<char>(c)); }

int HexValue(int c) { return QOR::HexDigitValue(static_cast<char>(c)); }

// The source key of a new load: every load is a source of its own, also of a path
// read before (the file there may have been replaced since), so its identity
// carries the load's serial; a file keeps its name as the key's name. A block in
// memory has no name: the serial alone keeps two such sources apart.
CPDFSourceKey SourceKeyOf(QOR::CDataSource* source) {
    static std::atomic<uint32_t> loads{0};
    const std::string serial = std::to_string(++loads);
    const std::string& name = source->GetFileName();
    if (!name.empty()) return CPDFSourceKey(name + "#" + serial, name);
    return CPDFSourceKey("memory:" + serial);
}

// Removes the last element of a list when the scope ends.
class PopOnExit {
public:
    explicit PopOnExit(std::vector<int32_t>& list) : list_(list) {}
    ~PopOnExit() { list_.pop_back(); }
    PopOnExit(const PopOnExit&) = delete;
    PopOnExit& operator=(const PopOnExit&) = delete;

private:
    std::vector<int32_t>& list_;
};

}  // namespace

CPDFParser::CPDFParser(QOR::CDataSource* source, CPDFDocument* document)
    : QOR::ParserBase(source, 100000),
      size_(std::max(source->GetSize(), 0)),
      document_(document),
      sourceKey_(&document->InternSourceKey(SourceKeyOf(source))),
      budgets_(std::make_shared<CPDFReadBudgets>(size_)),
      pool_(NewValuePool()) {
    Start();
}

CPDFParser::CPDFParser(QOR::CDataSource* source, CPDFParser& owner, int32_t streamNumber, bool complete)
    : QOR::ParserBase(source, 16),
      size_(std::max(source->GetSize(), 0)),
      document_(owner.document_),
      sourceKey_(owner.sourceKey_),
      owner_(&owner),
      name_("Object stream " + std::to_string(streamNumber)),
      complete_(complete),
      budgets_(owner.budgets_),
      pool_(owner.pool_) {
    Start();
}

void CPDFParser::Start() {
    // A block in memory is read where it lies.
    const int mode = source_->GetMode();
    if ((mode == QOR::CDataSource::ModeMemory || mode == QOR::CDataSource::ModeMappedFile) &&
        source_->GetMemory() != nullptr) {
        block_ = source_->GetMemory();
        blockSize_ = size_;
    }
}

CPDFParser::~CPDFParser() = default;

// ---- Bytes ----

namespace {

// The bytes a file source is read by; a block starts a little before the position
// asked for, so that stepping back over what was just read stays in the block.
constexpr int32_t kBlockBytes = 65536;
constexpr int32_t kBlockLookBehind = 512;

}  // namespace

bool CPDFParser::LoadBlock() {
    if (position_ < 0 || position_ >= size_) return false;
    if (block_ != nullptr && blockSize_ == size_) return true;  // everything is held
    const int32_t start = std::max(0, position_ - kBlockLookBehind);
    const int32_t length = std::min(kBlockBytes, size_ - start);
    if (!source_->Seek(start, 0)) return false;
    // Read straight into the block.
    blockBuffer_.resize(static_cast<size_t>(kBlockBytes));
    int got = 0;
    try {
        got = source_->Read(blockBuffer_.data(), static_cast<unsigned>(length));
    } catch (const QOR::CTextException&) {
        return false;
    }
    block_ = blockBuffer_.data();
    blockStart_ = start;
    blockSize_ = std::max(got, 0);
    // A file shorter than its size said ends where its data ends.
    return position_ < blockStart_ + blockSize_;
}

const unsigned char* CPDFParser::ReadBytes(int32_t count) {
    if (count < 0 || count > size_ - position_) QOR::CDataSource::ThrowEndOfData();
    if (position_ >= blockStart_ && static_cast<int64_t>(position_) + count <= static_cast<int64_t>(blockStart_) + blockSize_) {
        const unsigned char* bytes = block_ + (position_ - blockStart_);
        position_ += count;
        return bytes;
    }
    if (!source_->Seek(position_, 0)) QOR::CDataSource::ThrowEndOfData();
    const unsigned char* bytes = source_->ReadBlock(count);
    position_ += count;
    return bytes;
}

void CPDFParser::SeekTo(int32_t offset) {
    if (offset >= 0 && offset <= size_) position_ = offset;
}

bool CPDFParser::MatchBytes(const char* text) {
    int32_t start = Position();
    for (const char* t = text; *t != '\0'; ++t) {
        if (NextByte() != static_cast<unsigned char>(*t)) {
            SeekTo(start);
            return false;
        }
    }
    return true;
}

void CPDFParser::SkipSpace() {
    for (;;) {
        int c = PeekByte();
        if (IsPdfWhitespace(c)) {
            NextByte();
        } else if (c == '%') {
            do {
                c = NextByte();
            } while (c >= 0 && c != '\n' && c != '\r');
        } else {
            return;
        }
    }
}

bool CPDFParser::ReadDigits(int32_t* value, bool* overflow) {
    *value = 0;
    *overflow = false;
    int c = PeekByte();
    if (!IsDigit(c)) return false;
    int64_t result = 0;
    while (IsDigit(c)) {
        NextByte();
        result = result * 10 + (c - '0');
        if (result > INT32_MAX) {
            *overflow = true;
            return false;
        }
        c = PeekByte();
    }
    *value = static_cast<int32_t>(result);
    return true;
}

void CPDFParser::AddWarning(const std::string& text) {
    // An object stream's warnings are the file's.
    if (owner_ != nullptr) return owner_->AddWarning(name_ + ": " + text);
    // Warnings only grow; a damaged file repeating one is bounded all the same.
    if (warnings_.size() < 65536) warnings_ += text + "\n";
}

void CPDFParser::RememberFailure(int32_t number, const QOR::CTextException& error) {
    failedReads_.emplace(number, std::make_pair(std::string(error.GetText()),
                                                dynamic_cast<const CPDFBudgetError*>(&error) != nullptr));
}

void CPDFParser::RepeatFailure(int32_t number) const {
    auto failed = failedReads_.find(number);
    if (failed == failedReads_.end()) return;
    if (failed->second.second) throw CPDFBudgetError(failed->second.first.c_str());
    QOR::ThrowTextException(failed->second.first.c_str());
}

namespace {

// What a heap block of bytes takes (the allocator's header, rounded to 16 bytes).
int64_t HeapBlock(size_t bytes) { return CPDFValuePool::HeapCost(bytes); }

// What a string of this capacity holds outside itself.
int64_t HeldText(size_t capacity) {
    static const size_t kInPlace = std::string().capacity();
    return capacity > kInPlace ? HeapBlock(capacity + 1) : 0;
}

// What a value the parser makes takes in memory: one block of the pool with the
// value and its holder (counts and the pool, 24 bytes), and what the value holds
// outside itself.
int64_t Pooled(size_t bytes) {
    constexpr size_t kHolder = 16 + sizeof(CPDFValueAllocator<char>);
    return CPDFValuePool::Cost(bytes + kHolder);
}

int64_t ValueCost(const CPDFObjectBase& value) {
    switch (value.GetTypeId()) {
        case qorPdfBool: return Pooled(sizeof(CPDFBool));
        case qorPdfInteger:
        case qorPdfReal: {
            // A number that keeps its digits holds them in a string of its own.
            const auto& number = static_cast<const CPDFNumber&>(value);
            return Pooled(sizeof(CPDFNumber)) +
                   (number.KeepsDigits() ? HeapBlock(sizeof(std::string)) + HeapBlock(number.ToString().size() + 1) : 0);
        }
        case qorPdfString:
            return Pooled(sizeof(CPDFString)) +
                   HeapBlock(static_cast<size_t>(static_cast<const CPDFString&>(value).GetSize()));
        case qorPdfName:
            return Pooled(sizeof(CPDFName)) + HeldText(static_cast<const CPDFName&>(value).GetName().capacity());
        case qorPdfArray: {
            const size_t slots = static_cast<const CPDFArray&>(value).GetValues().capacity();
            return Pooled(sizeof(CPDFArray)) + (slots > 0 ? HeapBlock(slots * sizeof(PDFValuePtr)) : 0);
        }
        case qorPdfDictionary: {
            const size_t held = static_cast<const CPDFDictionary&>(value).GetHeldBytes();
            return Pooled(sizeof(CPDFDictionary)) + (held > 0 ? HeapBlock(held) : 0);
        }
        case qorPdfReference: return Pooled(sizeof(CPDFRef));
        case qorPdfObject: {
            const auto& object = static_cast<const CPDFObject&>(value);
            return Pooled(sizeof(CPDFObject)) +
                   (object.HasStream() ? HeapBlock(static_cast<size_t>(object.GetStreamSize())) : 0);
        }
        default: return Pooled(sizeof(CPDFNull));
    }
}

}  // namespace

PDFValuePtr CPDFParser::Finish(const PDFValuePtr& value) {
    budgets_->values.Charge(ValueCost(*value), name_);
    value->SetInternedSourceKey(*sourceKey_);
    value->SetChanged(false);
    return value;
}

void CPDFParser::Drop(const PDFValuePtr& value) { budgets_->values.Refund(ValueCost(*value)); }

void CPDFParser::PayHeld(int64_t now, int64_t& paid) {
    if (now > paid) budgets_->values.Charge(now - paid, name_);
    if (now < paid) budgets_->values.Refund(paid - now);
    paid = now;
}

// ---- Values ----

PDFValuePtr CPDFParser::ParseValue() { return ParseValueAt(0); }

PDFValuePtr CPDFParser::ParseValueAt(int depth) {
    if (MatchBytes("null")) return Finish(Make<CPDFNull>(document_));
    if (MatchBytes("true")) return Finish(Make<CPDFBool>(document_, true));
    if (MatchBytes("false")) return Finish(Make<CPDFBool>(document_, false));
    int c = PeekByte();
    switch (c) {
        case '/':
            return ParseName();
        case '<': {
            int32_t start = Position();
            NextByte();
            int second = PeekByte();
            SeekTo(start);
            return second == '<' ? ParseDictionaryAt(depth) : ParseString();
        }
        case '(':
            return ParseString();
        case '[':
            return ParseArrayAt(depth);
        default:
            break;
    }
    // A byte no value starts with is no value: reading it as null would lose what
    // the file holds there without a word.
    if (c < 0) QOR::ThrowTextException("Unexpected end of data while parsing a value");
    if (!(IsDigit(c) || c == '-' || c == '+' || c == '.')) QOR::ThrowTextException("Invalid Character while parsing a value");

    PDFValuePtr first = ParseNumber();
    int32_t afterFirst = Position();
    auto* number = static_cast<CPDFNumber*>(first.get());
    if (number->IsInteger() && !number->KeepsDigits() && number->GetInteger() > 0) {
        // A generation and "R" make a reference. The generation is read in place,
        // as ParseNumber would read it (a sign, blanks after it, any number of
        // digits), and is one when it is an integer of 0 to 2^31 - 1 ("-0" too).
        SkipSpace();
        int sign = PeekByte();
        if (sign == '+' || sign == '-') {
            NextByte();
            SkipSpace();
        }
        int32_t generation = 0;
        bool overflow = false;
        const bool digits = ReadDigits(&generation, &overflow);
        const int end = PeekByte();
        if (digits && (sign != '-' || generation == 0) && (end < 0 || IsPdfWhitespace(end) || IsPdfDelimiter(end))) {
            SkipSpace();
            if (NextByte() == 'R') {
                Drop(first);
                return Finish(Make<CPDFRef>(document_, number->GetInteger(), generation));
            }
        }
    }
    SeekTo(afterFirst);
    return first;
}

PDFValuePtr CPDFParser::ParseNumber() {
    int c = PeekByte();
    bool negative = false;
    if (c == '+' || c == '-') {
        NextByte();
        negative = c == '-';
        SkipSpace();
    }
    // Numbers of any length are read: their digits come from the data, and the
    // digits of one kept in a value are charged to the values budget.
    std::string text = negative ? "-" : "";
    const size_t integerDigits = ReadDigitRun(text);
    c = NextByte();
    if (c != '.') {
        if (integerDigits == 0 || !(c < 0 || IsPdfWhitespace(c) || IsPdfDelimiter(c))) {
            QOR::ThrowTextException("Error while parsing number ");
        }
        if (c >= 0) StepBack();
        int64_t value = 0;
        auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        if (result.ec != std::errc()) {
            QOR::ThrowTextExceptionFormat("Error while parsing number: an integer of %zu digits is beyond 64 bits",
                                          integerDigits);
        }
        if (value >= INT32_MIN && value <= INT32_MAX) {
            return Finish(Make<CPDFNumber>(document_, static_cast<int32_t>(value)));
        }
        // Wider than the value's integer: written back as read, without leading zeros.
        std::string digits = std::to_string(value);
        return Finish(Make<CPDFNumber>(document_, true, static_cast<double>(value), std::move(digits)));
    }
    // A real: ".5", "5." and "-.5" are numbers too.
    if (integerDigits == 0) text += '0';
    text += '.';
    const size_t fractionDigits = ReadDigitRun(text);
    if (integerDigits == 0 && fractionDigits == 0) QOR::ThrowTextException("Error while parsing number ");
    if (fractionDigits == 0) text += '0';
    double value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Past the range of a double the digits still say what the value is; the
        // double is the nearest one, the largest or zero.
        const bool large = text.find_first_not_of("-0") < text.find('.');
        value = large ? (negative ? -DBL_MAX : DBL_MAX) : 0.0;
    } else if (result.ec != std::errc()) {
        QOR::ThrowTextException("Error while parsing float number ");
    }
    if (FormatPdfRealKeeps(text, value)) return Finish(Make<CPDFNumber>(document_, value));
    // More digits than the written form keeps: they are kept as read, as qpdf keeps them.
    return Finish(Make<CPDFNumber>(document_, false, value, std::move(text)));
}

size_t CPDFParser::ReadDigitRun(std::string& text) {
    size_t count = 0;
    for (;;) {
        const uint32_t at = static_cast<uint32_t>(position_ - blockStart_);
        if (!(position_ >= blockStart_ && at < static_cast<uint32_t>(blockSize_)) && !LoadBlock()) return count;
        const unsigned char* begin = block_ + (position_ - blockStart_);
        const unsigned char* end = block_ + blockSize_;
        const unsigned char* digit = begin;
        while (digit < end && IsDigit(*digit)) ++digit;
        const auto run = static_cast<size_t>(digit - begin);
        text.append(reinterpret_cast<const char*>(begin), run);
        count += run;
        position_ += static_cast<int32_t>(run);
        if (digit < end) return count;
    }
}

PDFValuePtr CPDFParser::ParseString() {
    int c = PeekByte();
    if (c == '(') return ParseLiteralString();
    if (c == '<') return ParseHexString();
    if (c >= 0) NextByte();
    QOR::ThrowTextException("Invalid Character while parsing string ");
}

PDFValuePtr CPDFParser::ParseLiteralString() {
    NextByte();  // '('
    std::string bytes;
    int depth = 0;
    for (;;) {
        int c = NextByte();
        if (c < 0) QOR::ThrowTextException("Missing end delimiter!");
        if (c == '\\') {
            int e = NextByte();
            if (e < 0) QOR::ThrowTextException("Missing end delimiter!");
            if (e >= '0' && e <= '7') {
                int value = e - '0';
                for (int i = 1; i < 3 && PeekByte() >= '0' && PeekByte() <= '7'; ++i) value = value * 8 + (NextByte() - '0');
                if (value >= 256) {
                    QOR::ThrowTextException("Invalid Character while parsing string, expecting octal number < 256 ");
                }
                bytes += static_cast<char>(value);
                continue;
            }
            switch (e) {
                case '\n': break;
                case '\r':
                    if (PeekByte() == '\n') NextByte();
                    break;
                case 'n': bytes += '\n'; break;
                case 'r': bytes += '\r'; break;
                case 't': bytes += '\t'; break;
                case 'b': bytes += '\b'; break;
                case 'f': bytes += '\f'; break;
                default: bytes += static_cast<char>(e); break;
            }
            continue;
        }
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (depth == 0) break;
            --depth;
        }
        bytes += static_cast<char>(c);
    }
    return Finish(Make<CPDFString>(document_, bytes, false));
}

PDFValuePtr CPDFParser::ParseHexString() {
    NextByte();  // '<'
    std::string bytes;
    auto nextDigit = [this]() {
        int c;
        do {
            c = NextByte();
        } while (IsPdfWhitespace(c));
        if (c < 0) QOR::ThrowTextException("Missing end delimiter!");
        return c;
    };
    for (;;) {
        int high = nextDigit();
        if (high == '>') break;
        if (!IsHexDigit(high)) QOR::ThrowTextException("Invalid Character while parsing string, expecting hex digit ");
        int low = nextDigit();
        if (low == '>') {
            bytes += static_cast<char>(HexValue(high) << 4);
            break;
        }
        if (!IsHexDigit(low)) {
            StepBack();
            low = '0';
        }
        bytes += static_cast<char>((HexValue(high) << 4) | HexValue(low));
    }
    return Finish(Make<CPDFString>(document_, bytes, true));
}

PDFValuePtr CPDFParser::ParseName() { return Finish(Make<CPDFName>(document_, ReadNameText())); }

std::string CPDFParser::ReadNameText() {
    int c = NextByte();
    if (c != '/') QOR::ThrowTextException("Invalid Character while parsing ");
    std::string name = "/";
    for (;;) {
        c = NextByte();
        if (c < 0) break;
        if (IsPdfWhitespace(c) || IsPdfDelimiter(c)) {
            StepBack();
            break;
        }
        if (c == '#') {
            int high = NextByte();
            if (!IsHexDigit(high)) {
                QOR::ThrowTextException("Invalid Character while parsing (first char after #is not digit)");
            }
            int low = NextByte();
            if (!IsHexDigit(low)) {
                QOR::ThrowTextException("Invalid Character while parsing (second char after #is not digit)");
            }
            c = (HexValue(high) << 4) | HexValue(low);
        }
        name += static_cast<char>(c);
    }
    if (name.size() == 1) QOR::ThrowTextException("Empty name has been parsed");
    return name;
}

PDFValuePtr CPDFParser::ParseArray() { return ParseArrayAt(0); }

PDFValuePtr CPDFParser::ParseArrayAt(int depth) {
    if (PeekByte() != '[') QOR::ThrowTextException("Error while parsing Array");
    CheckNesting(depth);
    NextByte();
    auto array = Make<CPDFArray>(document_);
    int64_t held = 0;  // what its slots take, paid as they grow
    for (;;) {
        SkipSpace();
        int c = PeekByte();
        if (c < 0) QOR::ThrowTextException("Error while parsing Array");
        if (c == ']') {
            NextByte();
            break;
        }
        if (!StartsValue(c)) QOR::ThrowTextException("Error while parsing Array");
        PDFValuePtr value = ParseValueAt(depth + 1);
        // A full array moves its slots into a block twice the size: that block is
        // paid for before it is taken, the one it leaves given back after.
        const std::vector<PDFValuePtr>& slots = array->GetValues();
        if (slots.size() == slots.capacity()) {
            int64_t both = held + HeapBlock(std::max<size_t>(1, 2 * slots.capacity()) * sizeof(PDFValuePtr));
            PayHeld(both, held);
        }
        array->Add(value);
        PayHeld(HeapBlock(slots.capacity() * sizeof(PDFValuePtr)), held);
    }
    budgets_->values.Refund(held);
    return Finish(array);
}

PDFValuePtr CPDFParser::ParseDictionary() { return ParseDictionaryAt(0); }

PDFValuePtr CPDFParser::ParseDictionaryAt(int depth) {
    if (!MatchBytes("<<")) QOR::ThrowTextException("Invalid Dict Marker");
    CheckNesting(depth);
    auto dictionary = Make<CPDFDictionary>(document_);
    // What its slots, their index and its long keys take, paid as they grow.
    int64_t held = 0, keys = 0;
    // The end of the data ends no dictionary: only ">>" does.
    auto atEnd = [this] {
        if (AtEnd()) QOR::ThrowTextException("Unexpected end of data while parsing a dictionary");
        return MatchBytes(">>");
    };
    SkipSpace();
    while (!atEnd()) {
        const std::string name = ReadNameText();
        SkipSpace();
        const bool last = atEnd();
        PDFValuePtr value;
        if (last) {
            AddWarning("Dictionary's last key entry missess value. Setting value to null.");
            value = Finish(Make<CPDFNull>(document_));
        } else {
            value = ParseValueAt(depth + 1);
        }
        // Keys that differ in letter case alone are distinct entries.
        const bool duplicate = dictionary->HasExactKey(name);
        if (duplicate) AddWarning("Duplicate Dictionary entry has been found: " + name);
        dictionary->SetExact(name, value);
        if (!duplicate) keys += HeldText(name.size());  // a new slot's key, copied to its size
        PayHeld(HeapBlock(dictionary->GetSlotBytes()) + keys, held);
        if (last) break;
        SkipSpace();
    }
    budgets_->values.Refund(held);
    return Finish(dictionary);
}

bool CPDFParser::ReadExpectedEol() {
    int c = NextByte();
    if (c == '\n') return true;
    if (c == '\r') {
        int next = NextByte();
        if (next != '\n') {
            AddWarning("Ignoring incomplete carriage return after stream or xref!");
            if (next >= 0) StepBack();
        }
        return true;
    }
    if (c >= 0) StepBack();
    return false;
}

bool CPDFParser::EndstreamFollows() {
    int32_t start = Position();
    while (IsPdfWhitespace(PeekByte())) NextByte();
    for (const char* t = "endstream"; *t != '\0'; ++t) {
        int c = NextByte();
        if (c < 0 || QOR::ToLowerAscii(static_cast<char>(c)) != *t) {
            SeekTo(start);
            return false;
        }
    }
    return true;
}

int32_t CPDFParser::FindEndstream(int32_t start) {
    static const char kWord[] = "endstream";
    constexpr int32_t kLength = sizeof kWord - 1;
    constexpr int32_t kBlock = 65536;
    const int32_t size = size_;
    // Every search reads at most what is left of the budget: a file of many
    // damaged streams without "endstream" is not read to its end once per stream.
    // The search ends at the object's "endobj".
    std::string window;
    for (int32_t at = start; at < size;) {
        const int32_t count = static_cast<int32_t>(budgets_->recovery.TakeUpTo(std::min<int64_t>(kBlock, size - at)));
        if (count <= 0) break;
        SeekTo(at);
        const unsigned char* bytes = nullptr;
        try {
            bytes = ReadBytes(count);
        } catch (const QOR::CTextException&) {
            return -1;
        }
        // The block with the end of the one before, so a word across both is found.
        const int32_t kept = static_cast<int32_t>(window.size());
        window.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
        for (char& c : window) c = QOR::ToLowerAscii(c);
        // The end of the object before "endstream": this stream has none, and the
        // next one's belongs to another object.
        const size_t found = window.find(kWord);
        const size_t objectEnd = window.find("endobj");
        if (objectEnd < found) return -1;
        if (found != std::string::npos) return at - kept + static_cast<int32_t>(found);
        window.erase(0, window.size() - std::min<size_t>(window.size(), kLength - 1));
        at += count;
    }
    return -1;
}

int32_t CPDFParser::DataEndBefore(int32_t start, int32_t end) {
    // The line end before "endstream" belongs to the keyword, not to the data.
    if (end > start) {
        SeekTo(end - 1);
        int last = NextByte();
        if (last == '\n') {
            --end;
            if (end > start) {
                SeekTo(end - 1);
                if (NextByte() == '\r') --end;
            }
        } else if (last == '\r') {
            --end;
        }
    }
    return end;
}

PDFValuePtr CPDFParser::ParseIndirectObject() {
    PDFValuePtr number = ParseNumber();
    SkipSpace();
    PDFValuePtr generation = ParseNumber();
    SkipSpace();
    if (number->GetTypeId() != qorPdfInteger) QOR::ThrowTextException("Integer expected for object number");
    if (generation->GetTypeId() != qorPdfInteger) QOR::ThrowTextException("Integer expected for generation number");
    int32_t objectNumber = static_cast<CPDFNumber&>(*number).GetInteger();
    int32_t generationNumber = static_cast<CPDFNumber&>(*generation).GetInteger();
    Drop(number);
    Drop(generation);
    if (!MatchBytes("obj")) QOR::ThrowTextException("'obj' expected");
    SkipSpace();
    PDFValuePtr content;
    const int32_t contentStart = Position();
    if (MatchBytes("endobj")) {
        // An object without a value: null, as other readers take it, but said.
        SeekTo(contentStart);
        AddWarning("Object " + std::to_string(objectNumber) + " " + std::to_string(generationNumber) +
                   " has no value; it is read as null");
        content = Finish(Make<CPDFNull>(document_));
    } else {
        content = ParseValueAt(0);
    }
    SkipSpace();

    bool hasStream = false;
    QOR::CArraySimple<unsigned char> stream;
    if (MatchBytes("stream")) {
        if (!ReadExpectedEol()) QOR::ThrowTextException("'EOL' expected");
        int32_t start = Position();
        if (content->GetTypeId() != qorPdfDictionary) QOR::ThrowTextException("Stream object has no dictionary attached");
        // A /Length given as a reference is read now, which moves the source.
        CPDFNumber* lengthNumber = static_cast<CPDFDictionary&>(*content).GetNumber("/Length", true);
        if (!lengthNumber->IsInteger()) QOR::ThrowTextException("/Length must be integer");
        int32_t length = lengthNumber->GetInteger();
        if (length < 0) QOR::ThrowTextException("/Length must be positive");
        SeekTo(start);
        // The data must end where "endstream" follows. A wrong /Length (the data
        // shorter or longer, or beyond the file) is corrected from the position of
        // "endstream", as other readers do.
        bool fits = static_cast<int64_t>(length) <= static_cast<int64_t>(size_) - start;
        if (fits) SeekTo(start + length);
        if (!fits || !EndstreamFollows()) {
            int32_t end = FindEndstream(start);
            if (end < 0) QOR::ThrowTextException("Unable to read stream data");
            length = DataEndBefore(start, end) - start;
            AddWarning("Stream length corrected from the position of 'endstream'");
        }
        if (length > 0) {
            SeekTo(start);
            const unsigned char* bytes = nullptr;
            try {
                bytes = ReadBytes(length);
            } catch (const QOR::CTextException&) {
                QOR::ThrowTextException("Unable to read stream data");
            }
            stream.SetData(bytes, length);
        }
        SeekTo(start + length);
        EndstreamFollows();
        hasStream = true;
        SkipSpace();
    }
    if (!MatchBytes("endobj")) {
        QOR::ThrowTextExceptionFormat("'endobj' missing for ' %d %d obj'", objectNumber, generationNumber);
    }
    auto object = Make<CPDFObject>(document_, content);
    object->SetObjectNumber(objectNumber);
    object->SetGenerationNumber(generationNumber);
    if (hasStream) object->SetStream(stream);
    return Finish(object);
}

PDFValuePtr CPDFParser::ReadObject(CPDFRef* reference) {
    // An object that failed once fails again at once with the same message, however
    // often it is referred to.
    if (reference == nullptr) QOR::ThrowTextException("NULL pointer provided as parameter");
    if (!table_) QOR::ThrowTextException("Cross Reference table missing");
    int32_t number = reference->GetObjectNumber();
    int32_t generation = reference->GetGenerationNumber();
    CPDFCrtEntry entry;
    bool found = reference->GetDocument()->GetCrossReferenceTable()->FindEntry(number, &entry);
    PDFValuePtr result;
    const bool inObjectStream = found && entry.kind == 'c';
    if ((found && entry.offset > 0 && entry.kind == 'n') || inObjectStream) {
        for (int32_t inProgress : reading_) {
            if (inProgress == number) QOR::ThrowTextExceptionFormat("Object %d is needed to read itself!", number);
        }
        if (static_cast<int>(reading_.size()) >= kMaxReadDepth) {
            QOR::ThrowTextExceptionFormat("Objects nested too deeply while reading object %d!", number);
        }
        RepeatFailure(number);
        reading_.push_back(number);
        PopOnExit pop(reading_);
        try {
            // Objects in object streams have generation 0.
            if ((inObjectStream && generation != 0) || (!inObjectStream && entry.offset >= size_)) {
                QOR::ThrowTextExceptionFormat("Object %d %d not found at its cross-reference offset!", number,
                                              generation);
            }
            if (inObjectStream) {
                result = ReadCompressedObject(number, static_cast<int32_t>(entry.offset), entry.generationNumber);
            } else {
                SeekTo(static_cast<int32_t>(entry.offset));
                result = ParseIndirectObject();
            }
            // A wrong table must not hand out another object under this number.
            if (result->GetObjectNumber() != number || result->GetGenerationNumber() != generation) {
                QOR::ThrowTextExceptionFormat("Object %d %d not found at its cross-reference offset!", number,
                                              generation);
            }
        } catch (const QOR::CTextException& error) {
            RememberFailure(number, error);
            throw;
        }
    } else {
        result = std::make_shared<CPDFObject>(reference->GetDocument());
        auto* object = static_cast<CPDFObject*>(result.get());
        object->SetObjectNumber(number);
        object->SetGenerationNumber(generation);
        reference->SetOmitted(true);
    }
    result->SetSourceKey(reference->GetInternedSourceKey());
    result->SetParent(reference);
    result->SetChanged(false);
    return result;
}

}  // namespace QORPDF
