#pragma once
// The interface of an import/export filter library, as the image binds it: the
// names and signatures of its exports (plain C functions), looked up by name.
// Our own filter libraries (runtime/) include this header and nothing else of the
// image's: they meet it only through these exports.
//
// An error buffer is kFilterErrorBufferSize bytes, emptied before every call; a
// library that answers 0 writes its reason there. Pixels travel in global memory
// blocks (platform/global_memory.h) in this library's layouts: rows top-down
// without padding; 1 bit (leftmost pixel in the top bit, palette), 8 bits
// (palette), 16, 24 (red, green, blue), 32 (red, green, blue, alpha), 48 (16-bit
// red, green, blue, low byte first). Palettes are entries of 4 bytes: blue, green,
// red, 0.

#include "image/codec_table.h"
#include "platform/global_memory.h"

namespace QOR {

class CImgSettingsRecord;
class CNameVariantPairs;
class IProgressNotification;

// Option bits a filter library's GetOptions answers.
constexpr int kFilterOptionPackedDib = 0x01;
constexpr int kFilterOptionJpegSettings = 0x02;
constexpr int kFilterOptionJpeg2000Settings = 0x04;
constexpr int kFilterOptionExrSettings = 0x08;
constexpr int kFilterOptionMagickSettings = 0x10;
constexpr int kFilterOptionJpeg2000Settings2 = 0x20;
constexpr int kFilterOptionJbig2Settings = 0x40;

// Size of the error buffer and of the extension list buffer.
constexpr int kFilterErrorBufferSize = 1024;

namespace FilterExport {

using Platform::HGLOBAL;

// buffer (1024 bytes): the extensions, separated by ';'.
using GetSupportedFileExtensions = int (*)(char* buffer);
// Non-zero when the library can load the file or block. A library without formats
// of its own (the Magick option) may name the format it recognised in the error
// buffer when it answers non-zero (a name of the registry's extensions: PNG, SGI).
using IsFileFormatFromFile = int (*)(const char* fileName, char* errorBuffer);
using IsFileFormatFromMem = int (*)(const void* data, int size, char* errorBuffer);
// Never called; a library must export them.
using GetFileInfoFromFile = int (*)(const char* fileName, CImgFileInfo* info, char* errorBuffer);
using GetFileInfoFromMem = int (*)(const void* data, int size, CImgFileInfo* info, char* errorBuffer);
// On success *pixels (a block of *pixelBytes bytes) holds raw rows of info's size
// and depth, or a packed DIB when *isPackedDib is 1; *palette (may stay null)
// holds *paletteBytes bytes of entries. The image takes over the blocks.
using LoadPictureFromFile = int (*)(const char* fileName, HGLOBAL* pixels, int* pixelBytes, int* isPackedDib,
                                    HGLOBAL* palette, int* paletteBytes, CImgFileInfo* info, char* errorBuffer);
using LoadPictureFromMem = int (*)(const void* data, int size, HGLOBAL* pixels, int* pixelBytes, int* isPackedDib,
                                   HGLOBAL* palette, int* paletteBytes, CImgFileInfo* info, char* errorBuffer);
// pixels: the image's rows (pixelBytes bytes), or the handle of a packed DIB
// (pixelBytes 0, isPackedDib 1) for a library with option 0x01. The blocks stay
// the image's.
using SavePictureToFile = int (*)(const char* fileName, void* pixels, int pixelBytes, int isPackedDib,
                                  HGLOBAL palette, int paletteBytes, const CImgFileInfo* info, int* bytesWritten,
                                  char* errorBuffer);
// Writes at most bufferSize bytes into buffer.
using SavePictureToMem = int (*)(void* buffer, int bufferSize, void* pixels, int pixelBytes, int isPackedDib,
                                 HGLOBAL palette, int paletteBytes, const CImgFileInfo* info, int* bytesWritten,
                                 char* errorBuffer);
using GetOptions = int (*)();
using JPEGSettings = int (*)(int quality, int progressive, int grayscale);
using JPEG2000Settings = int (*)(const char* text, int i1, int i2, int i3, int i4, int i5, int i6, int i7, int i8,
                                 int i9, double d1, double d2, int last, CImgSettingsRecord* record);
using JPEG2000Settings2 = int (*)(int hdrEnabled);
using JBIG2Settings = int (*)(const char* text, int i1, int i2, int i3, int i4, int i5, int i6, int i7, int i8);
using EXRSettings = int (*)(double d1, double d2, int last);
using MagickSettings = int (*)(int i1, int i2, int i3, int i4, int i5, int zero);
using FastThumbLoading = int (*)(int enabled, int width, int height);
// Optional: the ICC profile (size bytes; null and 0: none) the next save writes
// beside the pixels; the library copies it. 1 when the library writes it with the
// picture's colour model (grey for one component, RGB for three), 0 when it has no
// place for it. A library without this export writes no profile.
using SetSaveProfile = int (*)(const void* profile, int size);
// Optional: after a successful save, why it left out the profile SetSaveProfile
// gave (the file it wrote has no place for one), a text the library keeps until
// its next call; null or "" when it wrote the profile or was given none.
using GetSaveProfileLeftOut = const char* (*)();
// Optional: the ICC profile of the file the last successful load read, for the
// samples as the library hands them back: *profile points at its bytes (the
// library keeps them until its next load or its unloading) and their count is
// answered, never more than the file holds; 0 and null for none. A library
// without this export gives no profile.
using GetLoadedProfile = int (*)(const void** profile);
// Properties the library keeps alive until its next call or its unloading.
using GetImageProperties = CNameVariantPairs* (*)();
using SetNotification = int (*)(IProgressNotification* sink);

}  // namespace FilterExport

}  // namespace QOR
