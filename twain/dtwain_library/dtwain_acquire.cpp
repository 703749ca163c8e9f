// DTWAIN32.DLL: acquisition from SANE into packed DIBs and BMP files.

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/file_replacement.h"
#include "platform/global_memory.h"
#include "twain/dtwain_library/dtwain_options.h"

#define DTWAIN_EXPORT extern "C" __attribute__((visibility("default")))

using namespace DTwainLib;
namespace Platform = QOR::Platform;

namespace {

// A scanned page larger than this is refused (the global memory table's limit too).
constexpr uint64_t kMaxPageBytes = 1u << 30;

void Put16(unsigned char* p, uint32_t v) { p[0] = v & 0xFF; p[1] = (v >> 8) & 0xFF; }
void Put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = (v >> (8 * i)) & 0xFF;
}

struct Page {
    SANE_Parameters params{};
    std::vector<unsigned char> data[3];  // one frame, or red, green and blue
    bool threePass = false;
};

// Waits for a frame's bytes. Where the backend offers it the frame is read in
// non-blocking mode, waiting on the device's select descriptor (or in short naps
// without one), so that a device that stops sending ends the acquisition after the
// stall time instead of blocking it for ever. A backend without non-blocking reads
// is read as it blocks.
class FrameReader {
public:
    explicit FrameReader(SANE_Handle handle) : handle_(handle) {}

    // After each sane_start: the device's reading mode for this frame.
    void Begin() {
        nonBlocking_ = sane_set_io_mode(handle_, SANE_TRUE) == SANE_STATUS_GOOD;
        SANE_Int fd = -1;
        fd_ = nonBlocking_ && sane_get_select_fd(handle_, &fd) == SANE_STATUS_GOOD ? fd : -1;
    }

    // The next bytes: 0 with *got above 0; SANE_STATUS_EOF at the frame's end or the
    // device's failure (both as DTWAIN_ERR_SANE_BASE - status); DTWAIN_ERR_TIMEOUT
    // when no byte came within the stall time.
    LONG Read(unsigned char* buffer, SANE_Int size, SANE_Int* got) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(GetState().stallTimeoutMs);
        for (;;) {
            *got = 0;
            SANE_Status status = sane_read(handle_, buffer, size, got);
            if (status != SANE_STATUS_GOOD) return DTWAIN_ERR_SANE_BASE - static_cast<LONG>(status);
            if (*got < 0 || *got > size) return DTWAIN_ERR_BAD_IMAGE;
            if (*got > 0) return 0;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return DTWAIN_ERR_TIMEOUT;
            Wait(static_cast<int>(std::min<int64_t>(left, 1000)));
        }
    }

    // Waits up to milliseconds for the device to have data (or to end its frame).
    void Wait(int milliseconds) const {
        pollfd ready{fd_, POLLIN, 0};
        // A descriptor that reports only an end or an error answers at once: a nap
        // keeps a backend that still has nothing from making this loop spin.
        if (fd_ < 0 || poll(&ready, 1, milliseconds) < 0 || (ready.revents & ~POLLIN) != 0)
            Nap(std::min(milliseconds, 5));
    }

    static void Nap(int milliseconds) { poll(nullptr, 0, milliseconds); }

private:
    SANE_Handle handle_;
    bool nonBlocking_ = false;
    int fd_ = -1;
};

// SANE's thread helper ends a backend's reader thread with an asynchronous cancel
// as soon as the frame's last byte is taken, even when the reader has written it
// and is only cleaning up. A reader cancelled inside the allocator leaves its lock
// held, and then the process hangs in its next allocation. Before the read that
// may take a frame's last bytes the library gives the reader this long to finish.
constexpr int kReaderSettleMs = 20;

