/*
 * Maps aligned 2 MB blocks and cuts them into small pieces. Allocate tries the freed pieces of the
 * same class, then the rest of the current block, then a new block; Free unmaps all blocks when
 * the last live piece goes.
 */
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
    // With raw at 5 MB, base is 6 MB: 1 MB is unmapped in front and 1 MB behind.
    const uintptr_t base = (raw + kHugeBlock - 1) & ~(uintptr_t{kHugeBlock} - 1);
    if (base > raw) ::munmap(m, base - raw);
    if (raw + kHugeBlock > base) ::munmap(reinterpret_cast<void*>(base + size), raw + kHugeBlock - base);
    ::madvise(reinterpret_cast<void*>(base), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(base);
}

void UnmapHugeBlock(void* block, size_t size) noexcept { ::munmap(block, size); }

void* TPieceStore::Allocate(size_t bytes) {
    if (bytes > kLargestPiece) return ::operator new(bytes);
    const size_t cls = Class(bytes);
    std::lock_guard<std::mutex> lock(mutex_);
    if (TFree* f = free_[cls]) {
        free_[cls] = f->next;
        ++live_;
        return f;
    }
    // A request of 20 bytes is class 1 and takes 32 bytes.
    const size_t size = (cls + 1) * kPieceStep;
    // What is left of the old block stays unused until all blocks go.
    if (static_cast<size_t>(end_ - next_) < size) {
        size_t blockSize = kHugeBlock;
        char* block = static_cast<char*>(MapHugeBlock(blockSize));
        blocks_.push_back(block);
        next_ = block;
        end_ = block + blockSize;
    }
    void* p = next_;
    next_ += size;
    ++live_;
    return p;
}

void TPieceStore::Free(void* p, size_t bytes) noexcept {
    if (!p) return;
    if (bytes > kLargestPiece) return ::operator delete(p);
    std::lock_guard<std::mutex> lock(mutex_);
    if (--live_ == 0) {
        // nothing lives in the blocks any more: give them back
        for (char* b : blocks_) UnmapHugeBlock(b, kHugeBlock);
        blocks_.clear();
        // These lists and the cut position point into the unmapped blocks, so they must be reset
        // too.
        free_.fill(nullptr);
        next_ = end_ = nullptr;
        return;
    }
    // The link lies in the freed piece itself.
    auto* f = static_cast<TFree*>(p);
    f->next = free_[Class(bytes)];
    free_[Class(bytes)] = f;
}

}  // namespace kv
