#pragma once
// CQORTwain: the TWAIN session object over DTWAIN32.DLL (reached only through
// CDTwainBinding). It keeps the DTWAIN system handle, the selected source, the
// acquisition store and the tables of DTWAIN functions that the capability
// operations call by address.
//
// Failures raise CTextException (code 0): "Source not available!" when an
// operation needs a source and none is selected, "Twain not initialized!" (also
// for the operations of the tables before Initialize made them),
// "TWAIN is not installed on your machine!", and for a DTWAIN call that fails the
// DTWAIN error text (GetErrorText).
//
// DTWAIN's state is one for the process: each object that initialised it counts
// as one of its users until SysDestroy or its destructor, and only the last user
// ends it. Every call into DTWAIN takes turns on the binding's lock, so objects
// may live and work on different threads at once; one object is used by one
// thread at a time.

#include <cstdint>
#include <string>

#include "foundation/array_simple.h"
#include "foundation/array_string.h"
#include "foundation/indexed_vector.h"
#include "foundation/text_exception.h"
#include "objects/array_any.h"
#include "platform/global_memory.h"
#include "platform/message_queue.h"
#include "twain/dtwain_binding.h"
#include "twain/dtwain_library/dtwain_api.h"
#include "twain/twain_events.h"

namespace QOR {

class IQORArrayAnySp;

// How often DTWAIN's state has ended through the TWAIN objects (the SysDestroy or
// the end of its last user). A source or array DTWAIN handed out went with the
// state it came from, and DTWAIN may give its address to the next one it makes:
// a holder keeps this count with the handle and lets go of a handle whose count
// is behind.
uint64_t DTwainStateEnds();

// The DIBs of the last native or buffered acquisition: the store owns them and
// frees them (GlobalFree) when it gets another array, is freed or destroyed; the
// DTWAIN array itself belongs to DTWAIN. An array whose state has ended since is
// no longer the store's: it holds nothing then (its DIBs can no longer be listed).
class CDTwainAcquisitions {
public:
    CDTwainAcquisitions() = default;
    CDTwainAcquisitions(const CDTwainAcquisitions&) = delete;
    CDTwainAcquisitions& operator=(const CDTwainAcquisitions&) = delete;
    ~CDTwainAcquisitions();

    void Set(DTWAIN_ARRAY acquisitions);
    void FreeAll();
    DTWAIN_ARRAY Get() const;
    // 0 without an array.
    int32_t GetCount() const;
    // 0 without an array; "Acquisition index out of bounds!" for i outside the acquisitions.
    int32_t GetImageCount(int32_t i) const;
    // No range test; null without an array. The store keeps the DIB.
    DTWAIN_HGLOBAL GetImage(int32_t i, int32_t j) const;
    // The DIB handles of acquisition i in image order (32-bit handles); none without an array.
    CArraySimple<qlong> GetImages(int32_t i) const;

private:
    DTWAIN_ARRAY acquisitions_ = nullptr;
    uint64_t stateEnds_ = 0;  // DTwainStateEnds() when the array was stored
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
    // The selected source; 0 once DTWAIN's state it came from has ended.
    DTWAIN_SOURCE GetSource() const;

    // ---- Acquisition. Each acquire call first frees the DIBs of the last one, also
    // when it then fails. Native and buffered acquisitions are kept in the store
    // while DTWAIN runs modal; the file acquisitions keep nothing.
    void AcquireNative(int32_t pixelType, int32_t maxPages, int32_t showUI, int32_t closeSource);
    // The source's compression is set to compression for the transfer and restored after it.
    void AcquireBuffered(int32_t pixelType, int32_t maxPages, int32_t compression, int32_t showUI,
                         int32_t closeSource);
    void AcquireFile(const char* fileName, int32_t fileType, int32_t flags, int32_t pixelType, int32_t maxPages,
                     int32_t showUI, int32_t closeSource);
    void AcquireFileEx(const CArrayString& fileNames, int32_t fileType, int32_t flags, int32_t pixelType,
                       int32_t maxPages, int32_t showUI, int32_t closeSource);
    int32_t GetAcquireStatus() const { return acquireStatus_; }
    int32_t GetMaxAcquisitions();
    void SetMaxAcquisitions(int32_t count);
    int32_t GetNumAcquisitions();
    int32_t GetNumAcquiredImages(int32_t i);
    // The caller owns the DIB (GlobalFree).
    Platform::HGLOBAL GetCurrentAcquiredImageDib();
    // The store keeps these DIBs until the next acquire call.
    Platform::HGLOBAL GetAcquiredImageDib(int32_t i, int32_t j);
    CArraySimple<qlong> GetAcquiredImageDibs(int32_t i);

