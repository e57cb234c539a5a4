// Python exceptions raised from C++, and the translation of escaping C++ exceptions.
#include "binding/errors.hpp"

#include <exception>
#include <new>
#include <stdexcept>

#include "binding/interpreter_lifetime.hpp"
#include "parallel/interruption.hpp"

namespace velkarin::py {

void raise(PyObject* type, const char* message) {
    PyErr_SetString(type, message);
    throw_error_already_set();
}

// The whole text becomes the message: a NUL byte taken from a caller's string does not end it.
void raise(PyObject* type, const std::string& message) {
    Ref text = Ref::steal(PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
    if (text) PyErr_SetObject(type, text.get());
    throw_error_already_set();
}

void raise_value_error(const std::string& message) { raise(PyExc_ValueError, message); }

std::string type_name_of(PyObject* obj) {
    Ref qualname = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj)), "__qualname__"));
    if (qualname && PyUnicode_Check(qualname.get())) {
        Py_ssize_t size = 0;
        if (const char* text = PyUnicode_AsUTF8AndSize(qualname.get(), &size)) return std::string(text, size);
    }
    PyErr_Clear();
    return "<failed to extract type name>";
}

void set_type_mismatch(PyObject* obj, const char* expected) {
    const std::string name = type_name_of(obj);
    PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to '%s'", name.c_str(), expected);
}

void raise_type_mismatch(PyObject* obj, const char* expected) {
    set_type_mismatch(obj, expected);
    throw_error_already_set();
}

PyObject* internal_error_type() {
    static constinit LifetimeCache<PyObject> type;
    return type.get([] { return PyErr_NewException("velkarin.InternalError", PyExc_BaseException, nullptr); });
}

void set_error_from_current_exception() noexcept {
    try {
        throw;
    } catch (const ErrorAlreadySet&) {
        if (!PyErr_Occurred()) {
            PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
        }
    } catch (const parallel::Interrupted&) {
        // The signal handler's exception stopped the work and is still set.
        if (!PyErr_Occurred()) {
            PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
        }
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::length_error&) {
        // A container asked for more elements than it can ever hold: the same situation as an
        // allocation that fails, from the caller's point of view.
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        if (PyObject* type = internal_error_type()) PyErr_SetString(type, e.what());
    } catch (...) {
        if (PyObject* type = internal_error_type()) PyErr_SetString(type, "unknown internal error");
    }
}

}  // namespace velkarin::py
