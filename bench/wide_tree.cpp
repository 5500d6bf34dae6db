/*
 * Builds a wide schema as JSON5 text, plus sample paths for it, from one static table. The table
 * has two kinds, shots and assets, each with steps; each step has applications, and each
 * application has four areas with their leaf files. leaves() lists every leaf in that nesting
 * order and names its endpoint. wideSchemaText writes the same nesting as segments, with
 * writeSteps filling in the steps and leafRule giving each leaf's pattern, targets and format.
 * widePaths makes paths that visit the leaves in turn and pairs each path with its endpoint.
 */
#include "wide_tree.h"

#include <cstdio>
#include <unordered_set>

#include "dice.h"

namespace kovra_bench {
namespace {

// One application: its scene extension is used in every scene leaf, and a null cache means it gets
// no PublishCache leaf.
struct App {
    const char* name;
    const char* scene;  // scene file extension
    const char* cache;  // extension of published caches, or null
};

const App kMaya{"maya", "ma", "abc"};
const App kHoudini{"houdini", "hip", "bgeo.sc"};
const App kNuke{"nuke", "nk", nullptr};
const App kKatana{"katana", "katana", nullptr};
const App kZbrush{"zbrush", "ztl", nullptr};
const App kMari{"mari", "mra", nullptr};
const App kSubstance{"substance", "spp", nullptr};

// A pipeline step with the applications under it, in the order they appear in the tree.
struct Step {
    const char* name;
    std::vector<const App*> apps;
};

// One of the two halves of the tree below the project folder.
struct Kind {
    const char* name;    // endpoint prefix
    const char* folder;  // path component
    const char* entity;  // regular expression of the shot or asset name
    // The context key that leaf formats write the entity back from, e.g. {shot.name}.
    const char* entity_key;
    std::vector<Step> steps;
};

// The table is static because LeafPlace and writeSteps identify kinds and steps by their address
// within it.
const std::vector<Kind>& kinds() {
    static const std::vector<Kind> table = {
        {"shot", "shots", "sh\\d{4}", "shot.name",
         {{"anim", {&kMaya, &kHoudini}},
          {"comp", {&kNuke}},
          {"fx", {&kHoudini, &kMaya}},
          {"layout", {&kMaya}},
          {"light", {&kKatana, &kMaya, &kNuke}},
          {"matchmove", {&kMaya, &kNuke}},
          {"roto", {&kNuke}}}},
        {"asset", "assets", "[a-z][a-zA-Z0-9]*", "asset.name",
         {{"model", {&kMaya, &kZbrush, &kHoudini}},
          {"rig", {&kMaya}},
          {"surf", {&kMari, &kSubstance, &kMaya}},
          {"lookdev", {&kKatana, &kMaya}},
          {"groom", {&kHoudini, &kMaya}}}},
    };
    return table;
}

// Six kinds of leaf file; WorkScene, SnapshotScene and PublishScene share the leaf name scene but
// get different patterns.
enum class Leaf { WorkScene, SnapshotScene, PublishScene, PublishCache, RenderFrames, RenderReview };

struct Area {
    const char* name;
    std::vector<Leaf> leaves;
};

// Four areas with six leaves in all; each application gets every one of them, minus PublishCache
// when it has no cache extension.
const std::vector<Area> kAreas = {
    {"work", {Leaf::WorkScene}},
    {"snapshot", {Leaf::SnapshotScene}},
    {"publish", {Leaf::PublishScene, Leaf::PublishCache}},
    {"render", {Leaf::RenderFrames, Leaf::RenderReview}},
};

const char* leafName(Leaf leaf) {
    switch (leaf) {
        case Leaf::WorkScene:
        case Leaf::SnapshotScene:
        case Leaf::PublishScene: return "scene";
        case Leaf::PublishCache: return "cache";
        case Leaf::RenderFrames: return "frames";
        case Leaf::RenderReview: return "review";
    }
    return "";
}

// Only PublishCache depends on the application: kMaya and kHoudini have a cache extension and so
// get six leaves, while the others get five.
bool hasLeaf(const App& app, Leaf leaf) { return leaf != Leaf::PublishCache || app.cache; }

// Every leaf of the tree, in tree order.
struct LeafPlace {
    const Kind* kind;
    const Step* step;
    const App* app;
    const Area* area;
    Leaf leaf;
    std::string endpoint;
};

// Leaves are listed in the order kind, step, app, area, leaf, which gives 129 leaves across both
// kinds (67 shot, 62 asset); an endpoint reads e.g. shot_fx_houdini_publish_cache.
std::vector<LeafPlace> leaves() {
    std::vector<LeafPlace> list;
    for (const Kind& kind : kinds())
        for (const Step& step : kind.steps)
            for (const App* app : step.apps)
                for (const Area& area : kAreas)
                    for (Leaf leaf : area.leaves)
                        if (hasLeaf(*app, leaf))
                            list.push_back({&kind, &step, app, &area, leaf,
                                            std::string(kind.name) + "_" + step.name + "_" + app->name + "_" +
                                                area.name + "_" + leafName(leaf)});
    return list;
}

// Escapes each dot so that an extension like bgeo.sc matches literally as bgeo\.sc.
std::string escapedDots(const char* text) {
    std::string out;
    for (const char* c = text; *c; ++c) {
        if (*c == '.') out += '\\';
        out += *c;
    }
    return out;
}

// A regular expression as a JSON5 string body.
std::string json(const std::string& regex) {
    // Doubles every backslash so that the JSON5 parser reads the regular expression back
    // unchanged; e.g. \d is written as \\d in the file.
    std::string out;
    for (char c : regex) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// Groups 1 and 2 of every leaf pattern: a lower-case name and a three-digit version, captured as
// file.name and file.version.
const char* const kName = "([a-z][a-z0-9]*)";
const char* const kVersion = "\\.v(\\d{3})";

// A leaf's regular expression, its extra capture targets and the format that writes its file name
// back.
struct LeafRule {
    std::string pattern;  // a regular expression
    std::string targets;  // JSON5 members of "targets" after name and version
    std::string format;
};

// Example: the PublishCache leaf of houdini under fx gives the pattern
// sh\d{4}_fx_([a-z][a-z0-9]*)\.v(\d{3})\.bgeo\.sc and the format
// {shot.name}_fx_{file.name}.v{file.version:03d}.bgeo.sc.
LeafRule leafRule(const LeafPlace& place) {
    const std::string entity = place.kind->entity;
    const std::string entity_ref = std::string("{") + place.kind->entity_key + "}";
    const std::string step = place.step->name;
    const std::string scene = place.app->scene;
    const std::string name_version = std::string(kName) + kVersion;
    const std::string written_version = "{file.name}.v{file.version:03d}";
    switch (place.leaf) {
        case Leaf::WorkScene:
            return {entity + "_" + step + "_" + name_version + "\\." + scene, "",
                    entity_ref + "_" + step + "_" + written_version + "." + scene};
        case Leaf::SnapshotScene:
            // Snapshot, frame and review leaves capture a third group, declared in targets with a
            // trailing comma so it can follow the two fixed targets.
            return {name_version + "\\.(\\d{8}_\\d{4})\\." + scene, "'file.stamp': { group: 3 }, ",
                    written_version + ".{file.stamp}." + scene};
        case Leaf::PublishScene:
            // The publish scene name accepts any lower-case project name in front but is written
            // back from {project.name}.
            return {"[a-z][a-z0-9]*_" + entity + "_" + step + "_" + name_version + "\\." + scene, "",
                    "{project.name}_" + entity_ref + "_" + step + "_" + written_version + "." + scene};
        case Leaf::PublishCache:
            return {entity + "_" + step + "_" + name_version + "\\." + escapedDots(place.app->cache), "",
                    entity_ref + "_" + step + "_" + written_version + "." + place.app->cache};
        case Leaf::RenderFrames:
            return {name_version + "\\.(\\d{4})\\.exr", "'file.frame': { group: 3, type: 'int' }, ",
                    written_version + ".{file.frame:04d}.exr"};
        case Leaf::RenderReview:
            return {name_version + "_(hd|uhd|sd)\\.mov", "'file.res': { group: 3 }, ", written_version + "_{file.res}.mov"};
    }
    return {};
}

// Writes JSON5 a line at a time, indented by nesting.
class Text {
public:
    // Indents two spaces for each open block.
    void line(const std::string& text) {
        out_.append(2 * depth_, ' ');
        out_ += text;
        out_ += '\n';
    }
    void open(const std::string& text) {
        line(text.empty() ? "{" : text + " {");
        ++depth_;
    }
    // Every block ends with "},", the outermost one included; wideSchemaText removes that last
    // comma.
    void close() {
        --depth_;
        line("},");
    }
    // Moves the text out, leaving the writer empty.
    std::string take() { return std::move(out_); }

private:
    std::string out_;
    std::size_t depth_ = 0;
};

// Writes the step, app, area and leaf segments below an entity; each named block opens a second
// block for its paths, so each level closes twice.
void writeSteps(Text& text, const Kind& kind, const std::vector<LeafPlace>& places) {
    text.open("paths:");
    for (const Step& step : kind.steps) {
        text.open(std::string(step.name) + ":");
        text.line(std::string("pattern: '") + step.name + "', target: 'step', format: '" + step.name + "',");
        text.open("paths:");
        for (const App* app : step.apps) {
            text.open(std::string(app->name) + ":");
            text.line(std::string("pattern: '") + app->name + "',");
            text.open("paths:");
            for (const Area& area : kAreas) {
                text.open(std::string(area.name) + ":");
                text.line(std::string("pattern: '") + area.name + "',");
                text.open("paths:");
                for (const LeafPlace& place : places) {
                    // Leaves are matched by address against the current kind, step, app and area,
                    // since all of them point into the same static tables.
                    if (place.kind != &kind || place.step != &step || place.app != app || place.area != &area)
                        continue;
                    const LeafRule rule = leafRule(place);
                    text.open(std::string(leafName(place.leaf)) + ":");
                    text.line("pattern: '" + json(rule.pattern) + "',");
                    text.line("endpoint: '" + place.endpoint + "',");
                    // rule.targets ends in a comma and a space, so an empty one leaves the two
                    // fixed targets as they are.
                    text.line("targets: { 'file.name': { group: 1 }, 'file.version': { group: 2, type: 'int' }, " +
                              rule.targets + "},");
                    text.line("format: '" + rule.format + "',");
                    text.close();
                }
                text.close();
                text.close();
            }
            text.close();
            text.close();
        }
        text.close();
        text.close();
    }
    text.close();
}

std::string number(std::size_t value, int width) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*zu", width, value);
    return text;
}

const std::vector<std::string> kProjects = {"apollo", "borealis", "cobalt", "delta", "ember"};
const std::vector<std::string> kNames = {"main", "bg", "fg", "key", "hero", "clean"};
const std::vector<std::string> kAssetTypes = {"character", "prop", "environment"};
const std::vector<std::string> kAssets = {"heroRobot", "oldTree", "bigRock", "tinyHouse", "redCar", "lamp"};
const std::vector<std::string> kResolutions = {"hd", "uhd", "sd"};

// Builds a file name that the leaf's pattern in leafRule accepts, with the name, version, stamp,
// frame or resolution chosen by dice.
std::string fileName(Dice& dice, const LeafPlace& place, const std::string& project, const std::string& entity) {
    const std::string name = dice.pick(kNames) + ".v" + number(1 + dice.roll(40), 3);
    const std::string step = place.step->name;
    const std::string scene = place.app->scene;
    switch (place.leaf) {
        case Leaf::WorkScene: return entity + "_" + step + "_" + name + "." + scene;
        case Leaf::SnapshotScene:
            // Eight digits come before the underscore, four fixed and four rolled, then four more
            // after it, as the snapshot pattern's \d{8}_\d{4} requires.
            return name + ".2026" + number(101 + 100 * dice.roll(12) + dice.roll(28), 4) + "_" +
                   number(100 * dice.roll(24) + dice.roll(60), 4) + "." + scene;
        case Leaf::PublishScene: return project + "_" + entity + "_" + step + "_" + name + "." + scene;
        case Leaf::PublishCache: return entity + "_" + step + "_" + name + "." + place.app->cache;
        // Frame numbers start at 1001 and are padded to the four digits that \d{4} expects.
        case Leaf::RenderFrames: return name + "." + number(1001 + dice.roll(240), 4) + ".exr";
        case Leaf::RenderReview: return name + "_" + dice.pick(kResolutions) + ".mov";
    }
    return "";
}

}  // namespace

// Nesting goes project, kind folder, then sequence and shot or asset type and asset, then
// writeSteps; each open pairs with one close.
std::string wideSchemaText(const std::string& uid, const std::string& root) {
    const std::vector<LeafPlace> places = leaves();
    Text text;
    text.line("// generated by the kovra benchmark");
    text.open("");
    text.line("uid: '" + uid + "',");
    text.line("root_path: '" + root + "',");
    text.line("segmenter: 'FilesystemSegmenter',");
    text.open("paths:");
    text.open("project:");
    text.line("pattern: '[a-z][a-z0-9]*', target: 'project.name',");
    text.open("paths:");
    for (const Kind& kind : kinds()) {
        text.open(std::string(kind.folder) + ":");
        text.line(std::string("pattern: '") + kind.folder + "',");
        text.open("paths:");
        if (std::string(kind.name) == "shot") {
            text.open("sequence:");
            text.line("pattern: 'sq\\\\d{3}', target: 'shot.sequence',");
            text.open("paths:");
            text.open("shot:");
            text.line("pattern: 'sh\\\\d{4}', target: 'shot.name',");
        } else {
            text.open("asset_type:");
            text.line("pattern: '(character|prop|environment)', target: 'asset.type',");
            text.open("paths:");
            text.open("asset:");
            text.line("pattern: '" + json(kind.entity) + "', target: 'asset.name',");
        }
        writeSteps(text, kind, places);
        // Closes the folder, its paths, the sequence or asset type, its paths, and the shot or
        // asset segment.
        for (int i = 0; i < 5; ++i) text.close();
    }
    // Closes the project's paths, the project, the top paths and the top-level object.
    for (int i = 0; i < 4; ++i) text.close();
    std::string schema = text.take();
    // The top-level object must end with } rather than }, so the last comma in the text is
    // dropped.
    schema.replace(schema.rfind("},"), 2, "}");
    return schema;
}

std::vector<std::string> wideEndpoints() {
    std::vector<std::string> names;
    for (const LeafPlace& place : leaves()) names.push_back(place.endpoint);
    return names;
}

std::vector<WidePath> widePaths(std::size_t count, const std::string& root) {
    const std::vector<LeafPlace> places = leaves();
    // count is raised to at least the number of leaves, so every endpoint receives at least one
    // path.
    if (count < places.size()) count = places.size();
    Dice dice;
    std::unordered_set<std::string> seen;
    std::vector<WidePath> paths;
    while (paths.size() < count) {
        // The leaf index advances only when a path is accepted, so path i uses leaf i modulo the
        // leaf count, and a repeated path retries the same leaf.
        const LeafPlace& place = places[paths.size() % places.size()];
        const std::string& project = dice.pick(kProjects);
        std::string path = root + "/" + project + "/" + place.kind->folder + "/";
        std::string entity;
        // Shot names follow sh\d{4} and asset names come from kAssets, which matches the entity
        // patterns the leaf rules use.
        if (place.kind->folder == std::string("shots")) {
            entity = "sh" + number(10 * (1 + dice.roll(999)), 4);
            path += "sq" + number(10 * (1 + dice.roll(99)), 3) + "/" + entity;
        } else {
            entity = dice.pick(kAssets);
            path += dice.pick(kAssetTypes) + "/" + entity;
        }
        path += std::string("/") + place.step->name + "/" + place.app->name + "/" + place.area->name + "/" +
                fileName(dice, place, project, entity);
        if (seen.insert(path).second) paths.push_back({std::move(path), place.endpoint});
    }
    return paths;
}

}  // namespace kovra_bench
