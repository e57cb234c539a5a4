// The batch matching functions, added in the order of `__all__`.
#include "batch/batch_functions.hpp"

#include "batch/cdist.hpp"
#include "batch/extract_functions.hpp"

namespace velkarin {

void register_batch_functions(PyObject* module) {
    py::add_function(module, extract_record());
    py::add_function(module, extract_one_record());
    py::add_function(module, extract_iter_record());
    py::add_function(module, cdist_record());
}

}  // namespace velkarin
