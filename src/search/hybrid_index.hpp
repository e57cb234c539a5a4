// The hybrid index record: a corpus with its BM25 engine, optional embeddings and metadata.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bm25/bm25_engine.hpp"
#include "dense/dense_rows.hpp"

namespace velkarin {

// Per-document JSON values, set after construction by the metadata methods.
struct DocumentMetadata;

struct HybridSearchIndex {
    // Owns the corpus (the one copy of the documents) and holds the constructor's BM25 arguments:
    // `variant`, and `params.k1`, `params.b` and `params.delta` (the given delta or the variant's).
    Bm25Engine engine;
    // Whether the constructor was given a delta: a pickle passes None for one that was not.
    bool delta_given = false;
    std::optional<EmbeddingBlock> embeddings;
    std::shared_ptr<const DocumentMetadata> metadata;  // absent until set; never pickled

    const PackedTexts& corpus() const noexcept { return engine.corpus(); }
    uint64_t num_docs() const noexcept { return engine.num_docs(); }
    uint64_t dim() const noexcept { return embeddings ? embeddings->dim : 0; }
};

// The engine of a variant name, or nothing for a name that is none of the four (compared byte for
// byte, case-sensitively). BM25L and BM25+ default their delta to 0.5 and 1.0.
std::optional<Bm25Engine> build_named_engine(const std::string& algorithm, PackedTexts corpus,
                                             double k1, double b, std::optional<double> delta);

}  // namespace velkarin
