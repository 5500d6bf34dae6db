// The loader finds the candidates of a path through an index of its schemas
// by root. Whatever the schemas, segmenters and paths, it answers as a test of
// every schema does (matchSchemas on the same metadata): the same schemas in
// the same order, the same log lines, and the same calls of the segmenters
// whose judgement of a root it cannot know beforehand.
#include "schema_loader_test_support.h"

#include <clocale>
#include <memory>
#include <random>
#include <set>

#include <kovra/loader/schema_matching.h>
#include <kovra/segmenters/filesystem_segmenter.h>
#include <kovra/segmenters/uri_segmenter.h>

using namespace loader_test;

namespace {

using kovra::AnyMap;
using kovra::KovraSchemaInfo;
using kovra::core::Registry;

// A subclass of a built-in segmenter that judges roots its own way (a root
// fits a path that holds it anywhere) and records what it is asked.
class RecordingSegmenter : public kovra::segmenters::FilesystemSegmenter {
public:
    bool matchesRoot(const std::string& root_path, const std::string& path) const override {
        calls.push_back(root_path + " | " + path);
        return path.find(root_path) != std::string::npos;
    }
    mutable std::vector<std::string> calls;
};

// The URI segmenter's own judgement, under another class.
class UriLikeSegmenter : public kovra::segmenters::URISegmenter {};

std::vector<std::string> uids(const std::vector<KovraSchemaInfo>& infos) {
    std::vector<std::string> result;
    for (const auto& info : infos) result.push_back(info.uid);
    return result;
}

std::string json5Text(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    return out + "'";
}

void registerTestSegmenters(Registry& registry, const std::shared_ptr<RecordingSegmenter>& recording) {
    kovra::ExternalResource info;
    info.uid = info.name = "test.Recording";
    registry.registerSegmenter(info, [recording] { return std::static_pointer_cast<kovra::ISegmenter>(recording); });
    info.uid = info.name = "test.UriLike";
    registry.registerSegmenter(info, [] { return std::make_shared<UriLikeSegmenter>(); });
    info.uid = info.name = "test.NullFactory";
    registry.registerSegmenter(info, kovra::SegmenterFactory());
}

struct Query {
    std::optional<std::string> uid_pattern;
    std::optional<std::string> path;
    std::optional<AnyMap> context;

    std::string describe() const {
        return "pattern " + uid_pattern.value_or("(none)") + ", path " + path.value_or("(none)") +
               (context ? ", with a context" : "");
    }
};

// Schema sets and paths made at random, but reproducibly from a seed: roots
// of every form the built-in segmenters read (nested, differing in case or
// separators, trailing separators, drives, UNC-like, wildcards, non-ASCII,
// URIs) and paths mostly made from those roots.
class RandomSet {
public:
    explicit RandomSet(unsigned seed) : rng_(seed) {}

    int pick(std::size_t n) { return std::uniform_int_distribution<int>(0, static_cast<int>(n) - 1)(rng_); }
    bool chance(int percent) { return pick(100) < percent; }
    const std::string& of(const std::vector<std::string>& choices) { return choices[pick(choices.size())]; }

    std::string separator() { return chance(70) ? "/" : "\\"; }

    std::string filesystemRoot() {
        static const std::vector<std::string> starts = {"/", "/", "/", "C:/", "c:\\", "\\\\", "//", "\\", "D:/", ""};
        static const std::vector<std::string> components = {
            "mnt", "MNT", "Mnt", "proj", "PROJ", "a", "A", "sh010", "Sh010", "x y", "caf\xC3\xA9", "CAF\xC3\x89",
            "p*", "?roj", "s3", "server", "share", "I", "i"};
        std::string text = of(starts);
        const int depth = pick(4);
        for (int i = 0; i < depth; ++i) {
            if (i > 0) text += separator();
            text += of(components);
        }
        while (chance(20)) text += separator();
        return text;
    }

    std::string uriRoot() {
        static const std::vector<std::string> schemes = {"proj", "PROJ", "Proj", "s3", "http", "a+b-c_d", "", "1",
                                                         "x y"};
        static const std::vector<std::string> marks = {"://", "://", "://", ":/", "//"};
        static const std::vector<std::string> rests = {"", "host", "HOST", "host/shots", "/shots", "host?q=1"};
        return of(schemes) + of(marks) + of(rests);
    }

    std::string root() {
        if (chance(8)) return "?";
        return chance(65) ? filesystemRoot() : uriRoot();
    }

    // A variant of a text: letters in another case, separators swapped, a
    // byte beyond ASCII, cut short, and components added.
    std::string varied(std::string text) {
        for (char& c : text) {
            if (chance(15) && std::isalpha(static_cast<unsigned char>(c)))
                c = static_cast<char>(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c)
                                                                                  : std::toupper(c));
            else if (chance(10) && (c == '/' || c == '\\'))
                c = c == '/' ? '\\' : '/';
        }
        if (chance(10) && !text.empty())
            text[static_cast<std::size_t>(pick(text.size()))] = of({"\xDD", "\xFD", "\xC0", "\xE9"})[0];
        if (chance(15) && !text.empty()) text.resize(static_cast<std::size_t>(pick(text.size())));
        static const std::vector<std::string> more = {"sh010", "x", "MNT", "caf\xC3\xA9", "", "v001.exr", "?q=1"};
        const int added = pick(4);
        for (int i = 0; i < added; ++i) text += (chance(80) ? separator() : std::string()) + of(more);
        return text;
    }

