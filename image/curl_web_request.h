#pragma once
// CQORCurlWebRequest: our web-request object (IQORWebRequestSp) over libcurl, for
// CQORImg::LoadFromUrl. It fetches http and https addresses only, follows up to
// five redirects, and fails (CTextException from Execute) when the connection
// cannot be made, the server stalls, the whole transfer takes too long or goes too
// slowly on average, the body ends before its announced length, or the body grows
// past the size limit. A response code is a result, not a failure: the download
// decides what to make of it. The body is received into one block (sized by the
// announced length when there is one) and handed over by GetBody without a copy.
//
// Reference counted like every interface object: Create hands out the first
// reference, the last Release deletes the object; the count may change on any
// thread. One request runs at a time; results are read after Execute returns.

#include <atomic>
#include <string>

#include "foundation/qor_ptr.h"
#include "image/web_request.h"

namespace QOR {

class CQORCurlWebRequest final : public IQORWebRequestSp {
public:
    // Largest body kept by default (bytes); a longer one ends the request.
    static constexpr int kDefaultMaxBodyBytes = 256 * 1024 * 1024;
    // Time-outs by default: for the connection, and for a transfer that moves
    // nothing (seconds without a byte).
    static constexpr int kDefaultConnectTimeoutMs = 15000;
    static constexpr int kDefaultStallSeconds = 30;
    // The whole transfer's limit, and the average rate (bytes a second since the
    // start) below which it is given up once the stall time has passed.
    static constexpr int kDefaultTotalSeconds = 300;
    static constexpr int kDefaultMinimumBytesPerSecond = 1024;

    static CQORPtr<IQORWebRequestSp> Create();
    // The object behind an interface pointer made by Create, for the settings below.
    static CQORCurlWebRequest* From(IQORWebRequestSp* request) { return static_cast<CQORCurlWebRequest*>(request); }

    int AddRef() override;
    int Release() override;
    int GetRefCount() override;

    void Execute() override;
    int GetResponseCode() override { return responseCode_; }
    void SetUrl(const std::string& url) override { url_ = url; }
    // The body of the completed request, handed over: the request keeps no copy, and
    // a second call returns an empty array.
    CArraySimple<unsigned char> GetBody() override;

    // A body above maxBytes (1 to INT32_MAX) ends the request with an error.
    void SetMaxBodyBytes(int maxBytes);
    int GetMaxBodyBytes() const { return maxBodyBytes_; }
    // connectMs: time allowed to connect; stallSeconds: time without a byte after
    // which the transfer is given up. Values below 1 keep the previous ones.
    void SetTimeouts(int connectMs, int stallSeconds);
    // totalSeconds: time allowed for the whole transfer (values below 1 keep the
    // previous one); minimumBytesPerSecond: the average rate the transfer must keep
    // after the stall time (0: none; negative values keep the previous one).
    void SetTransferLimits(int totalSeconds, int minimumBytesPerSecond);

private:
    CQORCurlWebRequest();
    ~CQORCurlWebRequest();

    std::atomic<int> count_{0};
    std::string url_;
    int responseCode_ = 0;
    CArraySimple<unsigned char> body_;
    int maxBodyBytes_ = kDefaultMaxBodyBytes;
    int connectTimeoutMs_ = kDefaultConnectTimeoutMs;
    int stallSeconds_ = kDefaultStallSeconds;
    int totalSeconds_ = kDefaultTotalSeconds;
    int minimumBytesPerSecond_ = kDefaultMinimumBytesPerSecond;
};

}  // namespace QOR
