// The metric functions, added in the order of `__all__`.
#include "metrics/metric_functions.hpp"

#include "binding/module.hpp"
#include "metrics/bktree.hpp"
#include "metrics/metrics_affix.hpp"
#include "metrics/metrics_editops.hpp"
#include "metrics/metrics_gotoh.hpp"
#include "metrics/metrics_hamming.hpp"
#include "metrics/metrics_indel.hpp"
#include "metrics/metrics_jaro.hpp"
#include "metrics/metrics_levenshtein.hpp"
#include "metrics/metrics_ngram.hpp"
#include "metrics/metrics_osa.hpp"
#include "metrics/phonetic.hpp"

namespace velkarin {

// Adds everything to the one module object in a fixed sequence. The Levenshtein, Hamming, Indel
// and LCS-seq families each start with their own registration call, and that family's editops and
// opcodes functions are added straight after it from their records. The Jaro, OSA, affix, Soundex,
// Gotoh and set-metric groups follow, and the BKTree class comes last.
void register_metric_functions(PyObject* module) {
    register_levenshtein_measures(module);
    py::add_function(module, levenshtein_editops_record());
    py::add_function(module, levenshtein_opcodes_record());
    register_hamming_measures(module);
    py::add_function(module, hamming_editops_record());
    py::add_function(module, hamming_opcodes_record());
    register_indel_measures(module);
    py::add_function(module, indel_editops_record());
    py::add_function(module, indel_opcodes_record());
    register_jaro_functions(module);
    register_lcs_seq_measures(module);
    py::add_function(module, lcs_seq_editops_record());
    py::add_function(module, lcs_seq_opcodes_record());
    register_osa_functions(module);
    register_affix_functions(module);
    register_soundex_functions(module);
    register_gotoh_functions(module);
    register_set_metric_functions(module);
    register_bktree(module);
}

}  // namespace velkarin
