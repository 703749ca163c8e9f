// DTWAIN32.DLL: start and end, errors, arrays and sources.

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_version.h"
#include "platform/global_memory.h"
#include "platform/message_queue.h"
#include "twain/dtwain_library/dtwain_core.h"

// Implements the C interface of a TWAIN-style scanning library on top of SANE: initialisation,
// sessions, error reporting, notifications, typed value arrays and scanner sources. Nearly all of
// it works on the one State object from GetState(), which holds the user count, the session flag,
// the known sources, the registered arrays, the callback and the log; only the last error is kept
// per thread. A program initialises first, then starts a session, lists or selects a source and
// opens it. Handles given out are plain addresses, and a handle coming back is looked up in State
// before it is used. Failures go through Fail(), which records the code and gives the zero result
// that callers return.
#define DTWAIN_EXPORT extern "C" __attribute__((visibility("default")))

TINDRAVEL_FILE_VERSION(5, 0, 5, 6);

namespace DTwainLib {

namespace {

// The message id that DTWAIN_IsTwainMsg recognises (window messages of this
// range are the registered ones).
constexpr LONG kRegisteredMessage = 0xC0DA;

struct ErrorText {
    LONG number;
    const char* text;
};
// Searched by exact number in DTWAIN_GetErrorString. Scanner errors have no entry here, because
// their text comes from SANE.
constexpr ErrorText kErrorTexts[] = {
    {DTWAIN_ERR_NOT_INITIALIZED, "DTWAIN is not initialized"},
    {DTWAIN_ERR_NO_SESSION, "No TWAIN session is open"},
    {DTWAIN_ERR_BAD_SOURCE, "Not a valid source"},
    {DTWAIN_ERR_SOURCE_NOT_FOUND, "No source of that name"},
    {DTWAIN_ERR_BAD_ARRAY, "Not a valid array"},
    {DTWAIN_ERR_INDEX_BOUNDS, "Array index out of range"},
    {DTWAIN_ERR_CAP_NOT_SUPPORTED, "Capability not supported by the source"},
    {DTWAIN_ERR_BAD_VALUE, "Value not accepted by the source"},
    {DTWAIN_ERR_FILE_WRITE, "Can't write the image file"},
    {DTWAIN_ERR_OUT_OF_MEMORY, "Out of memory"},
    {DTWAIN_ERR_FILE_TYPE, "File type not supported"},
    {DTWAIN_ERR_NOT_SUPPORTED, "Operation not supported by the source"},
    {DTWAIN_ERR_BAD_ARGUMENT, "Invalid argument"},
    {DTWAIN_ERR_ACQUIRING, "The source is acquiring"},
    {DTWAIN_ERR_MAX_ACQUISITIONS, "The source's maximum number of acquisitions is reached"},
    {DTWAIN_ERR_NO_IMAGE, "No image available"},
    {DTWAIN_ERR_BAD_IMAGE, "The scanner sent image data that can't be used"},
    {DTWAIN_ERR_TIMEOUT, "The scanner sent no data for longer than the stall time"},
};

// Returns the full length of the text, not the number of characters copied, so a caller can ask
// for the size with a null buffer or notice a cut. "Out of memory" with maxLength 5 writes "Out "
// and the terminator, and returns 13. With maxLength 0 or less the buffer isn't touched.
LONG CopyText(const std::string& text, char* buffer, LONG maxLength) {
    if (buffer != nullptr && maxLength > 0) {
        size_t n = std::min(text.size(), static_cast<size_t>(maxLength - 1));
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return static_cast<LONG>(text.size());
}

// SANE's backend loader (its "dll" backend) looks for each backend in the folders
// of LD_LIBRARY_PATH (of SHLIB_PATH or LIBPATH while that is unset) before its own
// folder, and opens what it finds by that path: an empty or relative entry would
// run a library planted below the current folder. While a SANE call that may load
// backends runs, those variables keep their absolute entries only (one left with
// none is unset); afterwards they are as they were. A variable without such an
// entry is not touched, so the environment changes only where it would be unsafe,
// and only while the program's DTWAIN calls take their turn.
class AbsoluteBackendFolders {
public:
    // For the list "/opt/sane::lib:/usr/lib" the entries are "/opt/sane", an empty one, "lib" and
    // "/usr/lib"; the two in the middle are dropped and the variable becomes "/opt/sane:/usr/lib".
    AbsoluteBackendFolders() {
        for (const char* name : {"LD_LIBRARY_PATH", "SHLIB_PATH", "LIBPATH"}) {
            const char* value = std::getenv(name);
            if (value == nullptr) continue;
            std::string kept;
            bool dropped = false;
            // The list is copied because setenv and unsetenv below may invalidate the pointer that
            // getenv returned, and the copy is also what gets restored.
            const std::string list = value;
            // The loop ends inside, after the entry that has no colon behind it. That way a
            // trailing colon still yields its empty last entry, and a variable set to nothing
            // counts as one empty entry.
            for (size_t start = 0;;) {
                const size_t end = list.find(':', start);
                const std::string entry = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
                if (entry.empty() || entry[0] != '/') {
                    dropped = true;
                } else {
                    kept += (kept.empty() ? "" : ":") + entry;
                }
                if (end == std::string::npos) break;
                start = end + 1;
            }
            if (!dropped) continue;
            // Only changed variables are saved, so the destructor leaves the others alone. The
            // name can be kept as a bare pointer because it is a string literal.
            saved_.emplace_back(name, list);
            if (kept.empty()) unsetenv(name);
            else setenv(name, kept.c_str(), 1);
        }
    }
    ~AbsoluteBackendFolders() {
        for (const auto& [name, value] : saved_) setenv(name, value.c_str(), 1);
    }
    // A copy would restore the variables a second time when it is destroyed, possibly while the
    // first guard is still meant to hold them.
    AbsoluteBackendFolders(const AbsoluteBackendFolders&) = delete;
    AbsoluteBackendFolders& operator=(const AbsoluteBackendFolders&) = delete;

private:
    std::vector<std::pair<const char*, std::string>> saved_;
};

// Null becomes an empty string, and longer text is cut to DTWAIN_MAXSTRING characters, not
// counting the terminator.
std::string Clip(const char* text) {
    std::string s = text != nullptr ? text : "";
    if (s.size() > DTWAIN_MAXSTRING) s.resize(DTWAIN_MAXSTRING);
    return s;
}

// Does nothing on a source without a handle, so it may be called repeatedly. The cancel comes
// first to end a scan that may still be running, and the handle is cleared so that it can't be
// closed twice.
void CloseSaneHandle(Source& source) {
    if (source.handle == nullptr) return;
    sane_cancel(source.handle);
    sane_close(source.handle);
    source.handle = nullptr;
}

}  // namespace

// The state is built on the first call, so it is ready however early another part of the library
// asks for it. Its address is also the handle that DTWAIN_SysInitialize returns.
State& GetState() {
    static State state;
    return state;
}

namespace {
// The calling thread's last error: a failure on one thread never shows as
// another's between its call and its DTWAIN_GetLastError.
thread_local LONG t_lastError = DTWAIN_NO_ERROR;
}  // namespace

// Gives 0 so that a function can record the error and leave in one statement, as in "return
// Fail(...)"; in functions returning bool the 0 turns into false. Functions that return a pointer
// call it and then return nullptr themselves.
BOOL Fail(LONG error) {
    t_lastError = error;
    Log("error %d", error);
    return 0;
}

// SANE status codes are mapped downwards from DTWAIN_ERR_SANE_BASE: status 9 becomes
// DTWAIN_ERR_SANE_BASE - 9. DTWAIN_GetErrorString subtracts the same way to get the status back,
// so the two must change together.
BOOL FailSane(SANE_Status status) { return Fail(DTWAIN_ERR_SANE_BASE - static_cast<LONG>(status)); }

// Of the calls here only a successful DTWAIN_SysInitialize uses this. The others leave an older
// error in place when they succeed, so the last error says something only after a call has
// reported failure.
void ClearError() { t_lastError = DTWAIN_NO_ERROR; }

void Log(const char* format, ...) {
    std::FILE* log = GetState().log;
    if (log == nullptr) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(log, format, args);
    va_end(args);
    std::fputc('\n', log);
    // Flushed after each line, so that the lines already logged are in the file even if the
    // program ends abruptly.
    std::fflush(log);
}

// Returns the program's answer to a notification. Without an enabled callback the answer is 1, the
// same as in modeless mode, where nobody can answer in time. In modal mode the callback runs
// inside this call, on the calling thread.
LONG Notify(LONG code) {
    State& state = GetState();
    if (!state.notify || state.callback == nullptr) return 1;
    // Modeless: the notification waits in the calling thread's queue as the
    // registered message until the program's message loop hands it to
    // DTWAIN_IsTwainMsg; the acquisition goes on as if it were answered 1.
    if (state.mode == DTWAIN_MODELESS) {
        QOR::Platform::PostMessage(nullptr, static_cast<QOR::Platform::UINT>(kRegisteredMessage),
                                   static_cast<QOR::Platform::WPARAM>(code), 0);
        return 1;
    }
    return state.callback(code, 0, state.callbackUser);
}

// Only the vector that matches the type holds elements, so the type decides which size counts. The
// default branch stands for DTWAIN_ARRAYOFARRAYS, the one type left, since NewArray refuses
// unknown types.
LONG Array::Count() const {
    switch (type) {
        case DTWAIN_ARRAYLONG: return static_cast<LONG>(longs.size());
        case DTWAIN_ARRAYFLOAT: return static_cast<LONG>(doubles.size());
        case DTWAIN_ARRAYSTRING: return static_cast<LONG>(strings.size());
        case DTWAIN_ARRAYFRAME: return static_cast<LONG>(frames.size());
        default: return static_cast<LONG>(arrays.size());
    }
}

Array* NewArray(LONG type, LONG size) {
    if (type != DTWAIN_ARRAYLONG && type != DTWAIN_ARRAYFLOAT && type != DTWAIN_ARRAYSTRING &&
        type != DTWAIN_ARRAYFRAME && type != DTWAIN_ARRAYOFARRAYS) {
        Fail(DTWAIN_ERR_BAD_ARGUMENT);
        return nullptr;
    }
    // A size beyond what a list of values from a scanner can need is refused.
    if (size < 0 || size > (1 << 24)) {
        Fail(DTWAIN_ERR_BAD_ARGUMENT);
        return nullptr;
    }
    auto* array = new Array{type, {}, {}, {}, {}, {}};
    size_t n = static_cast<size_t>(size);
    switch (type) {
        case DTWAIN_ARRAYLONG: array->longs.resize(n); break;
        case DTWAIN_ARRAYFLOAT: array->doubles.resize(n); break;
        case DTWAIN_ARRAYSTRING: array->strings.resize(n); break;
        case DTWAIN_ARRAYFRAME: array->frames.resize(n); break;
        default: array->arrays.resize(n); break;
    }
    // Registering the array is what makes its handle valid: ToArray accepts only addresses in this
    // set, and FreeAllArrays finds there what the program didn't destroy.
    GetState().arrays.insert(array);
    return array;
}

// The address is only compared with the registered ones and not read through until it is found, so
// a handle of an array already destroyed, or one that never was an array, gives
// DTWAIN_ERR_BAD_ARRAY.
Array* ToArray(DTWAIN_ARRAY handle) {
    auto* array = static_cast<Array*>(handle);
    if (array == nullptr || GetState().arrays.count(array) == 0) {
        Fail(DTWAIN_ERR_BAD_ARRAY);
        return nullptr;
    }
    return array;
}

// Prepares an array for a call that returns a list. The variable behind out is read first, so it
// must hold null or some handle: a registered array of the wanted type is emptied and reused under
// the same handle, otherwise a new one is made and stored there. The program owns the result and
// releases it with DTWAIN_ArrayDestroy.
Array* OutArray(DTWAIN_ARRAY* out, LONG type) {
    if (out == nullptr) {
        Fail(DTWAIN_ERR_BAD_ARGUMENT);
        return nullptr;
    }
    auto* existing = static_cast<Array*>(*out);
    if (existing != nullptr && GetState().arrays.count(existing) != 0 && existing->type == type) {
        existing->longs.clear();
        existing->doubles.clear();
        existing->strings.clear();
        existing->frames.clear();
        existing->arrays.clear();
        return existing;
    }
    Array* made = NewArray(type, 0);
    *out = made;
    return made;
}

// Takes an address that ToArray has already accepted. For an array of handles only the list is
// freed; what the handles refer to stays, which matters as DTWAIN_EnumSources fills such a list
// with sources.
void FreeArray(Array* array) {
    GetState().arrays.erase(array);
    delete array;
}

void FreeAllArrays() {
    // Doesn't go through FreeArray, because erasing from the set during this loop would invalidate
    // the iterator in use. The set is emptied in one go afterwards.
    for (Array* array : GetState().arrays) delete array;
    GetState().arrays.clear();
}

Option Source::Find(const char* optionName) const {
    Option option;
    if (handle == nullptr) return option;
    // Counting starts at 1 since SANE reserves option 0 for the number of options. SANE answers an
    // index past the last option with null, which ends the loop.
    for (int i = 1;; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle, i);
        if (d == nullptr) break;
        // Some descriptors, such as those of option groups, may have no name and are passed over.
        if (d->name != nullptr && std::strcmp(d->name, optionName) == 0) {
            option.index = i;
            option.descriptor = d;
            break;
        }
    }
    // An option left as it was constructed means that the source isn't open or has no option of
    // that name.
    return option;
}

// Turns a program's handle into a source, or records why it can't. The handle is compared by
// address with the known sources before anything is read from it. With open set, a source that
// isn't open is refused as well, so that callers needing a live SANE handle have a single check.
Source* ToSource(DTWAIN_SOURCE handle, bool open) {
    State& state = GetState();
    if (!state.Initialized()) {
        Fail(DTWAIN_ERR_NOT_INITIALIZED);
        return nullptr;
    }
    for (auto& source : state.sources) {
        if (source.get() == handle) {
            if (open && !source->Open()) {
                Fail(DTWAIN_ERR_NOT_SUPPORTED);
                return nullptr;
            }
            return source.get();
        }
    }
    Fail(DTWAIN_ERR_BAD_SOURCE);
    return nullptr;
}

// The devices SANE sees now, as sources; a source already known keeps its handle.
static bool RefreshSources() {
    State& state = GetState();
    const SANE_Device** devices = nullptr;
    SANE_Status status;
    {
        const AbsoluteBackendFolders folders;
        // SANE_FALSE asks for all devices, not just those attached to this machine.
        status = sane_get_devices(&devices, SANE_FALSE);
    }
    if (status != SANE_STATUS_GOOD) return FailSane(status);
    for (int i = 0; devices != nullptr && devices[i] != nullptr; ++i) {
        bool known = false;
        // Compares with sources added earlier in this same loop too, so a name that SANE lists
        // twice makes one source.
        for (auto& source : state.sources) known = known || source->name == devices[i]->name;
        if (known) continue;
        auto source = std::make_unique<Source>();
        // Copied, because the device list belongs to SANE and holds only until its next
        // sane_get_devices call.
        source->name = devices[i]->name;
        source->model = devices[i]->model != nullptr ? devices[i]->model : "";
        // Sources are only ever appended here, so one whose device has gone stays in the list.
        // Each is allocated on its own, so growth of the vector doesn't move it and the handles
        // already given out remain good.
        state.sources.push_back(std::move(source));
    }
    return true;
}

static Source* FindSource(const std::string& name) {
    for (auto& source : GetState().sources)
        if (source->name == name) return source.get();
    return nullptr;
}

// Checks initialisation before the session, so that a program that skipped both steps is told
// about the first one.
static bool NeedSession() {
    State& state = GetState();
    if (!state.Initialized()) return Fail(DTWAIN_ERR_NOT_INITIALIZED);
    if (!state.session) return Fail(DTWAIN_ERR_NO_SESSION);
    return true;
}

// The defaults belong to one opening of the source: DTWAIN_OpenSource calls RememberDefaults after
// each successful open, and they are dropped here with the handle.
void CloseSourceHandle(Source& source) {
    CloseSaneHandle(source);
    source.defaults.clear();
}

}  // namespace DTwainLib

