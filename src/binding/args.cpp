// The argument parser: matches positional and keyword arguments to a static description.
#include "binding/args.hpp"

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "binding/errors.hpp"

namespace velkarin::py {
namespace {

// Builds the name every error message starts with: "Class.function()" when the description belongs
// to a class, otherwise "function()".
std::string display_name(const ArgSpec& spec) {
    std::string name = spec.class_name ? std::string(spec.class_name) + "." + spec.function : spec.function;
    return name + "()";
}

const char* was_were(size_t count) { return count == 1 ? "was" : "were"; }

// With 2 of 3 positionals required and 4 given, the message reads "f() takes from 2 to 3
// positional arguments but 4 were given". When every positional is required, a single count
// replaces the range.
[[noreturn, gnu::cold]] void raise_too_many_positional(const ArgSpec& spec, size_t given) {
    const size_t total = spec.positional.size();
    std::string message = display_name(spec);
    if (spec.required_positional == total) {
        message += " takes " + std::to_string(total) + " positional arguments but ";
    } else {
        message += " takes from " + std::to_string(spec.required_positional) + " to " + std::to_string(total) +
                   " positional arguments but ";
    }
    message += std::to_string(given) + " " + was_were(given) + " given";
    raise(PyExc_TypeError, message);
}

// 'a' / 'a' and 'b' / 'a', 'b', and 'c'
std::string quoted_list(const std::vector<const char*>& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            // Two names are joined by a bare " and ". With three or more, commas separate them and
            // the last one is preceded by ", and ".
            if (names.size() == 2) out += " and ";
            else out += (i + 1 == names.size()) ? ", and " : ", ";
        }
        out += "'" + std::string(names[i]) + "'";
    }
    return out;
}

// Reports every missing name of one kind at once. For example, a and b missing gives "f() missing
// 2 required positional arguments: 'a' and 'b'".
[[noreturn, gnu::cold]] void raise_missing(const ArgSpec& spec, const char* kind,
                                           const std::vector<const char*>& names) {
    raise(PyExc_TypeError, display_name(spec) + " missing " + std::to_string(names.size()) + " required " + kind +
                               " " + (names.size() == 1 ? "argument" : "arguments") + ": " + quoted_list(names));
}

// Finds the slot of a keyword: keyword-only parameters first, then positional ones. Whole names
// are compared, so a name with a NUL inside never matches the parameter it starts with.
long find_keyword(const ArgSpec& spec, std::string_view name) {
    for (size_t i = 0; i < spec.keyword_only.size(); ++i) {
        // Keyword-only slots follow the positional ones. With 2 positionals, the first
        // keyword-only parameter takes slot 2.
        if (name == spec.keyword_only[i].name) return static_cast<long>(spec.positional.size() + i);
    }
    for (size_t i = 0; i < spec.positional.size(); ++i) {
        if (name == spec.positional[i].name) return static_cast<long>(i);
    }
    // A negative slot means the name matches no parameter at all.
    return -1;
}

// The name goes into the message as the str object it is, NUL characters included.
[[noreturn, gnu::cold]] void raise_unexpected_keyword(const ArgSpec& spec, PyObject* key) {
    const std::string function = display_name(spec);
    PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%U'", function.c_str(), key);
    // PyErr_Format has already set the TypeError, so it is carried out as it stands.
    throw_error_already_set();
}

void place_keyword(const ArgSpec& spec, Args& out, PyObject* key, PyObject* value) {
    Py_ssize_t size = 0;
    // A key that is not a str gives a null name. A str that fails UTF-8 conversion also gives
    // null, but with its own error set, and that error is kept rather than overwritten by the
    // generic message.
    const char* name = PyUnicode_Check(key) ? PyUnicode_AsUTF8AndSize(key, &size) : nullptr;
    if (name == nullptr) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "keywords must be strings");
        throw_error_already_set();
    }
    const long index = find_keyword(spec, std::string_view(name, static_cast<size_t>(size)));
    if (index < 0) raise_unexpected_keyword(spec, key);
    // A slot already filled, whether by a positional argument or an earlier keyword, makes this a
    // duplicate.
    if (out.has(static_cast<size_t>(index))) {
        raise(PyExc_TypeError, display_name(spec) + " got multiple values for argument '" + name + "'");
    }
    out.slot(static_cast<size_t>(index)) = value;
}

Args place_positional(const ArgSpec& spec, PyObject* const* args, size_t nargs) {
    // The count is checked before any slot is written. Positionals fill slots 0 to nargs-1 in
    // order.
    if (nargs > spec.positional.size()) raise_too_many_positional(spec, nargs);
    Args out(&spec);
    for (size_t i = 0; i < nargs; ++i) out.slot(i) = args[i];
    return out;
}

