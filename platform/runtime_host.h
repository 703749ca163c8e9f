#pragma once
// The loading program's side of the run-time libraries we build (the system
// drawing libraries, the drawing provider, the filter libraries, the TWAIN
// library). The few functions of the program such a library calls (the global
// memory table, the drawing layer, the message queue, the anti-aliased device
// context) are handed to it by name when LoadLibrary binds it, through its export
// QORHOST_Bind: a library works in any program that links ours, whether or not the
// program exports its symbols, and shares the program's blocks, drawing objects
// and windows. The library's side is platform/runtime_host/library_side.cpp,
// compiled into each such library.

namespace QOR::Platform {

// What a library is handed: the address of a function by its name, null for a
// name the program does not provide.
using HostLookup = void* (*)(const char* name);
using HostBindFunction = int (*)(HostLookup lookup);
constexpr const char* kHostBindExport = "QORHOST_Bind";

// Adds or replaces a function a higher floor provides (the anti-aliased device
// context of objects/), before the library that calls it is loaded.
void RegisterHostFunction(const char* name, void* address);
// The address handed out for name: the platform's own functions and those
// registered; null for any other name.
void* FindHostFunction(const char* name);

}  // namespace QOR::Platform
