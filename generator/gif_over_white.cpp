#include "generator/gif_over_white.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "codecs/gif_base.h"
#include "image/data_source.h"

namespace QOR {

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

int ByteAt(const std::string& bytes, size_t at) { return static_cast<uint8_t>(bytes[at]); }
int Little16(const std::string& bytes, size_t at) { return ByteAt(bytes, at) | (ByteAt(bytes, at + 1) << 8); }

// The position after the data sub-blocks that begin at at; kNone when the data
// ends first.
size_t SkipSubBlocks(const std::string& bytes, size_t at) {
    while (at < bytes.size()) {
        const size_t length = static_cast<size_t>(ByteAt(bytes, at));
        if (length == 0) return at + 1;
        at += length + 1;
    }
    return kNone;
}

struct Frame {
    size_t control = kNone;   // the packed byte of the frame's graphic control extension
    int transparent = -1;     // its transparent index; -1 without one
    int disposal = 0;
    size_t descriptor = 0;    // the image separator
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool interlaced = false;
    size_t localTable = kNone;
    int localEntries = 0;
    size_t data = 0;          // the minimum code size byte
};

// The frames of a GIF file; false when its blocks cannot all be read.
bool ReadFrames(const std::string& bytes, std::vector<Frame>* frames) {
    const int packed = ByteAt(bytes, 10);
    size_t at = 13;
    if (packed & 0x80) at += 3 * (size_t{2} << (packed & 7));
    Frame next;
    while (at < bytes.size()) {
        const int block = ByteAt(bytes, at);
        if (block == 0x3B) return true;
        if (block == 0x21) {
            if (at + 2 > bytes.size()) return false;
            if (ByteAt(bytes, at + 1) == 0xF9 && at + 7 < bytes.size() && ByteAt(bytes, at + 2) == 4) {
                const int flags = ByteAt(bytes, at + 3);
                next.control = at + 3;
                next.transparent = (flags & 1) ? ByteAt(bytes, at + 6) : -1;
                next.disposal = (flags >> 2) & 7;
            }
            at = SkipSubBlocks(bytes, at + 2);
            if (at == kNone) return false;
            continue;
        }
        if (block != 0x2C || at + 11 > bytes.size()) return false;
        Frame frame = next;
        next = Frame();
        frame.descriptor = at;
        frame.left = Little16(bytes, at + 1);
        frame.top = Little16(bytes, at + 3);
        frame.width = Little16(bytes, at + 5);
        frame.height = Little16(bytes, at + 7);
        const int flags = ByteAt(bytes, at + 9);
        frame.interlaced = (flags & 0x40) != 0;
        at += 10;
        if (flags & 0x80) {
            frame.localTable = at;
            frame.localEntries = 2 << (flags & 7);
            at += 3 * static_cast<size_t>(frame.localEntries);
        }
        if (at >= bytes.size()) return false;
        frame.data = at;
        at = SkipSubBlocks(bytes, at + 1);
        if (at == kNone) return false;
        frames->push_back(frame);
    }
    // The trailer may be missing after the last whole block.
    return at == bytes.size();
}

// The row the line-th line of an interlaced frame of height rows goes to; -1 past them.
int InterlacedRow(int line, int height) {
    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        const int rows = kStart[pass] < height ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
        if (line < rows) return kStart[pass] + line * kStep[pass];
        line -= rows;
    }
    return -1;
}

