// How the filter reader names an offending JSON value in its messages.
#pragma once

#include <string>

#include "json/json_value.hpp"

namespace velkarin::json {

// null, boolean `true`, integer `-3`, floating point `1.5`, string "a\"b", sequence, map.
std::string describe(Value value);

// The shortest text that reads back as the same f64, always with a fraction or an exponent:
// 1.0, 0.001, 1e300, 1.5e-7.
std::string shortest_float_text(double value);

}  // namespace velkarin::json
