/*
 * Builds the benchmark's workloads, checks that every resolver agrees with the others and with a
 * hand-written baseline before anything is timed, registers the timed loops with Google Benchmark,
 * and prints derived figures once the runs are done. prepareWorkloads fills one heap State
 * reachable through g_state and then runs checkAgreement, which also fills the reference results
 * and the contexts that the write benchmarks replay. registerWorkloads reads g_state as it
 * registers and its lambdas read it again when they run, so prepareWorkloads must come first and
 * releaseWorkloads last. The KOVRA_SCHEMA_PATH environment variable, set by useSchemaSet before
 * each resolver is made, is process-wide state shared by every construction. printFigures looks up
 * results by benchmark name, prints ratios against targets, then measures resident memory and
 * regex compile counts with direct calls of its own.
 */
#include "workloads.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <thread>

#include <benchmark/benchmark.h>

#include <kovra/resolvers/generic_resolver.h>

#include "figures_reporter.h"
#include "handwritten_resolver.h"
#include "regex_testing.h"
#include "resident_memory.h"
#include "result_compare.h"
#include "sample_paths.h"
#include "schema_set.h"
#include "wide_tree.h"

namespace kovra_bench {
namespace {

using kovra::KovraContextResolve;
using kovra::resolvers::GenericResolver;

// Threads used both by the agreement check and by the threaded benchmarks. printFigures looks
// results up by names that spell out threads:4 and prints labels saying 4, so those strings must
// follow any change here.
constexpr int kThreads = 4;

// One generated schema set, its paths and a resolver that has already
// loaded it. The paths all lie under the first schema's root, so that a set
// of many schemas measures what the schemas that do not hold a path cost.
struct Workload {
    // Owns the generated schema files whose search path was exported when the resolver was made
    // and probed.
    std::unique_ptr<SchemaSet> set;
    // Produced by productionPaths under roots().front(). makeSpreadWorkload later rewrites them
    // onto every root in turn.
    std::vector<std::string> paths;
    // Already probed on one path under every root by makeWorkload, so the timed loops never pay
    // for building a schema.
    std::unique_ptr<GenericResolver> resolver;
};

// A context that contextFromPath gave, and the endpoint it ended on: what
// pathFromContext is asked to write back.
struct Written {
    // The context a path resolved to, replayed unchanged by writeLoop and the hand-written
    // formatter.
    kovra::AnyMap context;
    // A one-element vector naming the endpoint to write, or nullopt to let pathFromContext choose
    // (the unaimed case).
    std::optional<std::vector<std::string>> endpoint;
};

// The wide tree in a set of its own: its paths, the endpoint each resolves
// to, and what pathFromContext is asked to write back, with the endpoint
// given and without.
struct WideWorkload {
    // Holds only the wide schema, added by hand after an empty set is constructed in
    // prepareWorkloads.
    std::unique_ptr<SchemaSet> set;
    // paths[i] and endpoints[i] describe the same case; checkWideTree relies on this index
    // pairing.
    std::vector<std::string> paths;
    std::vector<std::string> endpoints;
    // Number of endpoint names, used only for the printed summary line.
    std::size_t endpoint_count = 0;
    std::unique_ptr<GenericResolver> resolver;
    // Both are filled by checkWideTree in the order of paths, one entry per path whether or not it
    // resolved.
    std::vector<Written> written, unaimed;
};

// Everything the registered lambdas reach through g_state. It lives from prepareWorkloads until
// releaseWorkloads.
struct State {
    // A copy of the run size. sized() reads its brief flag to choose fixed iterations or
    // repetitions.
    RunSize size;
    // `spread` holds 100 schemas too, its paths spread over all of them by turns.
    Workload one, ten, hundred, spread;
    // The wide-tree workload, which keeps a schema set and resolver of its own.
    WideWorkload wide;
    // Resolved by one.resolver, which prepareWorkloads probes on the first URI path before the
    // checks run.
    std::vector<std::string> uri_paths;
    // written comes from the reference contexts with their own endpoints. uri_written always aims
    // at "render".
    std::vector<Written> written, uri_written;
    // Baseline for both directions, built for the uid and root of schema 0.
    std::unique_ptr<HandwrittenResolver> handwritten;
    // One resolver per thread, each on a registry of its own.
    std::vector<std::unique_ptr<GenericResolver>> per_thread;
    // One resolver that every thread calls at once.
    std::unique_ptr<GenericResolver> shared;
    // Entry i is the one-schema result for one.paths[i], filled in checkAgreement. The larger sets
    // and every thread are compared against it by that same index.
    std::vector<KovraContextResolve> reference;
};

// Null until prepareWorkloads and again after releaseWorkloads. Every benchmark lambda
// dereferences it without checking.
State* g_state = nullptr;

// Returns a distinct registry name per call: "kovra-bench-0", then "kovra-bench-1", and so on,
// because the post-increment hands back the old value. The counter is atomic, so names stay unique
// even if resolvers are made on several threads.
std::string nextRegistryName() {
    static std::atomic<int> serial{0};
    return "kovra-bench-" + std::to_string(serial++);
}

// The final argument 1 makes setenv overwrite any earlier value. The set a resolver sees therefore
// depends on the last call made before that resolver is constructed and probed.
void useSchemaSet(const SchemaSet& set) { ::setenv("KOVRA_SCHEMA_PATH", set.searchPath().c_str(), 1); }

// A resolver that has read the set's schemas and built the schema of `probe`.
std::unique_ptr<GenericResolver> warmResolver(const SchemaSet& set, const std::string& probe) {
    useSchemaSet(set);
    auto resolver = std::make_unique<GenericResolver>(kovra::KovraParseOptions(), "", nextRegistryName());
    // A throwaway resolve makes the reading and schema building happen here rather than inside a
    // timed loop. Its result is discarded.
    resolver->contextFromPath(probe, std::nullopt, std::nullopt);
    return resolver;
}

// Each schema built once, so the larger sets measure lookup among many schemas, not loading.
Workload makeWorkload(std::size_t schemas, std::size_t paths) {
    Workload workload;
    // Generates schemas in a set of `schemas` schemas. paths lie only under the first root for
    // now.
    workload.set = std::make_unique<SchemaSet>(schemas, true);
    workload.paths = productionPaths(paths, workload.set->roots().front());
    // The first path warms the first schema. The loop below swaps that path's leading root for
    // each other root, so with 100 schemas the resolver makes 100 more calls before it is stored.
    workload.resolver = warmResolver(*workload.set, workload.paths.front());
    // Every schema of the set built, as after a long run.
    for (const auto& root : workload.set->roots())
        workload.resolver->contextFromPath(root + workload.paths.front().substr(root.size()), std::nullopt,
                                           std::nullopt);
    return workload;
}

// The set's paths under each schema's root by turns: every schema holds
// some, and consecutive paths lie in different schemas.
Workload makeSpreadWorkload(std::size_t schemas, std::size_t paths) {
    // Starts from a fully warmed makeWorkload, then only rewrites the paths. The resolver needs no
    // further probing.
    Workload workload = makeWorkload(schemas, paths);
    const auto& roots = workload.set->roots();
    // Length of the first root's prefix, which every generated path starts with.
    const std::size_t first = roots.front().size();
    for (std::size_t i = 0; i < workload.paths.size(); ++i)
        workload.paths[i] = roots[i % roots.size()] + workload.paths[i].substr(first);
    return workload;
}

// Counts and prints (the first few) differences.
class Differences {
public:
    // `what` is kept as a raw pointer, so it must outlive the object. Every caller passes a string
    // literal.
    Differences(std::ostream& out, const char* what) : out_(out), what_(what) {}
    // An empty difference means agreement and is neither counted nor printed. A path can be
    // counted more than once if it is checked more than once.
    void check(const std::string& path, const std::string& difference) {
        if (difference.empty()) return;
        // Counts every difference but prints only the first five, to keep a failing run's output
        // short.
        if (count_++ < 5) out_ << "  " << what_ << " differs on " << path << ": " << difference << "\n";
    }
    std::size_t count() const { return count_; }

private:
    std::ostream& out_;
    const char* what_;
    std::size_t count_ = 0;
};

// Returns an empty string on success in the expected schema, which Differences::check ignores.
// Otherwise the status is printed as a raw number, and a missing schema uid is printed as
// "(none)".
std::string expectSuccess(const KovraContextResolve& result, const std::string& uid) {
    if (result.status != kovra::ResolverStatus::SUCCESS)
        return "status " + std::to_string(static_cast<unsigned>(result.status));
    if (result.schema_uid != uid) return "schema " + result.schema_uid.value_or("(none)");
    return "";
}

// Every path of the wide tree resolves to its endpoint, and its context,
// written back with that endpoint, gives the path again.
std::size_t checkWideTree(WideWorkload& wide, std::ostream& out) {
    // Each path reports at most one difference in the first pass, because every later test runs
    // only when the earlier ones passed.
    Differences differences(out, "the wide tree");
    for (std::size_t i = 0; i < wide.paths.size(); ++i) {
        const std::string& path = wide.paths[i];
        const auto result = wide.resolver->contextFromPath(path, std::nullopt, std::nullopt);
        std::string failed = expectSuccess(result, kWideSchemaUid);
        if (failed.empty() && result.schema_endpoint != wide.endpoints[i])
            failed = "endpoint " + result.schema_endpoint.value_or("(none)");
        if (failed.empty() && result.resolved_path != path)
            failed = "resolved as " + result.resolved_path.value_or("(none)");
        differences.check(path, failed);
        // Appended even when resolving failed, so written and unaimed stay index-aligned with
        // paths. It appends on every call and is meant to run once.
        wide.written.push_back({result.context, std::vector<std::string>{wide.endpoints[i]}});
        wide.unaimed.push_back({result.context, std::nullopt});
    }
    for (std::size_t i = 0; i < wide.written.size(); ++i) {
        const Written& written = wide.written[i];
        // The write must land on the exact original path and endpoint, since the endpoint it was
        // aimed at is the one the path came from.
        const auto result = wide.resolver->pathFromContext(written.context, written.endpoint, std::nullopt);
        if (result.status != kovra::ResolverStatus::SUCCESS || result.resolved_path != wide.paths[i] ||
            result.schema_endpoint != wide.endpoints[i])
            differences.check(wide.paths[i], "written as " + result.resolved_path.value_or("(none)") + " (status " +
                                                 std::to_string(static_cast<unsigned>(result.status)) + ")");
    }
    return differences.count();
}

// The blocks run in order: the wide tree, then the one-schema set (which fills reference), then
// the larger sets and writes that use reference, then the threads. Reordering them would read an
// empty reference.
bool checkAgreement(State& state, std::ostream& out) {
    std::size_t failures = checkWideTree(state.wide, out);
    {
        Differences differences(out, "kovra and the hand-written resolver");
        for (const auto& path : state.one.paths) {
            // Stored before it is compared, so reference gets an entry for every path even when
            // the check fails.
            state.reference.push_back(state.one.resolver->contextFromPath(path, std::nullopt, std::nullopt));
            const KovraContextResolve& kovra = state.reference.back();
            differences.check(path, expectSuccess(kovra, SchemaSet::uid(0)));
            // Compares the library's answer with the hand-written resolver's answer field by
            // field, through firstDifference.
            differences.check(path, firstDifference(kovra, state.handwritten->contextFromPath(path)));
        }
        failures += differences.count();
    }
    // All three workloads were made with size.paths paths, so index i here pairs with reference[i]
    // taken from the one-schema set.
    for (Workload* workload : {&state.ten, &state.hundred}) {
        Differences differences(out, "a larger schema set");
        for (std::size_t i = 0; i < workload->paths.size(); ++i) {
            const auto result = workload->resolver->contextFromPath(workload->paths[i], std::nullopt, std::nullopt);
            differences.check(workload->paths[i], firstDifference(result, state.reference[i]));
        }
        failures += differences.count();
    }
    {
        Differences differences(out, "the URI schema");
        for (const auto& path : state.uri_paths) {
            // Uses the one-schema resolver, in which prepareWorkloads has already built the URI
            // schema.
            const auto result = state.one.resolver->contextFromPath(path, std::nullopt, std::nullopt);
            std::string failed = expectSuccess(result, kUriSchemaUid);
            // A URI path must end on the "render" endpoint and leave a "render" entry in the
            // context.
            if (failed.empty() && result.schema_endpoint != "render") failed = "endpoint";
            if (failed.empty() && !result.context.count("render")) failed = "no render values";
            differences.check(path, failed);
            // Appended whatever the outcome, keeping it aligned with uri_paths for the write-back
            // loop below.
            state.uri_written.push_back({result.context, std::vector<std::string>{"render"}});
        }
        failures += differences.count();
    }
    {
        // Each context written back gives the path it came from, as the
        // hand-written formatter writes it.
        Differences differences(out, "a path written back");
        for (const auto& reference : state.reference)
            state.written.push_back({reference.context, std::vector<std::string>{*reference.schema_endpoint}});
        for (std::size_t i = 0; i < state.written.size(); ++i) {
            const Written& written = state.written[i];
            const auto kovra =
                state.one.resolver->pathFromContext(written.context, written.endpoint, std::nullopt);
            // Two independent checks: agreement with the hand-written formatter, then equality
            // with the source path. One path can therefore add two differences.
            differences.check(state.one.paths[i],
                              firstDifference(kovra, state.handwritten->pathFromContext(
                                                         written.context, written.endpoint->front())));
            if (kovra.resolved_path != state.one.paths[i])
                differences.check(state.one.paths[i], "written as " + kovra.resolved_path.value_or("(none)"));
        }
        for (std::size_t i = 0; i < state.uri_written.size(); ++i) {
            const Written& written = state.uri_written[i];
            const auto kovra =
                state.one.resolver->pathFromContext(written.context, written.endpoint, std::nullopt);
            // No hand-written formatter exists for the URI schema, so only the status and a round
            // trip to the source path are checked.
            if (kovra.status != kovra::ResolverStatus::SUCCESS || kovra.resolved_path != state.uri_paths[i])
                differences.check(state.uri_paths[i], "written as " + kovra.resolved_path.value_or("(none)"));
        }
        failures += differences.count();
    }
    // Every thread resolves every path, with the resolver `of` gives it.
    auto checkThreads = [&](const char* who, const std::function<GenericResolver&(int)>& of) {
        // Each thread pushes only into its own seen[t], so the vectors need no lock. They are read
        // only after every join.
        std::vector<std::vector<KovraContextResolve>> seen(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (const auto& path : state.one.paths)
                    seen[t].push_back(of(t).contextFromPath(path, std::nullopt, std::nullopt));
            });
        for (auto& thread : threads) thread.join();
        Differences differences(out, who);
        for (const auto& results : seen)
            for (std::size_t i = 0; i < results.size(); ++i)
                differences.check(state.one.paths[i], firstDifference(results[i], state.reference[i]));
        failures += differences.count();
    };
    // Each thread gets its own resolver, built on a registry of its own by warmResolver.
    checkThreads("a thread", [&](int t) -> GenericResolver& { return *state.per_thread[t]; });
    // Every thread calls the same resolver at once. Its results must still match the
    // single-threaded reference.
    checkThreads("a thread sharing a resolver", [&](int) -> GenericResolver& { return *state.shared; });
    if (failures) out << failures << " results differ\n";
    return failures == 0;
}

// Walks paths cyclically from `first`, one resolve per iteration. paths must not be empty, since
// the modulo divides by its size. With 1000 paths and first 500, the loop starts at path 500 and
// wraps to 0 after path 999.
void resolveLoop(benchmark::State& st, GenericResolver& resolver, const std::vector<std::string>& paths,
                 std::size_t first = 0) {
    std::size_t i = first % paths.size();
    for (auto _ : st) {
        auto result = resolver.contextFromPath(paths[i], std::nullopt, std::nullopt);
        benchmark::DoNotOptimize(result);
        if (++i == paths.size()) i = 0;
    }
    // One path per iteration, so items per second equals resolves per second, which printFigures's
    // perThread turns into a time per path.
    st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations()));
}