using namespace DTwainLib;

// ---- Start, end and errors --------------------------------------------------------

DTWAIN_EXPORT BOOL DTWAIN_IsTwainAvailable(void) { return 1; }

// Each call that returns a handle counts one user of the library's one state
// until its DTWAIN_SysDestroy; a failed one counts none.
DTWAIN_EXPORT DTWAIN_HANDLE DTWAIN_SysInitialize(void) {
    State& state = GetState();
    // Only the first user starts SANE. If that fails the count stays 0, so a later call tries
    // again.
    if (state.users == 0) {
        SANE_Status status;
        {
            const AbsoluteBackendFolders folders;
            status = sane_init(&state.saneVersion, nullptr);
        }
        if (status != SANE_STATUS_GOOD) {
            FailSane(status);
            return nullptr;
        }
    }
    ++state.users;
    ClearError();
    // Every user gets the same address, as there is just one state to share.
    return &state;
}

DTWAIN_EXPORT BOOL DTWAIN_EndTwainSession(void);

// Ends one user's initialisation. Only the last ends the session, closes the
// sources, frees the library's arrays and ends SANE; the others leave all of it
// to the users still there.
DTWAIN_EXPORT BOOL DTWAIN_SysDestroy(void) {
    State& state = GetState();
    if (state.users == 0) return Fail(DTWAIN_ERR_NOT_INITIALIZED);
    if (state.users > 1) {
        --state.users;
        return 1;
    }
    // The last user stays counted until all has ended: ending the session needs it.
    DTWAIN_EndTwainSession();
    // The session's end has already closed the handles, and closing again does nothing. This pass
    // is needed for the images still held by sources, which must be freed before the list is
    // cleared.
    for (auto& source : state.sources) {
        CloseSourceHandle(*source);
        if (source->currentImage != nullptr) QOR::Platform::GlobalFree(source->currentImage);
    }
    state.sources.clear();
    FreeAllArrays();
    // Must come after the sources are closed, because SANE handles are no longer usable once
    // sane_exit has run.
    sane_exit();
    state.users = 0;
    state.notify = false;
    state.callback = nullptr;
    state.callbackUser = 0;
    state.mode = DTWAIN_MODAL;
    // Closed late, so that errors during the steps above can still be logged. The default source's
    // name and the stall timeout aren't reset and apply again after a new DTWAIN_SysInitialize.
    if (state.log != nullptr) std::fclose(state.log);
    state.log = nullptr;
    return 1;
}

