#include "edit_figures.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <ostream>
#include <vector>

#include "edited_tree.h"
#include "resident_memory.h"
#include "workloads.h"

namespace kovra_bench {
namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double microsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Returns the count of calls that did not resolve as they should.
std::size_t printNextCallAfterEdit(const RunSize& size, std::ostream& out) {
    std::size_t failures = 0;
    // 1 + 20 + 400 + 19,600 segments.
    EditedTree tree({20, 20, 49}, kEditedSchemaUid, kEditedRoot);
    // Warm: rounds over every path, the median round. The first round after
    // the tree's first calls is slower than the rest, and not counted.
    std::vector<double> warm;
    for (std::size_t round = 0; round <= size.warm_rounds; ++round) {
        const auto start = Clock::now();
        for (std::size_t k = 0; k < tree.pathCount(); ++k) failures += !tree.resolves(k);
        if (round > 0) warm.push_back(microsSince(start) / static_cast<double>(tree.pathCount()));
    }
    // Each edit on another leaf, and the path through that leaf resolved next.
    auto afterEach = [&](std::size_t first, const auto& edit_leaf) {
        std::vector<double> after_edit;
        for (std::size_t edit = first; edit < first + size.timed_edits; ++edit) {
            edit_leaf(edit);
            const auto start = Clock::now();
            failures += !tree.resolves(edit);
            after_edit.push_back(microsSince(start));
        }
        return median(after_edit);
    };
    auto afterEdits = [&](EditedTree::Edit how, std::size_t first) {
        return afterEach(first, [&](std::size_t edit) { tree.editLeaf(edit, edit, how); });
    };
    auto afterShapeEdits = [&](EditedTree::ShapeEdit what, std::size_t first) {
        return afterEach(first, [&](std::size_t edit) { tree.editShape(edit, edit, what); });
    };
    const double warm_call = median(warm);
    const double after_setter = afterEdits(EditedTree::Edit::Setter, 0);
    // The calls the shape edits are followed by, each timed alone in the
    // same way with no edit before it: a path's cost depends on how many
    // siblings its leaf is tried after, and a call timed alone costs more
    // than one of a warm round.
    const double unedited = [&] {
        std::vector<double> calls;
        for (std::size_t path = 2 * size.timed_edits; path < 5 * size.timed_edits; ++path) {
            const auto start = Clock::now();
            failures += !tree.resolves(path);
            calls.push_back(microsSince(start));
        }
        return median(calls);
    }();
    const double after_endpoint = afterShapeEdits(EditedTree::ShapeEdit::Endpoint, 2 * size.timed_edits);
    const double after_rename = afterShapeEdits(EditedTree::ShapeEdit::Name, 3 * size.timed_edits);
    const double after_children = afterShapeEdits(EditedTree::ShapeEdit::Children, 4 * size.timed_edits);
    const double after_store = afterEdits(EditedTree::Edit::StoredAgain, size.timed_edits);
    char line[320];
    std::snprintf(line, sizeof line,
                  "edits on %zu segments (%zu distinct patterns): warm call = %.2f us, next call after a setter's "
                  "edit = %.2f ms, after an edit stored again = %.2f ms (medians of %zu)\n",
                  tree.segmentCount(), tree.distinctPatterns(), warm_call, after_setter / 1e3, after_store / 1e3,
                  size.timed_edits);
    out << line;
    std::snprintf(line, sizeof line, "after an edit on 20,000 segments / warm call = %.1f (stored again: %.1f)\n",
                  after_setter / warm_call, after_store / warm_call);
    out << line;
    std::snprintf(line, sizeof line,
                  "a call timed alone after no edit = %.2f us; after a shape edit on 20,000 segments / a call after "
                  "no edit: endpoint renamed = %.1f, segment renamed = %.1f, children assigned = %.1f (at most 3)\n",
                  unedited, after_endpoint / unedited, after_rename / unedited, after_children / unedited);
    out << line;
    std::snprintf(line, sizeof line,
                  "after a shape edit on 20,000 segments / warm call: endpoint renamed = %.1f, segment renamed = "
                  "%.1f, children assigned = %.1f\n",
                  after_endpoint / warm_call, after_rename / warm_call, after_children / warm_call);
    out << line;
    return failures;
}

// Many edits of one pattern with no call between them, then one call: what
// that call costs against the call after a single edit, and the peak memory
// the edits and the call take.
std::size_t printManyEditsThenACall(const RunSize& size, std::ostream& out) {
    std::size_t failures = 0;
    EditedTree tree({2, 2, 5}, kEditedSchemaUid, kEditedRoot);
    std::vector<double> after_one;
    for (std::size_t edit = 0; edit < size.timed_edits; ++edit) {
        tree.editLeaf(0, edit, EditedTree::Edit::Setter);
        const auto start = Clock::now();
        failures += !tree.resolves(0);
        after_one.push_back(microsSince(start));
    }
    const bool peak_reset = resetPeakResident();
    const std::size_t peak_before = peakResidentKiB();
    const auto edits_start = Clock::now();
    for (std::size_t edit = 0; edit < size.repeated_edits; ++edit)
        tree.editLeaf(0, size.timed_edits + edit, EditedTree::Edit::Setter);
    const double editing = microsSince(edits_start);
    const auto start = Clock::now();
    failures += !tree.resolves(0);
    const double after_many = microsSince(start);
    const double one = median(after_one);
    const double peak_grown = static_cast<double>(peakResidentKiB()) - static_cast<double>(peak_before);
    char line[320];
    std::snprintf(line, sizeof line,
                  "%zu edits of one pattern (%.2f s), then one call = %.3f ms; after one edit = %.3f ms (at most "
                  "10x + 10 ms); peak resident memory %s%+.1f MiB (at most 64)\n",
                  size.repeated_edits, editing / 1e6, after_many / 1e3, one / 1e3,
                  peak_reset ? "" : "(not reset) ", peak_grown / 1024);
    out << line;
    return failures;
}

std::size_t printMemoryAfterEdits(const RunSize& size, std::ostream& out) {
    std::size_t failures = 0;
    // 1 + 2 + 4 + 20 segments: what a resolver keeps of each pattern edited,
    // with little else changing.
    EditedTree tree({2, 2, 5}, kEditedSchemaUid, kEditedRoot);
    const std::size_t resident_before = residentKiB(), heap_before = heapInUseKiB();
    for (std::size_t edit = 0; edit < size.edited_patterns; ++edit) {
        tree.editLeaf(0, edit, EditedTree::Edit::Setter);
        failures += !tree.resolves(0);
    }
    const auto grown = [](std::size_t now, std::size_t before) {
        return static_cast<double>(now) - static_cast<double>(before);
    };
    const double resident = grown(residentKiB(), resident_before), heap = grown(heapInUseKiB(), heap_before);
    const auto edits = static_cast<double>(size.edited_patterns);
    char line[256];
    std::snprintf(line, sizeof line,
                  "resident memory after %zu edited patterns = %+.1f MiB, heap in use %+.1f MiB (%.2f and %.2f KiB "
                  "a pattern; one resolver, a schema of %zu segments)\n",
                  size.edited_patterns, resident / 1024, heap / 1024, resident / edits, heap / edits,
                  tree.segmentCount());
    out << line;
    return failures;
}

}  // namespace

bool printEditFigures(const RunSize& size, std::ostream& out) {
    std::size_t failures = 0;
    try {
        failures += printNextCallAfterEdit(size, out);
        failures += printManyEditsThenACall(size, out);
        failures += printMemoryAfterEdits(size, out);
    } catch (const std::exception& error) {
        out << error.what() << "\n";
        return false;
    }
    if (failures) out << failures << " calls on the edited tree did not resolve to their leaf\n";
    return failures == 0;
}

}  // namespace kovra_bench
