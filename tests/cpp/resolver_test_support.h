#pragma once

// Helpers of the resolver tests: segment trees built in code, a resolver
// implementation on a registry of its own, and readers of context values.

#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <kovra/core/nested_dict.h>
#include <kovra/core/registry.h>
#include <kovra/resolvers/generic_resolver_impl.h>

#include "schema_loader_test_support.h"

namespace resolver_test {

using kovra::AnyMap;
using kovra::KovraSchema;
using kovra::KovraSegment;
using kovra::SegmentFlags;
using kovra::Target;
using SegmentPtr = std::shared_ptr<KovraSegment>;
using loader_test::ScopedEnv;
using loader_test::TempDir;

// Registries live as long as the process and cache built schemas by uid, so
// every test works on a registry of its own.
inline std::string uniqueRegistryName(const std::string& base) {
    static std::atomic<int> counter{0};
    return "resolver-test-" + base + "-" + std::to_string(counter++);
}

// Builds one segment of a tree in code.
class Seg {
public:
    explicit Seg(std::string name, std::optional<std::string> pattern = std::nullopt)
        : segment_(std::make_shared<KovraSegment>()) {
        segment_->name = std::move(name);
        segment_->pattern = std::move(pattern);
    }
    Seg& endpoint(std::string name) {
        segment_->endpoint = std::move(name);
        return *this;
    }
    Seg& flags(SegmentFlags flags) {
        segment_->flags = segment_->flags | flags;
        return *this;
    }
    Seg& value(const std::string& key, const std::string& type = "string") {
        Target target;
        target.variable = "value";
        target.type = type;
        segment_->targets[key] = target;
        return *this;
    }
    Seg& group(const std::string& key, int group, const std::string& type = "string",
               bool is_array = false) {
        Target target;
        target.group = group;
        target.type = type;
        target.is_array = is_array;
        segment_->targets[key] = target;
        return *this;
    }
    Seg& rule(AnyMap rule) {
        segment_->parse.push_back(std::move(rule));
        return *this;
    }
    Seg& children(std::initializer_list<SegmentPtr> children) { return branch("", children); }
    Seg& branch(const std::string& key, std::initializer_list<SegmentPtr> children) {
        auto& list = segment_->branches[key];
        list.insert(list.end(), children.begin(), children.end());
        return *this;
    }
    Seg& partitions(std::initializer_list<SegmentPtr> partitions,
                    std::optional<std::string> segmenter = std::nullopt) {
        segment_->partitions.insert(segment_->partitions.end(), partitions.begin(), partitions.end());
        segment_->partition_segmenter = std::move(segmenter);
        return flags(SegmentFlags::HAS_PARTITIONS);
    }
    operator SegmentPtr() const { return segment_; }
    SegmentPtr ptr() const { return segment_; }

private:
    SegmentPtr segment_;
};

inline std::shared_ptr<KovraSchema> makeSchema(std::vector<SegmentPtr> roots,
                                               const std::string& root_path = "/root",
                                               bool case_sensitive = false) {
    auto schema = std::make_shared<KovraSchema>();
    schema->info.uid = "test";
    schema->info.root_path = root_path;
    schema->info.segmenter_uid = "FilesystemSegmenter";
    schema->root_segments = std::move(roots);
    schema->config.case_sensitive = case_sensitive;
    return schema;
}

// A rule map with the given expressions and, when given, targets.
inline AnyMap expressionRule(std::vector<std::string> expressions, AnyMap targets = {}) {
    AnyMap rule{{"expressions", std::move(expressions)}};
    if (!targets.empty()) rule["targets"] = std::move(targets);
    return rule;
}

inline AnyMap targetsRule(AnyMap targets) { return AnyMap{{"targets", std::move(targets)}}; }

// A resolver implementation on a fresh registry, for driving single steps.
class ResolverImplTest : public ::testing::Test {
protected:
    explicit ResolverImplTest(kovra::KovraParseOptions options = {})
        : registry_name(uniqueRegistryName("impl")),
          impl(kovra::core::Registry::instance(registry_name), options, registry_name, "") {}

    kovra::KovraContextResolve walk(const std::shared_ptr<KovraSchema>& schema,
                                    const std::vector<std::string>& parts) {
        AnyMap context;
        return impl.resolvePathRecursive(parts, 0, schema->root_segments, schema->info.root_path,
                                         context, schema, "", "", false);
    }

    kovra::SegmentResolve match(const SegmentPtr& segment, const std::string& component,
                                const std::shared_ptr<KovraSchema>& schema = makeSchema({})) {
        return impl.resolveSegmentParse(*segment, component, "/root", AnyMap{}, schema);
    }

    std::string registry_name;
    kovra::resolvers::GenericResolver::Impl impl;
};

// The text at a dotted key path, or "<missing>" / "<not text>".
inline std::string textAt(const AnyMap& context, const std::string& path) {
    const std::any value = kovra::core::getNestedValue(context, path, std::any());
    if (!value.has_value()) return "<missing>";
    if (const auto* text = std::any_cast<std::string>(&value)) return *text;
    return "<not text>";
}

inline std::optional<int> intAt(const AnyMap& context, const std::string& path) {
    const std::any value = kovra::core::getNestedValue(context, path, std::any());
    if (const auto* number = std::any_cast<int>(&value)) return *number;
    return std::nullopt;
}

// A schema file of three levels (a show, a shot read as two groups and the
// whole value, a file name), for the tests that edit it or store it again
// while other threads resolve.
inline std::string threeLevelSchema(const std::string& uid) {
    return "{ uid: '" + uid + R"(', root_path: '/r', segmenter: 'FilesystemSegmenter', paths: {
  show: { pattern: '[a-z]+', target: 'show', format: '{show}', paths: {
    shot: { pattern: '([a-z]+)_(\\d+)', format_update_keys: ['seq', 'num'],
            targets: { seq: { group: 1 }, num: { group: 2 }, code: { variable: 'value' } },
            format: '{seq}_{num}', paths: {
      name: { pattern: '[a-z]+', target: 'name', format: '{name}', endpoint: 'file' } } } } } } })";
}

}  // namespace resolver_test
