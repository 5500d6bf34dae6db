/*
 * Generates distinct synthetic paths for the benchmark from fixed name tables and a Dice. It makes
 * production-tree shot and asset paths, some ending on a version folder and the rest on a file,
 * and URI paths that end in a query string. Each generator keeps drawing and drops repeats through
 * a hash set until it has count paths.
 */
#include "sample_paths.h"

#include <cstdio>
#include <unordered_set>

#include "dice.h"

namespace kovra_bench {
namespace {

const std::vector<std::string> kProjects = {"apollo", "borealis", "cobalt", "delta", "ember",
                                            "falcon", "glacier",  "harbor", "iris",  "juniper"};
const std::vector<std::string> kTasks = {"anim", "comp", "fx", "layout", "light", "model", "rig", "surf"};
const std::vector<std::string> kVariants = {"main", "bg", "fg", "key"};
const std::vector<std::string> kExtensions = {"exr", "abc", "usd", "mov"};
const std::vector<std::string> kAssetTypes = {"character", "prop", "environment"};
const std::vector<std::string> kFamilies = {"hero", "old", "big", "tiny", "red", "lost"};
const std::vector<std::string> kKinds = {"Robot", "Tree", "Rock", "House", "Car", "Lamp"};
const std::vector<std::string> kHosts = {"alpha", "beta", "gamma", "farm-01"};
const std::vector<std::string> kResolutions = {"hd", "uhd", "sd"};
const std::vector<std::string> kRates = {"24", "25", "30", "48"};
const std::vector<std::string> kLooks = {"warm", "cold", "night", "day"};

// Zero-pads the value to width digits; e.g. number(50, 3) gives 050 and number(7, 4) gives 0007.
std::string number(std::size_t value, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*zu", width, value);
    return text;
}

std::string shotPath(Dice& dice) {
    const std::string& project = dice.pick(kProjects);
    // Sequence and shot numbers are multiples of ten; e.g. a roll of 4 gives sq050, and a shot
    // roll of 0 gives sh0010.
    const std::string sequence = "sq" + number(10 * (1 + dice.roll(99)), 3);
    const std::string shot = "sh" + number(10 * (1 + dice.roll(999)), 4);
    const std::string version = "v" + number(1 + dice.roll(40), 3);
    std::string path = "/" + project + "/shots/" + sequence + "/" + shot + "/" + dice.pick(kTasks) + "/" + version;
    // When the roll is non-zero, a file named from the folder values is appended; otherwise the
    // path ends on the version folder.
    if (dice.roll(4) != 0)
        path += "/" + project + "_" + sequence + "_" + shot + "_" + dice.pick(kVariants) + "_" + version + "." +
                dice.pick(kExtensions);
    return path;
}

std::string assetPath(Dice& dice) {
    const std::string& project = dice.pick(kProjects);
    // Asset names join a family and a kind; e.g. hero and Robot give heroRobot.
    const std::string asset = dice.pick(kFamilies) + dice.pick(kKinds);
    const std::string lod = "lod" + number(dice.roll(4), 1);
    const std::string& task = dice.pick(kTasks);
    const std::string version = "v" + number(1 + dice.roll(40), 3);
    std::string path = "/" + project + "/assets/" + dice.pick(kAssetTypes) + "/" + asset + "/" + lod + "/" + task +
                       "/" + version;
    if (dice.roll(4) != 0)
        path += "/" + asset + "_" + lod + "_" + task + "_" + version + "." + dice.pick(kExtensions);
    return path;
}

}  // namespace

std::vector<std::string> productionPaths(std::size_t count, const std::string& root) {
    Dice dice;
    std::unordered_set<std::string> seen;
    std::vector<std::string> paths;
    // The loop ends only once count distinct paths exist, so count must not exceed the number of
    // distinct paths the tables can produce.
    while (paths.size() < count) {
        std::string body = dice.roll(2) ? shotPath(dice) : assetPath(dice);
        // Repeats are checked on the path below the root, before the root is prefixed.
        if (!seen.insert(body).second) continue;
        paths.push_back(root + body);
    }
    return paths;
}

std::vector<std::string> uriPaths(std::size_t count, const std::string& root) {
    Dice dice;
    std::unordered_set<std::string> seen;
    std::vector<std::string> paths;
    while (paths.size() < count) {
        std::string path = root + dice.pick(kHosts) + "/" + dice.pick(kProjects) + "/sh" +
                           number(10 * (1 + dice.roll(999)), 4) + "?res=" + dice.pick(kResolutions) +
                           "&fps=" + dice.pick(kRates) + "&look=" + dice.pick(kLooks);
        // Here the whole path, root included, is checked for repeats.
        if (seen.insert(path).second) paths.push_back(std::move(path));
    }
    return paths;
}

}  // namespace kovra_bench
