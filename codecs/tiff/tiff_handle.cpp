#include "codecs/tiff/tiff_handle.h"

#include <fcntl.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "codecs/tiff/tiff_limits.h"
#include "foundation/text_exception.h"

namespace QOR {

CTiffMessageState& TiffMessageState() {
    static thread_local CTiffMessageState state;
    return state;
}

namespace {

// Formats fmt with its arguments into out (kTiffMessageSize bytes) and appends
// ";", cutting the text so that both fit.
void FormatWithSemicolon(char* out, const char* fmt, va_list args) {
    out[0] = '\0';
    if (fmt != nullptr) vsnprintf(out, kTiffMessageSize - 1, fmt, args);
    strcat(out, ";");
}

void SetNumberedProperty(CQORImg* owner, const char* key, int number, const char* text) {
    char name[32];
    snprintf(name, sizeof name, "%s%d", key, number);
    // Nothing may leave a libtiff callback: a property that cannot be stored is lost.
    try {
        owner->SetPropertyText(name, text);
    } catch (...) {
    }
}

void HandleError(const char* module, const char* fmt, va_list args) {
    CTiffMessageState& state = TiffMessageState();
    FormatWithSemicolon(state.message, fmt, args);
    if (state.collect && state.owner != nullptr) SetNumberedProperty(state.owner, "ERROR", state.errorCount, state.message);
    ++state.errorCount;
}

void HandleWarning(const char* module, const char* fmt, va_list args) {
    CTiffMessageState& state = TiffMessageState();
    FormatWithSemicolon(state.warning, fmt, args);
    if (state.collect) {
        char line[kTiffMessageSize];
        if (module != nullptr) {
            snprintf(line, sizeof line, "Warning in LIBTIFF(%.100s): %s\n", module, state.warning);
        } else {
            snprintf(line, sizeof line, "Warning in LIBTIFF: %s\n", state.warning);
        }
        if (state.owner != nullptr) SetNumberedProperty(state.owner, "WARNING", state.warningCount, line);
    }
    ++state.warningCount;
}

// libtiff's process-wide handlers, for messages that carry no handle; and the
// handlers of each of our handles, which stop libtiff from passing the message on.
void GlobalError(const char* module, const char* fmt, va_list args) { HandleError(module, fmt, args); }
void GlobalWarning(const char* module, const char* fmt, va_list args) { HandleWarning(module, fmt, args); }

int HandleErrorOfHandle(TIFF*, void*, const char* module, const char* fmt, va_list args) {
    HandleError(module, fmt, args);
    return 1;
}

int HandleWarningOfHandle(TIFF*, void*, const char* module, const char* fmt, va_list args) {
    HandleWarning(module, fmt, args);
    return 1;
}

void InstallGlobalHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(GlobalError);
        TIFFSetWarningHandler(GlobalWarning);
    });
}

// ---- Client callbacks over the data source ----
// No exception may cross libtiff's frames: a data source that throws answers as
// one that failed.

CDataSource& SourceOf(thandle_t handle) { return *static_cast<CDataSource*>(handle); }

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
    if (size <= 0) return 0;
    try {
        if (size > INT32_MAX) return 0;
        const int got = SourceOf(handle).Read(buffer, static_cast<unsigned>(size));
        return got == size ? size : 0;
    } catch (...) {
        return 0;
    }
}

tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t size) {
    if (size <= 0) return 0;
    try {
        if (size > INT32_MAX) return 0;
        return SourceOf(handle).Write(static_cast<const char*>(buffer), static_cast<int>(size)) ? size : 0;
    } catch (...) {
        return 0;
    }
}

// A failed seek answers -1, never 0: libtiff would take 0 for the start of the
// file and write the next directory over the header.
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    constexpr toff_t kFailed = static_cast<toff_t>(-1);
    try {
        CDataSource& source = SourceOf(handle);
        int64_t target = 0;
        const int64_t signedOffset = static_cast<int64_t>(offset);
        if (whence == SEEK_CUR) {
            target = source.Tell() + signedOffset;
        } else if (whence == SEEK_END) {
            target = source.GetSize() + signedOffset;
        } else {
            target = static_cast<int64_t>(offset);
        }
        if (target < 0 || target > INT32_MAX) return kFailed;
        // Already there (also the end of the data, where a memory block refuses a seek).
        if (target == source.Tell()) return static_cast<toff_t>(target);
        if (target == source.GetSize() && source.Seek(0, 2) && source.Tell() == target) {
            return static_cast<toff_t>(target);
        }
        if (!source.Seek(static_cast<int32_t>(target), 0)) return kFailed;
        return static_cast<toff_t>(source.Tell());
    } catch (...) {
        return kFailed;
    }
}

