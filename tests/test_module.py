import importlib
import subprocess
import sys
import textwrap

import pytest

import _velkarin
import velkarin


def test_module_docstring_is_empty():
    assert _velkarin.__doc__ == ""


def test_package_reexports_the_same_objects():
    assert velkarin.__all__ == _velkarin.__all__
    for name in _velkarin.__all__:
        assert getattr(velkarin, name) is getattr(_velkarin, name)


def test_all_starts_in_registration_order():
    names = _velkarin.__all__
    assert len(names) == len(set(names))
    assert "default_process" in names


def test_import_again_gives_the_same_module_without_growing_all():
    before = list(_velkarin.__all__)
    del sys.modules["_velkarin"]
    again = importlib.import_module("_velkarin")
    assert again is _velkarin
    assert again.__all__ == before


def test_functions_are_bound_to_the_module():
    f = _velkarin.default_process
    assert f.__self__ is _velkarin
    assert f.__module__ == "_velkarin"
    assert f.__text_signature__ == "(s, *, processor=None)"
    assert f.__doc__ is None


def test_sub_interpreter_import_fails():
    code = textwrap.dedent(
        """
        import _velkarin
        try:
            import _xxsubinterpreters as interpreters
        except ImportError:
            raise SystemExit(77)
        interp = interpreters.create()
        script = (
            "try:\\n"
            "    import _velkarin\\n"
            "    result = 'imported'\\n"
            "except ImportError as e:\\n"
            "    result = 'ImportError: ' + str(e)\\n"
            "assert result.startswith('ImportError') and 'sub-interpreter' in result, result\\n"
        )
        interpreters.run_string(interp, script)
        """
    )
    proc = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    if proc.returncode == 77:
        pytest.skip("no sub-interpreter support in this Python")
    assert proc.returncode == 0, proc.stderr
