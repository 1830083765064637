// libFuzzer target: the bytes a control peer sends on the link, cut into
// reads of varying size as the socket delivers them, through the frame
// reader and the client's bounded inbox. Every frame read must encode back
// to itself, and the inbox must never hold more than its cap.
// Input: one byte that sets the read sizes, then the peer's bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/dde/ddeframe.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

bool Same(const kv::dde::TFrame& a, const kv::dde::TFrame& b) {
    return a.type == b.type && a.conv == b.conv && a.txn == b.txn && a.arg == b.arg && a.str == b.str;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kv::dde;
    if (size == 0) return 0;
    const size_t step = size_t(data[0] % 64) + 1;
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    // a small cap, so that coalescing and refusal both happen on short inputs
    constexpr size_t kCap = 16384, kCoalesce = 4096;
    TFrameReader reader;
    TFrameInbox inbox(kCap, kCoalesce);
    size_t at = 0, popped = 0;
    while (at < bytes.size()) {
        const size_t n = std::min(step + (at % 7), bytes.size() - at);
        reader.Feed(bytes.substr(at, n));
        at += n;
        TFrame f;
        while (reader.Next(f)) {
            // what the reader took must be exactly what an encoder writes
            TFrameReader again;
            again.Feed(EncodeFrame(f));
            TFrame g;
            Check(again.Next(g) && Same(f, g) && again.Buffered() == 0);
            if (f.type != TFrameType::Reply) inbox.Push(f);
            Check(inbox.Bytes() <= kCap);
            // the link delivers now and then, as the event loop would
            if (++popped % 3 == 0 && inbox.Pop(g)) Check(g.type != TFrameType::Reply);
        }
        if (reader.Failed()) {
            TFrame f2;
            reader.Feed(EncodeFrame(TFrame{TFrameType::HotLink, 1, 0, 0, {"A", "1"}}));
            Check(!reader.Next(f2));  // a failed reader stays failed
            break;
        }
    }
    TFrame f;
    size_t left = inbox.Count();
    while (inbox.Pop(f)) --left;
    Check(left == 0 && inbox.Bytes() == 0 && inbox.Empty());
    return 0;
}
