/*
 * Provides test doubles for IFunctor whose parse and format behaviour comes from lambdas, plus
 * helpers to build results and to register instances in a core::Registry. LambdaFunctor counts
 * each call and records the latest context and inputs before it hands off to its lambda. The make*
 * factories build echo, upper and split behaviours out of joinedInputs, parsedAs and formattedAs.
 * registerFunctor gives the registry a factory that returns the same shared instance, so a test
 * can inspect that instance after a parse. TestRegistry does all of its registration while it is
 * being constructed.
 */
#pragma once

// Small functors for the expression tests, registered under the names that
// the examples call (upper, split, echo, ...), which are no built-in names.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <kovra/kovra.h>

namespace kovra::testing {

using ParseFn = std::function<ParseResult(const std::vector<InputValue>&,
                                          const std::vector<FunctorOutput>&, const FunctorContext&)>;
using FormatFn = std::function<FormatResult(const std::vector<InputValue>&, const FunctorContext&)>;

// Every field is public so that tests can read the counters and the recorded call directly.
class LambdaFunctor : public IFunctor {
public:
    LambdaFunctor(ParseFn parse, FormatFn format)
        : on_parse(std::move(parse)), on_format(std::move(format)) {}
    // The counter and the last_* fields are updated before on_parse runs, so they change even when
    // the lambda throws. Each call overwrites the record, so after a parse followed by a format
    // only the format call is kept.
    ParseResult parse(const std::vector<InputValue>& inputs, const std::vector<FunctorOutput>& outputs,
                      const FunctorContext& context) override {
        ++parse_calls;
        last_context = context;
        last_inputs = inputs;
        // on_parse must hold a callable, because an empty std::function throws
        // std::bad_function_call when it is invoked.
        return on_parse(inputs, outputs, context);
    }
    FormatResult format(const std::vector<InputValue>& inputs, const FunctorContext& context) override {
        ++format_calls;
        last_context = context;
        last_inputs = inputs;
        return on_format(inputs, context);
    }

    ParseFn on_parse;
    FormatFn on_format;
    int parse_calls = 0;
    int format_calls = 0;
    FunctorContext last_context;
    std::vector<InputValue> last_inputs;
};

// For example, inputs a, b and c give "a|b|c". A single input gets no separator, and no inputs
// give "".
inline std::string joinedInputs(const std::vector<InputValue>& inputs) {
    std::string text;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (i) text += "|";
        text += functors::inputToString(inputs[i]);
    }
    return text;
}

// Pairs outputs with values by position and stops at the shorter list. For example, outputs first
// and rest with values a, b and c give first=a and rest=b, and c is dropped. If an output name
// repeats, the later value wins.
inline ParseResult parsedAs(const std::vector<FunctorOutput>& outputs,
                            const std::vector<std::string>& values) {
    ParseResult result;
    result.success = true;
    for (std::size_t i = 0; i < outputs.size() && i < values.size(); ++i) {
        result.outputs[outputs[i].name] = ResolvedValue{values[i], false};
    }
    return result;
}

inline FormatResult formattedAs(std::string text) {
    FormatResult result;
    result.success = true;
    result.output = std::move(text);
    return result;
}

// Registers functor under uid "test." + name with a factory handing out that
// one instance.
inline std::shared_ptr<LambdaFunctor> registerFunctor(core::Registry& registry, const std::string& name,
                                                      std::shared_ptr<LambdaFunctor> functor) {
    KovraFunctorInfo info;
    info.uid = "test." + name;
    info.name = name;
    info.module = "test";
    // The lambda captures the shared_ptr by value, so the registry's factory keeps the instance
    // alive and returns that one object on every call. Counters therefore add up across every use
    // of the name.
    registry.registerFunctor(info, [functor] { return std::static_pointer_cast<IFunctor>(functor); });
    return functor;
}

// echo: every output and the format result are the inputs joined with '|'.
inline std::shared_ptr<LambdaFunctor> makeEcho() {
    return std::make_shared<LambdaFunctor>(
        [](const std::vector<InputValue>& inputs, const std::vector<FunctorOutput>& outputs,
           const FunctorContext&) {
            // Every output receives the same joined text.
            return parsedAs(outputs, std::vector<std::string>(outputs.size(), joinedInputs(inputs)));
        },
        [](const std::vector<InputValue>& inputs, const FunctorContext&) {
            return formattedAs(joinedInputs(inputs));
        });
}

// upper: the first input in upper case, for every output.
inline std::shared_ptr<LambdaFunctor> makeUpper() {
    return std::make_shared<LambdaFunctor>(
        [](const std::vector<InputValue>& inputs, const std::vector<FunctorOutput>& outputs,
           const FunctorContext&) {
            // Guards against empty inputs so that inputs[0] is never read out of range.
            const std::string text = inputs.empty() ? "" : functors::inputToString(inputs[0]);
            return parsedAs(outputs, std::vector<std::string>(outputs.size(), core::toUpper(text)));
        },
        [](const std::vector<InputValue>& inputs, const FunctorContext&) {
            return formattedAs(inputs.empty() ? "" : core::toUpper(functors::inputToString(inputs[0])));
        });
}

// split: the first input cut at '_', one piece per output.
inline std::shared_ptr<LambdaFunctor> makeSplit() {
    return std::make_shared<LambdaFunctor>(
        [](const std::vector<InputValue>& inputs, const std::vector<FunctorOutput>& outputs,
           const FunctorContext&) {
            const std::string text = inputs.empty() ? "" : functors::inputToString(inputs[0]);
            // Extra pieces beyond the number of outputs are dropped by parsedAs, and outputs
            // beyond the number of pieces get no entry.
            return parsedAs(outputs, core::splitString(text, '_'));
        },
        [](const std::vector<InputValue>& inputs, const FunctorContext&) {
            // Format ignores the cut and joins the inputs, just as echo does.
            return formattedAs(joinedInputs(inputs));
        });
}

// A registry with the test functors echo, upper and split, plus f, g, a, b, c,
// now and nested-call helpers, all echoing.
struct TestRegistry {
    // registry is declared first, so it is constructed before the initializers of echo, upper and
    // split register into it. Members initialize in declaration order.
    core::Registry registry{"expression-tests"};
    std::shared_ptr<LambdaFunctor> echo = registerFunctor(registry, "echo", makeEcho());
    std::shared_ptr<LambdaFunctor> upper = registerFunctor(registry, "upper", makeUpper());
    std::shared_ptr<LambdaFunctor> split = registerFunctor(registry, "split", makeSplit());
    TestRegistry() {
        // Each name gets its own echo instance, and no handle is kept, so these instances are
        // reachable only through the registry.
        for (const char* name : {"f", "g", "h", "a", "b", "c", "d", "now"}) {
            registerFunctor(registry, name, makeEcho());
        }
    }
};

}  // namespace kovra::testing
