#pragma once
// The encoder factory (id 121): makes the Base64 and zlib encoder objects. It
// keeps no state; the image factory and the objects it makes hold it for their
// encoders.

#include "objects/interface_object.h"

namespace QOR {

class IQOREncoderFactorySp : public IQORUnknownSp, public IQORQueryInterfaceSp {
public:
    static constexpr int kInterfaceId = qorIID_EncoderFactory;
    // Reserved for CreateEncoder until the encoder object exists.
    virtual void Reserved3() {}  // 3

protected:
    ~IQOREncoderFactorySp() = default;
};

// The operations behind the encoder factory; no data.
class CQOREncoderFactory {};

template <typename C>
class IQOREncoderFactorySpImpl : public TInterfaceImpl<C, IQOREncoderFactorySp> {};

class CQOREncoderFactorySp : public TQORObject<CQOREncoderFactorySp, CQOREncoderFactory, IQOREncoderFactorySpImpl> {
public:
    using TQORObject::TQORObject;
    static CQORPtr<IQOREncoderFactorySp> Create() { return CreateInstance(); }
};

}  // namespace QOR
