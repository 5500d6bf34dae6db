/*
 * Translates between aliases and canonical names using the "lexicon" map among the context
 * variables. Its top-level entries are either categories, which map a canonical name to one alias
 * or a list of them, or direct aliases, which map a name to a canonical string. parse turns an
 * input, case-insensitively, into a canonical name for each output. It looks first in the category
 * named like the output, then in an index built over every category and direct alias. format goes
 * the other way, from a canonical name to an alias. The index is rebuilt on every call from the
 * current context.
 */
#include <kovra/functors/lexicon_functor.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include <kovra/core/string_utils.h>
#include <kovra/functors/input_text.h>

#include "functor_results.h"

namespace kovra::functors {
namespace {

using detail::formatFailure;
using detail::formatSuccess;
using detail::parseFailure;

// Null when the context has no "lexicon" variable or it is not a map.
const AnyMap* lexiconOf(const FunctorContext& context) {
    const auto found = context.variables.find("lexicon");
    return found == context.variables.end() ? nullptr : std::any_cast<AnyMap>(&found->second);
}

// Calls each(alias) for the aliases of a canonical name, in order, until it
// returns true.
template <typename Each>
bool anyAlias(const std::any& value, Each each) {
    // Three alias shapes are accepted: a single string, a vector of strings, and a vector of any
    // in which non-string elements are skipped. Any other value yields false without calling each.
    if (const auto* text = std::any_cast<std::string>(&value)) return each(*text);
    if (const auto* texts = std::any_cast<std::vector<std::string>>(&value))
        return std::any_of(texts->begin(), texts->end(), each);
    if (const auto* mixed = std::any_cast<std::vector<std::any>>(&value)) {
        for (const auto& element : *mixed)
            if (const auto* text = std::any_cast<std::string>(&element))
                if (each(*text)) return true;
    }
    return false;
}

// Stopping at the first alias gives the one format answers with, or nullopt when there is none.
std::optional<std::string> firstAlias(const std::any& value) {
    std::optional<std::string> first;
    anyAlias(value, [&](const std::string& alias) {
        first = alias;
        return true;
    });
    return first;
}

struct IndexEntry {
    std::string canonical;
    std::string alias;  // as format answers it: lower case, or a direct alias as written
};

// Lower-cased alias -> its canonical name; the last one visited wins.
using LexiconIndex = std::map<std::string, IndexEntry>;

// Category aliases are keyed and stored lower-cased. Direct aliases are keyed lower-cased but
// stored as written. When two aliases lower-case to the same key, the entry visited later replaces
// the earlier one.
LexiconIndex buildLexiconIndex(const AnyMap* lexicon) {
    LexiconIndex index;
    if (!lexicon) return index;
    for (const auto& [name, entry] : *lexicon) {
        if (const auto* category = std::any_cast<AnyMap>(&entry)) {
            for (const auto& [canonical, aliases] : *category) {
                // Structured bindings cannot be captured by reference in a C++17 lambda, so
                // canonical is bound through an init-capture. Returning false makes anyAlias visit
                // every alias.
                anyAlias(aliases, [&, &canonical = canonical](const std::string& alias) {
                    std::string key = core::toLower(alias);
                    index[key] = IndexEntry{canonical, key};
                    return false;
                });
            }
        } else if (const auto* canonical = std::any_cast<std::string>(&entry)) {
            index[core::toLower(name)] = IndexEntry{*canonical, name};
        }
    }
    return index;
}

// Null for a missing lexicon, a missing name, or an entry that is a direct alias rather than a
// category.
const AnyMap* categoryOf(const AnyMap* lexicon, const std::string& name) {
    if (!lexicon) return nullptr;
    const auto found = lexicon->find(name);
    return found == lexicon->end() ? nullptr : std::any_cast<AnyMap>(&found->second);
}

}  // namespace

ParseResult LexiconFunctor::parse(const std::vector<InputValue>& inputs,
                                  const std::vector<FunctorOutput>& outputs,
                                  const FunctorContext& context) {
    if (inputs.empty()) return parseFailure("No input value provided");
    if (outputs.empty()) return parseFailure("No output categories provided");
    const std::string value = inputToString(inputs.front());
    // Matching is case-insensitive: both the input and each alias are lower-cased before
    // comparison.
    const std::string key = core::toLower(value);
    const AnyMap* lexicon = lexiconOf(context);
    const LexiconIndex index = buildLexiconIndex(lexicon);

    ParseResult result;
    for (const auto& output : outputs) {
        std::optional<std::string> found;
        // The output's own category is searched first, so its reading of an alias beats one from
        // another category in the index.
        if (const AnyMap* category = categoryOf(lexicon, output.name)) {
            for (const auto& [canonical, aliases] : *category) {
                if (anyAlias(aliases, [&](const std::string& alias) {
                        return core::toLower(alias) == key;
                    })) {
                    // Within the category, the first canonical name, in the map's order, with a
                    // matching alias wins.
                    found = canonical;
                    break;
                }
            }
        }
        if (!found) {
            // Spans every category and the direct aliases.
            if (const auto it = index.find(key); it != index.end()) found = it->second.canonical;
        }
        if (!found) {
            // An output with the "?" option falls back to the input as written. Any other
            // unresolved output fails the whole parse, dropping the outputs already filled.
            const bool optional = std::find(output.options.begin(), output.options.end(), "?") !=
                                  output.options.end();
            if (!optional) return parseFailure("No Lexicon parse value for: " + value);
            found = value;
        }
        result.outputs.insert_or_assign(output.name, ResolvedValue{std::move(*found), false});
    }
    result.success = true;
    result.message = "Success";
    return result;
}

FormatResult LexiconFunctor::format(const std::vector<InputValue>& inputs,
                                    const FunctorContext& context) {
    if (inputs.empty()) return formatFailure("No input value provided");
    std::string category_name;
    std::string value;
    // With two or more inputs the first names the category and the second is the value, and later
    // inputs are ignored. A single input is searched across the whole lexicon.
    if (inputs.size() >= 2) {
        category_name = inputToString(inputs[0]);
        value = inputToString(inputs[1]);
    } else {
        value = inputToString(inputs[0]);
    }
    const std::string key = core::toLower(value);
    const AnyMap* lexicon = lexiconOf(context);

    if (!category_name.empty()) {
        // An existing entry that is a direct alias passes this check, finds no category, and ends
        // in the "No Lexicon format value" failure.
        if (!lexicon || !lexicon->count(category_name))
            return formatFailure("No lexicon category for " + category_name);
        if (const AnyMap* category = categoryOf(lexicon, category_name)) {
            for (const auto& [canonical, aliases] : *category) {
                // Canonical names compare case-insensitively. A matching name with no alias does
                // not end the search, and later names in the category are still tried.
                if (core::toLower(canonical) != key) continue;
                if (auto alias = firstAlias(aliases)) return formatSuccess(std::move(*alias));
            }
        }
        return formatFailure("No Lexicon format value for: " + value);
    }

    // The index is walked in order of its lower-cased alias keys, so the alphabetically first
    // alias wins. For example, canonical "Red" with aliases "Crimson" and "rouge" formats as
    // "crimson".
    for (const auto& [alias_key, entry] : buildLexiconIndex(lexicon)) {
        if (core::toLower(entry.canonical) == key) return formatSuccess(entry.alias);
    }
    return formatFailure("No Lexicon format value for: " + value);
}

}  // namespace kovra::functors
