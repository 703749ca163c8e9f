#pragma once
// The TWAIN interfaces: IQORTwainSp (id 20: session, sources, and later
// acquisition, events and capabilities) and IQORImageTwainSp (id 54: factory links
// and acquired images). Slot numbers are the order of the declarations below;
// slots whose operations do not exist yet are reserved so later ones keep their
// numbers.

#include <cstdint>

#include "foundation/array_string.h"
#include "foundation/library_context.h"
#include "objects/interface_object.h"
#include "platform/message_queue.h"

namespace QOR {

class IQORImageFactorySp;
class IQORUtilsFactorySp;

class IQORTwainSp : public IQORUnknownSp, public IQORQueryInterfaceSp {
public:
    static constexpr int kInterfaceId = qorIID_Twain;
    virtual CQORPtr<IQORObjectSp> GetObject() = 0;  // 3
    virtual Platform::HINSTANCE GetInstanceHandle() = 0;  // 4
    virtual void SetInstanceHandle(Platform::HINSTANCE instance) = 0;  // 5
    virtual void Reserved6() {}  // 6
    virtual void Reserved7() {}  // 7
    virtual void Reserved8() {}  // 8
    virtual void Reserved9() {}  // 9
    virtual void Reserved10() {}  // 10
    virtual void Reserved11() {}  // 11
    virtual void Reserved12() {}  // 12
    virtual void Reserved13() {}  // 13
    virtual void Reserved14() {}  // 14
    virtual void Reserved15() {}  // 15
    virtual void Reserved16() {}  // 16
    virtual void Reserved17() {}  // 17
    virtual void Reserved18() {}  // 18
    virtual void Reserved19() {}  // 19
    virtual void Reserved20() {}  // 20
    virtual void Reserved21() {}  // 21
    virtual void Reserved22() {}  // 22
    virtual void Reserved23() {}  // 23
    virtual void Reserved24() {}  // 24
    virtual void Reserved25() {}  // 25
    virtual void Reserved26() {}  // 26
    virtual void Reserved27() {}  // 27
    virtual void Reserved28() {}  // 28
    virtual void Reserved29() {}  // 29
    virtual void Reserved30() {}  // 30
    virtual void Reserved31() {}  // 31
    virtual void Reserved32() {}  // 32
    virtual void Reserved33() {}  // 33
    virtual void Reserved34() {}  // 34
    virtual void Reserved35() {}  // 35
    virtual void Reserved36() {}  // 36
    virtual void Reserved37() {}  // 37
    virtual void Reserved38() {}  // 38
    virtual void Reserved39() {}  // 39
    virtual void Reserved40() {}  // 40
    virtual void Reserved41() {}  // 41
    virtual void Reserved42() {}  // 42
    virtual void Reserved43() {}  // 43
    virtual void Reserved44() {}  // 44
    virtual void Reserved45() {}  // 45
    virtual void Initialize() = 0;  // 46
    virtual void SetAppInfo(int32_t country, int32_t language, const char* version, const char* manufacturer,
                            const char* family, const char* product) = 0;  // 47
    virtual void Reserved48() {}  // 48
    virtual int32_t GetTwainMode() = 0;  // 49
    virtual void SetTwainMode(int32_t mode) = 0;  // 50
    virtual void Reserved51() {}  // 51
    virtual void Reserved52() {}  // 52
    virtual void StartTwainSession(Platform::HWND window, const char* libraryName) = 0;  // 53
    virtual void EndTwainSession() = 0;  // 54
    virtual void Reserved55() {}  // 55
    virtual void Reserved56() {}  // 56
    virtual void Reserved57() {}  // 57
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
    virtual void Reserved68() {}  // 68
    virtual void Reserved69() {}  // 69
    virtual void Reserved70() {}  // 70
    virtual void Reserved71() {}  // 71
    virtual void Reserved72() {}  // 72
    virtual void Reserved73() {}  // 73
    virtual void Reserved74() {}  // 74
    virtual void Reserved75() {}  // 75
    virtual void Reserved76() {}  // 76
    virtual void Reserved77() {}  // 77
    virtual void Reserved78() {}  // 78
    virtual void Reserved79() {}  // 79
    virtual void Reserved80() {}  // 80
    virtual void Reserved81() {}  // 81
    virtual void Reserved82() {}  // 82
    virtual void Reserved83() {}  // 83
    virtual void Reserved84() {}  // 84
    virtual void Reserved85() {}  // 85
    virtual void Reserved86() {}  // 86
    virtual void Reserved87() {}  // 87
    virtual void Reserved88() {}  // 88
    virtual void Reserved89() {}  // 89
    virtual void Reserved90() {}  // 90
    virtual void Reserved91() {}  // 91
    virtual void Reserved92() {}  // 92
    virtual void Reserved93() {}  // 93
    virtual void Reserved94() {}  // 94
    virtual void Reserved95() {}  // 95
    virtual void Reserved96() {}  // 96
    virtual void Reserved97() {}  // 97
    virtual void Reserved98() {}  // 98
    virtual void Reserved99() {}  // 99
    virtual void Reserved100() {}  // 100
    virtual void Reserved101() {}  // 101
    virtual void Reserved102() {}  // 102
    virtual void Reserved103() {}  // 103
    virtual void Reserved104() {}  // 104
    virtual void Reserved105() {}  // 105
    virtual void Reserved106() {}  // 106
    virtual void Reserved107() {}  // 107
    virtual void Reserved108() {}  // 108
    virtual void Reserved109() {}  // 109
    virtual void Reserved110() {}  // 110
    virtual void Reserved111() {}  // 111
    virtual void Reserved112() {}  // 112
    virtual void Reserved113() {}  // 113
    virtual void Reserved114() {}  // 114
    virtual void Reserved115() {}  // 115
    virtual void Reserved116() {}  // 116
    virtual void Reserved117() {}  // 117
    virtual void Reserved118() {}  // 118
    virtual void Reserved119() {}  // 119
    virtual void Reserved120() {}  // 120
    virtual void Reserved121() {}  // 121
    virtual void Reserved122() {}  // 122
    virtual void Reserved123() {}  // 123
    virtual void Reserved124() {}  // 124
    virtual void Reserved125() {}  // 125
    virtual void Reserved126() {}  // 126
    virtual void Reserved127() {}  // 127
    virtual void Reserved128() {}  // 128
    virtual void Reserved129() {}  // 129
    virtual void Reserved130() {}  // 130
    virtual void Reserved131() {}  // 131
    virtual void Reserved132() {}  // 132
    virtual void Reserved133() {}  // 133
    virtual void Reserved134() {}  // 134
    virtual void Reserved135() {}  // 135
    virtual void Reserved136() {}  // 136
    virtual void Reserved137() {}  // 137
    virtual void Reserved138() {}  // 138
    virtual void Reserved139() {}  // 139
    virtual void Reserved140() {}  // 140
    virtual void Reserved141() {}  // 141
    virtual void Reserved142() {}  // 142
    virtual void Reserved143() {}  // 143
    virtual void Reserved144() {}  // 144
    virtual void Reserved145() {}  // 145
    virtual void Reserved146() {}  // 146
    virtual void Reserved147() {}  // 147
    virtual void Reserved148() {}  // 148
    virtual void Reserved149() {}  // 149
    virtual void Reserved150() {}  // 150
    virtual void Reserved151() {}  // 151
    virtual void Reserved152() {}  // 152
    virtual void Reserved153() {}  // 153
    virtual void Reserved154() {}  // 154
    virtual void Reserved155() {}  // 155
    virtual void Reserved156() {}  // 156
    virtual void Reserved157() {}  // 157
    virtual void Reserved158() {}  // 158
    virtual void Reserved159() {}  // 159
    virtual void Reserved160() {}  // 160
    virtual void Reserved161() {}  // 161
    virtual void Reserved162() {}  // 162
    virtual void Reserved163() {}  // 163
    virtual void Reserved164() {}  // 164
    virtual void Reserved165() {}  // 165
    virtual void Reserved166() {}  // 166
    virtual void Reserved167() {}  // 167
    virtual void Reserved168() {}  // 168
    virtual void Reserved169() {}  // 169
    virtual void Reserved170() {}  // 170
    virtual void Reserved171() {}  // 171
    virtual void Reserved172() {}  // 172
    virtual void Reserved173() {}  // 173
    virtual void Reserved174() {}  // 174
    virtual intptr_t GetSource() = 0;  // 175
    virtual void Reserved176() {}  // 176

protected:
    ~IQORTwainSp() = default;
};

class IQORImageTwainSp : public IQORUnknownSp, public IQORQueryInterfaceSp {
public:
    static constexpr int kInterfaceId = qorIID_ImageTwain;
    virtual CQORPtr<IQORObjectSp> GetObject() = 0;                                     // 3
    virtual CQORPtr<IQORTwainSp> GetTwain() = 0;                                       // 4
    // "This QORImageTwain object requires the QORImageFactory!" while none is held.
    virtual CQORPtr<IQORImageFactorySp> GetImageFactory() = 0;                         // 5
    virtual void SetImageFactory(IQORImageFactorySp* factory) = 0;                     // 6
    // "This QORImageTwain object requires the QORUtilsFactory!" while none is held.
    virtual CQORPtr<IQORUtilsFactorySp> GetUtilsFactory() = 0;                         // 7
    virtual void SetUtilsFactory(IQORUtilsFactorySp* factory) = 0;                     // 8
    virtual Platform::HINSTANCE GetInstanceHandle() = 0;                               // 9
    virtual void SetInstanceHandle(Platform::HINSTANCE instance) = 0;                  // 10
    // Acquired images as image-editing objects.
    virtual void Reserved11() {}                                                      // 11
    virtual void Reserved12() {}                                                      // 12
    virtual void Reserved13() {}                                                      // 13

protected:
    ~IQORImageTwainSp() = default;
};

template <typename C>
class IQORTwainSpImpl : public TInterfaceImpl<C, IQORTwainSp> {
public:
    CQORPtr<IQORObjectSp> GetObject() override { return this->Embedded().GetObject(); }
    Platform::HINSTANCE GetInstanceHandle() override { return g_LibraryContext.GetModuleInstance(); }
    void SetInstanceHandle(Platform::HINSTANCE instance) override { g_LibraryContext.SetModuleInstance(instance); }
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
    intptr_t GetSource() override { return reinterpret_cast<intptr_t>(this->Embedded().GetSource()); }
};

template <typename C>
class IQORImageTwainSpImpl : public TInterfaceImpl<C, IQORImageTwainSp> {
public:
    CQORPtr<IQORObjectSp> GetObject() override { return this->Embedded().GetObject(); }
    CQORPtr<IQORTwainSp> GetTwain() override { return this->Embedded().GetTwain(); }
    CQORPtr<IQORImageFactorySp> GetImageFactory() override { return this->Embedded().GetImageFactory(); }
    void SetImageFactory(IQORImageFactorySp* factory) override { this->Embedded().SetImageFactory(factory); }
    CQORPtr<IQORUtilsFactorySp> GetUtilsFactory() override { return this->Embedded().GetUtilsFactory(); }
    void SetUtilsFactory(IQORUtilsFactorySp* factory) override { this->Embedded().SetUtilsFactory(factory); }
    Platform::HINSTANCE GetInstanceHandle() override { return g_LibraryContext.GetModuleInstance(); }
    void SetInstanceHandle(Platform::HINSTANCE instance) override { g_LibraryContext.SetModuleInstance(instance); }
};

}  // namespace QOR
