#pragma once
// Small pieces our filter libraries share: the error buffer, the blocks they hand
// back, files read whole. Header only: a filter library links none of our static
// libraries; the global memory functions it calls are those of the program that
// loads it, handed to it when it is loaded (platform/runtime_host.h), so the
// blocks it makes are the program's.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image/filter_library.h"
#include "platform/file_replacement.h"

#define TINDRAVEL_FILTER_EXPORT extern "C" __attribute__((visibility("default")))

namespace QOR::FilterSupport {

// Writes a message into the caller's error buffer (always ended) and answers 0.
inline int Fail(char* errorBuffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
inline int Fail(char* errorBuffer, const char* format, ...) {
    if (errorBuffer == nullptr) return 0;
    va_list args;
    va_start(args, format);
    vsnprintf(errorBuffer, kFilterErrorBufferSize, format, args);
    va_end(args);
    errorBuffer[kFilterErrorBufferSize - 1] = '\0';
    return 0;
}

// Copies text into a buffer of kFilterErrorBufferSize bytes.
inline void CopyText(char* buffer, const char* text) {
    snprintf(buffer, kFilterErrorBufferSize, "%s", text);
}

// Reads a whole file; false when it cannot be read or holds more than maxBytes.
inline bool ReadWholeFile(const char* fileName, std::vector<unsigned char>& out, size_t maxBytes = 0x7FFFFFFF) {
    out.clear();
    if (fileName == nullptr) return false;
    FILE* file = fopen(fileName, "rb");
    if (file == nullptr) return false;
    bool ok = true;
    unsigned char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
        if (out.size() + got > maxBytes) {
            ok = false;
            break;
        }
        out.insert(out.end(), chunk, chunk + got);
    }
    if (ferror(file)) ok = false;
    fclose(file);
    return ok;
}

// Writes bytes as the file fileName, which keeps its old bytes when that fails;
// false on any failure.
inline bool WriteWholeFile(const char* fileName, const std::vector<unsigned char>& bytes) {
    return Platform::WriteReplacingFile(fileName, {{bytes.data(), bytes.size()}});
}

// A new fixed global block holding bytes; null when memory runs out.
inline Platform::HGLOBAL NewBlock(const void* bytes, size_t size) {
    Platform::HGLOBAL block = Platform::GlobalAlloc(Platform::GMEM_FIXED, size);
    if (block != nullptr && size > 0) std::memcpy(block, bytes, size);
    return block;
}

// Bytes per row of a layout (1, 8, 16, 24, 32, 48); 0 for others.
inline uint64_t RowBytes(int bits, uint64_t width) {
    switch (bits) {
        case 1: return (width + 7) / 8;
        case 8: return width;
        case 16: return 2 * width;
        case 24: return 3 * width;
        case 32: return 4 * width;
        case 48: return 6 * width;
        default: return 0;
    }
}

// Whether the picture a caller hands to a save is one of the layouts above and
// its block holds every row.
inline bool SavedPictureIsSound(const void* pixels, int pixelBytes, const CImgFileInfo* info) {
    if (pixels == nullptr || info == nullptr || info->width <= 0 || info->height <= 0) return false;
    uint64_t row = RowBytes(info->bitsPerPixel, static_cast<uint64_t>(info->width));
    return row != 0 && pixelBytes > 0 && row * static_cast<uint64_t>(info->height) <= static_cast<uint64_t>(pixelBytes);
}

// Hands bytes to a save's target: the file, or the caller's block (bufferSize
// bytes at most). *bytesWritten is set on success.
inline int DeliverSaved(const std::vector<unsigned char>& bytes, const char* fileName, void* buffer, int bufferSize,
                        int* bytesWritten, char* errorBuffer) {
    if (fileName != nullptr) {
        if (!WriteWholeFile(fileName, bytes)) return Fail(errorBuffer, "Can't write file '%s'!", fileName);
    } else {
        if (buffer == nullptr || bufferSize < 0 || bytes.size() > static_cast<size_t>(bufferSize)) {
            return Fail(errorBuffer, "The buffer of %d bytes is too small for %zu bytes!", bufferSize, bytes.size());
        }
        if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
    }
    if (bytesWritten != nullptr) *bytesWritten = static_cast<int>(bytes.size());
    return 1;
}

}  // namespace QOR::FilterSupport
