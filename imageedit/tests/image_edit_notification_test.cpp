// Notifications: the image-editing object as its image's progress sink, passing on
// to the caller's callbacks and listeners.

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "imageedit/image_edit.h"
#include "imageedit/tests/image_edit_test_support.h"

using namespace QOR;
using namespace ImageEditTests;

namespace {

// What the plain callbacks saw, in order.
std::vector<std::string> g_Calls;
// Percentages seen by the plain callback only, one for each "progress" entry in g_Calls; a
// listener keeps its own in percents.
std::vector<double> g_Percents;
// What ProgressCallback returns: 0 asks the running operation to stop, 1 lets it go on.
int g_ProgressAnswer = 1;

int ProgressCallback(double percent) {
    g_Calls.push_back("progress");
    g_Percents.push_back(percent);
    return g_ProgressAnswer;
}
void BeginCallback() { g_Calls.push_back("begin"); }
void EndCallback() { g_Calls.push_back("end"); }
void ChangedCallback() { g_Calls.push_back("changed"); }

// Writes into the same g_Calls as the plain callbacks, with its name in front, so one vector shows
// how callbacks and listeners interleave. The tests register it by address and remove it before it
// leaves scope, because the edit object is declared earlier and outlives it.
class RecordingListener : public IQORImageEditListener {
public:
    explicit RecordingListener(std::string name) : name_(std::move(name)) {}
    void Begin() override { g_Calls.push_back(name_ + ".begin"); }
    void End() override { g_Calls.push_back(name_ + ".end"); }
    int Progress(double percent) override {
        g_Calls.push_back(name_ + ".progress");
        percents.push_back(percent);
        // Runs after the entry is recorded and before the answer goes back, so the hook acts while
        // the sink is still walking its listeners.
        if (onProgress) onProgress();
        return answer;
    }
    void ImageChanged() override {
        g_Calls.push_back(name_ + ".changed");
        if (throwOnChange) throw CTextException("listener failed");
    }

    int answer = 1;
    bool throwOnChange = false;
    std::function<void()> onProgress;
    std::vector<double> percents;

private:
    std::string name_;
};

class NotificationTest : public ImageEditTest {
protected:
    // The recordings are globals and outlive a test, so each test starts by emptying them and
    // putting the answer back to "go on".
    void SetUp() override {
        g_Calls.clear();
        g_Percents.clear();
        g_ProgressAnswer = 1;
    }
    // The sink face the image reports to.
    IProgressNotification& Sink(IQORImageEditSp* edit) { return *edit->GetImageEditCpp(); }
};

}  // namespace

// The image reports a fraction and the callback gets a whole percentage held within 0 to 100. The
// fraction part is dropped, not rounded: 0.999 is 99.9 percent and arrives as 99. Values outside
// the range go to the nearer end, and NaN arrives as 0.
TEST_F(NotificationTest, ProgressPassesWholePercentsWithinRange) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    edit->SetProgressCallback(ProgressCallback);
    const std::pair<double, double> cases[] = {
        {0.5, 50.0}, {1.2, 100.0}, {-0.3, 0.0}, {0.0, 0.0}, {0.999, 99.0}, {1.0, 100.0},
        {std::numeric_limits<double>::quiet_NaN(), 0.0}, {std::numeric_limits<double>::infinity(), 100.0},
    };
    for (const auto& [fraction, percent] : cases) {
        g_Percents.clear();
        EXPECT_EQ(Sink(edit).Progress(fraction), 1);
        ASSERT_EQ(g_Percents.size(), 1u);
        // Exact comparison of doubles is fine here, as small whole numbers have no rounding error.
        EXPECT_EQ(g_Percents[0], percent) << fraction;
    }
    // Without a callback or listener nothing cancels.
    edit->SetProgressCallback(nullptr);
    EXPECT_EQ(Sink(edit).Progress(0.5), 1);
}

// Answers are not combined: a later one replaces an earlier one. The callback is asked first, so
// its 0 is overruled by the listener's 1, and its 1 by the listener's 0.
TEST_F(NotificationTest, TheLastAnswerGivenDecides) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    RecordingListener first("first");
    edit->SetProgressCallback(ProgressCallback);
    g_ProgressAnswer = 0;
    EXPECT_EQ(Sink(edit).Progress(0.1), 0);
    edit->AddNotificationListener(&first);
    EXPECT_EQ(Sink(edit).Progress(0.1), 1);
    first.answer = 0;
    g_ProgressAnswer = 1;
    EXPECT_EQ(Sink(edit).Progress(0.1), 0);
    EXPECT_EQ(first.percents.back(), 10.0);
    edit->RemoveNotificationListener(&first);
}

