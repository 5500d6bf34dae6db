#pragma once

// The bit of each endpoint name in a tree's endpoint masks. A relink that
// meets names new to the tree lays them over the table of the tree before,
// so that it copies only the names relinks added; once those grow many they
// are folded into one table again.

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kovra::resolvers {

class EndpointBits {
public:
    using Table = std::unordered_map<std::string, std::size_t>;

    EndpointBits() = default;
    explicit EndpointBits(Table names);

    // The bit of `name`, or null when the tree has no such endpoint.
    const std::size_t* find(const std::string& name) const {
        if (!added_.empty())
            if (const auto found = added_.find(name); found != added_.end()) return &found->second;
        if (!base_) return nullptr;
        const auto found = base_->find(name);
        return found == base_->end() ? nullptr : &found->second;
    }
    std::size_t size() const { return size_; }

    // These bits and `names`, each name not held yet taking the next bit in
    // the order given.
    EndpointBits with(const std::vector<std::string>& names) const;

    template <class Visit>
    void forEach(Visit&& visit) const {
        if (base_)
            for (const auto& [name, bit] : *base_) visit(name, bit);
        for (const auto& [name, bit] : added_) visit(name, bit);
    }

private:
    std::shared_ptr<const Table> base_;
    Table added_;
    std::size_t size_ = 0;
};

}  // namespace kovra::resolvers
