/*
 * Turns frames into bytes and back, and keeps a byte-bounded queue of frames. Raw bytes enter the
 * reader through Feed and leave through Next, whose offset moves past a frame only once the whole
 * of it has been checked. The queue pairs an arrival-ordered list with a map of iterators to the
 * newest hot link of each item, so list, map and byte count must change together.
 */
#include "platform/dde/ddeframe.h"

#include <cstring>

namespace kv::dde {

namespace {

void PutU32(std::string& out, uint32_t v) {
    char b[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char((v >> 24) & 0xff)};
    out.append(b, 4);
}

uint32_t GetU32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}

bool KnownType(uint8_t t) { return (t >= 1 && t <= 8) || (t >= 20 && t <= 23); }

// type, conv, txn, arg, string count
constexpr size_t kHeader = 1 + 4 + 4 + 4 + 1;
// EncodeFrame leaves out strings past the fourth, while the reader fails on a frame that announces
// more.
constexpr size_t kMaxStrings = 4;

}  // namespace

const std::string& TFrame::S(size_t i) const {
    static const std::string empty;
    return i < str.size() ? str[i] : empty;
}

std::string EncodeFrame(const TFrame& f) {
    std::string payload;
    payload.push_back(char(f.type));
    PutU32(payload, f.conv);
    PutU32(payload, f.txn);
    PutU32(payload, uint32_t(f.arg));
    const size_t n = f.str.size() < kMaxStrings ? f.str.size() : kMaxStrings;
    payload.push_back(char(n));
    for (size_t i = 0; i < n; ++i) {
        PutU32(payload, uint32_t(f.str[i].size()));
        payload += f.str[i];
    }
    std::string out;
    out.reserve(payload.size() + 4);
    PutU32(out, uint32_t(payload.size()));
    out += payload;
    return out;
}

void TFrameReader::Feed(std::string_view bytes) {
    if (failed_) return;
    // Consumed bytes are cut off only when nothing is left or more than 64 KiB of them have piled
    // up, so a run of small frames does not shift the buffer each time.
    if (pos_ > 0 && pos_ == buf_.size()) {
        buf_.clear();
        pos_ = 0;
    } else if (pos_ > 65536) {
        buf_.erase(0, pos_);
        pos_ = 0;
    }
    buf_.append(bytes);
}

bool TFrameReader::Next(TFrame& f) {
    if (failed_) return false;
    const size_t avail = buf_.size() - pos_;
    if (avail < 4) return false;
    const char* p = buf_.data() + pos_;
    const uint32_t len = GetU32(p);
    // The header takes 14 bytes, so a shorter payload would have no string count at q[13]. Testing
    // before the wait for the full payload makes an oversized length fail at once instead of being
    // collected.
    if (len > kMaxFrame || len < kHeader) {
        failed_ = true;
        return false;
    }
    if (avail - 4 < len) return false;
    const char* q = p + 4;
    const char* end = q + len;
    const uint8_t type = uint8_t(q[0]);
    const uint8_t n = uint8_t(q[13]);
    if (!KnownType(type) || n > kMaxStrings) {
        failed_ = true;
        return false;
    }
    f.type = TFrameType(type);
    f.conv = GetU32(q + 1);
    f.txn = GetU32(q + 5);
    f.arg = int32_t(GetU32(q + 9));
    f.str.clear();
    q += kHeader;
    for (uint8_t i = 0; i < n; ++i) {
        if (end - q < 4) {
            failed_ = true;
            return false;
        }
        const uint32_t sl = GetU32(q);
        q += 4;
        // Compared with what remains rather than by adding sl to q, which could run past the
        // buffer: with 3 bytes left, a length of 4 fails and 3 passes.
        if (uint32_t(end - q) < sl) {
            failed_ = true;
            return false;
        }
        f.str.emplace_back(q, sl);
        q += sl;
    }
    if (q != end) {
        failed_ = true;
        return false;
    }
    pos_ += 4 + len;
    return true;
}

size_t FrameCost(const TFrame& f) {
    size_t n = sizeof(TFrame) + 64;  // the list node and the map entry of a hot link
    for (const std::string& s : f.str) n += sizeof(std::string) + s.size();
    return n;
}

bool TFrameInbox::Push(TFrame f) {
    const size_t cost = FrameCost(f);
    const bool hot = f.type == TFrameType::HotLink;
    TKey key;
    if (hot) {
        key = TKey{f.conv, f.S(0)};
        auto older = latest_.find(key);
        // Below the threshold both hot links stay queued and the map moves on to the newer one.
        // Above it the older one goes first, so its bytes are free before the cap is tested.
        if (older != latest_.end() && bytes_ + cost > coalesce_) {
            bytes_ -= FrameCost(*older->second);
            frames_.erase(older->second);
            latest_.erase(older);
        }
    }
    if (bytes_ + cost > max_) return false;
    frames_.push_back(std::move(f));
    if (hot) latest_[std::move(key)] = std::prev(frames_.end());
    bytes_ += cost;
    if (bytes_ > peak_) peak_ = bytes_;
    return true;
}

void TFrameInbox::Take(std::list<TFrame>::iterator it, TFrame& f) {
    if (it->type == TFrameType::HotLink) {
        auto latest = latest_.find(TKey{it->conv, it->S(0)});
        // An older hot link of the same item may leave the list while the map already points to a
        // newer one; that entry must stay.
        if (latest != latest_.end() && latest->second == it) latest_.erase(latest);
    }
    // The cost depends on the string sizes, so it is subtracted before the move empties them.
    bytes_ -= FrameCost(*it);
    f = std::move(*it);
    frames_.erase(it);
}

bool TFrameInbox::Pop(TFrame& f) {
    if (frames_.empty()) return false;
    Take(frames_.begin(), f);
    return true;
}

bool TFrameInbox::PopFirst(TFrameType type, TFrame& f) {
    for (auto it = frames_.begin(); it != frames_.end(); ++it)
        if (it->type == type) {
            Take(it, f);
            return true;
        }
    return false;
}

void TFrameInbox::Clear() {
    frames_.clear();
    latest_.clear();
    bytes_ = 0;
}

}  // namespace kv::dde
