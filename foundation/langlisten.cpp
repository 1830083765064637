/*
 * Keeps one process-wide list of numbered listeners and calls them in turn from a copy of it, so
 * the list may change while they run.
 */
#include "foundation/langlisten.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "foundation/speech.h"

namespace kv {

namespace {

struct TLanguageListeners {
    std::vector<std::pair<int, TLanguageListener>> list;
    // Counts up and is not lowered on removal, so a stale handle does not match a later listener.
    int next = 0;
    bool telling = false;
};

TLanguageListeners& LanguageListeners() {
    static TLanguageListeners l;
    return l;
}

}  // namespace

void TellLanguageListeners(const std::string& language) {
    TLanguageListeners& l = LanguageListeners();
    // A call made from inside a listener ends here, which stops endless recursion.
    if (l.telling) return;
    l.telling = true;
    // The destructor clears the flag even when a listener throws; otherwise later changes would be
    // ignored.
    struct Reset {
        bool& b;
        ~Reset() { b = false; }
    } reset{l.telling};
    // a listener may remove itself or others: only those still registered are told
    const auto copy = l.list;
    for (const auto& [handle, f] : copy) {
        const bool live = std::any_of(l.list.begin(), l.list.end(), [h = handle](const auto& e) { return e.first == h; });
        if (live && f) f(language);
    }
}

int AddLanguageListener(TLanguageListener listener) {
    TLanguageListeners& l = LanguageListeners();
    l.list.emplace_back(++l.next, Spoken(std::move(listener)));
    return l.next;
}

void RemoveLanguageListener(int handle) {
    auto& list = LanguageListeners().list;
    list.erase(std::remove_if(list.begin(), list.end(), [handle](const auto& e) { return e.first == handle; }),
               list.end());
}

}  // namespace kv
