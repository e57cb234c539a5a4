// Module creation: one module for the main interpreter, names registered in a fixed order.
#include <Python.h>

#include "batch/batch_functions.hpp"
#include "batch/cosine_similarity_matrix.hpp"
#include "binding/convert.hpp"
#include "binding/errors.hpp"
#include "binding/interpreter_lifetime.hpp"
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

// Where an interpreter keeps its module, in the dictionary it has for extensions' own data: None
// once the import into it has begun, then the module. The dictionary lives and ends with its
// interpreter, so an interpreter initialized anew (an embedding application may finalize and
// initialize again) finds no entry, and gets a new module in a new lifetime.
constexpr const char* kModuleKey = "_velkarin.module";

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

// Only the main interpreter may import the module (the limited API knows it only by its
// identifier, 0 in each lifetime). Signals reach no other, and among a server's sub-interpreters
// the one that imported first would own the module by an accident of order; an isolated one (3.12
// on) even runs this function before the interpreter itself refuses a module made this way. So a
// sub-interpreter is refused before anything of the module is made, and leaves nothing behind that
// would keep the main interpreter from importing.
PyObject* create_module() {
    PyInterpreterState* interpreter = PyInterpreterState_Get();
    if (PyInterpreterState_GetID(interpreter) != 0) {
        if (!PyErr_Occurred()) {
            PyErr_SetString(PyExc_ImportError,
                            "_velkarin does not support sub-interpreters: it can only be imported in the main "
                            "interpreter");
        }
        return nullptr;
    }
    return py::guard([&] {
        PyObject* modules = PyInterpreterState_GetDict(interpreter);  // borrowed
        if (modules == nullptr) py::raise(PyExc_ImportError, "_velkarin needs the interpreter's state dictionary");
        PyObject* known = PyDict_GetItemString(modules, kModuleKey);  // borrowed
        if (known != nullptr && known != Py_None) return py::Ref::borrow(known);
        if (known == nullptr) {
            py::begin_lifetime();
            py::load_small_ints();
            py::check_status(PyDict_SetItemString(modules, kModuleKey, Py_None));
        }
        py::Ref module = py::checked(PyModule_Create(&module_definition));
        register_module(module.get());
        // A concurrent import that finished first keeps its module; ours is dropped.
        known = PyDict_GetItemString(modules, kModuleKey);
        if (known != nullptr && known != Py_None) return py::Ref::borrow(known);
        py::check_status(PyDict_SetItemString(modules, kModuleKey, module.get()));
        return module;
    });
}

}  // namespace
}  // namespace velkarin

extern "C" PyObject* velkarin_module_init() { return velkarin::create_module(); }
