// The module's entry point: refuses a processor that lacks the instructions the kernels use.
#include <Python.h>

extern "C" PyObject* velkarin_module_init();

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__velkarin() {
#if defined(__x86_64__)
    // This object is compiled for the baseline instruction set; everything else may use AVX2,
    // POPCNT and BMI1/2, so the test must run before any of it does.
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("popcnt") ||
        !__builtin_cpu_supports("bmi") || !__builtin_cpu_supports("bmi2")) {
        PyErr_SetString(PyExc_ImportError,
                        "_velkarin needs a processor with AVX2, POPCNT, BMI1 and BMI2 instructions");
        return nullptr;
    }
#endif
    return velkarin_module_init();
}