    std::string path(const std::vector<std::string>& roots) {
        if (!roots.empty() && chance(75)) return varied(roots[static_cast<std::size_t>(pick(roots.size()))]);
        if (chance(10)) return of({"", "?a=b", "?", "relative/path", "\xC3\xA9/x", "C:", "\\\\server"});
        return varied(root());
    }

    std::string uid(std::set<std::string>& taken) {
        static const std::vector<std::string> letters = {"a", "b", "A", "B", "_", "s"};
        for (;;) {
            std::string text;
            const int length = 1 + pick(5);
            for (int i = 0; i < length; ++i) text += of(letters);
            if (taken.insert(text).second) return text;
        }
    }

    std::string segmenter() {
        static const std::vector<std::string> names = {
            "FilesystemSegmenter", "FilesystemSegmenter", "FilesystemSegmenter", "FilesystemSegmenter",
            "kovra.impl.segmenters.FilesystemSegmenter", "URISegmenter", "URISegmenter", "QueryParamsSegmenter",
            "", "test.Recording", "test.UriLike", "NoSuchSegmenter", "test.NullFactory", "acme.paths.Declared"};
        return of(names);
    }

    // The text of a schema file, and the root it names, if any.
    std::string schemaText(const std::string& uid, const std::vector<std::string>& others, std::string& root) {
        std::string text = "{ uid: " + json5Text(uid);
        const std::string segmenter = this->segmenter();
        if (!segmenter.empty()) text += ", segmenter: " + json5Text(segmenter);
        root.clear();
        if (!chance(12)) {
            root = segmenter.find("URI") != std::string::npos && chance(80) ? uriRoot() : this->root();
            text += ", root_path: " + json5Text(root);
        }
        if (chance(15))
            text += ", path_pattern: " + json5Text(of({"(?i)^/mnt", "sh\\d+", "([", "^C:", "proj", "^\\?"}));
        if (chance(10)) text += ", context_filters: [{ shot: 'sh\\d+' }, { kind: 'plate' }]";
        if (chance(10) && !others.empty())
            text += ", extends: " + json5Text(others[static_cast<std::size_t>(pick(others.size()))]);
        return text + ", paths: {} }";
    }

    Query query(const std::vector<std::string>& roots, const std::vector<std::string>& schema_uids) {
        Query q;
        if (chance(30)) {
            const std::string& some = schema_uids[static_cast<std::size_t>(pick(schema_uids.size()))];
            q.uid_pattern = of({"*", "a*", "?b*", "*_*", "", "zz", some, some + "*", "S*"});
        }
        if (!chance(5)) q.path = path(roots);
        if (chance(10)) q.context = chance(50) ? AnyMap{} : AnyMap{{"shot", std::string("sh010")}};
        return q;
    }

private:
    std::mt19937 rng_;
};

// The answers, log lines and recorded segmenter calls of one run of queries.
struct Outcome {
    std::vector<std::vector<std::string>> answers;
    std::string log;
    std::vector<std::string> calls;
};

template <class Match>
Outcome runQueries(const std::vector<Query>& queries, RecordingSegmenter& recording, Match&& match) {
    Outcome result;
    recording.calls.clear();
    Logs logs;
    for (const auto& q : queries) result.answers.push_back(uids(match(q)));
    result.log = logs.take();
    result.calls = std::move(recording.calls);
    recording.calls.clear();
    return result;
}

struct Tally {
    std::size_t queries = 0, answered = 0, candidates = 0, schemas = 0;
};

