#pragma once
// CQORTwain: the TWAIN session object over DTWAIN32.DLL (reached only through
// CDTwainBinding). It keeps the DTWAIN system handle, the selected source, the
// acquisition store and the tables of DTWAIN functions that the capability
// operations call by address.
//
// Failures raise CTextException (code 0): "Source not available!" when an
// operation needs a source and none is selected, "Twain not initialized!",
// "TWAIN is not installed on your machine!", and for a DTWAIN call that fails the
// DTWAIN error text (GetErrorText). The object takes no lock.

#include <cstdint>
#include <string>

#include "foundation/array_string.h"
#include "foundation/indexed_vector.h"
#include "platform/global_memory.h"
#include "platform/message_queue.h"
#include "twain/dtwain_library/dtwain_api.h"

namespace QOR {

// The DIBs of the last native or buffered acquisition: the store owns them and
// frees them (GlobalFree) when it gets another array, is freed or destroyed; the
// DTWAIN array itself belongs to DTWAIN.
class CDTwainAcquisitions {
public:
    CDTwainAcquisitions() = default;
    CDTwainAcquisitions(const CDTwainAcquisitions&) = delete;
    CDTwainAcquisitions& operator=(const CDTwainAcquisitions&) = delete;
    ~CDTwainAcquisitions();

    void Set(DTWAIN_ARRAY acquisitions);
    void FreeAll();
    DTWAIN_ARRAY Get() const { return acquisitions_; }

private:
    DTWAIN_ARRAY acquisitions_ = nullptr;
};

class CQORTwain {
public:
    CQORTwain();
    CQORTwain(const CQORTwain&) = delete;
    CQORTwain& operator=(const CQORTwain&) = delete;
    virtual ~CQORTwain();

    // DTWAIN's tables, availability, initialisation, registered message, modal mode.
    void Initialize();
    void SetAppInfo(int32_t country, int32_t language, const char* version, const char* manufacturer,
                    const char* family, const char* product);
    // The interface's mode is DTWAIN's inverted: 1 means DTWAIN's mode 0.
    int32_t GetTwainMode();
    void SetTwainMode(int32_t mode);
    void StartTwainSession(Platform::HWND window, const char* libraryName);
    void EndTwainSession();
    void SysDestroy();
    void SetTwainLog(int32_t flags, const char* fileName);
    // Each closes the selected source first and keeps what DTWAIN returns (null
    // included) as the selected source.
    DTWAIN_SOURCE SelectSource2(Platform::HWND window, const char* title, int32_t x, int32_t y, int32_t flags);
    DTWAIN_SOURCE SelectSourceByName(const char* name);
    DTWAIN_SOURCE SelectSource(int32_t useDefault);
    void SetDefaultSource();
    void OpenSource();
    // Closes the source in DTWAIN; it stays selected, so OpenSource opens it again.
    void CloseSource();
    int32_t IsSourceOpen();
    CArrayString EnumSources();
    DTWAIN_SOURCE GetSource() const { return source_; }

    // The DTWAIN error text of the last failure.
    static std::string GetErrorText();
    [[noreturn]] static void ThrowError();

    // The tables filled by Initialize, indexed 0, 1, 2.
    using CapListFunction = decltype(&::DTWAIN_EnumSupportedCaps);
    using GetValueFunction = decltype(&::DTWAIN_GetContrast);
    using SetValueFunction = decltype(&::DTWAIN_SetContrast);
    using ValueListFunction = decltype(&::DTWAIN_EnumContrastValues);
    CapListFunction* GetCapListTable() const { return capLists_; }
    GetValueFunction* GetGetterTable() const { return getters_; }
    SetValueFunction* GetSetterTable() const { return setters_; }
    ValueListFunction* GetValueListTable() const { return valueLists_; }

    DTWAIN_HANDLE GetSystemHandle() const { return systemHandle_; }
    int32_t IsSessionStarted() const { return sessionStarted_; }
    CDTwainAcquisitions& GetAcquisitions() { return acquisitions_; }

protected:
    // "Source not available!" when no source is selected.
    DTWAIN_SOURCE RequireSource() const;
    // The message hook of the acquire calls; one per process.
    static void RemoveMessageHook();

private:
    void FreeTables();

    Platform::HWND window_ = nullptr;
    DTWAIN_HANDLE systemHandle_ = nullptr;
    DTWAIN_SOURCE source_ = nullptr;
    LONG acquireStatus_ = 0;
    CDTwainAcquisitions acquisitions_;
    int32_t sessionStarted_ = 0;
    CapListFunction* capLists_ = nullptr;
    GetValueFunction* getters_ = nullptr;
    SetValueFunction* setters_ = nullptr;
    ValueListFunction* valueLists_ = nullptr;
    CIndexedVector<void*> listeners_{100};
    void* callbacks_[36] = {};
};

}  // namespace QOR