// Whether a frame's shape can be made into a DIB and joins the frames before it.
LONG CheckFrame(const Page& page, const SANE_Parameters& p) {
    if (p.bytes_per_line <= 0 || p.pixels_per_line <= 0 || (p.depth != 1 && p.depth != 8 && p.depth != 16))
        return DTWAIN_ERR_BAD_IMAGE;
    const bool single = p.format == SANE_FRAME_RED || p.format == SANE_FRAME_GREEN || p.format == SANE_FRAME_BLUE;
    if (!single && p.format != SANE_FRAME_GRAY && p.format != SANE_FRAME_RGB) return DTWAIN_ERR_BAD_IMAGE;
    // Every frame of a page has one shape, and a row holds all its samples.
    const int channels = p.format == SANE_FRAME_RGB ? 3 : 1;
    if ((static_cast<int64_t>(p.pixels_per_line) * channels * p.depth + 7) / 8 > p.bytes_per_line)
        return DTWAIN_ERR_BAD_IMAGE;
    if (single != page.threePass && page.params.bytes_per_line != 0) return DTWAIN_ERR_BAD_IMAGE;
    if (page.threePass && (page.params.bytes_per_line != p.bytes_per_line ||
                           page.params.pixels_per_line != p.pixels_per_line || page.params.depth != p.depth))
        return DTWAIN_ERR_BAD_IMAGE;
    return 0;
}

// Reads every frame of one page (sane_start already called for the first) to its
// end. A backend's reader still running when the scan is cancelled is ended
// abruptly, which can leave a lock of the process held (SANE's thread helper
// cancels it asynchronously), so a page the program skips (keep false) or the
// library refuses is read to its end too and dropped; a frame is left unfinished
// only when the device fails or stalls, or sends more than any page may hold.
// 0, or the error that ends the acquisition.
LONG ReadPage(Source& source, Page& page, bool keep) {
    FrameReader reader(source.handle);
    LONG refused = 0;  // the library's reason to drop the page once it is read
    uint64_t dropped = 0;
    for (;;) {
        SANE_Parameters p;
        SANE_Status status = sane_get_parameters(source.handle, &p);
        if (status != SANE_STATUS_GOOD) return DTWAIN_ERR_SANE_BASE - static_cast<LONG>(status);
        std::vector<unsigned char>* out = nullptr;
        if (keep && refused == 0) refused = CheckFrame(page, p);
        if (keep && refused == 0) {
            page.threePass = p.format == SANE_FRAME_RED || p.format == SANE_FRAME_GREEN || p.format == SANE_FRAME_BLUE;
            page.params = p;
            out = &page.data[page.threePass ? p.format - SANE_FRAME_RED : 0];
            out->clear();
            const uint64_t announced = static_cast<uint64_t>(p.bytes_per_line) * static_cast<uint64_t>(std::max(p.lines, 0));
            if (announced <= kMaxPageBytes) out->reserve(static_cast<size_t>(announced));
        }
        reader.Begin();
        // The frame's length when the device announces it.
        const int64_t length = p.lines > 0 ? static_cast<int64_t>(p.bytes_per_line) * p.lines : -1;
        int64_t received = 0;
        bool settled = false;
        unsigned char buffer[65536];
        for (;;) {
            if (!settled && length >= 0 && length - received <= static_cast<int64_t>(sizeof buffer)) {
                FrameReader::Nap(kReaderSettleMs);
                settled = true;
            }
            SANE_Int got = 0;
            const LONG result = reader.Read(buffer, sizeof buffer, &got);
            if (result == DTWAIN_ERR_SANE_BASE - static_cast<LONG>(SANE_STATUS_EOF)) break;
            if (result != 0) return result;
            received += got;
            if (out != nullptr && out->size() + static_cast<size_t>(got) > kMaxPageBytes) {
                refused = DTWAIN_ERR_OUT_OF_MEMORY;
                std::vector<unsigned char>().swap(*out);
                out = nullptr;
            }
            if (out != nullptr) {
                out->insert(out->end(), buffer, buffer + got);
            } else if ((dropped += static_cast<uint64_t>(got)) > kMaxPageBytes) {
                return refused != 0 ? refused : DTWAIN_ERR_OUT_OF_MEMORY;
            }
        }
        if (p.last_frame) break;
        status = sane_start(source.handle);
        if (status != SANE_STATUS_GOOD) return DTWAIN_ERR_SANE_BASE - static_cast<LONG>(status);
    }
    return refused;
}

// Sample k of a row at the frame's depth, as 8 bits.
inline unsigned Sample(const unsigned char* row, int k, int depth) {
    if (depth == 8) return row[k];
    if (depth == 16) {
        uint16_t v;
        std::memcpy(&v, row + 2 * k, 2);
        return v >> 8;
    }
    return (row[k >> 3] >> (7 - (k & 7))) & 1 ? 255 : 0;
}

