// Which documents a ranking may return.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace velkarin {

// Optional per-document booleans; documents at or beyond its end are not covered.
using AllowedMask = std::optional<std::vector<uint8_t>>;

}  // namespace velkarin
