#pragma once

#include <json/value.h>

#include <kovra/core/export.h>

namespace kovra::core {

// Deep merge of two documents into a new one: objects merge member by member
// at any depth, everything else (arrays included) is taken whole from the
// overlay. An overlay that is not an object leaves base; a base that is not an
// object gives the overlay.
KOVRA_API Json::Value mergeJsonObjects(const Json::Value& base, const Json::Value& overlay);

}  // namespace kovra::core
