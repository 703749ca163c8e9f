/*
 * Writes an image as a portable map, as raw lines or as decimal text. EncodeImage picks the form
 * by kind, checks the depth before any output and writes the header, then sends binary rows itself
 * or leaves the text to WriteTextSamples or WriteTextBits. Output is strictly sequential, and the
 * target's size is read once everything has been written.
 */
#include "codecs/pnm_encoder.h"

#include <cstdio>
#include <string>
#include <vector>

#include "codecs/srgb_conversion.h"

namespace QOR {

namespace {

void WriteText(CDataSource& target, const std::string& text) {
    if (!text.empty()) target.WriteChecked(text.data(), static_cast<int>(text.size()));
}

// Whether the image's bit 1 is the darker colour (black in a bit map).
bool OneIsBlack(const CQORImg& image) { return image.GetPalette().IsMinIsWhite() != 0; }

}  // namespace

void CPortableMapEncoder::EncodeImage(CDataSource& target, int* written) {
    CQORImg* image = GetImage();
    static const struct {
        int depth;
        const char* error;
        const char* text;
        const char* binary;
        const char* name;
    } kForms[] = {
        {24, "PPM export requires 24bpp RGB image!", "P3", "P6", "PPM"},
        {8, "PGM export requires 8bpp grayscale image!", "P2", "P5", "PGM"},
        {1, "PBM export requires 1bpp black&white image!", "P1", "P4", "PBM"},
    };
    // The kind is used as an index, so the table rows must stay in the order of the Kind enum.
    const auto& form = kForms[kind_];
    if (image->GetBitsPerPixel() != form.depth) ThrowEncoderError(kCodecErrorFormat, form.error);
    const bool binary = image->GetPnmBinary() != 0;
    char header[64];
    // A bit map has no maximum value line. The buffer has ample room: two numbers of at most 11
    // characters, the magic, 255 and the line ends.
    snprintf(header, sizeof header, kind_ == kBitMap ? "%s\n%d %d\n" : "%s\n%d %d\n255\n",
             binary ? form.binary : form.text, image->GetWidth(), image->GetHeight());
    WriteText(target, header);

    const int height = image->GetHeight();
    const int rowBytes = image->GetWidthBytes();
    if (binary) {
        const bool invert = kind_ == kBitMap && !OneIsBlack(*image);
        // Inverted rows are built in this copy, so the image itself is not changed by a save.
        std::vector<BYTE> row(static_cast<size_t>(rowBytes));
        for (int y = 0; y < height; ++y) {
            const BYTE* line = image->GetLine(y);
            if (invert) {
                for (int i = 0; i < rowBytes; ++i) row[i] = static_cast<BYTE>(~line[i]);
                line = row.data();
            }
            target.WriteChecked(reinterpret_cast<const char*>(line), rowBytes);
            target.NotifyProgress(static_cast<double>(y) / height);
        }
    } else if (kind_ == kBitMap) {
        WriteTextBits(target);
    } else {
        WriteTextSamples(target);
    }
    WarnFormatHoldsNoProfile(*image, form.name);
    *written = target.GetSize();
}

// Row by row, pixel by pixel; a line ends once it reaches the wrap length (before
// the row's last pixel) and at every row's end.
void CPortableMapEncoder::WriteTextSamples(CDataSource& target) {
    CQORImg* image = GetImage();
    const int width = image->GetWidth(), height = image->GetHeight();
    // The length is tested after a value was added, so lines can run past it: pixels of "255 255
    // 255  " take 13 characters each, and a line ends after five of them, at 65.
    const size_t wrap = kind_ == kPixelMap ? 54 : 64;
    std::string line;
    char value[32];
    for (int y = 0; y < height; ++y) {
        const BYTE* row = image->GetLine(y);
        line.clear();
        size_t lineLength = 0;
        for (int x = 0; x < width; ++x) {
            const int n = kind_ == kPixelMap
                              ? snprintf(value, sizeof value, "%d %d %d  ", row[3 * x], row[3 * x + 1], row[3 * x + 2])
                              : snprintf(value, sizeof value, "%d ", row[x]);
            line.append(value, static_cast<size_t>(n));
            lineLength += static_cast<size_t>(n);
            // The row's last pixel is left out because the row end adds its own line end;
            // otherwise an empty line would follow.
            if (lineLength >= wrap && x != width - 1) {
                line += '\n';
                lineLength = 0;
            }
        }
        line += '\n';
        WriteText(target, line);
        target.NotifyProgress(static_cast<double>(y) / height);
    }
}

// Values "0 " or "1 " into lines of 68 characters; rows end their line until the
// first line has wrapped, then the rows' values run on.
void CPortableMapEncoder::WriteTextBits(CDataSource& target) {
    CQORImg* image = GetImage();
    const int width = image->GetWidth(), height = image->GetHeight();
    const bool oneIsBlack = OneIsBlack(*image);
    constexpr size_t kWrap = 68;
    std::string line;
    bool wrapped = false;
    for (int y = 0; y < height; ++y) {
        const BYTE* row = image->GetLine(y);
        for (int x = 0; x < width; ++x) {
            const bool bit = (row[x >> 3] >> (7 - (x & 7))) & 1;
            // Equality turns the darker entry into 1 for either palette order: with black as entry
            // 0, oneIsBlack is false and a 0 bit gives "1 ".
            line += bit == oneIsBlack ? "1 " : "0 ";
            // Each value takes two characters, so a line is full after 34 of them.
            if (line.size() >= kWrap) {
                line += '\n';
                WriteText(target, line);
                line.clear();
                wrapped = true;
            }
        }
        // Rows of up to 33 pixels never fill a line and each get their own; from 34 pixels on the
        // first row already wraps, and row ends are no longer marked.
        if (!wrapped) {
            line += '\n';
            WriteText(target, line);
            line.clear();
        }
        target.NotifyProgress(static_cast<double>(y) / height);
    }
    // Writes what the last wrap left over, without a line end; WriteText ignores an empty rest.
    WriteText(target, line);
}

}  // namespace QOR
