#pragma once

// Reading single context values on the writing side: dotted look-ups that do
// not copy what they find, and the text a value is written as.

#include <any>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kovra/core/types.h>

namespace kovra::resolvers {

// The first eight bytes of a name (zeros past its end), as one word: names
// of one length and one head word differ only past their eighth byte. Read
// in at most two loads that may overlap, without a call.
inline std::uint64_t nameHead(const char* name, std::size_t size) {
    if (size >= 8) {
        std::uint64_t head;
        std::memcpy(&head, name, 8);
        return head;
    }
    if (size >= 4) {
        std::uint32_t low;
        std::uint32_t high;
        std::memcpy(&low, name, 4);
        std::memcpy(&high, name + size - 4, 4);
        return std::uint64_t{low} | std::uint64_t{high} << (8 * (size - 4));
    }
    if (size == 0) return 0;
    const auto byte = [name](std::size_t n) { return std::uint64_t{static_cast<unsigned char>(name[n])}; };
    return byte(0) | byte(size / 2) << (8 * (size / 2)) | byte(size - 1) << (8 * (size - 1));
}

// A dotted context key split into its parts, as findContextValue splits it.
struct CompiledKey {
    bool empty = false;  // the empty key, which names an empty value
    // No part is empty and no '.' begins or ends the key: the parts are
    // exactly the texts between its dots.
    bool plain = false;
    std::vector<std::string> parts;
    // How many parts, and the size and nameHead of each of the first two,
    // kept with the key: a look-up in a context's index reads the parts
    // themselves only past their eighth byte.
    std::size_t count = 0;
    std::size_t sizes[2] = {0, 0};
    std::uint64_t heads[2] = {0, 0};
};

CompiledKey compileKey(std::string_view key_path);

// The value at a compiled key, as findContextValue finds it.
const std::any* findContextValue(const AnyMap& context, const CompiledKey& key);

// The value at a dotted key path ("a.b.c"), found as getNestedValue finds it,
// or null when a part is missing or an intermediate value is not a map. An
// empty key path names an empty value.
const std::any* findContextValue(const AnyMap& context, std::string_view key_path);

// The text a context value is written as: a placeholder's text, a text, an
// integer (zero-padded to the width of a style "<width>d", after its sign,
// which counts in the width), a real in default stream form, or
// "true"/"false"; nothing for a null pointer or any other type. A width that
// does not read as a number throws std::invalid_argument or std::out_of_range,
// which callers count as a missing value; the width is capped at
// kMaxPaddingWidth. `non_finite`, when given, is set when the value
// is a real that is not finite (see isNonFiniteNumber), as the cast that
// finds the type tells at no further cost.
std::optional<std::string> contextValueToString(const std::any* value, std::string_view style,
                                                bool* non_finite = nullptr);

// contextValueToString's text appended to `out`, without a text of its own;
// false (with `out` as it may have grown) where that gives none. Throws
// where that throws.
bool appendContextValue(std::string& out, const std::any* value, std::string_view style,
                        bool* non_finite = nullptr);

inline constexpr int kMaxPaddingWidth = 255;

// Whether the value is a real number that is not finite (NaN or an
// infinity): its text ("nan", "inf") reads back as no number, so no path
// component is written from it.
bool isNonFiniteNumber(const std::any* value);

// Whether a placeholder value is anywhere in the map: in nested maps and in
// lists of values too.
bool holdsPlaceholder(const AnyMap& map);

// The entries of a context's top level, and of each map there, in flat
// lists, for a write that looks up many keys in one context it does not
// change: a list is searched by comparing lengths and bytes, without a walk
// of the map's nodes. A map's list is made when a key first goes through it.
// A map of more than kListed entries is searched as a map: a look-up in a
// list takes time in proportion to its length.
class ContextIndex {
public:
    // The context, which must outlive the look-ups and stay unchanged while
    // they last.
    void reset(const AnyMap& context);
    // findContextValue in the context.
    const std::any* find(const CompiledKey& key);

private:
    struct Entry {
        const char* name;
        std::size_t size;
        std::uint64_t head;  // nameHead of the name
        const std::any* value;
        // Of an entry of the top level: whether its value is a map, once a
        // key went through it, and where the list of the map's entries lies.
        enum class Shape : unsigned char { Unknown, Map, LargeMap, Other } shape = Shape::Unknown;
        std::uint32_t first = 0;
        std::uint32_t count = 0;
    };
    const Entry* findIn(std::size_t first, std::size_t count, const CompiledKey& key, std::size_t part) const;
    // Written in place, field by field: an entry made first and copied in
    // would be read back right after its narrow stores, which then stall.
    void list(const std::string& name, const std::any& value) {
        Entry& entry = entries_.emplace_back();
        entry.name = name.data();
        entry.size = name.size();
        entry.head = nameHead(name.data(), name.size());
        entry.value = &value;
    }
    // The entries of the map of the top-level entry at `at`, listed once.
    [[gnu::noinline]] const Entry* listEntries(std::size_t at);
    // The value of `key` from the value of its first `from` parts, found in the maps themselves.
    [[gnu::noinline]] static const std::any* findBelow(const std::any* value, const CompiledKey& key,
                                                       std::size_t from);

    static constexpr std::size_t kListed = 32;

    const AnyMap* context_ = nullptr;
    std::vector<Entry> entries_;
    std::size_t top_ = 0;
    bool listed_ = false;  // whether the top level is listed
};

// A context as formatting reads it: a map (through an index, when the
// caller keeps one for it), or, while a segment is formatted for an option
// branch, that map with its "option" entry reading as the branch key. Every
// key is looked up as in a copy of the map with the entry set, which is made
// only for functors, which are given a map.
class ContextView {
public:
    explicit ContextView(const AnyMap& map, ContextIndex* index = nullptr) : map_(&map), index_(index) {}
    // `option` holds the text of the "option" entry.
    ContextView(const AnyMap& map, ContextIndex* index, const std::any& option)
        : map_(&map), index_(index), option_(&option) {}

    // findContextValue on the map as it reads.
    const std::any* find(std::string_view key_path) const;
    const std::any* find(const CompiledKey& key) const {
        if (option_ && !key.empty && key.parts.front() == kOption) return key.parts.size() == 1 ? option_ : nullptr;
        return index_ ? index_->find(key) : findContextValue(*map_, key);
    }
    // holdsPlaceholder on the map as it reads.
    bool holdsPlaceholder() const;
    // The map as it reads.
    AnyMap copy() const;

private:
    static constexpr std::string_view kOption = "option";

    const AnyMap* map_;
    ContextIndex* index_;
    const std::any* option_ = nullptr;
};

}  // namespace kovra::resolvers
