// The wire format of the control link: length-prefixed frames of one
// transaction or notice each, their encoding and an incremental reader that
// refuses oversized or malformed frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv::dde {

// Largest payload a frame may carry; a peer announcing more is cut off.
constexpr uint32_t kMaxFrame = 1u << 20;
// Most a client holds of frames that wait for delivery; a peer that sends
// more while an answer is awaited floods the link.
constexpr size_t kMaxHeldBytes = size_t(8) << 20;

enum class TFrameType : uint8_t {
    // client -> server
    Open = 1,      // strings: exe name, service, topic
    Request = 2,   // string: item
    Poke = 3,      // strings: item, value
    Execute = 4,   // string: command
    Advise = 5,    // string: item; arg 1 = the client acknowledges each hot link
    Unadvise = 6,  // string: item
    End = 7,       // ends the conversation
    HotAck = 8,    // string: item; the client took the last hot link
    // server -> client
    Reply = 20,          // arg 1 = success; string: value or reason; conv: new handle for Open
    HotLink = 21,        // strings: item, value
    Disconnecting = 22,  // strings: service, topic; the conversation ends
    Error = 23,          // arg: error number; string: text
};

struct TFrame {
    TFrameType type = TFrameType::Reply;
    uint32_t conv = 0;
    uint32_t txn = 0;
    int32_t arg = 0;
    std::vector<std::string> str;

    const std::string& S(size_t i) const;  // empty when missing
};

// The frame with its 4-byte length in front.
std::string EncodeFrame(const TFrame& frame);

// Collects bytes and cuts them into frames. After a bad frame (too large,
// unknown type, strings that overrun) the reader stays failed.
class TFrameReader {
public:
    void Feed(std::string_view bytes);
    // Takes the next whole frame; false when none is complete or after a failure.
    bool Next(TFrame& frame);
    bool Failed() const { return failed_; }
    size_t Buffered() const { return buf_.size() - pos_; }

private:
    std::string buf_;
    size_t pos_ = 0;
    bool failed_ = false;
};

// What a held frame costs in memory: its bytes and the bookkeeping around them.
size_t FrameCost(const TFrame& frame);

// Frames that wait for delivery, in arrival order, bounded in bytes. Once
// more than coalesceBytes are held, a hot link of an item drops the older
// hot link of the same item still waiting (only the newest value of an item
// matters to whoever reads it later); what still does not fit is refused.
class TFrameInbox {
public:
    explicit TFrameInbox(size_t maxBytes = kMaxHeldBytes, size_t coalesceBytes = kMaxFrame)
        : max_(maxBytes), coalesce_(coalesceBytes) {}
    // False when the frame would take the frames held past the cap; it is not kept.
    bool Push(TFrame frame);
    bool Pop(TFrame& frame);
    // Takes the first frame of the type held, leaving the others in their order.
    bool PopFirst(TFrameType type, TFrame& frame);
    bool Empty() const { return frames_.empty(); }
    size_t Count() const { return frames_.size(); }
    size_t Bytes() const { return bytes_; }
    size_t Peak() const { return peak_; }
    void Clear();

private:
    using TKey = std::pair<uint32_t, std::string>;
    void Take(std::list<TFrame>::iterator it, TFrame& frame);
    std::list<TFrame> frames_;
    std::map<TKey, std::list<TFrame>::iterator> latest_;  // the newest hot link of each item
    size_t bytes_ = 0, peak_ = 0;
    size_t max_, coalesce_;
};

}  // namespace kv::dde