// The page as a packed DIB in moveable global memory: 1 bit (black and white),
// 8 bits grey or 24 bits colour; 16-bit samples keep their high byte.
DTWAIN_HGLOBAL MakeDib(Source& source, const Page& page) {
    const SANE_Parameters& p = page.params;
    bool colour = page.threePass || p.format == SANE_FRAME_RGB;
    bool bw = !colour && p.depth == 1;
    int width = p.pixels_per_line;
    size_t frameBytes = page.data[0].size();
    int64_t lines = frameBytes / static_cast<size_t>(p.bytes_per_line);
    if (page.threePass)
        for (int c = 1; c < 3; ++c) lines = std::min<int64_t>(lines, page.data[c].size() / p.bytes_per_line);
    if (lines <= 0) return nullptr;
    int bits = bw ? 1 : colour ? 24 : 8;
    int paletteEntries = bw ? 2 : colour ? 0 : 256;
    uint64_t stride = ((static_cast<uint64_t>(width) * bits + 31) / 32) * 4;
    uint64_t total = 40 + 4ull * paletteEntries + stride * static_cast<uint64_t>(lines);
    if (total > kMaxPageBytes) return nullptr;
    DTWAIN_HGLOBAL block = Platform::GlobalAlloc(Platform::GHND, static_cast<size_t>(total));
    if (block == nullptr) return nullptr;
    auto* dib = static_cast<unsigned char*>(Platform::GlobalLock(block));
    double dpi = 0;
    GetNumber(source, ResolutionOption(source, true), &dpi);
    uint32_t ppm = static_cast<uint32_t>(std::lround(dpi / 0.0254));
    Put32(dib, 40);
    Put32(dib + 4, static_cast<uint32_t>(width));
    Put32(dib + 8, static_cast<uint32_t>(lines));
    Put16(dib + 12, 1);
    Put16(dib + 14, static_cast<uint32_t>(bits));
    Put32(dib + 20, static_cast<uint32_t>(stride * lines));
    Put32(dib + 24, ppm);
    Put32(dib + 28, ppm);
    Put32(dib + 32, static_cast<uint32_t>(paletteEntries));
    unsigned char* palette = dib + 40;
    for (int i = 0; i < paletteEntries; ++i) {
        // SANE's one-bit grey marks black with 1.
        unsigned v = bw ? (i == 0 ? 255 : 0) : static_cast<unsigned>(i);
        palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = static_cast<unsigned char>(v);
    }
    unsigned char* pixels = palette + 4 * paletteEntries;
    for (int64_t y = 0; y < lines; ++y) {
        unsigned char* out = pixels + stride * static_cast<uint64_t>(lines - 1 - y);
        const unsigned char* row = page.data[0].data() + y * p.bytes_per_line;
        if (bw) {
            std::memcpy(out, row, static_cast<size_t>((width + 7) / 8));
        } else if (!colour) {
            for (int x = 0; x < width; ++x) out[x] = static_cast<unsigned char>(Sample(row, x, p.depth));
        } else if (page.threePass) {
            for (int c = 0; c < 3; ++c) {
                const unsigned char* plane = page.data[c].data() + y * p.bytes_per_line;
                for (int x = 0; x < width; ++x) out[3 * x + 2 - c] = static_cast<unsigned char>(Sample(plane, x, p.depth));
            }
        } else {
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    out[3 * x + 2 - c] = static_cast<unsigned char>(Sample(row, 3 * x + c, p.depth));
        }
    }
    Platform::GlobalUnlock(block);
    return block;
}

DTWAIN_HGLOBAL CopyBlock(DTWAIN_HGLOBAL block) {
    size_t size = Platform::GlobalSize(block);
    DTWAIN_HGLOBAL copy = Platform::GlobalAlloc(Platform::GMEM_MOVEABLE, size);
    if (copy == nullptr) return nullptr;
    std::memcpy(Platform::GlobalLock(copy), Platform::GlobalLock(block), size);
    Platform::GlobalUnlock(copy);
    Platform::GlobalUnlock(block);
    return copy;
}

