// The JSON5 reader on any bytes, with the depth limit the loader uses.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include <kovra/kovra.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    Json::Value root;
    std::string errors;
    Json5::parse(in, root, &errors, 100);
    return 0;
}
