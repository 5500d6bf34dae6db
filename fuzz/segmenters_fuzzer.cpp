// Split, join and root test of every built-in segmenter on any text: the first
// line of the input is the root, the rest the path.
#include <cstddef>
#include <cstdint>
#include <string>

#include <kovra/kovra.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kovra::core::Registry registry("fuzz");
    static const std::vector<std::string> names = {"kovra.impl.segmenters.FilesystemSegmenter",
                                                   "kovra.impl.segmenters.uri.URISegmenter",
                                                   "kovra.impl.segmenters.uri.QueryParamsSegmenter"};
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto newline = input.find('\n');
    const std::string root = newline == std::string::npos ? std::string() : input.substr(0, newline);
    const std::string path = newline == std::string::npos ? input : input.substr(newline + 1);
    for (const auto& name : names) {
        auto segmenter = registry.getSegmenter(name);
        if (!segmenter) continue;
        segmenter->pathPattern();
        const bool under = segmenter->matchesRoot(root, path);
        const auto parts = segmenter->splitPath(root, path);
        const auto joined = segmenter->joinSegments(root, parts);
        segmenter->splitPath("", path);
        segmenter->joinSegments("", parts);
        (void)under;
        (void)joined;
    }
    return 0;
}
