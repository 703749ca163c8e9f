#pragma once
// IQORWebRequestSp: the web-request object a caller hands to CQORImg::LoadFromUrl.
// It belongs to a component of its own (image/curl_web_request.h is ours); the
// download uses only the four operations below, on its worker thread, and the
// reference count, from both threads. Slots 3 to 92 keep their numbers; the
// operations the download does not use are reserved.

#include <string>

#include "foundation/array_simple.h"
#include "foundation/unknown.h"

namespace QOR {

class IQORWebRequestSp : public IQORUnknownSp {
public:
    virtual void Reserved3() {} virtual void Reserved4() {} virtual void Reserved5() {}  // 3-5
    virtual void Reserved6() {} virtual void Reserved7() {} virtual void Reserved8() {}  // 6-8
    virtual void Reserved9() {} virtual void Reserved10() {} virtual void Reserved11() {}  // 9-11
    virtual void Reserved12() {} virtual void Reserved13() {} virtual void Reserved14() {}  // 12-14
    // Performs the request and returns when it has completed; failures raise
    // CTextException.
    virtual void Execute() = 0;  // 15
    virtual void Reserved16() {} virtual void Reserved17() {} virtual void Reserved18() {}  // 16-18
    virtual void Reserved19() {}  // 19
    // The protocol response code of the completed request (0 before one).
    virtual int GetResponseCode() = 0;  // 20
    virtual void Reserved21() {} virtual void Reserved22() {} virtual void Reserved23() {}  // 21-23
    virtual void Reserved24() {} virtual void Reserved25() {} virtual void Reserved26() {}  // 24-26
    virtual void Reserved27() {} virtual void Reserved28() {} virtual void Reserved29() {}  // 27-29
    virtual void Reserved30() {} virtual void Reserved31() {} virtual void Reserved32() {}  // 30-32
    virtual void Reserved33() {} virtual void Reserved34() {} virtual void Reserved35() {}  // 33-35
    virtual void Reserved36() {} virtual void Reserved37() {} virtual void Reserved38() {}  // 36-38
    virtual void Reserved39() {} virtual void Reserved40() {} virtual void Reserved41() {}  // 39-41
    virtual void Reserved42() {} virtual void Reserved43() {} virtual void Reserved44() {}  // 42-44
    virtual void Reserved45() {} virtual void Reserved46() {} virtual void Reserved47() {}  // 45-47
    virtual void Reserved48() {} virtual void Reserved49() {} virtual void Reserved50() {}  // 48-50
    virtual void Reserved51() {} virtual void Reserved52() {} virtual void Reserved53() {}  // 51-53
    // The address the next Execute fetches.
    virtual void SetUrl(const std::string& url) = 0;  // 54
    virtual void Reserved55() {} virtual void Reserved56() {} virtual void Reserved57() {}  // 55-57
    virtual void Reserved58() {} virtual void Reserved59() {} virtual void Reserved60() {}  // 58-60
    virtual void Reserved61() {} virtual void Reserved62() {} virtual void Reserved63() {}  // 61-63
    virtual void Reserved64() {} virtual void Reserved65() {} virtual void Reserved66() {}  // 64-66
    virtual void Reserved67() {} virtual void Reserved68() {} virtual void Reserved69() {}  // 67-69
    virtual void Reserved70() {} virtual void Reserved71() {} virtual void Reserved72() {}  // 70-72
    virtual void Reserved73() {} virtual void Reserved74() {} virtual void Reserved75() {}  // 73-75
    virtual void Reserved76() {} virtual void Reserved77() {} virtual void Reserved78() {}  // 76-78
    virtual void Reserved79() {} virtual void Reserved80() {} virtual void Reserved81() {}  // 79-81
    virtual void Reserved82() {} virtual void Reserved83() {} virtual void Reserved84() {}  // 82-84
    virtual void Reserved85() {} virtual void Reserved86() {} virtual void Reserved87() {}  // 85-87
    virtual void Reserved88() {} virtual void Reserved89() {} virtual void Reserved90() {}  // 88-90
    virtual void Reserved91() {}  // 91
    // The bytes the completed request received.
    virtual CArraySimple<unsigned char> GetBody() = 0;  // 92

protected:
    ~IQORWebRequestSp() = default;
};

}  // namespace QOR
