/*
 * Checks the functor and segmenter declarations that preload registers from schema files. Each
 * test writes one file, preloads, and queries the registry by uid. A declaration may be a full
 * object or a dotted string; missing parts of an object get defaults, and a declaration of the
 * wrong type fails the whole file. Declared metadata gets no factory, but a built-in segmenter
 * keeps its own factory when redeclared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <kovra/core/interfaces.h>
#include <kovra/loader/file_schema_loader.h>

#include "schema_loader_test_support.h"

namespace {

using kovra::Language;
using loader_test::contains;
using loader_test::LoaderTest;
using loader_test::Logs;

using SchemaLoaderDeclarations = LoaderTest;

// A missing uid is made from module plus '.' plus name, as in studio.text.fmt. A missing module
// gives the uid '.only'.
TEST_F(SchemaLoaderDeclarations, Functors) {
    write("a.kovra",
          "{functors: [{name: 'fmt', module: 'studio.text'},"
          " {uid: 'py.f', name: 'f', module: 'py', package: 'pk', language: 'python',"
          "  aliases: ['pf', 7]},"
          " {name: 'js', module: 'm', language: 'javascript'},"
          " {name: 'cap', module: 'm', language: 'Python'},"
          " {name: 'only'}, {uid: '', name: 'n', module: 'mod', aliases: 'x'},"
          " 'plain.uid', 5]}");
    Logs logs;
    loader.preload();
    const std::string out = logs.take();

    const auto fmt = registry.getFunctorInfo("studio.text.fmt");
    ASSERT_TRUE(fmt.has_value());
    EXPECT_EQ(fmt->name, "fmt");
    EXPECT_EQ(fmt->module, "studio.text");
    // The default package is 'kovra' here. For dotted segmenter strings, the first part is used
    // instead.
    EXPECT_EQ(fmt->package, "kovra");
    EXPECT_EQ(fmt->language, Language::Other);
    EXPECT_TRUE(fmt->aliases.empty());
    EXPECT_TRUE(contains(out, "Registered functor: studio.text.fmt (fmt)")) << out;

    const auto py = registry.getFunctorInfo("py.f");
    ASSERT_TRUE(py.has_value());
    EXPECT_EQ(py->package, "pk");
    EXPECT_EQ(py->language, Language::Python);
    // Non-string aliases are turned into text, so 7 becomes "7". An aliases value that is not an
    // array, as for mod.n, leaves the list empty.
    EXPECT_EQ(py->aliases, (std::vector<std::string>{"pf", "7"}));

    EXPECT_EQ(registry.getFunctorInfo("m.js")->language, Language::JavaScript);
    // Language names are matched case-sensitively: 'Python' is Other, while 'python' and
    // 'javascript' are recognised.
    EXPECT_EQ(registry.getFunctorInfo("m.cap")->language, Language::Other);
    // An empty uid is treated like a missing one, so its uid becomes mod.n.
    EXPECT_TRUE(registry.getFunctorInfo(".only").has_value());
    EXPECT_TRUE(registry.getFunctorInfo("mod.n")->aliases.empty());
    // Bare texts and numbers declare nothing.
    EXPECT_FALSE(registry.getFunctorInfo("plain.uid").has_value());
    // Declared metadata has no factory until code supplies one.
    EXPECT_EQ(registry.getFunctor("studio.text.fmt"), nullptr);
}

// A dotted segmenter string splits at its last dot into module and name, and the package is its
// first part. A string without a dot, an empty string and a number register nothing.
TEST_F(SchemaLoaderDeclarations, Segmenters) {
    write("a.kovra",
          "{segmenters: ['acme.paths.ShotSegmenter', 'tools.UriSegmenter', 'Plain', '', 5,"
          " {name: 'Seg'}, {uid: 'x.Y', name: 'Y', module: 'x', package: 'p', language: 'python'}]}");
    Logs logs;
    loader.preload();
    const std::string out = logs.take();
    const auto shot = registry.getSegmenterInfo("acme.paths.ShotSegmenter");
    ASSERT_TRUE(shot.has_value());
    EXPECT_EQ(shot->name, "ShotSegmenter");
    EXPECT_EQ(shot->module, "acme.paths");
    EXPECT_EQ(shot->package, "acme");
    const auto uri = registry.getSegmenterInfo("tools.UriSegmenter");
    ASSERT_TRUE(uri.has_value());
    EXPECT_EQ(uri->package, "tools");
    // 'Plain' has no dot, so it has no module and is not registered.
    EXPECT_FALSE(registry.getSegmenterInfo("Plain").has_value());
    const auto seg = registry.getSegmenterInfo(".Seg");
    ASSERT_TRUE(seg.has_value());
    EXPECT_EQ(seg->package, "kovra");
    EXPECT_EQ(registry.getSegmenterInfo("x.Y")->language, Language::Other);
    EXPECT_TRUE(contains(out, "Registered segmenter: acme.paths.ShotSegmenter (ShotSegmenter)"))
        << out;
}

// Redeclaring a built-in segmenter replaces its metadata but keeps its factory, so getSegmenter
// still returns a working instance.
TEST_F(SchemaLoaderDeclarations, ABuiltinKeepsItsFactory) {
    write("a.kovra",
          "{segmenters: [{uid: 'kovra.impl.segmenters.FilesystemSegmenter', name: 'Renamed',"
          " module: 'kovra.impl.segmenters'}]}");
    loader.preload();
    EXPECT_EQ(registry.getSegmenterInfo("kovra.impl.segmenters.FilesystemSegmenter")->name,
              "Renamed");
    auto segmenter = registry.getSegmenter("kovra.impl.segmenters.FilesystemSegmenter");
    ASSERT_NE(segmenter, nullptr);
    EXPECT_TRUE(segmenter->matchesRoot("/mnt", "/mnt/x"));
}

// The second functor has a list where a name belongs. The file logs an error and its schema is not
// registered.
TEST_F(SchemaLoaderDeclarations, AWronglyTypedDeclarationFailsTheFile) {
    const std::string file = write(
        "a.kovra", "{uid: 'a', functors: [{name: 'ok', module: 'm'}, {name: ['bad']}]}");
    Logs logs;
    loader.preload();
    // The error line names the file and ends with ": ", followed by the document model's own
    // message.
    EXPECT_TRUE(contains(logs.take(), "Error loading " + file + ": "));
    EXPECT_TRUE(registry.getFunctorInfo("m.ok").has_value());
    // The functor 'ok' was registered before the error, and it stays registered even though the
    // schema a is dropped.
    EXPECT_TRUE(loader.availableSchema().empty());
}

}  // namespace