// The same cycle as resolveLoop, always starting at entry 0. written must not be empty.
void writeLoop(benchmark::State& st, GenericResolver& resolver, const std::vector<Written>& written) {
    std::size_t i = 0;
    for (auto _ : st) {
        auto result = resolver.pathFromContext(written[i].context, written[i].endpoint, std::nullopt);
        benchmark::DoNotOptimize(result);
        if (++i == written.size()) i = 0;
    }
    st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations()));
}

// A full run repeats every workload and reports the medians: one
// measurement on a busy machine can be off by a tenth.
constexpr int kRepetitions = 5;

// A brief run uses a fixed iteration count for a quick pass. A full run repeats kRepetitions times
// and shows only the aggregates, whose medians printFigures reads.
benchmark::internal::Benchmark* sized(benchmark::internal::Benchmark* bench, std::int64_t brief_iterations) {
    if (g_state->size.brief)
        bench->Iterations(brief_iterations);
    else
        bench->Repetitions(kRepetitions)->DisplayAggregatesOnly(true);
    return bench;
}

// Prints a/b. A figure of zero or less, such as perThread's -1 for a missing run, prints as not
// measured instead of a ratio.
void printRatio(std::ostream& out, const char* label, double a, double b, double target) {
    char line[160];
    // A target of 0 prints the ratio alone; 10 schemas / 1 schema uses this. For a target of 1.15,
    // 11.5 is not a whole number, so two decimals are printed.
    if (a <= 0 || b <= 0)
        std::snprintf(line, sizeof line, "%s = (not measured)\n", label);
    else if (target > 0)
        // 2.0 and 1.5 with one decimal, 1.25 with two.
        std::snprintf(line, sizeof line, "%s = %.2f (target <= %.*f)\n", label, a / b,
                      target * 10 == static_cast<int>(target * 10) ? 1 : 2, target);
    else
        std::snprintf(line, sizeof line, "%s = %.2f\n", label, a / b);
    out << line;
}

}  // namespace