DTWAIN_EXPORT BOOL DTWAIN_IsInitialized(void) { return GetState().Initialized() ? 1 : 0; }
DTWAIN_EXPORT LONG DTWAIN_GetRegisteredMsg(void) { return kRegisteredMessage; }
DTWAIN_EXPORT LONG DTWAIN_GetLastError(void) { return t_lastError; }

DTWAIN_EXPORT LONG DTWAIN_GetErrorString(LONG error, char* buffer, LONG maxLength) {
    for (const ErrorText& entry : kErrorTexts)
        if (entry.number == error) return CopyText(entry.text, buffer, maxLength);
    // Covers the 100 codes from DTWAIN_ERR_SANE_BASE downwards, which stand for SANE statuses 0 to
    // 99. DTWAIN_ERR_SANE_BASE - 9 gives status 9, and sane_strstatus supplies its text.
    if (error <= DTWAIN_ERR_SANE_BASE && error > DTWAIN_ERR_SANE_BASE - 100)
        return CopyText(std::string("Scanner error: ") +
                            sane_strstatus(static_cast<SANE_Status>(DTWAIN_ERR_SANE_BASE - error)),
                        buffer, maxLength);
    // For an unknown number the buffer is emptied, so the caller doesn't show text left from an
    // earlier call.
    if (buffer != nullptr && maxLength > 0) buffer[0] = '\0';
    return 0;
}

