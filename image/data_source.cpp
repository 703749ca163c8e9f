/*
 * Moves bytes in and out of a file, a mapped file, a memory block or a growable buffer, with the
 * mode field of State choosing the branch in most methods. An opener checks its arguments, lets
 * BeginOpen close and reset the old source, and sets the new mode once the resource is there.
 * Block reads pass through ProgressStep, Available and EnsureReadBuffer before Read copies into
 * the shared read buffer; writes end in WriteItems, which may enlarge the source's own block
 * through MakeRoom. Everything goes through state_, which after ShareState is another source's
 * state, so position, buffers and open file are then common to both.
 */
#include "image/data_source.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/path.h"
#include "foundation/text_exception.h"

namespace QOR {

namespace {

// Both sizes are starting points: the read buffer is replaced when a longer read comes, the
// growing block when a write or seek reaches its last byte.
constexpr int kReadBufferStart = 10240;
constexpr int kGrowingBlockStart = 65536;

// Caps at the top end, so the callers deal with negative lengths first. A length of 3221225472
// becomes 2147483647.
int ClampToInt(int64_t value) { return value > INT32_MAX ? INT32_MAX : static_cast<int>(value); }

}  // namespace

// The file openers call this before BeginOpen, so a null or empty name leaves the source that was
// open untouched.
bool CDataSource::AcceptFileName(const char* name) {
    errorText_ = "";
    if (name != nullptr && *name != '\0') return true;
    errorText_ = "Invalid Filename!";
    return false;
}

// state_ starts at the object's own state. Only the address of ownState_ is taken in the
// initializer list, where that member is not constructed yet; its fields are first used in the
// body.
CDataSource::CDataSource(IProgressNotification* sink) : progressSink_(sink), state_(&ownState_) {
    ownState_.readBuffer.reset(new unsigned char[kReadBufferStart]);
    ownState_.readBufferCapacity = kReadBufferStart;
}

CDataSource::~CDataSource() {
    // Pointing back to the own state first keeps Close from closing a file or view that belongs to
    // the source shared with, and from touching a state that may already be gone.
    state_ = &ownState_;
    Close();
}

// Copies the pointer, not the state. When other itself shares, this source ends up on the state of
// the source at the end of that chain, and that one must stay alive. The error text and the
// progress sink stay separate.
void CDataSource::ShareState(CDataSource& other) { state_ = other.state_; }

void CDataSource::ThrowEndOfData() { ThrowTextException(kEndOfDataCode, "End of file reached while decoding.\n"); }

// ---- Opening ------------------------------------------------------------------------

void CDataSource::BeginOpen() {
    // Close has to come first: it needs the old mode to know whether a file or a view must be
    // released.
    Close();
    State& s = *state_;
    // From here until an opener sets its mode the source counts as closed, so after a failed open
    // reads return nothing and Close does nothing. The read buffer is kept for reuse.
    s.mode = ModeClosed;
    s.cachedLength = -1;
    s.memory = nullptr;
    s.size = s.position = s.written = 0;
    s.ownBlock.reset();
    s.blockFull = false;
    s.writable = 0;
    s.requested = 0;
    s.lastWasWrite = false;
    s.fileName.clear();
}

int CDataSource::OpenFile(const char* name) {
    if (!AcceptFileName(name)) return 0;
    BeginOpen();
    State& s = *state_;
    if (!s.file.TryOpen(String(name), "rb")) return 0;
    s.mode = ModeFile;
    int64_t length = s.file.GetSize();
    // This size serves as the total for the progress fraction; GetSize measures a file itself and
    // keeps the answer in cachedLength.
    s.size = length < 0 ? 0 : ClampToInt(length);
    s.fileName = name;
    return 1;
}

// Both modes also allow reading back. The size field stays 0 here, so ProgressStep reports 1.0 for
// such a file, while GetSize asks the file.
int CDataSource::OpenFileForWrite(const char* name, int update) {
    if (!AcceptFileName(name)) return 0;
    BeginOpen();
    State& s = *state_;
    if (!s.file.TryOpen(String(name), update ? "rb+" : "wb+")) return 0;
    s.mode = ModeFile;
    s.writable = 1;
    s.fileName = name;
    return 1;
}

int CDataSource::OpenFileMapped(const char* name) {
    if (!AcceptFileName(name)) return 0;
    BeginOpen();
    State& s = *state_;
    // Set before the mapping is tried, so the name is kept even when mapping fails; OpenFile
    // stores it only after success.
    s.fileName = name;
    openedEmptyFile_ = false;
    int error = 0;
    std::string path = FileSystemPath(String(name)).GetText();
    switch (Platform::MapFileReadOnly(path, &s.mapping, &error)) {
        case Platform::MapFileResult::Ok: break;
        case Platform::MapFileResult::FileNotFound: errorText_ = "File not found!"; return 0;
        case Platform::MapFileResult::PathNotFound: errorText_ = "Path not found!"; return 0;
        case Platform::MapFileResult::AccessDenied:
        case Platform::MapFileResult::MapFailed: errorText_ = "Access denied!"; return 0;
        case Platform::MapFileResult::Empty:
            errorText_ = "Error CreateFileMapping! Maybe the file is empty!";
            openedEmptyFile_ = true;
            return 0;
        case Platform::MapFileResult::OtherError: errorText_.Format("Error %d", error); return 0;
    }
    // Set only after a successful mapping, since Close unmaps whenever this mode is set.
    s.mode = ModeMappedFile;
    // The cast drops const so that one pointer type serves all memory modes. Nothing is written
    // through it, as writable stays 0 and WriteItems returns before its copy.
    s.memory = const_cast<unsigned char*>(s.mapping.data);
    s.size = ClampToInt(static_cast<int64_t>(s.mapping.size));
    return 1;
}

int CDataSource::OpenBlock(unsigned char* data, int size, int writable) {
    errorText_ = "";
    if (data == nullptr || size <= 0) {
        errorText_ = "Invalid Memory!";
        return 0;
    }
    // Frees the block of an earlier OpenGrowingBlock on this state, so data must not point into
    // that block.
    BeginOpen();
    State& s = *state_;
    s.mode = ModeMemory;
    s.memory = data;
    s.size = size;
    // With writable set, size is the capacity and written, now 0, marks the end of the readable
    // data; MemoryEnd chooses between the two.
    s.writable = writable;
    return 1;
}

int CDataSource::OpenMemory(const void* data, int size) {
    // Never written through: the block is opened read-only.
    return OpenBlock(static_cast<unsigned char*>(const_cast<void*>(data)), size, 0);
}

int CDataSource::OpenMemoryForWrite(void* data, int capacity) {
    return OpenBlock(static_cast<unsigned char*>(data), capacity, 1);
}

int CDataSource::OpenGrowingBlock() {
    errorText_ = "";
    BeginOpen();
    State& s = *state_;
    // The trailing parentheses zero the block, so bytes passed over by a seek read as 0. MakeRoom
    // does the same for the part it adds.
    s.ownBlock.reset(new (std::nothrow) unsigned char[kGrowingBlockStart]());
    if (s.ownBlock == nullptr) {
        errorText_ = "Out of memory!";
        return 0;
    }
    s.mode = ModeMemory;
    s.memory = s.ownBlock.get();
    s.size = kGrowingBlockStart;
    s.writable = 1;
    return 1;
}

bool CDataSource::MakeRoom(uint64_t end) {
    State& s = *state_;
    if (s.ownBlock == nullptr) return false;
    // Strictly less, because the last byte must stay free: a block of 65536 bytes accepts an end
    // up to 65535. An end of 65536 asks for max(65537, 131072), so the block becomes 131072 bytes.
    if (end < static_cast<uint64_t>(s.size)) return true;
    // Keeps end + 1 within INT32_MAX, so the capacity still fits the int size field after the
    // doubling is capped.
    if (end >= static_cast<uint64_t>(INT32_MAX)) return false;
    // Doubling keeps the copies to about the bytes written; the new part reads 0,
    // as bytes sought over but never written must.
    const uint64_t capacity =
        std::max<uint64_t>(end + 1, std::min<uint64_t>(2 * static_cast<uint64_t>(s.size), INT32_MAX));
    std::unique_ptr<unsigned char[]> grown(new (std::nothrow) unsigned char[capacity]);
    if (grown == nullptr) return false;
    // Bytes past written are still 0 in the old block, so copying up to written and clearing the
    // rest loses nothing. The old block is released only after the copy, and a failed allocation
    // leaves it as it was.
    const size_t kept = static_cast<size_t>(s.written);
    memcpy(grown.get(), s.memory, kept);
    memset(grown.get() + kept, 0, static_cast<size_t>(capacity) - kept);
    s.ownBlock = std::move(grown);
    s.memory = s.ownBlock.get();
    s.size = static_cast<int>(capacity);
    return true;
}

void CDataSource::OpenGrowableBuffer() {
    errorText_ = "";
    BeginOpen();
    state_->mode = ModeGrowableBuffer;
    state_->writable = 1;
    state_->growableBuffer.Reset();
}

// Safe to repeat for a file: a second call finds it not open and returns 1. A memory block needs
// no release here, so its bytes and position remain usable after Close, including those of a
// growing block.
int CDataSource::Close() {
    State& s = *state_;
    int result = 1;
    if (s.mode == ModeFile) {
        if (s.file.IsOpen()) result = s.file.Close() ? 1 : 0;
        s.cachedLength = -1;
    } else if (s.mode == ModeMappedFile) {
        Platform::UnmapFile(&s.mapping);
        // Nothing may read the view once it is gone.
        s.memory = nullptr;
        s.size = s.position = s.written = 0;
    }
    return result;
}

// ---- Reading ------------------------------------------------------------------------

void CDataSource::NotifyProgress(double fraction) {
    if (progressSink_ != nullptr) progressSink_->Progress(fraction);
}

void CDataSource::ProgressStep(int length) {
    State& s = *state_;
    int64_t before = s.requested;
    s.requested += length;
    // Reports when the running total enters a new 1024-byte step, at most once per call. From
    // 1000, a request for 100 gives 1100 and reports 0.5 for a size of 2200; the next 100 gives
    // 1200 and reports nothing. The total counts bytes asked for, so data read again after a seek
    // is counted again.
    if (before / 1024 < s.requested / 1024 && progressSink_ != nullptr) {
        double fraction = s.size > 0 ? static_cast<double>(s.requested) / s.size : 1.0;
        progressSink_->Progress(fraction);
    }
}

void CDataSource::EnsureReadBuffer(int length) {
    State& s = *state_;
    if (s.readBufferCapacity >= length) return;
    // The old buffer goes before the new one is allocated, so both never exist together and
    // earlier contents are lost. The capacity is set to 0 in between so that it stays true if new
    // throws.
    s.readBuffer.reset();
    s.readBufferCapacity = 0;
    s.readBuffer.reset(new unsigned char[static_cast<size_t>(length)]);
    s.readBufferCapacity = length;
}

int64_t CDataSource::Available() {
    State& s = *state_;
    switch (s.mode) {
        case ModeFile: {
            if (!s.file.IsOpen()) return 0;
            // Tell returns a file position wrapped into an int, and the cast to unsigned restores
            // it up to 4 GiB. GetSize stops at INT32_MAX, so a position beyond that gives a
            // negative difference, answered as 0.
            int64_t left = static_cast<int64_t>(static_cast<uint32_t>(GetSize())) -
                           static_cast<uint32_t>(Tell());
            return left < 0 ? 0 : left;
        }
        case ModeMappedFile:
        case ModeMemory: {
            int64_t left = static_cast<int64_t>(MemoryEnd()) - s.position;
            return left < 0 ? 0 : left;
        }
        case ModeClosed: return 0;
        // Unknown: ReadBlock and ReadUpTo then skip their check against what is left.
        default: return -1;
    }
}

void CDataSource::SwitchFileDirection(bool toWrite) {
    State& s = *state_;
    // The C runtime wants a positioning call between a write and a read.
    if (s.lastWasWrite != toWrite) {
        fseeko(s.file.GetFile(), 0, SEEK_CUR);
        s.lastWasWrite = toWrite;
    }
}

int CDataSource::Read(void* buffer, unsigned count) {
    State& s = *state_;
    if (count == 0) return 0;
    // Keeps the count returned within an int.
    if (count > INT32_MAX) count = INT32_MAX;
    switch (s.mode) {
        case ModeFile:
            if (!s.file.IsOpen()) return 0;
            SwitchFileDirection(false);
            return static_cast<int>(fread(buffer, 1, count, s.file.GetFile()));
        case ModeMappedFile:
        case ModeMemory: {
            int end = MemoryEnd();
            if (s.memory == nullptr || s.position >= end) return 0;
            unsigned left = static_cast<unsigned>(end - s.position);
            unsigned n = count < left ? count : left;
            memcpy(buffer, s.memory + s.position, n);
            s.position += static_cast<int>(n);
            return static_cast<int>(n);
        }
        case ModeGrowableBuffer: ThrowTextException("Reading from eBinStreamIO not supported!");
        default: return 0;
    }
}

const unsigned char* CDataSource::ReadBlock(int length) {
    // A negative length (a size computed from a damaged header) reads nothing.
    if (length < 0) ThrowEndOfData();
    ProgressStep(length);
    if (state_->mode == ModeGrowableBuffer) ThrowTextException("Reading from eBinStreamIO not supported!");
    // A block longer than what is left fails before anything is read or allocated.
    int64_t available = Available();
    if (available >= 0 && length > available) ThrowEndOfData();
    EnsureReadBuffer(length);
    State& s = *state_;
    // Remembered so that a short read can be undone; the caller finds the position where it was
    // before the call.
    int64_t start = s.mode == ModeFile ? s.file.Tell() : s.position;
    int got = Read(s.readBuffer.get(), static_cast<unsigned>(length));
    if (got < length) {
        // A short read (an I/O error, a file cut meanwhile) consumes nothing either.
        if (s.mode == ModeFile) {
            s.file.Seek(start, SEEK_SET);
        } else {
            s.position = static_cast<int>(start);
        }
        ThrowEndOfData();
    }
    return s.readBuffer.get();
}

const unsigned char* CDataSource::ReadUpTo(int* length) {
    if (*length < 0) ThrowEndOfData();
    ProgressStep(*length);
    if (state_->mode == ModeGrowableBuffer) ThrowTextException("Reading from eBinStreamIO not supported!");
    int64_t available = Available();
    // Cut down before the buffer is sized: asking for 4096 bytes with 100 left allocates for 100
    // at most.
    int wanted = available >= 0 && *length > available ? static_cast<int>(available) : *length;
    EnsureReadBuffer(wanted);
    *length = Read(state_->readBuffer.get(), static_cast<unsigned>(wanted));
    return state_->readBuffer.get();
}

int CDataSource::IsEOF() {
    State& s = *state_;
    switch (s.mode) {
        // The runtime sets this flag only after a read has tried to pass the end, so a file
        // positioned exactly at its end can still answer 0.
        case ModeFile: return s.file.IsOpen() && feof(s.file.GetFile()) ? 1 : 0;
        case ModeMappedFile:
        case ModeMemory:
            // The last byte already counts as the end; an empty block never ends.
            return static_cast<unsigned>(s.position) >= static_cast<unsigned>(s.size) - 1u ? 1 : 0;
        default: return 0;
    }
}

void CDataSource::ThrowIfEOF() {
    if (IsEOF()) ThrowEndOfData();
}

// Differs from IsEOF on the last byte of a memory block: at position 99 of 100 both answer 1.
int CDataSource::HasMoreData() {
    State& s = *state_;
    switch (s.mode) {
        case ModeFile: return static_cast<unsigned>(Tell()) < static_cast<unsigned>(GetSize()) ? 1 : 0;
        case ModeMappedFile:
        case ModeMemory: return static_cast<unsigned>(s.position) < static_cast<unsigned>(s.size) ? 1 : 0;
        case ModeGrowableBuffer: ThrowTextException("HasMoreData from eBinStreamIO not supported!");
        default: return 0;
    }
}

// ---- Positioning --------------------------------------------------------------------

int CDataSource::Seek(int32_t offset, int whence) {
    State& s = *state_;
    switch (s.mode) {
        case ModeFile: {
            if (!s.file.IsOpen() || s.file.Seek(offset, whence) != 0) return 0;
            if (s.writable) s.cachedLength = -1;
            return 1;
        }
        case ModeMappedFile:
        case ModeMemory: {
            int64_t target;
            if (whence == 0 || whence == 1) {
                target = (whence == 0 ? 0 : static_cast<int64_t>(s.position)) + offset;
                // For a read-only block the target must lie below size. A writable block may be
                // enlarged to reach it, which MakeRoom refuses for a caller's block.
                if (target < 0 || (target >= s.size && !(s.writable && MakeRoom(static_cast<uint64_t>(target))))) {
                    return 0;
                }
            } else if (whence == 2) {
                if (offset > 0) return 0;
                // A read-only block's end is its last byte.
                target = s.writable ? static_cast<int64_t>(s.written) + offset : static_cast<int64_t>(s.size) + offset - 1;
                if (target < 0) return 0;
            } else {
                return 0;
            }
            s.position = static_cast<int>(target);
            // Seeking forward in a writable block extends the data: with 10 bytes written, a seek
            // to 20 makes the length 20.
            if (s.writable && whence != 2 && s.position > s.written) s.written = s.position;
            return 1;
        }
        case ModeGrowableBuffer: ThrowTextException("Seeking from eBinStreamIO not supported!");
        default: return 0;
    }
}

int CDataSource::Tell() {
    State& s = *state_;
    switch (s.mode) {
        // A position of 3000000000 comes back as a negative int; callers cast it to unsigned
        // before comparing.
        case ModeFile: return s.file.IsOpen() ? static_cast<int>(static_cast<uint32_t>(s.file.Tell())) : 0;
        case ModeMappedFile:
        case ModeMemory: return s.position;
        case ModeGrowableBuffer: return s.growableBuffer.GetSize();
        default: return 0;
    }
}

int CDataSource::GetSize() {
    State& s = *state_;
    switch (s.mode) {
        case ModeFile: {
            if (s.cachedLength >= 0) return s.cachedLength;
            if (!s.file.IsOpen()) return 0;
            // Pushes bytes still held by the C runtime out to the file before its length is asked.
            // The answer is then cached until a write, a seek in a writable file or Close drops
            // it.
            if (s.writable) fflush(s.file.GetFile());
            int64_t length = s.file.GetSize();
            s.cachedLength = length < 0 ? 0 : ClampToInt(length);
            return s.cachedLength;
        }
        case ModeMappedFile:
        case ModeMemory: return s.writable ? s.written : s.size;
        case ModeGrowableBuffer: return s.growableBuffer.GetSize();
        default: return 0;
    }
}

int64_t CDataSource::GetFullSize() {
    State& s = *state_;
    switch (s.mode) {
        case ModeFile: {
            if (!s.file.IsOpen()) return 0;
            if (s.writable) fflush(s.file.GetFile());
            const int64_t length = s.file.GetSize();
            return length < 0 ? 0 : length;
        }
        // Taken from the mapping, because the size field was clamped to INT32_MAX on opening.
        case ModeMappedFile: return static_cast<int64_t>(s.mapping.size);
        default: return GetSize();
    }
}

// ---- Writing ------------------------------------------------------------------------

int CDataSource::WriteItems(const void* data, unsigned itemSize, unsigned count) {
    State& s = *state_;
    if (!s.writable) return 0;
    // Multiplied in 64 bits, where two 32-bit factors cannot overflow.
    uint64_t n = static_cast<uint64_t>(itemSize) * count;
    switch (s.mode) {
        case ModeFile: {
            if (!s.file.IsOpen()) return 0;
            s.cachedLength = -1;
            SwitchFileDirection(true);
            return fwrite(data, itemSize, count, s.file.GetFile()) == count ? 1 : 0;
        }
        case ModeMappedFile:
        case ModeMemory: {
            // The last byte of the block is never written.
            uint64_t room = static_cast<uint64_t>(s.size) - static_cast<uint64_t>(s.position);
            if (s.memory == nullptr) return 0;
            // At position 0 of a 100-byte block, 99 bytes fit and 100 do not. A refused write
            // copies nothing and leaves the position alone.
            if (n >= room && !MakeRoom(static_cast<uint64_t>(s.position) + n)) {
                // Recorded for a caller's block only; a growing block that could not be enlarged
                // failed for another reason.
                if (s.ownBlock == nullptr) s.blockFull = true;
                return 0;
            }
            if (n > 0) memcpy(s.memory + s.position, data, static_cast<size_t>(n));
            s.position += static_cast<int>(n);
            // Rewriting earlier bytes leaves written as it is, so going back to patch a header
            // does not shorten the data.
            if (s.position > s.written) s.written = s.position;
            return 1;
        }
        case ModeGrowableBuffer:
            // Subtracting from INT32_MAX avoids an overflowing sum and keeps the buffer's total
            // countable in an int.
            if (n > static_cast<uint64_t>(INT32_MAX - s.growableBuffer.GetSize())) return 0;
            s.growableBuffer.Append(static_cast<const char*>(data), static_cast<int>(n));
            return 1;
        default: return 0;
    }
}

int CDataSource::Write(const char* data, int length) {
    // A negative length would make the copy read far past the caller's bytes.
    if (length < 0) return 0;
    return WriteItems(data, 1, static_cast<unsigned>(length));
}

int CDataSource::WriteChecked(const char* data, int length) {
    int result = Write(data, length);
    if (result == 0) ThrowTextException(kWriteFailedCode, WriteErrorText());
    return result;
}

const char* CDataSource::WriteErrorText() const {
    return state_->mode == ModeFile ? "Error writing to file!" : "Error writing to memory!";
}

int CDataSource::WriteByte(int byte) {
    // Keeps the low 8 bits, so 0x1FF is written as 0xFF.
    char c = static_cast<char>(byte);
    return WriteChecked(&c, 1);
}

void CDataSource::WriteString(const String& text) {
    int length = text.GetLength();
    // An empty text skips the write altogether, so it raises no error even on a source that cannot
    // be written.
    if (length > 0) WriteChecked(text.GetText(), length);
}

}  // namespace QOR
