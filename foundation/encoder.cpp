/*
 * Turns byte arrays into Base64 text and back, and passes compression on to a temporary
 * CZipHelper. The forms that return a value create an empty result and let the matching Into form
 * fill it, so the work is done in one place. Encoding takes three bytes at a time to four
 * characters and pads the rest; decoding gathers four characters at a time and works out the rest
 * from how many are left over.
 */
#include "foundation/encoder.h"

#include <climits>
#include <cstdint>

#include "foundation/text_exception.h"
#include "foundation/zip_helper.h"

namespace QOR {

namespace {

// The position of a character is its 6-bit value. Base64Value is the inverse of this table, so the
// two must change together.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kGroupsPerLine = 19;  // 76 characters

// The value of an alphabet character, -1 for every other byte.
int Base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

void CQOREncoder::EncodeBase64Into(const CArraySimple<unsigned char>& bytes, std::string& out) const {
    out.clear();
    if (bytes.GetSize() <= 0 || bytes.GetData() == nullptr) return;
    const uint64_t n = static_cast<uint64_t>(bytes.GetSize());
    const unsigned char* data = bytes.GetData();
    const uint64_t groups = n / 3;
    // An upper bound that avoids regrowth: for 100 bytes, 34 groups give 136 characters and 33 /
    // 19 + 1 = 2 line ends give 4 more, 140 in all, of which 138 are used.
    out.reserve((n + 2) / 3 * 4 + 2 * (groups / kGroupsPerLine + 1));

    for (uint64_t g = 0; g < groups; ++g) {
        // The line end goes before groups 19, 38 and so on, not after the group, so the first line
        // gets none in front.
        if (g > 0 && g % kGroupsPerLine == 0) out += "\r\n";
        const unsigned char* p = data + 3 * g;
        // Three bytes form one 24-bit number, cut into four 6-bit indexes from the top: 77, 97,
        // 110 give 19, 22, 5, 46, which is "TWFu".
        uint32_t v = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // Every line of full groups ends with CR LF, the last one too, also when it is
    // empty; then the last CR LF is taken back. So whole lines keep their line end.
    if (groups > 0 && groups % kGroupsPerLine == 0) out += "\r\n";

    const unsigned char* p = data + 3 * groups;
    // The one or two bytes left over are filled with zero bits on the right: 77 alone gives
    // "TQ==", 77 and 97 give "TWE=". With no remainder neither case applies and p, then one past
    // the end, is not read.
    switch (n % 3) {
        case 1:
            out += kAlphabet[p[0] >> 2];
            out += kAlphabet[(p[0] & 3) << 4];
            out += "==";
            break;
        case 2:
            out += kAlphabet[p[0] >> 2];
            out += kAlphabet[((p[0] & 3) << 4) | (p[1] >> 4)];
            out += kAlphabet[(p[1] & 15) << 2];
            out += '=';
            break;
    }
}

std::string CQOREncoder::EncodeBase64(const CArraySimple<unsigned char>& bytes) const {
    std::string out;
    EncodeBase64Into(bytes, out);
    return out;
}

void CQOREncoder::DecodeBase64Into(const std::string& text, CArraySimple<unsigned char>& out) const {
    out.Clear();
    std::string bytes;
    // Three bytes for each four characters, plus at most two from an incomplete group: 7
    // characters give 5 bytes.
    bytes.reserve(text.size() / 4 * 3 + 2);
    uint32_t bits = 0;
    int collected = 0;
    for (unsigned char c : text) {
        int value = Base64Value(c);
        // Padding is skipped just like line ends, so the number of characters left over decides
        // the length of the tail, not the '=' signs.
        if (value < 0) continue;
        bits = (bits << 6) | static_cast<uint32_t>(value);
        if (++collected == 4) {
            // Each cast keeps only the low 8 bits, so the higher bytes still in the shifted value
            // drop out.
            bytes += static_cast<char>(bits >> 16);
            bytes += static_cast<char>(bits >> 8);
            bytes += static_cast<char>(bits);
            bits = 0;
            collected = 0;
        }
    }
    // A last group of 3 characters gives 2 bytes, of 2 characters 1 byte, of 1
    // character nothing: its leftover bits are dropped.
    if (collected == 3) {
        // Three characters hold 18 bits, of which the lowest 2 are filler: "TWE" gives 79236, and
        // the shifts yield 77 and 97. Two characters hold 12 bits with 4 of filler, hence the
        // shift by 4 below.
        bytes += static_cast<char>(bits >> 10);
        bytes += static_cast<char>(bits >> 2);
    } else if (collected == 2) {
        bytes += static_cast<char>(bits >> 4);
    }
    if (bytes.empty()) return;
    // An array counts its bytes in 32 bits.
    if (bytes.size() > static_cast<size_t>(INT_MAX)) ThrowTextException("Out of memory!");
    out = CArraySimple<unsigned char>(bytes.data(), static_cast<int>(bytes.size()));
}

CArraySimple<unsigned char> CQOREncoder::DecodeBase64(const std::string& text) const {
    CArraySimple<unsigned char> out;
    DecodeBase64Into(text, out);
    return out;
}

void CQOREncoder::ZipFile(const std::string& source, const std::string& destination) const {
    CZipHelper().ZipFile(source, destination);
}

void CQOREncoder::UnzipFile(const std::string& source, const std::string& destination) const {
    CZipHelper().UnzipFile(source, destination);
}

void CQOREncoder::ZipBytesInto(const CArraySimple<unsigned char>& in, CArraySimple<unsigned char>& out) const {
    CZipHelper().ZipBytes(in, out);
}

CArraySimple<unsigned char> CQOREncoder::ZipBytes(const CArraySimple<unsigned char>& in) const {
    CArraySimple<unsigned char> out;
    ZipBytesInto(in, out);
    return out;
}

void CQOREncoder::UnzipBytesInto(const CArraySimple<unsigned char>& in, CArraySimple<unsigned char>& out) const {
    CZipHelper().UnzipBytes(in, out);
}

CArraySimple<unsigned char> CQOREncoder::UnzipBytes(const CArraySimple<unsigned char>& in) const {
    CArraySimple<unsigned char> out;
    UnzipBytesInto(in, out);
    return out;
}

}  // namespace QOR
