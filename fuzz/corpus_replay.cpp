// Runs a fuzz target once over each input of the corpus folders (and files)
// it is given, as libFuzzer does with -runs=0, for the builds that have no
// libFuzzer: the sanitized test build replays every corpus with any compiler.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

// The input being run, named when a sanitizer ends the process.
std::string g_current = "(the empty input)";

#if defined(__SANITIZE_ADDRESS__)
void nameCurrentInput() { std::fprintf(stderr, "\ncorpus replay: the failing input is %s\n", g_current.c_str()); }
#endif

std::vector<std::filesystem::path> inputsOf(const char* argument) {
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    if (fs::is_directory(argument)) {
        for (const auto& entry : fs::directory_iterator(argument))
            if (entry.is_regular_file()) inputs.push_back(entry.path());
        std::sort(inputs.begin(), inputs.end());
    } else {
        inputs.emplace_back(argument);
    }
    return inputs;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_death_callback(nameCurrentInput);
#endif
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    // libFuzzer hands even an empty input over as a valid pointer.
    static const std::uint8_t kNothing = 0;
    LLVMFuzzerTestOneInput(&kNothing, 0);
    std::size_t runs = 1;
    for (int i = 1; i < argc; ++i) {
        for (const auto& input : inputsOf(argv[i])) {
            std::ifstream file(input, std::ios::binary);
            if (!file) {
                std::fprintf(stderr, "corpus replay: cannot read %s\n", input.c_str());
                return 1;
            }
            const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            g_current = input.string();
            LLVMFuzzerTestOneInput(
                bytes.empty() ? &kNothing : reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            ++runs;
        }
    }
    std::printf("corpus replay: %zu inputs run\n", runs);
    return 0;
}
