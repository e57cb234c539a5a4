// Reading dense float32 vectors and lists of them from Python sequences.
#include "binding/dense_vector.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "binding/convert.hpp"
#include "binding/errors.hpp"
#include "binding/float_buffer.hpp"
#include "binding/released_lock.hpp"
#include "dense/room_for_floats.hpp"
#include "parallel/interruption.hpp"

namespace velkarin {
namespace {

// Vectors are long and cheap to hold, so a caller's length sizes more of their first reservation.
constexpr uint64_t kMaxReserveFromLength = 1 << 16;
constexpr size_t kMaxReservedValues = size_t{1} << 24;

// Steps (elements and rows) between interruption points: a few microseconds of the fastest reads,
// so that the clock is read rarely and Ctrl-C is still answered at once.
constexpr uint64_t kStepsPerCheck = uint64_t{1} << 12;
// Steps between turns of the interpreter lock for other threads: about a millisecond of reading
// element objects, inside the interpreter's own switch interval (5 ms).
constexpr uint64_t kStepsPerTurn = uint64_t{1} << 16;

// Whether other threads may run while a reader's caller waits for it.
enum class LockSharing { kept, shared };

// Lets the threads waiting for the interpreter lock have it: the lock is released and taken back
// at once, as at the end of any released scope, so a thread whose interpreter has begun to end
// stops there for good instead of being ended inside our frames.
void let_other_threads_run() { const py::ReleasedLock released; }

// The pace of a long read on the calling thread, which holds the lock: an interruption point every
// kStepsPerCheck steps, and with the lock shared, a turn for other threads every kStepsPerTurn.
// Element objects read by C code (numbers of a range, numpy scalars, exact floats) run no bytecode,
// so neither the interpreter's signal check nor its thread switch would come in between.
class ReadingPace {
public:
    explicit ReadingPace(LockSharing sharing) noexcept : sharing_(sharing) {}

    // One step of the read. True when Python code may have run (a signal handler at the
    // interruption point) or other threads may have had the lock: a list viewed in place may have
    // changed, and its size is read again.
    bool step() {
        if ((++steps_ & (kStepsPerCheck - 1)) != 0) return false;
        parallel::interruption_point();
        if (sharing_ == LockSharing::shared && (steps_ & (kStepsPerTurn - 1)) == 0) let_other_threads_run();
        return true;
    }

private:
    LockSharing sharing_;
    uint64_t steps_ = 0;
};

void require_non_str_sequence(PyObject* obj) {
    if (PyUnicode_Check(obj)) py::raise(PyExc_TypeError, "Can't extract `str` to `Vec`");
    if (!PySequence_Check(obj)) py::raise_type_mismatch(obj, "Sequence");
}

// The length `obj` declares (`len()`), or nothing when it declares none: the error of asking is
// discarded, since the length only sizes room, but for an interruption (KeyboardInterrupt, raised
// by a signal's handler while `__len__` ran), which passes on. A length past the index range
// (OverflowError) is the largest, which no room holds.
std::optional<uint64_t> declared_length(PyObject* obj) {
    const Py_ssize_t length = PySequence_Size(obj);
    if (length >= 0) return static_cast<uint64_t>(length);
    if (!PyErr_ExceptionMatches(PyExc_Exception)) py::throw_error_already_set();
    const bool past_index_range = PyErr_ExceptionMatches(PyExc_OverflowError);
    PyErr_Clear();
    if (past_index_range) return std::numeric_limits<uint64_t>::max();
    return std::nullopt;
}

// Whether a row of the declared `length` could not be held at all: it is refused before anything
// of it is read, as Python's own `list()` refuses it, instead of being read element by element
// for as long as it lasts (`range(2**40)`).
bool unholdable(const std::optional<uint64_t>& length) { return length && !room_for_floats(*length); }

float element_to_f32(PyObject* item) {
    const double value = PyFloat_AsDouble(item);
    if (value == -1.0 && PyErr_Occurred()) py::throw_error_already_set();
    return narrow_to_f32(value);
}

// The writer interface of `BlockRowWriter` over a vector that grows with the elements.
struct VectorAppender {
    std::vector<float>& values;