// The BMP file of a DIB as fileName, written beside it and put in its place once
// whole (a device is written in place, a link keeps leading to its file).
bool WriteBmp(DTWAIN_HGLOBAL dib, const std::string& fileName) {
    size_t size = Platform::GlobalSize(dib);
    auto* bytes = static_cast<const unsigned char*>(Platform::GlobalLock(dib));
    uint32_t colours = 0;
    std::memcpy(&colours, bytes + 32, 4);
    unsigned char header[14] = {'B', 'M'};
    Put32(header + 2, static_cast<uint32_t>(14 + size));
    Put32(header + 10, 14 + 40 + 4 * colours);
    bool ok = Platform::WriteReplacingFile(fileName, {{header, sizeof header}, {bytes, size}});
    Platform::GlobalUnlock(dib);
    return ok;
}

// Page k (from 0) of a file acquisition: the name, then "name_2.ext", ...
std::string PageFileName(const std::string& name, int page) {
    if (page == 0) return name;
    size_t slash = name.find_last_of('/');
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = name.size();
    return name.substr(0, dot) + "_" + std::to_string(page + 1) + name.substr(dot);
}

struct FileTarget {
    bool active = false;
    std::vector<std::string> names;  // several: one per page (file-ex)
    std::string pattern;
};

// The pages of one acquisition: DIB handles for native and buffered transfers,
// files for file transfers. The acquire status receives the closing notification.
bool Acquire(DTWAIN_SOURCE handle, LONG pixelType, LONG maxPages, BOOL closeSource, LONG* status, bool buffered,
             const FileTarget& files, std::vector<LONG>* dibs) {
    if (status != nullptr) *status = 0;
    Source* source = ToSource(handle);
    if (source == nullptr) return false;
    if (source->acquiring) return Fail(DTWAIN_ERR_ACQUIRING);
    if (maxPages == 0 || maxPages < -1) return Fail(DTWAIN_ERR_BAD_ARGUMENT);
    if (!source->Open() && !DTWAIN_OpenSource(handle)) return false;
    if (source->maxAcquisitions >= 0 && source->acquisitionsDone >= source->maxAcquisitions)
        return Fail(DTWAIN_ERR_MAX_ACQUISITIONS);
    if (pixelType != DTWAIN_PT_DEFAULT && !SetPixelTypeValue(*source, pixelType)) return false;
    if (source->currentImage != nullptr) Platform::GlobalFree(source->currentImage);
    source->currentImage = nullptr;
    source->haveStrip = false;
    bool feeder = false;
    {
        std::string current, wanted = FeederValue(*source), duplex = DuplexValue(*source);
        GetText(*source, source->Find(kSourceOption), &current);
        feeder = !current.empty() && (current == wanted || current == duplex);
    }
    // A flatbed gives one page unless more are asked for; a feeder gives all it holds.
    int pages = maxPages == DTWAIN_ACQUIREALL ? (feeder ? INT32_MAX : 1) : maxPages;
    source->acquiring = true;
    ++source->acquisitionsDone;
    Log("acquire from %s", source->name.c_str());
    Notify(DTWAIN_TN_ACQUIRESTARTED);
    LONG closing = DTWAIN_TN_ACQUIREDONE;
    LONG error = 0;
    int done = 0;
    for (int page = 0; page < pages; ++page) {
        if (files.active && !files.names.empty() && static_cast<size_t>(page) >= files.names.size()) break;
        SANE_Status s = sane_start(source->handle);
        if (s == SANE_STATUS_NO_DOCS) {
            if (done == 0) {
                Notify(DTWAIN_TN_NOPAGESFOUND);
                closing = DTWAIN_TN_ACQUIREFAILED;
                error = DTWAIN_ERR_SANE_BASE - static_cast<LONG>(s);
            }
            break;
        }
        if (s == SANE_STATUS_CANCELLED) {
            closing = DTWAIN_TN_ACQUIRECANCELLED;
            break;
        }
        if (s != SANE_STATUS_GOOD) {
            closing = DTWAIN_TN_ACQUIREFAILED;
            error = DTWAIN_ERR_SANE_BASE - static_cast<LONG>(s);
            break;
        }
        // A page the program declines has started to scan: it is read and dropped.
        const bool wanted = Notify(DTWAIN_TN_TRANSFERREADY) != 0;
        Page data;
        LONG failure = ReadPage(*source, data, wanted);
        if (failure == DTWAIN_ERR_SANE_BASE - static_cast<LONG>(SANE_STATUS_CANCELLED)) {
            // Cancelled at the device during the page, as when it cancels its start.
            Notify(DTWAIN_TN_PAGECANCELLED);
            closing = DTWAIN_TN_ACQUIRECANCELLED;
            break;
        }
        if (failure == 0 && !wanted) {
            Notify(DTWAIN_TN_PAGECANCELLED);
            continue;
        }
        DTWAIN_HGLOBAL dib = failure == 0 ? MakeDib(*source, data) : nullptr;
        if (dib == nullptr) {
            Notify(DTWAIN_TN_PAGEFAILED);
            closing = DTWAIN_TN_ACQUIREFAILED;
            error = failure != 0 ? failure : static_cast<LONG>(DTWAIN_ERR_BAD_IMAGE);
            break;
        }
        // The library keeps a copy of the last page only.
        if (source->currentImage != nullptr) Platform::GlobalFree(source->currentImage);
        source->currentImage = CopyBlock(dib);
        if (buffered) {
            const unsigned char* bytes = static_cast<const unsigned char*>(Platform::GlobalLock(dib));
            int32_t w, h;
            uint16_t bits;
            std::memcpy(&w, bytes + 4, 4);
            std::memcpy(&h, bytes + 8, 4);
            std::memcpy(&bits, bytes + 14, 2);
            Platform::GlobalUnlock(dib);
            LONG stride = ((w * bits + 31) / 32) * 4;
            LONG strip[7] = {0, stride, w, h, 0, 0, stride * h};
            std::memcpy(source->strip, strip, sizeof strip);
            source->haveStrip = true;
        }
        if (files.active) {
            std::string name = files.names.empty() ? PageFileName(files.pattern, page) : files.names[static_cast<size_t>(page)];
            bool written = WriteBmp(dib, name);
            Platform::GlobalFree(dib);
            if (!written) {
                Notify(DTWAIN_TN_FILESAVEERROR);
                closing = DTWAIN_TN_ACQUIREFAILED;
                error = DTWAIN_ERR_FILE_WRITE;
                break;
            }
            Notify(DTWAIN_TN_FILESAVEOK);
        } else {
            dibs->push_back(static_cast<LONG>(Platform::GlobalHandleToUInt32(dib)));
        }
        ++done;
        Notify(DTWAIN_TN_TRANSFERDONE);
        if (page + 1 < pages) Notify(DTWAIN_TN_PAGECONTINUE);
    }
    // Ends the batch. Every frame has been read to its end unless the device failed
    // or stalled, so the device has no reader left to stop.
    sane_cancel(source->handle);
    source->acquiring = false;
    Notify(closing);
    if (status != nullptr) *status = closing;
    if (closeSource) CloseSourceHandle(*source);
    if (closing == DTWAIN_TN_ACQUIREFAILED) {
        // Pages already made stay with the caller only on success.
        for (LONG h : *dibs) Platform::GlobalFree(Platform::GlobalHandleFromUInt32(static_cast<uint32_t>(h)));
        dibs->clear();
        return Fail(error);
    }
    return true;
}

