// Shows the registry, the records and the filesystem segmenter at work on a
// few production paths.
#include <kovra/kovra.h>

#include <iostream>

namespace {

void show(const kovra::ISegmenter& segmenter, const std::string& root, const std::string& path) {
    std::cout << path << "\n  under " << root << ": " << (segmenter.matchesRoot(root, path) ? "yes" : "no")
              << "\n  components:";
    const auto parts = segmenter.splitPath(root, path);
    for (const auto& part : parts) std::cout << " [" << part << "]";
    std::cout << "\n  joined back: " << segmenter.joinSegments(root, parts) << "\n";
}

}  // namespace

int main() {
    auto& registry = kovra::core::Registry::instance("default");
    std::cout << "Built-in functors:\n";
    for (const auto& uid : registry.getAllFunctorUids()) std::cout << "  " << uid << "\n";

    const auto info = registry.getSegmenterInfo("kovra.FilesystemSegmenter");
    std::cout << "Segmenter: " << (info ? info->uid : std::string("none")) << "\n\n";
    auto segmenter = registry.getSegmenter("FilesystemSegmenter");
    if (!segmenter) return 1;

    show(*segmenter, "/mnt/projects", "/mnt/projects/demo/seq010/sh0010/comp/demo_sh0010_v003.exr");
    show(*segmenter, "/mnt/*/shots", "/mnt/showA/shots/sh0010");
    show(*segmenter, "C:\\Projects", "C:\\Projects\\demo\\seq010");
    show(*segmenter, "/mnt/proj", "/mnt/project/x");

    kovra::AnyMap context;
    kovra::core::setNestedValue(context, "shot.sequence", std::string("seq010"));
    kovra::core::setNestedValue(context, "shot.name", std::string("sh0010"));
    kovra::core::appendNestedValue(context, "tags", std::string("hero"), false);
    std::cout << "\ncontext shot.name = "
              << std::any_cast<std::string>(kovra::core::getNestedValue(context, "shot.name")) << "\n";
    return 0;
}
