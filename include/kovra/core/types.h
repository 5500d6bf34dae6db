#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include <json/value.h>

namespace kovra {

class IFunctor;
class ISegmenter;

// The string-keyed dynamic dictionary of contexts, variables, rules and filters.
using AnyMap = std::map<std::string, std::any>;

// One functor input; default-constructed it holds the empty string.
using InputValue = std::variant<std::string, int, double, bool>;

using FunctorFactory = std::function<std::shared_ptr<IFunctor>()>;
using SegmenterFactory = std::function<std::shared_ptr<ISegmenter>()>;

// A component count, or a pair of slice bounds.
using SegmentLimit = std::variant<int, std::pair<int, int>>;

// A schema's "templates" object: template name to (key to JSON value).
using TemplateTable = std::map<std::string, std::map<std::string, Json::Value>>;

}  // namespace kovra
