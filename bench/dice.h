#pragma once

#include <cstddef>
#include <cstdint>

namespace kovra_bench {

// A small fixed-seed generator, so that every run resolves the same paths.
class Dice {
public:
    std::size_t roll(std::size_t sides) {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::size_t>(state_ >> 33) % sides;
    }
    template <class List>
    const auto& pick(const List& list) {
        return list[roll(list.size())];
    }

private:
    std::uint64_t state_ = 0x6b6f767261ULL;
};

}  // namespace kovra_bench
