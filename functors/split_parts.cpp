/*
 * Implements parse and format for the split functors on top of the subclass hooks
 * splitStringToParts and combinePartsToString, and defines the option readers and
 * split_rules::contextText. parse cuts its single input into lower-cased parts and gives positions
 * to outputs in phases. Index and range outputs come first and may overlap. Next, greedy outputs
 * with a context value search the free parts for a run that spells it, and every placed output
 * with a context value is checked. Last, the remaining outputs take free parts in order, greedy
 * ones by greedyShare. format trims the inputs, drops blank ones and glues the rest with
 * combinePartsToString.
 */
#include <kovra/functors/split_parts.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include <kovra/core/string_utils.h>
#include <kovra/functors/input_text.h>

#include "split_rules.h"

namespace kovra::functors {
namespace {

// Compared against a request's index and range fields to tell whether an option set them.
constexpr int kNotGiven = -999;

// Only the message is filled in.
ParseResult parseFailure(std::string message) {
    ParseResult result;
    result.message = std::move(message);
    return result;
}

// Options apply in order, so a later index or range overrides an earlier one, and unrecognized
// options are ignored. The range reader goes first because the index reader would take "1-3" as 1.
// The context value is the text at the path named like the output, lower-cased.
SplitOutputSpec readRequest(const FunctorOutput& output, const AnyMap& context,
                         std::optional<int> (*index)(const std::string&),
                         std::optional<std::pair<int, int>> (*range)(const std::string&)) {
    SplitOutputSpec request;
    request.name = output.name;
    for (const std::string& option : output.options) {
        if (option == "?") {
            request.optional = true;
        } else if (option == "+") {
            request.greedy = true;
        } else if (const auto bounds = range(option)) {
            request.range_start = bounds->first;
            request.range_end = bounds->second;
        } else if (const auto position = index(option)) {
            request.index = *position;
        }
    }
    if (const std::string* text = split_rules::contextText(context, output.name)) {
        request.context_value = core::toLower(*text);
    }
    return request;
}

// Reads "-?digits" at text[at], returning the position after it, or npos.
std::size_t skipSignedDigits(const std::string& text, std::size_t at) {
    // At most one '-' is taken, so "-12-3" read from 0 returns 3. A '-' with no digits after it
    // returns npos.
    if (at < text.size() && text[at] == '-') ++at;
    const std::size_t digits = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at > digits ? at : std::string::npos;
}

}  // namespace

// Walks the path one dot-separated key at a time; each key before the last must name a nested map.
const std::string* split_rules::contextText(const AnyMap& context, const std::string& path) {
    // Read in place: every output of every call asks.
    if (path.empty()) return nullptr;
    const AnyMap* level = &context;
    std::string key;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = path.find('.', start);
        // A path ending in '.' treats the key before that dot as the last, so "a.b." reads "a"
        // then "b".
        const bool last = dot == std::string::npos || dot + 1 == path.size();
        key.assign(path, start, (dot == std::string::npos ? path.size() : dot) - start);
        const auto entry = level->find(key);
        if (entry == level->end()) return nullptr;
        // The final value must be a string, otherwise the result is null.
        if (last) return std::any_cast<std::string>(&entry->second);
        level = std::any_cast<AnyMap>(&entry->second);
        if (!level) return nullptr;
        start = dot + 1;
    }
}

std::optional<int> AbstractSplitPartsFunctor::parseIndex(const std::string& option) {
    // strtol converts nothing unless blanks and a sign are followed by a
    // digit: most options ("+", "?") are told apart without the call.
    std::size_t at = 0;
    while (at < option.size() && std::isspace(static_cast<unsigned char>(option[at]))) ++at;
    if (at < option.size() && (option[at] == '+' || option[at] == '-')) ++at;
    // Leading blanks and one sign are allowed, as strtol takes them; anything else not followed by
    // a digit is rejected here.
    if (at >= option.size() || option[at] < '0' || option[at] > '9') return std::nullopt;
    const char* start = option.c_str();
    char* stop = nullptr;
    errno = 0;
    const long value = std::strtol(start, &stop, 10);
    // A number outside int gives nullopt. strtol stops at the first non-digit, so "2abc" reads as
    // 2.
    if (stop == start || errno == ERANGE || value < INT_MIN || value > INT_MAX) return std::nullopt;
    return static_cast<int>(value);
}

