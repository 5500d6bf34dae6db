/*
 * Decides whether a schema's compiled tree is refused, judged only by whether its tree fault is
 * non-empty, and logs the fault as the reason once per schema uid per resolver, and only while
 * warnings are logged.
 */
#include "tree_refusal.h"

#include <mutex>
#include <stdexcept>

#include <kovra/core/logging.h>

#include "../calls/shared_calls.h"
#include "snapshot.h"

namespace kovra::resolvers {

bool refusesTree(GenericResolver::Impl& impl, const KovraSchemaInfo& info, const CompiledSchema& compiled) {
    const std::string& fault = compiled.tree->tree_fault;
    if (fault.empty()) return false;
    // Reported once, when the log shows warnings.
    if (!core::getLogger("kovra.schema_loader")->should_log(spdlog::level::warn)) return true;
    {
        std::lock_guard<std::mutex> lock(impl.shared->reports);
        // A false second means the uid was reported before, so nothing is logged again; the set is
        // touched only under the shared reports mutex, and a uid refused while warnings are off is
        // not recorded.
        if (!impl.refused_trees.insert(info.uid).second) return true;
    }
    impl.logRefusal(info, "schema '" + info.uid + "'", std::runtime_error(fault));
    return true;
}

}  // namespace kovra::resolvers
