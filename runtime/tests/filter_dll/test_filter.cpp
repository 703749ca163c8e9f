// A filter library for the image's tests, built in several variants:
//   TEST_FILTER_NO_MEM_DETECTION  lacks IsFileFormatFromMem;
//   TEST_FILTER_JBIG2_OPTION      sets the JBIG2 option without its export;
//   otherwise a complete library whose answers the test chooses with
//   TestFilterSetMode, to play a careless library: no pixels, a depth the image
//   refuses, a palette size beyond its block, an error text without an end, no
//   resolution, a packed DIB, a loaded profile larger than the file or within it.
// Blocks come from the program's global memory functions, as a real library's do.

#include <cstring>

#include "image/filter_library.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

using namespace QOR;

namespace {

int g_Mode = 0;
int g_LoadCalls = 0;

enum Mode {
    kNormal = 0,
    kNoPixels = 1,
    kRefusedDepth = 2,
    kPaletteOverstated = 3,
    kUnendedError = 4,
    kNoResolution = 5,
    kPackedDib = 6,
    kProfileOverstated = 7,
    kProfileWithinFile = 8,
};

// The profile GetLoadedProfile hands back: four bytes, too few to name a colour space.
const unsigned char kProfile[4] = {'a', 'b', 'c', 'd'};

Platform::HGLOBAL Block(size_t size, unsigned char fill) {
    Platform::HGLOBAL block = Platform::GlobalAlloc(Platform::GMEM_FIXED, size);
    if (block != nullptr) std::memset(block, fill, size);
    return block;
}

int Load(Platform::HGLOBAL* pixels, int* pixelBytes, int* isPackedDib, Platform::HGLOBAL* palette, int* paletteBytes,
         CImgFileInfo* info, char* errorBuffer) {
    ++g_LoadCalls;
    info->width = 2;
    info->height = 2;
    info->bitsPerPixel = 24;
    info->dpiX = 150;
    info->dpiY = 150;
    *isPackedDib = 0;
    switch (g_Mode) {
        case kNoPixels:
            *pixels = nullptr;
            *pixelBytes = 0;
            return 1;
        case kRefusedDepth:
            // A 9-bit code and a palette: the image refuses the depth; both
            // blocks must still be freed.
            info->bitsPerPixel = 9;
            *pixels = Block(4, 7);
            *pixelBytes = 4;
            *palette = Block(1024, 0);
            *paletteBytes = 1024;
            return 1;
        case kPaletteOverstated: {
            // An 8-bit picture whose palette claims 1024 bytes in an 8-byte block.
            info->bitsPerPixel = 8;
            *pixels = Block(4, 1);
            *pixelBytes = 4;
            unsigned char entries[8] = {10, 20, 30, 0, 40, 50, 60, 0};
            *palette = Block(sizeof entries, 0);
            std::memcpy(*palette, entries, sizeof entries);
            *paletteBytes = 1024;
            return 1;
        }
        case kUnendedError:
            std::memset(errorBuffer, 'x', kFilterErrorBufferSize);
            return 0;
        case kNoResolution:
            info->dpiX = 0;
            info->dpiY = 0;
            break;
        case kPackedDib: {
            // A 2 x 2 24-bit bottom-up DIB: rows of 6 bytes padded to 8.
            unsigned char dib[40 + 16] = {};
            dib[0] = 40;
            dib[4] = 2;
            dib[8] = 2;
            dib[12] = 1;
            dib[14] = 24;
            const unsigned char rows[16] = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
            std::memcpy(dib + 40, rows, sizeof rows);
            *pixels = Block(sizeof dib, 0);
            std::memcpy(*pixels, dib, sizeof dib);
            *pixelBytes = sizeof dib;
            *isPackedDib = 1;
            return 1;
        }
        default:
            break;
    }
    *pixels = Block(12, 0);
    unsigned char* bytes = static_cast<unsigned char*>(*pixels);
    for (int i = 0; i < 12; ++i) bytes[i] = static_cast<unsigned char>(i * 20);
    *pixelBytes = 12;
    return 1;
}

}  // namespace

EXPORT void TestFilterSetMode(int mode) { g_Mode = mode; }
// Its four bytes, claimed as 4096 (more than the test's file) or as they are.
EXPORT int GetLoadedProfile(const void** profile) {
    *profile = g_Mode == kProfileOverstated || g_Mode == kProfileWithinFile ? kProfile : nullptr;
    return g_Mode == kProfileOverstated ? 4096 : g_Mode == kProfileWithinFile ? 4 : 0;
}
EXPORT int TestFilterLoadCalls() { return g_LoadCalls; }

EXPORT int GetSupportedFileExtensions(char* buffer) {
    std::strcpy(buffer, "tst;Tsx");
    return 1;
}
EXPORT int IsFileFormatFromFile(const char*, char* errorBuffer) {
    std::strcpy(errorBuffer, "no");
    return 0;
}
#ifndef TEST_FILTER_NO_MEM_DETECTION
EXPORT int IsFileFormatFromMem(const void*, int, char* errorBuffer) {
    std::strcpy(errorBuffer, "no");
    return 0;
}
#endif
EXPORT int GetFileInfoFromFile(const char*, CImgFileInfo*, char*) { return 0; }
EXPORT int GetFileInfoFromMem(const void*, int, CImgFileInfo*, char*) { return 0; }
EXPORT int LoadPictureFromFile(const char*, Platform::HGLOBAL* pixels, int* pixelBytes, int* isPackedDib,
                               Platform::HGLOBAL* palette, int* paletteBytes, CImgFileInfo* info, char* errorBuffer) {
    return Load(pixels, pixelBytes, isPackedDib, palette, paletteBytes, info, errorBuffer);
}
EXPORT int LoadPictureFromMem(const void*, int, Platform::HGLOBAL* pixels, int* pixelBytes, int* isPackedDib,
                              Platform::HGLOBAL* palette, int* paletteBytes, CImgFileInfo* info, char* errorBuffer) {
    return Load(pixels, pixelBytes, isPackedDib, palette, paletteBytes, info, errorBuffer);
}
EXPORT int SavePictureToFile(const char*, void*, int, int, Platform::HGLOBAL, int, const CImgFileInfo*, int*,
                             char* errorBuffer) {
    std::memset(errorBuffer, 's', kFilterErrorBufferSize);
    return 0;
}
EXPORT int SavePictureToMem(void*, int, void*, int, int, Platform::HGLOBAL, int, const CImgFileInfo*, int*,
                            char* errorBuffer) {
    std::memset(errorBuffer, 's', kFilterErrorBufferSize);
    return 0;
}
#ifdef TEST_FILTER_JBIG2_OPTION
EXPORT int GetOptions() { return kFilterOptionJbig2Settings; }
#else
EXPORT int GetOptions() { return 0; }
#endif
