#pragma once

// Test documents are written as JSON5 text and read with the system's reader.

#include <sstream>
#include <stdexcept>
#include <string>

#include <json/value.h>

#include <kovra/loader/json5.h>

inline Json::Value json5(const std::string& text) {
    std::istringstream in(text);
    Json::Value value;
    std::string errs;
    if (!Json5::parse(in, value, &errs, 100)) throw std::invalid_argument(errs + " in " + text);
    return value;
}
