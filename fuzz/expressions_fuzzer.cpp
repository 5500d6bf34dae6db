// The expression parser and evaluator on any text, with the built-in functors.
// Every line of the input is one expression; text after the first NUL byte is
// the component being parsed ("value"). The glob functors list only a small
// directory made at start-up: the parent handed to them is fixed, and their
// patterns match names inside it, never paths.
//
// A reference filled into a text is searched again by every key that sorts
// after it, so a text holding references multiplies with each chained
// reference of the expressions that fill it: outputs grow exponentially with
// the lines and polynomially with the component. That growth is the filling
// rule itself, not a fault of the engine, so inputs holding more than
// kMaxReferences braces in all (lines and component) are parsed but not run.
//
// The graph is run twice with one evaluator and registry: the second run,
// with every functor cache warm, must give what the first gave.
#include <algorithm>
#include <any>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include <kovra/kovra.h>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxLines = 8;
constexpr std::size_t kMaxReferences = 12;

struct Fixture {
    fs::path directory;
    kovra::KovraConfig config;
    kovra::AnyMap variables;

    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "kovra-fuzz-expressions-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        directory = pattern;
        for (const char* name : {"sh010_v001.exr", "sh010_v002.exr", "sh010_v010.exr", ".sh010_v002.approved",
                                 "notes.txt", "README"})
            std::ofstream(directory / name) << "x";
        fs::create_directory(directory / "comp");

        kovra::AnyMap lexicon;
        lexicon["task"] = kovra::AnyMap{{"compositing", std::vector<std::string>{"comp", "cmp"}},
                                        {"animation", std::vector<std::string>{"anim"}}};
        lexicon["lgt"] = std::string("lighting");
        config.global_variables["project"] = kovra::AnyMap{{"code", std::string("DEMO")}};
        config.global_variables["lexicon"] = lexicon;
        config.functor_variables["kovra.impl.functors.glob_tag.GlobTagFunctor"] =
            kovra::AnyMap{{"tag_config", kovra::AnyMap{{"separator", std::string("_")}}}};
        variables["shot"] = std::string("sh010");
        variables["version"] = 3;
        variables["scale"] = 2.5;
        variables["final"] = true;
        variables["names"] = std::vector<std::string>{"a", "b"};
    }
    ~Fixture() {
        std::error_code ignored;
        fs::remove_all(directory, ignored);
    }
};

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size() && lines.size() < kMaxLines) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

template <class T>
bool sameList(const std::vector<T>& a, const std::vector<T>& b);

bool sameAny(const std::any& a, const std::any& b) {
    if (a.type() != b.type()) return false;
    if (!a.has_value()) return true;
    if (const auto* x = std::any_cast<bool>(&a)) return *x == std::any_cast<bool>(b);
    if (const auto* x = std::any_cast<int>(&a)) return *x == std::any_cast<int>(b);
    if (const auto* x = std::any_cast<double>(&a)) {
        const double y = std::any_cast<double>(b);
        return *x == y || (*x != *x && y != y);
    }
    if (const auto* x = std::any_cast<std::string>(&a)) return *x == std::any_cast<const std::string&>(b);
    if (const auto* x = std::any_cast<std::vector<std::string>>(&a))
        return *x == std::any_cast<const std::vector<std::string>&>(b);
    if (const auto* x = std::any_cast<std::vector<std::any>>(&a))
        return sameList(*x, std::any_cast<const std::vector<std::any>&>(b));
    if (const auto* x = std::any_cast<kovra::AnyMap>(&a)) {
        const auto& y = std::any_cast<const kovra::AnyMap&>(b);
        return x->size() == y.size() &&
               std::equal(x->begin(), x->end(), y.begin(), [](const auto& l, const auto& r) {
                   return l.first == r.first && sameAny(l.second, r.second);
               });
    }
    if (const auto* x = std::any_cast<kovra::PlaceholderValue>(&a))
        return x->value() == std::any_cast<const kovra::PlaceholderValue&>(b).value();
    return true;  // no other type comes out of the built-in functors
}

template <class T>
bool sameList(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameAny);
}

bool sameResult(const kovra::ParseResult& a, const kovra::ParseResult& b) {
    return a.success == b.success && a.message == b.message && a.outputs.size() == b.outputs.size() &&
           std::equal(a.outputs.begin(), a.outputs.end(), b.outputs.begin(), [](const auto& l, const auto& r) {
               return l.first == r.first && l.second.is_ambiguous == r.second.is_ambiguous &&
                      sameAny(l.second.value, r.second.value);
           });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Fixture fixture;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    const std::string text = input.substr(0, nul);
    const std::string value = nul == std::string::npos ? "heroRobot_sh010_v002" : input.substr(nul + 1);

    // A registry of its own per input: functor caches start empty every time.
    kovra::core::Registry registry("fuzz");
    kovra::core::ExpressionParser parser(registry, {{"up", "uppercase"}, {"G", "glob"}, {"tag", "glob_tag"}});
    const kovra::KovraExpressionGraph graph = parser.parseExpressions(splitLines(text));
    if (static_cast<std::size_t>(std::count(input.begin(), input.end(), '{')) > kMaxReferences) return 0;

    kovra::FunctorContext context;
    context.context["value"] = value;
    context.context["group[0]"] = value;
    context.context["group[1]"] = value.substr(0, value.size() / 2);
    context.parent = fixture.directory.string();
    context.segment = "fuzz";
    context.variables = fixture.variables;
    kovra::core::ExpressionEvaluator evaluator(registry);
    const kovra::ParseResult first = evaluator.evaluateGraph(graph, context, fixture.config);
    const kovra::ParseResult again = evaluator.evaluateGraph(graph, context, fixture.config);
    if (!sameResult(first, again)) {
        std::cerr << "a second run gives another result: " << first.message << " / " << again.message << "\n";
        std::abort();
    }
    return 0;
}
