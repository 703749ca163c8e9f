/*
 * Keeps one object's use of the process-wide DTWAIN state: joining and leaving it, its session,
 * its source selection, and the store that owns the DIBs of its last acquisition. Calls go through
 * CDTwainBinding, and a result of 0 mostly becomes a CTextException with DTWAIN's error text.
 * Source and acquisition handles are stored with the value of g_StateEnds at that moment and read
 * as null once that counter has moved on. The usual order is Initialize, StartTwainSession, a
 * selection, OpenSource, and at the end SysDestroy or the destructor. Pages must be freed before
 * the use ends, because ending the last use makes their array unreadable.
 */
#include "twain/twain.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "foundation/library_context.h"
#include "foundation/text_exception.h"
#include "platform/message_hooks.h"
#include "twain/dtwain_binding.h"

namespace QOR {

namespace {

// The process-wide message hook of the acquire calls (null: none), changed under
// the binding's lock; the hook procedure only reads it.
std::atomic<Platform::HHOOK> g_MessageHook{nullptr};

// DTwainStateEnds(): counted under the binding's lock, read anywhere.
std::atomic<uint64_t> g_StateEnds{0};

// Hands each message taken from the thread's queue to DTWAIN, then passes the call on.
Platform::LRESULT TwainMessageHook(int code, Platform::WPARAM wParam, Platform::LPARAM lParam) {
    // A message that is only peeked at stays queued and comes by again, so acting on PM_REMOVE
    // alone hands each one over once. Negative codes must be passed on untouched, by the rules of
    // Windows hooks.
    if (code >= 0 && wParam == Platform::PM_REMOVE) {
        // The caller is the message system, which cannot take a C++ exception, so a failing
        // binding call is dropped and the chain still goes on.
        try {
            CDTwainBinding::IsTwainMsg(reinterpret_cast<const void*>(lParam));
        } catch (const CTextException&) {
        }
    }
    return Platform::CallNextHookEx(g_MessageHook.load(), code, wParam, lParam);
}

}  // namespace

uint64_t DTwainStateEnds() { return g_StateEnds.load(); }

// ---- Acquisition store ---------------------------------------------------------------

CDTwainAcquisitions::~CDTwainAcquisitions() {
    // A destructor that let the exception out would end the program.
    try {
        FreeAll();
    } catch (const CTextException&) {
    }
}

void CDTwainAcquisitions::Set(DTWAIN_ARRAY acquisitions) {
    FreeAll();
    acquisitions_ = acquisitions;
    // The stamp belongs to this array: stored at count 2, it is readable while the count is 2 and
    // reads as null from 3 on.
    stateEnds_ = DTwainStateEnds();
}

DTWAIN_ARRAY CDTwainAcquisitions::Get() const {
    return stateEnds_ == DTwainStateEnds() ? acquisitions_ : nullptr;
}

void CDTwainAcquisitions::FreeAll() {
    DTWAIN_ARRAY array = Get();
    // Cleared before the walk, so that a call that throws halfway cannot lead to a second walk
    // that frees the same DIBs again. Get() has to be read before this.
    acquisitions_ = nullptr;
    if (array == nullptr) return;
    int32_t count = CDTwainBinding::ArrayGetCount(array);
    for (int32_t i = 0; i < count; ++i) {
        int32_t images = CDTwainBinding::GetNumAcquiredImages(array, i);
        for (int32_t j = 0; j < images; ++j) {
            DTWAIN_HGLOBAL dib = CDTwainBinding::GetAcquiredImage(array, i, j);
            if (dib != nullptr) Platform::GlobalFree(dib);
        }
    }
}

// ---- TWAIN object ------------------------------------------------------------------------

CQORTwain::CQORTwain() = default;

// The object's use of DTWAIN ends as one user's: DTWAIN itself ends only with
// its last user, so other objects work on.
CQORTwain::~CQORTwain() {
    // The hook and the notifications go first, so that DTWAIN stops calling this object before its
    // members are taken down.
    RemoveMessageHook();
    DetachNotifications();
    try {
        // An object that never initialised, or has already called SysDestroy, has no use to end.
        // Pages it still holds are left to the store's own destructor, which runs after this body.
        if (systemHandle_ != nullptr) {
            acquisitions_.FreeAll();
            EndUse();
            systemHandle_ = nullptr;
        }
    } catch (const CTextException&) {
    }
    if (window_ != nullptr) Platform::DestroyWindow(window_);
    FreeTables();
}

void CQORTwain::FreeTables() {
    delete[] capLists_;
    delete[] getters_;
    delete[] setters_;
    delete[] valueLists_;
    // Null pointers make TableEntry report "Twain not initialized!" and make a second FreeTables
    // harmless.
    capLists_ = nullptr;
    getters_ = nullptr;
    setters_ = nullptr;
    valueLists_ = nullptr;
}

void CQORTwain::RemoveMessageHook() {
    const std::lock_guard<std::recursive_mutex> hold(CDTwainBinding::Lock());
    // The exchange leaves null behind, so a repeated call unhooks nothing.
    Platform::HHOOK hook = g_MessageHook.exchange(nullptr);
    if (hook != nullptr) Platform::UnhookWindowsHookEx(hook);
}

void CQORTwain::InstallMessageHook() {
    const std::lock_guard<std::recursive_mutex> hold(CDTwainBinding::Lock());
    // Without this the older handle would be overwritten and could no longer be unhooked. The lock
    // is recursive, so taking it again inside is fine.
    RemoveMessageHook();
    // The hook covers only the calling thread's queue, so this must run on the thread that will
    // pump the messages.
    g_MessageHook = Platform::SetWindowsHookExA(Platform::WH_GETMESSAGE, TwainMessageHook,
                                                g_LibraryContext.GetModuleInstance(), Platform::GetCurrentThreadId());
}

std::string CQORTwain::GetErrorText() {
    char buffer[1024] = {};
    if (CDTwainBinding::GetErrorString(CDTwainBinding::GetLastError(), buffer, 1024) != 0) {
        buffer[1023] = '\0';
        return buffer;
    }
    std::snprintf(buffer, sizeof buffer, "DTwain error number %d!", CDTwainBinding::GetLastError());
    return buffer;
}

void CQORTwain::ThrowError() { ThrowTextException(GetErrorText().c_str()); }

BOOL CQORTwain::EndUse() {
    const std::lock_guard<std::recursive_mutex> hold(CDTwainBinding::Lock());
    const BOOL ended = CDTwainBinding::SysDestroy();
    // Tested under the same lock as SysDestroy, so no other thread can initialise DTWAIN in
    // between and hide the end. With two users, the first to leave finds DTWAIN still initialised
    // and the count stays; the second finds 0 and the count grows by one, which outdates every
    // handle stamped before.
    if (CDTwainBinding::IsInitialized() == 0) ++g_StateEnds;
    return ended;
}

DTWAIN_SOURCE CQORTwain::GetSource() const {
    return sourceStateEnds_ == DTwainStateEnds() ? source_ : nullptr;
}

DTWAIN_SOURCE CQORTwain::KeepSource(DTWAIN_SOURCE source) {
    source_ = source;
    sourceStateEnds_ = DTwainStateEnds();
    return source_;
}

DTWAIN_SOURCE CQORTwain::RequireSource() const {
    DTWAIN_SOURCE source = GetSource();
    // A selection from an ended state also lands here, although source_ itself may still hold the
    // old address.
    if (source == nullptr) ThrowTextException("Source not available!");
    return source;
}

void CQORTwain::Initialize() {
    // A second call makes the tables anew.
    FreeTables();
    capLists_ = new CapListFunction[3]{CDTwainBinding::EnumSupportedCaps(), CDTwainBinding::EnumExtendedCaps(),
                                       CDTwainBinding::EnumCustomCaps()};
    // The getters and the setters share one order: 0 contrast, 1 brightness, 2 resolution.
    getters_ = new GetValueFunction[3]{CDTwainBinding::GetContrast(), CDTwainBinding::GetBrightness(),
                                       CDTwainBinding::GetResolution()};
    setters_ = new SetValueFunction[3]{CDTwainBinding::SetContrast(), CDTwainBinding::SetBrightness(),
                                       CDTwainBinding::SetResolution()};
    valueLists_ = new ValueListFunction[3]{CDTwainBinding::EnumBrightnessValues(), CDTwainBinding::EnumContrastValues(),
                                           CDTwainBinding::EnumResolutionValues()};
    if (CDTwainBinding::IsTwainAvailable() == 0) ThrowTextException("TWAIN is not installed on your machine!");
    // An object counts once among DTWAIN's users, however often it initialises.
    if (systemHandle_ == nullptr) systemHandle_ = CDTwainBinding::SysInitialize();
    CDTwainBinding::GetRegisteredMsg();
    // Every Initialize puts the mode back to DTWAIN's 0, the interface's 1, so a different mode
    // has to be set afterwards.
    CDTwainBinding::SetTwainMode(0);
}

void CQORTwain::SetAppInfo(int32_t country, int32_t language, const char* version, const char* manufacturer,
                           const char* family, const char* product) {
    if (systemHandle_ == nullptr) ThrowTextException("Twain not initialized!");
    // The first failure stops the rest, and what was set before it stays set.
    if (CDTwainBinding::SetAppInfo(version, manufacturer, family, product) == 0) ThrowError();
    if (CDTwainBinding::SetCountry(country) == 0) ThrowError();
    if (CDTwainBinding::SetLanguage(language) == 0) ThrowError();
}

int32_t CQORTwain::GetTwainMode() { return CDTwainBinding::GetTwainMode() == 0 ? 1 : 0; }

void CQORTwain::SetTwainMode(int32_t mode) {
    // Any nonzero mode counts as 1: both 1 and 5 are passed on as 0.
    if (CDTwainBinding::SetTwainMode(mode == 0 ? 1 : 0) == 0) ThrowError();
}

void CQORTwain::StartTwainSession(Platform::HWND window, const char* libraryName) {
    // Null and empty names both reach DTWAIN as null.
    const char* name = libraryName != nullptr && *libraryName != '\0' ? libraryName : nullptr;
    if (CDTwainBinding::StartTwainSession(static_cast<DTWAIN_HWND>(window), name) == 0) ThrowError();
    sessionStarted_ = 1;
}

void CQORTwain::EndTwainSession() {
    RemoveMessageHook();
    if (CDTwainBinding::EndTwainSession() == 0) ThrowError();
}

// The stored pages go first, as on destruction: DTWAIN's arrays end with it, and
// the store's DIBs would be lost with them. The selected source ends too: DTWAIN
// may give its address to a source another object selects next, which this one
// would otherwise go on using.
void CQORTwain::SysDestroy() {
    if (systemHandle_ == nullptr) return;
    // Cleared before anything can throw, so neither a second call nor the destructor ends a use
    // that belongs to another object.
    systemHandle_ = nullptr;
    {
        const std::lock_guard<std::recursive_mutex> hold(CDTwainBinding::Lock());
        source_ = nullptr;
    }
    acquisitions_.FreeAll();
    if (EndUse() == 0) ThrowError();
}

void CQORTwain::SetTwainLog(int32_t flags, const char* fileName) {
    if (CDTwainBinding::SetTwainLog(flags, fileName) == 0) ThrowError();
}

// The source changes under the binding's lock: a scan on another thread may
// notify this object, which reads it.
DTWAIN_SOURCE CQORTwain::SelectSource2(Platform::HWND window, const char* title, int32_t x, int32_t y, int32_t flags) {
    const std::lock_guard<std::recursive_mutex> hold(CDTwainBinding::Lock());
    // Closing comes before KeepSource replaces the handle, since afterwards the old source could
    // no longer be reached from here.
    CloseSource();
    return KeepSource(CDTwainBinding::SelectSource2(static_cast<DTWAIN_HWND>(window), title, x, y, flags));
}

DTWAIN_SOURCE CQORTwain::SelectSourceByName(const char* name) {
    const std::lock_guard<std::recursive_mutex> hold(CDTwainBinding::Lock());
    CloseSource();
    return KeepSource(CDTwainBinding::SelectSourceByName(name));
}

DTWAIN_SOURCE CQORTwain::SelectSource(int32_t useDefault) {
    const std::lock_guard<std::recursive_mutex> hold(CDTwainBinding::Lock());
    CloseSource();
    return KeepSource(useDefault != 0 ? CDTwainBinding::SelectDefaultSource() : CDTwainBinding::SelectSource());
}

void CQORTwain::SetDefaultSource() {
    if (CDTwainBinding::SetDefaultSource(RequireSource()) == 0) ThrowError();
}

void CQORTwain::OpenSource() {
    if (CDTwainBinding::OpenSource(RequireSource()) == 0) ThrowError();
}

void CQORTwain::CloseSource() {
    RemoveMessageHook();
    // GetSource filters out a handle from an ended state, whose address may by now be another
    // object's source.
    if (DTWAIN_SOURCE source = GetSource()) CDTwainBinding::CloseSource(source);
}

int32_t CQORTwain::IsSourceOpen() {
    DTWAIN_SOURCE source = GetSource();
    // Having no source is an answer here, not an error as in OpenSource.
    return source == nullptr ? 0 : CDTwainBinding::IsSourceOpen(source);
}

CArrayString CQORTwain::EnumSources() {
    if (sessionStarted_ == 0) StartTwainSession(nullptr, "");
    DTWAIN_ARRAY array = nullptr;
    if (CDTwainBinding::EnumSources(&array) == 0) ThrowError();
    std::vector<std::string> names;
    int32_t count = CDTwainBinding::ArrayGetCount(array);
    for (int32_t i = 0; i < count; ++i) {
        DTWAIN_SOURCE source = nullptr;
        CDTwainBinding::ArrayGetAt(array, i, &source);
        char buffer[100] = {};
        // The buffer starts zeroed and DTWAIN is offered 99 of its 100 bytes, so the last one
        // stays a terminator.
        CDTwainBinding::GetSourceProductName(source, buffer, 99);
        names.emplace_back(buffer);
    }
    // The names are copied into strings by now, so nothing returned depends on the array.
    CDTwainBinding::ArrayDestroy(array);
    return CArrayString(names);
}

}  // namespace QOR