DTWAIN_ARRAY AcquireDibs(DTWAIN_SOURCE handle, LONG pixelType, LONG maxPages, BOOL closeSource, LONG* status, bool buffered) {
    std::vector<LONG> dibs;
    if (!Acquire(handle, pixelType, maxPages, closeSource, status, buffered, FileTarget{}, &dibs)) return nullptr;
    Array* images = NewArray(DTWAIN_ARRAYLONG, 0);
    images->longs = dibs;
    if (GetState().mode == DTWAIN_MODAL) {
        Array* acquisitions = NewArray(DTWAIN_ARRAYOFARRAYS, 0);
        acquisitions->arrays.push_back(images);
        return acquisitions;
    }
    Source* source = ToSource(handle);
    Array* kept = static_cast<Array*>(source->acquisitions);
    if (kept == nullptr || GetState().arrays.count(kept) == 0) {
        kept = NewArray(DTWAIN_ARRAYOFARRAYS, 0);
        source->acquisitions = kept;
    }
    kept->arrays.push_back(images);
    return kept;
}

bool CheckFileType(LONG fileType, LONG flags) {
    if (flags & DTWAIN_USESOURCEMODE) return fileType == DTWAIN_FF_BMP ? true : Fail(DTWAIN_ERR_FILE_TYPE);
    return fileType == DTWAIN_BMP ? true : Fail(DTWAIN_ERR_FILE_TYPE);
}

}  // namespace