// Needs no initialisation. The mode decides in Notify whether the callback runs at once or through
// the program's message loop.
DTWAIN_EXPORT BOOL DTWAIN_SetTwainMode(LONG mode) {
    if (mode != DTWAIN_MODAL && mode != DTWAIN_MODELESS) return Fail(DTWAIN_ERR_BAD_ARGUMENT);
    GetState().mode = mode;
    return 1;
}

DTWAIN_EXPORT LONG DTWAIN_GetTwainMode(void) { return GetState().mode; }

DTWAIN_EXPORT BOOL DTWAIN_StartTwainSession(DTWAIN_HWND, const char*) {
    State& state = GetState();
    if (!state.Initialized()) return Fail(DTWAIN_ERR_NOT_INITIALIZED);
    // The window and the name are ignored, and starting a session that is already open changes
    // nothing.
    state.session = true;
    return 1;
}

DTWAIN_EXPORT BOOL DTWAIN_EndTwainSession(void) {
    State& state = GetState();
    if (!state.Initialized()) return Fail(DTWAIN_ERR_NOT_INITIALIZED);
    // Closes the scanners but keeps the Source objects, so handles the program holds remain valid
    // and can be opened again in a later session.
    for (auto& source : state.sources) CloseSourceHandle(*source);
    state.session = false;
    return 1;
}

