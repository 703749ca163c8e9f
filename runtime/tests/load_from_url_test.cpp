// Loading pictures from URLs through our web-request object over libcurl, against
// local servers started by the tests.

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "codecs/builtin_codecs.h"
#include "foundation/tests/test_helpers.h"
#include "image/curl_web_request.h"
#include "image/qor_img.h"
#include "platform/message_queue.h"
#include "platform/tests/cost_in_child.h"
#include "platform/tests/outside_tools.h"
#include "platform/tests/scratch_folder.h"
#include "runtime/tests/local_http_server.h"

using namespace QOR;
using namespace QOR::Testing;

namespace {

// A 3 x 2 picture as a binary portable pixmap.
std::string SmallPixmap() {
    std::string ppm = "P6\n3 2\n255\n";
    for (int i = 0; i < 18; ++i) ppm += static_cast<char>(i * 13);
    return ppm;
}

void ExpectSmallPixmap(CQORImg& image) {
    ASSERT_EQ(image.GetWidth(), 3);
    ASSERT_EQ(image.GetHeight(), 2);
    ASSERT_EQ(image.GetBitsPerPixel(), 24);
    for (int i = 0; i < 18; ++i) EXPECT_EQ(image.GetImageMemory()[i], static_cast<BYTE>(i * 13)) << i;
}

// One scripted server for the suite (Python takes a while to start).
class UrlDownload : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!HaveTool("python3")) return;
        folder_ = new ScratchFolder();
        server_ = new LocalHttpServer(LocalHttpServer::Scripted(folder_->Write("small.ppm", SmallPixmap())));
    }
    static void TearDownTestSuite() {
        delete server_;
        delete folder_;
        server_ = nullptr;
        folder_ = nullptr;
    }
    void SetUp() override {
        RegisterBuiltInCodecs();
        if (server_ == nullptr) GTEST_SKIP() << "python3 is not installed";
        ASSERT_GT(server_->Port(), 0);
    }

    static ScratchFolder* folder_;
    static LocalHttpServer* server_;
};
ScratchFolder* UrlDownload::folder_ = nullptr;
LocalHttpServer* UrlDownload::server_ = nullptr;

}  // namespace

TEST_F(UrlDownload, LoadsAPictureServedByPythonsHttpServer) {
    ScratchFolder folder;
    folder.Write("small.ppm", SmallPixmap());
    auto server = LocalHttpServer::ForFolder(folder.Path());
    ASSERT_GT(server.Port(), 0);
    auto request = CQORCurlWebRequest::Create();
    CQORImg image;
    image.LoadFromUrl(request.Get(), server.Url("/small.ppm").c_str(), 0, 0);
    ExpectSmallPixmap(image);
}

TEST_F(UrlDownload, FailedDownloadsRaiseTheirReasonAndClearTheImage) {
    LocalHttpServer& server = *server_;
    struct Case {
        std::string url;
        std::string reason;  // what follows "Error downloading the Url '<url>'! "
        bool prefixOnly;
    } cases[] = {
        {server.Url("/code/300"), "HTTP Responsecode 300 received.", false},
        {server.Url("/code/404"), "HTTP Responsecode 404 received.", false},
        {server.Url("/empty"), "No data received.", false},
        {server.Url("/cut"), "Web request failed: ", true},
        {server.Url("/stall"), "Web request failed: ", true},
        {server.Url("/endless"), "The download is larger than 65536 bytes!", false},
        {"http://127.0.0.1:1/refused", "Web request failed: ", true},
        {"file:///etc/passwd", "Web request failed: ", true},
        // A body that is no picture.
        {server.Url("/bytes/1000"), "Error detecting fileformat!", false},
    };
    for (const Case& c : cases) {
        auto request = CQORCurlWebRequest::Create();
        CQORCurlWebRequest::From(request.Get())->SetMaxBodyBytes(65536);
        CQORCurlWebRequest::From(request.Get())->SetTimeouts(2000, 1);
        CQORImg image;
        image.Create(4, 4, 24);
        std::string message = MessageOf([&] { image.LoadFromUrl(request.Get(), c.url.c_str(), 0, 0); });
        std::string head = "Error downloading the Url '" + c.url + "'! ";
        if (c.prefixOnly) {
            EXPECT_EQ(message.substr(0, head.size() + c.reason.size()), head + c.reason) << message;
            EXPECT_GT(message.size(), head.size() + c.reason.size()) << "the library's reason follows";
        } else {
            EXPECT_EQ(message, head + c.reason);
        }
        EXPECT_EQ(image.IsValid(), 0) << c.url;
    }
}

