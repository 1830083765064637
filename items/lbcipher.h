// The block cipher of native panel files: a 128-bit Feistel cipher with a
// 128-bit key, chained block to block over a stream, plus the random key of a
// file. It is part of the file format, not a protection: the key is stored in
// clear in every file beside the data it scrambles.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/sysutils.h"

namespace kv {

class TStream;

KV_DECLARE_EXCEPTION(ECipherException, Exception);

using TLbBlock = std::array<uint8_t, 16>;
using TLbKey = std::array<uint8_t, 16>;

// The four words that salt the four passes of the key set-up. Files written
// with other values cannot be read with these.
constexpr uint32_t kLbSalt[4] = {0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xCA62C1D6u};

struct TLbcContext {
    bool Encipher = true;
    int32_t Rounds = 4;          // 4 to 16
    uint32_t SubKeys[16][2] = {};  // round keys; deciphering reverses the first Rounds
};

// Key set-up; the round count is clamped to 4..16.
void LbcInitKey(const TLbKey& key, TLbcContext& context, int32_t rounds, bool encipher);
// The block function in the context's direction.
void LbcCryptBlock(const TLbcContext& context, TLbBlock& block);
// One chaining step; the caller updates the chain.
void LbcCbcStep(const TLbcContext& context, const TLbBlock& chain, TLbBlock& block);

// Enciphers or deciphers everything from the input's position into the output
// (which is not rewound). Enciphered form: a start block, one block per whole
// 16 input bytes, and a last block carrying the 0..15 remaining bytes with their
// count in byte 15. A deciphered remainder that is not whole blocks, shorter
// than two blocks, or whose count byte is above 15 raises "Invalid file format".
void LbcCryptStreamCbc(TStream& input, TStream& output, const TLbKey& key, int32_t rounds, bool encipher);
// The same with the four words of the start block given (tests; the start block
// carries no data, so any value serves).
void LbcCryptStreamCbc(TStream& input, TStream& output, const TLbKey& key, int32_t rounds, bool encipher,
                       const uint32_t startWords[4]);

// Fills the buffer with random bytes from a generator of this unit alone, so the
// script engine's Random sequence is never disturbed.
void LbFillRandomKey(void* buffer, int32_t count);
// dest := dest xor source over count bytes.
void LbXorBytes(void* dest, const void* source, int32_t count);
inline int32_t LbMin(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t LbMax(int32_t a, int32_t b) { return a > b ? a : b; }

}  // namespace kv
