#include "generator/memory_budget.h"

#include <algorithm>

namespace QOR {

CMemoryBudget::CMemoryBudget(int64_t bytes) : bytes_(std::max<int64_t>(bytes, 1)) {}

int64_t CMemoryBudget::Reserve(int64_t bytes) {
    const int64_t wanted = std::clamp<int64_t>(bytes, 0, bytes_);
    std::unique_lock<std::mutex> hold(lock_);
    const uint64_t ticket = nextTicket_++;
    changed_.wait(hold, [&] { return serving_ == ticket && reserved_ + wanted <= bytes_; });
    reserved_ += wanted;
    ++serving_;
    hold.unlock();
    // The next request in line may fit too.
    changed_.notify_all();
    return wanted;
}

void CMemoryBudget::Release(int64_t reserved) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        reserved_ -= reserved;
    }
    changed_.notify_all();
}

}  // namespace QOR
