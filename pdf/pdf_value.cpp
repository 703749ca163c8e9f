/*
 * Gives each PDF value a shared base that points at its document and at a source key, and builds
 * the number-plus-source keys that object maps look values up by. A source key hashes its text
 * once; an object key then hashes only its number's digits and joins the two results. Setting a
 * source key goes through the owning document's interning, so the stored pointer refers to a key
 * that document holds.
 */
#include "pdf/pdf_value.h"

#include <charconv>
#include <cstdio>

#include "foundation/hash_table.h"
#include "foundation/text_exception.h"
#include "pdf/pdf_document.h"

namespace QORPDF {

// Values are made by the million: the write offset's 40 bits live in what the
// other fields leave free.
static_assert(sizeof(void*) != 8 || sizeof(CPDFObjectBase) == 40, "a value's base grew");


std::string AddressKey(const void* address) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", address);
    return text;
}

namespace {

// h = h * 33 + c over text, as QOR::HashString reads it (to the first NUL);
// *power receives 33^(the characters read).
uint32_t ContinueHash(uint32_t h, std::string_view text, uint32_t* power) {
    uint32_t p = 1;
    for (char c : text) {
        if (c == '\0') break;
        // The signed char cast makes bytes from 0x80 up count as negative on every platform: 0xE9
        // adds -23 modulo 2^32.
        h = h * 33u + static_cast<uint32_t>(static_cast<signed char>(c));
        p *= 33u;
    }
    if (power != nullptr) *power = p;
    return h;
}

// "%d-" of number, into text; returns its end.
char* NumberPrefix(int32_t number, char* text, char* end) {
    // The end - 1 bound keeps room for the dash; the longest result, "-2147483648-", takes 12 of
    // the callers' 16 bytes.
    char* last = std::to_chars(text, end - 1, number).ptr;
    *last++ = '-';
    return last;
}

}  // namespace

// text is declared before name, so it is filled first and name copies it, not the moved-from key.
CPDFSourceKey::CPDFSourceKey(std::string key) : text(std::move(key)), name(text) {
    hash = ContinueHash(0, text, &power);
}

CPDFSourceKey::CPDFSourceKey(std::string key, std::string sourceName)
    : text(std::move(key)), name(std::move(sourceName)) {
    hash = ContinueHash(0, text, &power);
}

CPDFObjectKey::CPDFObjectKey(int32_t number, const CPDFSourceKey& source)
    : number(number), source(source.text) {
    char text[16];
    const char* end = NumberPrefix(number, text, text + sizeof text);
    // Shifting the prefix hash by the source's power equals hashing the joined text: for "12-a",
    // 55056 * 33 + 97 = 1816945.
    hash = ContinueHash(0, std::string_view(text, static_cast<size_t>(end - text)), nullptr) * source.power +
           source.hash;
}

CPDFObjectKey::CPDFObjectKey(const std::string& text) : hash(QOR::HashString(text.c_str())) {
    // Only the text that ToString gives back is a key: "-0", "007" or a missing
    // "-" spell none.
    int32_t value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop == end || *stop != '-') return;
    char canonical[16];
    const char* canonicalEnd = NumberPrefix(value, canonical, canonical + sizeof canonical);
    if (std::string_view(canonical, static_cast<size_t>(canonicalEnd - canonical)) !=
        std::string_view(begin, static_cast<size_t>(stop + 1 - begin))) {
        // "007-x" parses as 7, but "7-" differs from "007-"; source keeps its null data, which
        // operator== never matches.
        return;
    }
    number = value;
    source = std::string_view(stop + 1, static_cast<size_t>(end - stop - 1));
}

std::string CPDFObjectKey::ToString() const { return std::to_string(number) + "-" + std::string(source); }

CPDFObjectBase::CPDFObjectBase(int32_t typeId, CPDFDocument* document)
    : document_(document), typeId_(static_cast<int8_t>(typeId)) {
    if (document == nullptr) QOR::ThrowTextException("No document assigned!");
    sourceKey_ = &document->GetOwnSourceKey();
}

void CPDFObjectBase::SetSourceKey(const std::string& key) {
    if (key != sourceKey_->text) sourceKey_ = &document_->InternSourceKey(key);
}

void CPDFObjectBase::SetSourceKey(const CPDFSourceKey& key) {
    // The key may belong to another document, so its address is not stored; equal text skips the
    // interning.
    if (&key != sourceKey_ && key.text != sourceKey_->text) sourceKey_ = &document_->InternSourceKey(key);
}

CPDFObjectBase::~CPDFObjectBase() = default;

void CPDFObjectBase::Write(std::ostream& out) { out << ToString(); }

std::string CPDFObjectBase::GetTransferKey() const {
    return std::to_string(GetObjectNumber()) + "-" + sourceKey_->text;
}

}  // namespace QORPDF