// Builds every workload in the order their dependencies need, then returns whether checkAgreement
// found no differences. It replaces g_state without freeing an earlier one, so it is called once.
bool prepareWorkloads(const RunSize& size, std::ostream& out) {
    g_state = new State;
    State& state = *g_state;
    state.size = size;
    // Comes first because the per-thread and shared resolvers below reuse its set and first path.
    state.one = makeWorkload(1, size.paths);
    state.ten = makeWorkload(10, size.paths);
    state.hundred = makeWorkload(100, size.paths);
    state.spread = makeSpreadWorkload(100, size.paths);
    // URI paths under their own root. They are resolved by the one-schema resolver rather than by
    // a set of their own.
    state.uri_paths = uriPaths(size.paths, kUriRoot);
    state.handwritten = std::make_unique<HandwrittenResolver>(SchemaSet::uid(0), SchemaSet::root(0));
    for (int t = 0; t < kThreads; ++t)
        state.per_thread.push_back(warmResolver(*state.one.set, state.one.paths.front()));
    state.shared = warmResolver(*state.one.set, state.one.paths.front());
    // An empty set to which only the wide schema is added, keeping it apart from the generated
    // schemas.
    state.wide.set = std::make_unique<SchemaSet>(0, false);
    state.wide.set->add(kWideSchemaUid, wideSchemaText(kWideSchemaUid, kWideRoot));
    state.wide.endpoint_count = wideEndpoints().size();
    // One path per five requested paths; 10000 gives 2000. Per its declaration, widePaths still
    // yields at least one path per endpoint.
    for (WidePath& path : widePaths(size.paths / 5, kWideRoot)) {
        state.wide.paths.push_back(std::move(path.path));
        state.wide.endpoints.push_back(std::move(path.endpoint));
    }
    // Exports the wide set's path; any later resolver construction must export its own set first,
    // as the first_call benchmark does.
    state.wide.resolver = warmResolver(*state.wide.set, state.wide.paths.front());
    // The URI schema built in the resolver of the one-schema set.
    state.one.resolver->contextFromPath(state.uri_paths.front(), std::nullopt, std::nullopt);
    // Runs the checks last, once every resolver exists. The write benchmarks depend on the vectors
    // it fills.
    return checkAgreement(state, out);
}

