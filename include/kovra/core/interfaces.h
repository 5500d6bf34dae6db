/*
 * Declares the abstract bases for functors, segmenters, expression parsers and evaluators, which
 * exchange the records of records.h. Each has only pure virtual members and a virtual destructor,
 * so an implementation can be destroyed through its base pointer.
 */
#pragma once

#include <string>
#include <vector>

#include <kovra/core/records.h>

namespace kovra {

class KOVRA_API IFunctor {
public:
    IFunctor() = default;
    virtual ~IFunctor() {}
    // parse fills named values in ParseResult.outputs from the inputs; format goes the other way
    // and writes one string into FormatResult.output.
    virtual ParseResult parse(const std::vector<InputValue>& inputs,
                              const std::vector<FunctorOutput>& outputs,
                              const FunctorContext& context) = 0;
    virtual FormatResult format(const std::vector<InputValue>& inputs,
                                const FunctorContext& context) = 0;
};

class KOVRA_API ISegmenter {
public:
    ISegmenter() = default;
    virtual ~ISegmenter() {}
    virtual std::string pathPattern() const = 0;
    // The segmenter fuzzer requires that a path joined from components this segmenter can write
    // splits back into exactly those components.
    virtual std::vector<std::string> splitPath(const std::string& root_path,
                                               const std::string& path) const = 0;
    virtual std::string joinSegments(const std::string& root_path,
                                     const std::vector<std::string>& segments) const = 0;
    // The fuzzer expects every path built by joinSegments to pass this test against its own root,
    // except a URI root without a scheme of its own.
    virtual bool matchesRoot(const std::string& root_path, const std::string& path) const = 0;
};

class KOVRA_API IExpressionParser {
public:
    IExpressionParser() = default;
    virtual ~IExpressionParser() {}
    virtual KovraExpressionGraph parseExpressions(const std::vector<std::string>& expressions) = 0;
};

class KOVRA_API IExpressionEvaluator {
public:
    IExpressionEvaluator() = default;
    virtual ~IExpressionEvaluator() {}
    virtual ParseResult evaluateGraph(const KovraExpressionGraph& graph,
                                      const FunctorContext& context,
                                      const KovraConfig& config) = 0;
    virtual ParseResult evaluateParseExpression(const KovraExpression& expression,
                                                const std::vector<InputValue>& inputs,
                                                const FunctorContext& context,
                                                const KovraConfig& config) = 0;
    virtual FormatResult evaluateFormatExpression(const KovraExpression& expression,
                                                  const std::vector<InputValue>& inputs,
                                                  const FunctorContext& context,
                                                  const KovraConfig& config) = 0;
};

}  // namespace kovra
