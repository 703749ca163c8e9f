/*
 * Publishes the TWAIN object and its image companion as two tables of numbered virtual slots, and
 * supplies for each a template that implements the table. A call enters through a slot, and the
 * template passes it to the object returned by Embedded(), which does the work. The module
 * instance handle is the exception: both templates read and write it in g_LibraryContext, so the
 * two interfaces share one value. The event setters are generated from twain_event_list.h in the
 * interface and again in the template, which keeps the two in step. A new operation needs a pure
 * declaration at the end of its interface, a forwarding override in the template and a method in
 * the embedded object.
 */
#pragma once
// The TWAIN interfaces: IQORTwainSp (id 20: session, sources, and later
// acquisition, events and capabilities) and IQORImageTwainSp (id 54: factory links
// and acquired images). Slot numbers are the order of the declarations below;
// slots whose operations do not exist yet are reserved so later ones keep their
// numbers.

#include <cstdint>

#include "foundation/array_simple.h"
#include "foundation/array_string.h"
#include "foundation/library_context.h"
#include "objects/array_any.h"
#include "objects/array_objects.h"
#include "objects/image_edit_interface.h"
#include "objects/interface_object.h"
#include "platform/global_memory.h"
#include "platform/message_queue.h"
#include "twain/twain_events.h"

