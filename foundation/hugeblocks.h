// Memory in blocks of huge pages for the storage of large drawings: touching
// such a block costs one page fault per 2 MB instead of one per 4 kB.
#pragma once

#include <cstddef>

namespace kv {

// The size of a huge page, and of the blocks below.
constexpr size_t kHugeBlock = 2 * 1024 * 1024;

// A block of `size` bytes (rounded up to kHugeBlock) aligned to kHugeBlock and
// asking for huge pages; std::bad_alloc when the system has no memory left.
void* MapHugeBlock(size_t& size);
// Gives back a block of MapHugeBlock with the size it returned.
void UnmapHugeBlock(void* block, size_t size) noexcept;

}  // namespace kv
