// The hybrid index record: a corpus with its BM25 engine, optional embeddings and metadata.
#include "search/hybrid_index.hpp"

#include <utility>

namespace velkarin {

std::optional<Bm25Engine> build_named_engine(const std::string& algorithm, PackedTexts corpus,
                                             double k1, double b, std::optional<double> delta) {
    const std::optional<Bm25Variant> variant = bm25_variant_from_name(algorithm);
    if (!variant) return std::nullopt;
    Bm25Params params;
    params.k1 = k1;
    params.b = b;
    params.delta = delta.value_or(default_bm25_delta(*variant));
    params.normalize = false;
    return build_bm25_engine(*variant, std::move(corpus), params);
}

}  // namespace velkarin
