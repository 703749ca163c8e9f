#include "generator/memory_budget.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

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

namespace {

// The whole number a cgroup limit file holds (one line); -1 for "max", a missing
// or unreadable file and anything else.
int64_t ReadLimitFile(const std::string& path) {
    std::ifstream file(path);
    std::string text;
    if (!file || !std::getline(file, text)) return -1;
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return -1;
    errno = 0;
    const unsigned long long value = strtoull(text.c_str(), nullptr, 10);
    // The "no limit" of cgroup v1 is a number near the largest; any number that
    // does not fit is as good as none.
    if (errno == ERANGE || value > static_cast<unsigned long long>(INT64_MAX)) return -1;
    return static_cast<int64_t>(value);
}

}  // namespace

int64_t CgroupMemoryLimit(const CMemoryLimitFiles& files) {
    std::ifstream self(files.selfCgroup);
    std::string line, v1Path, v2Path;
    bool v1 = false, v2 = false;
    while (std::getline(self, line)) {
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
        const std::string path = line.substr(second + 1);
        if (controllers.find(",memory,") != std::string::npos) {
            v1 = true;
            v1Path = path;
        } else if (line.compare(0, first, "0") == 0 && controllers == ",,") {
            v2 = true;
            v2Path = path;
        }
    }
    if (!v1 && !v2) return -1;
    // A memory controller of cgroup v1 holds the limits even where a v2 hierarchy
    // is mounted beside it.
    const std::string base = v1 ? files.cgroupRoot + "/memory" : files.cgroupRoot;
    const std::string name = v1 ? "memory.limit_in_bytes" : "memory.max";
    std::string group = v1 ? v1Path : v2Path;
    // The groups above bind too; a container that sees its own group as the
    // mount's root finds its limit there, whatever path the line names.
    // A group outside the namespace's view ("/../..") is read at the mount's root.
    if (group.find("..") != std::string::npos) group.clear();
    int64_t limit = -1;
    for (;;) {
        while (!group.empty() && group.back() == '/') group.pop_back();
        const int64_t own = ReadLimitFile(base + group + "/" + name);
        if (own >= 0 && (limit < 0 || own < limit)) limit = own;
        if (group.empty()) break;
        group.erase(group.rfind('/') == std::string::npos ? 0 : group.rfind('/'));
    }
    return limit;
}

CUsableMemory UsableMemory(int64_t physicalBytes, const CMemoryLimitFiles& files) {
    CUsableMemory usable;
    usable.bytes = physicalBytes;
    const int64_t limit = CgroupMemoryLimit(files);
    if (limit >= 0 && (physicalBytes <= 0 || limit < physicalBytes)) {
        usable.bytes = limit;
        usable.cgroupLimit = true;
    }
    return usable;
}

CUsableMemory UsableMemory(const CMemoryLimitFiles& files) {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    return UsableMemory(pages > 0 && pageSize > 0 ? static_cast<int64_t>(pages) * pageSize : 0, files);
}

int64_t DefaultMemoryBudgetMb(int64_t usableBytes) {
    return std::clamp<int64_t>(usableBytes / 8 / (1024 * 1024), kMemoryBudgetFloorMb, kMemoryBudgetCeilingMb);
}

}  // namespace QOR
