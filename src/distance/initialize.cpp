// Module creation: one module per process, one interpreter, names registered in a fixed order.
#include <Python.h>

#include <atomic>
#include <cstdint>
#include <iterator>

#include "binding/errors.hpp"
#include "binding/module.hpp"
#include "distance/bktree.hpp"
#include "distance/default_process.hpp"
#include "distance/metrics_affix.hpp"
#include "distance/metrics_editops.hpp"
#include "distance/metrics_gotoh.hpp"
#include "distance/metrics_hamming.hpp"
#include "distance/metrics_indel.hpp"
#include "distance/metrics_jaro.hpp"
#include "distance/metrics_levenshtein.hpp"
#include "distance/metrics_ngram.hpp"
#include "distance/metrics_osa.hpp"
#include "distance/phonetic.hpp"
#include "distance/result_classes.hpp"
#include "fuzz/fuzz_functions.hpp"
#include "process/cdist.hpp"
#include "process/extract_functions.hpp"
#include "join/multi_joiner.hpp"
#include "search/bm25_classes.hpp"
#include "search/cosine_similarity_matrix.hpp"
#include "search/hybrid_search_index.hpp"

namespace velkarin {
namespace {

// No per-module state and no method table: every name is added at run time by register_module, so
// this only names the module for PyModule_Create.
PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, "_velkarin", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// The ID of the one interpreter allowed to use the module; -1, which PyInterpreterState_GetID
// returns only on failure, means no interpreter has claimed it yet.
std::atomic<int64_t> initialized_interpreter{-1};
// Filled only after register_module has finished, so a registration that throws leaves nothing
// cached and a later import builds the module afresh.
PyObject* module_cell = nullptr;  // one strong reference, never released

// The module body: every name is appended to `__all__` as it is added, so the order here is the
// order of `__all__`.
void register_module(PyObject* module) {
    register_result_classes(module);
    py::add_function(module, default_process_record);
    py::add_function(module, extract_record);
    py::add_function(module, extract_one_record);
    py::add_function(module, extract_iter_record);
    py::add_function(module, cdist_record);

    register_bm25_classes(module);

    add_class_hybrid_search_index(module);
    py::add_function(module, cosine_similarity_matrix_record);

    add_class_multi_joiner(module);

    register_fuzz_functions(module);

    register_levenshtein_measures(module);
    py::add_function(module, levenshtein_editops_record);
    py::add_function(module, levenshtein_opcodes_record);
    register_hamming_measures(module);
    py::add_function(module, hamming_editops_record);
    py::add_function(module, hamming_opcodes_record);
    register_indel_measures(module);
    py::add_function(module, indel_editops_record);
    py::add_function(module, indel_opcodes_record);
    register_jaro_functions(module);
    register_lcs_seq_measures(module);
    py::add_function(module, lcs_seq_editops_record);
    py::add_function(module, lcs_seq_opcodes_record);
    register_osa_functions(module);
    register_affix_functions(module);
    register_soundex_functions(module);
    register_gotoh_functions(module);
    register_set_metric_functions(module);
    add_class_bktree(module);
}

PyObject* create_module() {
    PyInterpreterState* interpreter = PyInterpreterState_Get();
    const int64_t id = PyInterpreterState_GetID(interpreter);
    // A null return from module creation must carry an exception, so one is set when the failed
    // lookup left none.
    if (id == -1) {
        if (!PyErr_Occurred()) {
            PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
        }
        return nullptr;
    }
    int64_t expected = -1;
    // On failure compare_exchange_strong writes the stored ID into `expected`: with 0 stored, a
    // call from interpreter 0 sees 0 and goes on as a repeated import, while one from interpreter
    // 3 sees 0 and is refused.
    if (!initialized_interpreter.compare_exchange_strong(expected, id) && expected != id) {
        PyErr_SetString(PyExc_ImportError,
                        "_velkarin does not support sub-interpreters: it can only be used from the interpreter "
                        "that imported it first");
        return nullptr;
    }
    // A repeated import in the same interpreter gets the cached module, not a second registration.
    if (module_cell != nullptr) return Py_NewRef(module_cell);

    return py::guard([&] {
        // The small integer table is filled on the first creation only; an empty last slot means
        // it has not been.
        if (py::small_ints[std::size(py::small_ints) - 1] == nullptr) py::load_small_ints();
        py::Ref module = py::checked(PyModule_Create(&module_definition));
        register_module(module.get());
        // A concurrent import that finished first keeps its module; ours is dropped.
        if (module_cell == nullptr) module_cell = module.release();
        // Returns the cached object, so a caller whose own module was dropped still gets the one
        // module_cell holds.
        return py::Ref::borrow(module_cell);
    });
}

}  // namespace
}  // namespace velkarin

extern "C" PyObject* velkarin_module_init() { return velkarin::create_module(); }
