#include "context_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>
#include <vector>

#include <kovra/core/records.h>

namespace kovra::resolvers {

CompiledKey compileKey(std::string_view key_path) {
    CompiledKey key;
    if (key_path.empty()) {
        key.empty = true;
        return key;
    }
    key.plain = key_path.front() != '.' && key_path.back() != '.' && key_path.find("..") == std::string_view::npos;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = key_path.find('.', start);
        // A trailing '.' adds no empty last part.
        const bool last = dot == std::string_view::npos || dot + 1 == key_path.size();
        const std::string& part = key.parts.emplace_back(
            key_path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (key.parts.size() <= 2) {
            key.sizes[key.parts.size() - 1] = part.size();
            key.heads[key.parts.size() - 1] = nameHead(part.data(), part.size());
        }
        if (last) {
            key.count = key.parts.size();
            return key;
        }
        start = dot + 1;
    }
}

namespace {

// The entry of `key`, as find() gives it. A context's maps mostly hold a few
// keys: walking them in order and comparing first bytes costs less than the
// full comparisons of a tree search. The map's order is that of the bytes as
// unsigned values, so the walk ends at the first name that begins above the
// key's first byte.
AnyMap::const_iterator findEntry(const AnyMap& map, const std::string& key) {
    constexpr std::size_t kWalkedSize = 8;
    if (key.empty() || map.size() > kWalkedSize) return map.find(key);
    const auto first = static_cast<unsigned char>(key.front());
    for (auto entry = map.begin(); entry != map.end(); ++entry) {
        const std::string& name = entry->first;
        if (name.empty()) continue;
        const auto other = static_cast<unsigned char>(name.front());
        if (other > first) break;
        if (other == first && name.size() == key.size() &&
            std::char_traits<char>::compare(name.data(), key.data(), key.size()) == 0)
            return entry;
    }
    return map.end();
}

}  // namespace

const std::any* findContextValue(const AnyMap& context, const CompiledKey& key) {
    static const std::any& kNoValue = *new std::any;  // never destroyed, for calls during exit
    if (key.empty) return &kNoValue;
    const AnyMap* current = &context;
    for (std::size_t n = 0;; ++n) {
        const auto found = findEntry(*current, key.parts[n]);
        if (found == current->end()) return nullptr;
        if (n + 1 == key.parts.size()) return &found->second;
        current = std::any_cast<AnyMap>(&found->second);
        if (!current) return nullptr;
    }
}

const std::any* findContextValue(const AnyMap& context, std::string_view key_path) {
    static const std::any& kNoValue = *new std::any;  // never destroyed, for calls during exit
    if (key_path.empty()) return &kNoValue;
    const AnyMap* current = &context;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = key_path.find('.', start);
        // As splitString reads the path: a trailing '.' adds no empty last part.
        const bool last = dot == std::string_view::npos || dot + 1 == key_path.size();
        const auto found = current->find(std::string(key_path.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start)));
        if (found == current->end()) return nullptr;
        if (last) return &found->second;
        current = std::any_cast<AnyMap>(&found->second);
        if (!current) return nullptr;
        start = dot + 1;
    }
}

namespace {

bool holdsPlaceholderValue(const std::any& value) {
    // Texts and maps, which most values are, are told apart first: asking
    // for a type the value does not hold compares type names.
    if (std::any_cast<std::string>(&value)) return false;
    if (const auto* map = std::any_cast<AnyMap>(&value)) return holdsPlaceholder(*map);
    if (std::any_cast<int>(&value)) return false;
    if (std::any_cast<PlaceholderValue>(&value)) return true;
    if (const auto* list = std::any_cast<std::vector<std::any>>(&value))
        return std::any_of(list->begin(), list->end(), holdsPlaceholderValue);
    return false;
}

}  // namespace

bool holdsPlaceholder(const AnyMap& map) {
    return std::any_of(map.begin(), map.end(),
                       [](const auto& entry) { return holdsPlaceholderValue(entry.second); });
}

bool isNonFiniteNumber(const std::any* value) {
    const auto* real = value ? std::any_cast<double>(value) : nullptr;
    return real && !std::isfinite(*real);
}

std::optional<std::string> contextValueToString(const std::any* value, std::string_view style,
                                                bool* non_finite) {
    std::string text;
    if (!appendContextValue(text, value, style, non_finite)) return std::nullopt;
    return text;
}