// Calls visit(screen offset, index) for every decoded pixel of frame that lies on
// the screen of width x height.
void VisitPixels(const std::string& bytes, const Frame& frame, int width, int height,
                 const std::function<void(size_t, int)>& visit) {
    if (frame.width <= 0 || frame.height <= 0) return;
    CDataSource source;
    if (!source.OpenMemory(bytes.data(), static_cast<int>(bytes.size())) ||
        !source.Seek(static_cast<int>(frame.data), 0))
        return;
    CGIFBase lzw;
    int line = 0;
    lzw.DecodeLzw(source, frame.width, [&](const BYTE* pixels, int count) {
        if (line >= frame.height) return -1;
        const int row = frame.interlaced ? InterlacedRow(line, frame.height) : line;
        ++line;
        const int y = frame.top + row;
        if (y >= height) return 0;
        for (int x = 0; x < count && frame.left + x < width; ++x)
            visit(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(frame.left + x), pixels[x]);
        return line < frame.height ? 0 : -1;
    });
}

}  // namespace

bool GifScreenOf(const std::string& file, int* width, int* height) {
    *width = 0;
    *height = 0;
    if (file.size() < 13 || (file.compare(0, 6, "GIF87a") != 0 && file.compare(0, 6, "GIF89a") != 0)) return false;
    *width = Little16(file, 6);
    *height = Little16(file, 8);
    return true;
}

std::string GifOverWhite(const std::string& file) {
    int width = 0, height = 0;
    std::vector<Frame> frames;
    if (!GifScreenOf(file, &width, &height) || width == 0 || height == 0 || !ReadFrames(file, &frames)) return {};
    const int globalFlags = ByteAt(file, 10);
    const int globalEntries = (globalFlags & 0x80) ? 2 << (globalFlags & 7) : 0;

    // What the page sees through each screen pixel: 0 transparent, 1 drawn.
    const size_t area = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<BYTE> drawn(area, 0), before;
    std::string result = file;
    std::vector<const Frame*> needTables;  // frames that get the global table as their own
    for (const Frame& frame : frames) {
        const int tableEntries = frame.localTable != kNone ? frame.localEntries : globalEntries;
        bool white = false;
        if (frame.transparent >= 0 && frame.transparent < tableEntries) {
            bool showsPage = false, showsFrames = false;
            VisitPixels(file, frame, width, height, [&](size_t at, int index) {
                if (index != frame.transparent) return;
                (drawn[at] ? showsFrames : showsPage) = true;
            });
            white = showsPage && !showsFrames;
        }
        if (white) {
            result[frame.control] = static_cast<char>(ByteAt(result, frame.control) & ~1);
            if (frame.localTable != kNone)
                std::fill_n(result.begin() + static_cast<std::ptrdiff_t>(frame.localTable + 3 * frame.transparent), 3,
                            '\xFF');
            else
                needTables.push_back(&frame);
        }
        if (frame.disposal == 3) before = drawn;
        VisitPixels(file, frame, width, height, [&](size_t at, int index) {
            if (white || index != frame.transparent) drawn[at] = 1;
        });
        if (frame.disposal == 2) {
            const int right = std::min(width, frame.left + frame.width);
            for (int y = frame.top; y < std::min(height, frame.top + frame.height); ++y)
                if (frame.left < right)
                    std::fill(drawn.begin() + static_cast<std::ptrdiff_t>(y) * width + frame.left,
                              drawn.begin() + static_cast<std::ptrdiff_t>(y) * width + right, 0);
        } else if (frame.disposal == 3) {
            drawn.swap(before);
        }
    }
    bool changed = result != file;
    // A frame that drew on the global table gets a copy of it as its own, with the
    // transparent entry white, so the frames that share the table keep their colours.
    // From the last frame back, so the offsets before stay where they were.
    for (auto it = needTables.rbegin(); it != needTables.rend(); ++it) {
        const Frame& frame = **it;
        std::string table = file.substr(13, 3 * static_cast<size_t>(globalEntries));
        std::fill_n(table.begin() + 3 * frame.transparent, 3, '\xFF');
        const size_t flags = frame.descriptor + 9;
        result[flags] = static_cast<char>((ByteAt(result, flags) & 0x40) | 0x80 | (globalFlags & 7));
        result.insert(frame.descriptor + 10, table);
        changed = true;
    }
    return changed ? result : std::string();
}

}  // namespace QOR
