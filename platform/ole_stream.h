#pragma once
// Streams on global memory, as the OLE layer offers them: a reference-counted
// byte stream whose bytes live in one global memory block, and the way back from
// the stream to its block. Only what the library calls is declared.

#include <cstdint>

#include "platform/global_memory.h"

namespace QOR::Platform {

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001u);
constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070u);

inline bool Failed(HRESULT result) { return result < 0; }

// Stat flags; a stream on memory has no name either way.
constexpr uint32_t STATFLAG_DEFAULT = 0;
constexpr uint32_t STATFLAG_NONAME = 1;
// Seek origins.
constexpr uint32_t STREAM_SEEK_SET = 0;
constexpr uint32_t STREAM_SEEK_CUR = 1;
constexpr uint32_t STREAM_SEEK_END = 2;

// What Stat reports: the stream's size in bytes.
struct STATSTG {
    uint64_t cbSize = 0;
};

class IStream {
public:
    virtual uint32_t AddRef() = 0;
    // The stream goes when its count reaches 0.
    virtual uint32_t Release() = 0;
    // Up to count bytes from the position; *read (may be null) the number read.
    virtual HRESULT Read(void* buffer, uint32_t count, uint32_t* read) = 0;
    // count bytes at the position, growing the stream; *written (may be null).
    virtual HRESULT Write(const void* data, uint32_t count, uint32_t* written) = 0;
    // Moves the position; a position before the start fails.
    virtual HRESULT Seek(int64_t move, uint32_t origin, uint64_t* position) = 0;
    virtual HRESULT SetSize(uint64_t size) = 0;
    virtual HRESULT Stat(STATSTG* stat, uint32_t flags) = 0;

protected:
    ~IStream() = default;
};

// A stream over block, whose size starts as the block's size; null makes a new,
// empty moveable block. With deleteOnRelease the block is freed with the stream.
// *stream receives the one reference.
HRESULT CreateStreamOnHGlobal(HGLOBAL block, bool deleteOnRelease, IStream** stream);
// The block under a stream made by CreateStreamOnHGlobal (it changes when the
// stream grows); E_INVALIDARG and null for anything else.
HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* block);

}  // namespace QOR::Platform
