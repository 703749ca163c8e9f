/*
 * Binds a shared library on demand and hands out its exports by name. Load publishes the module
 * handle once; after that GetFunction looks a name up in the table, adds it if undeclared names
 * are allowed, and resolves it through GetProcAddress on first use. Load, AddFunction and
 * GetFunction take the same lock, so Load must have finished before a lookup needs an address.
 */
#include "foundation/dll_loader.h"

#include "foundation/text_exception.h"
#include "platform/dynamic_library.h"

namespace QOR {

CDllLoader::CDllLoader(const char* name, int allowUndeclared) : name_(name), allowUndeclared_(allowUndeclared) {}

CDllLoader::~CDllLoader() {
    if (module_ != nullptr && loadedByThis_) Platform::FreeLibrary(module_);
    module_ = nullptr;
}

void CDllLoader::Load() {
    if (module_ != nullptr) return;
    std::lock_guard<std::mutex> hold(lock_);
    // Another thread may have finished loading while this one waited for the lock.
    if (module_ != nullptr) return;
    Platform::HMODULE module = Platform::LoadLibrary(name_.GetText());
    if (module == nullptr)
        ThrowTextExceptionFormat("Can't load dll '%s': %s", name_.GetText(), Platform::GetLibraryErrorText());
    loadedByThis_ = 1;
    // Stored last, because the unlocked test at the top takes a non-null handle as the sign that
    // loading is complete.
    module_ = module;
}

void* CDllLoader::GetProcAddress(const char* functionName) {
    if (module_ == nullptr) ThrowTextExceptionFormat("Dll '%s' not yet loaded!", name_.GetText());
    void* address = Platform::GetProcAddress(module_, functionName);
    if (address == nullptr)
        ThrowTextExceptionFormat("Function '%s' not found in dll '%s'!", functionName, name_.GetText());
    return address;
}

void* CDllLoader::GetFunction(const char* functionName) {
    std::string key(functionName);
    std::lock_guard<std::mutex> hold(lock_);
    if (!functions_.Contains(key)) {
        if (!allowUndeclared_)
            ThrowTextExceptionFormat("The function '%s' is not defined for dll '%s'!", functionName, name_.GetText());
        // The lock is already held here and std::mutex must not be locked twice by one thread, so
        // AddFunction cannot be called instead.
        AddFunctionLocked(functionName);
        if (!functions_.Contains(key)) ThrowTextExceptionFormat("Error adding function '%s'!", functionName);
    }
    // A reference into the table, so the address stored below is kept for later calls.
    CEntryPoint& entry = functions_.GetOrAdd(key);
    if (entry.address == nullptr) entry.address = GetProcAddress(entry.name.GetText());
    return entry.address;
}

void CDllLoader::AddFunction(const char* functionName) {
    std::lock_guard<std::mutex> hold(lock_);
    AddFunctionLocked(functionName);
}

void CDllLoader::AddFunctionLocked(const char* functionName) {
    CEntryPoint entry;
    entry.name = functionName;
    functions_.SetAt(functionName, entry);
}

}  // namespace QOR