    // ---- One-call operations on the selected source. Every one raises "Source not
    // available!" when none is selected. Plain ones return DTWAIN's result as it
    // is; the others raise DTWAIN's error text when it fails. Setters with two
    // arguments pass a in DTWAIN's last place and b right after the source.
    int32_t GetSourceVersionNumber(int32_t* major, int32_t* minor);
    int32_t IsAcquiring();
    CArraySimple<qlong> EnumCompressionTypes();
    CArraySimple<qlong> EnumFileXferFormats();
    int32_t IsFileXferSupported(int32_t type);
    int32_t IsSourceAcquiring();
    int32_t GetCompressionType(int32_t current);
    int32_t GetCompressionSize();
    int32_t SetCompressionType(int32_t current, int32_t type);
    int32_t GetPaperSize();
    int32_t SetPaperSize(int32_t size);
    CArraySimple<qlong> EnumPaperSizes();
    int32_t IsPaperSizeSupported(int32_t size);
    int32_t GetSourceUnit();
    int32_t SetSourceUnit(int32_t unit);
    CArraySimple<qlong> EnumSourceUnits();
    int32_t IsUIControllable();
    int32_t IsUIEnabled();
    int32_t IsUIOnlySupported();
    int32_t ShowUIOnly();
    int32_t IsIndicatorEnabled();
    int32_t IsIndicatorSupported();
    int32_t EnableIndicator(int32_t enable);
    int32_t IsOrientationSupported(int32_t orientation);
    int32_t GetOrientation(int32_t current);
    int32_t SetOrientation(int32_t current, int32_t orientation);
    CArraySimple<qlong> EnumOrientations();
    int32_t EnableFeeder(int32_t enable);
    int32_t IsFeederEnabled();
    int32_t IsFeederLoaded();
    int32_t IsFeederSupported();
    int32_t IsFeederSensitive();
    // 0 without an error when DTWAIN fails and writes nothing.
    int32_t GetDuplexType();
    int32_t EnableDuplex(int32_t enable);
    int32_t IsDuplexSupported();
    int32_t IsDuplexEnabled();
    int32_t EnablePrinter(int32_t enable);
    CArraySimple<qlong> EnumPrinterStringModes();
    // 1 << i for each of the mask's bits 0 to 7 that is set, increasing.
    CArraySimple<qlong> EnumTwainPrinters();
    int32_t GetPrinter(int32_t current);
    int32_t SetPrinter(int32_t current, int32_t printer);
    int32_t GetPrinterStringMode(int32_t current);
    int32_t SetPrinterStringMode(int32_t current, int32_t mode);
    int32_t GetPrinterStartNumber();
    int32_t SetPrinterStartNumber(int32_t number);
    CArrayString GetPrinterStrings();
    // Nothing is called (and 0 returned) when no DTWAIN array can be made.
    int32_t SetPrinterStrings(const CArrayString& texts);
    std::string GetPrinterSuffixString();
    int32_t SetPrinterSuffixString(const char* suffix);
    int32_t IsPrinterEnabled(int32_t printer);
    int32_t IsPrinterSupported();
    int32_t SetAvailablePrinters(int32_t mask);
    CArraySimple<qlong> EnumBitDepths();
    CArraySimple<qlong> EnumPixelTypes();
    int32_t IsPixelTypeSupported(int32_t type);
    int32_t GetPixelType(int32_t current);
    int32_t SetPixelType(int32_t current, int32_t type);
    int32_t GetBitDepth(int32_t current);
    int32_t SetBitDepth(int32_t current, int32_t depth);
    int32_t IsJobControlSupported(int32_t value);
    int32_t SetJobControl(int32_t current, int32_t value);
    int32_t GetJobControl(int32_t current);
    CArraySimple<qlong> EnumJobControls();
    int32_t IsAutoDeskewSupported();
    int32_t IsAutoDeskewEnabled();
    int32_t EnableAutoDeskew(int32_t enable);
    int32_t IsAutoBorderDetectSupported();
    int32_t EnableAutoBorderDetect(int32_t enable);
    int32_t IsAutoBorderDetectEnabled();
    int32_t GetAcquireStripData(int32_t* compression, int32_t* bytesPerRow, int32_t* columns, int32_t* rows,
                                int32_t* xOffset, int32_t* yOffset, int32_t* bytesWritten);
    int32_t SetDeviceNotifications(int32_t mask);

