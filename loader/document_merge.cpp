#include <kovra/loader/document_merge.h>

namespace kovra::core {

Json::Value mergeJsonObjects(const Json::Value& base, const Json::Value& overlay) {
    if (!overlay.isObject()) return base;
    if (!base.isObject()) return overlay;
    Json::Value merged = base;
    for (auto it = overlay.begin(); it != overlay.end(); ++it) {
        // A missing member is created null, so it is simply replaced.
        Json::Value& slot = merged[it.name()];
        slot = slot.isObject() && it->isObject() ? mergeJsonObjects(slot, *it) : *it;
    }
    return merged;
}

}  // namespace kovra::core
