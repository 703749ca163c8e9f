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
    module_ = module;
    g_MousePointers->SetModule(module);
    g_MousePointers->LoadCursors();
}

String CLibraryContext::FindDll(const String& name) const {
    // Code is never loaded from the current folder: a planted file there would run.
    String path = FindFileInSearchPath(name, nullptr, module_, 0);
    if (path.GetLength() > 0) return path;
    String fileName = GetFileNamePart(name, 0);
    if (Platform::HMODULE loaded = Platform::GetModuleHandle(fileName.GetText())) {
        String loadedPath(Platform::GetModuleFileName(loaded));
        if (loadedPath.GetLength() > 0) return loadedPath;
    }
    ThrowTextExceptionFormat("Can't find dll '%s'", name.GetText());
}

template <typename L>
void CLibraryContext::LoadOnce(std::unique_ptr<L>& slot, const char* name, bool search) {
    if (slot) return;
    String path = search ? FindDll(name) : String(name);
    slot = std::make_unique<L>(path.GetText(), 1);
    slot->Load();
}

void CLibraryContext::LoadAipDll() { LoadOnce(aip_, kAipDllName, true); }
void CLibraryContext::LoadGdiPlusDll() { LoadOnce(gdiPlus_, kGdiPlusDllName, true); }
// The system's own search rules find MSIMG32.
void CLibraryContext::LoadMsImg32Dll() { LoadOnce(msImg32_, kMsImg32DllName, false); }
void CLibraryContext::LoadDTwainDll() { LoadOnce(dtwain_, kDTwainDllName, true); }

CAipDynDll* CLibraryContext::GetAipDll() {
    LoadAipDll();
    return aip_.get();
}

CQORGDIPlusDynDll* CLibraryContext::GetGdiPlusDll() {
    LoadGdiPlusDll();
    return gdiPlus_.get();
}

CMSImg32DynDll* CLibraryContext::GetMsImg32Dll() {
    LoadMsImg32Dll();
    return msImg32_.get();
}

CQORDTwainDynDll* CLibraryContext::GetDTwainDll() {
    LoadDTwainDll();
    return dtwain_.get();
}

// ---- Reference-count guard -------------------------------------------------------

CScopedMutexLock::~CScopedMutexLock() {
    if (owns_ && locked_ != nullptr) locked_->unlock();
}

void CScopedMutexLock::Lock() {
    if (owns_) ThrowTextException("mutex lock error!");
    std::mutex* mutex = holder_->Get();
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
    for (int i = 0; i < rows; ++i) rowPointers[i] = data + static_cast<size_t>(i) * static_cast<size_t>(rowBytes);
    *block = rowPointers;
    return 1;
}

int Alloc2DArrayZeroed(BYTE*** block, int rows, int rowBytes) {
    if (!Alloc2DArray(block, rows, rowBytes)) return 0;
    if (rows > 0) std::memset((*block)[0], 0, static_cast<size_t>(rows) * static_cast<size_t>(rowBytes));
    return 1;
}

}  // namespace QOR
