/*
 * Offers Base64 and zlib conversion through an interface whose calls IQOREncoderSpImpl forwards to
 * the CQOREncoder embedded in the object. This layer adds no checks or state of its own, so
 * results and failures are those of CQOREncoder. CQOREncoderSp joins interface and encoder, and
 * its Create hands out the interface pointer.
 */
#pragma once
// The encoder interface object (id 17): Base64 text and zlib compression of byte
// arrays and files (foundation/encoder.h), made by the encoder factory.

#include <string>

#include "foundation/array_simple.h"
#include "foundation/encoder.h"
#include "objects/interface_object.h"

namespace QOR {

// The slot numbers at the line ends are part of the contract. Several methods share a signature,
// so swapping two of them would still compile but run the wrong conversion.
class IQOREncoderSp : public IQORUnknownSp, public IQORQueryInterfaceSp {
public:
    static constexpr int kInterfaceId = qorIID_Encoder;
    using Bytes = CArraySimple<unsigned char>;
    // In-memory conversions come in pairs: the Into form writes to the caller's out, the other
    // returns its result.
    virtual void EncodeBase64Into(const Bytes& bytes, std::string& out) = 0;              // 3
    virtual std::string EncodeBase64(const Bytes& bytes) = 0;                             // 4
    virtual void DecodeBase64Into(const std::string& text, Bytes& out) = 0;               // 5
    virtual Bytes DecodeBase64(const std::string& text) = 0;                              // 6
    // Works from one named file to another; source comes first, here and in UnzipFile.
    virtual void ZipFile(const std::string& source, const std::string& destination) = 0;   // 7
    virtual void UnzipFile(const std::string& source, const std::string& destination) = 0; // 8
    virtual void ZipBytesInto(const Bytes& in, Bytes& out) = 0;                           // 9
    virtual Bytes ZipBytes(const Bytes& in) = 0;                                          // 10
    virtual void UnzipBytesInto(const Bytes& in, Bytes& out) = 0;                         // 11
    virtual Bytes UnzipBytes(const Bytes& in) = 0;                                        // 12

protected:
    ~IQOREncoderSp() = default;
};

// C is the finished object class, which supplies Embedded().
template <typename C>
class IQOREncoderSpImpl : public TInterfaceImpl<C, IQOREncoderSp> {
public:
    using Bytes = IQOREncoderSp::Bytes;
    void EncodeBase64Into(const Bytes& bytes, std::string& out) override { this->Embedded().EncodeBase64Into(bytes, out); }
    std::string EncodeBase64(const Bytes& bytes) override { return this->Embedded().EncodeBase64(bytes); }
    void DecodeBase64Into(const std::string& text, Bytes& out) override { this->Embedded().DecodeBase64Into(text, out); }
    Bytes DecodeBase64(const std::string& text) override { return this->Embedded().DecodeBase64(text); }
    void ZipFile(const std::string& source, const std::string& destination) override {
        this->Embedded().ZipFile(source, destination);
    }
    void UnzipFile(const std::string& source, const std::string& destination) override {
        this->Embedded().UnzipFile(source, destination);
    }
    void ZipBytesInto(const Bytes& in, Bytes& out) override { this->Embedded().ZipBytesInto(in, out); }
    Bytes ZipBytes(const Bytes& in) override { return this->Embedded().ZipBytes(in); }
    void UnzipBytesInto(const Bytes& in, Bytes& out) override { this->Embedded().UnzipBytesInto(in, out); }
    Bytes UnzipBytes(const Bytes& in) override { return this->Embedded().UnzipBytes(in); }
};

class CQOREncoderSp : public TQORObject<CQOREncoderSp, CQOREncoder, IQOREncoderSpImpl> {
public:
    using TQORObject::TQORObject;
    // Takes no arguments, so the embedded encoder is default-constructed.
    static CQORPtr<IQOREncoderSp> Create() { return CreateInstance(); }
};

}  // namespace QOR
