// Admission of a read or a write into the link: one of each at a time.
#pragma once

#include <atomic>
#include <cstdint>

namespace dalvex {

// One read or write inside the link. Admitted by swapping 0 for 1 in the side's count (`reading_`
// or `writing_` of the link), before it looks at `closing_`, so that CloseLink either finds it and
// waits for it to leave, or is seen by it. The side has one buffer and one wake: a visit that finds
// another inside is refused, and since a refused one never touches the count, a refusal happens
// only while another visit really is inside.
class Admission {
public:
    explicit Admission(std::atomic<std::int32_t>& count) : count_(count), admitted_(Enter(count)) {}
    ~Admission() {
        if (admitted_) count_.store(0);
    }
    Admission(const Admission&) = delete;
    Admission& operator=(const Admission&) = delete;
    bool admitted() const { return admitted_; }

private:
    static bool Enter(std::atomic<std::int32_t>& count) {
        std::int32_t outside = 0;
        return count.compare_exchange_strong(outside, 1);
    }

    std::atomic<std::int32_t>& count_;
    const bool admitted_;
};

}  // namespace dalvex
