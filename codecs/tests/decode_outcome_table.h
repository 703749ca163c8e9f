#pragma once
// Damaged-file tables of the decoders: each case's bytes decoded by a decoder,
// with the code and text it must end in (or a picture); the probe never throws;
// and random mutations of a good file that must end in the decoder's error or a
// picture.

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/tests/codec_test_support.h"

namespace QOR::CodecTest {

constexpr int kDecodesToAPicture = -1;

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
        CQORImg image;
        const Outcome outcome = DecodeWith<TDecoder>(c.bytes, image);
        EXPECT_EQ(outcome.code, c.code) << outcome.text;
        if (!c.text.empty()) {
            EXPECT_EQ(outcome.text, c.text);
        }
        CDataSource source;
        source.OpenMemory(c.bytes.data(), static_cast<int>(c.bytes.size()));
        TDecoder probe;
        CQORImg scratch;
        probe.CanDecode(&scratch, source);
    }
}

// count mutations of original (one to four bytes changed, or the file cut); each
// decode ends in one of the allowed texts' prefixes or a picture.
template <typename TDecoder>
void ExpectNoCrashOnMutations(const std::string& original, uint32_t seed, int count,
                              const std::vector<std::string>& allowedPrefixes) {
    std::mt19937 rng(seed);
    for (int n = 0; n < count; ++n) {
        std::string bytes = original;
        if (rng() % 5 == 0) {
            bytes.resize(rng() % bytes.size());
        } else {
            const int changes = 1 + static_cast<int>(rng() % 4);
            for (int i = 0; i < changes; ++i) {
                const size_t limit = rng() % 2 ? std::min<size_t>(200, bytes.size()) : bytes.size();
                bytes[rng() % limit] = static_cast<char>(rng());
            }
        }
        SCOPED_TRACE(n);
        CQORImg image;
        const Outcome outcome = DecodeWith<TDecoder>(bytes, image);
        if (outcome.Succeeded()) continue;
        bool allowed = false;
        for (const std::string& prefix : allowedPrefixes) allowed = allowed || outcome.text.rfind(prefix, 0) == 0;
        EXPECT_TRUE(allowed) << outcome.text;
    }
}

}  // namespace QOR::CodecTest
