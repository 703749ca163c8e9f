#pragma once
// IDataSource / CDataSource: the one byte stream under every decoder and encoder.
// A source reads a file through the C runtime (mode 1), a file mapped into memory
// (mode 2), a caller's memory block for reading or writing (mode 3), or writes
// into a growable buffer (mode 5); 0 is a source that was never opened.
//
// End-of-data rules the decoders rely on: a block read that cannot be completed
// raises code 11 "End of file reached while decoding.\n" and consumes nothing;
// for memory blocks IsEOF is already true on the last byte, Seek(0, 2) lands on
// the last byte, and a block opened for writing never fills its last byte.

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/segmented_buffer.h"
#include "foundation/std_file.h"
#include "foundation/string.h"
#include "objects/progress_notification.h"
#include "platform/mapped_file.h"

namespace QOR {

// Codes of the data source's exceptions.
constexpr int kEndOfDataCode = 11;
constexpr int kWriteFailedCode = 30;

class IDataSource {
public:
    // Exactly length bytes, or code 11. Valid until the next read of the source.
    virtual const unsigned char* ReadBlock(int length) = 0;
    // Up to *length bytes; *length receives the count read. No end-of-data error.
    virtual const unsigned char* ReadUpTo(int* length) = 0;
    virtual const unsigned char* ReadByte() { return ReadBlock(1); }
    virtual const unsigned char* ReadWord() { return ReadBlock(2); }
    virtual const unsigned char* ReadDword() { return ReadBlock(4); }
    // 1 when all length bytes were written.
    virtual int Write(const char* data, int length) = 0;
    // Write, raising code 30 "Error writing to file!" when it fails ("Error
    // writing to memory!" for a source in memory).
    virtual int WriteChecked(const char* data, int length) = 0;
    virtual int WriteByte(int byte) = 0;

protected:
    ~IDataSource() = default;
};

class CDataSource : public IDataSource {
public:
    enum Mode { ModeClosed = 0, ModeFile = 1, ModeMappedFile = 2, ModeMemory = 3, ModeGrowableBuffer = 5 };

    // sink (may be null, not owned) receives the read progress.
    explicit CDataSource(IProgressNotification* sink = nullptr);
    CDataSource(const CDataSource&) = delete;
    CDataSource& operator=(const CDataSource&) = delete;

    // ---- Opening: 1 on success; 0 with the reason in GetErrorText() -------------
    // Each opener closes what the source had open. A file that cannot be opened
    // (also a folder, pipe or socket) gives 0 with an empty error text.
    int OpenFile(const char* name);
    // update 1 opens an existing file for reading and writing, 0 creates or
    // empties the file.
    int OpenFileForWrite(const char* name, int update);
    int OpenFileMapped(const char* name);
    // Whether the last OpenFileMapped failed because the file holds no bytes.
    bool OpenedEmptyFile() const { return openedEmptyFile_; }
    // Reads the caller's block (not copied, not owned; it must outlive the reads).
    int OpenMemory(const void* data, int size);
    // Writes into the caller's block of capacity bytes (the last byte is never used).
    int OpenMemoryForWrite(void* data, int capacity);
    // Writes into a block of the source's own that grows with what is written and
    // sought (up to INT32_MAX bytes), as a caller's block would be written
    // otherwise: seeks, rewrites and reads back work alike. The bytes stay at
    // GetMemory(), GetSize() of them, until the source is opened again or destroyed.
    // 0 when not even a small block can be had.
    int OpenGrowingBlock();
    void OpenGrowableBuffer();

    // ---- Reading ------------------------------------------------------------------
    const unsigned char* ReadBlock(int length) override;
    const unsigned char* ReadUpTo(int* length) override;
    // The next byte (a block read of 1).
    unsigned char GetNextByte() { return *ReadBlock(1); }
    // Copies up to count bytes into buffer; the count copied.
    int Read(void* buffer, unsigned count);
    // Raises code 11 when IsEOF.
    void ThrowIfEOF();
    int IsEOF();
    int HasMoreData();
    // The end-of-data error of the reads: code 11 "End of file reached while
    // decoding.\n"; decoders raise it themselves when a header announces more data
    // than the source holds.
    [[noreturn]] static void ThrowEndOfData();
    // Passes fraction to the sink; the answer is not used.
    void NotifyProgress(double fraction);

