#pragma once
// Inner state of DTWAIN32.DLL: error reporting, the array registry and the
// sources over SANE devices. One process-wide state, not locked: the program
// calls the library one call at a time (the binding takes turns); the last error
// is each thread's own.

#include <sane/sane.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "twain/dtwain_library/dtwain_api.h"

namespace DTwainLib {

// Records the error number for DTWAIN_GetLastError; returns 0 (the failure result).
BOOL Fail(LONG error);
BOOL FailSane(SANE_Status status);
void ClearError();

struct Array {
    LONG type;
    std::vector<LONG> longs;
    std::vector<double> doubles;
    std::vector<std::string> strings;
    std::vector<DTWAIN_FRAME> frames;
    std::vector<DTWAIN_ARRAY> arrays;
    LONG Count() const;
};

Array* NewArray(LONG type, LONG size);
// The array behind a handle, null (error recorded) when it is none of ours.
Array* ToArray(DTWAIN_ARRAY handle);
// Fills an output array: reuses *out when it is a live array of that type.
Array* OutArray(DTWAIN_ARRAY* out, LONG type);
void FreeArray(Array* array);
void FreeAllArrays();

// A SANE option by name, with its descriptor.
struct Option {
    int index = -1;
    const SANE_Option_Descriptor* descriptor = nullptr;
    bool Exists() const { return descriptor != nullptr; }
};

struct Source {
    std::string name;    // the SANE device name, also the product name
    std::string model;
    SANE_Handle handle = nullptr;
    bool acquiring = false;
    LONG unit = DTWAIN_INCHES;
    LONG maxAcquisitions = -1;
    LONG acquisitionsDone = 0;
    LONG paperSize = DTWAIN_FS_NONE;
    LONG deviceNotifications = 0;
    bool indicator = false;
    std::string author;
    DTWAIN_ARRAY acquisitions = nullptr;   // modeless acquisitions
    DTWAIN_HGLOBAL currentImage = nullptr;  // copy of the last page, kept by the library
    bool haveStrip = false;
    LONG strip[7] = {};
    // Option values when the source was opened, by option index.
    std::map<int, std::vector<unsigned char>> defaults;

    Option Find(const char* optionName) const;
    bool Open() const { return handle != nullptr; }
};

struct State {
    // DTWAIN_SysInitialize calls not yet ended by DTWAIN_SysDestroy: SANE starts
    // with the first and ends with the last.
    LONG users = 0;
    bool Initialized() const { return users > 0; }
    bool session = false;
    LONG mode = DTWAIN_MODAL;
    bool notify = false;
    DTWAIN_CALLBACK_PROC callback = nullptr;
    intptr_t callbackUser = 0;
    SANE_Int saneVersion = 0;
    // How long a scan may deliver no byte before the acquisition ends as failed.
    LONG stallTimeoutMs = 30000;
    std::string defaultSource;
    std::FILE* log = nullptr;
    std::vector<std::unique_ptr<Source>> sources;
    std::set<Array*> arrays;
};

State& GetState();
// The source behind a handle (error recorded when none); open: also needs it open.
Source* ToSource(DTWAIN_SOURCE handle, bool open = false);
// Sends a notification when notifications are on; the procedure's result, else 1.
LONG Notify(LONG code);
void Log(const char* format, ...);
// Keeps the value of every readable option as the source's defaults.
void RememberDefaults(Source& source);
void CloseSourceHandle(Source& source);

}  // namespace DTwainLib
