/*
 * Defines the value records passed between the core, its functors, segmenters and expression
 * engine: functor descriptions, expressions and their graphs, parse and format results, a call's
 * context and the configuration. Members start at fixed defaults. Only KovraConfig carries
 * resolver bookkeeping through a RecordState, and a copied configuration starts without it.
 */
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <kovra/core/enums.h>
#include <kovra/core/record_state.h>
#include <kovra/core/types.h>

namespace kovra {

// Marks a context value that stands for an explicit placeholder when a path is
// generated from a context.
class PlaceholderValue {
public:
    // Not explicit, so a std::string converts to a PlaceholderValue wherever one is expected.
    PlaceholderValue(std::string value) : value_(std::move(value)) {}
    const std::string& value() const { return value_; }

private:
    std::string value_;
};

struct ExternalResource {
    std::string uid;
    std::string name;
    std::string module;
    Language language = Language::Other;
    std::string package;
};

struct KovraFunctorInfo : public ExternalResource {
    std::vector<std::string> aliases;
};

struct FunctorOutput {
    std::string name;
    std::vector<std::string> options;
};

struct ExpressionInput {
    std::string raw;
    InputValue value;
    bool is_dynamic = false;
};

struct KovraExpression {
    std::string raw;
    std::string functor_name;
    std::vector<ExpressionInput> inputs;
    std::vector<std::string> outputs;
    std::optional<KovraFunctorInfo> functor_info;
    std::vector<FunctorOutput> functor_outputs;
    ExpressionMode mode = ExpressionMode::Parse;
    std::vector<std::string> warnings;
};

// Expressions are addressed by their index in expressions. Because connections is keyed by
// (producer, output), each output slot is recorded as feeding at most one consumer input.
struct KovraExpressionGraph {
    std::vector<KovraExpression> expressions;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    // (producer index, output index) -> (consumer index, input index)
    std::map<std::pair<int, int>, std::pair<int, int>> connections;
    ExpressionMode mode = ExpressionMode::Parse;
};

struct ResolvedValue {
    std::any value;
    bool is_ambiguous = false;
};

struct ParseResult {
    bool success = false;
    std::string message;
    std::map<std::string, ResolvedValue> outputs;
};

struct FormatResult {
    bool success = false;
    std::string message;
    std::string output;
    std::vector<std::string> matches;
};

struct FunctorContext {
    AnyMap context;
    std::string parent;
    std::string segment;
    AnyMap variables;
};

struct KovraConfig {
    AnyMap global_variables;
    AnyMap functor_variables;
    AnyMap placeholder_variables;
    bool case_sensitive = false;
    // Which compiled snapshots read the configuration (record_state.h).
    detail::RecordState resolver_state;
};

}  // namespace kovra
