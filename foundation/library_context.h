#pragma once
// CLibraryContext: the process-wide state of the imaging library, in the one
// instance g_LibraryContext. It keeps the module handle used to find sibling
// libraries, counts the live interface objects, owns the timer dispatcher, and
// makes on first use, owns and frees at exit the loaders of the four libraries
// bound at run time.
//
// Static construction, all in one translation unit and so in this order:
// g_LibraryContext, g_RefCountMutex, g_InstallationCheckTables, g_MousePointers.
// They are destroyed in the reverse order after main returns; the context then
// frees the libraries it loaded: advanced processing, MSIMG32, drawing provider,
// DTWAIN.
//
// Every call may come from any thread: the module and the mouse pointers it
// reloads change under the context's module lock, so several threads setting it
// at once leave both as one of them set them; each library is bound once, under
// the loaders' lock, and its loader kept until exit.

#include <atomic>
#include <memory>
#include <mutex>

#include "foundation/dll_loader.h"
#include "foundation/installation_check_tables.h"
#include "foundation/mouse_pointers.h"
#include "foundation/ref_count_mutex.h"
#include "foundation/string.h"
#include "foundation/timer_dispatcher.h"
#include "platform/file_system.h"
#include "platform/types.h"

namespace QOR {

class CLibraryContext {
public:
    CLibraryContext() = default;
    ~CLibraryContext();
    CLibraryContext(const CLibraryContext&) = delete;
    CLibraryContext& operator=(const CLibraryContext&) = delete;

    // Stores the handle and reloads the mouse pointers from that module.
    void SetModuleInstance(Platform::HINSTANCE module);
    Platform::HINSTANCE GetModuleInstance() const { return module_.load(); }

    // Called by every interface object's constructor and destructor.
    void IncrementObjectCount() { ++liveObjectCount_; }
    void DecrementObjectCount() { --liveObjectCount_; }
    int GetLiveObjectCount() const { return liveObjectCount_; }

    // Make and load a loader once, by the library's file name, which the run-time
    // libraries' one search finds (platform/dynamic_library.h). When it cannot be
    // loaded nothing is kept, "Can't load dll '%s': <the loader's reason>" passes
    // on and the next call searches again. Safe from several threads at once: one
    // binds, the others wait for its loader.
    void LoadAipDll();
    void LoadGdiPlusDll();
    void LoadMsImg32Dll();
    void LoadDTwainDll();
    // LoadXDll, then the stored loader; the context keeps ownership.
    CAipDynDll* GetAipDll();
    CQORGDIPlusDynDll* GetGdiPlusDll();
    CMSImg32DynDll* GetMsImg32Dll();
    CQORDTwainDynDll* GetDTwainDll();

    CTimerDispatcher& GetTimerDispatcher() { return timerDispatcher_; }

    static constexpr const char* kAipDllName = "QORAIPAP50.DLL";
    static constexpr const char* kGdiPlusDllName = "QORGDPAP50.DLL";
    static constexpr const char* kMsImg32DllName = "MSIMG32.DLL";
    static constexpr const char* kDTwainDllName = "DTWAIN32.DLL";

private:
    template <typename L>
    L* LoadOnce(std::unique_ptr<L>& slot, const char* name);

    std::atomic<Platform::HINSTANCE> module_{nullptr};
    std::mutex moduleLock_;   // held while the module and the mouse pointers change
    std::mutex loadersLock_;  // held while a loader is looked at or made
    std::atomic<int> liveObjectCount_{0};
    CTimerDispatcher timerDispatcher_;
    std::unique_ptr<CQORDTwainDynDll> dtwain_;
    std::unique_ptr<CQORGDIPlusDynDll> gdiPlus_;
    std::unique_ptr<CMSImg32DynDll> msImg32_;
    std::unique_ptr<CAipDynDll> aip_;
};

extern CLibraryContext g_LibraryContext;

extern const CInstallationCheckTables g_InstallationCheckTables;
extern std::shared_ptr<CQORMousePointers> g_MousePointers;

// Two-dimensional byte arrays: one block holding rows row pointers followed by
// rows x rowBytes data bytes, row i at data + i x rowBytes. *block is the
// block's start; it is freed as one array by Free2DArray.
//
// Frees the old block, then allocates; 1 on success. 0 with *block null when the
// sizes are negative, their product does not fit in memory, or memory runs out.
// The data bytes are not initialised.
int Alloc2DArray(BYTE*** block, int rows, int rowBytes);
// Alloc2DArray with the data bytes (not the pointers) set to 0.
int Alloc2DArrayZeroed(BYTE*** block, int rows, int rowBytes);
// Frees the block when there is one and sets *block to null; returns 1.
int Free2DArray(BYTE*** block);

}  // namespace QOR
