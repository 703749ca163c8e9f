#pragma once
// The encoder factory (id 121): makes the Base64 and zlib encoder objects. It
// keeps no state; the image factory and the objects it makes hold it for their
// encoders.

#include "objects/encoder_object.h"
#include "objects/interface_object.h"

namespace QOR {

class IQOREncoderFactorySp : public IQORUnknownSp, public IQORQueryInterfaceSp {
public:
    static constexpr int kInterfaceId = qorIID_EncoderFactory;
    // A new encoder object.
    virtual CQORPtr<IQOREncoderSp> CreateEncoder() = 0;  // 3

protected:
    ~IQOREncoderFactorySp() = default;
};

// The operations behind the encoder factory; no data.
class CQOREncoderFactory {
public:
    CQORPtr<IQOREncoderSp> CreateEncoder() const { return CQOREncoderSp::Create(); }
};

template <typename C>
class IQOREncoderFactorySpImpl : public TInterfaceImpl<C, IQOREncoderFactorySp> {
public:
    CQORPtr<IQOREncoderSp> CreateEncoder() override { return this->Embedded().CreateEncoder(); }
};

class CQOREncoderFactorySp : public TQORObject<CQOREncoderFactorySp, CQOREncoderFactory, IQOREncoderFactorySpImpl> {
public:
    using TQORObject::TQORObject;
    static CQORPtr<IQOREncoderFactorySp> Create() { return CreateInstance(); }
};

}  // namespace QOR
