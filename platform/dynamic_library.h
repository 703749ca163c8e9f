#pragma once
// Run-time libraries: loading a shared library by path or name, looking up its
// exports and finding a library the process has already loaded.
//
// A name without '/' is looked for beside the program first, then by the system's
// own rules (LD_LIBRARY_PATH, the program's run path, the loader's cache and
// default folders, never the current folder); a path is taken as given. The
// documented link lines of the library give a program a run path naming the
// folder of the run-time libraries we build: bin/ of a build folder, lib/tindravel/
// of an installation (docs/library.md).
//
// A library that exports QORHOST_Bind is handed the program's functions it calls
// as soon as it is loaded (platform/runtime_host.h).

#include "platform/file_system.h"

namespace QOR::Platform {

// Loads a library with all its symbols bound at once. Null on failure; the
// loader's reason, which names the library, is then in GetLibraryErrorText.
HMODULE LoadLibrary(const char* nameOrPath);
// Undoes one LoadLibrary; the library goes when its last user frees it. False for null.
bool FreeLibrary(HMODULE module);
// The address of an export, or null when the library does not export the name.
void* GetProcAddress(HMODULE module, const char* name);
// The loader's text for the last failure of LoadLibrary on this thread ("" when none).
const char* GetLibraryErrorText();
// A library already loaded in the process whose file name (without folder) is
// fileName, or null. Adds no reference: the handle stays valid while the library
// stays loaded.
HMODULE GetModuleHandle(const char* fileName);

}  // namespace QOR::Platform
