// Every core busy while it lives: threads that spin, so that a test runs as
// the station does on a loaded machine (a load of about twice the cores, the
// station's event loop and the control's timers late).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace kv::test {

class TBusyLoad {
public:
    // Twice as many spinning threads as the machine has cores.
    static int TwiceTheCores() { return 2 * std::max(1, int(std::thread::hardware_concurrency())); }

    explicit TBusyLoad(int threads = TwiceTheCores()) {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] {
                uint64_t x = 88172645463325252ull;
                while (!stop_.load(std::memory_order_relaxed)) {
                    // xorshift: work the optimiser cannot drop
                    x ^= x << 13;
                    x ^= x >> 7;
                    x ^= x << 17;
                    sink_.store(x, std::memory_order_relaxed);
                }
            });
    }
    ~TBusyLoad() {
        stop_ = true;
        for (std::thread& t : threads_) t.join();
    }
    TBusyLoad(const TBusyLoad&) = delete;
    TBusyLoad& operator=(const TBusyLoad&) = delete;
    int Threads() const { return int(threads_.size()); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> sink_{0};
    std::vector<std::thread> threads_;
};

}  // namespace kv::test
