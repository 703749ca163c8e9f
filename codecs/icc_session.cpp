/*
 * Runs LittleCMS within limits on memory and on computing work that follow from the profile's size
 * and contents. The bounded allocation functions charge each block to the session's Budget, while
 * IccPipelineWork estimates from the raw profile bytes what its processing elements cost per
 * colour. OpenProfile refuses a profile that is too costly and remembers the estimate, and
 * MakeTransform multiplies the estimates by the number of colours before building anything. A
 * refusal shows as a null result and as a flag in the budget.
 */
#include "codecs/icc_session.h"

#include <lcms2_plugin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codecs/byte_order.h"

namespace QOR {

namespace {

constexpr int64_t kFixedBytes = 4 << 20;
constexpr int64_t kBytesPerProfileByte = 8;

// Each block starts with its size and the budget it was counted against (none for
// the context's own structure, which LittleCMS allocates before the context can
// tell its budget), 16 bytes so that the caller's part keeps malloc's alignment.
struct alignas(16) BlockHeader {
    // The caller's size, without this header; free and realloc need it because LittleCMS does not
    // pass the old size.
    size_t size;
    IccSession::Budget* budget;
};

IccSession::Budget* BudgetOf(cmsContext context) {
    return context != nullptr ? static_cast<IccSession::Budget*>(cmsGetContextUserData(context)) : nullptr;
}

// Whether budget can take growth more bytes; a refusal is remembered.
bool Admit(IccSession::Budget* budget, int64_t growth) {
    // Blocks without a budget and shrinking blocks are let through unconditionally.
    if (budget == nullptr || growth <= 0) return true;
    if (budget->held + growth > budget->limit) {
        budget->refused = true;
        return false;
    }
    return true;
}

// Takes negative changes for freed memory; peak only ever rises.
void Count(IccSession::Budget* budget, int64_t change) {
    if (budget == nullptr) return;
    budget->held += change;
    if (budget->held > budget->peak) budget->peak = budget->held;
}

void* BoundedMalloc(cmsContext context, cmsUInt32Number size) {
    IccSession::Budget* budget = BudgetOf(context);
    if (!Admit(budget, size)) return nullptr;
    auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    if (header == nullptr) return nullptr;
    header->size = size;
    header->budget = budget;
    // Charged only after malloc succeeded, so a failed allocation leaves the budget as it was. The
    // header's own bytes are not charged.
    Count(budget, size);
    return header + 1;
}

void BoundedFree(cmsContext, void* block) {
    if (block == nullptr) return;
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    // Credits the budget stored in the block, not the one of the context passed in, so each block
    // is returned to where it was charged.
    Count(header->budget, -static_cast<int64_t>(header->size));
    std::free(header);
}

void* BoundedRealloc(cmsContext context, void* block, cmsUInt32Number size) {
    if (block == nullptr) return BoundedMalloc(context, size);
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    // Only the difference is admitted: going from 1000 to 1500 bytes asks for 500, and going down
    // to 200 from there returns 1300. On failure the old block stays valid and charged, as with
    // realloc.
    const int64_t growth = static_cast<int64_t>(size) - static_cast<int64_t>(header->size);
    if (!Admit(header->budget, growth)) return nullptr;
    auto* moved = static_cast<BlockHeader*>(std::realloc(header, sizeof(BlockHeader) + size));
    if (moved == nullptr) return nullptr;
    moved->size = size;
    // The old header may be gone by now; realloc carried the budget pointer over into the moved
    // one.
    Count(moved->budget, growth);
    return moved + 1;
}

// The three null entries are optional handlers, which LittleCMS replaces with its own, built on
// the functions given here.
cmsPluginMemHandler gBoundedMemory = {
    {cmsPluginMagicNumber, 2060, cmsPluginMemHandlerSig, nullptr},
    BoundedMalloc,
    BoundedFree,
    BoundedRealloc,
    nullptr,
    nullptr,
    nullptr,
};

// The work of one processing element at element (bytes before the profile's end)
// for each colour: what it computes, besides kIccElementWork. An element cut short
// costs nothing more; LittleCMS refuses it.
int64_t ElementWork(const unsigned char* element, uint64_t bytes) {
    if (bytes < 12) return 0;
    const uint32_t inputs = GetBigEndian16(element + 8), outputs = GetBigEndian16(element + 10);
    // Counts the 2^inputs corners of a grid cell for every output: 3 inputs and 3 outputs cost 3
    // << 3 = 24. The cap of 16 keeps the shift in range.
    if (std::memcmp(element, "clut", 4) == 0) return static_cast<int64_t>(outputs) << std::min<uint32_t>(inputs, 16);
    // Each output takes one factor per input plus an offset, so a 3 by 3 matrix costs 4 * 3 = 12.
    if (std::memcmp(element, "matf", 4) == 0) return static_cast<int64_t>(inputs + 1) * outputs;
    if (std::memcmp(element, "cvst", 4) != 0) return 0;
    // Each curve costs about what an element does (a power function for every
    // value), and is searched segment by segment for every value.
    if (inputs > 16) return kIccPipelineWork + 1;
    int64_t work = 0;
    // The curve positions are 8-byte entries from byte 12 on, with offsets relative to the
    // element; an entry that does not fit ends the loop.
    for (uint32_t c = 0; c < inputs && 12 + 8 * (c + 1) <= bytes; ++c) {
        const uint64_t at = GetBigEndian32(element + 12 + 8 * c);
        const bool segmented = at + 10 <= bytes && std::memcmp(element + at, "curf", 4) == 0;
        // A curve of 5 segments adds 20 to the base cost. One that is not segmented, or whose
        // header lies outside the data, counts as one segment and adds 4.
        work += kIccElementWork + 4 * (segmented ? GetBigEndian16(element + at + 8) : 1);
    }
    return work;
}

}  // namespace

// Returns the cost per colour of the dearest "mpet" tag, not the sum of all tags, and
// kIccPipelineWork + 1 as soon as the limit is passed. A profile too short for a tag count costs
// 0.
int64_t IccPipelineWork(const unsigned char* profile, size_t size) {
    if (profile == nullptr || size < 132) return 0;
    int64_t dearest = 0;
    const uint64_t tags = GetBigEndian32(profile + 128);
    // Offsets are 32-bit values from the file; 64-bit arithmetic keeps the bounds checks here and
    // below from wrapping around.
    for (uint64_t i = 0; i < tags && 132 + 12 * (i + 1) <= size; ++i) {
        const uint64_t start = GetBigEndian32(profile + 132 + 12 * i + 4);
        if (start + 16 > size || std::memcmp(profile + start, "mpet", 4) != 0) continue;
        const unsigned char* tag = profile + start;
        const uint64_t elements = GetBigEndian32(tag + 12);
        // Refuses a huge element count before the loop starts, which also bounds the number of
        // rounds.
        if (elements * kIccElementWork > kIccPipelineWork) return kIccPipelineWork + 1;
        int64_t work = static_cast<int64_t>(elements) * kIccElementWork;
        for (uint64_t e = 0; e < elements && 16 + 8 * (e + 1) <= size - start; ++e) {
            // Element offsets count from the start of the tag, not of the profile.
            const uint64_t at = start + static_cast<uint64_t>(GetBigEndian32(tag + 16 + 8 * e));
            if (at < size) work += ElementWork(profile + at, size - at);
            if (work > kIccPipelineWork) return kIccPipelineWork + 1;
        }
        dearest = std::max(dearest, work);
    }
    return dearest;
}

bool IccPipelinesWithinWork(const unsigned char* profile, size_t size) {
    return IccPipelineWork(profile, size) <= kIccPipelineWork;
}

// The grid has 33 points a side up to 3 channels, 17 for 4 and 7 above, so 3 channels give 35937
// colours, 4 give 83521 and 5 give 16807. Clamping the channels to 16 keeps the product within 64
// bits.
int64_t IccGridColours(int channels) {
    const int64_t side = channels <= 3 ? 33 : channels == 4 ? 17 : 7;
    int64_t colours = 1;
    for (int c = 0; c < std::clamp(channels, 1, 16); ++c) colours *= side;
    return colours;
}

int64_t IccConversionBytes(size_t profileBytes) {
    const int64_t bytes = static_cast<int64_t>(std::min<size_t>(profileBytes, INT32_MAX));
    // A profile of 100000 bytes may use 4194304 + 800000 = 4994304 bytes.
    return kFixedBytes + kBytesPerProfileByte * bytes;
}

IccSession::IccSession(size_t profileBytes) {
    // The limit must be set before the context exists, because its allocations are checked against
    // it.
    budget_.limit = IccConversionBytes(profileBytes);
    context = cmsCreateContext(&gBoundedMemory, &budget_);
    // The empty handler silences LittleCMS messages; callers learn of failures from null results.
    if (context != nullptr) cmsSetLogErrorHandlerTHR(context, [](cmsContext, cmsUInt32Number, const char*) {});
}

cmsHPROFILE IccSession::OpenProfile(const void* data, size_t size) {
    if (context == nullptr || data == nullptr || size == 0 || size > 0x7FFFFFFF) return nullptr;
    const int64_t work = IccPipelineWork(static_cast<const unsigned char*>(data), size);
    if (work > kIccPipelineWork) {
        budget_.refused = true;
        return nullptr;
    }
    cmsHPROFILE profile = cmsOpenProfileFromMemTHR(context, data, static_cast<cmsUInt32Number>(size));
    // MakeTransform finds the estimate by this handle, so the cost is known only for profiles
    // opened here.
    if (profile != nullptr) work_.emplace_back(profile, work);
    return profile;
}

cmsHTRANSFORM IccSession::MakeTransform(cmsHPROFILE from, cmsUInt32Number inputFormat, cmsHPROFILE to,
                                        cmsUInt32Number outputFormat, cmsUInt32Number intent, int64_t colours) {
    if (context == nullptr || from == nullptr || to == nullptr) return nullptr;
    const bool table = T_FLOAT(inputFormat) == 0 && T_BYTES(inputFormat) == 1;
    // For integer input of one byte per channel the count is the size of a grid and colours is
    // ignored; other formats count the colours given, at least 1, which also keeps the division
    // below valid.
    const int64_t runs = table ? IccGridColours(static_cast<int>(T_CHANNELS(inputFormat))) : std::max<int64_t>(colours, 1);
    int64_t work = 0;
    for (const auto& [profile, pipelines] : work_)
        if (profile == from || profile == to) work += pipelines;
    // Dividing the limit avoids an overflow in work * runs and decides the same: with a limit of
    // 1000 and 300 runs, work 3 passes and 4 is refused.
    if (work > kIccConversionWork / runs) {
        budget_.refused = true;
        return nullptr;
    }
    cmsHTRANSFORM made = cmsCreateTransformTHR(context, from, inputFormat, to, outputFormat, intent, 0);
    // A non-null transform does not prove that every allocation was admitted, so one made despite
    // a refusal is discarded.
    if (made != nullptr && Refused()) {
        cmsDeleteTransform(made);
        made = nullptr;
    }
    return made;
}

IccSession::~IccSession() {
    // The context goes last, because releasing the transform and the profiles still uses its
    // allocator. The budget outlives all of them, as members are destroyed after this body.
    if (transform != nullptr) cmsDeleteTransform(transform);
    if (source != nullptr) cmsCloseProfile(source);
    if (destination != nullptr) cmsCloseProfile(destination);
    if (context != nullptr) cmsDeleteContext(context);
}

}  // namespace QOR