// In modal mode the result is a new acquisition array of one acquisition; in
// modeless mode the acquisition joins the source's list and the result is that list.
DTWAIN_EXPORT DTWAIN_ARRAY DTWAIN_AcquireNative(DTWAIN_SOURCE source, LONG pixelType, LONG maxPages, BOOL, BOOL closeSource, LONG* status) {
    return AcquireDibs(source, pixelType, maxPages, closeSource, status, false);
}

DTWAIN_EXPORT DTWAIN_ARRAY DTWAIN_AcquireBuffered(DTWAIN_SOURCE source, LONG pixelType, LONG maxPages, BOOL, BOOL closeSource, LONG* status) {
    return AcquireDibs(source, pixelType, maxPages, closeSource, status, true);
}

DTWAIN_EXPORT BOOL DTWAIN_AcquireFile(DTWAIN_SOURCE source, const char* fileName, LONG fileType, LONG flags, LONG pixelType,
                                      LONG maxPages, BOOL, BOOL closeSource, LONG* status) {
    if (fileName == nullptr || *fileName == '\0') return Fail(DTWAIN_ERR_BAD_ARGUMENT);
    if (!CheckFileType(fileType, flags)) return 0;
    FileTarget files;
    files.active = true;
    files.pattern = fileName;
    std::vector<LONG> none;
    return Acquire(source, pixelType, maxPages, closeSource, status, false, files, &none) ? 1 : 0;
}

DTWAIN_EXPORT BOOL DTWAIN_AcquireFileEx(DTWAIN_SOURCE source, DTWAIN_ARRAY fileNames, LONG fileType, LONG flags,
                                        LONG pixelType, LONG maxPages, BOOL, BOOL closeSource, LONG* status) {
    Array* names = ToArray(fileNames);
    if (names == nullptr) return 0;
    if (names->type != DTWAIN_ARRAYSTRING || names->strings.empty()) return Fail(DTWAIN_ERR_BAD_ARRAY);
    if (!CheckFileType(fileType, flags)) return 0;
    FileTarget files;
    files.active = true;
    files.names = names->strings;
    std::vector<LONG> none;
    return Acquire(source, pixelType, maxPages, closeSource, status, false, files, &none) ? 1 : 0;
}

DTWAIN_EXPORT LONG DTWAIN_GetNumAcquiredImages(DTWAIN_ARRAY acquisitions, LONG acquisition) {
    Array* all = ToArray(acquisitions);
    if (all == nullptr || all->type != DTWAIN_ARRAYOFARRAYS) return 0;
    if (acquisition < 0 || acquisition >= all->Count()) return Fail(DTWAIN_ERR_INDEX_BOUNDS);
    Array* images = ToArray(all->arrays[static_cast<size_t>(acquisition)]);
    return images != nullptr ? images->Count() : 0;
}

DTWAIN_EXPORT DTWAIN_HGLOBAL DTWAIN_GetAcquiredImage(DTWAIN_ARRAY acquisitions, LONG acquisition, LONG image) {
    Array* all = ToArray(acquisitions);
    if (all == nullptr || all->type != DTWAIN_ARRAYOFARRAYS) return nullptr;
    if (acquisition < 0 || acquisition >= all->Count()) {
        Fail(DTWAIN_ERR_INDEX_BOUNDS);
        return nullptr;
    }
    Array* images = ToArray(all->arrays[static_cast<size_t>(acquisition)]);
    if (images == nullptr || images->type != DTWAIN_ARRAYLONG) return nullptr;
    if (image < 0 || image >= images->Count()) {
        Fail(DTWAIN_ERR_INDEX_BOUNDS);
        return nullptr;
    }
    return Platform::GlobalHandleFromUInt32(static_cast<uint32_t>(images->longs[static_cast<size_t>(image)]));
}

// A copy of the page transferred last, which the caller frees.
DTWAIN_EXPORT DTWAIN_HGLOBAL DTWAIN_GetCurrentAcquiredImage(DTWAIN_SOURCE handle) {
    Source* source = ToSource(handle);
    if (source == nullptr) return nullptr;
    if (source->currentImage == nullptr) {
        Fail(DTWAIN_ERR_NO_IMAGE);
        return nullptr;
    }
    DTWAIN_HGLOBAL copy = CopyBlock(source->currentImage);
    if (copy == nullptr) Fail(DTWAIN_ERR_OUT_OF_MEMORY);
    return copy;
}

