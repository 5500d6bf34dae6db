/*
 * Renders an input variant as text: strings as they are, ints in decimal, doubles in printf "%f"
 * form and bools as "true" or "false".
 */
#include <kovra/functors/input_text.h>

#include <cstdio>

namespace kovra::functors {

std::string inputToString(const InputValue& input) {
    switch (input.index()) {
    case 0: return std::get<std::string>(input);
    case 1: return std::to_string(std::get<int>(input));
    case 2: {
        const double value = std::get<double>(input);
        // The first call only measures. The second writes size + 1 bytes for the terminator, so
        // 2.5 becomes "2.500000", 8 characters.
        const int length = std::snprintf(nullptr, 0, "%f", value);
        std::string text(static_cast<std::size_t>(length), '\0');
        std::snprintf(text.data(), text.size() + 1, "%f", value);
        return text;
    }
    default: return std::get<bool>(input) ? "true" : "false";
    }
}

}  // namespace kovra::functors