// A password in the address never shows in a message, whatever ends the download:
// the server's code, a refused connection, a body that is no picture.
TEST_F(UrlDownload, APasswordInTheAddressIsShownAsStars) {
    const std::string port = std::to_string(server_->Port());
    for (const std::string& path : {":" + port + "/code/404", std::string(":1/refused"), ":" + port + "/bytes/1000"}) {
        SCOPED_TRACE(path);
        auto request = CQORCurlWebRequest::Create();
        CQORCurlWebRequest::From(request.Get())->SetTimeouts(2000, 1);
        CQORImg image;
        const std::string url = "http://anna:s3cret@127.0.0.1" + path;
        const std::string message = MessageOf([&] { image.LoadFromUrl(request.Get(), url.c_str(), 0, 0); });
        EXPECT_EQ(message.rfind("Error downloading the Url 'http://anna:***@127.0.0.1" + path + "'! ", 0), 0u)
            << message;
        EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
        EXPECT_NE(message.back(), ' ') << message;
    }
}

TEST_F(UrlDownload, CodesBelow300AndRedirectsLoad) {
    LocalHttpServer& server = *server_;
    for (const char* path : {"/picture", "/code/299", "/redirect"}) {
        auto request = CQORCurlWebRequest::Create();
        CQORImg image;
        image.LoadFromUrl(request.Get(), server.Url(path).c_str(), 14, 0);
        ExpectSmallPixmap(image);
    }
}

namespace {
std::atomic<int> g_Ticks{0};
Platform::LRESULT CountTicks(Platform::HWND window, Platform::UINT message, Platform::WPARAM w, Platform::LPARAM l) {
    if (message == Platform::WM_TIMER) ++g_Ticks;
    return Platform::DefWindowProc(window, message, w, l);
}
}  // namespace

TEST_F(UrlDownload, TheCallersMessagesAreDispatchedWhileItWaits) {
    LocalHttpServer& server = *server_;
    Platform::HWND window = Platform::CreateMessageWindow(CountTicks, nullptr);
    ASSERT_NE(window, nullptr);
    g_Ticks = 0;
    Platform::SetTimer(window, 1, 20);
    auto request = CQORCurlWebRequest::Create();
    CQORImg image;
    image.LoadFromUrl(request.Get(), server.Url("/slow").c_str(), 0, 0);  // takes 0.4 s at least
    Platform::KillTimer(window, 1);
    Platform::DestroyWindow(window);
    ExpectSmallPixmap(image);
    EXPECT_GE(g_Ticks.load(), 5);
}

// A server that keeps sending a few bytes a second passes the stall guard; the
// total time and the average rate end it. Each case runs in a child with a
// deadline, so that a download without an end fails instead of hanging.
TEST_F(UrlDownload, SlowServersAreBoundedInTimeAndRate) {
    const std::string url = server_->Url("/trickle");
    struct Case {
        int totalSeconds, minimumRate;
        std::string reason;
        double atLeast;  // seconds
    } cases[] = {
        {2, 0, "The download took longer than 2 seconds!", 2.0},
        {300, 100, "The download is slower than 100 bytes per second!", 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const ChildCost cost = CostInChild(
            [&](ChildReport& report) {
                auto request = CQORCurlWebRequest::Create();
                CQORCurlWebRequest::From(request.Get())->SetTimeouts(2000, 1);
                CQORCurlWebRequest::From(request.Get())->SetTransferLimits(c.totalSeconds, c.minimumRate);
                CQORImg image;
                report.SetText(MessageOf([&] { image.LoadFromUrl(request.Get(), url.c_str(), 0, 0); }));
            },
            std::chrono::seconds(20));
        ASSERT_TRUE(cost.finished) << cost.Describe();
        EXPECT_EQ(std::string(cost.report.text), "Error downloading the Url '" + url + "'! " + c.reason);
        EXPECT_GE(cost.wallSeconds, c.atLeast);
        EXPECT_LT(cost.wallSeconds, c.atLeast + SecondsBound(3.0));
    }
    EXPECT_EQ(CQORCurlWebRequest::kDefaultTotalSeconds, 300);
    EXPECT_EQ(CQORCurlWebRequest::kDefaultMinimumBytesPerSecond, 1024);
}

// The body is held once on its way: a 40 MB download peaks near 40 MB (it is no
// picture, so no decoded image adds to it), and the request hands it over.
TEST_F(UrlDownload, ABodyIsHeldOnce) {
    constexpr int64_t kMegabytes = 40;
    const std::string url = server_->Url("/bytes/" + std::to_string(kMegabytes << 20));
    const ChildCost cost = CostInChildWithin([&](ChildReport& report) {
        auto request = CQORCurlWebRequest::Create();
        CQORImg image;
        report.SetText(MessageOf([&] { image.LoadFromUrl(request.Get(), url.c_str(), 0, 0); }));
    }, 2.0, kMegabytes * 13 / 10);
    ASSERT_TRUE(cost.finished) << cost.Describe();
    // Downloaded, then refused by the detection.
    EXPECT_EQ(std::string(cost.report.text), "Error downloading the Url '" + url + "'! Error detecting fileformat!");
    EXPECT_CHEAP(cost, 2.0, kMegabytes * 13 / 10);

    // The request hands its body over once.
    auto request = CQORCurlWebRequest::Create();
    request->SetUrl(server_->Url("/bytes/1000"));
    request->Execute();
    EXPECT_EQ(request->GetBody().GetSize(), 1000);
    EXPECT_EQ(request->GetBody().GetSize(), 0);
}
