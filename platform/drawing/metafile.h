#pragma once
// Metafiles of the drawing layer: enhanced metafiles (EMF) and Windows metafiles
// (WMF), held as their records and written in their file formats.
//
// An enhanced metafile is a list of records, the header first and the end record
// last; it is read from a file or from bytes, made by drawing on a metafile DC
// (CreateEnhMetaFileA .. CloseEnhMetaFile), written out with GetEnhMetaFileBits
// and replayed onto any DC of the layer with PlayEnhMetaFile. A Windows metafile
// is the older 16-bit record list; SetWinMetaFileBits turns one into an enhanced
// metafile, the only way it is played. Files with the 22-byte placeable header in
// front of the Windows metafile are read and written with the helpers at the end.
//
// Every reader walks the records by their sizes and stops at the first record
// that is shorter than its head or reaches past the data; records of types the
// player does not know, and known records whose parameters do not fit their
// size, are skipped. The player bounds what one record may cost: coordinates
// are clamped far outside any surface, object tables and saved states are
// capped; and what a whole playback may paint (PlayEnhMetaFile). Failures
// answer 0 or null; nothing throws.

#include <cstdint>
#include <vector>

#include "platform/drawing/gdi.h"

namespace QOR::Platform {

struct EnhMetaFileObject;
struct WinMetaFileObject;
using HENHMETAFILE = EnhMetaFileObject*;
using HMETAFILE = WinMetaFileObject*;

struct SIZEL {
    int32_t cx = 0;
    int32_t cy = 0;
};

// The header record of an enhanced metafile as it is stored (108 bytes with the
// last extension).
struct ENHMETAHEADER {
    uint32_t iType = 0;
    uint32_t nSize = 0;
    RECT rclBounds;       // inclusive, device pixels of the reference device
    RECT rclFrame;        // inclusive, 0.01 mm
    uint32_t dSignature = 0;
    uint32_t nVersion = 0;
    uint32_t nBytes = 0;
    uint32_t nRecords = 0;
    uint16_t nHandles = 0;
    uint16_t sReserved = 0;
    uint32_t nDescription = 0;
    uint32_t offDescription = 0;
    uint32_t nPalEntries = 0;
    SIZEL szlDevice;       // reference device, pixels
    SIZEL szlMillimeters;  // reference device, millimetres
    uint32_t cbPixelFormat = 0;
    uint32_t offPixelFormat = 0;
    uint32_t bOpenGL = 0;
    SIZEL szlMicrometers;
};
static_assert(sizeof(ENHMETAHEADER) == 108);

constexpr uint32_t ENHMETA_SIGNATURE = 0x464D4520;  // " EMF"
// What GetDeviceCaps answers for TECHNOLOGY on a metafile DC.
constexpr int DT_METAFILE = 5;

struct METAFILEPICT {
    int32_t mm = 0;
    int32_t xExt = 0;
    int32_t yExt = 0;
    void* hMF = nullptr;
};

// ---- Enhanced metafiles ----
// Reads the file; null when it cannot be read or is no enhanced metafile.
HENHMETAFILE GetEnhMetaFileA(const char* fileName);
// An enhanced metafile from its file bytes; null when they are not one.
HENHMETAFILE SetEnhMetaFileBits(unsigned size, const uint8_t* data);
// With data null answers the file size; otherwise copies up to size bytes and
// answers the count copied (0 when size is too small).
unsigned GetEnhMetaFileBits(HENHMETAFILE metafile, unsigned size, uint8_t* data);
// Copies up to size bytes of the header record into header (at least 88 bytes);
// answers the count copied, or with header null the header record's size.
unsigned GetEnhMetaFileHeader(HENHMETAFILE metafile, unsigned size, ENHMETAHEADER* header);
// A copy of the metafile; with a file name the copy is also written to that file
// as an enhanced metafile (replacing it). Null for a null metafile or when the
// file cannot be written whole (then no file is left).
HENHMETAFILE CopyEnhMetaFileA(HENHMETAFILE metafile, const char* fileName);
bool DeleteEnhMetaFile(HENHMETAFILE metafile);
// Plays the records onto dc, the picture frame mapped onto rect (logical units of
// dc). The DC's attributes are saved before and restored after. A playback lays
// down at most 32 times the area of dc's surface (32 times 2^20 pixels on a
// smaller one), each drawing counted by its bounds cut to the surface and the
// clipping (a one-pixel line by its length, a glyph by its box, a clip path by
// the rows its edges cross); the drawing that would go past it and the records
// after it are left out, what was drawn stays. A clip path whose region cannot
// be made (see CreatePolyPolygonRgn) ends the playback the same way.
bool PlayEnhMetaFile(HDC dc, HENHMETAFILE metafile, const RECT* rect);
// Our own: PlayEnhMetaFile that also says (in *cutShort, which may be null)
// whether the playback ended before the last record.
bool PlayEnhMetaFileEx(HDC dc, HENHMETAFILE metafile, const RECT* rect, bool* cutShort);

// A metafile DC that records what is drawn on it. reference (the screen when
// null) gives the resolution; frame (0.01 mm, inclusive) may be null, when the
// frame becomes the bounds of what was drawn. A file name makes CloseEnhMetaFile
// write the file as well. Drawing calls on the DC answer success and draw
// nothing; attribute calls also keep the DC's attributes.
HDC CreateEnhMetaFileA(HDC reference, const char* fileName, const RECT* frame, const char* description);
// Ends the recording and frees the DC; null when dc is not a metafile DC or the
// file could not be written.
HENHMETAFILE CloseEnhMetaFile(HDC dc);
// Our own: true for a DC made by CreateEnhMetaFileA and not yet closed.
bool IsMetafileDC(HDC dc);

// ---- Windows metafiles ----
// Our own: true while the handle is a metafile of this layer not yet deleted.
bool IsEnhMetaFile(HENHMETAFILE metafile);
bool IsWinMetaFile(HMETAFILE metafile);
// Reads a Windows metafile file (no placeable header); null otherwise.
HMETAFILE GetMetaFileA(const char* fileName);
HMETAFILE SetMetaFileBitsEx(unsigned size, const uint8_t* data);
unsigned GetMetaFileBitsEx(HMETAFILE metafile, unsigned size, uint8_t* data);
bool DeleteMetaFile(HMETAFILE metafile);

// An enhanced metafile from Windows metafile bytes. With picture in
// MM_ISOTROPIC or MM_ANISOTROPIC and positive extents, the frame is those
// extents (0.01 mm); otherwise the frame is what the Windows metafile's window
// covers, at the reference DC's resolution (the screen when reference is null).
HENHMETAFILE SetWinMetaFileBits(unsigned size, const uint8_t* data, HDC reference, const METAFILEPICT* picture);

// ---- Placeable headers ----
constexpr uint32_t PLACEABLE_METAFILE_KEY = 0x9AC6CDD7;
struct PlaceableMetaHeader {
    int16_t left = 0, top = 0, right = 0, bottom = 0;
    uint16_t unitsPerInch = 0;
};
// True when data starts with a placeable header (22 bytes); fills header.
bool ReadPlaceableHeader(const uint8_t* data, size_t size, PlaceableMetaHeader* header);
// The 22-byte header with its checksum, to put in front of Windows metafile bytes.
std::vector<uint8_t> MakePlaceableHeader(const PlaceableMetaHeader& header);

}  // namespace QOR::Platform

namespace QOR::Platform {

// Our own: Windows metafile bytes (no placeable header) drawing what an enhanced
// metafile draws, for readers of the older format. The records' logical
// coordinates are carried over as they are (cut to 16 bits) with window as the
// window's origin and extent; the enhanced metafile's own mapping-mode, viewport
// and world-transform records are left out, so it suits metafiles whose logical
// units are their reference pixels (what the image encoder writes). Records
// without a Windows equivalent are left out. Empty for a null metafile.
std::vector<uint8_t> WriteWinMetaFile(HENHMETAFILE metafile, const RECT& window);

}  // namespace QOR::Platform
