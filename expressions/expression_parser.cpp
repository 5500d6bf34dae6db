// The forms of expression texts: parse expressions (functor and identity),
// format expressions (plain and template), nested calls, and the texts that fit
// no form.

#include <kovra/expressions/expression_parser.h>

#include <algorithm>
#include <regex>
#include <tuple>

#include <kovra/core/logging.h>
#include <kovra/core/registry.h>
#include <kovra/expressions/expression_patterns.h>
#include <kovra/regex/bounded_regex.h>

#include "bounded_patterns.h"

namespace kovra::core {
namespace {

constexpr const char* kLoggerName = "kovra.expression_parser";
// Each warning is one of these prefixes followed by the text or functor name it concerns.
constexpr const char* kInvalidExpression = "Invalid expression format: ";
constexpr const char* kNoFunctorInFormat = "No functor found in write expression: ";
constexpr const char* kUnknownFunctor = "Unknown functor: ";

// Only ASCII letters and '_' can begin a name; a digit cannot, so "$1" is never taken for a call.
bool isNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// FUNCTOR_CALL can only match at a '$' that a name follows; texts without one
// skip the pattern engine.
std::size_t findCallStart(const std::string& text, std::size_t from = 0) {
    std::size_t dollar = text.find('$', from);
    // Passes over any '$' not followed by a name start: in "a$1$x" the '$' at 1 is skipped and 3
    // is returned.
    while (dollar != std::string::npos) {
        if (dollar + 1 < text.size() && isNameStart(text[dollar + 1])) return dollar;
        dollar = text.find('$', dollar + 1);
    }
    return std::string::npos;
}

// Where a FUNCTOR_CALL match starting at the '$' at `start` must end at the
// latest: after the name and the white space, and, when "(" follows, before
// the end of that line, which the argument text cannot cross.
std::size_t callReach(const std::string& text, std::size_t start) {
    // Past the first character a name may also hold digits and '.'.
    const auto is_name_char = [](char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '.'; };
    // The pattern's \s: the classic white space, whatever the C locale.
    const auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    // The scan starts right after the '$' at start.
    std::size_t at = start + 1;
    while (at < text.size() && is_name_char(text[at])) ++at;
    while (at < text.size() && is_space(text[at])) ++at;
    // Without a '(' the reach ends after the name and its spaces: for "$f x" from 0 it is 3. With
    // one, it is the first line break or the end, so for "$f(a)\nb" it is 5.
    if (at == text.size() || text[at] != '(') return at;
    return std::min(text.find_first_of("\n\r", at), text.size());
}

// ARROW_OPERATOR finds a match exactly when the text holds "->".
bool hasArrow(const std::string& text) { return text.find("->") != std::string::npos; }

// Only ' ' is trimmed, not tabs; an all-space text becomes empty because npos + 1 wraps to 0.
std::string trimTrailingSpaces(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// With no non-space character find_first_not_of gives npos, which min clamps to the size, so the
// whole text is erased.
std::string trimLeadingSpaces(std::string text) {
    text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
    return text;
}

// Keeps the text and mode but no functor, inputs or outputs; the warning is the only sign of
// failure, its prefix picked by mode.
KovraExpression unreadableExpression(const std::string& text, ExpressionMode mode) {
    KovraExpression expression;
    expression.raw = text;
    expression.mode = mode;
    expression.warnings.push_back((mode == ExpressionMode::Parse ? kInvalidExpression
                                                                 : kNoFunctorInFormat) +
                                  text);
    return expression;
}

std::string spanText(const std::string& text, const core::RegexSpan& span) {
    // A span whose start is negative yields an empty string rather than a substring.
    if (span.first < 0) return std::string();
    return text.substr(static_cast<std::size_t>(span.first), static_cast<std::size_t>(span.second - span.first));
}

// One of the parser's patterns on a text; a match given up on makes the
// text unreadable (std::regex_error, caught by parseExpressionString), with
// a word in the log.
bool runPattern(const core::BoundedRegex& pattern, const std::string& text, std::vector<core::RegexSpan>& spans,
                bool whole) {
    // whole asks the pattern to cover the entire text; otherwise any match inside it is accepted.
    const core::RegexOutcome outcome = whole ? pattern.match(text, &spans) : pattern.search(text, &spans);
    // Limit outcomes are turned into an exception so the whole text, nested calls included, is
    // abandoned at once; every other non-match just returns false.
    if (outcome == core::RegexOutcome::LimitExceeded || outcome == core::RegexOutcome::TextTooLong) {
        getLogger(kLoggerName)->warn("Expression text of {} characters cannot be read ({})", text.size(),
                                     core::describeRegexOutcome(outcome));
        throw std::regex_error(std::regex_constants::error_complexity);
    }
    return outcome == core::RegexOutcome::Match;
}

struct CallParts {
    std::string name;
    std::string arguments;
};

// The name and argument text when FUNCTOR_CALL matches the whole text.
std::optional<CallParts> matchWholeCall(const std::string& text) {
    // A whole-text call must begin with '$', so other texts are turned away before the pattern
    // runs.
    if (text.empty() || text.front() != '$') return std::nullopt;
    std::vector<core::RegexSpan> match;
    if (!runPattern(expression_patterns::functorCall(), text, match, true)) return std::nullopt;
    // Group 1 is taken as the name and group 2 as the argument text.
    return CallParts{spanText(text, match[1]), spanText(text, match[2])};
}

}  // namespace

ExpressionParser::ExpressionParser(Registry& registry,
                                   const std::map<std::string, std::string>& aliases)
    : registry(registry), aliases(aliases) {}

ExpressionParser::~ExpressionParser() = default;

// Empty texts are skipped; an empty list yields a graph with no expressions in Format mode.
KovraExpressionGraph ExpressionParser::parseExpressions(const std::vector<std::string>& expressions) {
    getLogger(kLoggerName)->debug("Processing {} expression strings", expressions.size());
    KovraExpressionGraph graph;
    for (const std::string& text : expressions) {
        if (text.empty()) continue;
        // The index passed is where this text's first expression will land in graph.expressions,
        // and nested placeholders are numbered from it.
        auto parsed = parseExpressionString(text, static_cast<int>(graph.expressions.size()));
        for (auto& expression : parsed) graph.expressions.push_back(std::move(expression));
    }
    // The graph is Format only when every expression is; a single Parse expression makes it Parse.
    graph.mode = ExpressionMode::Format;
    for (const auto& expression : graph.expressions) {
        if (expression.mode != ExpressionMode::Format) graph.mode = ExpressionMode::Parse;
    }
    // Wiring is built once, over all expressions of all texts together.
    GraphConnections wiring = buildGraphConnections(graph.expressions, graph.mode);
    graph.inputs = std::move(wiring.inputs);
    graph.outputs = std::move(wiring.outputs);
    graph.connections = std::move(wiring.connections);
    return graph;
}

std::vector<KovraExpression> ExpressionParser::parseExpressionString(const std::string& text,
                                                                     int first_index) {
    // Any "->" anywhere makes the text a parse expression, even one inside an argument such as
    // "$f(a->b)".
    const ExpressionMode mode = hasArrow(text) ? ExpressionMode::Parse : ExpressionMode::Format;
    // Nested expressions are pushed before the main one; if a pattern gives up, the text's partial
    // expressions are dropped for a single unreadable one.
    try {
        std::vector<KovraExpression> expressions;
        auto main = parseMainExpression(text, mode, expressions, first_index);
        if (main) expressions.push_back(std::move(*main));
        return expressions;
    } catch (const std::regex_error&) {
        // Too long for the pattern engine: the text cannot be read.
        return {unreadableExpression(text, mode)};
    }
}

std::optional<KovraExpression> ExpressionParser::parseMainExpression(
    const std::string& text, ExpressionMode mode, std::vector<KovraExpression>& nested,
    int first_index) {
    // Parse texts split into left and right at the arrow; format texts keep only the call in left,
    // with prefix and suffix around it.
    std::string left = text;
    std::string right;
    std::string prefix;
    std::string suffix;
    if (mode == ExpressionMode::Parse) {
        std::vector<core::RegexSpan> arrow;
        if (!runPattern(expression_patterns::arrowOperator(), text, arrow, false)) {
            return unreadableExpression(text, mode);
        }
        // For "$f(x) -> y" the first arrow gives left "$f(x)" and right "y", with spaces trimmed
        // next to the arrow.
        left = trimTrailingSpaces(text.substr(0, static_cast<std::size_t>(arrow[0].first)));
        right = trimLeadingSpaces(text.substr(static_cast<std::size_t>(arrow[0].second)));
    } else {
        std::vector<core::RegexSpan> call;
        // The cheap '$' check spares the pattern engine texts that cannot hold a call.
        if (findCallStart(text) == std::string::npos ||
            !runPattern(expression_patterns::functorCall(), text, call, false)) {
            return unreadableExpression(text, mode);
        }
        // With the call matched as "$f(x)" in "A $f(x) B", prefix is "A " and suffix is " B".
        prefix = text.substr(0, static_cast<std::size_t>(call[0].first));
        suffix = text.substr(static_cast<std::size_t>(call[0].second));
        left = spanText(text, call[0]);
    }

    KovraExpression expression;
    expression.mode = mode;
    if (const auto call = matchWholeCall(left)) {
        // Nested calls in the arguments are swapped for placeholders before the arguments are
        // split into inputs.
        auto [arguments, calls] = extractNestedFunctors(call->arguments, first_index);
        for (const std::string& call_text : calls) {
            // A nested text that is not a whole call is dropped, leaving only its placeholder.
            if (auto inner = parseNestedFunctor(call_text, mode)) nested.push_back(std::move(*inner));
        }
        expression.functor_info = resolveFunctorInfo(call->name);
        // An unknown functor only adds a warning; the expression is still returned with its
        // inputs.
        if (!expression.functor_info) expression.warnings.push_back(kUnknownFunctor + call->name);
        expression.inputs = parseInputs(arguments);
        if (mode == ExpressionMode::Parse && !right.empty()) {
            std::tie(expression.outputs, expression.functor_outputs) = parseOutputs(right);
        }
        // Variables named in the surrounding text become dynamic inputs after the call's own
        // arguments; the merged set removes duplicates and orders them by name, and "_output" is
        // left out because it stands for the call's result.
        if (mode == ExpressionMode::Format && (!prefix.empty() || !suffix.empty())) {
            std::set<std::string> names = extractVariableNames(prefix);
            names.merge(extractVariableNames(suffix));
            for (const std::string& name : names) {
                if (name == "_output") continue;
                ExpressionInput input;
                input.raw = "{" + name + "}";
                input.value = input.raw;
                input.is_dynamic = true;
                expression.inputs.push_back(std::move(input));
            }
            // For prefix "A ", suffix " B" and call "$f(x)" raw is "TEMPLATE:A {_output}
            // B|FUNCTOR:$f(x)"; functor_name stays unset here.
            expression.raw = "TEMPLATE:" + prefix + "{_output}" + suffix + "|FUNCTOR:" + left;
        } else {
            expression.raw = text;
            expression.functor_name = call->name;
        }
        return expression;
    }

    // Without a whole call, a format text is unreadable, as is a parse text with nothing after the
    // arrow.
    if (mode == ExpressionMode::Format || right.empty()) return unreadableExpression(text, mode);
    expression.raw = text;
    // The identity form passes the left side's inputs straight to the outputs named on the right.
    expression.functor_name = "__identity__";
    expression.inputs = parseInputs(left);
    std::tie(expression.outputs, expression.functor_outputs) = parseOutputs(right);
    return expression;
}

std::pair<std::string, std::vector<std::string>> ExpressionParser::extractNestedFunctors(
    const std::string& arguments, int first_index) {
    std::pair<std::string, std::vector<std::string>> result;
    // No arguments means no calls and an empty argument text.
    if (arguments.empty()) return result;
    struct Found {
        std::size_t position;
        std::size_t length;
    };
    std::vector<Found> found;
    std::size_t from = findCallStart(arguments);
    while (from != std::string::npos) {
        // The match starts at this '$' and ends within its reach.
        const std::string rest = arguments.substr(from, callReach(arguments, from) - from);
        std::vector<core::RegexSpan> match;
        // The first failed search ends the scan; any later calls stay in the text as written.
        if (!runPattern(expression_patterns::functorCall(), rest, match, false)) break;
        const std::size_t position = from + static_cast<std::size_t>(match[0].first);
        const std::size_t length = static_cast<std::size_t>(match[0].second - match[0].first);
        found.push_back({position, length});
        result.second.push_back(spanText(rest, match[0]));
        // Scanning resumes after the whole match, so a call within a matched call's arguments is
        // not taken separately.
        from = findCallStart(arguments, position + length);
    }
    // Each call gives way to its placeholder where it stood.
    std::size_t copied = 0;
    // For "a, $g(b), c" with first_index 3 and the match "$g(b)", the result is "a,
    // {__nested_3__}, c".
    for (std::size_t k = 0; k < found.size(); ++k) {
        result.first.append(arguments, copied, found[k].position - copied);
        result.first += "{__nested_" + std::to_string(first_index + static_cast<int>(k)) + "__}";
        copied = found[k].position + found[k].length;
    }
    result.first.append(arguments, copied, std::string::npos);
    return result;
}

std::optional<KovraExpression> ExpressionParser::parseNestedFunctor(const std::string& call,
                                                                    ExpressionMode mode) {
    const auto parts = matchWholeCall(call);
    if (!parts) return std::nullopt;
    KovraExpression expression;
    expression.raw = call;
    expression.mode = mode;
    expression.functor_info = resolveFunctorInfo(parts->name);
    if (!expression.functor_info) expression.warnings.push_back(kUnknownFunctor + parts->name);
    expression.inputs = parseInputs(parts->arguments);
    if (mode == ExpressionMode::Parse) {
        // The output name carries the nested call's input count: a call with two inputs yields
        // "__temp_2__".
        const std::string output = "__temp_" + std::to_string(expression.inputs.size()) + "__";
        expression.outputs.push_back(output);
        expression.functor_outputs.push_back(FunctorOutput{output, {}});
    }
    return expression;
}

std::optional<KovraFunctorInfo> ExpressionParser::resolveFunctorInfo(const std::string& name) {
    // An alias is followed one step only; a name with no alias is looked up as written.
    const auto alias = aliases.find(name);
    return registry.getFunctorInfo(alias != aliases.end() ? alias->second : name);
}

}  // namespace kovra::core
