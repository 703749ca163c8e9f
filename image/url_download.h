#pragma once
// The one worker thread of the library: CThreadableMember runs an object's work on
// a thread of its own, and CQORImgWebRequestThread is the download task of
// CQORImg::LoadFromUrl built on it.
//
// Start returns once the worker is running (the start handshake), never waiting for
// the work itself; Wait blocks the caller until the work is done while it keeps
// dispatching the calling thread's queued window messages. The worker is always
// joined (by Wait, by the next Start, at the latest by the destructor), so the
// object is never destroyed under a running worker. The outcome is ErrorText: empty
// after success; the work's exceptions, of any type, end up there and never leave
// the thread.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "foundation/array_simple.h"
#include "foundation/qor_ptr.h"
#include "foundation/string.h"
#include "image/web_request.h"

namespace QOR {

// url with the password of its user information ("http://user:password@host/...")
// written as "***" ("http://user:***@host/..."), as every message shows it; a URL
// without a password comes back as it is.
std::string UrlWithoutPassword(const std::string& url);
// text with each occurrence of url's "user:password@" written as "user:***@".
std::string WithoutUrlPassword(const std::string& text, const std::string& url);

class CThreadableMember {
public:
    CThreadableMember() = default;
    CThreadableMember(const CThreadableMember&) = delete;
    CThreadableMember& operator=(const CThreadableMember&) = delete;
    // Joins a worker that is still there.
    virtual ~CThreadableMember();

    // 1 when a worker was started; 0 with ErrorText set when no thread could be
    // made. "Thread already running!" while a worker runs.
    virtual int Start() = 0;
    // What the worker runs: sets running, releases the start handshake, runs Work,
    // keeps any exception's text in ErrorText, clears running.
    virtual int ThreadBody(void* startParameter) = 0;
    virtual int Work() = 0;

    // Returns at once when no worker runs; otherwise WaitWithMessagePump.
    void Wait();
    // Dispatches the calling thread's messages until the worker has ended, then
    // joins it. 1 (also when there was no worker).
    int WaitWithMessagePump();
    int IsRunning() const { return running_.load(); }
    // The priority the next worker gets, -2 (lowest but one) to 2; -50 leaves the
    // system's default.
    void SetRequestedPriority(int priority) { requestedPriority_ = priority; }

protected:
    // Joins a previous worker, then runs ThreadBody(startParameter) on a new thread
    // and waits until it has set running. false when no thread could be made.
    bool StartThread(void* startParameter);
    // Called by ThreadBody: sets running and wakes the waiting Start.
    void SignalStarted();
    // Called by ThreadBody when the work is over.
    void SignalFinished();
    // Waits for the worker (when there is one) to end. A derived class calls it
    // first in its destructor, before its own members go.
    void Join();

    String errorText_;
    int requestedPriority_ = -2;
    int priority_ = -50;

private:
    std::thread thread_;
    std::atomic<int> running_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    bool finished_ = true;
};

class CQORImgWebRequestThread : public CThreadableMember {
public:
    // Keeps a reference to request until destruction.
    CQORImgWebRequestThread(IQORWebRequestSp* request, const String& url);
    ~CQORImgWebRequestThread() override;

    int Start() override;
    int ThreadBody(void* startParameter) override;
    // Fetches the URL: a response code of 300 or above gives "HTTP Responsecode %d
    // received."; otherwise the body is kept. Returns 1; ErrorText tells the outcome.
    int Work() override;

    std::string GetErrorText() const { return errorText_.GetText(); }
    // The received bytes; read after Wait.
    const CArraySimple<unsigned char>& GetBody() const { return body_; }
    // The received bytes handed over (no copy); the download keeps none.
    CArraySimple<unsigned char> TakeBody() { return std::move(body_); }

private:
    CQORPtr<IQORWebRequestSp> request_;
    String url_;
    CArraySimple<unsigned char> body_;
};

}  // namespace QOR
