// Join rows as the Python list of dicts that `join` and `join_pair` return.
#pragma once

#include <vector>

#include "binding/ref.hpp"
#include "join/join_rows.hpp"

namespace velkarin {

py::Ref join_rows_to_dicts(const std::vector<JoinRow>& rows);

}  // namespace velkarin
