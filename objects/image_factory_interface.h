#pragma once
// IQORImageFactorySp (id 74): the image factory's interface. It holds the
// utilities and encoder factories and makes the image-editing, TWAIN image and
// PDF document objects, handing each the factories it needs.
//
// Header only, like query_interface.h: the image container keeps its image
// factory through this interface without linking the interface object layer.
// The object behind it is CQORImageFactorySp (imageedit/image_factory.h), beside
// the image-editing objects it makes.

#include "objects/query_interface.h"

namespace QOR {

class IQORUtilsFactorySp;
class IQOREncoderFactorySp;
class IQORImageEditSp;
class IQORImageTwainSp;
class IQORPdfDocumentSp;

class IQORImageFactorySp : public IQORUnknownSp, public IQORQueryInterfaceSp {
public:
    static constexpr int kInterfaceId = qorIID_ImageFactory;
    // Unused slots.
    virtual void Reserved3() {}                                                     // 3
    virtual void Reserved4() {}                                                     // 4
    virtual void Reserved5() {}                                                     // 5
    // Holds factory (null allowed) with a reference of its own and releases the one
    // held before; answers factory.
    virtual IQORUtilsFactorySp* SetUtilsFactory(IQORUtilsFactorySp* factory) = 0;   // 6
    // The held factory with a reference added; "This QORImageFactory object
    // requires the QORUtilsFactory!" while none is held.
    virtual CQORPtr<IQORUtilsFactorySp> GetUtilsFactory() = 0;                      // 7
    virtual IQOREncoderFactorySp* SetEncoderFactory(IQOREncoderFactorySp* factory) = 0;  // 8
    // "This QORImageFactory object requires the QOREncoderFactory!" while none is held.
    virtual CQORPtr<IQOREncoderFactorySp> GetEncoderFactory() = 0;                  // 9
    // A new image-editing object holding both factories; the encoder factory is
    // fetched first, so a factory without either reports the encoder's message.
    virtual CQORPtr<IQORImageEditSp> CreateImageEdit() = 0;                         // 10
    // A new TWAIN object holding the utilities factory and this factory; only the
    // utilities factory is required.
    virtual CQORPtr<IQORImageTwainSp> CreateImageTwain() = 0;                       // 11
    // A new PDF document object holding all three factories (encoder fetched first).
    virtual CQORPtr<IQORPdfDocumentSp> CreatePdfDocument() = 0;                     // 12

protected:
    ~IQORImageFactorySp() = default;
};

}  // namespace QOR
