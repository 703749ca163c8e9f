#pragma once
// CDllLoader: binds a shared library at run time. It loads the library once,
// resolves exports by name and keeps every resolved address in its table, so the
// binding functions, which ask for their function by name on every call, reach the
// system only on the first call of each name.
//
// Failures raise CTextException (code 0) with these texts:
//   "Can't load dll '%s': %s"                        the library cannot be loaded; the
//                                                    loader's reason follows the name
//   "Dll '%s' not yet loaded!"                        a lookup before a successful Load
//   "Function '%s' not found in dll '%s'!"            the library lacks the export
//   "The function '%s' is not defined for dll '%s'!"  an undeclared name, when those are not allowed
//   "Error adding function '%s'!"                     the table refused the name
// A loader may be used from several threads at once: loading and the table take
// turns under the loader's lock, and a library once loaded stays until the loader
// goes.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "foundation/aip_exports.h"
#include "foundation/hash_table.h"
#include "foundation/qor_ptr.h"
#include "foundation/string.h"
#include "platform/file_system.h"

namespace QOR {

// A usage count for the binding code: the advanced processing bindings count the
// library objects alive through it, from any thread. The loader itself never
// changes it.
class CSimpleRefCount {
public:
    int IncrementCount() { return ++count; }
    int DecrementCount() { return --count; }
    int GetCount() const { return count; }

    std::atomic<int> count{0};
};

struct CEntryPoint {
    String name;
    void* address = nullptr;  // null until resolved
};

class CDllLoader : public CSimpleRefCount {
public:
    // Function name -> entry point; the string hash, 200 buckets, growing.
    class CDllLoaderHash : public THash<std::string, CEntryPoint> {
    public:
        CDllLoaderHash() : THash<std::string, CEntryPoint>(1, 200) {}
        uint32_t Hash(const std::string& key) const override { return HashStdString(key); }
        CEntryPoint MakeDefault() const override { return CEntryPoint(); }
    };

    // Nothing is loaded yet. allowUndeclared: a name not in the table is added on
    // its first request instead of being refused.
    CDllLoader(const char* name, int allowUndeclared);
    CDllLoader(const CDllLoader&) = delete;
    CDllLoader& operator=(const CDllLoader&) = delete;
    // Frees the library when this loader loaded it.
    virtual ~CDllLoader();

    // Loads the library unless it is loaded; a failure leaves the loader unloaded.
    virtual void Load();
    void LoadDll() { Load(); }

    // Asks the system directly, without the table.
    void* GetProcAddress(const char* functionName);
    // The cached lookup of the binding functions. A failed resolution leaves the
    // entry with a null address, so the next request asks the system again.
    void* GetFunction(const char* functionName);
    // GetFunction, cast to the function type the caller knows.
    template <typename F>
    F GetFunctionAs(const char* functionName) {
        return reinterpret_cast<F>(GetFunction(functionName));
    }
    // Declares a name (entry with a null address), replacing an entry of that name.
    void AddFunction(const char* functionName);

    const String& GetName() const { return name_; }
    Platform::HMODULE GetModule() const { return module_; }
    bool IsLoaded() const { return module_ != nullptr; }
    // Not to be read while another thread may ask for a function.
    const CDllLoaderHash& GetFunctionTable() const { return functions_; }

private:
    void AddFunctionLocked(const char* functionName);

    const String name_;
    std::atomic<Platform::HMODULE> module_{nullptr};
    const int allowUndeclared_;
    int loadedByThis_ = 0;
    std::mutex lock_;  // held while loading and while the table is read or changed
    CDllLoaderHash functions_;
};

// One class per library the context binds, so the binding code can name its loader.
// The advanced image processing library: one binding function per export of
// foundation/aip_exports.h, named after the operation. Each composes the export's
// name, asks the table for its address (the system only on the first call) and
// calls it with its arguments unchanged; making and freeing a handle move the
// usage count. Nothing is tested here: callers check every result code.
class CAipDynDll : public CDllLoader {
public:
    using CDllLoader::CDllLoader;
    void Load() override { CDllLoader::Load(); }

    // "QORAIP_" + operation; for the one export without a binding function.
    void* GetExport(const char* operation) {
        String name = String("QORAIP_") + String(operation);
        return GetFunction(name.GetText());
    }

#define QOR_AIP_BINDING(name, result, params, args)                        \
    result name params {                                                   \
        using Function = result(*) params;                                 \
        Function function = reinterpret_cast<Function>(GetExport(#name));  \
        CountUsage(#name);                                                 \
        return function args;                                              \
    }
    QOR_AIP_EXPORTS(QOR_AIP_BINDING)
#undef QOR_AIP_BINDING

private:
    void CountUsage(const char* operation) {
        if (__builtin_strcmp(operation, "CreateCQORAdvancedImgProc") == 0) IncrementCount();
        if (__builtin_strcmp(operation, "FreeCQORAdvancedImgProc") == 0) DecrementCount();
    }
};

class CMSImg32DynDll : public CDllLoader {
public:
    using CDllLoader::CDllLoader;
    void Load() override { CDllLoader::Load(); }
};

class CQORDTwainDynDll : public CDllLoader {
public:
    using CDllLoader::CDllLoader;
    void Load() override { CDllLoader::Load(); }
};

class IQORDeviceContextSp;

class CQORGDIPlusDynDll : public CDllLoader {
public:
    using CDllLoader::CDllLoader;
    void Load() override { CDllLoader::Load(); }

    // A device context object made by the drawing provider's export
    // "QORGDIPLUS_CreateCQORDeviceContextGDIPlus", which returns an owning holder by
    // value. The result holds the one reference the provider handed out.
    template <typename I = IQORDeviceContextSp>
    CQORPtr<I> CreateDeviceContext(int32_t a, int32_t b, int32_t c) {
        using CreateFunction = CQORPtr<I> (*)(int32_t, int32_t, int32_t);
        std::string name = std::string("QORGDIPLUS_") + "CreateCQORDeviceContextGDIPlus";
        CQORPtr<I> made = GetFunctionAs<CreateFunction>(name.c_str())(a, b, c);
        return CQORPtr<I>(made.Get());
    }
};

// The loader of an import/export filter DLL and its dependencies.
class CDllLoaderNoFunctions : public CDllLoader {
public:
    using CDllLoader::CDllLoader;
};

}  // namespace QOR
