#pragma once
// The picture object of the OLE layer: a reference-counted holder of a bitmap or
// metafile picture. Only its reference counting is declared so far; the OLE
// layer adds the picture operations.

#include <cstdint>

namespace QOR::Platform {

class IPicture {
public:
    // Adds one reference; the new count.
    virtual uint32_t AddRef() = 0;
    // Removes one reference; the object goes when the count reaches 0.
    virtual uint32_t Release() = 0;

protected:
    ~IPicture() = default;
};

}  // namespace QOR::Platform
