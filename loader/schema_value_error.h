#pragma once

#include <string>
#include <string_view>

#include <json/value.h>

#include <kovra/core/export.h>

namespace kovra::core {

// A wrongly typed value met while a schema document is read, with the key
// path that leads to it from the top of the document, such as
// paths.shot.parse.targets.n.group (array elements as [i], names holding a
// '.' as ["a.b"]). Its message is the document model's own (or, for a dotted
// key of too many parts, says so), and it is a Json::LogicError: callers that
// catch that type see what they always saw.
class KOVRA_API SchemaValueError : public Json::LogicError {
public:
    SchemaValueError(const std::string& message, std::string key);

    const std::string& key() const noexcept { return key_; }

    // Puts the key of the enclosing value in front.
    void nestIn(std::string_view outer);

private:
    std::string key_;
};

namespace detail {
KOVRA_API std::string keyStep(std::string_view name);
KOVRA_API std::string elementStep(unsigned index);
}  // namespace detail

// Runs read(); a document-model error raised inside it names `key` in front
// of what the reads inside named.
template <class Read>
decltype(auto) readingKey(std::string_view key, Read&& read) {
    try {
        return read();
    } catch (SchemaValueError& error) {
        error.nestIn(detail::keyStep(key));
        throw;
    } catch (const Json::LogicError& error) {
        throw SchemaValueError(error.what(), detail::keyStep(key));
    }
}

// The same for element `index` of an array.
template <class Read>
decltype(auto) readingElement(unsigned index, Read&& read) {
    try {
        return read();
    } catch (SchemaValueError& error) {
        error.nestIn(detail::elementStep(index));
        throw;
    } catch (const Json::LogicError& error) {
        throw SchemaValueError(error.what(), detail::elementStep(index));
    }
}

}  // namespace kovra::core