namespace QOR {

// Forward declarations are enough here, because the interfaces merely name these types in pointers
// and in CQORPtr return types. Code that uses the objects themselves has to include their own
// headers.
class IQORImageFactorySp;
class IQORUtilsFactorySp;
class IQORArrayAnySp;

// The slots declared here start at 3, after the inherited ones. Inserting, removing or moving a
// virtual function shifts the number of every slot after it, and a caller built against the old
// order would then land in the wrong function.
class IQORTwainSp : public IQORUnknownSp, public IQORQueryInterfaceSp {
public:
    static constexpr int kInterfaceId = qorIID_Twain;
    virtual CQORPtr<IQORObjectSp> GetObject() = 0;  // 3
    virtual Platform::HINSTANCE GetInstanceHandle() = 0;  // 4
    virtual void SetInstanceHandle(Platform::HINSTANCE instance) = 0;  // 5
    // Stores the address and takes no ownership. The call takes the binding's lock, which is held
    // while DTWAIN notifies the object, so another thread may wait here until a notification has
    // ended. The mutex is recursive, so a listener can make this call from inside its own handler.
    virtual void AddEventListener(IQORTwainEventListener* listener) = 0;  // 6
    // Has to be called before the listener's lifetime ends, since the event walk calls through the
    // stored address.
    virtual void RemoveEventListener(IQORTwainEventListener* listener) = 0;  // 7
    // 8 to 43: the event callbacks' setters, in the order of twain_event_list.h.
#define TWAIN_EVENT(name, code, listenerSlot) virtual void Set##name##Callback(TwainEventCallback callback) = 0;
// The device event needs a macro of its own because its callback takes the event number before the
// result. Its entry still counts as one slot: it is number 23 in the list, counted from 0, so its
// setter has slot 8 + 23 = 31. The last entry, number 35, gets slot 43.
#define TWAIN_DEVICE_EVENT(name, code, listenerSlot) \
    virtual void Set##name##Callback(TwainDeviceEventCallback callback) = 0;
#include "twain/twain_event_list.h"
#undef TWAIN_DEVICE_EVENT
#undef TWAIN_EVENT
    // This slot and the next have empty bodies instead of being pure, so the template needs no
    // override for them. They hold the places that make Initialize slot 46.
    virtual void Reserved44() {}  // 44
    virtual void Reserved45() {}  // 45
    virtual void Initialize() = 0;  // 46
    virtual void SetAppInfo(int32_t country, int32_t language, const char* version, const char* manufacturer,
                            const char* family, const char* product) = 0;  // 47
    virtual int32_t GetSourceVersionNumber(int32_t* major, int32_t* minor) = 0;  // 48
    virtual int32_t GetTwainMode() = 0;  // 49
    // The mode decides where later results are found. In mode 0 an acquisition array goes into the
    // object's store; in the other modes the counts are read from the source, and a message hook
    // is installed when an acquisition starts.
    virtual void SetTwainMode(int32_t mode) = 0;  // 50
    virtual int32_t IsMsgNotifyEnabled() = 0;  // 51
    // Notifications are turned on by 1 alone; any other value, 2 as much as 0, turns them off.
    // Turning them on makes this object the one DTWAIN calls, in place of an object that enabled
    // them earlier. If DTWAIN refuses the change, an error is thrown before the procedure is
    // replaced.
    virtual void EnableMsgNotify(int32_t flag) = 0;  // 52
    virtual void StartTwainSession(Platform::HWND window, const char* libraryName) = 0;  // 53
    virtual void EndTwainSession() = 0;  // 54
    virtual int32_t IsAcquiring() = 0;  // 55
    // Slots such as this one return class objects by value. Caller and implementation therefore
    // have to agree on the layout and the memory handling of std::string and the array classes,
    // not just on the slot order.
    virtual std::string GetNameFromCap(int32_t capability) = 0;  // 56
    virtual int32_t GetCapFromName(const char* name) = 0;  // 57
    virtual void SysDestroy() = 0;  // 58
    virtual void SetTwainLog(int32_t flags, const char* fileName) = 0;  // 59
    virtual void SelectSource2(Platform::HWND window, const char* title, int32_t x, int32_t y, int32_t flags) = 0;  // 60
    virtual void SelectSourceByName(const char* name) = 0;  // 61
    virtual void SelectSource(int32_t useDefault) = 0;  // 62
    virtual void SetDefaultSource() = 0;  // 63
    virtual void OpenSource() = 0;  // 64
    virtual void CloseSource() = 0;  // 65
    virtual int32_t IsSourceOpen() = 0;  // 66
    virtual CArrayString EnumSources() = 0;  // 67
    virtual CArraySimple<qlong> EnumCaps(int32_t which) = 0;  // 68
    virtual int32_t IsCapSupported(int32_t capability) = 0;  // 69
    // The last argument has no effect: the template drops it before calling the object. It stays
    // in the signature because callers of this slot pass it.
    virtual CArrayAny GetCapValues(int32_t capability, int32_t getType, int32_t ignored) = 0;  // 70
    // As in slot 70, the last argument is dropped by the template. The values come in as an
    // interface pointer, while slot 70 hands them out as a CArrayAny object.
    virtual void SetCapValues(int32_t capability, int32_t setType, IQORArrayAnySp* values, int32_t ignored) = 0;  // 71
    virtual int32_t GetCapOperations(int32_t capability) = 0;  // 72
    virtual void SetAllCapsToDefault() = 0;  // 73
    virtual int32_t GetCapContainer(int32_t capability, int32_t type) = 0;  // 74
    virtual CArraySimple<qlong> EnumCompressionTypes() = 0;  // 75
    // Clears the stored acquisitions of the previous run first, so images wanted from it have to
    // be fetched before this call. It returns nothing; a missing acquisition array is raised as an
    // error.
    virtual void AcquireNative(int32_t pixelType, int32_t maxPages, int32_t showUI, int32_t closeSource) = 0;  // 76
    // The compression argument does not change the source for good: where the source supports the
    // capability, the previous type is read before the acquisition and set again after it.
    virtual void AcquireBuffered(int32_t pixelType, int32_t maxPages, int32_t compression, int32_t showUI, int32_t closeSource) = 0;  // 77
    // With bit 0x20 in flags, a fileType above 10 is refused with an exception before anything
    // else changes. The images go to the file and not to the store, so in mode 0 slot 83 reports 0
    // acquisitions afterwards.
    virtual void AcquireFile(const char* fileName, int32_t fileType, int32_t flags, int32_t pixelType, int32_t maxPages, int32_t showUI, int32_t closeSource) = 0;  // 78
    // Follows the rules of slot 78 with a list of names. The list is converted to a DTWAIN array
    // first, and a failed conversion throws while the earlier acquisitions are still in the store.
    virtual void AcquireFileEx(const CArrayString& fileNames, int32_t fileType, int32_t flags, int32_t pixelType, int32_t maxPages, int32_t showUI, int32_t closeSource) = 0;  // 79
    virtual int32_t GetAcquireStatus() = 0;  // 80
    virtual int32_t GetMaxAcquisitions() = 0;  // 81
    // A zero result from DTWAIN is raised as an error, so a normal return means the count was
    // accepted.
    virtual void SetMaxAcquisitions(int32_t count) = 0;  // 82
    // Counts the object's store in mode 0 and the source's own array otherwise; no array counts as
    // 0. Both cases go through RequireSource, although mode 0 then does without the source.
    virtual int32_t GetNumAcquisitions() = 0;  // 83
    // The index starts at 0. With two acquisitions, 0 and 1 are valid, and 2 or -1 throws
    // "Acquisition index out of bounds!". In mode 0 an empty store answers 0 for any index instead
    // of throwing.
    virtual int32_t GetNumAcquiredImages(int32_t i) = 0;  // 84
    // Does not return null: a missing image throws "No image available!". A source whose
    // compression type is not 0 throws before the image is asked for, so set the type to 0 before
    // using this slot.
    virtual Platform::HGLOBAL GetCurrentAcquiredImageDib() = 0;  // 85
    // Reads the store, and so finds acquisitions made in mode 0. The handle still belongs to the
    // store, which the next acquire call clears, so neither free it nor keep it across that call.
    // An empty store gives null.
    virtual Platform::HGLOBAL GetAcquiredImageDib(int32_t i, int32_t j) = 0;  // 86
    // The handles come as 32-bit numbers widened to qlong and remain the store's, as in slot 86.
    // An empty store gives an empty array; with a filled one, an index out of range throws.
    virtual CArraySimple<qlong> GetAcquiredImageDibs(int32_t i) = 0;  // 87
    virtual CArraySimple<qlong> EnumFileXferFormats() = 0;  // 88
    virtual int32_t IsFileXferSupported(int32_t type) = 0;  // 89
    virtual int32_t IsSourceAcquiring() = 0;  // 90
    virtual int32_t GetCompressionType(int32_t current) = 0;  // 91
    virtual int32_t GetCompressionSize() = 0;  // 92
    // The order is current, then type, and the other setters with a current argument follow it.
    // The binding's SetCompressionType takes the type before its last argument, so an argument
    // list cannot be copied from one to the other.
    virtual int32_t SetCompressionType(int32_t current, int32_t type) = 0;  // 93
    virtual void GetAcquireArea(int32_t getType, double* left, double* top, double* right, double* bottom) = 0;  // 94
    // The first argument is dropped by the template. A call with (5, 0, 0, 8, 11) reaches the
    // object as left 0, top 0, right 8, bottom 11.
    virtual void SetAcquireArea(int32_t ignored, double left, double top, double right, double bottom) = 0;  // 95
    virtual void SetAcquireAreaEx(int32_t ignored, double left, double top, double right, double bottom, double* actualLeft, double* actualTop, double* actualRight, double* actualBottom) = 0;  // 96
    virtual void ResetAcquireArea() = 0;  // 97
    virtual int32_t GetPaperSize() = 0;  // 98
    virtual int32_t SetPaperSize(int32_t size) = 0;  // 99
    // All ten results come back through the pointers, and there is no return value. Seven of them
    // are int32_t pointers, so the compiler does not notice two that are swapped.
    virtual void GetImageInfo(double* xResolution, double* yResolution, int32_t* width, int32_t* length, int32_t* samplesPerPixel, CArraySimple<qlong>* bitsPerSample, int32_t* bitsPerPixel, int32_t* planar, int32_t* pixelType, int32_t* compression) = 0;  // 100
    virtual CArraySimple<qlong> EnumPaperSizes() = 0;  // 101
    virtual int32_t IsPaperSizeSupported(int32_t size) = 0;  // 102
    virtual int32_t GetSourceUnit() = 0;  // 103
    virtual int32_t SetSourceUnit(int32_t unit) = 0;  // 104
    virtual CArraySimple<qlong> EnumSourceUnits() = 0;  // 105
    // The lists for brightness, contrast and resolution hold doubles, like the getters and setters
    // in slots 112 to 117. The lists of types, modes and units in this interface use qlong.
    virtual CArraySimple<double> EnumBrightnessValues(int32_t expand) = 0;  // 106
    virtual int32_t IsBrightnessSupported() = 0;  // 107
    virtual CArraySimple<double> EnumContrastValues(int32_t expand) = 0;  // 108
    virtual int32_t IsContrastSupported() = 0;  // 109
    virtual CArraySimple<double> EnumResolutionValues(int32_t expand) = 0;  // 110
    virtual int32_t IsResolutionSupported() = 0;  // 111
    virtual double GetContrast() = 0;  // 112
    virtual void SetContrast(double value) = 0;  // 113
    virtual double GetBrightness() = 0;  // 114
    virtual void SetBrightness(double value) = 0;  // 115
    virtual double GetResolution() = 0;  // 116
    virtual void SetResolution(double value) = 0;  // 117
    virtual int32_t IsUIControllable() = 0;  // 118
    virtual int32_t IsUIEnabled() = 0;  // 119
    virtual int32_t IsUIOnlySupported() = 0;  // 120
    virtual int32_t ShowUIOnly() = 0;  // 121
    virtual int32_t IsIndicatorEnabled() = 0;  // 122
    virtual int32_t IsIndicatorSupported() = 0;  // 123
    virtual int32_t EnableIndicator(int32_t enable) = 0;  // 124
    virtual int32_t IsOrientationSupported(int32_t orientation) = 0;  // 125
    virtual int32_t GetOrientation(int32_t current) = 0;  // 126
    virtual int32_t SetOrientation(int32_t current, int32_t orientation) = 0;  // 127
    virtual CArraySimple<qlong> EnumOrientations() = 0;  // 128
    virtual int32_t EnableFeeder(int32_t enable) = 0;  // 129
    virtual int32_t IsFeederEnabled() = 0;  // 130
    virtual int32_t IsFeederLoaded() = 0;  // 131
    virtual int32_t IsFeederSupported() = 0;  // 132
    virtual int32_t IsFeederSensitive() = 0;  // 133
    virtual int32_t GetDuplexType() = 0;  // 134
    virtual int32_t EnableDuplex(int32_t enable) = 0;  // 135
    virtual int32_t IsDuplexSupported() = 0;  // 136
    virtual int32_t IsDuplexEnabled() = 0;  // 137
    virtual int32_t EnablePrinter(int32_t enable) = 0;  // 138
    virtual CArraySimple<qlong> EnumPrinterStringModes() = 0;  // 139
    virtual CArraySimple<qlong> EnumTwainPrinters() = 0;  // 140
    virtual int32_t GetPrinter(int32_t current) = 0;  // 141
    virtual int32_t SetPrinter(int32_t current, int32_t printer) = 0;  // 142
    virtual int32_t GetPrinterStringMode(int32_t current) = 0;  // 143
    virtual int32_t SetPrinterStringMode(int32_t current, int32_t mode) = 0;  // 144
    virtual int32_t GetPrinterStartNumber() = 0;  // 145
    virtual int32_t SetPrinterStartNumber(int32_t number) = 0;  // 146
    virtual CArrayString GetPrinterStrings() = 0;  // 147
    virtual int32_t SetPrinterStrings(const CArrayString& texts) = 0;  // 148
    virtual std::string GetPrinterSuffixString() = 0;  // 149
    virtual int32_t SetPrinterSuffixString(const char* suffix) = 0;  // 150
    virtual int32_t IsPrinterEnabled(int32_t printer) = 0;  // 151
    virtual int32_t IsPrinterSupported() = 0;  // 152
    virtual int32_t SetAvailablePrinters(int32_t mask) = 0;  // 153
    virtual CArraySimple<qlong> EnumBitDepths() = 0;  // 154
    virtual CArraySimple<qlong> EnumPixelTypes() = 0;  // 155
    virtual int32_t IsPixelTypeSupported(int32_t type) = 0;  // 156
    virtual int32_t GetPixelType(int32_t current) = 0;  // 157
    virtual int32_t SetPixelType(int32_t current, int32_t type) = 0;  // 158
    virtual int32_t GetBitDepth(int32_t current) = 0;  // 159
    virtual int32_t SetBitDepth(int32_t current, int32_t depth) = 0;  // 160
    virtual int32_t IsCustomDSDataSupported() = 0;  // 161
    virtual CArraySimple<unsigned char> GetCustomDSData(int32_t maximumSize) = 0;  // 162
    virtual void SetCustomDSData(const CArraySimple<unsigned char>& bytes) = 0;  // 163
    virtual int32_t IsJobControlSupported(int32_t value) = 0;  // 164
    virtual int32_t SetJobControl(int32_t current, int32_t value) = 0;  // 165
    virtual int32_t GetJobControl(int32_t current) = 0;  // 166
    virtual CArraySimple<qlong> EnumJobControls() = 0;  // 167
    virtual int32_t IsAutoDeskewSupported() = 0;  // 168
    virtual int32_t IsAutoDeskewEnabled() = 0;  // 169
    virtual int32_t EnableAutoDeskew(int32_t enable) = 0;  // 170
    virtual int32_t IsAutoBorderDetectSupported() = 0;  // 171
    virtual int32_t EnableAutoBorderDetect(int32_t enable) = 0;  // 172
    virtual int32_t IsAutoBorderDetectEnabled() = 0;  // 173
    virtual int32_t GetAcquireStripData(int32_t* compression, int32_t* bytesPerRow, int32_t* columns, int32_t* rows, int32_t* xOffset, int32_t* yOffset, int32_t* bytesWritten) = 0;  // 174
    // Hands out the source handle as a plain number, so a caller needs no DTWAIN type to receive
    // it.
    virtual intptr_t GetSource() = 0;  // 175
    // The highest slot in use. A further operation belongs below this line, where it takes 177 and
    // moves none of the others.
    virtual int32_t SetDeviceNotifications(int32_t mask) = 0;  // 176

protected:
    // Protected, so outside code cannot delete the object through a pointer to this interface.
    ~IQORTwainSp() = default;
};

// Has no slots for selecting a source or starting an acquisition. That work is done through the
// interface from GetTwain, and the slots here then turn the results into image objects.
class IQORImageTwainSp : public IQORUnknownSp, public IQORQueryInterfaceSp {
public:
    static constexpr int kInterfaceId = qorIID_ImageTwain;
    virtual CQORPtr<IQORObjectSp> GetObject() = 0;                                     // 3
    virtual CQORPtr<IQORTwainSp> GetTwain() = 0;                                       // 4
    // "This QORImageTwain object requires the QORImageFactory!" while none is held.
    virtual CQORPtr<IQORImageFactorySp> GetImageFactory() = 0;                         // 5
    // Set the factory before asking for acquired images, because slots 11 to 13 create their image
    // objects with it.
    virtual void SetImageFactory(IQORImageFactorySp* factory) = 0;                     // 6
    // "This QORImageTwain object requires the QORUtilsFactory!" while none is held.
    virtual CQORPtr<IQORUtilsFactorySp> GetUtilsFactory() = 0;                         // 7
    // Has to be set before GetAcquiredImages is called, in addition to the image factory.
    virtual void SetUtilsFactory(IQORUtilsFactorySp* factory) = 0;                     // 8
    // The same library-wide handle that IQORTwainSp offers, but in slot 9 instead of slot 4.
    virtual Platform::HINSTANCE GetInstanceHandle() = 0;                               // 9
    virtual void SetInstanceHandle(Platform::HINSTANCE instance) = 0;                  // 10
    // Acquired images as new image-editing objects from the image factory.
    // The source's current image; its DIB is freed.
    virtual CQORPtr<IQORImageEditSp> GetCurrentAcquiredImage() = 0;                    // 11
    // Image j of acquisition i of the store (which keeps the DIB); empty when none.
    virtual CQORPtr<IQORImageEditSp> GetAcquiredImage(int32_t i, int32_t j) = 0;       // 12
    // Every image of acquisition i of the store; needs the utilities factory.
    virtual CQORPtr<IQORArrayObjectSp> GetAcquiredImages(int32_t i) = 0;               // 13

protected:
    // Protected for the same reason as in IQORTwainSp.
    ~IQORImageTwainSp() = default;
};

// C is the class that embeds this implementation, and it has to offer a method to match each call
// made through Embedded(). A missing or mismatched one shows up when the template is instantiated
// for C, not when this header is read. The base class depends on C, so Embedded() must be written
// with this-> to be found. No forwarder catches anything: an exception thrown by the object goes
// on to the caller.
template <typename C>
class IQORTwainSpImpl : public TInterfaceImpl<C, IQORTwainSp> {
public:
    CQORPtr<IQORObjectSp> GetObject() override { return this->Embedded().GetObject(); }
    // Answered from the library context without asking the embedded object, so every object that
    // uses this context reports the same handle.
    Platform::HINSTANCE GetInstanceHandle() override { return g_LibraryContext.GetModuleInstance(); }
    // Changes the handle for the whole library context, and so also for the other TWAIN and image
    // objects that read it.
    void SetInstanceHandle(Platform::HINSTANCE instance) override { g_LibraryContext.SetModuleInstance(instance); }
    void AddEventListener(IQORTwainEventListener* listener) override { this->Embedded().AddEventListener(listener); }
    void RemoveEventListener(IQORTwainEventListener* listener) override {
        this->Embedded().RemoveEventListener(listener);
    }
// Expands to one override per list entry. A null callback is stored like any other value and is
// skipped when the event is raised, so passing null switches a callback off.
#define TWAIN_EVENT(name, code, listenerSlot) \
    void Set##name##Callback(TwainEventCallback callback) override { this->Embedded().Set##name##Callback(callback); }
// Without this separate form the list header would fall back to TWAIN_EVENT, and the device setter
// would get the wrong callback type. The override keyword would then stop the build, since no such
// function exists in the interface.
#define TWAIN_DEVICE_EVENT(name, code, listenerSlot)                    \
    void Set##name##Callback(TwainDeviceEventCallback callback) override { \
        this->Embedded().Set##name##Callback(callback);                 \
    }
#include "twain/twain_event_list.h"
#undef TWAIN_DEVICE_EVENT
#undef TWAIN_EVENT
    // From here on the order differs in places from the slot order, which does no harm: an
    // override takes its slot from the declaration in the interface, not from its position in this
    // class.
    int32_t IsMsgNotifyEnabled() override { return this->Embedded().IsMsgNotifyEnabled(); }
    void EnableMsgNotify(int32_t flag) override { this->Embedded().EnableMsgNotify(flag); }
    void Initialize() override { this->Embedded().Initialize(); }
    void SetAppInfo(int32_t country, int32_t language, const char* version, const char* manufacturer, const char* family,
                    const char* product) override {
        this->Embedded().SetAppInfo(country, language, version, manufacturer, family, product);
    }
    int32_t GetTwainMode() override { return this->Embedded().GetTwainMode(); }
    void SetTwainMode(int32_t mode) override { this->Embedded().SetTwainMode(mode); }
    void StartTwainSession(Platform::HWND window, const char* libraryName) override {
        this->Embedded().StartTwainSession(window, libraryName);
    }
    void EndTwainSession() override { this->Embedded().EndTwainSession(); }
    void SysDestroy() override { this->Embedded().SysDestroy(); }
    void SetTwainLog(int32_t flags, const char* fileName) override { this->Embedded().SetTwainLog(flags, fileName); }
    void SelectSource2(Platform::HWND window, const char* title, int32_t x, int32_t y, int32_t flags) override {
        this->Embedded().SelectSource2(window, title, x, y, flags);
    }
    void SelectSourceByName(const char* name) override { this->Embedded().SelectSourceByName(name); }
    void SelectSource(int32_t useDefault) override { this->Embedded().SelectSource(useDefault); }
    void SetDefaultSource() override { this->Embedded().SetDefaultSource(); }
    void OpenSource() override { this->Embedded().OpenSource(); }
    void CloseSource() override { this->Embedded().CloseSource(); }
    int32_t IsSourceOpen() override { return this->Embedded().IsSourceOpen(); }
    CArrayString EnumSources() override { return this->Embedded().EnumSources(); }
    // The object returns a DTWAIN source handle, and the cast turns it into the number promised by
    // slot 175. A null handle comes out as 0.
    intptr_t GetSource() override { return reinterpret_cast<intptr_t>(this->Embedded().GetSource()); }
    // The four int32_t arguments have the same type, so a changed order here would still compile.
    // The same care is needed in the longer acquire forwarders below.
    void AcquireNative(int32_t pixelType, int32_t maxPages, int32_t showUI, int32_t closeSource) override { this->Embedded().AcquireNative(pixelType, maxPages, showUI, closeSource); }
    void AcquireBuffered(int32_t pixelType, int32_t maxPages, int32_t compression, int32_t showUI, int32_t closeSource) override { this->Embedded().AcquireBuffered(pixelType, maxPages, compression, showUI, closeSource); }
    void AcquireFile(const char* fileName, int32_t fileType, int32_t flags, int32_t pixelType, int32_t maxPages, int32_t showUI, int32_t closeSource) override { this->Embedded().AcquireFile(fileName, fileType, flags, pixelType, maxPages, showUI, closeSource); }
    void AcquireFileEx(const CArrayString& fileNames, int32_t fileType, int32_t flags, int32_t pixelType, int32_t maxPages, int32_t showUI, int32_t closeSource) override { this->Embedded().AcquireFileEx(fileNames, fileType, flags, pixelType, maxPages, showUI, closeSource); }
    int32_t GetAcquireStatus() override { return this->Embedded().GetAcquireStatus(); }
    int32_t GetMaxAcquisitions() override { return this->Embedded().GetMaxAcquisitions(); }
    void SetMaxAcquisitions(int32_t count) override { this->Embedded().SetMaxAcquisitions(count); }
    int32_t GetNumAcquisitions() override { return this->Embedded().GetNumAcquisitions(); }
    int32_t GetNumAcquiredImages(int32_t i) override { return this->Embedded().GetNumAcquiredImages(i); }
    Platform::HGLOBAL GetCurrentAcquiredImageDib() override { return this->Embedded().GetCurrentAcquiredImageDib(); }
    Platform::HGLOBAL GetAcquiredImageDib(int32_t i, int32_t j) override { return this->Embedded().GetAcquiredImageDib(i, j); }
    CArraySimple<qlong> GetAcquiredImageDibs(int32_t i) override { return this->Embedded().GetAcquiredImageDibs(i); }
    int32_t GetSourceVersionNumber(int32_t* major, int32_t* minor) override { return this->Embedded().GetSourceVersionNumber(major, minor); }
    int32_t IsAcquiring() override { return this->Embedded().IsAcquiring(); }
    std::string GetNameFromCap(int32_t capability) override { return this->Embedded().GetNameFromCap(capability); }
    int32_t GetCapFromName(const char* name) override { return this->Embedded().GetCapFromName(name); }
    CArraySimple<qlong> EnumCaps(int32_t which) override { return this->Embedded().EnumCaps(which); }
    int32_t IsCapSupported(int32_t capability) override { return this->Embedded().IsCapSupported(capability); }
    // The object's method takes two arguments; the ignored one ends here.
    CArrayAny GetCapValues(int32_t capability, int32_t getType, int32_t ignored) override { return this->Embedded().GetCapValues(capability, getType); }
    // The ignored argument ends here too, and the values pointer is passed on without a test for
    // null.
    void SetCapValues(int32_t capability, int32_t setType, IQORArrayAnySp* values, int32_t ignored) override { this->Embedded().SetCapValues(capability, setType, values); }
    int32_t GetCapOperations(int32_t capability) override { return this->Embedded().GetCapOperations(capability); }
    void SetAllCapsToDefault() override { this->Embedded().SetAllCapsToDefault(); }
    int32_t GetCapContainer(int32_t capability, int32_t type) override { return this->Embedded().GetCapContainer(capability, type); }
    CArraySimple<qlong> EnumCompressionTypes() override { return this->Embedded().EnumCompressionTypes(); }
    CArraySimple<qlong> EnumFileXferFormats() override { return this->Embedded().EnumFileXferFormats(); }
    int32_t IsFileXferSupported(int32_t type) override { return this->Embedded().IsFileXferSupported(type); }
    int32_t IsSourceAcquiring() override { return this->Embedded().IsSourceAcquiring(); }
    int32_t GetCompressionType(int32_t current) override { return this->Embedded().GetCompressionType(current); }
    int32_t GetCompressionSize() override { return this->Embedded().GetCompressionSize(); }
    int32_t SetCompressionType(int32_t current, int32_t type) override { return this->Embedded().SetCompressionType(current, type); }
    void GetAcquireArea(int32_t getType, double* left, double* top, double* right, double* bottom) override { this->Embedded().GetAcquireArea(getType, left, top, right, bottom); }
    // Drops the ignored argument and keeps the order left, top, right, bottom. The four doubles
    // are interchangeable to the compiler, so the order has to be checked by eye.
    void SetAcquireArea(int32_t ignored, double left, double top, double right, double bottom) override { this->Embedded().SetAcquireArea(left, top, right, bottom); }
    // Works like SetAcquireArea, with four more pointers after the requested area, through which
    // the actual left, top, right and bottom come back in that same order.
    void SetAcquireAreaEx(int32_t ignored, double left, double top, double right, double bottom, double* actualLeft, double* actualTop, double* actualRight, double* actualBottom) override { this->Embedded().SetAcquireAreaEx(left, top, right, bottom, actualLeft, actualTop, actualRight, actualBottom); }
    void ResetAcquireArea() override { this->Embedded().ResetAcquireArea(); }
    int32_t GetPaperSize() override { return this->Embedded().GetPaperSize(); }
    int32_t SetPaperSize(int32_t size) override { return this->Embedded().SetPaperSize(size); }
    // The pointers must stay in the order of slot 100. Width, length and samplesPerPixel stand
    // before the bitsPerSample array; bitsPerPixel, planar, pixelType and compression stand after
    // it.
    void GetImageInfo(double* xResolution, double* yResolution, int32_t* width, int32_t* length, int32_t* samplesPerPixel, CArraySimple<qlong>* bitsPerSample, int32_t* bitsPerPixel, int32_t* planar, int32_t* pixelType, int32_t* compression) override { this->Embedded().GetImageInfo(xResolution, yResolution, width, length, samplesPerPixel, bitsPerSample, bitsPerPixel, planar, pixelType, compression); }
    CArraySimple<qlong> EnumPaperSizes() override { return this->Embedded().EnumPaperSizes(); }
    int32_t IsPaperSizeSupported(int32_t size) override { return this->Embedded().IsPaperSizeSupported(size); }
    int32_t GetSourceUnit() override { return this->Embedded().GetSourceUnit(); }
    int32_t SetSourceUnit(int32_t unit) override { return this->Embedded().SetSourceUnit(unit); }
    CArraySimple<qlong> EnumSourceUnits() override { return this->Embedded().EnumSourceUnits(); }
    CArraySimple<double> EnumBrightnessValues(int32_t expand) override { return this->Embedded().EnumBrightnessValues(expand); }
    int32_t IsBrightnessSupported() override { return this->Embedded().IsBrightnessSupported(); }
    CArraySimple<double> EnumContrastValues(int32_t expand) override { return this->Embedded().EnumContrastValues(expand); }
    int32_t IsContrastSupported() override { return this->Embedded().IsContrastSupported(); }
    CArraySimple<double> EnumResolutionValues(int32_t expand) override { return this->Embedded().EnumResolutionValues(expand); }
    int32_t IsResolutionSupported() override { return this->Embedded().IsResolutionSupported(); }
    double GetContrast() override { return this->Embedded().GetContrast(); }
    void SetContrast(double value) override { this->Embedded().SetContrast(value); }
    double GetBrightness() override { return this->Embedded().GetBrightness(); }
    void SetBrightness(double value) override { this->Embedded().SetBrightness(value); }
    double GetResolution() override { return this->Embedded().GetResolution(); }
    void SetResolution(double value) override { this->Embedded().SetResolution(value); }
    int32_t IsUIControllable() override { return this->Embedded().IsUIControllable(); }
    int32_t IsUIEnabled() override { return this->Embedded().IsUIEnabled(); }
    int32_t IsUIOnlySupported() override { return this->Embedded().IsUIOnlySupported(); }
    int32_t ShowUIOnly() override { return this->Embedded().ShowUIOnly(); }
    int32_t IsIndicatorEnabled() override { return this->Embedded().IsIndicatorEnabled(); }
    int32_t IsIndicatorSupported() override { return this->Embedded().IsIndicatorSupported(); }
    int32_t EnableIndicator(int32_t enable) override { return this->Embedded().EnableIndicator(enable); }
    int32_t IsOrientationSupported(int32_t orientation) override { return this->Embedded().IsOrientationSupported(orientation); }
    int32_t GetOrientation(int32_t current) override { return this->Embedded().GetOrientation(current); }
    int32_t SetOrientation(int32_t current, int32_t orientation) override { return this->Embedded().SetOrientation(current, orientation); }
    CArraySimple<qlong> EnumOrientations() override { return this->Embedded().EnumOrientations(); }
    int32_t EnableFeeder(int32_t enable) override { return this->Embedded().EnableFeeder(enable); }
    int32_t IsFeederEnabled() override { return this->Embedded().IsFeederEnabled(); }
    int32_t IsFeederLoaded() override { return this->Embedded().IsFeederLoaded(); }
    int32_t IsFeederSupported() override { return this->Embedded().IsFeederSupported(); }
    int32_t IsFeederSensitive() override { return this->Embedded().IsFeederSensitive(); }
    int32_t GetDuplexType() override { return this->Embedded().GetDuplexType(); }
    int32_t EnableDuplex(int32_t enable) override { return this->Embedded().EnableDuplex(enable); }
    int32_t IsDuplexSupported() override { return this->Embedded().IsDuplexSupported(); }
    int32_t IsDuplexEnabled() override { return this->Embedded().IsDuplexEnabled(); }
    int32_t EnablePrinter(int32_t enable) override { return this->Embedded().EnablePrinter(enable); }
    CArraySimple<qlong> EnumPrinterStringModes() override { return this->Embedded().EnumPrinterStringModes(); }
    CArraySimple<qlong> EnumTwainPrinters() override { return this->Embedded().EnumTwainPrinters(); }
    int32_t GetPrinter(int32_t current) override { return this->Embedded().GetPrinter(current); }
    int32_t SetPrinter(int32_t current, int32_t printer) override { return this->Embedded().SetPrinter(current, printer); }
    int32_t GetPrinterStringMode(int32_t current) override { return this->Embedded().GetPrinterStringMode(current); }
    int32_t SetPrinterStringMode(int32_t current, int32_t mode) override { return this->Embedded().SetPrinterStringMode(current, mode); }
    int32_t GetPrinterStartNumber() override { return this->Embedded().GetPrinterStartNumber(); }
    int32_t SetPrinterStartNumber(int32_t number) override { return this->Embedded().SetPrinterStartNumber(number); }
    CArrayString GetPrinterStrings() override { return this->Embedded().GetPrinterStrings(); }
    int32_t SetPrinterStrings(const CArrayString& texts) override { return this->Embedded().SetPrinterStrings(texts); }
    std::string GetPrinterSuffixString() override { return this->Embedded().GetPrinterSuffixString(); }
    int32_t SetPrinterSuffixString(const char* suffix) override { return this->Embedded().SetPrinterSuffixString(suffix); }
    int32_t IsPrinterEnabled(int32_t printer) override { return this->Embedded().IsPrinterEnabled(printer); }
    int32_t IsPrinterSupported() override { return this->Embedded().IsPrinterSupported(); }
    int32_t SetAvailablePrinters(int32_t mask) override { return this->Embedded().SetAvailablePrinters(mask); }
    CArraySimple<qlong> EnumBitDepths() override { return this->Embedded().EnumBitDepths(); }
    CArraySimple<qlong> EnumPixelTypes() override { return this->Embedded().EnumPixelTypes(); }
    int32_t IsPixelTypeSupported(int32_t type) override { return this->Embedded().IsPixelTypeSupported(type); }
    int32_t GetPixelType(int32_t current) override { return this->Embedded().GetPixelType(current); }
    int32_t SetPixelType(int32_t current, int32_t type) override { return this->Embedded().SetPixelType(current, type); }
    int32_t GetBitDepth(int32_t current) override { return this->Embedded().GetBitDepth(current); }
    int32_t SetBitDepth(int32_t current, int32_t depth) override { return this->Embedded().SetBitDepth(current, depth); }
    int32_t IsCustomDSDataSupported() override { return this->Embedded().IsCustomDSDataSupported(); }
    CArraySimple<unsigned char> GetCustomDSData(int32_t maximumSize) override { return this->Embedded().GetCustomDSData(maximumSize); }
    void SetCustomDSData(const CArraySimple<unsigned char>& bytes) override { this->Embedded().SetCustomDSData(bytes); }
    int32_t IsJobControlSupported(int32_t value) override { return this->Embedded().IsJobControlSupported(value); }
    int32_t SetJobControl(int32_t current, int32_t value) override { return this->Embedded().SetJobControl(current, value); }
    int32_t GetJobControl(int32_t current) override { return this->Embedded().GetJobControl(current); }
    CArraySimple<qlong> EnumJobControls() override { return this->Embedded().EnumJobControls(); }
    int32_t IsAutoDeskewSupported() override { return this->Embedded().IsAutoDeskewSupported(); }
    int32_t IsAutoDeskewEnabled() override { return this->Embedded().IsAutoDeskewEnabled(); }
    int32_t EnableAutoDeskew(int32_t enable) override { return this->Embedded().EnableAutoDeskew(enable); }
    int32_t IsAutoBorderDetectSupported() override { return this->Embedded().IsAutoBorderDetectSupported(); }
    int32_t EnableAutoBorderDetect(int32_t enable) override { return this->Embedded().EnableAutoBorderDetect(enable); }
    int32_t IsAutoBorderDetectEnabled() override { return this->Embedded().IsAutoBorderDetectEnabled(); }
    // Seven pointers of one type pass through here, so keep them in the declared order: a swap of
    // columns and rows, for instance, would compile and give wrong sizes.
    int32_t GetAcquireStripData(int32_t* compression, int32_t* bytesPerRow, int32_t* columns, int32_t* rows, int32_t* xOffset, int32_t* yOffset, int32_t* bytesWritten) override { return this->Embedded().GetAcquireStripData(compression, bytesPerRow, columns, rows, xOffset, yOffset, bytesWritten); }
    int32_t SetDeviceNotifications(int32_t mask) override { return this->Embedded().SetDeviceNotifications(mask); }
};