    // ---- Positioning --------------------------------------------------------------
    // whence 0 from the start, 1 from the position, 2 from the end (offset <= 0).
    // 1 on success; a position before the start or (memory) at or past the end
    // is refused and the position stays.
    int Seek(int32_t offset, int whence);
    int Tell();
    // The size, at most INT32_MAX (readers that count in 32 bits stop there).
    int GetSize();
    // The whole size in 64 bits, also past 2 GiB: what a reader that counts in 32
    // bits asks first, to refuse a source it cannot read to its end.
    int64_t GetFullSize();

    // ---- Writing ------------------------------------------------------------------
    int WriteItems(const void* data, unsigned itemSize, unsigned count);
    int Write(const char* data, int length) override;
    int WriteChecked(const char* data, int length) override;
    int WriteByte(int byte) override;
    // What a failed write says: "Error writing to file!" for a file, "Error writing
    // to memory!" for a block or buffer in memory.
    const char* WriteErrorText() const;
    // Whether a write into a caller's block was refused because the block had no
    // room left for it (since the block was opened).
    bool BlockWasFull() const { return state_->blockFull; }
    // The text's characters without its terminator; nothing for an empty text.
    void WriteString(const String& text);

    // ---- Access and life ----------------------------------------------------------
    int GetMode() const { return state_->mode; }
    const std::string& GetFileName() const { return state_->fileName; }
    const unsigned char* GetMemory() const { return state_->memory; }
    int GetMemorySize() const { return state_->size; }
    CSegmentedBuffer& GetGrowableBuffer() { return state_->growableBuffer; }
    const char* GetErrorText() const { return errorText_.GetText(); }
    IProgressNotification* GetProgressNotification() const { return progressSink_; }
    // Closes the file or unmaps the view; the mode stays. The result of a file's
    // close, else 1.
    int Close();

    // From now on this source works on other's state (mode, file or memory,
    // position, counters, read buffer); other must outlive that use.
    virtual void ShareState(CDataSource& other);
    // Closes the source's own state (never one it shares).
    virtual ~CDataSource();

private:
    struct State {
        State() : growableBuffer(100000) {}
        int mode = ModeClosed;
        CStdFile file;                     // mode 1
        int cachedLength = -1;             // mode 1 length, -1 when unknown
        unsigned char* memory = nullptr;   // modes 2 and 3, not owned
        int size = 0;                      // readable bytes, or a write block's capacity
        int position = 0;                  // modes 2 and 3
        int written = 0;                   // highest position written (modes 2 and 3)
        std::unique_ptr<unsigned char[]> ownBlock;  // mode 3 of OpenGrowingBlock, which grows
        bool blockFull = false;            // mode 3: a write found no room
        std::string fileName;
        int writable = 0;
        int64_t requested = 0;             // bytes asked for by block reads
        std::unique_ptr<unsigned char[]> readBuffer;
        int readBufferCapacity = 0;
        Platform::MappedView mapping;      // mode 2
        bool lastWasWrite = false;         // mode 1: stdio needs a seek between directions
        CSegmentedBuffer growableBuffer;   // mode 5
    };

    // Empties the error text; false with "Invalid Filename!" for a null or empty name.
    bool AcceptFileName(const char* name);
    // Opens a caller's block of size bytes; "Invalid Memory!" for null or size <= 0.
    int OpenBlock(unsigned char* data, int size, int writable);
    // Makes room in a growing block for a position end (exclusive) and the unused
    // last byte; false when that passes INT32_MAX or cannot be had, or the block
    // does not grow.
    bool MakeRoom(uint64_t end);
    // Common start of the openers: empty error text, previous source closed,
    // counters reset.
    void BeginOpen();
    void ProgressStep(int length);
    void EnsureReadBuffer(int length);
    // Bytes from the position to the end of the data; -1 when not known.
    int64_t Available();
    // The end of the readable data of a memory block.
    int MemoryEnd() const { return state_->writable ? state_->written : state_->size; }
    void SwitchFileDirection(bool toWrite);

    String errorText_;
    bool openedEmptyFile_ = false;
    IProgressNotification* progressSink_;
    State* state_;
    State ownState_;
};

}  // namespace QOR