int CloseProc(thandle_t) { return 1; }

toff_t SizeProc(thandle_t handle) {
    try {
        const int size = SourceOf(handle).GetSize();
        return size > 0 ? static_cast<toff_t>(size) : 0;
    } catch (...) {
        return 0;
    }
}

// A source whose bytes lie in memory (a mapped file, a caller's block) is handed
// to libtiff whole, as libtiff maps a file it opens itself. Its reads of data that
// is not mapped go wrong on uncompressed tiles whose size is not a multiple of
// 1024 bytes (libtiff 4.5 takes the read buffer's size for the tile's).
int MapProc(thandle_t handle, void** base, toff_t* size) {
    try {
        CDataSource& source = SourceOf(handle);
        const int mode = source.GetMode();
        const int bytes = source.GetSize();
        if ((mode != CDataSource::ModeMemory && mode != CDataSource::ModeMappedFile) || source.GetMemory() == nullptr ||
            bytes <= 0) {
            return 0;
        }
        *base = const_cast<unsigned char*>(source.GetMemory());
        *size = static_cast<toff_t>(bytes);
        return 1;
    } catch (...) {
        return 0;
    }
}
void UnmapProc(thandle_t, void*, toff_t) {}

struct OptionsDeleter {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

}  // namespace

TIFF* TiffOpenDataSource(CDataSource& source, const char* mode) {
    InstallGlobalHandlers();
    std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
    if (options == nullptr) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), HandleErrorOfHandle, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), HandleWarningOfHandle, nullptr);
    if (mode[0] == 'r') {
        int size = 0;
        try {
            size = source.GetSize();
        } catch (...) {
        }
        TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), TiffLibraryAllocationLimit(size));
    }
    const std::string& name = source.GetFileName();
    TIFF* tiff = TIFFClientOpenExt(name.empty() ? "TIFF" : name.c_str(), mode, &source, ReadProc, WriteProc, SeekProc,
                                   CloseProc, SizeProc, MapProc, UnmapProc, options.get());
    return tiff;
}

CTIFFHandle::CTIFFHandle(CQORImg* owner, int collect) : collect_(collect) {
    CTiffMessageState& state = TiffMessageState();
    saved_ = state;
    state.message[0] = '\0';
    state.warning[0] = '\0';
    state.owner = owner;
    state.errorCount = 0;
    state.warningCount = 0;
    state.collect = collect;
    InstallGlobalHandlers();
}

CTIFFHandle::~CTIFFHandle() {
    Close();
    TiffMessageState() = saved_;
}

namespace {

// Why libtiff opened no directory where it says nothing itself: a header whose
// first directory offset is 0 (a file with no image) or another directory it
// could not read.
std::string SilentOpenReason(CDataSource& source) {
    unsigned char header[16] = {};
    const bool read = source.Seek(0, 0) && source.Read(header, sizeof header) >= 8;
    const bool big = header[2] == 43 || header[3] == 43;
    bool zero = read;
    for (int i = big ? 8 : 4; i < (big ? 16 : 8); ++i) zero = zero && header[i] == 0;
    return zero ? "The TIFF file holds no image: its header's first directory offset is 0;"
                : "The TIFF file's first directory cannot be read;";
}

}  // namespace

void CTIFFHandle::Open(CDataSource& source, const char* mode) {
    Close();
    tiff_ = TiffOpenDataSource(source, mode);
    if (tiff_ == nullptr && GetTiffMessage()[0] == '\0' && mode[0] == 'r')
        ThrowTextException(SilentOpenReason(source).c_str());
    if (tiff_ == nullptr) ThrowTextException(GetTiffMessage());
}

bool CTIFFHandle::Close() {
    if (tiff_ == nullptr) return true;
    TIFF* tiff = tiff_;
    tiff_ = nullptr;
    const bool writing = TIFFGetMode(tiff) != O_RDONLY;
    const int errorsBefore = TiffMessageState().errorCount;
    bool flushed = true;
    if (writing) flushed = TIFFFlush(tiff) != 0;
    TIFFClose(tiff);
    return flushed && TiffMessageState().errorCount == errorsBefore;
}

CTIFFScanlineBuffer::CTIFFScanlineBuffer(tmsize_t size) : size_(size) {
    if (size > 0) data_ = static_cast<BYTE*>(_TIFFmalloc(size));
}

CTIFFScanlineBuffer::~CTIFFScanlineBuffer() {
    if (data_ != nullptr) _TIFFfree(data_);
}

}  // namespace QOR