// How long an acquisition waits for the next byte of a scan (a backend with
// non-blocking reads) before it fails with DTWAIN_ERR_TIMEOUT; 30 s at the start.
// A process-wide setting, kept over DTWAIN_SysDestroy.
DTWAIN_EXPORT BOOL DTWAIN_SetStallTimeout(LONG milliseconds) {
    // The upper limit is one day, 86400000 ms, which fits in a 32-bit LONG.
    if (milliseconds <= 0 || milliseconds > 24 * 3600 * 1000) return Fail(DTWAIN_ERR_BAD_ARGUMENT);
    GetState().stallTimeoutMs = milliseconds;
    return 1;
}

DTWAIN_EXPORT LONG DTWAIN_GetStallTimeout(void) { return GetState().stallTimeoutMs; }

// Country, language and application details have no effect; the calls succeed once the library is
// initialised, so that programs which set them can go on.
DTWAIN_EXPORT BOOL DTWAIN_SetCountry(LONG) { return GetState().Initialized() ? 1 : Fail(DTWAIN_ERR_NOT_INITIALIZED); }
DTWAIN_EXPORT BOOL DTWAIN_SetLanguage(LONG) { return GetState().Initialized() ? 1 : Fail(DTWAIN_ERR_NOT_INITIALIZED); }
DTWAIN_EXPORT BOOL DTWAIN_SetAppInfo(const char*, const char*, const char*, const char*) {
    return GetState().Initialized() ? 1 : Fail(DTWAIN_ERR_NOT_INITIALIZED);
}

// A message is TWAIN's when it carries the registered message id; the message's
// layout is the program's: window, then the 32-bit message id.
// A registered message carries a notification posted in modeless mode: it goes
// to the procedure now, while notifications are still on.
DTWAIN_EXPORT BOOL DTWAIN_IsTwainMsg(const void* message) {
    if (message == nullptr) return 0;
    const auto* msg = static_cast<const QOR::Platform::MSG*>(message);
    if (msg->message != static_cast<QOR::Platform::UINT>(kRegisteredMessage)) return 0;
    State& state = GetState();
    // Checked again at delivery, because notifications may have been switched off or the callback
    // removed since the message was posted. The callback's answer is dropped: the acquisition has
    // already gone on with 1.
    if (state.notify && state.callback != nullptr)
        state.callback(static_cast<intptr_t>(msg->wParam), 0, state.callbackUser);
    // The message counts as handled even when no callback ran, so the program's loop doesn't
    // dispatch it further.
    return 1;
}

DTWAIN_EXPORT BOOL DTWAIN_EnableMsgNotify(BOOL enable) {
    if (!GetState().Initialized()) return Fail(DTWAIN_ERR_NOT_INITIALIZED);
    GetState().notify = enable != 0;
    return 1;
}

DTWAIN_EXPORT BOOL DTWAIN_IsMsgNotifyEnabled(void) { return GetState().notify ? 1 : 0; }

DTWAIN_EXPORT DTWAIN_CALLBACK_PROC DTWAIN_SetCallback(DTWAIN_CALLBACK_PROC procedure, intptr_t userData) {
    State& state = GetState();
    // The former procedure is returned so that the program can chain to it or put it back. Its
    // user value isn't returned. A null procedure stops the callbacks.
    DTWAIN_CALLBACK_PROC previous = state.callback;
    state.callback = procedure;
    state.callbackUser = userData;
    return previous;
}

