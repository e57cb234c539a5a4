// One class template for every Python-visible class: an instance embeds a native record next to an
// atomic borrow flag; the class object is created lazily, once per lifetime of the interpreter.
#pragma once

#include <Python.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/convert.hpp"
#include "binding/errors.hpp"
#include "binding/interpreter_lifetime.hpp"
#include "binding/reentry.hpp"
#include "binding/ref.hpp"

namespace velkarin::py {

// Specialised once per record type, in the file of its class:
//   static constexpr const char* name;            class name, e.g. "Editop"
//   static const char* text_signature();          constructor signature, e.g. "(tag, src_pos, dest_pos)",
//                                                 asked for when the class object is made
//   static constexpr const char* docstring;       "" for none (then `__doc__` is None)
//   static void add_slots(std::vector<PyType_Slot>&);  the class's own slots, in order
//   static PyMethodDef* methods();                NULL-terminated static table, or nullptr
//   static PyGetSetDef* properties();             NULL-terminated static table, or nullptr
template <class Record>
struct ClassSpec;

template <class Record>
struct Instance {
    PyObject_HEAD
    Record record;
    // 0: free; n > 0: n shared borrows; -1: one exclusive borrow.
    std::atomic<int64_t> borrow_flag;
};

struct TypeDescription {
    const char* name;
    const char* text_signature;
    const char* docstring;
    size_t basic_size;
    std::vector<PyType_Slot> slots;
    PyMethodDef* methods;
    PyGetSetDef* properties;
    destructor dealloc;
};

// Creates a class object; failures come back as RuntimeError "An error occurred while initializing
// class {}" with the underlying error as its cause.
PyTypeObject* create_class_type(TypeDescription description);

// Raises RuntimeError "Already mutably borrowed" or "Already borrowed".
[[noreturn, gnu::cold]] void raise_borrow_conflict(bool exclusive_wanted);

// Allocates an instance of `type` through its allocation slot (item count 0).
PyObject* allocate_instance(PyTypeObject* type);

inline bool take_shared(std::atomic<int64_t>& flag) noexcept {
    int64_t current = flag.load();
    do {
        if (current == -1) return false;
    } while (!flag.compare_exchange_weak(current, current + 1));
    return true;
}

inline bool take_exclusive(std::atomic<int64_t>& flag) noexcept {
    int64_t expected = 0;
    return flag.compare_exchange_strong(expected, -1);
}

// Read access to an instance's record for the duration of a call.
template <class Record>
class SharedBorrow {
public:
    explicit SharedBorrow(PyObject* obj) : keep_(Ref::borrow(obj)), instance_(reinterpret_cast<Instance<Record>*>(obj)) {
        if (!take_shared(instance_->borrow_flag)) raise_borrow_conflict(false);
    }
    SharedBorrow(SharedBorrow&& other) noexcept
        : keep_(std::move(other.keep_)), instance_(std::exchange(other.instance_, nullptr)) {}
    SharedBorrow& operator=(SharedBorrow&&) = delete;
    ~SharedBorrow() {
        if (instance_) instance_->borrow_flag.fetch_sub(1);
    }
    const Record& operator*() const { return instance_->record; }
    const Record* operator->() const { return &instance_->record; }

private:
    Ref keep_;  // declared first, so it is dropped after the flag is released
    Instance<Record>* instance_;
};

// Write access to an instance's record for the duration of a call.
template <class Record>
class ExclusiveBorrow {
public:
    explicit ExclusiveBorrow(PyObject* obj)
        : keep_(Ref::borrow(obj)), instance_(reinterpret_cast<Instance<Record>*>(obj)) {
        if (!take_exclusive(instance_->borrow_flag)) raise_borrow_conflict(true);
    }
    ExclusiveBorrow(ExclusiveBorrow&& other) noexcept
        : keep_(std::move(other.keep_)), instance_(std::exchange(other.instance_, nullptr)) {}
    ExclusiveBorrow& operator=(ExclusiveBorrow&&) = delete;
    ~ExclusiveBorrow() {
        if (instance_) instance_->borrow_flag.store(0);
    }
    Record& operator*() const { return instance_->record; }
    Record* operator->() const { return &instance_->record; }

private:
    Ref keep_;
    Instance<Record>* instance_;
};

template <class Record>
class PyClass {
    using Spec = ClassSpec<Record>;

public:
    // The class object, created on first use in each lifetime of the interpreter.
    static PyTypeObject* type() {
        static constinit LifetimeCache<PyTypeObject> cached;
        return cached.get([] {
            std::vector<PyType_Slot> slots;
            Spec::add_slots(slots);
            return create_class_type(TypeDescription{Spec::name, Spec::text_signature(), Spec::docstring,
                                                     sizeof(Instance<Record>), std::move(slots), Spec::methods(),
                                                     Spec::properties(), &dealloc});
        });
    }

