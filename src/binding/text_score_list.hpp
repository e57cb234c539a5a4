// The result every ranked search of a corpus returns: a list of (document text, score) tuples.
#pragma once

#include <span>

#include "binding/ref.hpp"
#include "ranking/select_top_n.hpp"
#include "text/packed_texts.hpp"

namespace velkarin::py {

// A new list with one (text of the document, score as a float) tuple per entry, in ranking order.
Ref text_score_list(const PackedTexts& corpus, std::span<const DocScore> ranking);

}  // namespace velkarin::py
