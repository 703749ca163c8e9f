#include "image/url_download.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "image/qor_img.h"
#include "image/tests/image_test_support.h"

using namespace QOR;

namespace {

// A web request of the test's making: answers code and body, after delayMs; or
// throws a standard exception.
class FakeRequest final : public IQORWebRequestSp {
public:
    int AddRef() override { return ++count; }
    int Release() override {
        int left = --count;
        if (left == 0) delete this;
        return left;
    }
    int GetRefCount() override { return count; }
    void Execute() override {
        ++executed;
        if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        if (throwStandard) throw std::runtime_error("broken");
        if (throwText) ThrowTextException("Request refused");
        // A reason that names the address, as a library's may.
        if (throwNamingUrl) ThrowTextException(("Can't reach " + url + " now").c_str());
    }
    int GetResponseCode() override { return code; }
    void SetUrl(const std::string& value) override { url = value; }
    CArraySimple<unsigned char> GetBody() override { return BytesOf(body); }

    std::atomic<int> count{0};
    std::atomic<int> executed{0};
    int code = 200;
    std::string body = "bytes";
    std::string url;
    int delayMs = 0;
    bool throwStandard = false;
    bool throwText = false;
    bool throwNamingUrl = false;
};

CQORPtr<FakeRequest> MakeFake() { return CQORPtr<FakeRequest>(new FakeRequest()); }

}  // namespace

TEST(DownloadThread, ResponseCodesBelow300AreAcceptedAndTheBodyTaken) {
    struct Case {
        int code;
        const char* error;
        const char* body;
    } cases[] = {{200, "", "bytes"}, {299, "", "bytes"}, {300, "HTTP Responsecode 300 received.", ""},
                 {404, "HTTP Responsecode 404 received.", ""}};
    for (const Case& c : cases) {
        auto fake = MakeFake();
        fake->code = c.code;
        CQORImgWebRequestThread download(fake.Get(), "http://example.invalid/a");
        EXPECT_EQ(download.Start(), 1);
        download.Wait();
        EXPECT_EQ(download.GetErrorText(), c.error) << c.code;
        EXPECT_EQ(TextOf(download.GetBody()), c.body) << c.code;
        EXPECT_EQ(fake->url, "http://example.invalid/a");
    }
}

TEST(DownloadThread, KeepsItsReferenceForItsLifeAndReleasesIt) {
    auto fake = MakeFake();
    {
        CQORImgWebRequestThread download(fake.Get(), "u");
        EXPECT_EQ(fake->count, 2);
        download.Start();
        download.Wait();
        EXPECT_EQ(fake->count, 2);
    }
    EXPECT_EQ(fake->count, 1);
}

TEST(DownloadThread, ExceptionsOfAnyKindEndInTheErrorText) {
    auto text = MakeFake();
    text->throwText = true;
    CQORImgWebRequestThread first(text.Get(), "u");
    first.Start();
    first.Wait();
    EXPECT_EQ(first.GetErrorText(), "Request refused");

    // Not the library's exception type: before, it would have ended the process.
    auto standard = MakeFake();
    standard->throwStandard = true;
    CQORImgWebRequestThread second(standard.Get(), "u");
    second.Start();
    second.Wait();
    EXPECT_EQ(second.GetErrorText(), "Error in download thread: broken");
    EXPECT_EQ(second.IsRunning(), 0);
}

TEST(DownloadThread, SecondStartWhileRunningIsRefusedAndLeavesTheDownloadAlone) {
    auto fake = MakeFake();
    fake->delayMs = 300;
    CQORImgWebRequestThread download(fake.Get(), "u");
    ASSERT_EQ(download.Start(), 1);
    EXPECT_EQ(download.IsRunning(), 1);  // the handshake: running before Start returns
    EXPECT_EQ(MessageOf([&] { download.Start(); }), "Thread already running!");
    download.Wait();
    EXPECT_EQ(download.IsRunning(), 0);
    EXPECT_EQ(fake->executed, 1);
    EXPECT_EQ(TextOf(download.GetBody()), "bytes");
}

TEST(DownloadThread, SecondDownloadAfterTheFirstStartsAfreshAndClearsTheError) {
    auto fake = MakeFake();
    fake->code = 500;
    CQORImgWebRequestThread download(fake.Get(), "u");
    download.Start();
    download.Wait();
    EXPECT_EQ(download.GetErrorText(), "HTTP Responsecode 500 received.");
    fake->code = 200;
    download.Start();
    download.Wait();
    EXPECT_EQ(download.GetErrorText(), "");
    EXPECT_EQ(fake->executed, 2);
}

TEST(DownloadThread, DestroyedWithoutWaitJoinsTheWorker) {
    auto fake = MakeFake();
    fake->delayMs = 100;
    {
        CQORImgWebRequestThread download(fake.Get(), "u");
        download.Start();
    }  // the worker still runs here; the destructor must wait for it
    EXPECT_EQ(fake->executed, 1);
    EXPECT_EQ(fake->count, 1);
}

