#pragma once
// The layer between the TIFF codecs and libtiff: one libtiff handle over a
// CDataSource for one codec call, libtiff's messages, and row buffers.
//
// libtiff never touches a file of its own: it reads, writes and seeks through the
// data source by client callbacks. Its error and warning messages go to handlers
// of ours (libtiff never prints), in one of two modes:
// - plain (encoders): the last error's text is kept in the message buffer;
// - collecting (decoders): the same, and every error and warning also becomes a
//   text property of the image being decoded: "ERROR0", "ERROR1", ... (the error
//   text and ";") and "WARNING0", ... ("Warning in LIBTIFF(<module>): <text>;\n").
//
// The message state (buffer, owner image, counts, mode) belongs to the thread: a
// handle object sets it up for its own thread, and two threads that read or write
// TIFF files at the same time keep their messages apart. The owner image is
// forgotten when the handle object that named it ends, so no message can reach an
// image that no longer exists. Handle objects on one thread nest: the state of the
// outer one comes back when the inner one ends.

#include <cstdint>

#include <tiffio.h>

#include "image/data_source.h"
#include "image/qor_img.h"

namespace QOR {

constexpr int kTiffMessageSize = 1024;

// The message state of the calling thread (see above).
struct CTiffMessageState {
    char message[kTiffMessageSize] = {};  // the last error's text followed by ";"
    char warning[kTiffMessageSize] = {};  // the last warning's text followed by ";"
    CQORImg* owner = nullptr;             // receives collected messages; null: none
    int errorCount = 0;                   // number of the next "ERROR" key
    int warningCount = 0;                 // number of the next "WARNING" key
    int collect = 0;                      // nonzero: collecting mode
};
CTiffMessageState& TiffMessageState();
// The calling thread's last libtiff error text.
inline const char* GetTiffMessage() { return TiffMessageState().message; }
// What libtiff said about a failure: its last error text, or its last warning's
// when it reported the failure as a warning only (the fax decoders do).
inline const char* GetTiffFailureText() {
    const CTiffMessageState& state = TiffMessageState();
    return state.message[0] != '\0' ? state.message : state.warning;
}

class CTIFFHandle {
public:
    // Empties the thread's message buffer, makes owner (may be null) the image that
    // collects messages when collect is nonzero, and zeroes the counts.
    CTIFFHandle(CQORImg* owner, int collect);
    CTIFFHandle(const CTIFFHandle&) = delete;
    CTIFFHandle& operator=(const CTIFFHandle&) = delete;
    // Closes the handle and puts back the message state of the thread as it was.
    ~CTIFFHandle();

    // Opens libtiff on source with mode ("r", "wb", "ab"; "b" makes new files
    // big-endian). Failure raises code 0 with the message buffer as the whole text
    // (libtiff's complaint and ";", or "" when it said nothing).
    void Open(CDataSource& source, const char* mode);
    // Closes the libtiff handle (never the data source). For a handle opened for
    // writing, libtiff writes the last directory here; false when that failed.
    bool Close();

    TIFF* Get() const { return tiff_; }
    int IsCollecting() const { return collect_; }
    // libtiff errors reported since the handle object was made.
    int GetErrorCount() const { return TiffMessageState().errorCount; }

private:
    TIFF* tiff_ = nullptr;
    int collect_;
    CTiffMessageState saved_;
};

// libtiff over a data source (mode as CTIFFHandle::Open); null when libtiff refuses.
// Messages go to the handlers of the calling thread's mode.
TIFF* TiffOpenDataSource(CDataSource& source, const char* mode);

// One row buffer from libtiff's allocator; null data when it could not be had.
class CTIFFScanlineBuffer {
public:
    explicit CTIFFScanlineBuffer(tmsize_t size);
    CTIFFScanlineBuffer(const CTIFFScanlineBuffer&) = delete;
    CTIFFScanlineBuffer& operator=(const CTIFFScanlineBuffer&) = delete;
    ~CTIFFScanlineBuffer();
    BYTE* GetData() const { return data_; }
    tmsize_t GetSize() const { return size_; }

private:
    BYTE* data_ = nullptr;
    tmsize_t size_;
};

}  // namespace QOR