DTWAIN_EXPORT DTWAIN_ARRAY DTWAIN_GetSourceAcquisitions(DTWAIN_SOURCE handle) {
    Source* source = ToSource(handle);
    if (source == nullptr) return nullptr;
    if (source->acquisitions != nullptr && GetState().arrays.count(static_cast<Array*>(source->acquisitions)) == 0)
        source->acquisitions = nullptr;
    return source->acquisitions;
}

// The number of acquire calls an open source accepts (-1: any number).
DTWAIN_EXPORT BOOL DTWAIN_SetMaxAcquisitions(DTWAIN_SOURCE handle, LONG count) {
    Source* source = ToSource(handle);
    if (source == nullptr) return 0;
    if (count < -1 || count == 0) return Fail(DTWAIN_ERR_BAD_ARGUMENT);
    source->maxAcquisitions = count;
    return 1;
}

DTWAIN_EXPORT LONG DTWAIN_GetMaxAcquisitions(DTWAIN_SOURCE handle) {
    Source* source = ToSource(handle);
    return source != nullptr ? source->maxAcquisitions : 0;
}

// The last buffered transfer, as one strip per page.
DTWAIN_EXPORT BOOL DTWAIN_GetAcquireStripData(DTWAIN_SOURCE handle, LONG* compression, LONG* bytesPerRow, LONG* columns,
                                              LONG* rows, LONG* xOffset, LONG* yOffset, LONG* bytesWritten) {
    Source* source = ToSource(handle);
    if (source == nullptr) return 0;
    if (!source->haveStrip) return Fail(DTWAIN_ERR_NO_IMAGE);
    LONG* outs[7] = {compression, bytesPerRow, columns, rows, xOffset, yOffset, bytesWritten};
    for (int i = 0; i < 7; ++i)
        if (outs[i] != nullptr) *outs[i] = source->strip[i];
    return 1;
}

DTWAIN_EXPORT BOOL DTWAIN_EnumFileXferFormats(DTWAIN_SOURCE handle, DTWAIN_ARRAY* formats) {
    if (ToSource(handle) == nullptr) return 0;
    Array* array = OutArray(formats, DTWAIN_ARRAYLONG);
    if (array == nullptr) return 0;
    array->longs = {DTWAIN_FF_BMP};
    return 1;
}

DTWAIN_EXPORT BOOL DTWAIN_IsFileXferSupported(DTWAIN_SOURCE handle, LONG fileType) {
    if (ToSource(handle) == nullptr) return 0;
    return fileType == DTWAIN_FF_BMP ? 1 : 0;
}

// The next page as the device describes it now (sizes may change once it scans).
DTWAIN_EXPORT BOOL DTWAIN_GetImageInfo(DTWAIN_SOURCE handle, double* xResolution, double* yResolution, LONG* width,
                                       LONG* length, LONG* samplesPerPixel, DTWAIN_ARRAY* bitsPerSample,
                                       LONG* bitsPerPixel, LONG* planar, LONG* pixelType, LONG* compression) {
    Source* source = ToSource(handle, true);
    if (source == nullptr) return 0;
    SANE_Parameters p;
    SANE_Status status = sane_get_parameters(source->handle, &p);
    if (status != SANE_STATUS_GOOD) return FailSane(status);
    double xr = 0, yr = 0;
    GetNumber(*source, ResolutionOption(*source, true), &xr);
    GetNumber(*source, ResolutionOption(*source, false), &yr);
    LONG type = DTWAIN_PT_GRAY;
    CurrentPixelType(*source, &type);
    ClearError();
    LONG samples = type == DTWAIN_PT_RGB ? 3 : 1;
    if (xResolution) *xResolution = xr;
    if (yResolution) *yResolution = yr;
    if (width) *width = p.pixels_per_line;
    if (length) *length = p.lines;
    if (samplesPerPixel) *samplesPerPixel = samples;
    if (bitsPerSample != nullptr) {
        Array* array = OutArray(bitsPerSample, DTWAIN_ARRAYLONG);
        if (array == nullptr) return 0;
        array->longs.assign(static_cast<size_t>(samples), p.depth);
    }
    if (bitsPerPixel) *bitsPerPixel = samples * p.depth;
    if (planar) *planar = 0;
    if (pixelType) *pixelType = type;
    if (compression) *compression = 0;
    return 1;
}