// Flags 0 or no file name stop logging; otherwise every error and acquisition is
// written to the file (appended).
DTWAIN_EXPORT BOOL DTWAIN_SetTwainLog(LONG flags, const char* fileName) {
    State& state = GetState();
    // The old log is closed before anything else, so the same file can be named again, and if the
    // new one can't be opened logging stays off.
    if (state.log != nullptr) std::fclose(state.log);
    state.log = nullptr;
    if (flags == 0 || fileName == nullptr || *fileName == '\0') return 1;
    state.log = std::fopen(fileName, "a");
    return state.log != nullptr ? 1 : Fail(DTWAIN_ERR_FILE_WRITE);
}

// ---- Sources ------------------------------------------------------------------------

DTWAIN_EXPORT BOOL DTWAIN_EnumSources(DTWAIN_ARRAY* sources) {
    // Both checks come before OutArray, so on failure the program's array keeps its contents.
    if (!NeedSession() || !RefreshSources()) return 0;
    Array* array = OutArray(sources, DTWAIN_ARRAYOFARRAYS);
    if (array == nullptr) return 0;
    // Source handles are stored as the elements of an array of handles; DTWAIN_ArrayGetAt reads
    // them out one by one.
    for (auto& source : GetState().sources) array->arrays.push_back(source.get());
    return 1;
}

DTWAIN_EXPORT DTWAIN_SOURCE DTWAIN_SelectSourceByName(const char* name) {
    // The devices are looked up afresh on each selection, so a scanner connected since the last
    // call can be found.
    if (!NeedSession() || !RefreshSources()) return nullptr;
    Source* source = FindSource(name != nullptr ? name : "");
    if (source == nullptr) Fail(DTWAIN_ERR_SOURCE_NOT_FOUND);
    return source;
}

// The default source: the one set by DTWAIN_SetDefaultSource, else the first.
DTWAIN_EXPORT DTWAIN_SOURCE DTWAIN_SelectDefaultSource(void) {
    if (!NeedSession() || !RefreshSources()) return nullptr;
    State& state = GetState();
    // A default whose name isn't among the known sources is no error: the first source is taken
    // instead.
    if (Source* source = FindSource(state.defaultSource)) return source;
    if (state.sources.empty()) {
        Fail(DTWAIN_ERR_SOURCE_NOT_FOUND);
        return nullptr;
    }
    return state.sources.front().get();
}

// There is no selection dialog: both take the default source.
DTWAIN_EXPORT DTWAIN_SOURCE DTWAIN_SelectSource(void) { return DTWAIN_SelectDefaultSource(); }
DTWAIN_EXPORT DTWAIN_SOURCE DTWAIN_SelectSource2(DTWAIN_HWND, const char*, LONG, LONG, LONG) {
    return DTWAIN_SelectDefaultSource();
}

DTWAIN_EXPORT BOOL DTWAIN_SetDefaultSource(DTWAIN_SOURCE handle) {
    Source* source = ToSource(handle);
    if (source == nullptr) return 0;
    // Kept by name and not by address, so the choice still holds after DTWAIN_SysDestroy has
    // deleted the sources and a new start has built them again.
    GetState().defaultSource = source->name;
    return 1;
}

DTWAIN_EXPORT LONG DTWAIN_GetSourceProductName(DTWAIN_SOURCE handle, char* buffer, LONG maxLength) {
    Source* source = ToSource(handle);
    if (source == nullptr) return 0;
    // This is the SANE device name and not the model; DTWAIN_SelectSourceByName finds the same
    // source by it.
    return CopyText(source->name, buffer, maxLength);
}

// The version of the SANE library that drives the source.
DTWAIN_EXPORT BOOL DTWAIN_GetSourceVersionNumber(DTWAIN_SOURCE handle, LONG* major, LONG* minor) {
    if (ToSource(handle) == nullptr) return 0;
    if (major != nullptr) *major = SANE_VERSION_MAJOR(GetState().saneVersion);
    if (minor != nullptr) *minor = SANE_VERSION_MINOR(GetState().saneVersion);
    return 1;
}

DTWAIN_EXPORT BOOL DTWAIN_OpenSource(DTWAIN_SOURCE handle) {
    if (!NeedSession()) return 0;
    Source* source = ToSource(handle);
    if (source == nullptr) return 0;
    // Opening an open source succeeds and leaves its acquisition count and remembered defaults as
    // they are.
    if (source->Open()) return 1;
    SANE_Status status;
    {
        const AbsoluteBackendFolders folders;
        status = sane_open(source->name.c_str(), &source->handle);
    }
    if (status != SANE_STATUS_GOOD) {
        // Makes sure a failed open leaves no handle value behind that would pass for an open
        // source or be closed later.
        source->handle = nullptr;
        return FailSane(status);
    }
    source->acquisitionsDone = 0;
    // Has to run after the open, since a source's options can be read only through its SANE
    // handle.
    RememberDefaults(*source);
    return 1;
}

