#pragma once

// The whole public interface of kovra_core.

#include <kovra/core/enums.h>
#include <kovra/core/export.h>
#include <kovra/core/interfaces.h>
#include <kovra/core/logging.h>
#include <kovra/core/nested_dict.h>
#include <kovra/core/records.h>
#include <kovra/core/regex_guard.h>
#include <kovra/core/registry.h>
#include <kovra/core/schema_interfaces.h>
#include <kovra/core/schema_records.h>
#include <kovra/core/string_utils.h>
#include <kovra/core/types.h>

#include <kovra/functors/builtins.h>
#include <kovra/functors/input_text.h>

#include <kovra/resolvers/resolver_utils.h>
#include <kovra/resolvers/segment_limit.h>

#include <kovra/segmenters/filesystem_segmenter.h>
