#pragma once
// The codec bases: every built-in format is read by a class derived from
// CPicDecoder and written by one derived from CPicEncoder. A codec object lives for
// one call: the container builds it on the stack, binds it to one image and one
// data source through one entry operation, and destroys it.
//
// A decoder implements ReadHeader (cheap: it checks and records the header, used
// by detection and file information) and DecodeImage (validate, create the image,
// read the rows); multi-frame decoders also GetFrameCount. An encoder implements
// EncodeImage, and multi-page encoders EncodeImages. Failures are raised through
// ThrowDecoderError / ThrowEncoderError with one of the codes below.
//
// Registering a codec (in RegisterBuiltInCodecs, codecs/builtin_codecs.cpp):
//     RegisterDecoder<CBMPDecoder>(qorImgFormatBmp);
//     RegisterEncoder<CBMPEncoder>(qorImgFormatBmp);
// A decoder that needs a setting other than the frame index for one format is
// registered as a small derived class that sets it in its constructor (a cursor
// decoder derived from the icon decoder, say). Where the choice of class depends on
// the image, a codec fills the row itself (CCodecTable::SetDecoder) with a function
// that picks the class and calls TDecoderEntryPoints<T>: TIFF and FAX use the
// region decoder while the image's TiffRegion has a width (right - left + 1) and a
// height (bottom - top + 1) that are both non-zero.

#include <cstdint>

#include "image/codec_table.h"
#include "image/data_source.h"
#include "image/qor_img.h"

namespace QOR {

// Codes of codec failures; each codec's messages name the code they use.
constexpr int kCodecErrorFormat = 0;            // GIF and WBMP format errors; depth refusals of GIF, WBMP, PNM encoders
constexpr int kCodecErrorStructure = 1;         // not this format, broken structure, frame index out of range
constexpr int kCodecErrorUnsupported = 2;       // unsupported depth, colour space or variant
constexpr int kCodecErrorJpegLibrary = 6;       // errors reported by the JPEG library
constexpr int kCodecErrorPcxStructure = 7;      // PCX structure errors; TIFF library messages
constexpr int kCodecErrorOutOfMemory = 10;      // out of memory, or the image could not be created
constexpr int kCodecErrorTiffRead = 13;
constexpr int kCodecErrorTiffFrame = 14;
constexpr int kCodecErrorDestinationDepth = 16; // invalid destination bit depth
constexpr int kCodecErrorNoPalette = 17;
constexpr int kCodecErrorTiffWrite = 18;
constexpr int kCodecErrorInvalidParameter = 19;
constexpr int kCodecErrorBmpHeaderWrite = 20;
constexpr int kCodecErrorBmpWrite = 21;
constexpr int kCodecErrorTiffCompressionDepth = 22;
constexpr int kCodecErrorPngMask = 23;          // PNG: a missing or wrongly sized mask
constexpr int kCodecErrorPngWrite = 24;         // PNG: errors of the PNG library while writing
constexpr int kCodecErrorTgaDepth = 25;
constexpr int kCodecErrorTgaWrite = 26;
constexpr int kCodecErrorPcxWrite = 27;         // PCX write error or depth refused
constexpr int kCodecErrorPsd = 28;              // PSD frame index or run-length error
constexpr int kCodecErrorTgaMask = 31;

// The text of every allocation that failed inside a codec (code 10).
constexpr char kOutOfMemoryText[] = "Out of memory!";

// Raises a CTextException with code and "Decoder error: " + text (null: ""), cut
// at 1023 characters.
[[noreturn]] void ThrowDecoderError(int code, const char* text);
// The same for encoders, whose messages say so: "Encoder error: " + text.
[[noreturn]] void ThrowEncoderError(int code, const char* text);

// Gives the image an alpha mask of one zeroed byte per pixel, to be filled by the
// decoder; code 10 "Out of memory for mask." (or the image's text) on failure.
void AttachZeroedMask(CQORImg* image);

class CPicDecoder {
public:
    // Empties the process-wide decoder error text.
    CPicDecoder();
    CPicDecoder(const CPicDecoder&) = delete;
    CPicDecoder& operator=(const CPicDecoder&) = delete;
    virtual ~CPicDecoder() = default;

    // ---- Entry operations, in slot order: each binds the image first ---------------
    // An allocation that fails below them (std::bad_alloc) leaves them as code 10
    // kOutOfMemoryText, so no load path (file, memory, stream) sees another error.
    // Nonzero when the data from the source's position is this format (Probe).
    virtual int CanDecode(CQORImg* image, CDataSource& source);
    // Zeroes *info, then reads the header into it and into the image's properties.
    virtual int GetInfo(CQORImg* image, CDataSource& source, CImgFileInfo* info);
    // Decodes the picture into the image (DecodeImage with a copy of param).
    virtual void Decode(CQORImg* image, CDataSource& source, int param);

