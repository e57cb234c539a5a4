// The BM25 formulas of the four variants, each written once for every index that weighs terms
// (the four BM25 classes, the hybrid search and the join's own index).
//
// All arithmetic is f64, and the parentheses are the order of operations: another grouping can
// change the last bit of a weight, and weights are compared bit for bit from Python.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "text/decimal_text.hpp"

namespace velkarin {

enum class Bm25Variant : uint8_t { okapi, l, plus, t };

// Calls `f` with the variant as a compile-time constant (`std::integral_constant`), so that a loop
// over many postings is compiled once per variant with its formula's branch gone.
template <class F>
decltype(auto) with_bm25_variant(Bm25Variant variant, F&& f) {
    using V = Bm25Variant;
    switch (variant) {
        case V::l:
            return f(std::integral_constant<V, V::l>{});
        case V::plus:
            return f(std::integral_constant<V, V::plus>{});
        case V::t:
            return f(std::integral_constant<V, V::t>{});
        case V::okapi:
            break;
    }
    return f(std::integral_constant<V, V::okapi>{});
}

// The delta a variant uses when none is given, as the text its class's signature shows: "0.5" for
// BM25L, "1.0" for BM25Plus, nothing for the variants that have no delta.
constexpr const char* default_bm25_delta_text(Bm25Variant variant) noexcept {
    switch (variant) {
        case Bm25Variant::l:
            return "0.5";
        case Bm25Variant::plus:
            return "1.0";
        case Bm25Variant::okapi:
        case Bm25Variant::t:
            break;
    }
    return nullptr;
}

// The value of that text; 0.0 (unused) for the variants without a delta.
constexpr double default_bm25_delta(Bm25Variant variant) noexcept {
    const char* text = default_bm25_delta_text(variant);
    return text != nullptr ? decimal_value(text) : 0.0;
}

// (1.0 - b) + ((b * dl) / avgdl): how a document's length enters every variant.
inline double bm25_length_factor(double b, double dl, double avgdl) noexcept { return (1.0 - b) + ((b * dl) / avgdl); }

// ln(1.0 + (((N - df) + 0.5) / (0.5 + df))).
inline double okapi_idf(double n, double df) noexcept { return std::log(1.0 + (((n - df) + 0.5) / (0.5 + df))); }

inline double bm25_idf(Bm25Variant variant, double n, double df) noexcept {
    switch (variant) {
        case Bm25Variant::l:
            return std::log((n + 1.0) / (df + 0.5));
        case Bm25Variant::plus:
            return std::log((n + 1.0) / df);
        case Bm25Variant::okapi:
        case Bm25Variant::t:
            break;
    }
    return okapi_idf(n, df);
}

// c = tf / length factor, the length-normalised frequency of BM25L and BM25T.
inline double bm25_normalised_tf(double tf, double length) noexcept { return tf / length; }

inline double okapi_tf_norm(double k1, double tf, double length) noexcept {
    return ((k1 + 1.0) * tf) / ((k1 * length) + tf);
}

// The weight of a term with frequency tf in a document whose length factor is `length`; `term_k1`
// is the term's own k1 (BM25T only), `delta` is read by BM25L and BM25Plus only.
inline double bm25_tf_norm(Bm25Variant variant, double k1, double delta, double tf, double length,
                           double term_k1) noexcept {
    switch (variant) {
        case Bm25Variant::okapi:
            return okapi_tf_norm(k1, tf, length);
        case Bm25Variant::l: {
            const double c = bm25_normalised_tf(tf, length);
            return ((1.0 + k1) * (delta + c)) / (delta + (c + k1));
        }
        case Bm25Variant::plus:
            return okapi_tf_norm(k1, tf, length) + delta;
        case Bm25Variant::t: {
            const double c = bm25_normalised_tf(tf, length);
            return ((term_k1 + 1.0) * c) / (term_k1 + c);
        }
    }
    return 0.0;
}

// BM25T's g from the given k1: 1.0 within one machine epsilon of k1 = 1, else ln(k1) * (k1 / (k1 - 1)).
inline double bm25t_target(double k1) noexcept {
    if (std::fabs(k1 - 1.0) < std::numeric_limits<double>::epsilon()) return 1.0;
    return std::log(k1) * (k1 / (k1 - 1.0));
}

// One document's share of a BM25T term's log saturation: ln(c + 1.0). The shares are summed in
// document order from 0.0.
inline double bm25t_log_saturation(double c) noexcept { return std::log(c + 1.0); }

// A BM25T term's own k1: the square of g minus the mean log saturation of its documents, the
// square of the gap itself (not the k1 that would close it).
inline double bm25t_term_k1(double g, double log_saturation_sum, double df) noexcept {
    const double mean = log_saturation_sum / df;
    return (g - mean) * (g - mean);
}

}  // namespace velkarin
