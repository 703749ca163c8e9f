/*
 * Defines the process-wide objects and the code that works on them. SetModuleInstance hands the
 * module to the shared mouse pointers, the eight loader calls all go through LoadOnce with their
 * own slot and name, and CScopedMutexLock guards a scope with the mutex its holder supplies. The
 * two-dimensional arrays stand apart and share no state with the rest.
 */
#include "foundation/library_context.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "foundation/files.h"
#include "foundation/path.h"
#include "foundation/text_exception.h"
#include "platform/dynamic_library.h"

namespace QOR {

// The library's process-wide objects, defined here together so that they are built
// in this order and destroyed in the reverse one.
constinit CLibraryContext g_LibraryContext;
constinit CRefCountMutex g_RefCountMutex;
namespace {
// Runs Create before g_MousePointers is built and Destroy after it is gone, since objects of one
// translation unit are destroyed in reverse order.
struct CRefCountMutexLifetime {
    CRefCountMutexLifetime() { g_RefCountMutex.Create(); }
    ~CRefCountMutexLifetime() { g_RefCountMutex.Destroy(); }
} s_refCountMutexLifetime;
}  // namespace
const CInstallationCheckTables g_InstallationCheckTables;
std::shared_ptr<CQORMousePointers> g_MousePointers = std::make_shared<CQORMousePointers>(nullptr);

CLibraryContext::~CLibraryContext() {
    aip_.reset();
    msImg32_.reset();
    gdiPlus_.reset();
    dtwain_.reset();
}

void CLibraryContext::SetModuleInstance(Platform::HINSTANCE module) {
    const std::lock_guard<std::mutex> hold(moduleLock_);
    module_ = module;
    // The handle must be passed on before LoadCursors, which loads from the stored module.
    g_MousePointers->SetModule(module);
    g_MousePointers->LoadCursors();
}

template <typename L>
L* CLibraryContext::LoadOnce(std::unique_ptr<L>& slot, const char* name) {
    std::lock_guard<std::mutex> hold(loadersLock_);
    if (!slot) {
        auto loader = std::make_unique<L>(name, 1);
        loader->Load();
        // Reached only when Load did not throw, so a failed loader dies with the local pointer and
        // the slot stays empty for the next try.
        slot = std::move(loader);
    }
    return slot.get();
}

void CLibraryContext::LoadAipDll() { LoadOnce(aip_, kAipDllName); }
void CLibraryContext::LoadGdiPlusDll() { LoadOnce(gdiPlus_, kGdiPlusDllName); }
void CLibraryContext::LoadMsImg32Dll() { LoadOnce(msImg32_, kMsImg32DllName); }
void CLibraryContext::LoadDTwainDll() { LoadOnce(dtwain_, kDTwainDllName); }

CAipDynDll* CLibraryContext::GetAipDll() { return LoadOnce(aip_, kAipDllName); }
CQORGDIPlusDynDll* CLibraryContext::GetGdiPlusDll() { return LoadOnce(gdiPlus_, kGdiPlusDllName); }
CMSImg32DynDll* CLibraryContext::GetMsImg32Dll() { return LoadOnce(msImg32_, kMsImg32DllName); }
CQORDTwainDynDll* CLibraryContext::GetDTwainDll() { return LoadOnce(dtwain_, kDTwainDllName); }

// ---- Reference-count guard -------------------------------------------------------

CScopedMutexLock::~CScopedMutexLock() {
    if (owns_ && locked_ != nullptr) locked_->unlock();
}

void CScopedMutexLock::Lock() {
    if (owns_) ThrowTextException("mutex lock error!");
    std::mutex* mutex = holder_->Get();
    // Without a mutex the scope runs unguarded: owns_ stays false, and the destructor then unlocks
    // nothing.
    if (mutex == nullptr) return;
    mutex->lock();
    locked_ = mutex;
    owns_ = true;
}

void CScopedMutexLock::Unlock() {
    if (!owns_) ThrowTextException("mutex lock error!");
    locked_->unlock();
    locked_ = nullptr;
    owns_ = false;
}

// ---- Two-dimensional arrays ---------------------------------------------------------

int Free2DArray(BYTE*** block) {
    if (*block != nullptr) {
        delete[] reinterpret_cast<unsigned char*>(*block);
        *block = nullptr;
    }
    return 1;
}

int Alloc2DArray(BYTE*** block, int rows, int rowBytes) {
    Free2DArray(block);
    if (rows < 0 || rowBytes < 0) return 0;
    // In size_t: rows x rowBytes of a large image overflows an int.
    size_t pointerBytes = static_cast<size_t>(rows) * sizeof(BYTE*);
    size_t dataBytes = static_cast<size_t>(rows) * static_cast<size_t>(rowBytes);
    if (dataBytes > SIZE_MAX - pointerBytes) return 0;
    unsigned char* memory = new (std::nothrow) unsigned char[pointerBytes + dataBytes];
    if (memory == nullptr) return 0;
    BYTE** rowPointers = reinterpret_cast<BYTE**>(memory);
    BYTE* data = memory + pointerBytes;
    // With 3 rows of 4 bytes and 8-byte pointers the block has 24 + 12 = 36 bytes, and row 2
    // starts at offset 24 + 8 = 32.
    for (int i = 0; i < rows; ++i) rowPointers[i] = data + static_cast<size_t>(i) * static_cast<size_t>(rowBytes);
    *block = rowPointers;
    return 1;
}

int Alloc2DArrayZeroed(BYTE*** block, int rows, int rowBytes) {
    if (!Alloc2DArray(block, rows, rowBytes)) return 0;
    // One memset covers every row because the rows lie back to back; with no rows there is no
    // first pointer to read.
    if (rows > 0) std::memset((*block)[0], 0, static_cast<size_t>(rows) * static_cast<size_t>(rowBytes));
    return 1;
}

}  // namespace QOR
