// Evaluating a filter tree against documents' metadata.
#pragma once

#include <cstdint>
#include <vector>

#include "filters/filter_ast.hpp"
#include "filters/metadata.hpp"
#include "json/json_value.hpp"

namespace velkarin {

// Whether one document's value passes the filter. Allocates nothing and cannot fail.
bool filter_ast_matches(const FilterAst& ast, json::Value document);

// Filter masks of more documents than this are evaluated on the thread pool.
inline constexpr size_t kParallelFilterDocumentsAbove = 4999;

// One entry per document (1 passes, 0 does not), the same on any number of cores.
std::vector<uint8_t> build_filter_mask(const FilterAst& ast, const DocumentMetadata& metadata);

}  // namespace velkarin
