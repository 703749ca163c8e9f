/*
 * Checks who keeps whom alive among the utilities, encoder and image factories, using reference
 * counts and the library's count of live objects. The image factory holds one reference to each
 * factory linked to it, given at creation or set later, and gives it up when it is relinked or
 * destroyed. A link may be null; the error comes from the getter that needs it. The last test
 * covers interface ids and the way from the implementation back to its object.
 */
#include "imageedit/image_factory.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/tests/test_helpers.h"

using namespace QOR;

namespace {

// Compared as whole strings, so a change to the wording or punctuation of either message fails the
// tests below.
const char* const kNeedsUtils = "This QORImageFactory object requires the QORUtilsFactory!";
const char* const kNeedsEncoder = "This QORImageFactory object requires the QOREncoderFactory!";

}  // namespace

// The generator's road: utilities, encoder, then the image factory given both;
// released in the order utilities, encoder, image.
TEST(Factories, GeneratorLifeCycleLeavesNothingAlive) {
    // Counts are compared with this starting value, so objects that already live elsewhere in the
    // process do not matter.
    int live = g_LibraryContext.GetLiveObjectCount();
    CQORPtr<IQORUtilsFactorySp> utils = CQORUtilsFactorySp::Create();
    CQORPtr<IQOREncoderFactorySp> encoder = CQOREncoderFactorySp::Create();
    CQORPtr<IQORImageFactorySp> image = CQORImageFactorySp::Create(utils, encoder);
    EXPECT_EQ(g_LibraryContext.GetLiveObjectCount(), live + 3);
    // One reference is the local pointer's, the other the image factory's.
    EXPECT_EQ(utils->GetRefCount(), 2);
    EXPECT_EQ(encoder->GetRefCount(), 2);
    EXPECT_EQ(image->GetRefCount(), 1);

    // A raw pointer adds no reference. It stays valid after the local is dropped because the image
    // factory still holds the object.
    IQORUtilsFactorySp* utilsSeen = utils.Get();
    utils = nullptr;
    encoder = nullptr;
    EXPECT_EQ(g_LibraryContext.GetLiveObjectCount(), live + 3);
    // The image factory keeps both alive and still hands them out.
    CQORPtr<IQORUtilsFactorySp> again = image->GetUtilsFactory();
    EXPECT_EQ(again.Get(), utilsSeen);
    EXPECT_EQ(again->GetRefCount(), 2);
    EXPECT_TRUE(again->CreatePoint(1, 2));
    // Must go before the image factory does: a reference left here would keep the utilities
    // factory alive and the final count would be one too high.
    again = nullptr;
    // The two references are the image factory's and the temporary's, which ends with this
    // statement.
    EXPECT_EQ(image->GetEncoderFactory()->GetRefCount(), 2);

    image = nullptr;
    EXPECT_EQ(g_LibraryContext.GetLiveObjectCount(), live);
}

TEST(Factories, MissingLinksRaiseTheirMessages) {
    CQORPtr<IQORUtilsFactorySp> utils = CQORUtilsFactorySp::Create();
    CQORPtr<IQOREncoderFactorySp> encoder = CQOREncoderFactorySp::Create();
    struct Case {
        IQORUtilsFactorySp* utils;
        IQOREncoderFactorySp* encoder;
        const char* utilsMessage;
        const char* encoderMessage;
    };
    // The four combinations of present and null links show that each getter depends on its own
    // link alone. "(no exception)" is the text expected from MessageOf when the call raises
    // nothing.
    const Case cases[] = {
        {utils, encoder, "(no exception)", "(no exception)"},
        {utils, nullptr, "(no exception)", kNeedsEncoder},
        {nullptr, encoder, kNeedsUtils, "(no exception)"},
        {nullptr, nullptr, kNeedsUtils, kNeedsEncoder},
    };
    for (const Case& c : cases) {
        // Lives for one round of the loop, so its references are gone before the counts are
        // checked below.
        CQORPtr<IQORImageFactorySp> image = CQORImageFactorySp::Create(c.utils, c.encoder);
        EXPECT_EQ(MessageOf([&] { image->GetUtilsFactory(); }), c.utilsMessage);
        EXPECT_EQ(MessageOf([&] { image->GetEncoderFactory(); }), c.encoderMessage);
    }
    // Every failed getter left the counts as they were.
    EXPECT_EQ(utils->GetRefCount(), 1);
    EXPECT_EQ(encoder->GetRefCount(), 1);
}

TEST(Factories, RelinkingMovesTheReferences) {
    CQORPtr<IQORUtilsFactorySp> first = CQORUtilsFactorySp::Create();
    CQORPtr<IQORUtilsFactorySp> second = CQORUtilsFactorySp::Create();
    CQORPtr<IQOREncoderFactorySp> encoder = CQOREncoderFactorySp::Create();
    CQORPtr<IQORImageFactorySp> image = CQORImageFactorySp::Create(first, nullptr);

    // Setting the factory that is already linked must leave its count at 2, neither leaking a
    // reference nor losing one.
    EXPECT_EQ(image->SetUtilsFactory(first), first.Get());
    EXPECT_EQ(first->GetRefCount(), 2);
    EXPECT_EQ(image->SetUtilsFactory(second), second.Get());
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_EQ(second->GetRefCount(), 2);
    EXPECT_EQ(image->GetUtilsFactory().Get(), second.Get());
    // Null unlinks: the reference to the second factory is released and the getter raises its
    // message again.
    EXPECT_EQ(image->SetUtilsFactory(nullptr), nullptr);
    EXPECT_EQ(second->GetRefCount(), 1);
    EXPECT_EQ(MessageOf([&] { image->GetUtilsFactory(); }), kNeedsUtils);

    EXPECT_EQ(image->SetEncoderFactory(encoder), encoder.Get());
    EXPECT_EQ(encoder->GetRefCount(), 2);
    EXPECT_EQ(image->GetEncoderFactory().Get(), encoder.Get());
    image = nullptr;
    EXPECT_EQ(encoder->GetRefCount(), 1);
}

TEST(Factories, EachAnswersItsOwnIdAndTheObjectId) {
    CQORPtr<IQORUtilsFactorySp> utils = CQORUtilsFactorySp::Create();
    CQORPtr<IQOREncoderFactorySp> encoder = CQOREncoderFactorySp::Create();
    CQORPtr<IQORImageFactorySp> image = CQORImageFactorySp::Create(utils, encoder);
    // The plain pointers hold no references; the three locals above keep the objects alive through
    // the loop.
    const std::vector<std::pair<IQORQueryInterfaceSp*, int>> objects = {
        {utils.Get(), 64}, {encoder.Get(), 121}, {image.Get(), 74}};
    for (const auto& [object, own] : objects) {
        for (int id : {1, 64, 74, 121, 16, 54, 104}) {
            // Id 1 is common to the three, while 16, 54 and 104 belong to none of them. The
            // streamed text names the pair that failed.
            EXPECT_EQ(object->Supports(id), id == 1 || id == own) << own << " asked " << id;
        }
    }
    // The image factory's implementation knows its own object.
    CQORPtr<IQORObjectSp> object = QueryInterfacePtr<IQORObjectSp>(image.Get());
    // The cast is valid only because this object's implementation is known to be a
    // CQORImageFactory.
    auto* embedded = static_cast<CQORImageFactory*>(object->GetImplementation());
    EXPECT_EQ(embedded->GetOwner(), object.Get());
    // This query takes no reference, so its result is compared as a plain pointer and must not be
    // released.
    EXPECT_EQ(embedded->GetOwnerObject()->QueryInterfaceNoAddRef(74), image.Get());
}

