/*
 * Registers the library's built-in functors and segmenters with a Registry. Two static tables list
 * each built-in's module, name, aliases (functors only) and a function that yields its factory.
 * registerBuiltins walks the functor table, then the segmenter table, and registers each row under
 * the uid module + "." + name. Every built-in is recorded with Language::Other and the "kovra"
 * package. Each factory builds a new instance with make_shared on every call.
 */
#include <kovra/functors/builtins.h>

#include <kovra/core/registry.h>
#include <kovra/functors/case_conversion.h>
#include <kovra/functors/case_split.h>
#include <kovra/functors/glob_functor.h>
#include <kovra/functors/glob_tag_functor.h>
#include <kovra/functors/lexicon_functor.h>
#include <kovra/segmenters/filesystem_segmenter.h>
#include <kovra/segmenters/query_params_segmenter.h>
#include <kovra/segmenters/uri_segmenter.h>

namespace kovra::core {
namespace {

// Recorded as the package of every built-in, so all of them can be told apart from other
// registrations by this value.
constexpr const char* kPackage = "kovra";

template <typename Functor>
std::shared_ptr<IFunctor> builtinFunctorFactory() {
    return std::make_shared<Functor>();
}

template <typename Segmenter>
std::shared_ptr<ISegmenter> builtinSegmenterFactory() {
    return std::make_shared<Segmenter>();
}

// Fills a fresh info record per call. The aliases are taken by value and moved in, so the caller's
// copy from the const table is the only one made.
void registerBuiltinFunctor(Registry& registry, const std::string& uid, const std::string& name,
                            const std::string& module, std::vector<std::string> aliases,
                            FunctorFactory&& factory) {
    KovraFunctorInfo info;
    info.uid = uid;
    info.name = name;
    info.module = module;
    info.language = Language::Other;
    info.package = kPackage;
    info.aliases = std::move(aliases);
    registry.registerFunctor(info, std::move(factory));
}

void registerBuiltinSegmenter(Registry& registry, const std::string& uid, const std::string& name,
                              const std::string& module, SegmenterFactory&& factory) {
    ExternalResource info;
    info.uid = uid;
    info.name = name;
    info.module = module;
    info.language = Language::Other;
    info.package = kPackage;
    registry.registerSegmenter(info, std::move(factory));
}

// One row of the functor table. factory is called once per registration and returns the
// FunctorFactory that the registry keeps.
struct BuiltinFunctor {
    const char* module;
    const char* name;
    std::vector<std::string> aliases;
    FunctorFactory (*factory)();
};

struct BuiltinSegmenter {
    const char* module;
    const char* name;
    SegmenterFactory (*factory)();
};

// Returns a plain function pointer to builtinFunctorFactory<T>, so each FunctorFactory here
// carries no state and makes a new T on each call.
template <typename T>
FunctorFactory functorFactory() {
    return &builtinFunctorFactory<T>;
}
template <typename T>
SegmenterFactory segmenterFactory() {
    return &builtinSegmenterFactory<T>;
}

// The built-ins in registration order; the uid is the module, '.', the name.
// The tables are never destroyed: a thread may make a registry while the
// program exits.
const std::vector<BuiltinFunctor>& builtinFunctors() {
    // The table is reached through a reference to a heap vector that is never freed. The
    // function-local static is initialised once, even when several threads call this at the same
    // time.
    static const std::vector<BuiltinFunctor>& table = *new std::vector<BuiltinFunctor>{
        {"kovra.impl.functors.case_conversion", "ConvertLowerCaseFunctor",
         {"lower_case", "lowercase", "lower"}, &functorFactory<functors::ConvertLowerCaseFunctor>},
        {"kovra.impl.functors.case_conversion", "ConvertUpperCaseFunctor",
         {"upper_case", "uppercase"}, &functorFactory<functors::ConvertUpperCaseFunctor>},
        {"kovra.impl.functors.case_conversion", "ConvertTitleCaseFunctor",
         {"title_case", "titlecase", "title"}, &functorFactory<functors::ConvertTitleCaseFunctor>},
        {"kovra.impl.functors.case_split", "SplitCamelCaseFunctor", {"camelcase", "CC"},
         &functorFactory<functors::SplitCamelCaseFunctor>},
        {"kovra.impl.functors.case_split", "SplitSnakeCaseFunctor", {"snakecase", "SC"},
         &functorFactory<functors::SplitSnakeCaseFunctor>},
        {"kovra.impl.functors.glob", "GlobFunctor", {"glob"}, &functorFactory<functors::GlobFunctor>},
        {"kovra.impl.functors.glob_tag", "GlobTagFunctor", {"glob_tag"},
         &functorFactory<functors::GlobTagFunctor>},
        {"kovra.impl.functors.lexicon", "LexiconFunctor", {"lexicon", "L"},
         &functorFactory<functors::LexiconFunctor>},
    };
    return table;
}

const std::vector<BuiltinSegmenter>& builtinSegmenters() {
    static const std::vector<BuiltinSegmenter>& table = *new std::vector<BuiltinSegmenter>{
        {"kovra.impl.segmenters", "FilesystemSegmenter",
         &segmenterFactory<segmenters::FilesystemSegmenter>},
        {"kovra.impl.segmenters.uri", "URISegmenter", &segmenterFactory<segmenters::URISegmenter>},
        {"kovra.impl.segmenters.uri", "QueryParamsSegmenter",
         &segmenterFactory<segmenters::QueryParamsSegmenter>},
    };
    return table;
}

}  // namespace

// The uid joins module and name with a dot: the glob row gives
// "kovra.impl.functors.glob.GlobFunctor". All functors are registered before any segmenter, each
// in table order.
void registerBuiltins(Registry& registry) {
    for (const auto& row : builtinFunctors()) {
        registerBuiltinFunctor(registry, std::string(row.module) + "." + row.name, row.name,
                               row.module, row.aliases, row.factory());
    }
    for (const auto& row : builtinSegmenters()) {
        registerBuiltinSegmenter(registry, std::string(row.module) + "." + row.name, row.name,
                                 row.module, row.factory());
    }
}

}  // namespace kovra::core