DTWAIN_EXPORT BOOL DTWAIN_CloseSource(DTWAIN_SOURCE handle) {
    Source* source = ToSource(handle);
    if (source == nullptr) return 0;
    // A source in the middle of an acquisition can't be closed, as the acquisition still uses its
    // handle.
    if (source->acquiring) return Fail(DTWAIN_ERR_ACQUIRING);
    if (!source->Open()) return Fail(DTWAIN_ERR_NOT_SUPPORTED);
    CloseSourceHandle(*source);
    return 1;
}

DTWAIN_EXPORT BOOL DTWAIN_IsSourceOpen(DTWAIN_SOURCE handle) {
    Source* source = ToSource(handle);
    return source != nullptr && source->Open() ? 1 : 0;
}

DTWAIN_EXPORT BOOL DTWAIN_IsSourceAcquiring(DTWAIN_SOURCE handle) {
    Source* source = ToSource(handle);
    return source != nullptr && source->acquiring ? 1 : 0;
}

DTWAIN_EXPORT BOOL DTWAIN_IsAcquiring(void) {
    for (auto& source : GetState().sources)
        if (source->acquiring) return 1;
    return 0;
}

// ---- Arrays -------------------------------------------------------------------------

DTWAIN_EXPORT DTWAIN_ARRAY DTWAIN_ArrayCreate(LONG type, LONG size) {
    // The check is made here because NewArray itself doesn't require initialisation.
    if (!GetState().Initialized()) {
        Fail(DTWAIN_ERR_NOT_INITIALIZED);
        return nullptr;
    }
    return NewArray(type, size);
}

namespace {

// Valid positions run from 0 to Count() - 1, so an empty array has none.
bool CheckIndex(const Array& array, LONG index) {
    if (index < 0 || index >= array.Count()) return Fail(DTWAIN_ERR_INDEX_BOUNDS);
    return true;
}

// Stores the value at an existing position; callers must have checked the index and that value
// isn't null. Numbers, frames and handles are copied as bytes from the address. For a string,
// value is the text itself and not the address of a pointer to it, and Clip limits its length.
void ReadElement(const void* value, Array& array, LONG index) {
    size_t i = static_cast<size_t>(index);
    switch (array.type) {
        case DTWAIN_ARRAYLONG: std::memcpy(&array.longs[i], value, sizeof(LONG)); break;
        case DTWAIN_ARRAYFLOAT: std::memcpy(&array.doubles[i], value, sizeof(double)); break;
        case DTWAIN_ARRAYSTRING: array.strings[i] = Clip(static_cast<const char*>(value)); break;
        case DTWAIN_ARRAYFRAME: std::memcpy(&array.frames[i], value, sizeof(DTWAIN_FRAME)); break;
        default: std::memcpy(&array.arrays[i], value, sizeof(DTWAIN_ARRAY)); break;
    }
}

}  // namespace

DTWAIN_EXPORT BOOL DTWAIN_ArrayAdd(DTWAIN_ARRAY handle, const void* value) {
    Array* array = ToArray(handle);
    if (array == nullptr) return 0;
    // Checked before the array grows, so a refused call leaves it unchanged.
    if (value == nullptr) return Fail(DTWAIN_ERR_BAD_ARGUMENT);
    // Adds a blank element first, which ReadElement then fills: with three elements present the
    // new one gets index 3, which is Count() - 1 after the growth.
    switch (array->type) {
        case DTWAIN_ARRAYLONG: array->longs.emplace_back(); break;
        case DTWAIN_ARRAYFLOAT: array->doubles.emplace_back(); break;
        case DTWAIN_ARRAYSTRING: array->strings.emplace_back(); break;
        case DTWAIN_ARRAYFRAME: array->frames.emplace_back(); break;
        default: array->arrays.emplace_back(); break;
    }
    ReadElement(value, *array, array->Count() - 1);
    return 1;
}

DTWAIN_EXPORT BOOL DTWAIN_ArraySetAt(DTWAIN_ARRAY handle, LONG index, const void* value) {
    Array* array = ToArray(handle);
    if (array == nullptr || !CheckIndex(*array, index)) return 0;
    if (value == nullptr) return Fail(DTWAIN_ERR_BAD_ARGUMENT);
    ReadElement(value, *array, index);
    return 1;
}

