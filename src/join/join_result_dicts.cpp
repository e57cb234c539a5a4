// Join rows as the Python list of dicts that `join` and `join_pair` return.
#include "join/join_result_dicts.hpp"

#include <array>
#include <optional>
#include <string>

#include "binding/convert.hpp"
#include "parallel/interruption.hpp"

namespace velkarin {
namespace {

// The keys in the order every row dict shows them.
constexpr std::array<const char*, 10> kRowKeys = {"src_array", "src_idx",  "src_text",     "tgt_array",   "tgt_idx",
                                                  "tgt_text",  "score",    "text_score",   "sparse_score", "dense_score"};

constexpr uint64_t kRowsPerCheck = 4096;

py::Ref optional_text(const std::optional<std::string>& text) {
    return text ? py::to_python(*text) : py::none();
}

py::Ref optional_score(const std::optional<double>& score) { return score ? py::to_python(*score) : py::none(); }

// Consecutive rows mostly share their source element and their arrays: the Python string of the
// last one seen is kept and handed out again instead of being rebuilt for every row.
class StringReuse {
public:
    template <class Make>
    PyObject* get(const void* identity, Make make) {
        if (identity != identity_ || !value_) {
            value_ = make();
            identity_ = identity;
        }
        return value_.get();
    }

private:
    const void* identity_ = nullptr;
    py::Ref value_;
};

}  // namespace

py::Ref join_rows_to_dicts(const std::vector<JoinRow>& rows) {
    std::array<py::Ref, kRowKeys.size()> keys;
    for (size_t i = 0; i < keys.size(); ++i) keys[i] = py::checked(PyUnicode_InternFromString(kRowKeys[i]));
    py::Ref list = py::checked(PyList_New(static_cast<Py_ssize_t>(rows.size())));
    StringReuse src_array_name, tgt_array_name, src_text;
    for (size_t r = 0; r < rows.size(); ++r) {
        const JoinRow& row = rows[r];
        const JoinElement& source = row.src_array->elements[row.src_idx];
        const JoinElement& target = row.tgt_array->elements[row.tgt_idx];
        py::Ref dict = py::checked(PyDict_New());
        auto set = [&](size_t key, PyObject* value) { py::check_status(PyDict_SetItem(dict.get(), keys[key].get(), value)); };
        set(0, src_array_name.get(row.src_array, [&] { return py::to_python(row.src_array->name); }));
        set(1, py::to_python(row.src_idx).get());
        set(2, src_text.get(&source, [&] { return optional_text(source.text); }));
        set(3, tgt_array_name.get(row.tgt_array, [&] { return py::to_python(row.tgt_array->name); }));
        set(4, py::to_python(row.tgt_idx).get());
        set(5, optional_text(target.text).get());
        set(6, py::to_python(row.score).get());
        set(7, optional_score(row.text_score).get());
        set(8, optional_score(row.sparse_score).get());
        set(9, optional_score(row.dense_score).get());
        // PyList_SetItem steals the dict, also on the path where the list is dropped.
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(r), dict.release());
        // Millions of rows take seconds to convert: the caller may stop between them.
        parallel::interruption_point_every(r + 1, kRowsPerCheck);
    }
    return list;
}

}  // namespace velkarin