    // ---- Capabilities. Besides the messages above: "Capability error!", "Can't
    // create array for capability!", "Can't convert array!", "Unsupported array
    // type!", "Can't retrieve acquire area!".
    static std::string GetNameFromCap(int32_t capability);
    static int32_t GetCapFromName(const char* name);
    // which: 1 supported, 2 extended, 4 custom (numbers of 32768 and above).
    CArraySimple<qlong> EnumCaps(int32_t which);
    int32_t IsCapSupported(int32_t capability);
    CArrayAny GetCapValues(int32_t capability, int32_t getType);
    // values: an array object whose Any array's current type is longs, doubles or texts.
    void SetCapValues(int32_t capability, int32_t setType, IQORArrayAnySp* values);
    int32_t GetCapOperations(int32_t capability);
    void SetAllCapsToDefault();
    int32_t GetCapContainer(int32_t capability, int32_t type);
    // Null result addresses are skipped.
    void GetAcquireArea(int32_t getType, double* left, double* top, double* right, double* bottom);
    void SetAcquireArea(double left, double top, double right, double bottom);
    // The actual area goes to the result addresses given; none when the first is null.
    void SetAcquireAreaEx(double left, double top, double right, double bottom, double* actualLeft,
                          double* actualTop, double* actualRight, double* actualBottom);
    void ResetAcquireArea();
    // Null result addresses are skipped.
    void GetImageInfo(double* xResolution, double* yResolution, int32_t* width, int32_t* length,
                      int32_t* samplesPerPixel, CArraySimple<qlong>* bitsPerSample, int32_t* bitsPerPixel,
                      int32_t* planar, int32_t* pixelType, int32_t* compression);
    CArraySimple<double> EnumBrightnessValues(int32_t expand);
    int32_t IsBrightnessSupported();
    CArraySimple<double> EnumContrastValues(int32_t expand);
    int32_t IsContrastSupported();
    CArraySimple<double> EnumResolutionValues(int32_t expand);
    int32_t IsResolutionSupported();
    double GetContrast();
    void SetContrast(double value);
    double GetBrightness();
    void SetBrightness(double value);
    double GetResolution();
    void SetResolution(double value);
    int32_t IsCustomDSDataSupported();
    CArraySimple<unsigned char> GetCustomDSData(int32_t maximumSize);
    void SetCustomDSData(const CArraySimple<unsigned char>& bytes);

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

