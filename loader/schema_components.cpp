// The functors and segmenters a schema file declares: registered as metadata
// with empty factories, so that code registered elsewhere (a built-in, a
// functor written in Python) keeps or later supplies the factory.

#include <optional>

#include <kovra/core/logging.h>
#include <kovra/loader/file_schema_loader.h>

namespace kovra::core {
namespace {

// Only a missing key yields the fallback; a member that is present, of whatever type, goes through
// asString.
std::string textOr(const Json::Value& object, const char* key, const std::string& fallback) {
    return object.isMember(key) ? object[key].asString() : fallback;
}

Language languageOf(const Json::Value& declaration) {
    // The match is exact and case-sensitive: "Python", a non-string value or a missing member all
    // give Other.
    if (!declaration.isMember("language") || !declaration["language"].isString()) return Language::Other;
    const std::string language = declaration["language"].asString();
    if (language == "python") return Language::Python;
    if (language == "javascript") return Language::JavaScript;
    return Language::Other;
}

// Fills uid, name, module and package of the object form; an empty uid
// becomes module + "." + name.
template <typename Resource>
void readResource(const Json::Value& declaration, Resource& resource) {
    // An explicit empty "uid" counts as missing too, so name "Shot" with module "acme.paths" gives
    // the uid "acme.paths.Shot"; with neither member the uid is just ".".
    resource.uid = textOr(declaration, "uid", "");
    resource.name = textOr(declaration, "name", "");
    resource.module = textOr(declaration, "module", "");
    resource.package = textOr(declaration, "package", "kovra");
    if (resource.uid.empty()) resource.uid = resource.module + "." + resource.name;
}

KovraFunctorInfo functorDeclaration(const Json::Value& declaration) {
    KovraFunctorInfo info;
    readResource(declaration, info);
    info.language = languageOf(declaration);
    // A non-array "aliases" is ignored; each element is read through asString.
    if (declaration.isMember("aliases") && declaration["aliases"].isArray())
        for (const auto& alias : declaration["aliases"]) info.aliases.push_back(alias.asString());
    return info;
}

// "acme.paths.ShotSegmenter" or an object; a text without '.' declares nothing.
std::optional<ExternalResource> segmenterDeclaration(const Json::Value& declaration) {
    ExternalResource info;
    if (declaration.isString()) {
        const std::string uid = declaration.asString();
        const auto dot = uid.rfind('.');
        if (dot == std::string::npos) return std::nullopt;
        info.uid = uid;
        // For "acme.paths.ShotSegmenter" the split at the last '.' gives name "ShotSegmenter",
        // module "acme.paths" and package "acme"; a module without '.' is its own package.
        info.name = uid.substr(dot + 1);
        info.module = uid.substr(0, dot);
        info.package = info.module.substr(0, info.module.find('.'));
        return info;
    }
    // A number, array or null declares no segmenter.
    if (!declaration.isObject()) return std::nullopt;
    readResource(declaration, info);
    return info;
}

}  // namespace

void FileSchemaLoader::registerComponents(const Json::Value& doc) {
    auto logger = getLogger("kovra.schema_loader");
    if (doc.isMember("functors") && doc["functors"].isArray()) {
        for (const auto& declaration : doc["functors"]) {
            // Functors take only the object form, while segmenters below also take a dotted
            // string.
            if (!declaration.isObject()) continue;
            const KovraFunctorInfo info = functorDeclaration(declaration);
            registry.registerFunctor(info, FunctorFactory());
            logger->debug("Registered functor: {} ({})", info.uid, info.name);
        }
    }
    if (doc.isMember("segmenters") && doc["segmenters"].isArray()) {
        for (const auto& declaration : doc["segmenters"]) {
            const auto info = segmenterDeclaration(declaration);
            if (!info) continue;
            registry.registerSegmenter(*info, SegmenterFactory());
            logger->debug("Registered segmenter: {} ({})", info->uid, info->name);
        }
    }
}

}  // namespace kovra::core
