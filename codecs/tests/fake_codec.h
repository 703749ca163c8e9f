#pragma once
// A small codec for the tests of the codec bases and of the container's dispatch.
//
// File layout: "FK", a frame count byte, then each frame: width and height as
// 16-bit little-endian values, a depth byte (8 or 24), and the rows, top-down
// without padding. The decoder reads the frame given by its frame index; the
// encoder writes one frame, or several pages, appending to an existing file when
// asked. Knobs in CFakeCodecLog make either side fail on purpose and record what
// the container asked for.

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "codecs/pic_codec.h"

namespace FakeCodec {

struct CFakeCodecLog {
    std::vector<int> probed;        // tags of the decoders that probed, in order
    std::vector<int> frameIndexes;  // frame index of every decode and header read
    bool failEncodeHalfway = false; // write some bytes, then raise an encoder error
    bool throwForeign = false;      // raise an exception that is no CTextException
    bool throwBadAlloc = false;     // decoding: an allocation fails once the image is made
    const char* decoderText = nullptr;  // left in the decoder error text before a failure
    int64_t workingBytes = 0;           // what a header read says the decoder holds beside the image
};
inline CFakeCodecLog g_Log;

inline void ResetLog() { g_Log = CFakeCodecLog(); }

// One decoder type per tag, so a test can give every format its own decoder.
template <int Tag>
class TFakeDecoder : public QOR::CPicDecoder {
public:
    int ReadHeader(QOR::CDataSource& source, QOR::CImgFileInfo* info) override {
        if (info == nullptr) g_Log.probed.push_back(Tag);
        QOR::CQORImg* image = GetImage();
        image->SetPropertyText("TYPE", "FAKE");
        const unsigned char* head = source.ReadBlock(3);
        if (head[0] != 'F' || head[1] != 'K') QOR::ThrowDecoderError(QOR::kCodecErrorStructure, "Not a fake file!");
        frames_ = head[2];
        if (info == nullptr) return 1;
        g_Log.frameIndexes.push_back(GetFrameIndex());
        if (GetFrameIndex() < 0 || GetFrameIndex() >= frames_) {
            QOR::ThrowDecoderError(QOR::kCodecErrorStructure, "Frame index out of range!");
        }
        for (int i = 0;; ++i) {
            const unsigned char* frame = source.ReadBlock(5);
            info->width = frame[0] | frame[1] << 8;
            info->height = frame[2] | frame[3] << 8;
            info->bitsPerPixel = frame[4];
            if (info->bitsPerPixel != 8 && info->bitsPerPixel != 24) {
                QOR::ThrowDecoderError(QOR::kCodecErrorUnsupported, "Unsupported depth!");
            }
            if (i == GetFrameIndex()) break;
            source.ReadBlock(info->width * info->height * (info->bitsPerPixel / 8));
        }
        image->SetPropertyLong("WIDTH", info->width);
        image->SetPropertyLong("HEIGHT", info->height);
        SetWorkingBytes(g_Log.workingBytes);
        return 1;
    }

    void DecodeImage(QOR::CDataSource& source, int*) override {
        QOR::CImgFileInfo info;
        ReadHeader(source, &info);
        QOR::CQORImg* image = GetImage();
        if (!image->Create(info.width, info.height, info.bitsPerPixel)) {
            QOR::ThrowDecoderError(QOR::kCodecErrorOutOfMemory, image->GetErrorText());
        }
        int rowBytes = info.width * (info.bitsPerPixel / 8);
        for (int y = 0; y < info.height; ++y) {
            if (g_Log.decoderText != nullptr) QOR::SetDecoderErrorText(g_Log.decoderText);
            if (g_Log.throwForeign) throw std::runtime_error("foreign");
            if (g_Log.throwBadAlloc) throw std::bad_alloc();
            const unsigned char* row = source.ReadBlock(rowBytes);
            std::copy(row, row + rowBytes, image->GetLine(y));
        }
    }

    int GetFrameCount(QOR::CDataSource& source) override {
        ReadHeader(source, nullptr);
        return frames_;
    }

private:
    int frames_ = 0;
};

class CFakeEncoder : public QOR::CPicEncoder {
public:
    void EncodeImage(QOR::CDataSource& target, int* written) override {
        WriteHeader(target, 1);
        WriteFrame(target, *GetImage());
        *written = target.GetSize();
    }

