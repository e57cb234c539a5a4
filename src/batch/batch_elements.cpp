// Reading the queries and choices of the batch functions without running their Python code.
#include "batch/batch_elements.hpp"

#include "binding/convert.hpp"
#include "binding/errors.hpp"
#include "binding/ref.hpp"

namespace velkarin {

std::optional<SeqData> text_elements(PyObject* obj) {
    if (!PyUnicode_Check(obj) && !PyBytes_Check(obj)) return std::nullopt;
    try {
        return extract_seq_data(obj);
    } catch (const py::ErrorAlreadySet&) {
        PyErr_Clear();
        return std::nullopt;
    }
}

std::optional<uint64_t> text_element_count(PyObject* obj) noexcept {
    if (PyUnicode_Check(obj)) {
        const Py_ssize_t length = PyUnicode_GetLength(obj);
        // Only a string that cannot be made ready fails; its conversion would fail as well.
        if (length < 0) {
            PyErr_Clear();
            return std::nullopt;
        }
        return static_cast<uint64_t>(length);
    }
    if (PyBytes_Check(obj)) return static_cast<uint64_t>(PyBytes_Size(obj));
    return std::nullopt;
}

std::optional<SeqData> byte_elements(PyObject* obj) {
    std::optional<SeqData> seq = text_elements(obj);
    if (seq && !seq->is_u8()) return std::nullopt;
    return seq;
}

std::string_view scorer_name_argument(PyObject* obj) {
    if (!PyUnicode_Check(obj)) {
        py::set_type_mismatch(obj, "PyString");
        py::raise_argument_error("scorer_name");
    }
    return py::take("scorer_name", py::to_string_view(obj));
}

}  // namespace velkarin
