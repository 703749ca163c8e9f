#pragma once
// One memory budget shared by the gallery's workers: before a worker decodes a
// picture it reserves what the picture will take, and waits while the budget is
// taken, so a run's peak follows the budget, not the number of processors.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace QOR {

class CMemoryBudget {
public:
    // bytes: what the reservations may hold together (at least 1).
    explicit CMemoryBudget(int64_t bytes);

    // Waits until bytes fit beside what is reserved, then reserves them. Requests
    // are served in the order they come, so a large one is not passed over forever
    // by small ones. A request of the whole budget or more waits until nothing is
    // reserved and then holds the whole budget: it runs alone. Returns what was
    // reserved, for Release.
    int64_t Reserve(int64_t bytes);
    void Release(int64_t reserved);

    int64_t GetBytes() const { return bytes_; }

private:
    const int64_t bytes_;
    int64_t reserved_ = 0;
    uint64_t nextTicket_ = 0;  // the ticket the next request draws
    uint64_t serving_ = 0;     // the ticket whose request goes next
    std::mutex lock_;
    std::condition_variable changed_;
};

// A reservation for the length of a scope; without a budget, nothing is reserved.
class CMemoryReservation {
public:
    CMemoryReservation(CMemoryBudget* budget, int64_t bytes)
        : budget_(budget), reserved_(budget != nullptr ? budget->Reserve(bytes) : 0) {}
    ~CMemoryReservation() {
        if (budget_ != nullptr) budget_->Release(reserved_);
    }
    CMemoryReservation(const CMemoryReservation&) = delete;
    CMemoryReservation& operator=(const CMemoryReservation&) = delete;

private:
    CMemoryBudget* budget_;
    int64_t reserved_;
};

// Where a process's memory limit is read: selfCgroup names its control groups
// (hierarchy:controllers:path lines), cgroupRoot is where the cgroup file systems
// are mounted (cgroup v1 keeps the memory controller under memory/). Tests point
// them at made-up files.
struct CMemoryLimitFiles {
    std::string selfCgroup = "/proc/self/cgroup";
    std::string cgroupRoot = "/sys/fs/cgroup";
};

// The memory limit of the process's control group, the smallest of its own and
// those of the groups above it: with a cgroup v1 memory controller its
// memory.limit_in_bytes, else cgroup v2's memory.max. -1 when none is set: "max",
// no group or file, a file that cannot be read or does not hold a whole number.
int64_t CgroupMemoryLimit(const CMemoryLimitFiles& files);

// What the process may use: the smaller of the physical memory and the control
// group's limit; cgroupLimit tells that the limit was the smaller.
struct CUsableMemory {
    int64_t bytes = 0;
    bool cgroupLimit = false;
};
CUsableMemory UsableMemory(int64_t physicalBytes, const CMemoryLimitFiles& files);
// The same for this machine's physical memory.
CUsableMemory UsableMemory(const CMemoryLimitFiles& files = {});

// The budget the workers share when the environment sets none: an eighth of what
// the process may use, at least kMemoryBudgetFloorMb and at most
// kMemoryBudgetCeilingMb.
constexpr int64_t kMemoryBudgetFloorMb = 256;
constexpr int64_t kMemoryBudgetCeilingMb = 4096;
int64_t DefaultMemoryBudgetMb(int64_t usableBytes);

}  // namespace QOR