    static bool is_instance(PyObject* obj) {
        PyTypeObject* cls = type();
        return Py_TYPE(obj) == cls || PyType_IsSubtype(Py_TYPE(obj), cls);
    }

    // Wraps a record into a new instance of the class.
    static Ref create(Record record) { return create_in(type(), std::move(record)); }

    static Ref create_in(PyTypeObject* cls, Record record) {
        PyObject* obj = allocate_instance(cls);
        if (obj == nullptr) throw_error_already_set();
        auto* instance = reinterpret_cast<Instance<Record>*>(obj);
        new (&instance->record) Record(std::move(record));
        new (&instance->borrow_flag) std::atomic<int64_t>(0);
        return Ref::steal(obj);
    }

    static void check(PyObject* obj) {
        if (!is_instance(obj)) raise_type_mismatch(obj, Spec::name);
    }

    static SharedBorrow<Record> borrow(PyObject* obj) {
        check(obj);
        return SharedBorrow<Record>(obj);
    }

    static ExclusiveBorrow<Record> borrow_mut(PyObject* obj) {
        check(obj);
        return ExclusiveBorrow<Record>(obj);
    }

    // Borrows a parameter, prefixing a type mismatch with the parameter's name.
    static SharedBorrow<Record> borrow_arg(const char* name, PyObject* obj) {
        if (!is_instance(obj)) {
            set_type_mismatch(obj, Spec::name);
            raise_argument_error(name);
        }
        return SharedBorrow<Record>(obj);
    }

private:
    static void dealloc(PyObject* self) {
        PyTypeObject* cls = Py_TYPE(self);
        reinterpret_cast<Instance<Record>*>(self)->record.~Record();
        auto free_slot = reinterpret_cast<freefunc>(PyType_GetSlot(cls, Py_tp_free));
        free_slot(self);
        Py_DECREF(cls);  // every instance of a heap class holds a reference to it
    }
};

// --- entry points: each turns a C++ body into a slot or method the interpreter can call ----------

// Arguments of a fast call with keywords, parsed on demand against an ArgSpec. A call that parses
// its arguments may run Python code (conversions, processors, iteration), so parsing counts the
// call as a re-entry for as long as it runs; the plain two-argument metric call, which reads its
// arguments in place and never parses, is not counted.
struct CallArgs {
    PyObject* const* args;
    Py_ssize_t nargs;
    PyObject* kwnames;
    mutable ReentryCount reentry{};
    Args parse(const ArgSpec& spec) const {
        reentry.enter();
        return parse_args(spec, args, nargs, kwnames);
    }
};

template <Ref (*Body)(PyObject*, const CallArgs&)>
PyObject* fastcall_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return guard([&] { return Body(self, CallArgs{args, nargs, kwnames}); });
}

template <Ref (*Body)(PyObject*)>
PyObject* noargs_entry(PyObject* self, PyObject*) noexcept {
    return guard([&] { return Body(self); });
}

template <Ref (*Body)(PyObject*)>
PyObject* unary_entry(PyObject* self) noexcept {
    return guard([&] { return Body(self); });
}

template <Ref (*Body)(PyObject*, PyObject*)>
PyObject* binary_entry(PyObject* self, PyObject* other) noexcept {
    return guard([&] {
        ReentryCount reentry;
        reentry.enter();
        return Body(self, other);
    });
}