DTWAIN_EXPORT BOOL DTWAIN_ArrayGetAt(DTWAIN_ARRAY handle, LONG index, void* value) {
    Array* array = ToArray(handle);
    if (array == nullptr || !CheckIndex(*array, index)) return 0;
    if (value == nullptr) return Fail(DTWAIN_ERR_BAD_ARGUMENT);
    size_t i = static_cast<size_t>(index);
    switch (array->type) {
        case DTWAIN_ARRAYLONG: std::memcpy(value, &array->longs[i], sizeof(LONG)); break;
        case DTWAIN_ARRAYFLOAT: std::memcpy(value, &array->doubles[i], sizeof(double)); break;
        case DTWAIN_ARRAYSTRING:
            // Copies the terminator too. The call isn't told the buffer's size, so the program
            // must provide room for the whole text; DTWAIN_MAXSTRING + 1 bytes are enough for text
            // stored through ReadElement.
            std::memcpy(value, array->strings[i].c_str(), array->strings[i].size() + 1);
            break;
        case DTWAIN_ARRAYFRAME: std::memcpy(value, &array->frames[i], sizeof(DTWAIN_FRAME)); break;
        default: std::memcpy(value, &array->arrays[i], sizeof(DTWAIN_ARRAY)); break;
    }
    return 1;
}

// Gives the index of the first equal element, or -1 both when there is none and when the arguments
// are unusable.
DTWAIN_EXPORT LONG DTWAIN_ArrayFind(DTWAIN_ARRAY handle, const void* value) {
    Array* array = ToArray(handle);
    if (array == nullptr || value == nullptr) return -1;
    for (LONG i = 0; i < array->Count(); ++i) {
        size_t k = static_cast<size_t>(i);
        bool equal = false;
        switch (array->type) {
            case DTWAIN_ARRAYLONG: equal = std::memcmp(&array->longs[k], value, sizeof(LONG)) == 0; break;
            case DTWAIN_ARRAYFLOAT: {
                double d;
                std::memcpy(&d, value, sizeof d);
                // Compared as numbers and not as bytes, so 0.0 finds -0.0, while a NaN finds
                // nothing.
                equal = array->doubles[k] == d;
                break;
            }
            case DTWAIN_ARRAYSTRING: equal = array->strings[k] == static_cast<const char*>(value); break;
            case DTWAIN_ARRAYFRAME: equal = std::memcmp(&array->frames[k], value, sizeof(DTWAIN_FRAME)) == 0; break;
            default: equal = std::memcmp(&array->arrays[k], value, sizeof(DTWAIN_ARRAY)) == 0; break;
        }
        if (equal) return i;
    }
    return -1;
}

DTWAIN_EXPORT LONG DTWAIN_ArrayGetCount(DTWAIN_ARRAY handle) {
    Array* array = ToArray(handle);
    // An invalid handle gives -1, which keeps it apart from an empty array's 0.
    return array != nullptr ? array->Count() : -1;
}

DTWAIN_EXPORT BOOL DTWAIN_ArrayRemoveAll(DTWAIN_ARRAY handle) {
    Array* array = ToArray(handle);
    if (array == nullptr) return 0;
    // Only the vector of the array's type can hold anything, so clearing all five saves a switch.
    // The array stays registered and its handle can be used again.
    array->longs.clear();
    array->doubles.clear();
    array->strings.clear();
    array->frames.clear();
    array->arrays.clear();
    return 1;
}

DTWAIN_EXPORT BOOL DTWAIN_ArrayRemoveAt(DTWAIN_ARRAY handle, LONG index) {
    Array* array = ToArray(handle);
    if (array == nullptr || !CheckIndex(*array, index)) return 0;
    // Later elements move down by one: removing index 1 from 10, 20, 30 leaves 30 at index 1. A
    // loop that removes several should therefore run from the end.
    switch (array->type) {
        case DTWAIN_ARRAYLONG: array->longs.erase(array->longs.begin() + index); break;
        case DTWAIN_ARRAYFLOAT: array->doubles.erase(array->doubles.begin() + index); break;
        case DTWAIN_ARRAYSTRING: array->strings.erase(array->strings.begin() + index); break;
        case DTWAIN_ARRAYFRAME: array->frames.erase(array->frames.begin() + index); break;
        default: array->arrays.erase(array->arrays.begin() + index); break;
    }
    return 1;
}

// The element's address: a LONG, a double, the text's characters, a frame or an
// array handle. Valid until the array changes.
DTWAIN_EXPORT void* DTWAIN_ArrayGetBuffer(DTWAIN_ARRAY handle, LONG index) {
    Array* array = ToArray(handle);
    if (array == nullptr || !CheckIndex(*array, index)) return nullptr;
    size_t i = static_cast<size_t>(index);
    switch (array->type) {
        case DTWAIN_ARRAYLONG: return &array->longs[i];
        case DTWAIN_ARRAYFLOAT: return &array->doubles[i];
        // The text is terminated, and the program may change characters in place but must stay
        // within the present length.
        case DTWAIN_ARRAYSTRING: return array->strings[i].data();
        case DTWAIN_ARRAYFRAME: return &array->frames[i];
        default: return &array->arrays[i];
    }
}

DTWAIN_EXPORT BOOL DTWAIN_ArrayDestroy(DTWAIN_ARRAY handle) {
    Array* array = ToArray(handle);
    if (array == nullptr) return 0;
    // The handle leaves the registered set here, so destroying it a second time fails in ToArray
    // and doesn't free the memory again.
    FreeArray(array);
    return 1;
}
