// Memory in blocks of huge pages for the storage of large drawings:
// touching such a block costs one page fault per 2 MB instead of one per 4 kB.
#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <vector>

namespace kv {

// The size of a huge page, and of the blocks below.
constexpr size_t kHugeBlock = 2 * 1024 * 1024;

// A block of `size` bytes (rounded up to kHugeBlock) aligned to kHugeBlock and
// asking for huge pages; std::bad_alloc when the system has no memory left.
void* MapHugeBlock(size_t& size);
// Gives back a block of MapHugeBlock with the size it returned.
void UnmapHugeBlock(void* block, size_t size) noexcept;

// Small objects of many kinds made and freed in great numbers: pieces of a few
// sizes cut from huge-page blocks, a freed piece kept for the next of its size
// (no search and no merging with its neighbours, so freeing touches nothing but
// the piece), and the blocks given back once nothing lives in them. Pieces
// larger than kLargestPiece come from the heap. Safe between threads.
class TPieceStore {
public:
    // Pieces are aligned for an Extended and sized in its steps.
    static constexpr size_t kPieceStep = 16;
    static constexpr size_t kLargestPiece = 4096;

    void* Allocate(size_t bytes);
    // `bytes` as given to Allocate.
    void Free(void* p, size_t bytes) noexcept;

private:
    struct TFree {
        TFree* next;
    };
    static size_t Class(size_t bytes) { return bytes == 0 ? 0 : (bytes - 1) / kPieceStep; }

    std::mutex mutex_;
    std::array<TFree*, kLargestPiece / kPieceStep> free_{};
    std::vector<char*> blocks_;
    char* next_ = nullptr;
    char* end_ = nullptr;
    size_t live_ = 0;
};

}  // namespace kv