    void EncodeImages(QOR::CQORImg** images, int count, QOR::CDataSource& target, int append, int* written) override {
        int existing = 0;
        if (append) {
            target.Seek(2, 0);
            existing = target.GetNextByte();
            target.Seek(0, 2);
        } else {
            WriteHeader(target, count);
        }
        for (int i = 0; i < count; ++i) WriteFrame(target, *images[i]);
        if (append) {
            target.Seek(2, 0);
            target.WriteByte(existing + count);
        }
        *written = target.GetSize();
    }

private:
    static void WriteHeader(QOR::CDataSource& target, int frames) {
        target.WriteChecked("FK", 2);
        target.WriteByte(frames);
    }

    static void WriteFrame(QOR::CDataSource& target, QOR::CQORImg& image) {
        int bits = image.GetBitsPerPixel();
        if (bits != 8 && bits != 24) QOR::ThrowEncoderError(QOR::kCodecErrorUnsupported, "Depth refused!");
        unsigned char head[5] = {static_cast<unsigned char>(image.GetWidth()), static_cast<unsigned char>(image.GetWidth() >> 8),
                                 static_cast<unsigned char>(image.GetHeight()), static_cast<unsigned char>(image.GetHeight() >> 8),
                                 static_cast<unsigned char>(bits)};
        target.WriteChecked(reinterpret_cast<const char*>(head), 5);
        for (int y = 0; y < image.GetHeight(); ++y) {
            if (g_Log.failEncodeHalfway && y == image.GetHeight() / 2) {
                QOR::ThrowEncoderError(QOR::kCodecErrorBmpWrite, "Error writing to file!");
            }
            if (g_Log.throwForeign) throw std::runtime_error("foreign");
            target.WriteChecked(reinterpret_cast<const char*>(image.GetLine(y)), image.GetWidthBytes());
        }
    }
};

// The bytes of a fake file with the given frames (width, height, depth, fill byte).
struct FakeFrame {
    int width, height, bits;
    unsigned char fill;
};
inline std::string MakeFakeFile(const std::vector<FakeFrame>& frames) {
    std::string bytes = "FK";
    bytes += static_cast<char>(frames.size());
    for (const FakeFrame& f : frames) {
        bytes += static_cast<char>(f.width & 0xFF);
        bytes += static_cast<char>(f.width >> 8);
        bytes += static_cast<char>(f.height & 0xFF);
        bytes += static_cast<char>(f.height >> 8);
        bytes += static_cast<char>(f.bits);
        bytes += std::string(static_cast<size_t>(f.width * f.height * (f.bits / 8)), static_cast<char>(f.fill));
    }
    return bytes;
}

// Gives formats fake codecs for one test and puts the table rows back afterwards.
class ScopedFakeCodecs {
public:
    ScopedFakeCodecs() { ResetLog(); }
    ~ScopedFakeCodecs() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) QOR::CCodecTable::Restore(it->first, it->second);
        ResetLog();
    }
    ScopedFakeCodecs(const ScopedFakeCodecs&) = delete;
    ScopedFakeCodecs& operator=(const ScopedFakeCodecs&) = delete;

    // The fake decoder (tagged with the format id) for format F.
    template <int F>
    ScopedFakeCodecs& Decoder() {
        Keep(F, QOR::RegisterDecoder<TFakeDecoder<F>>(F));
        return *this;
    }
    ScopedFakeCodecs& Encoder(QOR::qorImgFormat format) {
        Keep(format, QOR::RegisterEncoder<CFakeEncoder>(format));
        return *this;
    }
    // Takes every entry point of a format away.
    ScopedFakeCodecs& Remove(QOR::qorImgFormat format) {
        Keep(format, QOR::CCodecTable::Get(format));
        QOR::CCodecTable::Restore(format, QOR::CCodecEntryPoints());
        return *this;
    }

private:
    void Keep(QOR::qorImgFormat format, const QOR::CCodecEntryPoints& row) { saved_.emplace_back(format, row); }

    std::vector<std::pair<QOR::qorImgFormat, QOR::CCodecEntryPoints>> saved_;
};

}  // namespace FakeCodec
