#pragma once
// The slot a pointer to a virtual member reaches: in this compiler's ABI the
// pointer holds 1 + the operation's byte offset in the table.

#include <cstdint>
#include <cstring>

template <typename M>
int SlotOf(M method) {
    static_assert(sizeof(M) == 2 * sizeof(uintptr_t));
    uintptr_t words[2];
    std::memcpy(words, &method, sizeof words);
    return static_cast<int>((words[0] - 1) / sizeof(void*));
}