    void push_back(float value) { values.push_back(value); }
    float* extend(size_t count) {
        const size_t start = values.size();
        values.resize(start + count);
        return values.data() + start;
    }
};

// Writes the elements of one vector to `out` (a `VectorAppender` or a `BlockRowWriter`).
template <class Out>
void append_elements(PyObject* obj, Out& out, ReadingPace& pace) {
    if (PyList_CheckExact(obj)) {
        // An exact list iterates by position, reading its size again after each element whose
        // conversion may run Python code (a `__float__` that shortens the list ends the row). An
        // exact float runs none, so it is read in place without a reference of its own. The size
        // is read again only once the reference held for another element is dropped: dropping it
        // may run a `__del__` that changes the list too. No item is held across a step of the pace.
        Py_ssize_t size = PyList_Size(obj);
        for (Py_ssize_t i = 0; i < size; ++i) {
            PyObject* item = PyList_GetItem(obj, i);
            if (PyFloat_CheckExact(item)) {
                out.push_back(narrow_to_f32(PyFloat_AsDouble(item)));
            } else {
                {
                    py::Ref held = py::Ref::borrow(item);
                    out.push_back(element_to_f32(held.get()));
                }
                size = PyList_Size(obj);
            }
            if (pace.step()) size = PyList_Size(obj);
        }
        return;
    }
    if (PyTuple_CheckExact(obj)) {
        for (Py_ssize_t i = 0; i < PyTuple_Size(obj); ++i) {
            out.push_back(element_to_f32(PyTuple_GetItem(obj, i)));
            pace.step();
        }
        return;
    }
    if (const FloatBuffer buffer(obj, 1); buffer.usable()) {
        if (float* to = out.extend(buffer.extent(0))) buffer.copy_row(0, to);
        return;
    }
    py::Ref iterator = py::checked(PyObject_GetIter(obj));
    while (py::Ref item = py::Ref::steal(PyIter_Next(iterator.get()))) {
        out.push_back(element_to_f32(item.get()));
        pace.step();
    }
    if (PyErr_Occurred()) py::throw_error_already_set();
}

}  // namespace

DenseVector extract_dense_vector(PyObject* obj, const char* name, DeclaredLength declared) {
    try {
        require_non_str_sequence(obj);
        uint64_t reserved = 0;
        if (declared == DeclaredLength::refuses_unholdable) {
            const std::optional<uint64_t> length = declared_length(obj);
            if (unholdable(length)) throw std::bad_alloc();
            reserved = std::min(length.value_or(0), kMaxReserveFromLength);
        } else {
            reserved = py::reservation_hint(obj, static_cast<Py_ssize_t>(kMaxReserveFromLength));
        }
        DenseVector vector;
        vector.reserve(static_cast<size_t>(reserved));
        VectorAppender appender{vector};
        ReadingPace pace(LockSharing::kept);
        append_elements(obj, appender, pace);
        return vector;
    } catch (const py::ErrorAlreadySet&) {
        py::raise_argument_error(name);
    }
}

DenseRows extract_dense_vector_list(PyObject* obj, const char* name) {
    try {
        require_non_str_sequence(obj);
        DenseRows rows;
        if (const FloatBuffer buffer(obj, 2); buffer.usable()) {
            const size_t count = buffer.extent(0);
            const size_t length = buffer.extent(1);
            size_t values = 0;
            if (__builtin_mul_overflow(count, length, &values)) throw std::bad_alloc();
            rows.values.resize(values);
            rows.offsets.resize(count + 1);
            for (size_t r = 0; r < count; ++r) {
                buffer.copy_row(r, rows.values.data() + r * length);
                rows.offsets[r + 1] = (r + 1) * length;
            }
            return rows;
        }
        rows.offsets.reserve(py::reservation_hint(obj, static_cast<Py_ssize_t>(kMaxReserveFromLength)) + 1);
        ReadingPace pace(LockSharing::shared);
        py::Ref iterator = py::checked(PyObject_GetIter(obj));
        while (py::Ref row = py::Ref::steal(PyIter_Next(iterator.get()))) {
            pace.step();
            require_non_str_sequence(row.get());
            VectorAppender appender{rows.values};
            append_elements(row.get(), appender, pace);
            if (rows.offsets.size() == 1) {
                // Once the first row is known, room for the others of the same length.
                const size_t expected_rows = std::max<size_t>(1, rows.offsets.capacity() - 1);
                rows.values.reserve(std::min(kMaxReservedValues, rows.values.size() * expected_rows));
            }
            rows.offsets.push_back(rows.values.size());
        }
        if (PyErr_Occurred()) py::throw_error_already_set();
        return rows;
    } catch (const py::ErrorAlreadySet&) {
        py::raise_argument_error(name);
    }
}

EmbeddingBlockBuilder extract_embedding_rows(PyObject* obj, const char* name, uint64_t expected_rows) {
    try {
        require_non_str_sequence(obj);
        EmbeddingBlockBuilder block(expected_rows);
        if (const FloatBuffer buffer(obj, 2); buffer.usable()) {
            // A buffer's rows share one length: when only their count is wrong they are counted,
            // not read, which would only take time (2**40 empty rows).
            const size_t count = buffer.extent(0);
            if (count > 0 && block.start_uniform_rows(count, buffer.extent(1))) {
                for (size_t r = 0; r < count; ++r) {
                    BlockRowWriter place = block.next_row();
                    if (float* to = place.extend(buffer.extent(1))) buffer.copy_row(r, to);
                    block.finish_row(place);
                }
            }
            return block;
        }
        ReadingPace pace(LockSharing::shared);
        py::Ref iterator = py::checked(PyObject_GetIter(obj));
        while (py::Ref row = py::Ref::steal(PyIter_Next(iterator.get()))) {
            pace.step();
            require_non_str_sequence(row.get());
            // A row that could not be held is counted by the length it declares: the shape's
            // errors and those of the other arguments still come first, as for a buffer of that
            // shape, and then the want of room.
            const std::optional<uint64_t> length = declared_length(row.get());
            if (length && block.take_unholdable_row(*length)) continue;
            if (!block.started()) {
                // The first row gives the row length, and so the block's size: it is read aside.
                DenseVector first;
                VectorAppender appender{first};
                append_elements(row.get(), appender, pace);
                block.add_first_row(first);
                continue;
            }
            BlockRowWriter place = block.next_row();
            append_elements(row.get(), place, pace);
            block.finish_row(place);
        }
        if (PyErr_Occurred()) py::throw_error_already_set();
        return block;
    } catch (const py::ErrorAlreadySet&) {
        py::raise_argument_error(name);
    }
}

}  // namespace velkarin
