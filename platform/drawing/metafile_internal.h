#pragma once
// The metafile objects and record layouts, shared by the metafile sources and the
// recording hooks of the drawing layer.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/drawing/metafile.h"

namespace QOR::Platform {

// Enhanced metafile record types.
enum : uint32_t {
    EMR_HEADER = 1, EMR_POLYBEZIER = 2, EMR_POLYGON = 3, EMR_POLYLINE = 4, EMR_POLYBEZIERTO = 5,
    EMR_POLYLINETO = 6, EMR_POLYPOLYLINE = 7, EMR_POLYPOLYGON = 8, EMR_SETWINDOWEXTEX = 9,
    EMR_SETWINDOWORGEX = 10, EMR_SETVIEWPORTEXTEX = 11, EMR_SETVIEWPORTORGEX = 12, EMR_EOF = 14,
    EMR_SETPIXELV = 15, EMR_SETMAPMODE = 17, EMR_SETBKMODE = 18, EMR_SETPOLYFILLMODE = 19, EMR_SETROP2 = 20,
    EMR_SETSTRETCHBLTMODE = 21, EMR_SETTEXTALIGN = 22, EMR_SETTEXTCOLOR = 24, EMR_SETBKCOLOR = 25,
    EMR_OFFSETCLIPRGN = 26, EMR_MOVETOEX = 27, EMR_EXCLUDECLIPRECT = 29, EMR_INTERSECTCLIPRECT = 30, EMR_SCALEVIEWPORTEXTEX = 31,
    EMR_SCALEWINDOWEXTEX = 32, EMR_SAVEDC = 33, EMR_RESTOREDC = 34, EMR_SETWORLDTRANSFORM = 35,
    EMR_MODIFYWORLDTRANSFORM = 36, EMR_SELECTOBJECT = 37, EMR_CREATEPEN = 38, EMR_CREATEBRUSHINDIRECT = 39,
    EMR_DELETEOBJECT = 40, EMR_ELLIPSE = 42, EMR_RECTANGLE = 43, EMR_ROUNDRECT = 44, EMR_ARC = 45,
    EMR_CHORD = 46, EMR_PIE = 47, EMR_CREATEPALETTE = 49, EMR_LINETO = 54, EMR_ARCTO = 55,
    EMR_SETARCDIRECTION = 57, EMR_BEGINPATH = 59, EMR_ENDPATH = 60, EMR_CLOSEFIGURE = 61, EMR_FILLPATH = 62,
    EMR_STROKEANDFILLPATH = 63, EMR_STROKEPATH = 64, EMR_ABORTPATH = 68, EMR_GDICOMMENT = 70,
    EMR_EXTSELECTCLIPRGN = 75, EMR_BITBLT = 76, EMR_STRETCHBLT = 77, EMR_SETDIBITSTODEVICE = 80,
    EMR_STRETCHDIBITS = 81, EMR_EXTCREATEFONTINDIRECTW = 82, EMR_EXTTEXTOUTA = 83, EMR_EXTTEXTOUTW = 84,
    EMR_POLYBEZIER16 = 85, EMR_POLYGON16 = 86, EMR_POLYLINE16 = 87, EMR_POLYBEZIERTO16 = 88,
    EMR_POLYLINETO16 = 89, EMR_POLYPOLYLINE16 = 90, EMR_POLYPOLYGON16 = 91, EMR_CREATEMONOBRUSH = 93,
    EMR_CREATEDIBPATTERNBRUSHPT = 94, EMR_EXTCREATEPEN = 95, EMR_ALPHABLEND = 114,
};

// Windows metafile record functions.
enum : uint16_t {
    META_EOF = 0x0000, META_SAVEDC = 0x001E, META_REALIZEPALETTE = 0x0035, META_CREATEPALETTE = 0x00F7,
    META_SETBKMODE = 0x0102, META_SETMAPMODE = 0x0103, META_SETROP2 = 0x0104, META_SETPOLYFILLMODE = 0x0106,
    META_SETSTRETCHBLTMODE = 0x0107, META_RESTOREDC = 0x0127, META_SELECTOBJECT = 0x012D,
    META_SETTEXTALIGN = 0x012E, META_DIBCREATEPATTERNBRUSH = 0x0142, META_DELETEOBJECT = 0x01F0,
    META_CREATEPATTERNBRUSH = 0x01F9, META_SETBKCOLOR = 0x0201, META_SETTEXTCOLOR = 0x0209,
    META_SETWINDOWORG = 0x020B, META_SETWINDOWEXT = 0x020C, META_SETVIEWPORTORG = 0x020D,
    META_SETVIEWPORTEXT = 0x020E, META_OFFSETWINDOWORG = 0x020F, META_OFFSETVIEWPORTORG = 0x0211,
    META_OFFSETCLIPRGN = 0x0220,
    META_LINETO = 0x0213, META_MOVETO = 0x0214, META_CREATEPENINDIRECT = 0x02FA,
    META_CREATEFONTINDIRECT = 0x02FB, META_CREATEBRUSHINDIRECT = 0x02FC, META_POLYGON = 0x0324,
    META_POLYLINE = 0x0325, META_SCALEWINDOWEXT = 0x0410, META_SCALEVIEWPORTEXT = 0x0412,
    META_EXCLUDECLIPRECT = 0x0415, META_INTERSECTCLIPRECT = 0x0416, META_ELLIPSE = 0x0418,
    META_RECTANGLE = 0x041B, META_SETPIXEL = 0x041F, META_TEXTOUT = 0x0521, META_POLYPOLYGON = 0x0538,
    META_ROUNDRECT = 0x061C, META_ESCAPE = 0x0626, META_CREATEREGION = 0x06FF, META_ARC = 0x0817,
    META_PIE = 0x081A, META_CHORD = 0x0830, META_BITBLT = 0x0922, META_DIBBITBLT = 0x0940,
    META_EXTTEXTOUT = 0x0A32, META_STRETCHBLT = 0x0B23, META_DIBSTRETCHBLT = 0x0B41,
    META_SETDIBTODEV = 0x0D33, META_STRETCHDIB = 0x0F43,
};

constexpr uint32_t ENHMETA_STOCK_OBJECT = 0x80000000;

// One record: its type and its whole bytes, head (type and size) included.
struct EmfRecord {
    uint32_t type = 0;
    std::vector<uint8_t> bytes;
};

// Both metafile objects are known while they live (IsEnhMetaFile, IsWinMetaFile).
struct EnhMetaFileObject {
    EnhMetaFileObject();
    EnhMetaFileObject(const EnhMetaFileObject& other);
    EnhMetaFileObject& operator=(const EnhMetaFileObject&) = delete;
    ~EnhMetaFileObject();
    std::vector<EmfRecord> records;  // records[0] is the header, the last one EMR_EOF
    ENHMETAHEADER Header() const;
    std::vector<uint8_t> Serialize() const;
};

struct WinMetaFileObject {
    WinMetaFileObject();
    WinMetaFileObject(const WinMetaFileObject&) = delete;
    WinMetaFileObject& operator=(const WinMetaFileObject&) = delete;
    ~WinMetaFileObject();
    std::vector<uint8_t> bytes;  // the 18-byte header and the records
};

// Little-endian reads at any alignment; callers check the bounds first.
inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline int16_t GetS16(const uint8_t* p) { return static_cast<int16_t>(Get16(p)); }
inline uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t GetS32(const uint8_t* p) { return static_cast<int32_t>(Get32(p)); }
inline float GetFloat(const uint8_t* p) {
    uint32_t v = Get32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// Builds one record's bytes; Finish pads to 4 bytes and writes the size.
class RecordBuilder {
public:
    explicit RecordBuilder(uint32_t type) { Put32(type); Put32(0); }
    void Put16(uint32_t v) { bytes_.push_back(static_cast<uint8_t>(v)); bytes_.push_back(static_cast<uint8_t>(v >> 8)); }
    void Put32(uint32_t v) { Put16(v); Put16(v >> 16); }
    void PutS32(int32_t v) { Put32(static_cast<uint32_t>(v)); }
    void PutFloat(float f) { uint32_t v; std::memcpy(&v, &f, 4); Put32(v); }
    void PutRect(const RECT& r) { PutS32(r.left); PutS32(r.top); PutS32(r.right); PutS32(r.bottom); }
    void PutBytes(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + size);
    }
    size_t Size() const { return bytes_.size(); }
    void Patch32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    EmfRecord Finish() {
        while (bytes_.size() % 4 != 0) bytes_.push_back(0);
        Patch32(4, static_cast<uint32_t>(bytes_.size()));
        return EmfRecord{Get32(bytes_.data()), std::move(bytes_)};
    }

private:
    std::vector<uint8_t> bytes_;
};

// Splits enhanced metafile bytes into records, checking the header. Records are
// taken up to EMR_EOF or the first record that does not fit; null when the
// header is not an enhanced metafile header.
HENHMETAFILE ParseEnhMetaFile(const uint8_t* data, size_t size);
// Builds the metafile from its body records (no header, no end record): the
// header gets frame, bounds, reference device and the handle count.
HENHMETAFILE AssembleEnhMetaFile(std::vector<EmfRecord> body, const RECT& bounds, const RECT& frame,
                                 SIZEL devicePixels, SIZEL deviceMillimetres, unsigned handles,
                                 const std::u16string& description);

// Bytes of a packed DIB: the header with its colour table, and the pixel rows.
// False when the header is not one the layer reads or the sizes do not add up.
bool DibSizes(const uint8_t* header, size_t available, unsigned usage, size_t* headerSize, size_t* bitsSize);

// ---- Recording hooks of the drawing calls (metafile_record.cpp) ----
struct MetafileRecorder;
bool IsRecording(HDC dc);
void RecordSimple(HDC dc, uint32_t type, std::initializer_list<int32_t> values);
void RecordSelect(HDC dc, HGDIOBJ object);
void RecordRestore(HDC dc, int level);
void RecordPoints(HDC dc, uint32_t type, const POINT* points, int count);
void RecordPolyPolygon(HDC dc, const POINT* points, const int* counts, int polygons);
void RecordBox(HDC dc, uint32_t type, std::initializer_list<int32_t> values);
void RecordFillRect(HDC dc, const RECT* rect, HBRUSH brush);
void RecordDib(HDC dc, uint32_t type, int x, int y, int width, int height, int xs, int ys, int sw, int sh,
               unsigned startScan, unsigned scanLines, const void* bits, const BITMAPINFO* info, unsigned usage,
               DWORD rop);
void RecordBlit(HDC dc, int x, int y, int width, int height, HDC source, int xs, int ys, int sw, int sh, DWORD rop);
// blend: the BLENDFUNCTION's four bytes, BlendOp lowest. False without a readable source.
bool RecordAlphaBlend(HDC dc, int x, int y, int width, int height, HDC source, int xs, int ys, int sw, int sh,
                      uint32_t blend);
void RecordText(HDC dc, int x, int y, const char* text, int length);
int MetafileDeviceCaps(HDC dc, int index);
void DestroyRecorder(HDC dc);

}  // namespace QOR::Platform
