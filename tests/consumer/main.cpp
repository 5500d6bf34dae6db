// A user's program: everything through the umbrella header and the installed package.
#include <kovra/kovra.h>

#include <iostream>

// Exercises the public API as a user program would, through the umbrella header: it splits
// "/mnt/proj/seq010/sh0010" under root "/mnt/proj" into "seq010" and "sh0010", writes and reads
// back a dotted nested context key, combines resolver status flags, fills a template table and
// logs while quiet. Each failed check returns its own code, 1 to 4; otherwise it prints "consumer
// ok" and returns 0.
int main() {
    kovra::core::Registry registry("consumer");
    auto segmenter = registry.getSegmenter("FilesystemSegmenter");
    if (!segmenter) return 1;
    const auto parts = segmenter->splitPath("/mnt/proj", "/mnt/proj/seq010/sh0010");
    if (parts != std::vector<std::string>{"seq010", "sh0010"}) return 2;

    kovra::AnyMap context;
    kovra::core::setNestedValue(context, "shot.name", std::string("sh0010"));
    if (std::any_cast<std::string>(kovra::core::getNestedValue(context, "shot.name")) != "sh0010")
        return 3;

    kovra::KovraSegment segment;
    segment.template_name = "shot";
    kovra::KovraParseOptions options;
    kovra::KovraPathResolve result;
    result.status = kovra::ResolverStatus::SUCCESS | kovra::ResolverStatus::AMBIGUOUS;
    if (!kovra::hasFlag(result.status, kovra::ResolverStatus::AMBIGUOUS) || !options.allow_partial)
        return 4;
    Json::Value document;
    document["uid"] = "consumer";
    kovra::TemplateTable templates;
    templates["t"]["pattern"] = document;
    kovra::setVerbosity(kovra::Verbosity::Quiet);
    kovra::core::getLogger("kovra.consumer")->info("not shown");
    std::cout << "consumer ok\n";
    return 0;
}
