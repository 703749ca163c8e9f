/* A busy neighbour for tools/crowded-test.sh: takes 64 MB of fresh pages from the
   system, writes every byte, reads every cache line and gives them back, without
   end, filling the caches and the memory bus as compilers and test runs do. */
#include <stddef.h>
#include <string.h>
#include <sys/mman.h>

int main(void) {
    const size_t size = (size_t)64 << 20;
    volatile unsigned char sum = 0;
    for (unsigned round = 0;; ++round) {
        unsigned char* block = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) return 1;
        memset(block, (int)(round & 0xFF), size);
        for (size_t at = 0; at < size; at += 64) sum += block[at];
        munmap(block, size);
    }
}