TEST(LoadFromUrl, WithoutARequestObjectTheImageIsCleared) {
    CQORImg image;
    image.Create(4, 4, 24);
    EXPECT_EQ(MessageOf([&] { image.LoadFromUrl(nullptr, "http://127.0.0.1/x.png", 0, 0); }),
              "Error downloading the Url 'http://127.0.0.1/x.png'! No QORWebRequest object assigned!");
    EXPECT_EQ(image.IsValid(), 0);
}

// A password in the address is shown as *** wherever the address is: in the
// download's own words and in a reason that repeats it.
TEST(LoadFromUrl, APasswordInTheAddressIsNeverShown) {
    struct {
        const char* url;
        const char* shown;
    } cases[] = {
        {"http://anna:secret@host/x.png", "http://anna:***@host/x.png"},
        {"https://anna:se:cr@et@host:8080/a@b?c=d@e#f", "https://anna:***@host:8080/a@b?c=d@e#f"},
        {"http://:secret@host", "http://:***@host"},
        {"anna:secret@host/x.png", "anna:***@host/x.png"},
        {"http://anna@host/x.png", "http://anna@host/x.png"},
        {"http://host/x@y:z.png", "http://host/x@y:z.png"},
        // A password holding a '#', '?' or '/' that is not encoded, which a URL
        // parser takes for the end of the host; a port followed by an '@' in the path
        // is no password.
        {"http://anna:se#cret@host/x.png", "http://anna:***@host/x.png"},
        {"http://anna:se?cret@host/x.png", "http://anna:***@host/x.png"},
        {"http://anna:se/cret@host/x.png", "http://anna:***@host/x.png"},
        {"http://anna:s/e?c#r@host:81/x@y.png", "http://anna:***@host:81/x@y.png"},
        {"http://host:8080/@anna/x.png", "http://host:8080/@anna/x.png"},
        // The host after one slash or three, as libcurl reads it too, or after two
        // without a scheme; an address without one whose query names another.
        {"http:/anna:secret@host/x.png", "http:/anna:***@host/x.png"},
        {"HTTPS:///anna:se#cret@host/x.png", "HTTPS:///anna:***@host/x.png"},
        {"//anna:secret@host/x.png", "//anna:***@host/x.png"},
        {"anna:secret@host/x.png?next=http://other/", "anna:***@host/x.png?next=http://other/"},
        {"http://host:8080", "http://host:8080"},
        {"http://host/x.png", "http://host/x.png"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(UrlWithoutPassword(c.url), c.shown) << c.url;
    EXPECT_EQ(WithoutUrlPassword("a anna:secret@host b anna:secret@ c", "http://anna:secret@host/"),
              "a anna:***@host b anna:***@ c");

    const std::string url = "http://anna:secret@127.0.0.1/x.png";
    const std::string head = "Error downloading the Url 'http://anna:***@127.0.0.1/x.png'! ";
    auto fake = MakeFake();
    fake->throwNamingUrl = true;
    CQORImg image;
    EXPECT_EQ(MessageOf([&] { image.LoadFromUrl(fake.Get(), url.c_str(), 0, 0); }),
              head + "Can't reach http://anna:***@127.0.0.1/x.png now");
    fake->throwNamingUrl = false;
    fake->code = 404;
    EXPECT_EQ(MessageOf([&] { image.LoadFromUrl(fake.Get(), url.c_str(), 0, 0); }),
              head + "HTTP Responsecode 404 received.");
    EXPECT_EQ(MessageOf([&] { image.LoadFromUrl(nullptr, url.c_str(), 0, 0); }),
              head + "No QORWebRequest object assigned!");
    // Also where the password holds what a URL parser ends the host at.
    fake->throwNamingUrl = true;
    for (const char* mark : {"#", "?", "/"}) {
        const std::string odd = std::string("http://anna:se") + mark + "cret@127.0.0.1/x.png";
        const std::string message = MessageOf([&] { image.LoadFromUrl(fake.Get(), odd.c_str(), 0, 0); });
        EXPECT_EQ(message, head + "Can't reach http://anna:***@127.0.0.1/x.png now") << odd;
    }
}

// A body that is no picture fails like every other download: the address first,
// then the reason, and no blank at the end.
TEST(LoadFromUrl, ABodyThatIsNoPictureNamesTheAddress) {
    auto fake = MakeFake();
    fake->body = "no picture at all";
    CQORImg image;
    image.Create(4, 4, 24);
    const std::string message = MessageOf([&] { image.LoadFromUrl(fake.Get(), "http://127.0.0.1/x", 0, 0); });
    EXPECT_EQ(message, "Error downloading the Url 'http://127.0.0.1/x'! Error detecting fileformat!");
    EXPECT_EQ(image.IsValid(), 0);
}
