#include "codecs/icc_session.h"

#include <lcms2_plugin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace QOR {

namespace {

constexpr int64_t kFixedBytes = 4 << 20;
constexpr int64_t kBytesPerProfileByte = 8;

// Each block starts with its size and the budget it was counted against (none for
// the context's own structure, which LittleCMS allocates before the context can
// tell its budget), 16 bytes so that the caller's part keeps malloc's alignment.
struct alignas(16) BlockHeader {
    size_t size;
    IccSession::Budget* budget;
};

IccSession::Budget* BudgetOf(cmsContext context) {
    return context != nullptr ? static_cast<IccSession::Budget*>(cmsGetContextUserData(context)) : nullptr;
}

// Whether budget can take growth more bytes; a refusal is remembered.
bool Admit(IccSession::Budget* budget, int64_t growth) {
    if (budget == nullptr || growth <= 0) return true;
    if (budget->held + growth > budget->limit) {
        budget->refused = true;
        return false;
    }
    return true;
}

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
    Count(budget, size);
    return header + 1;
}

void BoundedFree(cmsContext, void* block) {
    if (block == nullptr) return;
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    Count(header->budget, -static_cast<int64_t>(header->size));
    std::free(header);
}

void* BoundedRealloc(cmsContext context, void* block, cmsUInt32Number size) {
    if (block == nullptr) return BoundedMalloc(context, size);
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    const int64_t growth = static_cast<int64_t>(size) - static_cast<int64_t>(header->size);
    if (!Admit(header->budget, growth)) return nullptr;
    auto* moved = static_cast<BlockHeader*>(std::realloc(header, sizeof(BlockHeader) + size));
    if (moved == nullptr) return nullptr;
    moved->size = size;
    Count(moved->budget, growth);
    return moved + 1;
}

cmsPluginMemHandler gBoundedMemory = {
    {cmsPluginMagicNumber, 2060, cmsPluginMemHandlerSig, nullptr},
    BoundedMalloc,
    BoundedFree,
    BoundedRealloc,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

int64_t IccConversionBytes(size_t profileBytes) {
    const int64_t bytes = static_cast<int64_t>(std::min<size_t>(profileBytes, INT32_MAX));
    return kFixedBytes + kBytesPerProfileByte * bytes;
}

IccSession::IccSession(size_t profileBytes) {
    budget_.limit = IccConversionBytes(profileBytes);
    context = cmsCreateContext(&gBoundedMemory, &budget_);
    if (context != nullptr) cmsSetLogErrorHandlerTHR(context, [](cmsContext, cmsUInt32Number, const char*) {});
}

IccSession::~IccSession() {
    if (transform != nullptr) cmsDeleteTransform(transform);
    if (source != nullptr) cmsCloseProfile(source);
    if (destination != nullptr) cmsCloseProfile(destination);
    if (context != nullptr) cmsDeleteContext(context);
}

}  // namespace QOR
