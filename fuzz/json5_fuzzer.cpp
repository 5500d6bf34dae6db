// The JSON5 reader on any bytes, with the depth limit the loader uses. A text
// it reads is written out again as JSON (compact and indented) and read back:
// the second read must accept it and give the same value.
//
// "The same" is by value, not by jsoncpp's type tag: a hexadecimal number
// reads as an unsigned integer, its decimal text back as a signed one. NaN
// equals NaN here, as the writer spells it "NaN" and the reader takes it back.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include <json/writer.h>

#include <kovra/kovra.h>

namespace {

constexpr int kDepth = 100;

bool isInteger(const Json::Value& v) { return v.isIntegral() && !v.isBool(); }

bool sameValue(const Json::Value& a, const Json::Value& b) {
    if (isInteger(a) || isInteger(b)) {
        if (!isInteger(a) || !isInteger(b)) return false;
        if (a.isInt64() != b.isInt64() || a.isUInt64() != b.isUInt64()) return false;
        return a.isInt64() ? a.asInt64() == b.asInt64() : a.asUInt64() == b.asUInt64();
    }
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case Json::realValue: {
        const double x = a.asDouble(), y = b.asDouble();
        return (std::isnan(x) && std::isnan(y)) || (x == y && std::signbit(x) == std::signbit(y));
    }
    case Json::arrayValue:
        if (a.size() != b.size()) return false;
        for (Json::ArrayIndex i = 0; i < a.size(); ++i)
            if (!sameValue(a[i], b[i])) return false;
        return true;
    case Json::objectValue: {
        if (a.getMemberNames() != b.getMemberNames()) return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            const std::string name = it.name();
            const Json::Value* other = b.find(name.data(), name.data() + name.size());
            if (!other || !sameValue(*it, *other)) return false;
        }
        return true;
    }
    default:
        return a == b;
    }
}

std::string writeJson(const Json::Value& value, const char* indentation) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = indentation;
    builder["useSpecialFloats"] = true;  // NaN and the infinities as JSON5 keywords
    builder["emitUTF8"] = true;          // string bytes as they are, valid UTF-8 or not
    builder["precision"] = 17;           // enough digits for every double to come back
    return Json::writeString(builder, value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    Json::Value root;
    std::string errors;
    if (!Json5::parse(in, root, &errors, kDepth)) return 0;

    for (const char* indentation : {"", "  "}) {
        const std::string text = writeJson(root, indentation);
        std::istringstream again(text);
        Json::Value back;
        std::string again_errors;
        if (!Json5::parse(again, back, &again_errors, kDepth)) {
            std::cerr << "the written text does not read back: " << again_errors << "\n" << text << "\n";
            std::abort();
        }
        if (!sameValue(root, back)) {
            std::cerr << "the written text reads back as another value:\n"
                      << text << "\n" << writeJson(back, indentation) << "\n";
            std::abort();
        }
    }
    return 0;
}