    // ---- What a decoder implements ----------------------------------------------
    // Reads the picture; param points at a copy the decoder may change. The base
    // does nothing.
    virtual void DecodeImage(CDataSource& source, int* param);
    // ReadHeader (source, null) with every exception caught: its answer, or 0.
    // Properties the header read set stay on the image.
    virtual int Probe(CDataSource& source);
    // Checks the header and records it; info may be null (a probe).
    virtual int ReadHeader(CDataSource& source, CImgFileInfo* info) = 0;
    // Frames (pages, layers) in the source; the base answers 1.
    virtual int GetFrameCount(CDataSource& source);

    // Binds the image and answers GetFrameCount.
    int GetFrameCountOf(CQORImg* image, CDataSource& source);
    // The bound image; "CQORImg not assigned to decoder!" when none is bound.
    CQORImg* GetImage() const;
    int GetFrameIndex() const { return frameIndex_; }
    void SetFrameIndex(int index) { frameIndex_ = index; }

    // What DecodeImage holds beside the image it makes, at its peak (a library's
    // buffers, a raster it reads through, an entry decoded apart), as the last
    // ReadHeader found it; 0 where that is a few rows at most.
    int64_t GetWorkingBytes() const { return workingBytes_; }

protected:
    // The codec table's readInfo entry reports it after the header
    // (image/codec_table.h), so every registered decoder that sets it is heard.
    void SetWorkingBytes(int64_t bytes) { workingBytes_ = bytes; }

private:
    int frameIndex_ = 0;
    CQORImg* image_ = nullptr;
    int64_t workingBytes_ = 0;
};

class CPicEncoder {
public:
    CPicEncoder() = default;
    CPicEncoder(const CPicEncoder&) = delete;
    CPicEncoder& operator=(const CPicEncoder&) = delete;
    virtual ~CPicEncoder() = default;

    // Binds the image and writes it (EncodeImage).
    virtual void Encode(CQORImg* image, CDataSource& target, int* written);
    // Binds the image and writes images[0 .. count - 1] as pages (EncodeImages);
    // flag is the multi-page writer's own (append for TIFF and PDF).
    virtual void EncodeMulti(CQORImg* image, CQORImg** images, int count, CDataSource& target, int flag,
                             int* written);
    // Writes the bound image; *written receives the target's size at the end.
    virtual void EncodeImage(CDataSource& target, int* written) = 0;
    // Single-image encoders keep this body: nothing is written, *written stays.
    virtual void EncodeImages(CQORImg** images, int count, CDataSource& target, int flag, int* written) {}

    // The bound image (null before an entry operation).
    CQORImg* GetImage() const { return image_; }
    // Binds an image without writing it (for callers of an encoder's own operations).
    void BindImage(CQORImg* image) { image_ = image; }

private:
    CQORImg* image_ = nullptr;
};

// ---- Registration: a codec class as the container's entry points ---------------------

template <class TDecoder>
struct TDecoderEntryPoints {
    static void Decode(CQORImg& image, CDataSource& source, int frameIndex) {
        TDecoder decoder;
        decoder.SetFrameIndex(frameIndex);
        decoder.Decode(&image, source, 0);
    }
    static int Probe(CQORImg& image, CDataSource& source) {
        TDecoder decoder;
        return decoder.CanDecode(&image, source);
    }
    static int64_t ReadInfo(CQORImg& image, CDataSource& source, int frameIndex, CImgFileInfo* info) {
        TDecoder decoder;
        decoder.SetFrameIndex(frameIndex);
        decoder.GetInfo(&image, source, info);
        return decoder.GetWorkingBytes();
    }
    static int FrameCount(CQORImg& image, CDataSource& source) {
        TDecoder decoder;
        return decoder.GetFrameCountOf(&image, source);
    }
};

template <class TEncoder>
struct TEncoderEntryPoints {
    static void Encode(CQORImg& image, CDataSource& target, int* written) {
        TEncoder encoder;
        encoder.Encode(&image, target, written);
    }
    static void EncodeMulti(CQORImg& image, CQORImg** images, int count, CDataSource& target, int append,
                            int* written) {
        TEncoder encoder;
        encoder.EncodeMulti(&image, images, count, target, append, written);
    }
};

// Makes TDecoder the decoder of format; returns the row as it was.
template <class TDecoder>
CCodecEntryPoints RegisterDecoder(qorImgFormat format) {
    CCodecEntryPoints entry;
    entry.decode = &TDecoderEntryPoints<TDecoder>::Decode;
    entry.probe = &TDecoderEntryPoints<TDecoder>::Probe;
    entry.readInfo = &TDecoderEntryPoints<TDecoder>::ReadInfo;
    entry.frameCount = &TDecoderEntryPoints<TDecoder>::FrameCount;
    return CCodecTable::SetDecoder(format, entry);
}

// Makes TEncoder the encoder of format (single image and pages; the container
// asks for pages only where the format has them); returns the row as it was.
template <class TEncoder>
CCodecEntryPoints RegisterEncoder(qorImgFormat format) {
    CCodecEntryPoints entry;
    entry.encode = &TEncoderEntryPoints<TEncoder>::Encode;
    entry.encodeMulti = &TEncoderEntryPoints<TEncoder>::EncodeMulti;
    return CCodecTable::SetEncoder(format, entry);
}

}  // namespace QOR
