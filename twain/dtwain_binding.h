#pragma once
// The binding of DTWAIN32.DLL: one stub per export. A stub builds the export name
// "DTWAIN_" + its own name, asks the library context's DTWAIN loader for the
// address (found, loaded and bound on first use; every address cached by the
// loader's table) and calls it with the caller's arguments, returning the result
// unchanged. Twelve stubs hand out the address instead of calling it: the TWAIN
// object keeps those in its tables.
//
// The loader's errors pass through as CTextException: "Can't load dll
// 'DTWAIN32.DLL': <the loader's reason>", "Dll '%s' not yet loaded!",
// "Function '%s' not found in dll '%s'!", "Error adding function '%s'!". A missing
// export fails only the stubs that need it.
//
// DTWAIN keeps one state for the whole process, unlocked: every call into it
// takes turns on the binding's one lock (Lock()), the stubs' calls and those of
// the addresses handed out (CallAddress) alike, from any thread. The lock is
// held for the whole call, a scan included, and DTWAIN's notification procedure
// runs under it on the scanning thread; it may call DTWAIN again from there.

#include <mutex>

#include "foundation/library_context.h"
#include "twain/dtwain_library/dtwain_api.h"

namespace QOR {

class CDTwainBinding {
public:
    // The loader, made and loaded on first use.
    static CQORDTwainDynDll& Loader() { return *g_LibraryContext.GetDTwainDll(); }

    template <typename F>
    static F Resolve(const char* name) {
        return Loader().GetFunctionAs<F>((std::string("DTWAIN_") + name).c_str());
    }

    // The lock around DTWAIN's process state. The TWAIN objects hold it too
    // where their own state for the process goes with DTWAIN's (the message
    // hook, the object DTWAIN notifies).
    static std::recursive_mutex& Lock() {
        // Never destroyed: objects that end at exit still call DTWAIN.
        static auto* lock = new std::recursive_mutex;
        return *lock;
    }

    // Calls an address an address stub handed out, under the lock.
    template <typename F, typename... A>
    static auto CallAddress(F function, A... args) {
        const std::lock_guard<std::recursive_mutex> hold(Lock());
        return function(args...);
    }

#define DTWAIN_FUNCTION(result, name, params)                              \
    template <typename... A>                                               \
    static result name(A... args) {                                        \
        const std::lock_guard<std::recursive_mutex> hold(Lock());          \
        return Resolve<decltype(&::DTWAIN_##name)>(#name)(args...);        \
    }
#define DTWAIN_ADDRESS_FUNCTION(result, name, params) \
    static decltype(&::DTWAIN_##name) name() { return Resolve<decltype(&::DTWAIN_##name)>(#name); }
#include "twain/dtwain_library/dtwain_functions.h"
#undef DTWAIN_ADDRESS_FUNCTION
#undef DTWAIN_FUNCTION
};

}  // namespace QOR