std::optional<std::pair<int, int>> AbstractSplitPartsFunctor::parseIndexRange(
    const std::string& option) {
    // The whole option is ^(-?\d+)-(-?\d+)$; matched by hand, it costs no
    // pattern engine run per option and call.
    const std::size_t first_end = skipSignedDigits(option, 0);
    // The first number must be followed by a '-' that is not the last character, and the second
    // number must end the option, so "-2--1" reads as the pair -2, -1.
    if (first_end == std::string::npos || first_end >= option.size() || option[first_end] != '-') {
        return std::nullopt;
    }
    const std::size_t second_end = skipSignedDigits(option, first_end + 1);
    if (second_end != option.size()) return std::nullopt;
    // Each half is read again through parseIndex so that a value outside int rejects the range.
    const auto start = parseIndex(option.substr(0, first_end));
    const auto end = parseIndex(option.substr(first_end + 1));
    if (!start || !end) return std::nullopt;
    return std::make_pair(*start, *end);
}

ParseResult AbstractSplitPartsFunctor::parse(const std::vector<InputValue>& inputs,
                                             const std::vector<FunctorOutput>& outputs,
                                             const FunctorContext& context) {
    if (inputs.empty()) return parseFailure("No input value provided");
    if (inputs.size() > 1) return parseFailure("Split functor expects exactly one input value");
    if (outputs.empty()) return parseFailure("No outputs specified");

    const std::string text = inputToString(inputs.front());
    ParseResult result;
    result.message = "Success";
    // An empty input succeeds with no outputs at all, required ones included.
    if (text.empty()) {
        result.success = true;
        return result;
    }
    std::vector<std::string> parts = splitStringToParts(text);
    if (parts.empty()) return parseFailure("No parts found in: " + text);
    // Lower-cased in place, byte by byte as core::toLower does.
    for (std::string& part : parts)
        for (char& c : part) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const int part_count = static_cast<int>(parts.size());
    const int output_count = static_cast<int>(outputs.size());

    std::vector<SplitOutputSpec> requests;
    requests.reserve(outputs.size());
    for (const FunctorOutput& output : outputs) {
        requests.push_back(readRequest(output, context.context, &parseIndex, &parseIndexRange));
    }

    // Each output's parts are the positions first[k] .. last[k]; -1 while it
    // has none. The per-output and per-part tables share one allocation.
    std::vector<int> table(3 * outputs.size() + parts.size(), 0);
    int* const first = table.data();
    int* const last = first + output_count;
    int* const found_by_context = last + output_count;
    int* const taken = found_by_context + output_count;
    // Only first and last start at -1; found_by_context and taken stay 0.
    std::fill(first, found_by_context, -1);
    // A run of parts glued by the subclass; the list keeps its storage.
    std::vector<std::string> run_parts;
    // Glues parts from through to, both inclusive.
    const auto glue = [&](int from, int to) {
        run_parts.assign(parts.begin() + from, parts.begin() + to + 1);
        return combinePartsToString(run_parts);
    };

    // Index and range outputs take their positions first; they may share parts.
    for (int k = 0; k < output_count; ++k) {
        const SplitOutputSpec& request = requests[k];
        int from = 0;
        int to = -1;
        // A range needs both bounds, otherwise the index applies. Negative values count from the
        // end: with 5 parts, index -1 is part 4.
        if (request.range_start == kNotGiven || request.range_end == kNotGiven) {
            if (request.index == kNotGiven) continue;
            from = to = request.index < 0 ? request.index + part_count : request.index;
            // An index past the end sets to below from, so it falls into the invalid case below.
            if (from >= part_count) to = -1;
        } else {
            // The start is clamped to 0 and the end to the last part. With 3 parts, the range -5
            // to 10 becomes 0..2.
            from = std::max(request.range_start < 0 ? request.range_start + part_count : request.range_start, 0);
            to = request.range_end < 0 ? request.range_end + part_count : request.range_end;
            if (to >= part_count) to = part_count - 1;
        }
        // A bad position skips an optional output and fails any other.
        if (from < 0 || from > to) {
            if (!request.optional) return parseFailure("Invalid index range");
            continue;
        }
        first[k] = from;
        last[k] = to;
        for (int p = from; p <= to; ++p) taken[p] = 1;
    }

    std::vector<int> free_parts;
    free_parts.reserve(parts.size());
    for (int p = 0; p < part_count; ++p) {
        if (!taken[p]) free_parts.push_back(p);
    }
    std::vector<int> pending;
    pending.reserve(outputs.size());
    for (int k = 0; k < output_count; ++k) {
        // Only outputs that gave no index or range wait for free parts. An optional output whose
        // index was out of range gets nothing at all.
        if (first[k] == -1 && requests[k].index == kNotGiven && requests[k].range_start == kNotGiven) {
            pending.push_back(k);
        }
    }

    // A greedy output with a context value takes the first run of free parts
    // that spells it.
    for (auto it = pending.begin(); it != pending.end();) {
        const int k = *it;
        bool matched = false;
        // For each start j, runs grow over consecutive entries of free_parts. The first start that
        // works, then the shortest run from it, wins. The matched parts leave the free list, so
        // pending order decides which output claims first.
        if (requests[k].greedy && !requests[k].context_value.empty()) {
            const int free_count = static_cast<int>(free_parts.size());
            for (int j = 0; j < free_count && !matched; ++j) {
                std::vector<std::string> run;
                for (int q = j; q < free_count && !matched; ++q) {
                    run.push_back(parts[free_parts[q]]);
                    // A run of one part is compared as it is, without gluing.
                    const std::string candidate = q == j ? run.front() : combinePartsToString(run);
                    if (core::toLower(candidate) != requests[k].context_value) continue;
                    first[k] = free_parts[j];
                    last[k] = free_parts[q];
                    found_by_context[k] = 1;
                    free_parts.erase(free_parts.begin() + j, free_parts.begin() + q + 1);
                    matched = true;
                }
            }
        }
        // Outputs placed by their context value leave pending, so the final phase does not place
        // them again.
        it = matched ? pending.erase(it) : it + 1;
    }

    // Every output placed so far that has a context value must spell it exactly, index and range
    // outputs included. Outputs placed in the final phase are not checked.
    for (int k = 0; k < output_count; ++k) {
        if (first[k] == -1 || requests[k].context_value.empty()) continue;
        if (core::toLower(glue(first[k], last[k])) != requests[k].context_value) {
            return parseFailure("Context value for '" + requests[k].name + "' doesn't match parts");
        }
    }

    // The rest in order: one part each, greedy ones a share of what is left.
    std::size_t cursor = 0;
    for (std::size_t n = 0; n < pending.size(); ++n) {
        const int k = pending[n];
        const SplitOutputSpec& request = requests[k];
        // When the free parts run out, an optional output goes without, and any other fails the
        // parse.
        if (cursor >= free_parts.size()) {
            if (!request.optional) return parseFailure("Not enough parts for output " + request.name);
            continue;
        }
        std::size_t share = 1;
        if (request.greedy) {
            std::size_t later_greedy = 0;
            for (std::size_t m = n + 1; m < pending.size(); ++m) {
                if (requests[pending[m]].greedy) ++later_greedy;
            }
            // A greedy output's share is limited by the pending outputs after it. A required one
            // with 5 free parts and 2 later outputs takes 3. An optional one with 6 free parts and
            // 3 later outputs, 1 of them greedy, takes (6 - 2) / 2 = 2.
            share = split_rules::greedyShare(request.optional, free_parts.size() - cursor, pending.size() - n - 1,
                                             later_greedy);
        }
        first[k] = free_parts[cursor];
        last[k] = free_parts[cursor + share - 1];
        cursor += share;
    }

    for (int k = 0; k < output_count; ++k) {
        if (first[k] == -1) continue;
        // A greedy result of several parts that no context value pinned down is marked ambiguous.
        const bool ambiguous = last[k] > first[k] && requests[k].greedy && !found_by_context[k];
        // Outputs sharing a name overwrite each other, so the last one wins.
        result.outputs[requests[k].name] = ResolvedValue{glue(first[k], last[k]), ambiguous};
    }
    result.success = true;
    return result;
}

FormatResult AbstractSplitPartsFunctor::format(const std::vector<InputValue>& inputs,
                                               const FunctorContext&) {
    FormatResult result;
    if (inputs.empty()) {
        result.message = "No input values provided";
        return result;
    }
    constexpr const char* kBlank = " \t\r\n";
    std::vector<std::string> texts;
    for (const InputValue& input : inputs) {
        const std::string text = inputToString(input);
        const std::size_t begin = text.find_first_not_of(kBlank);
        if (begin == std::string::npos) continue;
        // Keeps each input without its leading and trailing blanks; inputs that are all blank were
        // skipped above.
        texts.push_back(text.substr(begin, text.find_last_not_of(kBlank) - begin + 1));
    }
    if (texts.empty()) {
        result.message = "Nothing to write";
        return result;
    }
    result.success = true;
    result.message = "Success";
    result.output = combinePartsToString(texts);
    return result;
}

}  // namespace kovra::functors