// Registers each benchmark by name. printFigures looks those exact names up later, so renaming one
// here means renaming it there.
void registerWorkloads(const RunSize& size) {
    // A brief run takes as many iterations as there are paths, capped at 2000. Each loop then
    // makes at most one pass over its paths.
    const auto brief = static_cast<std::int64_t>(std::min<std::size_t>(size.paths, 2000));
    // The baseline loop, cycling over the same paths as schemas:1 so the two times compare like
    // for like.
    sized(benchmark::RegisterBenchmark("contextFromPath/handwritten",
                                       [](benchmark::State& st) {
                                           std::size_t i = 0;
                                           const auto& paths = g_state->one.paths;
                                           for (auto _ : st) {
                                               auto result = g_state->handwritten->contextFromPath(paths[i]);
                                               benchmark::DoNotOptimize(result);
                                               if (++i == paths.size()) i = 0;
                                           }
                                           st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations()));
                                       }),
          brief);
    for (Workload* workload : {&g_state->one, &g_state->ten, &g_state->hundred}) {
        // uids().size() yields the names schemas:1, schemas:10 and schemas:100 that printFigures
        // reads.
        const std::string name = "contextFromPath/schemas:" + std::to_string(workload->set->uids().size());
        sized(benchmark::RegisterBenchmark(name.c_str(),
                                           [workload](benchmark::State& st) {
                                               resolveLoop(st, *workload->resolver, workload->paths);
                                           }),
              brief);
    }
    // Paths move to a different schema on every iteration, unlike schemas:100, where all paths
    // stay in the first schema.
    sized(benchmark::RegisterBenchmark("contextFromPath/schemas:100/round_robin",
                                       [](benchmark::State& st) {
                                           resolveLoop(st, *g_state->spread.resolver, g_state->spread.paths);
                                       }),
          brief);
    sized(benchmark::RegisterBenchmark("contextFromPath/first_call/schemas:100",
                                       [](benchmark::State& st) {
                                           // Re-exported inside the benchmark because later
                                           // resolvers have since pointed the variable at other
                                           // sets.
                                           useSchemaSet(*g_state->hundred.set);
                                           const std::string& path = g_state->hundred.paths.front();
                                           for (auto _ : st) {
                                               // A fresh resolver with a new registry on every
                                               // iteration, so each one pays to read and build its
                                               // schemas. A brief run takes 2 iterations.
                                               GenericResolver fresh(kovra::KovraParseOptions(), "",
                                                                     nextRegistryName());
                                               auto result = fresh.contextFromPath(path, std::nullopt, std::nullopt);
                                               benchmark::DoNotOptimize(result);
                                           }
                                       }),
          2)
        // Every iteration leaves a registry behind (registries live as long
        // as the process), and first calls slow down as the heap grows: the
        // workload runs once, not once per repetition.
        ->Repetitions(1)
        ->Unit(benchmark::kMillisecond);
    sized(benchmark::RegisterBenchmark("contextFromPath/uri_query",
                                       [](benchmark::State& st) {
                                           resolveLoop(st, *g_state->one.resolver, g_state->uri_paths);
                                       }),
          brief);
    // Replays the contexts in written, with the first endpoint of each, through the hand-written
    // formatter.
    sized(benchmark::RegisterBenchmark("pathFromContext/handwritten",
                                       [](benchmark::State& st) {
                                           std::size_t i = 0;
                                           const auto& written = g_state->written;
                                           for (auto _ : st) {
                                               auto result = g_state->handwritten->pathFromContext(
                                                   written[i].context, written[i].endpoint->front());
                                               benchmark::DoNotOptimize(result);
                                               if (++i == written.size()) i = 0;
                                           }
                                           st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations()));
                                       }),
          brief);
    // What any writer's answer costs: the caller's context copied into the
    // result and into its one match, with the path and endpoint texts, and
    // all of it freed again, as the hand-written formatter builds it.
    sized(benchmark::RegisterBenchmark("pathFromContext/answer_only",
                                       [](benchmark::State& st) {
                                           std::size_t i = 0;
                                           const auto& written = g_state->written;
                                           const auto& paths = g_state->one.paths;
                                           const std::string uid = SchemaSet::uid(0);
                                           // A fixed route string filled in for every iteration,
                                           // costing the same copy as a real endpoint path.
                                           const std::string route = "project.kind.sequence.shot.task.version.file";
                                           for (auto _ : st) {
                                               const std::string& endpoint = written[i].endpoint->front();
                                               kovra::KovraResolveMatch match;
                                               match.status = kovra::ResolverStatus::SUCCESS;
                                               match.resolved_path = paths[i];
                                               match.context = written[i].context;
                                               match.schema_uid = uid;
                                               match.schema_endpoint = endpoint;
                                               match.schema_endpoint_path = route;
                                               kovra::KovraPathResolve result;
                                               result.status = kovra::ResolverStatus::SUCCESS;
                                               result.context = written[i].context;
                                               result.resolved_path = paths[i];
                                               result.schema_uid = uid;
                                               result.schema_endpoint = endpoint;
                                               result.schema_endpoint_path = route;
                                               // The match is moved into result, so only the two
                                               // context copies and the strings are paid for.
                                               result.matches.push_back(std::move(match));
                                               benchmark::DoNotOptimize(result);
                                               if (++i == written.size()) i = 0;
                                           }
                                           st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations()));
                                       }),
          brief);
    sized(benchmark::RegisterBenchmark("pathFromContext/schemas:1",
                                       [](benchmark::State& st) {
                                           writeLoop(st, *g_state->one.resolver, g_state->written);
                                       }),
          brief);
    sized(benchmark::RegisterBenchmark("pathFromContext/uri_query",
                                       [](benchmark::State& st) {
                                           writeLoop(st, *g_state->one.resolver, g_state->uri_written);
                                       }),
          brief);
    // A brief run of the wide benchmarks makes exactly one pass over the wide paths.
    const auto wide_brief = static_cast<std::int64_t>(g_state->wide.paths.size());
    sized(benchmark::RegisterBenchmark("contextFromPath/wide",
                                       [](benchmark::State& st) {
                                           resolveLoop(st, *g_state->wide.resolver, g_state->wide.paths);
                                       }),
          wide_brief);
    sized(benchmark::RegisterBenchmark("pathFromContext/wide",
                                       [](benchmark::State& st) {
                                           // Writes aimed at each path's own endpoint, the case
                                           // checkWideTree verified.
                                           writeLoop(st, *g_state->wide.resolver, g_state->wide.written);
                                       }),
          wide_brief);
    // Informative: without an endpoint the write ends on the first leaf it
    // can format, which is not the path the context came from.
    sized(benchmark::RegisterBenchmark("pathFromContext/wide/no_endpoint",
                                       [](benchmark::State& st) {
                                           writeLoop(st, *g_state->wide.resolver, g_state->wide.unaimed);
                                       }),
          wide_brief);
    sized(benchmark::RegisterBenchmark("contextFromPath/threads",
                                       [](benchmark::State& st) {
                                           // Each thread uses its own resolver and starts a
                                           // quarter further into the paths. With 1000 paths,
                                           // thread 3 starts at 750, so threads do not walk in
                                           // step.
                                           const auto t = static_cast<std::size_t>(st.thread_index());
                                           const auto& paths = g_state->one.paths;
                                           resolveLoop(st, *g_state->per_thread[t], paths,
                                                       t * paths.size() / kThreads);
                                       }),
          brief)
        ->Threads(1)
        ->Threads(kThreads)
        ->UseRealTime();
    sized(benchmark::RegisterBenchmark("contextFromPath/threads/shared",
                                       [](benchmark::State& st) {
                                           const auto t = static_cast<std::size_t>(st.thread_index());
                                           const auto& paths = g_state->one.paths;
                                           // Every thread calls the one shared resolver, starting
                                           // at the same staggered offsets as the benchmark above.
                                           resolveLoop(st, *g_state->shared, paths, t * paths.size() / kThreads);
                                       }),
          brief)
        ->Threads(kThreads)
        ->UseRealTime();
}

