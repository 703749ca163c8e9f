/*
 * Moves a PCX header between its 128 raw bytes and a CPcxHeader. Both functions use the same byte
 * offsets, so a change to one needs the same change in the other. Neither checks a value; whoever
 * calls them has to judge the fields.
 */
#include "codecs/pcx_format.h"

#include <cstring>

#include "codecs/byte_order.h"

namespace QOR {

void ParsePcxHeader(const unsigned char* p, CPcxHeader* h) {
    h->manufacturer = p[0];
    h->version = p[1];
    h->encoding = p[2];
    h->bitsPerPixel = p[3];
    h->xMin = GetLittleEndian16(p + 4);
    h->yMin = GetLittleEndian16(p + 6);
    h->xMax = GetLittleEndian16(p + 8);
    h->yMax = GetLittleEndian16(p + 10);
    h->dpiX = GetLittleEndian16(p + 12);
    h->dpiY = GetLittleEndian16(p + 14);
    memcpy(h->colorMap, p + 16, sizeof h->colorMap);
    // The colour map fills bytes 16 to 63 and byte 64 is passed over, so the plane count sits at
    // 65.
    h->planes = p[65];
    h->bytesPerLine = GetLittleEndian16(p + 66);
    h->paletteInfo = GetLittleEndian16(p + 68);
}

void MakePcxHeader(const CPcxHeader& h, unsigned char* out) {
    // Clears byte 64 and bytes 70 to 127, which no field below sets.
    memset(out, 0, kPcxHeaderSize);
    out[0] = static_cast<unsigned char>(h.manufacturer);
    out[1] = static_cast<unsigned char>(h.version);
    out[2] = static_cast<unsigned char>(h.encoding);
    out[3] = static_cast<unsigned char>(h.bitsPerPixel);
    PutLittleEndian16(out + 4, static_cast<uint32_t>(h.xMin));
    PutLittleEndian16(out + 6, static_cast<uint32_t>(h.yMin));
    PutLittleEndian16(out + 8, static_cast<uint32_t>(h.xMax));
    PutLittleEndian16(out + 10, static_cast<uint32_t>(h.yMax));
    PutLittleEndian16(out + 12, static_cast<uint32_t>(h.dpiX));
    PutLittleEndian16(out + 14, static_cast<uint32_t>(h.dpiY));
    memcpy(out + 16, h.colorMap, sizeof h.colorMap);
    out[65] = static_cast<unsigned char>(h.planes);
    PutLittleEndian16(out + 66, static_cast<uint32_t>(h.bytesPerLine));
    PutLittleEndian16(out + 68, static_cast<uint32_t>(h.paletteInfo));
}

}  // namespace QOR
