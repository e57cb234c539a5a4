// Module creation: one module per process, one interpreter, names registered in a fixed order.
#include <Python.h>

#include <atomic>
#include <cstdint>
#include <iterator>

#include "batch/batch_functions.hpp"
#include "batch/cosine_similarity_matrix.hpp"
#include "binding/errors.hpp"
#include "binding/interpreter_exit.hpp"
#include "binding/module.hpp"
#include "binding/signal_check.hpp"
#include "binding/stored_ascii.hpp"
#include "fuzz/fuzz_functions.hpp"
#include "join/multi_joiner.hpp"
#include "metrics/default_process.hpp"
#include "metrics/metric_functions.hpp"
#include "result_classes/result_classes.hpp"
#include "search/bm25_classes.hpp"
#include "search/hybrid_search_index.hpp"

namespace velkarin {
namespace {

constinit PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, "_velkarin", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

constinit std::atomic<int64_t> initialized_interpreter{-1};
constinit PyObject* module_cell = nullptr;  // one strong reference, never released

// The module body: every name is appended to `__all__` as it is added, so the order here is the
// order of `__all__`.
void register_module(PyObject* module) {
    py::install_signal_check();
    py::watch_interpreter_exit();
    py::probe_stored_ascii();
    register_result_classes(module);
    register_default_process(module);
    register_batch_functions(module);
    register_bm25_classes(module);
    register_hybrid_search_index(module);
    register_cosine_similarity_matrix(module);
    register_multi_joiner(module);
    register_fuzz_functions(module);
    register_metric_functions(module);
}

PyObject* create_module() {
    PyInterpreterState* interpreter = PyInterpreterState_Get();
    const int64_t id = PyInterpreterState_GetID(interpreter);
    if (id == -1) {
        if (!PyErr_Occurred()) {
            PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
        }
        return nullptr;
    }
    int64_t expected = -1;
    if (!initialized_interpreter.compare_exchange_strong(expected, id) && expected != id) {
        PyErr_SetString(PyExc_ImportError,
                        "_velkarin does not support sub-interpreters: it can only be used from the interpreter "
                        "that imported it first");
        return nullptr;
    }
    if (module_cell != nullptr) return Py_NewRef(module_cell);

    return py::guard([&] {
        if (py::small_ints[std::size(py::small_ints) - 1] == nullptr) py::load_small_ints();
        py::Ref module = py::checked(PyModule_Create(&module_definition));
        register_module(module.get());
        // A concurrent import that finished first keeps its module; ours is dropped.
        if (module_cell == nullptr) module_cell = module.release();
        return py::Ref::borrow(module_cell);
    });
}

}  // namespace
}  // namespace velkarin

extern "C" PyObject* velkarin_module_init() { return velkarin::create_module(); }
