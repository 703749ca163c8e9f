#pragma once
// CQOREncoder: Base64 text of byte arrays and zlib compression of files and byte
// arrays. Every operation is const and keeps nothing between calls.
//
// Base64 text uses the standard alphabet with '=' padding, in lines of 76
// characters separated by CR LF. The text of n bytes ends with CR LF exactly when
// n is a positive multiple of 57 (a whole number of full lines); otherwise it has
// no line end at the end, and a padded group that follows full lines starts a
// line of its own. Decoding skips every byte outside the alphabet and never fails.

#include <string>

#include "foundation/array_simple.h"

namespace QOR {

class CQOREncoder {
public:
    // out becomes the Base64 text of all bytes.
    void EncodeBase64Into(const CArraySimple<unsigned char>& bytes, std::string& out) const;
    std::string EncodeBase64(const CArraySimple<unsigned char>& bytes) const;
    // out is cleared, then holds the decoded bytes (none when the text holds fewer
    // than two alphabet characters).
    void DecodeBase64Into(const std::string& text, CArraySimple<unsigned char>& out) const;
    CArraySimple<unsigned char> DecodeBase64(const std::string& text) const;

    // The zlib operations of CZipHelper (foundation/zip_helper.h), with its messages.
    void ZipFile(const std::string& source, const std::string& destination) const;
    void UnzipFile(const std::string& source, const std::string& destination) const;
    void ZipBytesInto(const CArraySimple<unsigned char>& in, CArraySimple<unsigned char>& out) const;
    CArraySimple<unsigned char> ZipBytes(const CArraySimple<unsigned char>& in) const;
    void UnzipBytesInto(const CArraySimple<unsigned char>& in, CArraySimple<unsigned char>& out) const;
    CArraySimple<unsigned char> UnzipBytes(const CArraySimple<unsigned char>& in) const;
};

}  // namespace QOR
