// Static argument descriptions and the one parser every function, method and constructor uses.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <string_view>

#include "text/decimal_text.hpp"

namespace velkarin::py {

// The parsed slots are positional parameters first, then keyword-only ones: the two capacities
// add up to the slots `Args` holds, so no description can overrun them.
inline constexpr size_t kMaxPositional = 10;
inline constexpr size_t kMaxKeywordOnly = 6;
inline constexpr size_t kMaxParams = kMaxPositional + kMaxKeywordOnly;

// A parameter that may be left out carries its default as the text signature shows it ("5", "None",
// "0.3"); the signature is rendered from it and a body that reads a number left out reads this text,
// so each default is written once.
struct Param {
    const char* name = nullptr;
    const char* default_text = nullptr;

    constexpr Param() = default;
    constexpr Param(const char* name_, const char* default_text_ = nullptr)
        : name(name_), default_text(default_text_) {}
};

struct KeywordParam {
    const char* name = nullptr;
    bool required = false;
    const char* default_text = nullptr;
};

// The parameters of one kind, in declared order, in place: a description made of them needs no
// allocation, so one written at namespace scope is a constant and no code runs for it when the
// library is loaded (that code would be compiled for the vector instructions the import checks for).
// A list is filled only while compiling, so no description can be built when the library runs.
template <class Parameter, size_t capacity>
class ParamList {
public:
    constexpr ParamList() = default;
    consteval ParamList(std::initializer_list<Parameter> parameters) {
        for (const Parameter& parameter : parameters) push_back(parameter);
    }

    // Past the capacity the description fails to compile.
    consteval void push_back(const Parameter& parameter) {
        if (count_ == capacity) throw std::length_error("an argument description has more parameters than it can hold");
        items_[count_++] = parameter;
    }

    constexpr size_t size() const { return count_; }
    constexpr bool empty() const { return count_ == 0; }
    constexpr const Parameter& operator[](size_t index) const { return items_[index]; }
    constexpr const Parameter* begin() const { return items_.data(); }
    constexpr const Parameter* end() const { return items_.data() + count_; }

private:
    std::array<Parameter, capacity> items_{};
    size_t count_ = 0;
};

using PositionalParams = ParamList<Param, kMaxPositional>;
using KeywordOnlyParams = ParamList<KeywordParam, kMaxKeywordOnly>;

// One per function or method, a constant: `constexpr ArgSpec kSpec{...}` at namespace scope, or
// `static constexpr` in the function that needs it.
struct ArgSpec {
    const char* function;              // the Python name; "__new__" for a constructor
    const char* class_name = nullptr;  // set for methods and constructors
    PositionalParams positional = {};
    size_t required_positional = 0;
    KeywordOnlyParams keyword_only = {};

    constexpr size_t size() const { return positional.size() + keyword_only.size(); }
    // The slot of a parameter; naming one the description lacks is a fault of the binding.
    size_t slot_of(std::string_view name) const;
    // The default text of a parameter, nullptr when it has none.
    const char* default_of(size_t slot) const;
};

// The documentation text the interpreter reads from a function or method: the name, the signature
// rendered from the description ("$self" first for a method), "\n--\n\n", then the docstring. The
// text lives as long as the process.
const char* documentation(const ArgSpec& spec, std::string_view docstring = {});

// The value of a default text of digits with at most one point (see text/decimal_text.hpp).
using velkarin::decimal_value;

// The value of a flag's default text, "True" or "False", for a default that a path without the
// parser needs as a constant.
constexpr bool flag_value(std::string_view text) { return text == "True"; }

// The text signature of a class, "(a, b=1)", rendered from its constructor's description.
const char* class_signature(const ArgSpec& spec);

// An argument of a parameter whose default is None, as its slot holds it: the argument, or nullptr
// when it was left out (nullptr) or given as None. The one place where None reads as absent; every
// reader of such a parameter goes through it (the typed ones are in binding/optional_args.hpp).
inline PyObject* unless_none(PyObject* argument) { return argument == Py_None ? nullptr : argument; }

// The parsed slots: positional parameters first, then keyword-only ones, in declared order.
// Each slot is a borrowed reference, or nullptr when the argument was not given. Bodies read them
// by name (`args.get("n")`); the parser itself works with slot numbers.
class Args {
public:
    explicit Args(const ArgSpec* spec = nullptr) : spec_(spec) {}

    PyObject* operator[](size_t index) const { return slots_[index]; }
    bool has(size_t index) const { return slots_[index] != nullptr; }
    PyObject*& slot(size_t index) { return slots_[index]; }

    // Default-made slots (a call that skipped the parser) have no description: every argument is absent.
    PyObject* get(std::string_view name) const { return spec_ == nullptr ? nullptr : slots_[spec_->slot_of(name)]; }
    bool given(std::string_view name) const { return get(name) != nullptr; }
    // A parameter whose default is None, by name or by the slot a hot path found once by name (see
    // `unless_none`).
    PyObject* get_unless_none(size_t index) const { return unless_none(slots_[index]); }
    PyObject* get_unless_none(std::string_view name) const { return unless_none(get(name)); }
    const char* default_of(std::string_view name) const { return spec_->default_of(spec_->slot_of(name)); }

private:
    const ArgSpec* spec_;
    std::array<PyObject*, kMaxParams> slots_{};
};

// Vectorcall form: `args[0..nargs)` positional, then one value per name in `kwnames`.
Args parse_args(const ArgSpec& spec, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// Constructor form: a tuple and an optional dictionary.
Args parse_args(const ArgSpec& spec, PyObject* args, PyObject* kwargs);

}  // namespace velkarin::py
