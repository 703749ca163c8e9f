#pragma once
// The system registry: an in-memory tree of keys, each holding named values and
// sub-keys, that lives as long as the process. Nothing fills it but its callers
// (tests fill what a check expects to find).
//
// Key names are compared ignoring ASCII case and kept as first written. A path
// names nested keys separated by '\' (or '/'); leading, trailing and doubled
// separators are ignored, so "\\A\\B" and "A\\B" are the same key. The value
// with the empty name is the key's default value.
//
// Every function answers 0 on success or an error code of the calling thread's
// last-error kind (SystemErrorText describes it): ENOENT for a key or value that
// does not exist, EBADF for a handle that is not open, ERANGE when a value does
// not fit the room given, EINVAL for a value of another type.

#include <cstddef>
#include <cstdint>
#include <string>

namespace QOR::Platform {

// An open key. The roots are always open; keys opened or created must be closed.
using HKEY = intptr_t;
inline constexpr HKEY kClassesRoot = 1;
inline constexpr HKEY kCurrentUser = 2;
inline constexpr HKEY kLocalMachine = 3;

// Opens the key at path below parent; *key is 0 on failure. An empty path opens
// parent once more.
int RegistryOpenKey(HKEY parent, const std::string& path, HKEY* key);
// Opens the key at path below parent, making every missing key on the way.
int RegistryCreateKey(HKEY parent, const std::string& path, HKEY* key);
// Closes a key opened by RegistryOpenKey or RegistryCreateKey; the roots stay open.
int RegistryCloseKey(HKEY key);
// Removes the key at path below parent with everything below it. Open handles of
// the removed keys stay valid but reach nothing new.
int RegistryDeleteKey(HKEY parent, const std::string& path);

// Sets a value, replacing any value of that name whatever its type.
int RegistrySetString(HKEY key, const std::string& name, const std::string& value);
int RegistrySetNumber(HKEY key, const std::string& name, uint32_t value);
// Reads a text value whose length, with its terminating NUL, fits room bytes.
int RegistryQueryString(HKEY key, const std::string& name, size_t room, std::string* value);
int RegistryQueryNumber(HKEY key, const std::string& name, uint32_t* value);

// The name of the index-th sub-key or value of a key, in the order they were made;
// ENOENT past the last one.
int RegistryEnumKey(HKEY key, int index, std::string* name);
int RegistryEnumValue(HKEY key, int index, std::string* name);

}  // namespace QOR::Platform
