/*
 * Turns a text or binary portable map into an image of 1, 8 or 24 bits, with one table entry per
 * kind steering both forms. Header reads and full decodes share ParseHeader, which consumes the
 * magic, numbers and comments and leaves the source on the first data byte. DecodeImage then
 * weighs the remaining bytes against the picture size, creates the image with its palette and lets
 * ReadBinary or ReadText fill the lines. The source must not move between these steps, since each
 * begins where the one before stopped.
 */
#include "codecs/pnm_decoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/decode_limits.h"
#include "foundation/text_exception.h"
#include "platform/picture_size.h"

namespace QOR {

namespace {

constexpr int kLineTableBuckets = 100000;
// Line lengths kept before the table is emptied again.
constexpr int kMaxRememberedLines = 1024;
// Magic, numbers and comments of a header together.
constexpr int kMaxHeaderBytes = 65536;
// Two bytes hold no more than this, and ScaleSample's product stays far inside 32 bits: 65534 *
// 255 + 32767 is about 16.7 million.
constexpr int kMaxSampleValue = 65535;

// A sample of 0..maxValue as 0..255, rounded; above maxValue counts as maxValue.
inline BYTE ScaleSample(unsigned value, unsigned maxValue) {
    if (value >= maxValue) return 255;
    if (maxValue == 255) return static_cast<BYTE>(value);
    // Adding half the divisor rounds to nearest: 500 of 1000 gives (127500 + 500) / 1000 = 128,
    // where plain division would give 127.
    return static_cast<BYTE>((value * 255u + maxValue / 2) / maxValue);
}

}  // namespace

// Each decoder keeps a reference to its entry, so the entries must live as long as the program.
const CPortableMapKind kPortablePixelMap = {"P3", "P6", 3, 24, "Portable Pixel Map (PPM)", "Invalid PPM Header!",
                                            "Invalid PPM data!"};
const CPortableMapKind kPortableGrayMap = {"P2", "P5", 1, 8, "Portable Gray Map (PGM)", "Invalid PGM Header!",
                                           "Invalid PGM data!"};
// The 0 samples make ParseHeader read two numbers only and select the bit-by-bit paths of both
// readers.
const CPortableMapKind kPortableBitMap = {"P1", "P4", 0, 1, "Portable Binary Map (PBM)", "Invalid PBM Header!",
                                          "Invalid PBM data!"};

// ---- Parser ---------------------------------------------------------------------------------

CPortableMapParser::CPortableMapParser(CDataSource* source) : ParserBase(source, kLineTableBuckets) {}

// Called once a line end or comment has been consumed, so a character put back afterwards lies on
// the current line and needs no forgotten length.
void CPortableMapParser::ForgetOldLines() {
    if (lineTable_.GetCount() > kMaxRememberedLines) lineTable_.RemoveAll();
}

void CPortableMapParser::SkipSpace() {
    for (;;) {
        bool lineEnd = false;
        const char c = GetChar(&lineEnd);
        if (AtEndOfData() || !IsWhitespaceChar(c)) break;
        if (lineEnd) ForgetOldLines();
    }
    // The loop had to read one character too many to find the end of the space, so that character
    // goes back for the next read.
    UngetChar();
}

// Returns true at the first character that is neither space nor a comment, and also when a comment
// runs into the end of the data; the caller's next read has to notice that. The limit is tested
// inside a comment as well, so an endless one is given up early.
bool CPortableMapParser::SkipCommentsWithin(int start, int limit) {
    for (;;) {
        SkipSpace();
        if (source_->Tell() - start > limit) return false;
        if (!ExpectChar('#')) return true;
        for (;;) {
            bool lineEnd = false;
            GetChar(&lineEnd);
            if (AtEndOfData() || lineEnd) break;
            if (source_->Tell() - start > limit) return false;
        }
        ForgetOldLines();
    }
}

// ---- Decoder --------------------------------------------------------------------------------

void CPortableMapDecoder::ParseHeader(CDataSource& source, Header& h) {
    // Every skip below measures from this one offset, so the size limit covers the header as a
    // whole and not each gap.
    const int start = source.Tell();
    CPortableMapParser parser(&source);
    auto fail = [&] { ThrowTextException(kind_.headerError); };
    if (!parser.SkipCommentsWithin(start, kMaxHeaderBytes)) fail();
    if (parser.MatchKeyword(kind_.textMagic)) {
        h.binary = false;
    } else if (parser.MatchKeyword(kind_.binaryMagic)) {
        h.binary = true;
    } else {
        fail();
    }
    // A bit map stops after width and height; its maxValue keeps the default 1 and passes the
    // range check.
    int* numbers[] = {&h.width, &h.height, &h.maxValue};
    const int count = kind_.samples > 0 ? 3 : 2;
    for (int i = 0; i < count; ++i) {
        if (!parser.SkipCommentsWithin(start, kMaxHeaderBytes) || !parser.ReadUnsigned(numbers[i])) fail();
    }
    if (h.maxValue < 1 || h.maxValue > kMaxSampleValue) fail();
    // Comments may still precede the first text value, but in binary data a '#' is already a
    // sample and must not be skipped.
    if (h.binary) {
        // Exactly one white-space byte ends the header: the data may begin with one.
        const char c = parser.GetChar(nullptr);
        if (parser.AtEndOfData() || !IsWhitespaceChar(c)) fail();
        // A CR LF counts as one line end for the parser but as two bytes here.
        if (c == '\n' && parser.GetEol2() != '0') source.Seek(-1, 1);
    } else if (!parser.SkipCommentsWithin(start, kMaxHeaderBytes)) {
        fail();
    }

    // Properties are set only once the whole header has passed, so a refused header leaves none
    // behind.
    CQORImg* image = GetImage();
    image->SetPropertyText("TYPE", kind_.type);
    image->SetPropertyLong("WIDTH", h.width);
    image->SetPropertyLong("HEIGHT", h.height);
    image->SetPropertyLong("COLORDEPTH", kind_.depth);
    image->SetPropertyLong("CHANNELS", kind_.samples == 3 ? 3 : 1);
    image->SetPropertyText("COMPRESSION", h.binary ? "Binary" : "Text");
}

int CPortableMapDecoder::ReadHeader(CDataSource& source, CImgFileInfo* info) {
    Header h;
    ParseHeader(source, h);
    if (info != nullptr) {
        *info = CImgFileInfo();
        info->width = h.width;
        info->height = h.height;
        info->bitsPerPixel = kind_.depth;
        int dpiX = 0, dpiY = 0;
        CQORImgBase::ResolutionToDpi(0, 0, 1, dpiX, dpiY);
        info->dpiX = dpiX;
        info->dpiY = dpiY;
    }
    return 1;
}

void CPortableMapDecoder::DecodeImage(CDataSource& source, int* param) {
    Header h;
    ParseHeader(source, h);
    *param = kind_.depth;
    CQORImg* image = GetImage();
    image->SetResolution(0, 0, 1);

    // The data must hold the raster before memory is taken for it: a binary
    // sample takes one or two bytes, a text value at least one character.
    const uint64_t pixels = static_cast<uint64_t>(h.width) * static_cast<uint64_t>(h.height);
    const int64_t left = static_cast<int64_t>(source.GetSize()) - source.Tell();
    const uint64_t available = left > 0 ? static_cast<uint64_t>(left) : 0;
    uint64_t needed = 0;
    if (kind_.samples == 0) {
        // Binary bit map rows are padded to whole bytes, so a 10 x 3 map needs 6 bytes; as text it
        // needs at least 30 digits.
        needed = h.binary ? static_cast<uint64_t>(std::max<int64_t>(Platform::PictureBytes(h.width, h.height, 1, 1), 0))
                          : pixels;
    } else {
        needed = pixels * static_cast<uint64_t>(kind_.samples) * (h.binary && h.maxValue > 255 ? 2 : 1);
    }
    // Short data of a small picture still decodes as far as it goes (and fails
    // there); a large picture the data cannot hold is refused before it is made.
    if (needed > available) {
        const uint64_t imageBytes =
            static_cast<uint64_t>(Platform::PictureBytes(h.width, h.height, kind_.depth, 1));
        // Scales the image size by the share of data present: 30000 image bytes needing 60000 data
        // bytes, with 15000 available, give 7500. The product is formed in 128 bits because it can
        // exceed 64.
        const uint64_t describable =
            static_cast<uint64_t>(static_cast<unsigned __int128>(imageBytes) * available / needed);
        if (!PictureFitsCodedData(imageBytes, static_cast<uint64_t>(h.height), describable, available)) {
            if (h.binary) CDataSource::ThrowEndOfData();
            ThrowTextException(kind_.dataError);
        }
    }
    if (!image->Create(h.width, h.height, kind_.depth)) {
        ThrowDecoderError(kCodecErrorOutOfMemory, image->GetErrorText());
    }
    if (kind_.depth == 8) image->GetPalette().SetGrayRamp();
    // White comes first so that bit 1 shows black, which lets the file's bits be stored unchanged.
    if (kind_.depth == 1) image->GetPalette().SetWhiteBlack();
    if (h.binary) {
        ReadBinary(source, h);
    } else {
        ReadText(source, h);
    }
}

void CPortableMapDecoder::ReadBinary(CDataSource& source, const Header& h) {
    CQORImg* image = GetImage();
    // The image holds one byte per sample, so for grey and colour this is also the number of
    // samples in a row.
    const int rowBytes = image->GetWidthBytes();
    if (kind_.samples == 0) {
        for (int y = 0; y < h.height; ++y) memcpy(image->GetLine(y), source.ReadBlock(rowBytes), static_cast<size_t>(rowBytes));
        return;
    }
    const unsigned maxValue = static_cast<unsigned>(h.maxValue);
    const int sampleBytes = maxValue > 255 ? 2 : 1;
    for (int y = 0; y < h.height; ++y) {
        const unsigned char* in = source.ReadBlock(rowBytes * sampleBytes);
        BYTE* out = image->GetLine(y);
        if (sampleBytes == 2) {
            // The high byte comes first: 0x01 0xF4 is 500, which a maximum of 1000 turns into 128.
            for (int i = 0; i < rowBytes; ++i) out[i] = ScaleSample(static_cast<unsigned>(in[2 * i] << 8 | in[2 * i + 1]), maxValue);
        } else {
            for (int i = 0; i < rowBytes; ++i) out[i] = ScaleSample(in[i], maxValue);
        }
        source.NotifyProgress(static_cast<double>(y) / h.height);
    }
}

void CPortableMapDecoder::ReadText(CDataSource& source, const Header& h) {
    CQORImg* image = GetImage();
    // A fresh parser can take over because the header's parser put back the character it had
    // looked at.
    CPortableMapParser parser(&source);
    const unsigned maxValue = static_cast<unsigned>(h.maxValue);
    for (int y = 0; y < h.height; ++y) {
        BYTE* out = image->GetLine(y);
        if (kind_.samples == 0) {
            // One digit a pixel; the digits need not be separated.
            for (int x = 0; x < h.width; ++x) {
                parser.SkipSpace();
                const char c = parser.GetChar(nullptr);
                if (parser.AtEndOfData() || (c != '0' && c != '1')) ThrowTextException(kind_.dataError);
                // Only ones are stored, so the line must start out zero. Pixel 10 sets 0x20 in
                // byte 1.
                if (c == '1') out[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7));
            }
        } else {
            const int values = h.width * kind_.samples;
            // Values are counted, not lines: line ends in the text carry no meaning, and a row may
            // spread over several.
            for (int i = 0; i < values; ++i) {
                parser.SkipSpace();
                int value = 0;
                if (!parser.ReadUnsigned(&value)) ThrowTextException(kind_.dataError);
                out[i] = ScaleSample(static_cast<unsigned>(value), maxValue);
            }
        }
        source.NotifyProgress(static_cast<double>(y) / h.height);
    }
}

}  // namespace QOR
