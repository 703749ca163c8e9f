#include "image/url_download.h"

#include <algorithm>
#include <cctype>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <system_error>

#include "foundation/text_exception.h"
#include "platform/message_queue.h"

namespace QOR {

namespace {

// Moves the calling thread's priority by the requested step: -2 (lowest but one)
// is a nice value 2 above the process's. Raising it above the process's may be
// refused; then the thread keeps its priority.
void ApplyThreadPriority(int priority) {
    if (priority < -49) return;
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, 0);
    if (nice == -1 && errno != 0) return;
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice - priority);
}

// How long the pump sleeps between two looks at the queue while the worker runs.
constexpr std::chrono::milliseconds kPumpInterval{10};

// Where the authority of url starts: past its scheme ("http:", letters first) when
// slashes follow it, and past the slashes, however many (libcurl reads "http:/host"
// and "http:///host" as "http://host"); at the start of an address without either.
size_t AuthorityStartOf(const std::string& url) {
    size_t start = 0;
    const size_t colon = url.find(':');
    const auto schemeByte = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    };
    if (colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(url[0])) &&
        std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), schemeByte) &&
        colon + 1 < url.size() && url[colon + 1] == '/')
        start = colon + 1;
    while (start < url.size() && url[start] == '/') ++start;
    return start;
}

// The user information of url ("user:password", before the host's '@'); empty when
// the URL has none. A password holding a '/', '?' or '#' that is not encoded ends
// the authority as a URL parser reads it ("http://u:p#w@host/"): where what is read
// as the host has a ':' followed by anything but a port number and an '@' comes
// later, the user information runs to that '@', so the password is still hidden.
std::string UserInformationOf(const std::string& url) {
    const size_t start = AuthorityStartOf(url);
    const size_t end = std::min(url.find_first_of("/?#", start), url.size());
    const std::string authority = url.substr(start, end - start);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) return authority.substr(0, at);
    const size_t colon = authority.find(':');
    const size_t later = url.find('@', end);
    if (colon == std::string::npos || later == std::string::npos) return std::string();
    const std::string port = authority.substr(colon + 1);
    if (end == url.size() || port.find_first_not_of("0123456789") == std::string::npos) return std::string();
    return url.substr(start, later - start);
}

}  // namespace

std::string UrlWithoutPassword(const std::string& url) { return WithoutUrlPassword(url, url); }

std::string WithoutUrlPassword(const std::string& text, const std::string& url) {
    const std::string user = UserInformationOf(url);
    const size_t colon = user.find(':');
    if (colon == std::string::npos) return text;
    const std::string secret = user + "@";
    const std::string shown = user.substr(0, colon) + ":***@";
    std::string out;
    size_t from = 0;
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, from)) {
        out.append(text, from, at - from);
        out += shown;
        from = at + secret.size();
    }
    out.append(text, from, std::string::npos);
    return out;
}

CThreadableMember::~CThreadableMember() { Join(); }

void CThreadableMember::Join() {
    if (thread_.joinable()) thread_.join();
}

bool CThreadableMember::StartThread(void* startParameter) {
    Join();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        started_ = false;
        finished_ = false;
    }
    const int priority = priority_;
    try {
        thread_ = std::thread([this, startParameter, priority] {
            ApplyThreadPriority(priority);
            ThreadBody(startParameter);
        });
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
        return false;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return started_; });
    return true;
}

void CThreadableMember::SignalStarted() {
    running_ = 1;
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = true;
    changed_.notify_all();
}

void CThreadableMember::SignalFinished() {
    running_ = 0;
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    changed_.notify_all();
}

void CThreadableMember::Wait() {
    if (running_.load() != 0) {
        WaitWithMessagePump();
    } else {
        Join();  // the work is over; only the thread's end is left
    }
}

int CThreadableMember::WaitWithMessagePump() {
    if (!thread_.joinable()) return 1;
    for (;;) {
        Platform::MSG message;
        while (Platform::PeekMessage(&message, true)) Platform::DispatchMessage(&message);
        std::unique_lock<std::mutex> lock(mutex_);
        if (changed_.wait_for(lock, kPumpInterval, [this] { return finished_; })) break;
    }
    Join();
    return 1;
}

CQORImgWebRequestThread::CQORImgWebRequestThread(IQORWebRequestSp* request, const String& url) : url_(url) {
    request_.SetPointer(request);
}

CQORImgWebRequestThread::~CQORImgWebRequestThread() { Join(); }

int CQORImgWebRequestThread::Start() {
    if (IsRunning()) ThrowTextException("Thread already running!");
    Join();
    priority_ = requestedPriority_;
    errorText_ = "";
    if (!StartThread(nullptr)) {
        errorText_ = "Can't create thread!";
        return 0;
    }
    return 1;
}

int CQORImgWebRequestThread::ThreadBody(void* startParameter) {
    SignalStarted();
    // Nothing may leave the thread: an exception there would end the process.
    try {
        Work();
    } catch (const CTextException& e) {
        errorText_ = e.GetText();
    } catch (const std::exception& e) {
        errorText_ = String("Error in download thread: ") + e.what();
    } catch (...) {
        errorText_ = "Unknown error in download thread!";
    }
    SignalFinished();
    return 1;
}

int CQORImgWebRequestThread::Work() {
    errorText_ = "";
    try {
        CQORPtr<IQORWebRequestSp> request(request_.Get());
        if (request.Get() == nullptr) ThrowTextException("No QORWebRequest object assigned!");
        request->SetUrl(url_.GetText());
        request->Execute();
        int code = request->GetResponseCode();
        if (code >= 300) ThrowTextExceptionFormat("HTTP Responsecode %d received.", code);
        body_ = request->GetBody();
    } catch (const CTextException& e) {
        errorText_ = e.GetText();
    }
    return 1;
}

}  // namespace QOR
