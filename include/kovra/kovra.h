#pragma once

// The whole public interface of kovra_core.

#include <kovra/core/enums.h>
#include <kovra/core/export.h>
#include <kovra/core/interfaces.h>
#include <kovra/core/logging.h>
#include <kovra/core/nested_dict.h>
#include <kovra/core/record_state.h>
#include <kovra/core/records.h>
#include <kovra/core/registry.h>
#include <kovra/core/schema_edits.h>
#include <kovra/core/schema_interfaces.h>
#include <kovra/core/schema_records.h>
#include <kovra/core/string_utils.h>
#include <kovra/core/types.h>

#include <kovra/expressions/dag.h>
#include <kovra/expressions/expression_evaluator.h>
#include <kovra/expressions/expression_parser.h>
#include <kovra/expressions/expression_patterns.h>

#include <kovra/functors/builtins.h>
#include <kovra/functors/case_conversion.h>
#include <kovra/functors/case_split.h>
#include <kovra/functors/glob_functor.h>
#include <kovra/functors/glob_tag_files.h>
#include <kovra/functors/glob_tag_functor.h>
#include <kovra/functors/input_text.h>
#include <kovra/functors/lexicon_functor.h>
#include <kovra/functors/split_parts.h>

#include <kovra/loader/document_checker.h>
#include <kovra/loader/document_merge.h>
#include <kovra/loader/endpoints.h>
#include <kovra/loader/file_schema_loader.h>
#include <kovra/loader/json5.h>
#include <kovra/loader/json5_chars.h>
#include <kovra/loader/json5_reader.h>
#include <kovra/loader/parent_links.h>
#include <kovra/loader/rule_document.h>
#include <kovra/loader/schema_document.h>
#include <kovra/loader/schema_matching.h>
#include <kovra/loader/segment_document.h>

#include <kovra/regex/bounded_regex.h>

#include <kovra/resolvers/generic_resolver.h>
#include <kovra/resolvers/generic_resolver_impl.h>
#include <kovra/resolvers/resolver_utils.h>
#include <kovra/resolvers/segment_limit.h>

#include <kovra/segmenters/filesystem_segmenter.h>
#include <kovra/segmenters/query_params_segmenter.h>
#include <kovra/segmenters/uri_segmenter.h>
