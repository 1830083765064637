/*
 * Enciphers or deciphers a stream in 16-byte blocks, each chained to the one before. LbcInitKey
 * must run first: it fills a context with the direction, round count and round keys, which the
 * block functions only read. LbcCryptBlock runs the same steps in both directions, as only the
 * order of the round keys differs, while LbcCbcStep places the chaining before or after it. The
 * stream routine owns the chain and handles the start block and the last, partly filled block.
 */
#include "items/lbcipher.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <random>

#include "foundation/classes.h"

namespace kv {

namespace {

const char* const kInvalidFormat = "Invalid file format";

uint32_t GetWord(const uint8_t* p) {
    // Bytes are joined lowest first by shifts, so the file format does not depend on the machine's
    // byte order.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutWord(uint8_t* p, uint32_t w) {
    p[0] = uint8_t(w);
    p[1] = uint8_t(w >> 8);
    p[2] = uint8_t(w >> 16);
    p[3] = uint8_t(w >> 24);
}

// The mixing step of the round function.
void Mix(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d) {
    // This step is never inverted; deciphering runs it forward on the same inputs. The order of
    // the statements and the shift counts are therefore part of the file format.
    a += d; d += a; a ^= a >> 7;
    b += a; a += b; b ^= b << 13;
    c += b; b += c; c ^= c >> 17;
    d += c; c += d; d ^= d << 9;
    a += d; d += a; a ^= a >> 3;
    b += a; a += b; b ^= b << 7;
    c += b; b += c; c ^= d >> 15;  // D, not C, is shifted here
    d += c; c += d; d ^= d << 11;
}

void ReadBlock(TStream& s, TLbBlock& b, int32_t count) {
    if (s.Read(b.data(), count) != count) throw ECipherException(kInvalidFormat);
}

uint32_t TimerWord() {
    using namespace std::chrono;
    // The cast keeps the low 32 bits of the nanoseconds, so the word wraps about every 4.3
    // seconds.
    return static_cast<uint32_t>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

void LbcInitKey(const TLbKey& key, TLbcContext& context, int32_t rounds, bool encipher) {
    context.Encipher = encipher;
    context.Rounds = LbMax(4, LbMin(16, rounds));
    const uint32_t k0 = GetWord(&key[0]), k1 = GetWord(&key[4]), k2 = GetWord(&key[8]), k3 = GetWord(&key[12]);
    int n = 0;
    // Each salt word yields four round keys, so all 16 are filled whatever the round count is.
    for (uint32_t s : kLbSalt) {
        uint32_t a = k0, b = s, c = k1, d = s, e = k2, f = s, g = k3, h = s;
        for (int i = 0; i < 8; ++i) {
            a ^= b << 11; d += a; b += c;
            b ^= c >> 2;  e += b; c += d;
            c ^= d << 8;  f += c; d += e;
            d ^= e >> 16; g += d; e += f;
            e ^= f << 10; h += e; f += g;
            f ^= g >> 4;  a += f; g += h;
            g ^= h << 8;  b += g; h += a;
            h ^= a >> 9;  c += h; a += b;
        }
        const uint32_t pairs[4][2] = {{a, b}, {c, d}, {e, f}, {g, h}};
        for (const auto& p : pairs) {
            context.SubKeys[n][0] = p[0];
            context.SubKeys[n][1] = p[1];
            ++n;
        }
    }
    if (!encipher) {
        // Only the keys in use are reversed: with 4 rounds, 0 changes with 3 and 1 with 2.
        // Reversing all 16 would bring in keys that enciphering never used.
        for (int i = 0, j = context.Rounds - 1; i < j; ++i, --j) {
            std::swap(context.SubKeys[i][0], context.SubKeys[j][0]);
            std::swap(context.SubKeys[i][1], context.SubKeys[j][1]);
        }
    }
}

void LbcCryptBlock(const TLbcContext& context, TLbBlock& block) {
    uint32_t r0 = GetWord(&block[0]), r1 = GetWord(&block[4]);
    uint32_t l0 = GetWord(&block[8]), l1 = GetWord(&block[12]);
    for (int r = 0; r < context.Rounds; ++r) {
        uint32_t a = r0, b = context.SubKeys[r][0], c = r1, d = context.SubKeys[r][1];
        Mix(a, b, c, d);
        std::swap(a, c);
        std::swap(b, d);
        Mix(a, b, c, d);
        const uint32_t t0 = l0 ^ a ^ b, t1 = l1 ^ c ^ d;
        l0 = r0;
        l1 = r1;
        r0 = t0;
        r1 = t1;
    }
    // The right half was read from the first 8 bytes, but the left half is written there. This
    // exchange lets the same routine, given the reversed keys, undo the rounds one by one.
    PutWord(&block[0], l0);
    PutWord(&block[4], l1);
    PutWord(&block[8], r0);
    PutWord(&block[12], r1);
}

void LbcCbcStep(const TLbcContext& context, const TLbBlock& chain, TLbBlock& block) {
    if (context.Encipher) {
        LbXorBytes(block.data(), chain.data(), 16);
        LbcCryptBlock(context, block);
    } else {
        LbcCryptBlock(context, block);
        LbXorBytes(block.data(), chain.data(), 16);
    }
}

void LbcCryptStreamCbc(TStream& input, TStream& output, const TLbKey& key, int32_t rounds, bool encipher) {
    const uint32_t words[4] = {TimerWord(), TimerWord(), TimerWord(), TimerWord()};
    LbcCryptStreamCbc(input, output, key, rounds, encipher, words);
}

void LbcCryptStreamCbc(TStream& input, TStream& output, const TLbKey& key, int32_t rounds, bool encipher,
                       const uint32_t startWords[4]) {
    TLbcContext ctx;
    LbcInitKey(key, ctx, rounds, encipher);
    // Counted from the position, not from the stream's start: the caller may
    // have read a header before the enciphered part.
    const int64_t size = input.Remaining();
    int64_t blocks = size / 16;
    TLbBlock chain{}, block{};
    if (encipher) {
        for (int i = 0; i < 4; ++i) PutWord(&chain[4 * i], startWords[i]);
        // The enciphered start block is both written out and used as the first chain value, so the
        // reader takes it from the file as it stands, without deciphering it.
        LbcCryptBlock(ctx, chain);
        output.WriteBuffer(chain.data(), 16);
    } else {
        if (size % 16 != 0 || size < 32) throw ECipherException(kInvalidFormat);
        ReadBlock(input, chain, 16);
        // The start block and the last block are handled outside the loop. An input of 20 bytes
        // enciphers to 48, which is 3 blocks here, leaving 1 for the loop.
        blocks -= 2;
    }
    for (int64_t i = 0; i < blocks; ++i) {
        ReadBlock(input, block, 16);
        // The step works in place, yet deciphering needs the enciphered block as the next chain
        // value, so it is kept beforehand.
        const TLbBlock kept = block;
        LbcCbcStep(ctx, chain, block);
        chain = encipher ? block : kept;
        output.WriteBuffer(block.data(), 16);
    }
    if (encipher) {
        block.fill(0);
        // For 20 bytes, n is 4: bytes 4 to 14 stay zero and byte 15 holds 4. As n is at most 15,
        // the data never reaches the count byte. When n is 0 the block is still written, because
        // the reader expects one.
        const int32_t n = static_cast<int32_t>(size % 16);
        ReadBlock(input, block, n);
        block[15] = static_cast<uint8_t>(n);
        LbcCbcStep(ctx, chain, block);
        output.WriteBuffer(block.data(), 16);
    } else {
        ReadBlock(input, block, 16);
        LbcCbcStep(ctx, chain, block);
        const int32_t n = block[15];
        // The earlier blocks are already in the output when this raises, so a caller must discard
        // what was written.
        if (n > 15) throw ECipherException(kInvalidFormat);  // a damaged file or another key
        output.WriteBuffer(block.data(), n);
    }
}

void LbFillRandomKey(void* buffer, int32_t count) {
    static std::mutex mutex;
    static std::mt19937 engine{std::random_device{}()};
    // The engine is shared by all callers and advances with each byte, so the lock is held for the
    // whole fill.
    std::lock_guard<std::mutex> lock(mutex);
    auto* p = static_cast<uint8_t*>(buffer);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int32_t i = 0; i < count; ++i) p[i] = static_cast<uint8_t>(byte(engine));
}

void LbXorBytes(void* dest, const void* source, int32_t count) {
    auto* d = static_cast<uint8_t*>(dest);
    const auto* s = static_cast<const uint8_t*>(source);
    for (int32_t i = 0; i < count; ++i) d[i] ^= s[i];
}

}  // namespace kv