// Reads median per-iteration times by benchmark name and prints them as ratios against targets,
// then runs memory and pattern-count measurements of its own.
void printFigures(const RunSize& size, const FiguresReporter& figures, std::ostream& out) {
    out << "\n";
    if (size.brief) out << "(brief run: the figures below are rough)\n";
    // Time per path with one schema, the denominator of every schema-count ratio below.
    const double one = figures.nanosPerIteration("contextFromPath/schemas:1");
    printRatio(out, "contextFromPath / handwritten", one, figures.nanosPerIteration("contextFromPath/handwritten"),
               1.25);
    const double write = figures.nanosPerIteration("pathFromContext/schemas:1");
    const double handwritten = figures.nanosPerIteration("pathFromContext/handwritten");
    printRatio(out, "pathFromContext / handwritten", write, handwritten, 1.25);
    {
        // Times are in nanoseconds and are divided by 1000 to print microseconds.
        const double answer = figures.nanosPerIteration("pathFromContext/answer_only");
        char line[256];
        std::snprintf(line, sizeof line,
                      "  of which the answer alone (the context copied into result and match, freed) = %.2f us "
                      "of %.2f us and of the hand-written %.2f us\n",
                      answer / 1000, write / 1000, handwritten / 1000);
        out << line;
    }
    printRatio(out, "10 schemas / 1 schema", figures.nanosPerIteration("contextFromPath/schemas:10"), one, 0);
    printRatio(out, "100 schemas / 1 schema", figures.nanosPerIteration("contextFromPath/schemas:100"), one, 1.25);
    printRatio(out, "100 schemas, paths spread over all by turns / 1 schema",
               figures.nanosPerIteration("contextFromPath/schemas:100/round_robin"), one, 1.15);
    char line[256];
    std::snprintf(line, sizeof line, "first call on 100 schemas = %.2f ms\n",
                  figures.nanosPerIteration("contextFromPath/first_call/schemas:100") / 1e6);
    out << line;
    std::snprintf(line, sizeof line, "URI with a query: contextFromPath = %.2f us, pathFromContext = %.2f us\n",
                  figures.nanosPerIteration("contextFromPath/uri_query") / 1e3,
                  figures.nanosPerIteration("pathFromContext/uri_query") / 1e3);
    out << line;
    const double wide_read = figures.nanosPerIteration("contextFromPath/wide");
    const double wide_write = figures.nanosPerIteration("pathFromContext/wide");
    std::snprintf(line, sizeof line,
                  "wide tree (%zu endpoints, %zu paths): contextFromPath = %.2f us, pathFromContext with endpoint = "
                  "%.2f us, without = %.2f us\n",
                  g_state->wide.endpoint_count, g_state->wide.paths.size(), wide_read / 1e3, wide_write / 1e3,
                  figures.nanosPerIteration("pathFromContext/wide/no_endpoint") / 1e3);
    out << line;
    printRatio(out, "wide tree: pathFromContext with endpoint / contextFromPath", wide_write, wide_read, 1.5);
    // Wall time a path takes each thread: threads over the paths all of
    // them resolve in a second.
    const auto perThread = [&](const char* name, double threads) {
        const double items = figures.itemsPerSecond(name);
        return items > 0 ? threads * 1e9 / items : -1.0;
    };
    const double alone = perThread("contextFromPath/threads", 1);
    const double own = perThread("contextFromPath/threads/threads:4", kThreads);
    const double shared = perThread("contextFromPath/threads/shared/threads:4", kThreads);
    std::snprintf(line, sizeof line,
                  "threads, wall time a path takes each: 1 thread = %.2f us, 4 with resolvers of their own = %.2f us, "
                  "4 sharing one resolver = %.2f us\n",
                  alone / 1e3, own / 1e3, shared / 1e3);
    out << line;
    printRatio(out, "4 threads with resolvers of their own / 1 thread", own, alone, 1.25);
    printRatio(out, "4 threads sharing one resolver / 4 with their own", shared, own, 1.2);
    out << "  (the resolvers of their own on registries of their own; results identical to one thread)\n";

    // Resident memory after the first thousand warm calls and after many more,
    // in both directions by turns.
    GenericResolver& resolver = *g_state->one.resolver;
    const auto& paths = g_state->one.paths;
    const auto& written = g_state->written;
    std::size_t i = 0;
    // Each pass makes one resolve and one write, hence the step of 2: calls(1000) makes 500
    // passes. The index i carries over between the two calls of this lambda.
    auto calls = [&](std::size_t count) {
        for (std::size_t n = 0; n < count; n += 2) {
            auto parsed = resolver.contextFromPath(paths[i], std::nullopt, std::nullopt);
            benchmark::DoNotOptimize(parsed);
            auto path = resolver.pathFromContext(written[i].context, written[i].endpoint, std::nullopt);
            benchmark::DoNotOptimize(path);
            if (++i == paths.size()) i = 0;
        }
    };
    // The regex compile counter is read before and after, so any pattern compiled by warm calls
    // shows up as a non-zero difference.
    const std::size_t compiled_before = kovra::core::guardedRegexCompileCount();
    calls(1000);
    // The first thousand calls set the baseline, so the later difference shows only growth from
    // repeated warm calls.
    const std::size_t after_thousand = residentKiB();
    calls(size.memory_calls - 1000);
    const std::size_t after_all = residentKiB();
    // The difference is printed signed, since resident memory can also shrink.
    std::snprintf(line, sizeof line,
                  "resident memory: %zu KiB after 1000 warm calls, %zu KiB after %zu (%+lld KiB)\n",
                  after_thousand, after_all, size.memory_calls,
                  static_cast<long long>(after_all) - static_cast<long long>(after_thousand));
    out << line;
    std::snprintf(line, sizeof line, "patterns compiled during those warm calls = %zu\n",
                  kovra::core::guardedRegexCompileCount() - compiled_before);
    out << line;

    // What each pattern a resolver compiles keeps: one walk over a schema of
    // many sibling segments, each with a pattern of its own.
    constexpr std::size_t kSiblings = 10000;
    // A separate schema with kSiblings sibling segments, each carrying its own pattern, exported
    // and read by a fresh resolver.
    SchemaSet siblings(0, false);
    siblings.add(kSiblingsSchemaUid, siblingPatternsSchemaText(kSiblingsSchemaUid, kSiblingsRoot, kSiblings));
    useSchemaSet(siblings);
    const std::size_t compiled_at_start = kovra::core::guardedRegexCompileCount();
    GenericResolver sibling_resolver(kovra::KovraParseOptions(), "", nextRegistryName());
    const std::string last = std::string(kSiblingsRoot) + "/item" + std::to_string(kSiblings - 1) + "_7";
    // Resolving the first sibling loads the schema. Memory and the compile count are read only
    // after this, so loading is kept out of the per-pattern figure.
    sibling_resolver.contextFromPath(std::string(kSiblingsRoot) + "/item0_7", std::nullopt, std::nullopt);
    const std::size_t before_patterns = residentKiB();
    const std::size_t compiled_before_patterns = kovra::core::guardedRegexCompileCount();
    // Resolving the last sibling walks past every sibling before it, compiling their patterns.
    auto found = sibling_resolver.contextFromPath(last, std::nullopt, std::nullopt);
    benchmark::DoNotOptimize(found);
    const std::size_t after_patterns = residentKiB();
    const std::size_t compiled = kovra::core::guardedRegexCompileCount() - compiled_before_patterns;
    // KiB per pattern is the memory difference over the patterns compiled, or 0 when none were.
    // The last figure counts the patterns compiled while the first path loaded the schema.
    std::snprintf(line, sizeof line,
                  "resident memory: %zu KiB before %zu distinct patterns, %zu KiB after (%.1f KiB per pattern; "
                  "%zu compiled while loading)\n",
                  before_patterns, compiled, after_patterns,
                  compiled ? static_cast<double>(after_patterns - before_patterns) / static_cast<double>(compiled) : 0.0,
                  compiled_before_patterns - compiled_at_start);
    out << line;
}

// Frees the State and every resolver and schema set it owns. Benchmarks and printFigures must not
// run afterwards, since they dereference g_state.
void releaseWorkloads() {
    delete g_state;
    g_state = nullptr;
}

}  // namespace kovra_bench
