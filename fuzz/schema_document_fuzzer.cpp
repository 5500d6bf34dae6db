// A schema document through the document readers and the segment tree builder.
// Wrongly typed members raise Json::LogicError and a template that nests
// itself raises std::runtime_error, as callers expect; nothing else may escape.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include <kovra/kovra.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    Json::Value doc;
    std::string errors;
    if (!Json5::parse(in, doc, &errors, 100) || !doc.isObject()) return 0;
    try {
        kovra::core::parseSchemaInfo(doc, "fuzz.kovra");
        kovra::core::parseConfig(doc["config"]);
        kovra::TemplateTable templates;
        const Json::Value& table = doc["templates"];
        if (table.isObject()) {
            for (const auto& name : table.getMemberNames()) {
                if (!table[name].isObject()) continue;
                for (const auto& key : table[name].getMemberNames()) templates[name][key] = table[name][key];
            }
        }
        auto roots = kovra::core::parseRootSegments(doc["paths"], templates);
        (void)roots;
    } catch (const Json::LogicError&) {
    } catch (const std::runtime_error&) {
    }
    return 0;
}