template <Ref (*Body)(PyObject*, PyObject*, int)>
PyObject* richcompare_entry(PyObject* self, PyObject* other, int op) noexcept {
    return guard([&] {
        ReentryCount reentry;
        reentry.enter();
        return Body(self, other, op);
    });
}

template <Ref (*Body)(PyTypeObject*, PyObject*, PyObject*)>
PyObject* new_entry(PyTypeObject* cls, PyObject* args, PyObject* kwargs) noexcept {
    return guard([&] {
        ReentryCount reentry;
        reentry.enter();
        return Body(cls, args, kwargs);
    });
}

template <Py_hash_t (*Body)(PyObject*)>
Py_hash_t hash_entry(PyObject* self) noexcept {
    return guard_value<Py_hash_t>(-1, [&] { return Body(self); });
}

template <Py_ssize_t (*Body)(PyObject*)>
Py_ssize_t length_entry(PyObject* self) noexcept {
    return guard_value<Py_ssize_t>(-1, [&] { return Body(self); });
}

// `value` is nullptr for a deletion.
template <void (*Body)(PyObject*, PyObject*, PyObject*)>
int ass_subscript_entry(PyObject* self, PyObject* key, PyObject* value) noexcept {
    return guard_value<int>(-1, [&] {
        ReentryCount reentry;
        reentry.enter();
        Body(self, key, value);
        return 0;
    });
}

// The casts make these no constant expressions, so a table of them at namespace scope is filled
// by a load-time initialiser, compiled for AVX2 like the rest and run before the import checks the
// processor. Tables of methods and function records are therefore static locals of a function,
// filled on first use.
template <Ref (*Body)(PyObject*, const CallArgs&)>
constexpr PyMethodDef method(const char* name, const char* doc) {
    return {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&fastcall_entry<Body>)),
            METH_FASTCALL | METH_KEYWORDS, doc};
}

template <Ref (*Body)(PyObject*)>
constexpr PyMethodDef method_noargs(const char* name, const char* doc) {
    return {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&noargs_entry<Body>)), METH_NOARGS,
            doc};
}

// --- properties ----------------------------------------------------------------------------------

template <class T>
std::optional<T> from_python(PyObject* obj);
template <>
inline std::optional<uint64_t> from_python<uint64_t>(PyObject* obj) { return to_u64(obj); }
template <>
inline std::optional<double> from_python<double>(PyObject* obj) { return to_f64(obj); }
template <>
inline std::optional<std::string> from_python<std::string>(PyObject* obj) { return to_string(obj); }

template <class Record, auto Member>
using FieldType = std::remove_cvref_t<decltype(std::declval<Record&>().*Member)>;

// The getter of every property: `Read` (a data member, a const member function or a function of
// the record) under a shared borrow, converted by `to_python`. No class check: the interpreter's
// descriptor calls a getter only on an instance of the class that holds it.
template <class Record, auto Read>
PyObject* get_property(PyObject* self, void*) noexcept {
    return guard([&] {
        SharedBorrow<Record> borrowed(self);
        return to_python(std::invoke(Read, *borrowed));
    });
}

// The closure carries the field's name for the conversion-error rule.
template <class Record, auto Member>
int set_field(PyObject* self, PyObject* value, void* closure) noexcept {
    return guard_value<int>(-1, [&] {
        if (value == nullptr) raise(PyExc_AttributeError, "can't delete attribute");
        auto converted = take(static_cast<const char*>(closure), from_python<FieldType<Record, Member>>(value));
        auto borrowed = PyClass<Record>::borrow_mut(self);
        (*borrowed).*Member = std::move(converted);
        return 0;
    });
}

// A read-only property, one entry of a class's table: `read_only<Record, Read>("name", "doc")`.
template <class Record, auto Read>
constexpr PyGetSetDef read_only(const char* name, const char* doc) {
    return {name, &get_property<Record, Read>, nullptr, doc, nullptr};
}

// A field that Python code may read and assign, without a docstring.
template <class Record, auto Member>
constexpr PyGetSetDef property(const char* name) {
    return {name, &get_property<Record, Member>, &set_field<Record, Member>, "", const_cast<char*>(name)};
}

}  // namespace velkarin::py
