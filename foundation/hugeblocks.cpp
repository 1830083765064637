#include "foundation/hugeblocks.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace kv {

void* MapHugeBlock(size_t& size) {
    size = (size + kHugeBlock - 1) / kHugeBlock * kHugeBlock;
    // One block more than needed, so that an aligned piece can be cut out of it.
    void* m = ::mmap(nullptr, size + kHugeBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::bad_alloc();
    const uintptr_t raw = reinterpret_cast<uintptr_t>(m);
    const uintptr_t base = (raw + kHugeBlock - 1) & ~(uintptr_t{kHugeBlock} - 1);
    if (base > raw) ::munmap(m, base - raw);
    if (raw + kHugeBlock > base) ::munmap(reinterpret_cast<void*>(base + size), raw + kHugeBlock - base);
    ::madvise(reinterpret_cast<void*>(base), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(base);
}

void UnmapHugeBlock(void* block, size_t size) noexcept { ::munmap(block, size); }

}  // namespace kv