namespace {

// The width of a "<width>d" style, read as stoi reads it: no number (or one out
// of range) throws. Widths of a few digits alone, the common ones, are read
// here.
int paddingWidth(std::string_view width) {
    constexpr std::size_t kReadHere = 9;  // digits that always fit an int
    if (!width.empty() && width.size() <= kReadHere &&
        std::all_of(width.begin(), width.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        int value = 0;
        for (const char c : width) value = value * 10 + (c - '0');
        return value;
    }
    return std::stoi(std::string(width));
}

}  // namespace

bool appendContextValue(std::string& out, const std::any* value, std::string_view style, bool* non_finite) {
    if (!value) return false;
    // The commonest types first (a value holds one type: the order decides nothing).
    if (const auto* text = std::any_cast<std::string>(value)) {
        out += *text;
        return true;
    }
    if (const auto* number = std::any_cast<int>(value)) {
        char digits[16];
        const std::size_t length =
            static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, *number).ptr - digits);
        if (style.size() >= 2 && style.back() == 'd') {
            const int width = std::min(paddingWidth(style.substr(0, style.size() - 1)), kMaxPaddingWidth);
            if (width > static_cast<int>(length)) {
                // The sign comes first and counts in the width, as printf's %0Nd
                // writes it: "-005" reads back as a number, "00-5" does not.
                const std::size_t sign = *number < 0 ? 1 : 0;
                out.append(digits, sign);
                out.append(static_cast<std::size_t>(width) - length, '0');
                out.append(digits + sign, length - sign);
                return true;
            }
        }
        out.append(digits, length);
        return true;
    }
    if (const auto* placeholder = std::any_cast<PlaceholderValue>(value)) {
        out += placeholder->value();
        return true;
    }
    if (const auto* real = std::any_cast<double>(value)) {
        if (non_finite && !std::isfinite(*real)) *non_finite = true;
        std::ostringstream stream;
        stream.imbue(std::locale::classic());
        stream << *real;
        out += stream.str();
        return true;
    }
    if (const auto* flag = std::any_cast<bool>(value)) {
        out += *flag ? "true" : "false";
        return true;
    }
    return false;
}

namespace {

constexpr std::string_view kOption = "option";

// The "option" entry of a view, as a dotted look-up reads its first part:
// `rest` tells whether the key goes on below it.
bool namesOption(std::string_view key_path, bool& rest) {
    const std::size_t dot = key_path.find('.');
    if (key_path.substr(0, dot) != kOption) return false;
    // As splitString reads the path: a trailing '.' adds no empty last part.
    rest = dot != std::string_view::npos && dot + 1 != key_path.size();
    return true;
}

}  // namespace

const std::any* ContextView::find(std::string_view key_path) const {
    bool rest = false;
    // The option is a text: nothing lies below it.
    if (option_ && namesOption(key_path, rest)) return rest ? nullptr : option_;
    return findContextValue(*map_, key_path);
}

void ContextIndex::reset(const AnyMap& context) {
    context_ = &context;
    entries_.clear();
    listed_ = context.size() <= kListed;
    if (listed_)
        for (const auto& [name, value] : context) list(name, value);
    top_ = entries_.size();
}

const ContextIndex::Entry* ContextIndex::findIn(std::size_t first, std::size_t count, const CompiledKey& key,
                                                std::size_t part) const {
    const Entry* entry = entries_.data() + first;
    const std::size_t size = key.sizes[part];
    const std::uint64_t head = key.heads[part];
    // Names differ mostly in length or in their first eight bytes: the
    // part's own bytes are read only past those.
    for (const Entry* end = entry + count; entry != end; ++entry)
        if (entry->size == size && entry->head == head &&
            (size <= 8 || std::memcmp(entry->name + 8, key.parts[part].data() + 8, size - 8) == 0))
            return entry;
    return nullptr;
}

const std::any* ContextIndex::find(const CompiledKey& key) {
    static const std::any& kNoValue = *new std::any;  // never destroyed, for calls during exit
    if (key.empty) return &kNoValue;
    if (!listed_) return findContextValue(*context_, key);
    const Entry* top = findIn(0, top_, key, 0);
    if (!top) return nullptr;
    if (key.count == 1) return top->value;
    if (top->shape == Entry::Shape::Unknown) top = listEntries(static_cast<std::size_t>(top - entries_.data()));
    if (top->shape == Entry::Shape::LargeMap) return findBelow(top->value, key, 1);
    if (top->shape != Entry::Shape::Map) return nullptr;
    const Entry* second = findIn(top->first, top->count, key, 1);
    if (!second) return nullptr;
    return key.count == 2 ? second->value : findBelow(second->value, key, 2);
}

const ContextIndex::Entry* ContextIndex::listEntries(std::size_t at) {
    // The first key through it lists the map's entries.
    const auto* map = std::any_cast<AnyMap>(entries_[at].value);
    entries_[at].shape = !map ? Entry::Shape::Other : map->size() > kListed ? Entry::Shape::LargeMap : Entry::Shape::Map;
    if (entries_[at].shape == Entry::Shape::Map) {
        const std::size_t first = entries_.size();
        for (const auto& [name, value] : *map) list(name, value);
        entries_[at].first = static_cast<std::uint32_t>(first);
        entries_[at].count = static_cast<std::uint32_t>(entries_.size() - first);
    }
    return &entries_[at];
}

const std::any* ContextIndex::findBelow(const std::any* value, const CompiledKey& key, std::size_t from) {
    // Below the lists, the maps themselves.
    for (std::size_t n = from; n < key.parts.size(); ++n) {
        const auto* map = std::any_cast<AnyMap>(value);
        if (!map) return nullptr;
        const auto found = map->find(key.parts[n]);
        if (found == map->end()) return nullptr;
        value = &found->second;
    }
    return value;
}

bool ContextView::holdsPlaceholder() const {
    if (!option_) return resolvers::holdsPlaceholder(*map_);
    // The option is a text; the entry it stands for is not read.
    return std::any_of(map_->begin(), map_->end(), [](const auto& entry) {
        return entry.first != kOption && holdsPlaceholderValue(entry.second);
    });
}

AnyMap ContextView::copy() const {
    AnyMap map = *map_;
    if (option_) map[std::string(kOption)] = *option_;
    return map;
}

}  // namespace kovra::resolvers
