#include "image/curl_web_request.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "foundation/text_exception.h"

namespace QOR {

namespace {

// libcurl's global set-up, once per process; later set-ups are not thread-safe.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

struct Receiver {
    std::string* body;
    size_t limit;
    bool overLimit = false;
};

// Appends what arrives; answering less than was given ends the transfer.
size_t Receive(char* data, size_t size, size_t count, void* user) {
    Receiver* receiver = static_cast<Receiver*>(user);
    size_t bytes = size * count;
    if (bytes > receiver->limit - receiver->body->size()) {
        receiver->overLimit = true;
        return 0;
    }
    try {
        receiver->body->append(data, bytes);
    } catch (...) {
        return 0;  // out of memory: never let an exception into libcurl
    }
    return bytes;
}

}  // namespace

CQORCurlWebRequest::CQORCurlWebRequest() { InitCurlOnce(); }
CQORCurlWebRequest::~CQORCurlWebRequest() = default;

CQORPtr<IQORWebRequestSp> CQORCurlWebRequest::Create() {
    return CQORPtr<IQORWebRequestSp>(new CQORCurlWebRequest());
}

int CQORCurlWebRequest::AddRef() { return ++count_; }

int CQORCurlWebRequest::Release() {
    int left = --count_;
    if (left == 0) delete this;
    return left;
}

int CQORCurlWebRequest::GetRefCount() { return count_.load(); }

void CQORCurlWebRequest::SetMaxBodyBytes(int maxBytes) {
    if (maxBytes > 0) maxBodyBytes_ = maxBytes;
}

void CQORCurlWebRequest::SetTimeouts(int connectMs, int stallSeconds) {
    if (connectMs > 0) connectTimeoutMs_ = connectMs;
    if (stallSeconds > 0) stallSeconds_ = stallSeconds;
}

CArraySimple<unsigned char> CQORCurlWebRequest::GetBody() {
    return CArraySimple<unsigned char>(body_.data(), static_cast<int>(body_.size()));
}

void CQORCurlWebRequest::Execute() {
    responseCode_ = 0;
    body_.clear();
    std::unique_ptr<CURL, CurlEasyDeleter> handle(curl_easy_init());
    if (!handle) ThrowTextException("Can't create web request!");
    CURL* curl = handle.get();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    Receiver receiver{&body_, static_cast<size_t>(maxBodyBytes_)};

    curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // no signals in a worker thread
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeoutMs_));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stallSeconds_));
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBodyBytes_));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Receive);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &receiver);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);

    CURLcode result = curl_easy_perform(curl);
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    if (result == CURLE_OK) {
        responseCode_ = static_cast<int>(code);
        return;
    }
    body_.clear();
    if (receiver.overLimit || result == CURLE_FILESIZE_EXCEEDED) {
        ThrowTextExceptionFormat("The download is larger than %d bytes!", maxBodyBytes_);
    }
    errorBuffer[CURL_ERROR_SIZE - 1] = '\0';
    const char* reason = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(result);
    ThrowTextExceptionFormat("Web request failed: %s", reason);
}

}  // namespace QOR
