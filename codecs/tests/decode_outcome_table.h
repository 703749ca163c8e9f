#pragma once
// Damaged-file tables of the decoders: each case's bytes decoded by a decoder,
// with the code and text it must end in (or a picture); the probe never throws;
// and random mutations of a good file that must end in the decoder's error or a
// picture. Every decode runs in a child process (platform/tests/cost_in_child.h)
// and is held to the bound every reader of outside data keeps: about a second and
// 100 MB, whatever the bytes announce (widened under the sanitizers).

#include <algorithm>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/tests/codec_test_support.h"
#include "platform/tests/cost_in_child.h"

namespace QOR::CodecTest {

constexpr int kDecodesToAPicture = -1;

// The bound of one decode of a damaged or hostile input.
constexpr double kDecodeSecondsBound = 1.0;
constexpr int64_t kDecodeMegabytesBound = 100;

// What a decode in a child process came to, and what it cost there.
struct ChildDecode {
    Testing::ChildCost cost;
    Outcome outcome;
    int width = 0, height = 0;
    int64_t imageBytes = 0;  // of the picture made
};

// Runs decode (which fills the image and returns its outcome) in a child process,
// again while it takes longer than the bound (see CostInChildWithin).
inline ChildDecode DecodeInChild(const std::function<Outcome(CQORImg&)>& decode) {
    ChildDecode result;
    result.cost = Testing::CostInChildWithin(
        [&](Testing::ChildReport& report) {
            CQORImg image;
            const Outcome outcome = decode(image);
            report.code = outcome.code;
            report.SetText(outcome.text);
            report.values[0] = image.GetWidth();
            report.values[1] = image.GetHeight();
            report.values[2] = static_cast<int64_t>(image.GetWidthBytes()) * image.GetHeight();
        },
        kDecodeSecondsBound, kDecodeMegabytesBound);
    result.outcome = {result.cost.report.code, result.cost.report.text};
    result.width = static_cast<int>(result.cost.report.values[0]);
    result.height = static_cast<int>(result.cost.report.values[1]);
    result.imageBytes = result.cost.report.values[2];
    return result;
}

// Fails when a decode in a child did not end, or cost more than the bound.
#define EXPECT_DECODE_CHEAP(decode)                                                                          \
    do {                                                                                                     \
        EXPECT_TRUE((decode).cost.finished) << "the decode did not end, or crashed: " << (decode).cost.Describe(); \
        EXPECT_CHEAP((decode).cost, ::QOR::CodecTest::kDecodeSecondsBound,                                   \
                     ::QOR::CodecTest::kDecodeMegabytesBound);                                               \
    } while (0)

// count inputs checked in one child process, each measured on its own: check(i)
// runs the i-th and answers "" when it ended as it should, else what went wrong.
using Testing::BatchCost;
inline BatchCost CheckInChild(int count, const std::function<std::string(int)>& check) {
    return Testing::CheckEachInChild(count, check, std::chrono::seconds(Testing::kSanitized ? 600 : 120));
}

// Fails when a batch did not end, an input ended wrongly, or one cost more than
// the bound.
#define EXPECT_BATCH_WELL(batch)                                                                                \
    do {                                                                                                        \
        EXPECT_TRUE((batch).cost.finished) << "the inputs did not end, or one crashed: " << (batch).Describe(); \
        EXPECT_EQ((batch).failures, 0) << (batch).firstFailure;                                                 \
        EXPECT_EACH_QUICK((batch), ::QOR::CodecTest::kDecodeSecondsBound);                                      \
        EXPECT_LE((batch).worstKb,                                                                              \
                  ::QOR::Testing::MegabytesBound(::QOR::CodecTest::kDecodeMegabytesBound) * 1024)              \
            << (batch).Describe();                                                                              \
    } while (0)

// The i-th of count mutations of original (seeded): one to four bytes changed
// (half of them in the first 200 bytes, where the headers are, or in the last 220
// for files that keep their directory at the end), or the file cut. repair, when
// given, runs on each changed file with the same generator (PNG's tests make the
// changed chunks' CRCs fit again with it).
class CMutations {
public:
    using Repair = std::function<void(std::string& bytes, std::mt19937& rng)>;
    enum class HeadersAt { kStart, kEnd };

    CMutations(const std::string& original, uint32_t seed, int count, const Repair& repair = nullptr,
               HeadersAt headers = HeadersAt::kStart) {
        std::mt19937 rng(seed);
        for (int n = 0; n < count; ++n) {
            std::string bytes = original;
            if (rng() % 5 == 0) {
                bytes.resize(rng() % bytes.size());
            } else {
                const int changes = 1 + static_cast<int>(rng() % 4);
                for (int i = 0; i < changes; ++i) {
                    size_t from = 0, limit = bytes.size();
                    if (rng() % 2) {
                        if (headers == HeadersAt::kStart) limit = std::min<size_t>(200, bytes.size());
                        else from = bytes.size() - std::min<size_t>(bytes.size(), 220);
                    }
                    bytes[from + rng() % (limit - from)] = static_cast<char>(rng());
                }
                if (repair) repair(bytes, rng);
            }
            mutations_.push_back(std::move(bytes));
        }
    }
    int Count() const { return static_cast<int>(mutations_.size()); }
    const std::string& operator[](int i) const { return mutations_[static_cast<size_t>(i)]; }

private:
    std::vector<std::string> mutations_;
};

struct DecodeCase {
    std::string name;
    std::string bytes;
    int code;          // kDecodesToAPicture, or the code raised
    std::string text;  // the exact message, or empty for any
};

template <typename TDecoder>
void ExpectDecodeOutcomes(const std::vector<DecodeCase>& cases) {
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildDecode decode = DecodeInChild([&](CQORImg& image) {
            const Outcome outcome = DecodeWith<TDecoder>(c.bytes, image);
            ProbeWith<TDecoder>(c.bytes);
            return outcome;
        });
        EXPECT_DECODE_CHEAP(decode);
        EXPECT_EQ(decode.outcome.code, c.code) << decode.outcome.text;
        if (!c.text.empty()) {
            EXPECT_EQ(decode.outcome.text, c.text);
        }
    }
}

// count mutations of original (one to four bytes changed, or the file cut); each
// decode ends in one of the allowed texts' prefixes or a picture.
template <typename TDecoder>
void ExpectNoCrashOnMutations(const std::string& original, uint32_t seed, int count,
                              const std::vector<std::string>& allowedPrefixes) {
    const CMutations mutations(original, seed, count);
    const BatchCost batch = CheckInChild(mutations.Count(), [&](int n) -> std::string {
        CQORImg image;
        const Outcome outcome = DecodeWith<TDecoder>(mutations[n], image);
        if (outcome.Succeeded()) return "";
        for (const std::string& prefix : allowedPrefixes) {
            if (outcome.text.rfind(prefix, 0) == 0) return "";
        }
        return outcome.text;
    });
    EXPECT_BATCH_WELL(batch);
}

}  // namespace QOR::CodecTest