// Positional omissions are reported before keyword-only ones, and only the first nonempty group
// raises. That is why the shared vector is still empty whenever the keyword loop runs.
void check_required(const ArgSpec& spec, const Args& out) {
    std::vector<const char*> missing;
    for (size_t i = 0; i < spec.required_positional; ++i) {
        if (!out.has(i)) missing.push_back(spec.positional[i].name);
    }
    if (!missing.empty()) raise_missing(spec, "positional", missing);
    for (size_t i = 0; i < spec.keyword_only.size(); ++i) {
        if (spec.keyword_only[i].required && !out.has(spec.positional.size() + i)) {
            missing.push_back(spec.keyword_only[i].name);
        }
    }
    if (!missing.empty()) raise_missing(spec, "keyword", missing);
}

}  // namespace

// An unknown name here is a fault in the argument description, not in the caller's call. It is
// raised with the internal error type instead of TypeError.
size_t ArgSpec::slot_of(std::string_view name) const {
    const long slot = find_keyword(*this, name);
    if (slot < 0) {
        raise(internal_error_type(), "argument description of " + display_name(*this) + " has no '" + std::string(name) + "'");
    }
    return static_cast<size_t>(slot);
}

// Slots below positional.size() index the positionals, and higher ones index keyword_only by their
// offset, the same layout find_keyword uses. The slot must lie below the total of both counts.
const char* ArgSpec::default_of(size_t slot) const {
    return slot < positional.size() ? positional[slot].default_text : keyword_only[slot - positional.size()].default_text;
}

namespace {

// "(a, b=1, *, c=None)", with "$self" first for a method.
std::string parameter_list(const ArgSpec& spec) {
    std::string text = "(";
    const char* separator = "";
    const auto add = [&](const char* name, const char* default_text) {
        text += separator;
        text += name;
        if (default_text != nullptr) text += std::string("=") + default_text;
        separator = ", ";
    };
    // A class's __new__ is listed without $self, while its other functions are methods and take it
    // first.
    const bool method = spec.class_name != nullptr && std::string_view(spec.function) != "__new__";
    if (method) add("$self", nullptr);
    for (size_t i = 0; i < spec.positional.size(); ++i) {
        // Required positionals show no default, even when the description gives them default text.
        add(spec.positional[i].name, i < spec.required_positional ? nullptr : spec.positional[i].default_text);
    }
    // A bare "*" marks where the keyword-only parameters begin, as in a Python signature.
    if (!spec.keyword_only.empty()) add("*", nullptr);
    for (const KeywordParam& param : spec.keyword_only) add(param.name, param.default_text);
    return text + ")";
}

// Kept for the life of the process: the interpreter points at these texts (a deque never moves them).
const char* kept(std::string text) {
    // This static is built on first use and never freed. Each call appends a new text, so repeated
    // calls accumulate.
    static std::deque<std::string> texts;
    texts.push_back(std::move(text));
    return texts.back().c_str();
}

}  // namespace

const char* documentation(const ArgSpec& spec, std::string_view docstring) {
    // The text is the name, the parameter list, then "\n--\n\n" before the docstring. This is the
    // layout from which the interpreter takes a function's text signature.
    return kept(spec.function + parameter_list(spec) + "\n--\n\n" + std::string(docstring));
}

const char* class_signature(const ArgSpec& spec) { return kept(parameter_list(spec)); }

// In this calling form, keyword values follow the nargs positionals in the same array, in the
// order kwnames names them.
Args parse_args(const ArgSpec& spec, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Args out = place_positional(spec, args, static_cast<size_t>(nargs));
    if (kwnames != nullptr) {
        const Py_ssize_t count = PyTuple_Size(kwnames);
        for (Py_ssize_t i = 0; i < count; ++i) {
            place_keyword(spec, out, PyTuple_GetItem(kwnames, i), args[nargs + i]);
        }
    }
    check_required(spec, out);
    return out;
}

// The tuple items are copied into an array so that place_positional sees the same pointer layout
// as the vector form.
Args parse_args(const ArgSpec& spec, PyObject* args, PyObject* kwargs) {
    const Py_ssize_t nargs = PyTuple_Size(args);
    std::vector<PyObject*> positional(static_cast<size_t>(nargs));
    for (Py_ssize_t i = 0; i < nargs; ++i) positional[i] = PyTuple_GetItem(args, i);
    Args out = place_positional(spec, positional.data(), positional.size());
    if (kwargs != nullptr) {
        Py_ssize_t pos = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        while (PyDict_Next(kwargs, &pos, &key, &value)) place_keyword(spec, out, key, value);
    }
    check_required(spec, out);
    return out;
}

}  // namespace velkarin::py