TEST_F(NotificationTest, CallbacksComeBeforeListenersInRegistrationOrder) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    RecordingListener a("a"), b("b");
    edit->SetBeginCallback(BeginCallback);
    edit->SetEndCallback(EndCallback);
    edit->SetImageChangedCallback(ChangedCallback);
    edit->AddNotificationListener(&a);
    edit->AddNotificationListener(&b);
    edit->AddNotificationListener(&a);  // once only
    Sink(edit).Begin();
    Sink(edit).End();
    // Create raises a single change notification and no begin or end, which is why "changed"
    // simply follows the entries of the two direct calls above.
    ASSERT_EQ(edit->Create(2, 2, 24), 1);
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"begin", "a.begin", "b.begin", "end", "a.end", "b.end", "changed",
                                                 "a.changed", "b.changed"}));

    // A removed listener hears nothing more; removing an unknown one does nothing.
    g_Calls.clear();
    edit->RemoveNotificationListener(&a);
    RecordingListener stranger("stranger");
    edit->RemoveNotificationListener(&stranger);
    // With the begin callback taken away only b is left to hear Begin; the end callback stays set
    // and shows up again below.
    edit->SetBeginCallback(nullptr);
    Sink(edit).Begin();
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"b.begin"}));
    // Added again, it comes after b.
    g_Calls.clear();
    edit->AddNotificationListener(&a);
    Sink(edit).End();
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"end", "b.end", "a.end"}));
    edit->RemoveNotificationListener(&a);
    edit->RemoveNotificationListener(&b);
}

// The hook registers a second listener from inside the first one's Progress, and that same call
// must still reach it. A walk over a copy of the list, or up to a count taken beforehand, would
// miss "late".
TEST_F(NotificationTest, ListenersAddedDuringAWalkAreReached) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    RecordingListener first("first"), late("late");
    first.onProgress = [&] { edit->AddNotificationListener(&late); };
    edit->AddNotificationListener(&first);
    Sink(edit).Progress(0.2);
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"first.progress", "late.progress"}));
    edit->RemoveNotificationListener(&first);
    edit->RemoveNotificationListener(&late);
}

TEST_F(NotificationTest, ALoadOfTheImageSetsTheWorldRectangleFromItsSize) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    // A first picture of another size, so that a rectangle left over from it would show in the
    // checks below.
    FillRgb(edit, 10, 10);
    edit->Clear();
    ASSERT_EQ(edit->Create(640, 480, 24), 1);
    const Platform::RECTD& world = edit->GetImageEditCpp()->GetWorldRect();
    EXPECT_EQ(world.left, 0.0);
    // The world's y axis points up: top holds the height and bottom is 0.
    EXPECT_EQ(world.top, 480.0);
    EXPECT_EQ(world.right, 640.0);
    EXPECT_EQ(world.bottom, 0.0);
}

TEST_F(NotificationTest, ACancelStopsTheResizeAndKeepsThePicture) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    FillRgb(edit, 40, 30);
    const std::vector<BYTE> before = Pixels(edit);
    edit->SetProgressCallback(ProgressCallback);
    g_ProgressAnswer = 0;
    // An answer of 0 surfaces as an exception from Resize, and the 40 x 30 picture must come
    // through with its size and bytes unchanged.
    EXPECT_EQ(MessageOf([&] { edit->GetImageProcessing()->Resize(20, 15, 1); }),
              "Error resizing Image! Operation canceled!");
    EXPECT_EQ(edit->GetWidth(), 40);
    EXPECT_EQ(Pixels(edit), before);
    // Shows that the callback really was asked, so the failure above came from its answer.
    EXPECT_FALSE(g_Percents.empty());
    g_ProgressAnswer = 1;
    edit->GetImageProcessing()->Resize(20, 15, 1);
    EXPECT_EQ(edit->GetWidth(), 20);
    // The last report only has to lie near the end; reaching exactly 100 is not demanded.
    EXPECT_GE(g_Percents.back(), 90.0);
    EXPECT_LE(g_Percents.back(), 100.0);
}

// Changing the draw mode raises a change notification too, and what a listener throws there passes
// through SetDrawMode with its text intact.
TEST_F(NotificationTest, AListenersExceptionReachesTheCaller) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    RecordingListener failing("failing");
    failing.throwOnChange = true;
    edit->AddNotificationListener(&failing);
    EXPECT_EQ(MessageOf([&] { edit->SetDrawMode(6); }), "listener failed");
    edit->RemoveNotificationListener(&failing);
}