// Works like IQORTwainSpImpl for the image interface. The embedding class C supplies the factory
// links and the image creation, and this layer adds no checks of its own.
template <typename C>
class IQORImageTwainSpImpl : public TInterfaceImpl<C, IQORImageTwainSp> {
public:
    CQORPtr<IQORObjectSp> GetObject() override { return this->Embedded().GetObject(); }
    CQORPtr<IQORTwainSp> GetTwain() override { return this->Embedded().GetTwain(); }
    CQORPtr<IQORImageFactorySp> GetImageFactory() override { return this->Embedded().GetImageFactory(); }
    void SetImageFactory(IQORImageFactorySp* factory) override { this->Embedded().SetImageFactory(factory); }
    CQORPtr<IQORUtilsFactorySp> GetUtilsFactory() override { return this->Embedded().GetUtilsFactory(); }
    void SetUtilsFactory(IQORUtilsFactorySp* factory) override { this->Embedded().SetUtilsFactory(factory); }
    // Uses the same library context as the TWAIN interface, so a handle set through either one is
    // seen by both.
    Platform::HINSTANCE GetInstanceHandle() override { return g_LibraryContext.GetModuleInstance(); }
    void SetInstanceHandle(Platform::HINSTANCE instance) override { g_LibraryContext.SetModuleInstance(instance); }
    CQORPtr<IQORImageEditSp> GetCurrentAcquiredImage() override { return this->Embedded().GetCurrentAcquiredImage(); }
    // Passes i and j on unchecked. An empty pointer means there was no such image, so test the
    // result before using it.
    CQORPtr<IQORImageEditSp> GetAcquiredImage(int32_t i, int32_t j) override {
        return this->Embedded().GetAcquiredImage(i, j);
    }
    CQORPtr<IQORArrayObjectSp> GetAcquiredImages(int32_t i) override { return this->Embedded().GetAcquiredImages(i); }
};

}  // namespace QOR
