#include "image/curl_web_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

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

using Clock = std::chrono::steady_clock;

// What a transfer has received, and why it was ended early.
struct Receiver {
    enum class Stop { None, OverLimit, TooLong, TooSlow };

    CURL* curl = nullptr;
    size_t limit = 0;
    int totalSeconds = 0, stallSeconds = 0, minimumBytesPerSecond = 0;
    Clock::time_point start = Clock::now();
    Clock::time_point lastByte = start;
    // The body: size bytes in a block of capacity bytes.
    std::unique_ptr<unsigned char[]> data;
    size_t size = 0, capacity = 0;
    Stop stop = Stop::None;
};

// Room for more bytes: the announced length when the body fits in it (so that a
// body with a length is received without a copy), else twice the room there was,
// never beyond the limit. False when the memory cannot be had.
bool MakeRoom(Receiver& receiver, size_t more) {
    const size_t needed = receiver.size + more;
    if (needed <= receiver.capacity) return true;
    size_t room = std::min(receiver.limit, std::max({needed, 2 * receiver.capacity, size_t{65536}}));
    curl_off_t announced = -1;
    if (curl_easy_getinfo(receiver.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
        announced >= static_cast<curl_off_t>(needed) && announced <= static_cast<curl_off_t>(receiver.limit))
        room = static_cast<size_t>(announced);
    std::unique_ptr<unsigned char[]> grown(new (std::nothrow) unsigned char[room]);
    if (!grown) return false;
    if (receiver.size > 0) std::memcpy(grown.get(), receiver.data.get(), receiver.size);
    receiver.data = std::move(grown);
    receiver.capacity = room;
    return true;
}

// Appends what arrives; answering less than was given ends the transfer. Never
// lets an exception into libcurl.
size_t Receive(char* data, size_t size, size_t count, void* user) {
    Receiver* receiver = static_cast<Receiver*>(user);
    size_t bytes = size * count;
    if (bytes > receiver->limit - receiver->size) {
        receiver->stop = Receiver::Stop::OverLimit;
        return 0;
    }
    if (!MakeRoom(*receiver, bytes)) return 0;
    std::memcpy(receiver->data.get() + receiver->size, data, bytes);
    receiver->size += bytes;
    receiver->lastByte = Clock::now();
    return bytes;
}

// Called by libcurl at least once a second: ends a transfer past its total time,
// or one whose average rate since the start is below the minimum once the stall
// time has passed while bytes still come (a server that sends a few bytes a
// second); one that has gone quiet is left to the stall guard.
int CheckPace(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    Receiver* receiver = static_cast<Receiver*>(user);
    const double seconds = std::chrono::duration<double>(Clock::now() - receiver->start).count();
    if (seconds > receiver->totalSeconds) {
        receiver->stop = Receiver::Stop::TooLong;
        return 1;
    }
    const double quiet = std::chrono::duration<double>(Clock::now() - receiver->lastByte).count();
    if (receiver->minimumBytesPerSecond > 0 && seconds > receiver->stallSeconds && quiet < receiver->stallSeconds &&
        static_cast<double>(receiver->size) < seconds * receiver->minimumBytesPerSecond) {
        receiver->stop = Receiver::Stop::TooSlow;
        return 1;
    }
    return 0;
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

void CQORCurlWebRequest::SetTransferLimits(int totalSeconds, int minimumBytesPerSecond) {
    if (totalSeconds > 0) totalSeconds_ = totalSeconds;
    if (minimumBytesPerSecond >= 0) minimumBytesPerSecond_ = minimumBytesPerSecond;
}

CArraySimple<unsigned char> CQORCurlWebRequest::GetBody() {
    CArraySimple<unsigned char> body(std::move(body_));
    return body;
}

void CQORCurlWebRequest::Execute() {
    responseCode_ = 0;
    body_.Clear();
    std::unique_ptr<CURL, CurlEasyDeleter> handle(curl_easy_init());
    if (!handle) ThrowTextException("Can't create web request!");
    CURL* curl = handle.get();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    Receiver receiver;
    receiver.curl = curl;
    receiver.limit = static_cast<size_t>(maxBodyBytes_);
    receiver.totalSeconds = totalSeconds_;
    receiver.stallSeconds = stallSeconds_;
    receiver.minimumBytesPerSecond = minimumBytesPerSecond_;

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
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, CheckPace);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &receiver);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);

    CURLcode result = curl_easy_perform(curl);
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    if (result == CURLE_OK) {
        responseCode_ = static_cast<int>(code);
        // The block may be larger than the body; the array counts the body's bytes.
        body_.Attach(receiver.data.release(), static_cast<int>(receiver.size));
        return;
    }
    if (receiver.stop == Receiver::Stop::OverLimit || result == CURLE_FILESIZE_EXCEEDED)
        ThrowTextExceptionFormat("The download is larger than %d bytes!", maxBodyBytes_);
    if (receiver.stop == Receiver::Stop::TooLong)
        ThrowTextExceptionFormat("The download took longer than %d seconds!", totalSeconds_);
    if (receiver.stop == Receiver::Stop::TooSlow)
        ThrowTextExceptionFormat("The download is slower than %d bytes per second!", minimumBytesPerSecond_);
    errorBuffer[CURL_ERROR_SIZE - 1] = '\0';
    const char* reason = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(result);
    ThrowTextExceptionFormat("Web request failed: %s", reason);
}

}  // namespace QOR
