// The hybrid index record: a corpus with its BM25 engine, optional embeddings and metadata.
#include "search/hybrid_index.hpp"

#include <utility>

namespace velkarin {

std::optional<Bm25Engine> build_named_engine(const std::string& algorithm, std::vector<std::string> corpus,
                                             double k1, double b, std::optional<double> delta) {
    struct Variant {
        const char* name;
        Bm25Variant variant;
        double default_delta;
    };
    static constexpr Variant kVariants[] = {
        {"bm25", Bm25Variant::okapi, 0.0},
        {"bm25l", Bm25Variant::l, 0.5},
        {"bm25+", Bm25Variant::plus, 1.0},
        {"bm25t", Bm25Variant::t, 0.0},
    };
    for (const Variant& v : kVariants) {
        if (algorithm != v.name) continue;
        Bm25Params params;
        params.k1 = k1;
        params.b = b;
        params.delta = delta.value_or(v.default_delta);
        params.normalize = false;
        return build_bm25_engine(v.variant, std::move(corpus), params);
    }
    return std::nullopt;
}

}  // namespace velkarin