    // ---- Events (twain_events.cpp). A listener is added once (keyed by its
    // address); removing it blanks its place, so a walk in progress goes on safely.
    void AddEventListener(IQORTwainEventListener* listener);
    void RemoveEventListener(IQORTwainEventListener* listener);
    // Store the callback of one event; null clears it.
#define TWAIN_EVENT(name, code, listenerSlot) void Set##name##Callback(TwainEventCallback callback);
#define TWAIN_DEVICE_EVENT(name, code, listenerSlot) void Set##name##Callback(TwainDeviceEventCallback callback);
#include "twain/twain_event_list.h"
#undef TWAIN_DEVICE_EVENT
#undef TWAIN_EVENT
    int32_t IsMsgNotifyEnabled();
    // 1: DTWAIN's notifications come to this object; anything else: they stop.
    void EnableMsgNotify(int32_t flag);
    // The procedure given to DTWAIN; userData is the object.
    static LONG NotificationCallback(intptr_t code, intptr_t value, intptr_t userData);
    // Raises the event of a notification code and returns the shared result (1 for
    // a code that is no event's).
    int32_t DispatchNotification(int32_t code);

    // The event handlers: the callback, then every listener.
#define TWAIN_EVENT(name, code, listenerSlot) virtual void On##name(int32_t* result);
#define TWAIN_DEVICE_EVENT(name, code, listenerSlot)
#include "twain/twain_event_list.h"
#undef TWAIN_DEVICE_EVENT
#undef TWAIN_EVENT
    virtual void OnDeviceEvent(int32_t event, int32_t* result);

    DTWAIN_HANDLE GetSystemHandle() const { return systemHandle_; }
    int32_t IsSessionStarted() const { return sessionStarted_; }
    CDTwainAcquisitions& GetAcquisitions() { return acquisitions_; }

protected:
    // "Source not available!" when no source is selected.
    DTWAIN_SOURCE RequireSource() const;
    // The message hook of the acquire calls; one per process.
    static void RemoveMessageHook();
    static void InstallMessageHook();
    // DTWAIN forgets the procedure when it still calls this object. A derived
    // object's destructor calls it first, before its own part goes, so that a
    // scan on another thread never notifies an object half destroyed.
    void DetachNotifications();

private:
    void PrepareAcquire();
    void KeepAcquisitions(DTWAIN_ARRAY acquisitions);

private:
    // DTWAIN_SysDestroy of this object's use, counting DTWAIN's end when it was the last.
    static BOOL EndUse();
    // Keeps what a selection returned as the selected source.
    DTWAIN_SOURCE KeepSource(DTWAIN_SOURCE source);
    void FreeTables();
    // Entry i of a table; "Twain not initialized!" before Initialize made the tables.
    template <typename Function>
    static Function TableEntry(Function* table, int i) {
        if (table == nullptr) ThrowTextException("Twain not initialized!");
        return table[i];
    }
    // Entry i of a table called with the selected source and args, taking turns
    // as the binding's calls do; the source is asked for first.
    template <typename Function, typename... Args>
    auto CallTable(Function* table, int i, Args... args) const {
        DTWAIN_SOURCE source = RequireSource();
        return CDTwainBinding::CallAddress(TableEntry(table, i), source, args...);
    }
    CArraySimple<double> ValueList(int i, int32_t expand);
    double TableValue(int i);
    void SetCallback(int index, void (*callback)());
    void RaiseEvent(int index, int32_t event, int32_t* result);

    Platform::HWND window_ = nullptr;
    DTWAIN_HANDLE systemHandle_ = nullptr;
    DTWAIN_SOURCE source_ = nullptr;
    uint64_t sourceStateEnds_ = 0;  // DTwainStateEnds() when the source was selected
    LONG acquireStatus_ = 0;
    CDTwainAcquisitions acquisitions_;
    int32_t sessionStarted_ = 0;
    CapListFunction* capLists_ = nullptr;
    GetValueFunction* getters_ = nullptr;
    SetValueFunction* setters_ = nullptr;
    ValueListFunction* valueLists_ = nullptr;
    CIndexedVector<IQORTwainEventListener*> listeners_{100};
    // By event index, each of the type of its setter.
    void (*callbacks_[kTwainEventCount])() = {};
};

}  // namespace QOR