// Random sets from `count` seeds: each one's answers, log lines and calls of
// the recording segmenter, through the loader and by testing every schema.
void checkRandomSets(unsigned first_seed, unsigned count, Tally& tally) {
    for (unsigned seed = first_seed; seed < first_seed + count; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomSet random(seed);
        TempDir dir;
        const std::size_t schemas = static_cast<std::size_t>(1 + random.pick(seed % 5 == 0 ? 60 : 20));
        std::set<std::string> taken;
        std::vector<std::string> made, roots;
        for (std::size_t k = 0; k < schemas; ++k) {
            const std::string uid = random.uid(taken);
            std::string root;
            dir.write("s" + std::to_string(k) + ".kovra", random.schemaText(uid, made, root));
            made.push_back(uid);
            if (!root.empty()) roots.push_back(root);
        }
        if (random.chance(30)) dir.write("declares.kovra", "{ segmenters: ['acme.paths.Declared'] }");
        tally.schemas += schemas;

        ScopedEnv env("KOVRA_SCHEMA_PATH", dir.str());
        Registry registry("schema_candidates_" + std::to_string(seed));
        const auto recording = std::make_shared<RecordingSegmenter>();
        registerTestSegmenters(registry, recording);
        kovra::core::FileSchemaLoader loader(registry);
        loader.preload();

        std::map<std::string, KovraSchemaInfo> infos;
        for (const auto& uid : loader.availableSchema()) infos[uid] = loader.loadInfo(uid);
        std::map<std::string, kovra::core::SchemaMatchTests> tests;
        for (const auto& [uid, info] : infos) tests.emplace(uid, kovra::core::SchemaMatchTests(info));

        std::vector<Query> queries;
        for (int i = 0; i < 40; ++i) queries.push_back(random.query(roots, made));

        const Outcome indexed = runQueries(queries, *recording, [&](const Query& q) {
            return loader.match(q.uid_pattern, q.path, q.context);
        });
        const Outcome scanned = runQueries(queries, *recording, [&](const Query& q) {
            return kovra::core::matchSchemas(registry, infos, tests, q.uid_pattern, q.path, q.context);
        });
        for (std::size_t i = 0; i < queries.size(); ++i) {
            EXPECT_EQ(indexed.answers[i], scanned.answers[i]) << queries[i].describe();
            if (!scanned.answers[i].empty()) ++tally.answered;
            tally.candidates += scanned.answers[i].size();
        }
        EXPECT_EQ(indexed.log, scanned.log);
        EXPECT_EQ(indexed.calls, scanned.calls);
        tally.queries += queries.size();
    }
}

}  // namespace

TEST(SchemaCandidates, IndexAnswersAsEverySchemaTested) {
    Tally tally;
    checkRandomSets(1, 150, tally);
    // The sets are of a kind that tells index and scan apart: most paths have
    // candidates, and they are a small share of the schemas.
    EXPECT_GT(tally.answered, tally.queries / 2);
    EXPECT_LT(tally.candidates * 150 * 4, tally.queries * tally.schemas);
}

// The filesystem segmenter lowers letters through the locale: under one
// whose lower case of bytes beyond ASCII, or of 'I', is not the ASCII one the
// answers are still those of a test of every schema. Locales the machine
// lacks are left out.
TEST(SchemaCandidates, IndexAnswersAsEverySchemaTestedUnderOtherLocales) {
    Tally tally;
    std::vector<std::string> tried;
    unsigned seed = 1000;
    for (const char* name : {"C.UTF-8", "en_US.ISO-8859-1", "tr_TR.ISO-8859-9"}) {
        if (!std::setlocale(LC_CTYPE, name)) continue;
        SCOPED_TRACE(name);
        tried.push_back(name);
        checkRandomSets(seed, 40, tally);
        seed += 40;
    }
    std::setlocale(LC_CTYPE, "C");
    if (tried.empty()) GTEST_SKIP() << "none of the locales is installed";
}

// The index is of the loader's tables as they are when it matches, and each
// segmenter is judged as the registry holds it at the time of the call.
TEST(SchemaCandidates, FollowTheTablesAndTheRegistry) {
    TempDir dir;
    dir.write("a.kovra", "{ uid: 'a', root_path: '/mnt/a', segmenter: 'FilesystemSegmenter', paths: {} }");
    dir.write("b.kovra", "{ uid: 'b', root_path: '/mnt', segmenter: 'test.Late', paths: {} }");
    ScopedEnv env("KOVRA_SCHEMA_PATH", dir.str());
    Registry registry("schema_candidates_tables");
    kovra::core::FileSchemaLoader loader(registry);
    const std::optional<std::string> path = std::string("/MNT/a/x");

    EXPECT_TRUE(loader.match(std::nullopt, path, std::nullopt).empty());  // nothing loaded yet
    loader.preload();
    EXPECT_EQ(uids(loader.match(std::nullopt, path, std::nullopt)), std::vector<std::string>{"a"});

    kovra::ExternalResource late;
    late.uid = late.name = "test.Late";
    registry.registerSegmenter(late, [] { return std::make_shared<kovra::segmenters::FilesystemSegmenter>(); });
    EXPECT_EQ(uids(loader.match(std::nullopt, path, std::nullopt)), (std::vector<std::string>{"a", "b"}));

    // The built-in uid now makes a segmenter of another class: it is asked.
    const auto recording = std::make_shared<RecordingSegmenter>();
    const auto builtin = registry.getSegmenterInfo("FilesystemSegmenter");
    ASSERT_TRUE(builtin);
    registry.registerSegmenter(*builtin,
                               [recording] { return std::static_pointer_cast<kovra::ISegmenter>(recording); });
    registry.clearCache();
    EXPECT_EQ(uids(loader.match(std::nullopt, std::string("/srv/mnt/a"), std::nullopt)),
              std::vector<std::string>{"a"});
    EXPECT_EQ(recording->calls, std::vector<std::string>{"/mnt/a | /srv/mnt/a"});
}
